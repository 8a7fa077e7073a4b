// Method 15: the inline-integrated BDF method, its step with the inline and
// the own corrector, its iteration matrix and the inline Newton solver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_checks.h"
#include "harness_dae.h"
#include "kxruntime.h"

namespace rpdtest {
namespace {

// One IDASSL integration of a problem through the inline adapter, from the
// problem's initial values; the adapter is released on leaving, also when an
// assertion ends the test early.
struct InlineRun {
    Session s;
    InlineAdapter a;
    IdasslCall c;
    InlineRun(const Problem& p, int ndiff, double tol, int ldum = 0, int iconv = 0)
        : c(p.neq, ndiff, tol, ldum)
    {
        s.use(p);
        a.problem = &p;
        a.iconv = iconv;
        useInlineAdapter(&a);
        c.y = p.y0;
        c.yp = p.yp0;
    }
    ~InlineRun() { useInlineAdapter(nullptr); }
    InlineRun(const InlineRun&) = delete;
    InlineRun& operator=(const InlineRun&) = delete;
};

TEST(IdasslDriver, AdapterMatchesDasslAndTheExactSolutions)
{
    struct Case {
        const char* problem;
        double tol;
    };
    for (const Case& c : {Case{"oscillator", 1e-8}, Case{"robertson_dae", 1e-7},
                          Case{"dae_cos", 1e-8}}) {
        SCOPED_TRACE(c.problem);
        const Problem& p = *findProblem(c.problem);
        Outcome o;
        ASSERT_NO_FATAL_FAILURE(integrateBesideDassl(15, p, c.tol, false, p.dae, o));
        EXPECT_EQ(o.fEvals, 0);  // the inline corrector's evaluations are the model's
    }
}

TEST(IdasslStep, ExchangePositionsAndTheReciprocalCoefficient)
{
    // four components, three differential: y1' = y2, y2' = -y1, y3' = y4, 0 = y4 - cos t
    static const Problem p = {"mixed", 4, true, 0.0, 1.0, {0.0, 1.0, 0.0, 1.0},
                              {1.0, 0.0, 1.0, 0.0}, nullptr,
                              [](double t, const double* y, const double* yp, double* r) {
                                  r[0] = y[1] - yp[0];
                                  r[1] = -y[0] - yp[1];
                                  r[2] = y[3] - yp[2];
                                  r[3] = y[3] - std::cos(t);
                              },
                              nullptr, 0, nullptr, nullptr, {}};
    InlineRun r(p, 3, 1e-6);
    InlineAdapter& a = r.a;
    IdasslCall& c = r.c;
    c.info[7] = 1;  // H0
    c.rset[2] = 0.01;
    c.info[2] = 1;  // one step
    ASSERT_EQ(c.call(false, 1.0), 0);
    ASSERT_EQ(c.idid, 1);
    EXPECT_EQ(a.lvinl, 21);
    const InlineStepData& first = a.seen;
    EXPECT_EQ(first.LHIST, 1);
    EXPECT_EQ(first.LCJ, 4);
    EXPECT_EQ(first.LWTI, 5);
    EXPECT_EQ(first.LCOR, 9);
    EXPECT_EQ(first.LWTU, 13);
    EXPECT_EQ(first.LRSAV, 17);
    EXPECT_EQ(first.MAXIT, 4);
    EXPECT_EQ(first.NDIFF, 3);
    EXPECT_EQ(a.hSeen[0], 0.01);
    EXPECT_EQ(a.jcalcSeen[0], -1);
    EXPECT_EQ(c.dum[4], c.rset[3]);  // CJ = H at order 1 (the accepted step)
    EXPECT_EQ(first.ALPHAS, -1.0);
    // the algebraic component's derivative follows its value through the
    // formula of the step: y4 = cos t at order 1
    EXPECT_NEAR(c.yp[3], (std::cos(c.t) - 1.0) / c.t, 1e-9);
    EXPECT_NEAR(c.y[3], std::cos(c.t), 1e-8);
}

TEST(IdasslDriver, WorkArrayLengthAndRefusedOptions)
{
    const Problem& p = *findProblem("robertson_dae");
    struct Case {
        int ldum, info6, info11, info20;
        const char* text;
    };
    const Case cases[] = {
        {92, 0, 0, 1, nullptr},
        {91, 0, 0, 1,
         "Length needed for double precision work array DUM is 92,\nexceeds actual length = 91.\n"},
        {92, 0, 0, 2, "Some element of INFO vector is not zero or one.\n"},
        {92, 1, 0, 1, "Some element of INFO vector is not zero or one.\n"},
        {92, 0, 1, 1, "Some element of INFO vector is not zero or one.\n"},
    };
    for (const Case& k : cases) {
        InlineRun r(p, 2, 1e-6, k.ldum);
        IdasslCall& c = r.c;
        c.info[5] = k.info6;
        c.iset[0] = c.iset[1] = 1;
        c.info[10] = k.info11;
        c.info[19] = k.info20;
        const int rc = c.call(false, 1.0);
        if (!k.text) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(c.idid, 3);
        } else {
            EXPECT_EQ(rc, 1);
            ASSERT_EQ(r.s.messages.size(), 1u);
            EXPECT_EQ(r.s.messages[0].text, k.text);
        }
    }
}

// A count of differential components beyond N would carry the exchange
// vector past its end: refused on the first call and on a continuation.
TEST(IdasslDriver, DifferentialCountIsChecked)
{
    InlineRun r(*findProblem("robertson_dae"), 4, 1e-6);
    IdasslCall& c = r.c;
    EXPECT_EQ(c.call(false, 1.0), 1);
    c.neq[1] = 2;
    c.info[0] = 0;
    ASSERT_EQ(c.call(false, 1.0), 0);
    c.neq[1] = 4;
    EXPECT_EQ(c.call(false, 2.0), 1);
    ASSERT_EQ(r.s.messages.size(), 2u);
    EXPECT_EQ(r.s.messages[1].text, "Number of equations NEQ (=4) <= 0.\n");
}

// What the step does with the outcomes of the inline corrector.
TEST(IdasslStep, InlineCorrectorOutcomes)
{
    const Problem& p = *findProblem("oscillator");
    {
        // not converged with a matrix that was current: no retry, H quartered
        InlineRun r(p, 2, 1e-6, 0, 1);
        IdasslCall& c = r.c;
        c.info[7] = 1;
        c.rset[2] = 0.01;
        ASSERT_EQ(c.call(false, 1.0), 0);
        EXPECT_EQ(c.idid, -7);
        // each attempt asks for a new matrix (CJ moves by 4 each time) and
        // fails; H is quartered every time
        ASSERT_GE(r.a.jcalcSeen.size(), 3u);
        EXPECT_EQ(r.a.jcalcSeen[0], -1);
        EXPECT_DOUBLE_EQ(r.a.hSeen[1], 0.01 / 4);
    }
    {
        // singular iteration matrix three times in one step
        InlineRun r(p, 2, 1e-6, 0, 2);
        IdasslCall& c = r.c;
        c.info[7] = 1;
        c.rset[2] = 0.01;
        ASSERT_EQ(c.call(false, 1.0), 0);
        EXPECT_EQ(c.idid, -8);
        EXPECT_EQ(r.a.calls, 3);
        EXPECT_EQ(c.info[0], -1);
    }
}

TEST(IdasslStep, JcalcOneIsRepeatedFromThePredictorWithANewMatrix)
{
    InlineRun r(*findProblem("oscillator"), 2, 1e-6);
    InlineAdapter& a = r.a;
    IdasslCall& c = r.c;
    c.info[2] = 1;
    ASSERT_EQ(c.call(false, 1.0), 0);
    ASSERT_EQ(c.idid, 1);
    // a later step with the old matrix that does not converge
    a.iconv = 1;
    a.calls = 0;
    a.jcalcSeen.clear();
    a.hSeen.clear();
    c.info[0] = 1;
    ASSERT_EQ(c.call(false, 1.0), 0);
    ASSERT_GE(a.calls, 2);
    EXPECT_EQ(a.jcalcSeen[0], 1);
    EXPECT_EQ(a.jcalcSeen[1], -1);
    EXPECT_EQ(a.hSeen[0], a.hSeen[1]);  // same step, from the predictor again
}

TEST(IdasslDriver, StepEventsComeFromTheModelsFlag)
{
    InlineRun r(*findProblem("oscillator"), 2, 1e-6);
    IdasslCall& c = r.c;
    static int checks = 0;
    checks = 0;
    IntegratorKernelHooks hooks = *rpdKernelHooks();
    hooks.checkStepEvent = [](int* callinfo) {
        ++checks;
        callinfo[2] = checks == 3 ? 1 : 0;
        return 0;
    };
    rpdInstallKernelHooks(&hooks);
    c.info[17] = 1;
    ASSERT_EQ(c.call(false, 10.0), 0);
    EXPECT_EQ(c.idid, 5);
    EXPECT_EQ(c.t, c.dum[3]);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(r.s.stepChecks, 0);  // the residual was not asked
}

// The step's record for the inline Newton solver on one component, `ndiff`
// (0 or 1) of them differential: VINL holds the history of the differential
// ones, CJ, the weight, the correction, the unknowns' weights and the saved
// residual, in that order.
void prepareInlineStep(int ndiff, int jcalc)
{
    InlineStepData& d = rpdRecords()->inlineStep;
    d = InlineStepData{};
    d.NEQ = 1;
    d.NDIFF = ndiff;
    d.LHIST = 1;
    d.LCJ = d.LHIST + ndiff;
    d.LWTI = d.LCJ + 1;
    d.LCOR = d.LWTI + 1;
    d.LWTU = d.LCOR + 1;
    d.LRSAV = d.LWTU + 1;
    d.MAXIT = 4;
    d.UROUND = 1e-14;
    d.JCALC = jcalc;
    d.S = 100.0;
    d.H = 0.1;
    d.ALPHAS = -1.0;
    d.CJOLD = 0.1;
}

// The inline Newton solver's requests, on r(x) = x - 1 with x the value of
// an algebraic component.
struct Solver {
    std::vector<double> vinl = std::vector<double>(11, 0.0);
    double x = 0.0, delta = 0.0, pd = 0.0;
    int ipvt = 1, n = 1, iv = 1, istat[3] = {0, 0, 0};
    std::vector<int> requests;
    explicit Solver(int jcalc, double stale = 0.0)
    {
        prepareInlineStep(0, jcalc);
        vinl[0] = 0.1;  // CJ
        vinl[1] = 1.0;  // weight
        pd = stale / 0.1;
    }
    void run()
    {
        int ido = -1;
        for (int k = 0; k < 20; ++k) {
            rpdazi_(&ido, nullptr, &n, &iv, &x, &delta, &pd, &ipvt, vinl.data(), istat);
            requests.push_back(ido);
            if (ido == 0) return;
            delta = x - 1.0;
        }
    }
};

TEST(InlineNewton, RequestSequences)
{
    Session s;
    {
        Solver sv(-1);
        sv.run();
        EXPECT_EQ(sv.requests, (std::vector<int>{1, 3, 4, 0}));
        EXPECT_EQ(sv.istat[0], 1);
        EXPECT_EQ(sv.istat[2], 1);
        EXPECT_EQ(rpdRecords()->inlineStep.ICONV, 0);
        EXPECT_EQ(rpdRecords()->inlineStep.JCALC, 0);
        EXPECT_NEAR(sv.x, 1.0, 1e-12);
        EXPECT_NEAR(sv.vinl[2], 1.0, 1e-12);  // the correction of the component
    }
    {
        Solver sv(0, 1.0);  // the current matrix is exact
        sv.run();
        EXPECT_EQ(sv.requests, (std::vector<int>{1, 4, 0}));
        EXPECT_EQ(sv.istat[2], 0);
        EXPECT_EQ(sv.istat[0], 1);
    }
    {
        // a stale matrix five times too steep converges at rate 0.8: after the
        // fourth iteration the solver gives up
        Solver sv(0, 5.0);
        sv.run();
        EXPECT_EQ(sv.requests, (std::vector<int>{1, 4, 4, 4, 0}));
        EXPECT_EQ(sv.istat[0], -1);
        EXPECT_EQ(rpdRecords()->inlineStep.ICONV, 1);
        EXPECT_EQ(sv.istat[1], 4);
    }
    {
        // a singular matrix is a plain convergence failure of the step
        Solver sv(-1);
        sv.iv = 1;
        // r(x) = 0 everywhere: the column is zero
        int ido = -1;
        for (int k = 0; k < 5 && ido != 0; ++k) {
            rpdazi_(&ido, nullptr, &sv.n, &sv.iv, &sv.x, &sv.delta, &sv.pd, &sv.ipvt,
                    sv.vinl.data(), sv.istat);
            sv.delta = 0.0;
        }
        EXPECT_EQ(ido, 0);
        EXPECT_EQ(sv.istat[0], -1);
        EXPECT_EQ(rpdRecords()->inlineStep.ICONV, 3);
    }
    {
        // a map naming no component of the step is refused
        Solver sv(-1);
        sv.iv = 2;
        sv.run();
        EXPECT_EQ(sv.requests, (std::vector<int>{0}));
        EXPECT_EQ(sv.istat[0], -1);
    }
}

// The model's matrix and the difference quotients give the same iteration
// matrix, algebraic columns scaled alike.
TEST(IdasslMatrix, AnalyticEqualsDifferences)
{
    const Problem& p = *findProblem("robertson_dae");
    Session s;
    s.use(p);
    int neq = 3, ndiff = 2, ier = 0, ires = 0, ipar = 0, ntemp = 10;
    int callinfo[3] = {0, 0, 0};
    double tn = 0.5, cj = 0.02, h = 0.02, uround = 1e-14, rpar = 0.0;
    std::vector<double> y = {0.6, 1e-3, 0.399}, yp = {-0.03, 1e-4, 0.0}, wt = {1e-6, 1e-6, 1e-6};
    std::vector<double> delta(3), e(3);
    p.residualForm(tn, y.data(), yp.data(), delta.data());
    std::vector<std::vector<double>> wm(2, std::vector<double>(9));
    for (int mtype : {1, 2}) {
        std::vector<int> idum(23);
        idum[3] = mtype;
        ASSERT_EQ(d_rpdaz8__(&neq, &ndiff, &tn, y.data(), yp.data(), delta.data(), &cj, &h, &ier,
                             wt.data(), e.data(), wm[mtype - 1].data(), idum.data(), callinfo,
                             rpdtestRes, &ires, &uround, rpdtestJac, &rpar, &ipar, &ntemp),
                  0);
        EXPECT_EQ(ier, 0);
        EXPECT_EQ(s.iuser[3], 0);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(wm[0][i], wm[1][i], 1e-5 * (1.0 + std::fabs(wm[0][i]))) << i;
    EXPECT_EQ(s.purposeSeen, 1);
}

int sinkMessages = 0;

TEST(IdasslMatrix, FailedEvaluationsAreRetriedAndValueOneIsFatal)
{
    const Problem& p = *findProblem("oscillator");
    int neq = 2, ndiff = 2, ier = 0, ires = 0, ipar = 0, ntemp = 5;
    int callinfo[3] = {0, 0, 0};
    double tn = 0.0, cj = 0.01, h = 0.01, uround = 1e-14, rpar = 0.0;
    std::vector<double> y = {0.0, 1.0}, yp = {1.0, 0.0}, wt = {1.0, 1.0}, delta(2), e(2), wm(4);
    p.residualForm(tn, y.data(), yp.data(), delta.data());
    std::vector<int> idum(22);
    idum[3] = 2;
    VRXSetMessageSinkListening([] { return 1; });
    VRXSetMessageSink([](const char* text, int, int) {
        if (std::string(text) == "Failed to evaluate model for ODE-Jacobian") ++sinkMessages;
    });
    sinkMessages = 0;
    {
        Session s;
        s.use(p);
        s.failure = Failure::Ires1;
        s.failAt = 1;
        s.failTimes = 2;
        ASSERT_EQ(d_rpdaz8__(&neq, &ndiff, &tn, y.data(), yp.data(), delta.data(), &cj, &h, &ier,
                             wt.data(), e.data(), wm.data(), idum.data(), callinfo, rpdtestRes,
                             &ires, &uround, rpdtestJac, &rpar, &ipar, &ntemp),
                  0);
        EXPECT_EQ(ier, 0);
        EXPECT_EQ(ires, 0);
        EXPECT_EQ(sinkMessages, 2);
        EXPECT_EQ(y[0], 0.0);  // restored
    }
    {
        Session s;
        s.use(p);
        s.failure = Failure::Value1;
        s.failAt = 1;
        EXPECT_EQ(d_rpdaz8__(&neq, &ndiff, &tn, y.data(), yp.data(), delta.data(), &cj, &h, &ier,
                             wt.data(), e.data(), wm.data(), idum.data(), callinfo, rpdtestRes,
                             &ires, &uround, rpdtestJac, &rpar, &ipar, &ntemp),
                  1);
        EXPECT_EQ(s.resCalls, 1);
        EXPECT_EQ(sinkMessages, 2);  // none more
        EXPECT_EQ(s.iuser[3], 0);
    }
    VRXSetMessageSink(nullptr);
    VRXSetMessageSinkListening(nullptr);
}

TEST(IdasslDriver, OwnNewtonCorrectorMatchesTheInlineOne)
{
    InlineRun r(*findProblem("robertson_dae"), 2, 1e-7);
    IdasslCall& c = r.c;
    c.info[19] = 0;
    ASSERT_EQ(c.call(false, 40.0), 0);
    ASSERT_EQ(c.idid, 3);
    EXPECT_EQ(r.a.calls, 0);
    EXPECT_GT(c.iset[6], 0);
    EXPECT_NEAR(c.y[0], 0.71583, 1e-4);
    EXPECT_NEAR(c.y[2], 0.28416, 1e-4);
}

TEST(IdasslDriver, CopiedStateContinuesBitForBit)
{
    InlineRun r(*findProblem("robertson_dae"), 2, 1e-6);
    IdasslCall& c = r.c;
    ASSERT_EQ(c.call(false, 1.0), 0);
    c.info[0] = 1;
    InlineAdapter b = r.a;
    expectCopyContinuesExactly(
        c, [](IdasslCall& x) { return x.call(false, 5.0); }, [&b] { useInlineAdapter(&b); });
}

}  // namespace
}  // namespace rpdtest

namespace rpdtest {
namespace {

// The initial derivative with IDASSL's matrix (all components differential,
// the reciprocal coefficient) finds what DASSL's finds.
TEST(IdasslInitialDerivative, AgreesWithDassl)
{
    const Problem& p = *findProblem("robertson_dae");
    std::vector<double> yps[2];
    for (int which : {0, 1}) {
        Session s;
        s.use(p);
        int neq = 3, idid = 0, ipar = 0, nonneg = 0, ntemp = 10;
        int callinfo[3] = {0, 0, 0};
        double x = 0.0, h = 1e-5, hmin = 1e-20, uround = 1e-14, rpar = 0.0;
        std::vector<double> y = p.y0, yp = {0.0, 0.0, 0.0}, wt = {1e-6, 1e-6, 1e-6};
        std::vector<double> phi(6), delta(3), e(3), wm(9);
        std::vector<int> idum(23);
        idum[3] = 2;
        const int rc = which == 0
                           ? rpdaz3_(&x, y.data(), yp.data(), &neq, callinfo, rpdtestRes,
                                     rpdtestJac, &h, wt.data(), &idid, &rpar, &ipar, phi.data(),
                                     delta.data(), e.data(), wm.data(), idum.data(), &hmin,
                                     &uround, &nonneg, &ntemp)
                           : d_rpdaz3__(&x, y.data(), yp.data(), &neq, callinfo, rpdtestRes,
                                        rpdtestJac, &h, wt.data(), &idid, &rpar, &ipar,
                                        phi.data(), delta.data(), e.data(), wm.data(),
                                        idum.data(), &hmin, &uround, &nonneg, &ntemp);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(idid, 1);
        EXPECT_NEAR(yp[0], -0.04, 5e-3);  // to the corrector's accuracy in y = h y'
        yps[which] = yp;
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(yps[0][i], yps[1][i], 1e-8);
}

}  // namespace
}  // namespace rpdtest

namespace rpdtest {
namespace {

// A derivative unknown: its component's correction in VINL is CJ times the
// change of the unknown.
TEST(InlineNewton, DerivativeUnknownCorrectsItsComponentByCjTimesTheChange)
{
    Session s;
    prepareInlineStep(1, -1);
    std::vector<double> vinl = {0.5, 0.1, 1.0, 0.0, 0.0, 0.0};  // history, CJ, weight
    double x = 0.0, delta = 0.0, pd = 0.0;
    int ipvt = 1, n = 1, iv = -1, istat[3] = {0, 0, 0}, ido = -1;
    for (int k = 0; k < 20; ++k) {
        rpdazi_(&ido, nullptr, &n, &iv, &x, &delta, &pd, &ipvt, vinl.data(), istat);
        if (ido == 0) break;
        delta = (vinl[0] + vinl[1] * x) - 1.0;  // the component's value must be 1
    }
    EXPECT_EQ(istat[0], 1);
    EXPECT_NEAR(x, 5.0, 1e-9);
    EXPECT_NEAR(vinl[3], 0.1 * 5.0, 1e-10);
    EXPECT_EQ(vinl[4], 1.0);  // the unknown's weight is its component's
}

}  // namespace
}  // namespace rpdtest
