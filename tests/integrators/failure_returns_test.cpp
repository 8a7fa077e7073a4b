// The methods where a model or its settings push them past what they can do:
// tolerances below what the arithmetic gives on the very first call, and a
// right-hand side that stops being a number. Each ends in a few calls, with a
// clear status, and none returns success with a state that is not a number.
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "harness.h"
#include "harness_dae.h"

namespace {

using namespace rpdtest;

const Problem& oscillator() { return *findProblem("oscillator"); }

// More calls than any of these integrations needs: a method that goes on
// returning without end fails its case instead of holding the test up.
constexpr long kCalls = 2000;

// The residual-form drivers (DASSL with and without crossing functions,
// ODASSL likewise, IDASSL) at 3e-13 on the oscillator: the first call finds
// the tolerances too small before any step and raises them. The kernel's
// next call (INFO(1) = 1) must start cleanly from T with them, not step from
// a history that was never set up (it returned NaN as success, or ran at
// order -10 for ever), and so on to the end.
template <class Call>
void startsAgainWithTheRaisedTolerances(Call& c, bool roots)
{
    const Problem& p = oscillator();
    c.info[3] = 1;  // not past TSTOP, as the kernel calls them
    c.rset[0] = p.tend;
    ASSERT_EQ(0, c.call(roots, p.tend));
    EXPECT_EQ(-2, c.idid);
    EXPECT_EQ(0, c.iset[10]);  // no step
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_EQ(p.t0, c.t);
    EXPECT_GT(c.rtol[0], 3e-13);
    c.info[0] = 1;
    const Outcome r = drive(c, roots, p.tend, [&p](Call& cc) {
        p.rhs(cc.t, cc.y.data(), cc.yp.data());
    });
    ASSERT_TRUE(r.ok) << r.lastIdid;
    EXPECT_EQ(p.tend, r.t);
    EXPECT_NEAR(std::sin(p.tend), r.y[0], 1e-8);
    EXPECT_NEAR(std::cos(p.tend), r.y[1], 1e-8);
    if (roots) {
        EXPECT_EQ(3u, r.rootTimes.size());
    }
}

TEST(TooMuchAccuracy, ResidualMethodsStartAgainWithTheRaisedTolerances)
{
    const Problem& p = oscillator();
    const double tol = 3e-13;
    for (bool roots : {false, true}) {
        SCOPED_TRACE(roots);
        {
            Session s;
            s.use(p);
            s.callLimit = kCalls;
            DasslCall c(p, tol, roots);
            startsAgainWithTheRaisedTolerances(c, roots);
        }
        {
            Session s;
            s.use(p);
            s.callLimit = kCalls;
            OdasslCall c(p.neq, p.neq, p.ng, rpdtestRes, tol, roots);
            c.t = p.t0;
            c.y = p.y0;
            c.yp = p.yp0;
            startsAgainWithTheRaisedTolerances(c, roots);
        }
    }
    Session s;
    s.use(p);
    s.callLimit = kCalls;
    IdasslRun run(p, tol);
    startsAgainWithTheRaisedTolerances(run.call, false);
}

// LSODE (methods 2, 3) and LSODAR (4) leave the tolerances alone and propose
// the factor in RSET(6); a start that found them too small has taken no
// step and refuses a continuation. Raised by that factor and started again,
// as the kernel does, the integration runs to the end.
TEST(TooMuchAccuracy, MultistepMethodsProposeTheFactor)
{
    struct Case {
        int method;
        double tol;  // below what each method's test accepts
    };
    const Case cases[] = {{2, 1e-15}, {3, 1e-15}, {4, 3e-13}};
    const Problem& p = oscillator();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        Session s;
        s.use(p);
        s.callLimit = kCalls;
        int neq = p.neq, ng = 0, ldum = 200, lidum = 40, idid = 0, ipar = 0;
        double t = p.t0, tout = p.tend, rpar = 0.0;
        std::vector<double> y = p.y0, rtol(neq, k.tol), atol(neq, k.tol), dum(ldum);
        std::vector<int> idum(lidum), jcross(1), jroot(1);
        int info[25] = {}, iset[16] = {};
        double rset[15] = {};
        info[1] = 1;
        info[15] = k.method == 3 ? 1 : 0;
        auto call = [&]() {
            return k.method == 4
                       ? rpdoc1_(rpdtestF, &neq, &t, y.data(), &tout, info, rtol.data(),
                                 atol.data(), rset, iset, &idid, dum.data(), &ldum, idum.data(),
                                 &lidum, &rpar, &ipar, rpdtestOdeJac, rpdtestG, &ng,
                                 jcross.data(), jroot.data())
                       : rpdob1_(rpdtestF, &neq, &t, y.data(), &tout, info, rtol.data(),
                                 atol.data(), rset, iset, &idid, dum.data(), &ldum, idum.data(),
                                 &lidum, &rpar, &ipar, rpdtestOdeJac);
        };
        ASSERT_EQ(0, call());
        EXPECT_EQ(-2, idid);
        EXPECT_EQ(0, iset[10]);
        EXPECT_GT(rset[5], 1.0);
        EXPECT_EQ(k.tol, rtol[0]);
        EXPECT_EQ(k.tol, atol[1]);
        info[0] = 1;
        EXPECT_EQ(1, call());
        EXPECT_TRUE(s.hasMessage(2, "INFO(1) = 1, but integrator was not initialized.\n"))
            << s.allMessages();

        const Outcome r = integrate(k.method, p, k.tol, false);
        ASSERT_TRUE(r.ok) << r.lastIdid;
        ASSERT_FALSE(r.warnings.empty());
        EXPECT_EQ(-2, r.warnings.front());
        EXPECT_NEAR(std::sin(p.tend), r.y[0], 1e-8);
    }
}

// y' = 1e12 from y = 0: at the smallest tolerance the kernel accepts, the
// derivative's weighted norm (1e162) squares past the largest number, in
// LSODE's norm and in the first step of LSODE and LSODAR. They took a first
// step of zero from it and gave up, or evaluated the model at states that
// are no number (LSODE2's difference quotients).
bool evaluatedBeyondTheNumbers = false;
void steepFromZero(double t, const double* y, double* d)
{
    if (!std::isfinite(t) || !std::isfinite(y[0])) evaluatedBeyondTheNumbers = true;
    d[0] = 1e12;
}
void steepJacobian(double, const double*, const double*, double* a, double* b)
{
    a[0] = 0.0;
    b[0] = -1.0;
}

// Every method with error control, at both ends of the tolerances the kernel
// accepts, runs to the end of a state at 0 with a steep derivative, raising
// its tolerances where they are too tight, and evaluates the model at numbers
// only.
TEST(TooMuchAccuracy, EveryMethodAtTheEndsOfTheAcceptedTolerances)
{
    const Problem p{"steep_from_0", 1,       false,         0.0,     1.0,     {0.0}, {1e12},
                    steepFromZero,  nullptr, steepJacobian, 0,       nullptr, nullptr, {}};
    for (int method : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15}) {
        for (double tol : {1e-150, 1e150}) {
            SCOPED_TRACE(method);
            SCOPED_TRACE(tol);
            Session s;
            s.use(p);
            s.callLimit = kCalls;
            evaluatedBeyondTheNumbers = false;
            const Outcome r = integrate(method, p, tol, false);
            EXPECT_TRUE(r.ok) << r.lastIdid << "\n" << s.allMessages();
            EXPECT_FALSE(evaluatedBeyondTheNumbers);
            ASSERT_EQ(1u, r.y.size());
            EXPECT_NEAR(1e12, r.y[0], 1.0);
        }
    }
}

// y' = -y, whose right-hand side is NaN from t = 5 on: a model that leaves
// its domain without reporting an error.
void nanFromFive(double t, const double* y, double* d) { d[0] = t >= 5.0 ? NAN : -y[0]; }
void nanJacobian(double, const double*, const double*, double* a, double* b)
{
    a[0] = -1.0;
    b[0] = -1.0;
}

// Every method fails within its first call, with its error status, at the
// last point it could reach (GRK4T's stages stop short of a step's end, so
// it can reach past 5) and with a finite state there: a NaN error is a failed
// step, and the steps cannot shrink for ever.
TEST(NotANumber, EveryMethodFailsBeforeTheModelsDomainEnds)
{
    const Problem p{"nan_from_5", 1,       false,      0.0,     10.0,    {1.0}, {-1.0},
                    nanFromFive,  nullptr, nanJacobian, 0,      nullptr, nullptr, {}};
    struct Case {
        int method;
        int idid;
    };
    // -6: the error test failed down to the smallest step; -7: the corrector
    const Case cases[] = {{1, -6},  {2, -7},  {3, -7},  {4, -7},  {5, -6},
                          {6, -6},  {7, -6},  {8, -7},  {9, -7},  {10, -6},
                          {11, -6}, {12, -6}, {13, -6}, {14, -6}, {15, -7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        Session s;
        s.use(p);
        s.callLimit = kCalls;
        const Outcome r = integrate(k.method, p, 1e-6, false, k.method > 10 ? 0.01 : 0.0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(k.idid, r.lastIdid);
        EXPECT_EQ(1, r.calls);
        EXPECT_GT(r.t, 4.98);
        EXPECT_LT(r.t, 5.01);
        ASSERT_EQ(1u, r.y.size());
        EXPECT_NEAR(std::exp(-r.t), r.y[0], 1e-3);  // Euler's error at h = 0.01
    }
}

}  // namespace
