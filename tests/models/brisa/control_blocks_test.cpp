// The control blocks of brisa on their own: the PID controllers (with and
// without derivative action), the limiters with their relations, the lags,
// the transfer function, the threshold and the cabin-pressure schedule,
// against their formulas; and every guarded operation's report.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../../../models/brisa/control.h"
#include "../../../models/brisa/instances.h"
#include "frame_test_support.h"

namespace {

using namespace brisa;

// Fixture that calls single control blocks on the model's arrays without running the whole model.
// A test writes parameters in DP, states in X and inputs in U or W, passes e() to a block and
// reads the results from W, F, QZ and the relation arrays of did. The indices used in the tests
// are the positions held in the records that ControlTables checks.
class Control : public brisatest::Brisa {
protected:
    // The base set-up has to run first, since the lines after it work on did.
    void SetUp() override
    {
        Brisa::SetUp();
        VRXPropagateDidToThread(did);
        did->eventEpsilon = 1e-10;
    }
    // Built anew at each use but over the fixture's own storage, so what a test writes between two
    // calls, did->event or a parameter for example, is seen by the next block, and what a block
    // writes stays for the one after it.
    BrisaCall e() { return BrisaCall{&idemand, &icall, &time, X, U, DP, F, Y, W, QZ, iuser, did}; }
    // Runs body so that a stop raised in it comes back as a number instead of ending the test: the
    // tests here expect 0 when the body ran through and 1 when a check or a guarded division
    // stopped it.
    template <class Body> int run(Body&& body)
    {
        VRXPropagateDidToThread(did);
        return vrxtest::raises(body);
    }
    // Whether the logged report holds the division-by-zero text of n / d.
    bool dividedByZero(const std::string& n, const std::string& d)
    {
        // n and d are the texts of the expressions as the block names them, not their values, and
        // must match to the character: "1" and "1.0" are different numerators.
        return logged("division by zero: (" + n + ") / (" + d + ")");
    }
};

}  // namespace

// Bindings of ECS.eTC.PID_Temp in both forms of D.T, with the scratch values
// of the reciprocal form.
TEST_F(Control, PidBindingForms)
{
    // These are k = 2, Ti = 4, Td = 0.5, Ni = 10 and Nd = 4. They give I.k = 1 / 4, D.k = 0.5, D.T
    // = 0.5 / 4 = 0.125 and gainWindup.k = 1 / (2 * 10).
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
    // Cleared so that the value checked next comes from the quotient form and is not left over
    // from the reciprocal one. The range from PID_BIND_DT to PID_BIND_DT binds this one step
    // again.
    W[889] = 0;
    pidBindSteps(kPidTemp, e(), PID_BIND_DT_QUOTIENT, PID_BIND_DT, PID_BIND_DT);
    EXPECT_EQ(W[889], 0.125);
    // The floor of the filter time and the zero-gain limits.
    const struct {
        double Td, Nd;
        double T, zero;
    } cases[] = {{0, 4, 1e-14, 1}, {1e-16, 1, 1e-14, 1}, {1e-15, 1, 1e-14, 0},
                 {-1e-16, 1, 1e-14, 1}, {1, 1e20, 1e-14, 0}};
    // W[889] is D.T, Td / Nd but at least 1e-14; W[892] is the zero-gain flag, which depends on Td
    // alone. Td = 1e-16 sets the flag and 1e-15 does not, though both end at the floor. Td = 1
    // with Nd = 1e20 gives 1e-20, so the floor applies while the flag stays 0.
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
    // -1 marks a slot as untouched for the count below. A slot bound to the value -1 would be
    // missed, so the parameters must not lead to that value.
    for (double& w : W) w = -1;
    pidBindSteps(kPidBleed, e(), 0, PID_BIND_WP, PID_BIND_TRACKING);
    int written = 0;
    for (double w : W) written += w != -1;
    EXPECT_EQ(written, 7);  // wProp, k, the limits, I.k, intStart, gainWindup.k
    EXPECT_EQ(W[304], 0.2);
    EXPECT_EQ(W[310], 1 / 6.0);
    // Output and derivative with Dzero.k in place of D.y.
    DP[229] = -1, DP[230] = 3, DP[231] = 1, DP[232] = 10, DP[233] = 1, DP[234] = 0.5;
    // addInt.k2 and addLimDiff.k2 are -1 as well, which turns those sums into differences.
    // DP[234], 0.5, is the constant Dzero.k that takes the place of the derivative part.
    DP[235] = 1, DP[236] = -1, DP[237] = 1, DP[238] = 1, DP[239] = -1;
    // The limits are written straight into their bound slots, wide enough that the limiter passes
    // the value on unchanged.
    W[293] = 1, W[298] = 1e9, W[299] = -1e9;
    X[63] = 2;
    // A wrong value on purpose, so that the last check shows pidDerivative wrote the slot.
    F[63] = -1;
    // With set point 10 and measurement 4 the proportional sum is 6 and P.y is 3 * 6 = 18. The PID
    // sum adds 10 * 0.5 for the constant and 2 for the integrator state, and k = 2 doubles the 25
    // to 50.
    pidOutput(kPidBleed, e(), 10, 4);
    EXPECT_EQ(W[292], 6);
    EXPECT_EQ(W[294], 18);
    EXPECT_EQ(W[296], 18 + 5 + 2);
    EXPECT_EQ(W[297], 2 * 25);
    EXPECT_EQ(W[100], 50);
    // Comes after pidOutput because it works from the output before and after the limiter. Both
    // are 50 here, so the difference fed back to the integrator is 0 and only I.k * (10 - 4)
    // remains.
    pidDerivative(kPidBleed, e(), 10, 4);
    EXPECT_EQ(W[309], 0);
    EXPECT_EQ(F[63], 0.2 * (10 - 4));
}

// ECS.cabin.PID1 through its output and derivative steps, unlimited and at
// both limits, with the homotopy between the limited and unlimited value.
TEST_F(Control, CabinPidOutputAndDerivatives)
{
    // Sets every parameter of this controller to 1 first, so that only the ones changed below
    // matter in the expected numbers.
    for (int k = 731; k <= 754; ++k) DP[k] = 1;
    DP[733] = 2;     // Td
    DP[739] = 4;     // Nd
    DP[743] = -1;    // addProp.k2
    DP[748] = -1;    // addD.k2
    DP[751] = -1;    // addInt.k2
    DP[754] = -1;    // addLimDiff.k2
    DP[734] = 100, DP[735] = -100;
    pidBindSteps(kPidCabin, e(), PID_BIND_CHECK, PID_BIND_WP, PID_BIND_TRACKING);
    // X[655] is the integrator state and X[656] the derivative state. D.T is 2 / 4 = 0.5, so the
    // derivative part is 2 * (3 - 1) / 0.5 = 8 and the sum 3 + 8 + 3 = 14 lies well within the
    // limits of 100 and -100.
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
    // Relation 14 is found at [14] in the state array but at [13] in the value array: states and
    // evaluated flags are indexed by the relation's number, values, hysteresis and scales by the
    // number less one.
    EXPECT_EQ(VRX_relationValue(did)[13], 14 - 10);
    W[2763] = 20, W[2764] = 19;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 19);
    // lambda blends the limited and the unlimited output as lambda * 19 + (1 - lambda) * 14: at 0
    // the limit has no effect and 14 comes out, at 0.5 the result is 16.5.
    did->lambda = 0;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 14);
    did->lambda = 0.5;
    pidOutput(kPidCabin, e(), 5, 2);
    EXPECT_EQ(W[2540], 16.5);
    EXPECT_EQ(did->homotopyUsed, 1);
}

// Drives the stand-alone limiter (limits 1 and 0) past its upper and then its lower limit during
// an event, and expects the text of the relation that decided in the log.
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
    // Index 1 belongs to relation 2, the lower limit, and 5 is the magnitude of the input -5, the
    // larger of the two sides compared.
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
    // Emptied so that the texts found below can only come from the second controller's check.
    vrxtest::logged().clear();
    // Both the bound slots and the parameters behind them get uMax = 0 below uMin = 3, so the
    // limits are inconsistent whichever of the two the check reads.
    W[2935] = 0, W[2936] = 3;
    DP[786] = 0, DP[787] = 3;
    EXPECT_EQ(run([&] { pidBindSteps(kPidAvg, e(), PID_BIND_CHECK, PID_BIND_WP, PID_BIND_UMIN); }),
              1);
    EXPECT_TRUE(logged("ECS.cabin.aVGControl.PID.limiter.uMax >= "
                       "ECS.cabin.aVGControl.PID.limiter.uMin"))
        << log();
}

// The lag is checked with k = 2, T = 4 and start value 1, then the transfer function. The case
// loop leaves its last binding in place, and the checks after it depend on that.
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
    // The comparison takes a[2] with its sign, so -2 is replaced by 1 just as 0 is. 1e-14 is below
    // 1e-13 times the norm of about 2 and is replaced too, while 0.5 is kept.
    for (const auto& c : cases) {
        DP[170] = 3, DP[171] = 1, DP[172] = 2, DP[173] = c.a2, DP[174] = 4;
        double norm = 0;
        transferFunctionBind(e(), &norm);
        EXPECT_EQ(W[117], c.aEnd) << c.a2;
        EXPECT_EQ(norm, std::sqrt(4 + c.a2 * c.a2));
    }
    // From the last case d = 3 / 2, a[2] = 0.5 and a_end = 0.5. The state starts at 0.5 * 4 = 2,
    // the output for input 10 is 15 + 0.25 * 2 / 0.5 = 16 and the derivative is (5 - 1) / 2 = 2.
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
    // 6 is no longer below 5, yet without an event the old result 1 is returned. Only the crossing
    // values move: relation 41 has the pair QZ[80] and QZ[81], here 6 - 5 less the hysteresis.
    EXPECT_EQ(lessThreshold(kLessThreshold, e(), 6, 5), 1.0);
    EXPECT_EQ(QZ[80], 1 - VRX_relationHysteresis(did)[40]);
    EXPECT_EQ(QZ[81], QZ[80]);
    did->event = 1;
    EXPECT_EQ(lessThreshold(kLessThreshold, e(), 6, 5), 0.0);
    EXPECT_EQ(switchValue(1.0, 2, 3), 2);
    EXPECT_EQ(switchValue(0.0, 2, 3), 3);
}

// The schedule compares the altitude in feet: 1000 m is 3281 ft, below 5000 ft, and leaves the
// reference at the pressure X[2]; 2000 m is 6562 ft and gives 0.5 * 90000 + 35000 = 80000; 13000 m
// is 42651 ft and gives 120000. With U[20] at 0 the altitude does not matter.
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
        // The flag is cleared for each case, since one set by an earlier case would hide that
        // relation 13 was not evaluated. It is expected only where U[20] is 1 and the altitude is
        // above 5000 ft.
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
        // Sets the divisor to zero and also gives nonzero values to the divisors the block reaches
        // earlier, because the first zero division ends the body. The arrays are not reset between
        // cases, so an entry must not count on values it does not set.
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
             // The same zero Nd as in the case above, but the quotient form divides Td itself, so
             // the report names Td as the numerator instead of 1.0.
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

// The controllers' records against the position tables of the controller
// family, written out again here row by row.
TEST(ControlTables, PidRecordsFollowThePositionTables)
{
    // In the position lists, and in Dx, -1 stands for a part the controller does not have, such as
    // the derivative slots of kPidBleed. The order of the entries must stay that of the arrays
    // built from the record in the loop below.
    const struct {
        const PidController* c;
        const char* path;
        int uSet, uMeasW, gainY, limY, Iy, Dx, relUpper;
        int dp[11];      // k, Ti, Td, uMax, uMin, wProp, wDer, Ni, Nd, intStart, derStart
        int w[12];       // wProp, k, uMax, uMin, wDer, I.k, intStart, D.k, D.T, derStart, zero, gainWindup.k
        int gains[11];   // addProp.k2, P.k, addPID.k1..k3, addD.k2, addInt.k1..k3, addLimDiff.k1, k2
        int algebraic[8]; // addProp.y, P.y, addPID.y, D.y, addD.y, addInt.y, gainWindup.y, addLimDiff.y
    } rows[] = {
        {&kPidCabin, "ECS.cabin.PID1", 2495, 2749, 2761, 2540, 655, 656, 14,
         {731, 732, 733, 734, 735, 736, 737, 738, 739, 740, 741},
         {2757, 2759, 2763, 2764, 2770, 2771, 2773, 2775, 2776, 2778, 2779, 2782},
         {743, 744, 745, 746, 747, 748, 750, 751, 752, 753, 754},
         {2756, 2758, 2760, 2762, 2769, 2774, 2780, 2781}},
        {&kPidAvg, "ECS.cabin.aVGControl.PID", 2921, 2659, 2933, 2723, 696, 697, 5,
         {783, 784, 785, 786, 787, 788, 789, 790, 791, 792, 793},
         {2929, 2931, 2935, 2936, 2942, 2943, 2945, 2947, 2948, 2950, 2951, 2954},
         {795, 796, 797, 798, 799, 800, 802, 803, 804, 805, 806},
         {2928, 2930, 2932, 2934, 2941, 2946, 2952, 2953}},
        {&kPidTemp, "ECS.eTC.PID_Temp", -1, 811, 874, 834, 205, 206, 8,
         {320, 321, 322, 323, 324, 325, 326, 327, 328, 329, 330},
         {870, 872, 876, 877, 883, 884, 886, 888, 889, 891, 892, 895},
         {332, 333, 334, 335, 336, 337, 339, 340, 341, 342, 343},
         {869, 871, 873, 875, 882, 887, 893, 894}},
        {&kPidBleed, "ECS.bleed.PID", 285, 108, 297, 100, 63, -1, 3,
         {217, 218, -1, 220, 221, 222, -1, 224, -1, 226, -1},
         {293, 295, 298, 299, -1, 304, 306, -1, -1, -1, -1, 310},
         {229, 230, 231, 232, 233, -1, 235, 236, 237, 238, 239},
         {292, 294, 296, -1, -1, 307, 308, 309}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        const PidController& c = *r.c;
        EXPECT_STREQ(c.path, r.path);
        EXPECT_EQ(c.gy, r.gainY);
        EXPECT_EQ(c.y, r.limY);
        EXPECT_EQ(c.Iy, r.Iy);
        EXPECT_EQ(c.Dx, r.Dx);
        EXPECT_EQ(c.relUpper, r.relUpper);
        EXPECT_EQ(c.relLower, r.relUpper + 1);
        // The limiter's record repeats the relation numbers of its controller, and the two have to
        // agree; the lower relation directly follows the upper one.
        EXPECT_EQ(c.limiter->relUpper, r.relUpper);
        EXPECT_EQ(c.limiter->relLower, r.relUpper + 1);
        const int dp[11] = {c.k, c.Ti, c.Td, c.uMaxPar, c.uMinPar, c.wPPar, c.wDPar, c.Ni, c.Nd,
                            c.Iy0Par, c.Dx0Par};
        const int w[12] = {c.wP, c.gk, c.uMax, c.uMin, c.wD, c.Igain, c.Iy0, c.Dk, c.DT, c.Dx0,
                           c.zeroGain, c.tGain};
        const int gains[11] = {c.measP, c.gainP, c.k1, c.k2, c.k3, c.measD,
                               c.gIs,   c.gIm,   c.gIt, c.gTy, c.gTg};
        const int algebraic[8] = {c.eP, c.Py, c.gu, c.Dy, c.addDy, c.eI, c.ty, c.eT};
        EXPECT_EQ(std::vector<int>(dp, dp + 11), std::vector<int>(r.dp, r.dp + 11));
        EXPECT_EQ(std::vector<int>(w, w + 12), std::vector<int>(r.w, r.w + 12));
        EXPECT_EQ(std::vector<int>(gains, gains + 11), std::vector<int>(r.gains, r.gains + 11));
        EXPECT_EQ(std::vector<int>(algebraic, algebraic + 8),
                  std::vector<int>(r.algebraic, r.algebraic + 8));
        const std::string p = r.path;
        EXPECT_EQ(c.limiter->condition, p + ".limiter.uMax >= " + p + ".limiter.uMin");
        EXPECT_EQ(c.limiter->upperText, p + ".gainPID.y > " + p + ".limiter.uMax");
        // Both crossing texts are the output minus the limit, also for the lower limit, where the
        // relation itself is a less-than.
        EXPECT_EQ(c.limiter->upperCrossing, "(" + p + ".gainPID.y) - (" + p + ".limiter.uMax)");
        EXPECT_EQ(c.limiter->lowerText, p + ".gainPID.y < " + p + ".limiter.uMin");
        EXPECT_EQ(c.limiter->lowerCrossing, "(" + p + ".gainPID.y) - (" + p + ".limiter.uMin)");
    }
    // Only this controller is checked for it, because its constant stands in for the missing
    // derivative output.
    EXPECT_EQ(kPidBleed.Dzero, 234);
    // The lags, the threshold and the stand-alone limiter.
    const struct {
        const FirstOrderRecord* r;
        int k, T, yStart, y;
    } lags[] = {{&kFirstOrder, 201, 202, 203, 55},
                {&kFirstOrderApu, 209, 210, 211, 56},
                {&kFirstOrderApu1, 240, 241, 242, 64}};
    for (const auto& l : lags) {
        EXPECT_EQ(l.r->k, l.k);
        EXPECT_EQ(l.r->T, l.T);
        EXPECT_EQ(l.r->yStart, l.yStart);
        EXPECT_EQ(l.r->y, l.y);
    }
    EXPECT_EQ(kLessThreshold.relation, 41);
    EXPECT_EQ(kBleedLimiter.relUpper, 1);
    EXPECT_EQ(kBleedLimiter.relLower, 2);
}

// The control blocks' relations are numbers of their own among all the
// model's families.
TEST(ControlTables, RelationsOwnTheirNumbers)
{
    std::map<int, std::string> owner;
    std::vector<std::string> twice;
    auto own = [&](int i, const std::string& who) {
        // 0 means that the record has no such relation, so it may occur many times.
        if (i == 0) return;
        EXPECT_TRUE(i >= 1 && i <= BRISA_NREL) << who << " " << i;
        // emplace keeps the first owner and reports the clash, so twice collects each later claim
        // and the test can print them all together at the end.
        if (!owner.emplace(i, who).second) twice.push_back(std::to_string(i) + " " + who);
    };
    for (const PidController* c : {&kPidBleed, &kPidTemp, &kPidCabin, &kPidAvg})
        own(c->relUpper, c->path), own(c->relLower, c->path);
    own(kBleedLimiter.relUpper, "ECS.bleed.limiter"), own(kBleedLimiter.relLower, "ECS.bleed.limiter");
    own(kLessThreshold.relation, "ECS.bleed.lessThreshold");
    // The pressure schedule's relations are entered by number here, not read from a record.
    for (int i = 10; i <= 13; ++i) own(i, "ECS.cabin.cabinPressureControlRef");
    for (const PipeRecord& p : kPipes) own(p.relDp, p.path), own(p.relQ, p.path);
    for (const ValveRecord& v : kValves) own(v.rel, v.path), own(v.relOpen, v.path);
    for (const ActuatorRecord& a : kActuators) {
        // An actuator takes four consecutive relations from rel on, besides those for fully open
        // and closed.
        for (int k = 0; k < 4; ++k) own(a.rel + k, a.path);
        own(a.relOpen, a.path), own(a.relClosed, a.path);
    }
    EXPECT_TRUE(twice.empty()) << ::testing::PrintToString(twice);
    // Relations 1 to 6 and 8 to 15 of the control layer.
    for (int i : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 41}) EXPECT_EQ(owner.count(i), 1u) << i;
}

// After an initial call the control layer's values follow their formulas
// from the values around them.
TEST_F(Control, StartPointOfTheControlLayer)
{
    // Everything below reads what the initial call left behind, so a failed one ends the test
    // here. The comparisons are exact, which is why the formulas keep a fixed order of operations:
    // regrouping a sum could change its last bit.
    ASSERT_EQ(initialise(), 0) << log();
    // ECS.bleed.transferFunction and the bleed set point.
    EXPECT_EQ(W[99], X[22]);
    EXPECT_EQ(W[108], W[116] * W[99] + (W[115] - W[116] * DP[173]) * X[16] / W[117]);
    EXPECT_EQ(X[16], W[117] * DP[174]);
    EXPECT_GT(DP[810], 0.5);
    EXPECT_EQ(W[285], X[2] + 700000);
    // ECS.eTC.PID_Temp, from its measurement W[811].
    const double eP = W[870] * DP[344] + DP[332] * W[811];
    EXPECT_EQ(W[869], eP);
    EXPECT_EQ(W[871], DP[333] * eP);
    // With the zero-gain flag set the derivative part is 0 whatever the state; otherwise it is D.k
    // * (input - state) / D.T.
    const double dy = W[892] != 0 ? 0 : W[888] * (W[882] - X[206]) / W[889];
    EXPECT_EQ(W[875], dy);
    EXPECT_EQ(W[873], DP[334] * W[871] + DP[335] * dy + DP[336] * X[205]);
    EXPECT_EQ(W[874], W[872] * W[873]);
    // The upper limit is tested first, as an inner value passes both tests unchanged.
    const double limited = W[874] > W[876] ? W[876] : W[874] < W[877] ? W[877] : W[874];
    EXPECT_EQ(W[834], limited);
    // ECS.cabin.aVGControl.PID set point and ECS.cabin.PID1 from the schedule.
    EXPECT_EQ(W[2921], DP[807] * DP[809] + DP[808] * W[2592]);
    EXPECT_EQ(W[2749], X[2]);  // altitude 0: below 5000 ft
    EXPECT_EQ(W[2756], W[2757] * W[2495] + DP[743] * W[2749]);
    // The start states of the controllers and the lags.
    EXPECT_EQ(X[205], W[886]);
    EXPECT_EQ(X[655], W[2773]);
    EXPECT_EQ(X[697], W[2950]);
    EXPECT_EQ(X[55], DP[203]);
    EXPECT_EQ(X[64], DP[242]);
    // The lags' derivatives from their inputs.
    EXPECT_EQ(F[55], (DP[201] * W[269] - X[55]) / DP[202]);
    EXPECT_EQ(F[56], (DP[209] * W[275] - X[56]) / DP[210]);
    EXPECT_EQ(F[64], (DP[240] * W[312] - X[64]) / DP[241]);
}
