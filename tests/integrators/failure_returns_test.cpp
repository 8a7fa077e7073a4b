// The methods where their settings push them past what they can do:
// tolerances below what the arithmetic gives on the very first call.
#include <cmath>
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
    InlineAdapter a;
    a.problem = &p;
    useInlineAdapter(&a);
    IdasslCall c(p.neq, differentialComponents(p), tol);
    c.t = p.t0;
    c.y = p.y0;
    c.yp = p.yp0;
    startsAgainWithTheRaisedTolerances(c, false);
    useInlineAdapter(nullptr);
}

}  // namespace
