// Root search of the DASSL driver with crossing functions: the secant search
// in reverse communication, the driver's returns at crossings, the start check,
// failed crossing evaluations, the two passes and data initialisations of a
// model in DAE form.
#include <cmath>
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace rpdtest;

// One reverse-communication search over [x0, x1] of functions given by f.
struct Search {
    int ng;
    std::vector<double> g0, g1, gx;
    std::vector<int> jcross, jroot;
    int imax = 0, last = 0, fail = 0, jflag = 0;
    double illwt = 0.0, x2 = 0.0, x = 0.0;
    int evaluations = 0;
    explicit Search(int n) : ng(n), g0(n), g1(n), gx(n), jcross(n), jroot(n) {}
    template <class F>
    int run(F f, double x0, double x1, double hres, double tolsnap = 0.0, double tsnap = 1e300)
    {
        f(x0, g0.data());
        f(x1, g1.data());
        jflag = 0;
        for (;;) {
            rpdab3_(&ng, &hres, &jflag, &x0, &x1, g0.data(), g1.data(), gx.data(), &x,
                    jcross.data(), jroot.data(), &imax, &last, &illwt, &x2, &tolsnap, &tsnap,
                    &fail);
            if (jflag != 1) return jflag;
            f(x, gx.data());
            ++evaluations;
        }
    }
};

TEST(RootSecant, LeftmostOfTwoRootsAndAllMarks)
{
    Search s(2);
    auto f = [](double t, double* g) {
        g[0] = t - 0.7;
        g[1] = 0.3 - t;
    };
    ASSERT_EQ(2, s.run(f, 0.0, 1.0, 1e-12));
    EXPECT_NEAR(0.3, s.x, 1e-12);
    EXPECT_EQ(0, s.jroot[0]);
    EXPECT_EQ(1, s.jroot[1]);
    EXPECT_LT(s.evaluations, 60);
}

TEST(RootSecant, ZeroAtTheRightEndWithoutSignChange)
{
    Search s(2);
    auto f = [](double t, double* g) {
        g[0] = t - 1.0;  // zero at the end only
        g[1] = 1.0;
    };
    EXPECT_EQ(3, s.run(f, 0.0, 1.0, 1e-12));
    EXPECT_EQ(1.0, s.x);
    EXPECT_EQ(1, s.jroot[0]);
    EXPECT_EQ(0, s.jroot[1]);
    EXPECT_EQ(0, s.evaluations);
}

TEST(RootSecant, DirectionFilter)
{
    auto falling = [](double t, double* g) { g[0] = 0.5 - t; };
    auto rising = [](double t, double* g) { g[0] = t - 0.5; };
    Search a(1);
    a.jcross[0] = 1;  // only from negative to positive
    EXPECT_EQ(4, a.run(falling, 0.0, 1.0, 1e-12));
    Search b(1);
    b.jcross[0] = 1;
    EXPECT_EQ(2, b.run(rising, 0.0, 1.0, 1e-12));
    Search c(1);
    c.jcross[0] = -1;
    EXPECT_EQ(4, c.run(rising, 0.0, 1.0, 1e-12));
    EXPECT_EQ(1.0, c.x);
}

TEST(RootSecant, TestPointSnapsOntoTout)
{
    // the first secant point 0.5 + 1e-16 lies within the snap tolerance of TOUT
    Search s(1);
    std::vector<double> points;
    auto f = [&](double t, double* g) {
        points.push_back(t);
        g[0] = t - (0.5 + 1e-16);
    };
    s.run(f, 0.0, 1.0, 1e-12, 6e-14, 0.5);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(0.5, points[2]);
}

TEST(RootSearch, LinearRootWithinResolution)
{
    Session s;
    const Problem& p = *findProblem("linear_root");
    s.use(p);
    Outcome r = integrate(8, p, 1e-8, true);
    ASSERT_TRUE(r.ok) << s.allMessages();
    ASSERT_EQ(1u, r.rootTimes.size());
    const double hming = 1e-12 * 2.0;  // (|TN| + |H|) * 100 * UROUND with both below 1
    EXPECT_NEAR(0.5, r.rootTimes[0], hming);
}

TEST(RootSearch, OscillatorRootsAndDirections)
{
    Session s;
    const Problem& p = *findProblem("oscillator");
    s.use(p);
    Outcome r = integrate(8, p, 1e-10, true);
    ASSERT_TRUE(r.ok) << s.allMessages();
    ASSERT_EQ(3u, r.rootTimes.size());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.roots[i], r.rootTimes[i], 1e-7);

    // only rising crossings: 2 pi is the first
    s.gCalls = 0;
    DasslCall c(p, 1e-10, true);
    c.jcross[0] = 1;
    ASSERT_EQ(0, c.roots(10.0));
    EXPECT_EQ(4, c.idid);
    EXPECT_NEAR(2 * M_PI, c.t, 1e-7);
    EXPECT_EQ(1, c.jroot[0]);
    EXPECT_EQ(c.idum[15], c.iset[7]);  // G evaluations
    EXPECT_EQ(s.gCalls, c.iset[7]);
}

TEST(RootSearch, CrossingBetweenToutAndStepEndComesOnTheNextCall)
{
    Session s;
    const Problem& p = *findProblem("linear_root");
    s.use(p);
    DasslCall c(p, 1e-8, true);
    // find a call whose step end passes 0.5 while TOUT lies before it
    double tout = 0.05;
    for (;;) {
        ASSERT_EQ(0, c.roots(tout));
        if (c.idid == 4) break;
        ASSERT_EQ(3, c.idid);
        if (c.rset[6] > 0.5 && tout < 0.5) {
            // TOUT answered first; the next continuation call returns the root
            // without a new step
            const int steps = c.iset[10];
            ASSERT_EQ(0, c.roots(std::min(c.rset[6], 0.9)));
            EXPECT_EQ(4, c.idid);
            EXPECT_EQ(steps, c.iset[10]);
            break;
        }
        tout += 0.05;
    }
    EXPECT_NEAR(0.5, c.t, 1e-11);
    EXPECT_NEAR(0.5, c.y[0], 1e-10);
}

TEST(RootSearch, ZeroOverAnIntervalStopsTheRun)
{
    // kept as the published root finder has it: a function that is zero at
    // the start and HMING later is refused with message 20
    Session s;
    Problem p = *findProblem("linear_root");
    p.crossing = [](double, const double*, double* g) { g[0] = 0.0; };
    s.use(p);
    DasslCall c(p, 1e-8, true);
    EXPECT_EQ(1, c.roots(1.0));
    ASSERT_EQ(1u, s.messages.size());
    EXPECT_EQ("A root too near to initial point detected.\n", s.messages[0].text);
    EXPECT_EQ(-1, c.info[0]);
    // zero only at the start: no error and no root there
    Session q;
    Problem start = *findProblem("linear_root");
    start.crossing = [](double t, const double*, double* g) { g[0] = t; };
    q.use(start);
    DasslCall d(start, 1e-8, true);
    ASSERT_EQ(0, d.roots(1.0));
    EXPECT_EQ(3, d.idid);
}

TEST(RootSearch, FailedCrossingEvaluationsBisectAndStopAtTheFirstGoodPoint)
{
    // G fails beyond 0.3 within the first step that passes it: the search halves
    // towards the left end and stops (IDID 14) at the first point it can
    // evaluate without a sign change there.
    Session s;
    Problem p = *findProblem("linear_root");
    p.crossing = [](double, const double* y, double* g) { g[0] = y[0] + 1.0; };
    s.use(p);
    s.gFailAfter = 0.3;
    DasslCall c(p, 1e-8, true);
    ASSERT_EQ(0, c.roots(1.0));
    EXPECT_EQ(14, c.idid);
    EXPECT_LE(c.t, 0.3);
    EXPECT_EQ(1, c.idum[17]);  // IRFND
    EXPECT_NEAR(1.0 - c.t, c.y[0], 1e-10);
    // none around the failed search (earlier searches without root had theirs)
    for (const DataInit& d : s.dataInits) {
        if (d.kind != 0) {
            EXPECT_LT(d.t, c.t);
        }
    }
}

TEST(RootSearch, StartCheckFailureFailsTheDriver)
{
    Session s;
    const Problem& p = *findProblem("linear_root");
    s.use(p);
    s.gFailFrom = 1;
    s.gFailTo = 1;
    DasslCall c(p, 1e-8, true);
    EXPECT_EQ(1, c.roots(1.0));
    EXPECT_EQ(-1, c.info[0]);
}

TEST(RootSearch, DataInitialisationKindsOfAnOdeModel)
{
    Session s;
    const Problem& p = *findProblem("linear_root");
    s.use(p);
    DasslCall c(p, 1e-8, true);
    ASSERT_EQ(0, c.roots(1.0));
    ASSERT_EQ(4, c.idid);
    // after every accepted step the model hook (kind 0); after a search without
    // root kind 1; at the root kind 1; the kind is reset after each
    bool rootInit = false;
    for (const DataInit& d : s.dataInits) {
        EXPECT_EQ(2, d.which);
        EXPECT_TRUE(d.kind == 0 || d.kind == 1);
        if (d.kind == 1 && d.t == c.t) rootInit = true;
    }
    EXPECT_TRUE(rootInit);
    EXPECT_EQ(0, s.iuser[12]);
    EXPECT_EQ(1, s.block.integrators.rootInitialised);
    EXPECT_EQ(c.t, s.block.integrators.rootInitialisedTime);
    // nothing for a method other than DASSL
    Session q;
    q.use(p);
    q.block.method = 9;
    DasslCall d(p, 1e-8, true);
    ASSERT_EQ(0, d.roots(1.0));
    for (const DataInit& k : q.dataInits) EXPECT_EQ(0, k.kind);
    EXPECT_EQ(0, q.block.integrators.rootInitialised);
}

TEST(RootSearch, TwoPassesAndKindsOfAModelInDaeForm)
{
    Session s;
    Problem p = *findProblem("dae_cos");
    p.ng = 1;
    p.crossing = [](double, const double* y, double* g) { g[0] = y[0] - 0.5; };
    s.use(p);
    DasslCall c(p, 1e-8, true);
    ASSERT_EQ(0, c.roots(2.0));
    ASSERT_EQ(4, c.idid);
    EXPECT_NEAR(std::asin(0.5), c.t, 1e-7);
    // the right end is evaluated twice, first with the pass word 0, then 1
    bool sawOne = false;
    for (size_t i = 1; i < s.crossingPasses.size(); ++i)
        if (s.crossingPasses[i] == 1 && s.crossingPasses[i - 1] == 0) sawOne = true;
    EXPECT_TRUE(sawOne);
    // the word stays at the second pass until the next search starts with 0
    EXPECT_EQ(1, s.iuser[11]);
    // kinds 7 or 15 while iterating, -2 at the root, all through the hook of
    // the DAE form
    bool iterating = false, atRoot = false;
    for (const DataInit& d : s.dataInits) {
        EXPECT_EQ(3, d.which);
        if (d.kind == 7 || d.kind == 15) iterating = true;
        if (d.kind == -2 && d.t == c.t) atRoot = true;
    }
    EXPECT_TRUE(iterating);
    EXPECT_TRUE(atRoot);
    EXPECT_EQ(0, s.iuser[12]);
}

}  // namespace
