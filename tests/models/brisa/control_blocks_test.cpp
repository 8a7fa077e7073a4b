// The control blocks of brisa on their own: the PID controllers (with and
// without derivative action), the limiters with their relations, the lags,
// the transfer function, the threshold and the cabin-pressure schedule,
// against their formulas; and every guarded operation's report.
#include <cmath>
#include <string>

#include "../../../models/brisa/control.h"
#include "frame_test_support.h"

namespace {

using namespace brisa;

class Control : public brisatest::Brisa {
protected:
    void SetUp() override
    {
        Brisa::SetUp();
        VRXPropagateDidToThread(did);
        did->eventEpsilon = 1e-10;
    }
    BrisaCall e() { return BrisaCall{&idemand, &icall, &time, X, U, DP, F, Y, W, QZ, iuser, did}; }
    template <class Body> int run(Body&& body)
    {
        VRXPropagateDidToThread(did);
        return vrxtest::raises(body);
    }
    // Whether the logged report holds the division-by-zero text of n / d.
    bool dividedByZero(const std::string& n, const std::string& d)
    {
        return logged("division by zero: (" + n + ") / (" + d + ")");
    }
};

}  // namespace

// Bindings of ECS.eTC.PID_Temp in both forms of D.T, with the scratch values
// of the reciprocal form.
TEST_F(Control, PidBindingForms)
{
    DP[320] = 2, DP[321] = 4, DP[322] = 0.5, DP[327] = 10, DP[328] = 4;
    double scratch[2] = {};
    pidBindSteps(kPidTemp, e(), 0, PID_BIND_WP, PID_BIND_TRACKING, scratch);
    EXPECT_EQ(W[872], 2);
    EXPECT_EQ(W[884], 0.25);
    EXPECT_EQ(W[888], 0.5);
    EXPECT_EQ(W[889], 0.125);
    EXPECT_EQ(scratch[0], 0.25);
    EXPECT_EQ(scratch[1], 0.5);
    EXPECT_EQ(W[892], 0);
    EXPECT_EQ(W[895], 1 / 20.0);
    W[889] = 0;
    pidBindSteps(kPidTemp, e(), PID_BIND_DT_QUOTIENT, PID_BIND_DT, PID_BIND_DT);
    EXPECT_EQ(W[889], 0.125);
    // The floor of the filter time and the zero-gain limits.
    const struct {
        double Td, Nd;
        double T, zero;
    } cases[] = {{0, 4, 1e-14, 1}, {1e-16, 1, 1e-14, 1}, {1e-15, 1, 1e-14, 0},
                 {-1e-16, 1, 1e-14, 1}, {1, 1e20, 1e-14, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Td);
        DP[322] = c.Td, DP[328] = c.Nd;
        pidBindSteps(kPidTemp, e(), 0, PID_BIND_DK, PID_BIND_ZERO_GAIN);
        EXPECT_EQ(W[889], c.T);
        EXPECT_EQ(W[892], c.zero);
    }
}

// The controller without derivative action binds no derivative slots.
TEST_F(Control, BleedPidHasNoDerivativePath)
{
    DP[217] = 2, DP[218] = 5, DP[224] = 3, DP[226] = 7;
    for (double& w : W) w = -1;
    pidBindSteps(kPidBleed, e(), 0, PID_BIND_WP, PID_BIND_TRACKING);
    int written = 0;
    for (double w : W) written += w != -1;
    EXPECT_EQ(written, 7);  // wProp, k, the limits, I.k, intStart, gainWindup.k
    EXPECT_EQ(W[304], 0.2);
    EXPECT_EQ(W[310], 1 / 6.0);
    // Output and derivative with Dzero.k in place of D.y.
    DP[229] = -1, DP[230] = 3, DP[231] = 1, DP[232] = 10, DP[233] = 1, DP[234] = 0.5;
    DP[235] = 1, DP[236] = -1, DP[237] = 1, DP[238] = 1, DP[239] = -1;
    W[293] = 1, W[298] = 1e9, W[299] = -1e9;
    X[63] = 2;
    F[63] = -1;
    pidOutput(kPidBleed, e(), 10, 4);
    EXPECT_EQ(W[292], 6);
    EXPECT_EQ(W[294], 18);
    EXPECT_EQ(W[296], 18 + 5 + 2);
    EXPECT_EQ(W[297], 2 * 25);
    EXPECT_EQ(W[100], 50);
    pidDerivative(kPidBleed, e(), 10, 4);
    EXPECT_EQ(W[309], 0);
    EXPECT_EQ(F[63], 0.2 * (10 - 4));
}

// ECS.cabin.PID1 through its output and derivative steps, unlimited and at
// both limits, with the homotopy between the limited and unlimited value.
TEST_F(Control, CabinPidOutputAndDerivatives)
{
    for (int k = 731; k <= 754; ++k) DP[k] = 1;
    DP[733] = 2;     // Td
    DP[739] = 4;     // Nd
    DP[743] = -1;    // addProp.k2
    DP[748] = -1;    // addD.k2
    DP[751] = -1;    // addInt.k2
    DP[754] = -1;    // addLimDiff.k2
    DP[734] = 100, DP[735] = -100;
    pidBindSteps(kPidCabin, e(), PID_BIND_CHECK, PID_BIND_WP, PID_BIND_TRACKING);
    X[655] = 3, X[656] = 1;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2756], 3);                 // addProp.y
    EXPECT_EQ(W[2758], 3);                 // P.y
    EXPECT_EQ(W[2769], 3);                 // addD.y
    EXPECT_EQ(W[2762], 2 * (3 - 1) / 0.5); // D.y with D.T = Td/Nd
    EXPECT_EQ(W[2760], 3 + 8 + 3);
    EXPECT_EQ(W[2761], 14);
    EXPECT_EQ(W[2540], 14);
    pidDerivative(kPidCabin, e(), 5, 2);
    EXPECT_EQ(F[655], 1 * (5 - 2 + 0));
    EXPECT_EQ(F[656], (3 - 1) / 0.5);
    // Limits: the relations decide at every call.
    W[2763] = 10, W[2764] = 9;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 10);
    EXPECT_EQ(VRX_relationState(did)[14], 1);
    EXPECT_EQ(VRX_relationValue(did)[13], 14 - 10);
    W[2763] = 20, W[2764] = 19;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 19);
    did->lambda = 0;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 14);
    did->lambda = 0.5;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 16.5);
    EXPECT_EQ(did->homotopyUsed, 1);
}

TEST_F(Control, LimiterRelationTexts)
{
    iuser[1] = 2;
    did->event = 1;
    W[76] = 5;
    DP[204] = 1, DP[205] = 0;
    bleedLimiterOutput(e());
    EXPECT_EQ(W[269], 1);
    EXPECT_TRUE(logged("ECU_HW.pRSOVInterface.u > ECS.bleed.limiter.uMax")) << log();
    EXPECT_EQ(VRX_relationEvaluated(did)[1], 1);
    W[76] = -5;
    bleedLimiterOutput(e());
    EXPECT_EQ(W[269], 0);
    EXPECT_TRUE(logged("ECU_HW.pRSOVInterface.u < ECS.bleed.limiter.uMin")) << log();
    EXPECT_EQ(VRX_relationScale(did)[1], 5);
}

// uMax == uMin passes; uMax < uMin stops with the message of the check.
TEST_F(Control, LimiterConsistency)
{
    DP[204] = DP[205] = 2;
    EXPECT_EQ(run([&] { bleedLimiterCheck(e()); }), 0);
    W[76] = 7;
    bleedLimiterOutput(e());
    EXPECT_EQ(W[269], 2);
    DP[204] = 1;
    EXPECT_EQ(run([&] { bleedLimiterCheck(e()); }), 1);
    EXPECT_TRUE(logged("Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"))
        << log();
    EXPECT_TRUE(logged("ECS.bleed.limiter.uMax >= ECS.bleed.limiter.uMin"));
    vrxtest::logged().clear();
    W[2935] = 0, W[2936] = 3;
    DP[786] = 0, DP[787] = 3;
    EXPECT_EQ(run([&] { pidBindSteps(kPidAvg, e(), PID_BIND_CHECK, PID_BIND_WP, PID_BIND_UMIN); }),
              1);
    EXPECT_TRUE(logged("ECS.cabin.aVGControl.PID.limiter.uMax >= "
                       "ECS.cabin.aVGControl.PID.limiter.uMin"))
        << log();
}

TEST_F(Control, LagsAndTransferFunction)
{
    DP[240] = 2, DP[241] = 4, DP[242] = 1;
    firstOrderStart(kFirstOrderApu1, e());
    EXPECT_EQ(X[64], 1);
    firstOrderDerivative(kFirstOrderApu1, e(), 3);
    EXPECT_EQ(F[64], (2 * 3 - 1) / 4.0);
    // a_end: a[2] itself only above 1e-13 times the norm.
    const struct {
        double a2, aEnd;
    } cases[] = {{0, 1}, {-2, 1}, {1e-14, 1}, {0.5, 0.5}};
    for (const auto& c : cases) {
        DP[170] = 3, DP[171] = 1, DP[172] = 2, DP[173] = c.a2, DP[174] = 4;
        double norm = 0;
        transferFunctionBind(e(), &norm);
        EXPECT_EQ(W[117], c.aEnd) << c.a2;
        EXPECT_EQ(norm, std::sqrt(4 + c.a2 * c.a2));
    }
    EXPECT_EQ(W[116], 1.5);
    transferFunctionStart(e());
    EXPECT_EQ(X[16], 2);
    EXPECT_EQ(transferFunctionOutput(e(), 10), 1.5 * 10 + (1 - 1.5 * 0.5) * 2 / 0.5);
    transferFunctionDerivative(e(), 10);
    EXPECT_EQ(F[16], (0.5 * 10 - 0.5 * 2) / 2);
}

// The threshold keeps its value between events.
TEST_F(Control, ThresholdDecidesAtEvents)
{
    did->event = 1;
    EXPECT_EQ(lessThreshold(kLessThreshold, e(), 0, 5), 1.0);
    did->event = 0;
    EXPECT_EQ(lessThreshold(kLessThreshold, e(), 6, 5), 1.0);
    EXPECT_EQ(QZ[80], 1 - VRX_relationHysteresis(did)[40]);
    EXPECT_EQ(QZ[81], QZ[80]);
    did->event = 1;
    EXPECT_EQ(lessThreshold(kLessThreshold, e(), 6, 5), 0.0);
    EXPECT_EQ(switchValue(1.0, 2, 3), 2);
    EXPECT_EQ(switchValue(0.0, 2, 3), 3);
}

TEST_F(Control, CabinPressureReferenceAfterAnEvent)
{
    const struct {
        double canopy, altitude, pRef;
        bool relation13;
    } cases[] = {{0, 2000, 90000, false},
                 {1, 2000, 0.5 * 90000 + 35000, true},
                 {1, 13000, 90000 + 30000, true},
                 {1, 1000, 90000, false}};
    X[2] = 90000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altitude + c.canopy);
        VRX_relationEvaluated(did)[13] = 0;
        U[20] = c.canopy;
        W[1] = c.altitude;
        did->event = 1;
        cabinPressureReference(e());
        EXPECT_EQ(W[2793], c.altitude * 3.28084);
        EXPECT_DOUBLE_EQ(W[2749], c.pRef);
        EXPECT_EQ(VRX_relationEvaluated(did)[13], c.relation13 ? 1 : 0);
    }
}

// Every guarded division of the blocks reports its texts.
TEST_F(Control, GuardedDivisionTexts)
{
    const struct {
        const char* what;
        void (*zero)(double* DP, double* W);
        void (*body)(const BrisaCall& e);
        const char *numerator, *denominator;
    } cases[] = {
        {"I.k", [](double* DP, double*) { DP[321] = 0, DP[320] = DP[327] = DP[328] = 1; },
         [](const BrisaCall& c) { pidBindSteps(kPidTemp, c, 0, PID_BIND_WP, PID_BIND_TRACKING); },
         "1", "ECS.eTC.PID_Temp.Ti"},
        {"reciprocal D.T", [](double* DP, double*) { DP[732] = 1, DP[739] = 0; },
         [](const BrisaCall& c) { pidBindSteps(kPidCabin, c, 0, PID_BIND_WP, PID_BIND_DX0); },
         "1.0", "ECS.cabin.PID1.Nd"},
        {"quotient D.T", [](double* DP, double*) { DP[732] = 1, DP[739] = 0; },
         [](const BrisaCall& c) {
             pidBindSteps(kPidCabin, c, PID_BIND_DT_QUOTIENT, PID_BIND_WP, PID_BIND_DX0);
         },
         "ECS.cabin.PID1.Td", "ECS.cabin.PID1.Nd"},
        {"gainWindup.k", [](double* DP, double*) { DP[217] = 0, DP[218] = 1; },
         [](const BrisaCall& c) { pidBindSteps(kPidBleed, c, 0, PID_BIND_WP, PID_BIND_TRACKING); },
         "1", "ECS.bleed.PID.k*ECS.bleed.PID.Ni"},
        {"first order", [](double* DP, double*) { DP[210] = 0; },
         [](const BrisaCall& c) { firstOrderDerivative(kFirstOrderApu, c, 1); },
         "ECS.bleed.firstOrderAPU.k*ECS.bleed.firstOrderAPU.u-ECS.bleed.firstOrderAPU.y",
         "ECS.bleed.firstOrderAPU.T"},
        {"transfer function d", [](double* DP, double*) { DP[172] = 0; },
         [](const BrisaCall& c) { transferFunctionBind(c, nullptr); },
         "ECS.bleed.transferFunction.bb[1]", "ECS.bleed.transferFunction.a[1]"},
        {"transfer function output", [](double*, double* W) { W[117] = 0; },
         [](const BrisaCall& c) { transferFunctionOutput(c, 1); },
         "(ECS.bleed.transferFunction.bb[2]-ECS.bleed.transferFunction.d*ECS.bleed."
         "transferFunction.a[2])*ECS.bleed.transferFunction.x_scaled[1]",
         "ECS.bleed.transferFunction.a_end"},
        {"transfer function derivative", [](double* DP, double*) { DP[172] = 0; },
         [](const BrisaCall& c) { transferFunctionDerivative(c, 1); },
         "ECS.bleed.transferFunction.a_end*ECS.bleed.PIDvalv.put.p-ECS.bleed.transferFunction."
         "a[2]*ECS.bleed.transferFunction.x_scaled[1]",
         "ECS.bleed.transferFunction.a[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vrxtest::logged().clear();
        c.zero(DP, W);
        const BrisaCall call = e();
        EXPECT_EQ(run([&] { c.body(call); }), 1);
        EXPECT_TRUE(dividedByZero(c.numerator, c.denominator)) << log();
    }
}
