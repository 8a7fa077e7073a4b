// The TLM pipe and the pressure and temperature source on their own, against
// values worked out by hand from the pipe's formulas. The medium functions
// are recording stand-ins here: they return set values and keep what they
// were called with and which call text framed the call.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../models/common/tlm/tlm.h"
#include "runtime_test_support.h"

namespace {

// The arguments are kept by position, so their meaning depends on the function: the salt and water
// contents xs and xw are c and d for the density but b and c for T_hx.
struct MediumCall {
    std::string function;
    std::string frame;
    int medium;
    double a, b, c, d;
};
std::vector<MediumCall> mediumCalls;
double rhoResult = 1.2;
double myResult = 1.8e-5;

void record(const char* function, int medium, double a, double b, double c, double d)
{
    // The function stack must be read while the call is running, as its frame is gone once the
    // pipe code returns. This local hides the function's own name.
    VrxThreadData* record = VRX_GetThreadData();
    const char* frame = record->functionStack ? record->functionStack->name : "";
    mediumCalls.push_back(MediumCall{function, frame, medium, a, b, c, d});
}

}  // namespace

extern "C" double Quorlen_Med_rhox_0hpx(int medium, double h, double p, double xs, double xw)
{
    record("rho_hpx", medium, h, p, xs, xw);
    return rhoResult;
}
extern "C" double Quorlen_Med_myx_0h(int medium, double h)
{
    record("my_h", medium, h, 0, 0, 0);
    return myResult;
}
// A linear law that is easy to check by hand: 293 gives 1010 * 20 = 20200. T_hx below is its exact
// inverse.
extern "C" double Quorlen_Med_hx_0Tx(int medium, double T, double xs, double xw)
{
    record("h_Tx", medium, T, xs, xw, 0);
    return 1010 * (T - 273);
}
extern "C" double Quorlen_Med_Tx_0hx(int medium, double h, double xs, double xw)
{
    record("T_hx", medium, h, xs, xw, 0);
    return h / 1010 + 273;
}

namespace {

// pardo's pipe3 and pTxSrcExt1, whose slots the tests borrow.
constexpr TlmPipe kPipe = {
    "pipe3", 0, 1, 2,
    16, 17, 18, 19, 20, 21, 15, {0, 1, 2, 3}, 7, 11, 12,
    9, 1, 2, 3, 4, 5, 6, 7, 8,
    {10, 23, 28, 31, 33, 32, 34, 26, 27, 35, 30, 29, 13, 16, 17, 15, 14, 24, 22, 20, 21, 25, 12,
     11, 18, 19},
    {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 22, 10, 9, 1, 0, 2, 3, 4, 5, 6, 23, 25, 7, 8}};

// The numbers are positions in the arrays: states X[5], X[3] and X[4] for pressure, inflow and
// backflow enthalpy, DP[7] for the time constant, W[36] to W[40] for the results. The last three
// texts are the expressions quoted in call frames and error reports.
constexpr TlmSource kSource = {"pTxSrcExt1", 5, 3, 4, 22, {0, 1, 2, 3}, 24, 25, 7,
                               36, 40, 37, 38, 39, "pTxSrcExt1.u", "pTxSrcExt1.Tin", "pipe3.h"};

class Tlm : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        // The call list and the set results are file-level and outlive a test, so they are put
        // back here. Some tests call SetUp again midway to restore the inputs.
        mediumCalls.clear();
        rhoResult = 1.2;
        myResult = 1.8e-5;
        // engine's pipe geometry, whose friction values are worked out below
        DP[0] = 30, DP[1] = 30, DP[2] = 1, DP[3] = 1;
        // DP[7] is the time constant. DP[11] and DP[12] smooth the flow formulas near zero and
        // enter squared, as the 1e4 and 1e-6 in the hand values.
        DP[7] = 0.001, DP[11] = 100, DP[12] = 0.001;
        DP[15] = 1, DP[16] = 0.05, DP[17] = 0.1, DP[18] = 2e-5, DP[19] = 0.1, DP[20] = 0,
        DP[21] = 0, DP[22] = 1, DP[23] = 293, DP[24] = 0, DP[25] = 0;
        // The states are mass flow, Reynolds number and enthalpy, in this order.
        X[0] = 0.04, X[1] = 100, X[2] = 20200;
        // Port a: pressure, enthalpy, xs and xw; the next line sets the same four for port b. The
        // pressures give a mean of 100500 and a difference of 1000.
        W[1] = 101000, W[2] = 30000, W[3] = 0.002, W[4] = 0.001;
        W[5] = 100000, W[6] = 10000, W[7] = 0.004, W[8] = 0.003;
        // The area is computed once, here, and the chain reads it from W; a test that changes the
        // diameter afterwards keeps the old area.
        tlmPipeArea(&kPipe, DP, W);
    }
    // Translates a pipe member into its slot in W through the descriptor, so the tests don't
    // depend on the slot numbers.
    double member(int k) const { return W[kPipe.w[k]]; }
    bool reportedText(const std::string& text) const
    {
        for (const std::string& m : vrxtest::messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    double X[8] = {};
    double F[8] = {};
    double DP[55] = {};
    double W[76] = {};
};

TEST_F(Tlm, FrictionAndFlowMatchHandValuesAtLowReynoldsNumber)
{
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_DOUBLE_EQ(W[9], 0.7854 * 0.05 * 0.05);
    EXPECT_NEAR(member(TLM_cl), 1.4844850628946522, 1e-12);
    EXPECT_NEAR(member(TLM_ct), 0.23088486887985588, 1e-12);
    // At Re = 100 the blend lies close to the laminar coefficient cl and far from the turbulent
    // ct.
    EXPECT_NEAR(member(TLM_c), 1.4343646727653145, 1e-12);
    // The total is c * L / Dh plus the 0.1 of DP[19]: 1.43436 * 2 + 0.1 = 2.96873.
    EXPECT_NEAR(member(TLM_ztot), 2.9687293455306287, 1e-12);
    EXPECT_EQ(member(TLM_pmean), 100500);
    EXPECT_EQ(member(TLM_Dp), 1000);
    const double q = 1000 / 2.9687293455306287;
    EXPECT_NEAR(member(TLM_q), q, 1e-9);
    const double A = 0.7854 * 0.0025;
    // For large q the quotient behaves like a square root, near zero it is linear, and the sign is
    // that of q. The 2.4 is twice the density of 1.2.
    EXPECT_NEAR(member(TLM_mClc), A * std::sqrt(2.4) * q / std::pow(q * q + 1e4, 0.25), 1e-15);
    const double mabs = std::sqrt(0.04 * 0.04 + 1e-6);
    EXPECT_DOUBLE_EQ(member(TLM_mabs), mabs);
    EXPECT_NEAR(member(TLM_ReClc), mabs * 0.05 / A / 1.8e-5, 1e-9);
    EXPECT_NEAR(member(TLM_v), 0.04 / (1.2 * A), 1e-12);
    EXPECT_EQ(member(TLM_medium), 30);

    // the medium functions ran framed by their call texts, with the medium
    // truncated to an int and the water contents of the previous evaluation
    ASSERT_EQ(mediumCalls.size(), 2u);
    EXPECT_EQ(mediumCalls[0].frame, "Quorlen.Med.rho_hpx(pipe3.medium, pipe3.h, pipe3.pmean, pipe3.xs, pipe3.xw)");
    EXPECT_EQ(mediumCalls[0].medium, 30);
    // No evaluation has filled the xs slot yet, so the first density call sees 0. The second run
    // further down sees the first run's values, which its unchanged inputs then reproduce.
    EXPECT_EQ(mediumCalls[0].c, 0);
    EXPECT_EQ(mediumCalls[1].frame, "Quorlen.Med.my_h(pipe3.medium, pipe3.h)");
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_DOUBLE_EQ(mediumCalls[2].c, member(TLM_xs));
    EXPECT_DOUBLE_EQ(mediumCalls[2].d, member(TLM_xw));
}

TEST_F(Tlm, CoefficientIsGeometricMeanAtTheBlendPoint)
{
    // The blend is centred at lg Re = 3.6, about Re = 3981. There dlgRe is 0, both coefficients
    // weigh the same and c is the root of their product.
    X[1] = std::pow(10.0, 3.6);
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_NEAR(member(TLM_dlgRe), 0, 1e-15);
    EXPECT_NEAR(member(TLM_c), std::sqrt(member(TLM_cl) * member(TLM_ct)), 1e-15);
    DP[21] = 1; // entrance correction
    // Saved before the next run overwrites it. With Dh / L = 0.5 the entrance correction
    // multiplies ct by 2.5 * 0.66 + 1, about 2.65.
    const double ct = member(TLM_ct);
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_NEAR(member(TLM_ct), ct * (2.5 * std::pow(0.5, 0.6) + 1), 1e-15);
}

TEST_F(Tlm, UpstreamWeightingFollowsTheFlowDirection)
{
    struct Case {
        double m, weightA; // weight of port a in the carried values
    };
    for (const Case& c : {Case{0, 0.5}, Case{5, 1}, Case{-5, 0}}) {
        X[0] = c.m;
        DP[20] = 2; // qext
        tlmPipeChain(&kPipe, X, DP, W);
        const double mabs = std::sqrt(c.m * c.m + 1e-6);
        // At m = 0 the ports weigh exactly half each. At 5 and -5 the smoothing in mabs leaves a
        // tiny share of the other port, so the tolerance is wider; for the enthalpy it is scaled
        // by the port difference of 20000.
        const double tol = c.m == 0 ? 1e-12 : 1e-6;
        EXPECT_DOUBLE_EQ(member(TLM_mabs), c.m == 0 ? 0.001 : mabs);
        // The external heat adds 2 / mabs: at m = 0 that is 2 / 0.001 = 2000 on top of the mean
        // 20000.
        EXPECT_NEAR(member(TLM_hClc), 30000 * c.weightA + 10000 * (1 - c.weightA) + 2 / mabs,
                    20000 * tol + 1e-9);
        EXPECT_NEAR(member(TLM_xs), 0.002 * c.weightA + 0.004 * (1 - c.weightA), tol);
        EXPECT_NEAR(member(TLM_xw), 0.001 * c.weightA + 0.003 * (1 - c.weightA), tol);
    }
    // no pressure difference: no calculated flow, and no division by zero
    W[5] = W[1];
    // With q = 0 the smoothing term still keeps the denominator at 1e4^0.25 = 10, so the
    // calculated flow is 0 and not NaN.
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_EQ(member(TLM_q), 0);
    EXPECT_EQ(member(TLM_mClc), 0);
    // reversed pressure difference: reversed calculated flow
    W[5] = W[1] + 5000;
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_LT(member(TLM_mClc), 0);
}

TEST_F(Tlm, StateEquationsLagTheCalculatedValues)
{
    // The chain has to run first: the three state equations read mClc, hClc and ReClc from W. The
    // mass flow lags with ten times the time constant, 0.01, the other two with 0.001.
    tlmPipeChain(&kPipe, X, DP, W);
    tlmPipeDerMass(&kPipe, X, DP, W, F);
    tlmPipeDerEnthalpy(&kPipe, X, DP, W, F);
    tlmPipeDerReynolds(&kPipe, X, DP, W, F);
    EXPECT_DOUBLE_EQ(F[0], (member(TLM_mClc) - 0.04) / 0.01);
    EXPECT_DOUBLE_EQ(F[2], (member(TLM_hClc) - 20200) / 0.001);
    EXPECT_DOUBLE_EQ(F[1], (member(TLM_ReClc) - 100) / 0.001);
}

TEST_F(Tlm, GuardsReportTheInstanceTexts)
{
    struct Case {
        void (*prepare)(double* X, double* DP, double* W);
        const char* text;
    };
    // Each row is chosen to pass the guards evaluated earlier and stop at its own: Dh = 0 still
    // allows Dh / L and the power but not the division by 3.7 * Dh, and Re = -100 divides without
    // trouble but makes cl negative for the logarithm.
    const Case cases[] = {
        {[](double* X, double*, double*) { X[1] = 0; },
         "(64+128*(pipe3.Dh/pipe3.L)^0.6) / (pipe3.Re)"},
        {[](double*, double* DP, double*) { DP[16] = 0; }, "(pipe3.rgh) / (3.7*pipe3.Dh)"},
        {[](double* X, double*, double*) { X[1] = -100; }, "Modelica.Math.log10 (pipe3.cl)"},
        {[](double*, double* DP, double*) { DP[16] = -0.05; },
         "power: (pipe3.Dh/pipe3.L) ^ (0.6)"},
        {[](double*, double* DP, double*) { DP[17] = 0; }, "(pipe3.Dh) / (pipe3.L)"},
    };
    for (const Case& c : cases) {
        // Undoes the previous row's change to X or DP before the next one is made.
        SetUp();
        c.prepare(X, DP, W);
        EXPECT_EQ(vrxtest::raises([&] { tlmPipeChain(&kPipe, X, DP, W); }), 1) << c.text;
        EXPECT_TRUE(reportedText(c.text)) << c.text;
    }
    SetUp();
    DP[7] = 0;
    // A zero time constant does not disturb the chain; it is the state equation that divides by
    // it.
    tlmPipeChain(&kPipe, X, DP, W);
    EXPECT_EQ(vrxtest::raises([&] { tlmPipeDerMass(&kPipe, X, DP, W, F); }), 1);
    EXPECT_TRUE(reportedText("(pipe3.mClc-pipe3.m) / (10*cd.Timp)"));
}

TEST_F(Tlm, CopiesRunOnTheirOwnStorageWithCopyNames)
{
    double storage[TLM_PIPE_MEMBERS];
    // The 7s would show up in the density call if the copy used its xs or xw before setting them;
    // the arguments checked below are 0.
    for (double& v : storage) v = 7;
    W[12] = 0.5, W[11] = 0.25; // the dynamic xs, xw must not reach the copy's rho
    tlmPipeCopyChain(&kPipe, TLM_RESIDUAL_COPY, storage, X, DP, W);
    ASSERT_EQ(mediumCalls.size(), 2u);
    EXPECT_EQ(mediumCalls[0].frame,
              "Quorlen.Med.rho_hpx(pipe3.medium_alg2.37., pipe3.h, pipe3.pmean_alg2.38., "
              "pipe3.xs_alg2.49., pipe3.xw_alg2.51.)");
    EXPECT_EQ(mediumCalls[0].c, 0);
    EXPECT_EQ(mediumCalls[0].d, 0);
    EXPECT_NEAR(*tlmCopyMember(&kPipe, storage, TLM_c), 1.4343646727653145, 1e-12);
    EXPECT_EQ(W[29], 0); // the dynamic slots are untouched

    // Copies the solved members to the dynamic slots and leaves out the residuals rho and xs and
    // the discrete medium, so W[29] gets c while W[16], W[12] and W[10] keep their values.
    tlmPipeCopyResults(&kPipe, storage, 0, W);
    EXPECT_EQ(W[29], *tlmCopyMember(&kPipe, storage, TLM_c));
    EXPECT_EQ(W[16], 0) << "rho is a residual, not a result";
    EXPECT_EQ(W[12], 0.5) << "xs is a residual, not a result";
    EXPECT_EQ(W[10], 0) << "the medium is the discrete variable";

    X[1] = 0;
    EXPECT_EQ(vrxtest::raises([&] {
                  tlmPipeCopyChain(&kPipe, TLM_DISCRETE_COPY, storage, X, DP, W);
              }),
              1);
    // Dh, L and Re are parameters and a state, shared by the copies, so the text has no copy
    // suffix. The coefficient cl belongs to the copy and is reported below as cl_alg1.
    EXPECT_TRUE(reportedText("(64+128*(pipe3.Dh/pipe3.L)^0.6) / (pipe3.Re)"));
    SetUp();
    X[1] = -100;
    EXPECT_EQ(vrxtest::raises([&] {
                  tlmPipeCopyChain(&kPipe, TLM_DISCRETE_COPY, storage, X, DP, W);
              }),
              1);
    EXPECT_TRUE(reportedText("Modelica.Math.log10 (pipe3.cl_alg1.14.)"));
}

TEST_F(Tlm, SourceLagsItsInputsAndEvaluatesItsMedia)
{
    X[5] = 100000, X[3] = 20000, X[4] = 25000;
    W[38] = 0.001, W[39] = 0.002;
    tlmSourceDerPressure(&kSource, 150000, X, DP, F);
    EXPECT_DOUBLE_EQ(F[5], 50000 / 0.001);
    // The medium is selected first because both medium calls below take it from W[36].
    tlmSourceMedium(&kSource, DP, W);
    EXPECT_EQ(W[36], 30);
    tlmSourceInflowEnthalpy(&kSource, DP[23], DP, W);
    EXPECT_DOUBLE_EQ(W[40], 1010 * 20.0);
    tlmSourceBackflowTemperature(&kSource, X, W);
    EXPECT_DOUBLE_EQ(W[37], 25000 / 1010.0 + 273);
    // Uses the enthalpy just stored in W[40], so it has to follow the inflow call: (20200 - 20000)
    // / 0.001 = 200000.
    tlmSourceDerInflow(&kSource, X, DP, W, F);
    EXPECT_DOUBLE_EQ(F[3], (20200.0 - 20000) / 0.001);
    tlmSourceDerBackflow(&kSource, 20200, X, DP, F);
    EXPECT_DOUBLE_EQ(F[4], (20200.0 - 25000) / 0.001);
    ASSERT_EQ(mediumCalls.size(), 2u);
    EXPECT_EQ(mediumCalls[0].frame,
              "Quorlen.Med.h_Tx(pTxSrcExt1.medium, pTxSrcExt1.Tin, pTxSrcExt1.xs, pTxSrcExt1.xw)");
    EXPECT_EQ(mediumCalls[1].frame,
              "Quorlen.Med.T_hx(pTxSrcExt1.medium, pTxSrcExt1.hut, pTxSrcExt1.xsut, "
              "pTxSrcExt1.xwut)");
    EXPECT_EQ(mediumCalls[1].b, 0.001);
    EXPECT_EQ(mediumCalls[1].c, 0.002);
    // selector values other than 1, 2, 3 pick the fourth medium
    DP[22] = 2.5;
    tlmSourceMedium(&kSource, DP, W);
    // 2.5 is not truncated: selector 2 would give DP[1] = 30, while the fourth medium is DP[3] =
    // 1.
    EXPECT_EQ(W[36], 1);

    // One zero time constant triggers all three guards. The log is not cleared in between, but the
    // quoted differences are distinct, so each check finds its own report.
    DP[7] = 0;
    EXPECT_EQ(vrxtest::raises([&] { tlmSourceDerPressure(&kSource, 1, X, DP, F); }), 1);
    EXPECT_TRUE(reportedText("(pTxSrcExt1.u-pTxSrcExt1.put) / (cd.Timp)"));
    EXPECT_EQ(vrxtest::raises([&] { tlmSourceDerBackflow(&kSource, 1, X, DP, F); }), 1);
    EXPECT_TRUE(reportedText("(pipe3.h-pTxSrcExt1.hut) / (cd.Timp)"));
    EXPECT_EQ(vrxtest::raises([&] { tlmSourceDerInflow(&kSource, X, DP, W, F); }), 1);
    EXPECT_TRUE(reportedText("(pTxSrcExt1.hinClc-pTxSrcExt1.hin) / (cd.Timp)"));
}

}  // namespace
