// Checks shared by the drivers' tests: the refused first calls of the ODE
// drivers of the common list (methods 1, 5, 6 and 7) with their one error
// each, agreement with DASSL on the problem set, a step event reported by the
// call after the one whose last step passed TOUT, and a copied state that
// continues exactly as the original.
#ifndef RPD_DRIVER_CHECKS_H
#define RPD_DRIVER_CHECKS_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ode_call.h"

namespace rpdtest {

// The driver's error for a call with INFO(1) = -1.
inline const char* const kInfoMinusOne =
    "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of "
    "INFO(1)\n- The last call of the integrator terminated with negative IDID\n  and no "
    "appropriate action was taken (or action was taken and\n  INFO(1) was not reset to 0 or "
    "1)\n- An error occured on the last call of the integrator and the\n  integrator was "
    "called again with INFO(1)=-1.\n";

// A first call the driver refuses: the work-array lengths it is given (0: what
// the method needs), what else differs from a sound call, and its error.
struct OdeInputCase {
    const char* what;
    int ldum, lidum;
    void (*prepare)(OdeCall&);
    std::string text;
};

// Every case, a call of `method` on the oscillator at tolerance 1e-6 to
// TOUT = 1, is refused with INFO(1) = -1 and exactly its one error.
inline void expectRefused(Session& s, int method, const std::vector<OdeInputCase>& cases)
{
    for (const OdeInputCase& k : cases) {
        s.messages.clear();
        OdeCall c(method, *findProblem("oscillator"), 1e-6, 1e-6, k.ldum, k.lidum);
        k.prepare(c);
        EXPECT_EQ(1, c.call(1.0)) << k.what;
        EXPECT_EQ(-1, c.info[0]) << k.what;
        EXPECT_TRUE(s.hasMessage(2, k.text)) << k.what << "\n" << s.allMessages();
        EXPECT_EQ(1u, s.messages.size()) << k.what;
    }
}

// Integrates a problem of the set by `method` into `o` and by DASSL at the
// same tolerance (with the model's matrix when `analytic`), each in a session
// of its own; the method reaches tend and agrees with DASSL, and with the
// exact solution where there is one, within 200 times the tolerance.
inline void integrateBesideDassl(int method, const Problem& p, double tol, bool roots,
                                 bool analytic, Outcome& o)
{
    Outcome d;
    {
        Session s;
        s.use(p);
        s.block.method = method;
        o = integrate(method, p, tol, roots);
    }
    {
        Session s;
        s.use(p);
        d = integrate(8, p, tol, roots, 0.0, -1.0, analytic);
    }
    ASSERT_TRUE(o.ok) << o.lastIdid;
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(o.t, p.tend);
    for (int i = 0; i < p.neq; ++i)
        EXPECT_NEAR(o.y[i], d.y[i], 200 * tol * (1.0 + std::fabs(d.y[i])));
    if (p.exact) {
        std::vector<double> ex(p.neq);
        p.exact(p.tend, ex.data());
        for (int i = 0; i < p.neq; ++i) EXPECT_NEAR(o.y[i], ex[i], 200 * tol);
    }
}

// A step event of the step that passed TOUT = 1 is reported by the next call
// (to 2), at the end of that step and without a step more; `c` is a fresh
// call on the oscillator with step events asked for, `s` its session.
template <class Call>
void expectStepEventPastToutReportedNext(Session& s, Call& c)
{
    s.stepEventAt = 1.0;
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(3, c.idid);
    EXPECT_EQ(1.0, c.t);
    const int steps = c.iset[10];
    const double tcur = c.rset[6];
    ASSERT_GT(tcur, 1.0);
    ASSERT_EQ(0, c.call(2.0));
    EXPECT_EQ(5, c.idid);
    EXPECT_EQ(tcur, c.t);
    EXPECT_EQ(steps, c.iset[10]);
    EXPECT_EQ(1, c.info[0]);
    EXPECT_NEAR(std::sin(tcur), c.y[0], 1e-5);
}

// A copy of a call's arguments, taken between two calls together with the
// instance's integrator records, continues exactly as the original: `next`
// makes the same call on either; the records are put back, and `restore`
// puts back whatever else the call reads, before the copy's call.
template <class Call, class Next, class Restore>
void expectCopyContinuesExactly(Call& a, Next next, Restore restore)
{
    Call b = a;
    const IntegratorRecords saved = *rpdRecords();
    ASSERT_EQ(0, next(a));
    *rpdRecords() = saved;
    restore();
    ASSERT_EQ(0, next(b));
    EXPECT_EQ(a.t, b.t);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.dum, b.dum);
    EXPECT_EQ(a.idum, b.idum);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.iset[i], b.iset[i]) << "ISET(" << i + 1 << ")";
}
template <class Call, class Next>
void expectCopyContinuesExactly(Call& a, Next next)
{
    expectCopyContinuesExactly(a, next, [] {});
}

}  // namespace rpdtest

#endif
