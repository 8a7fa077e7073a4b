// Equation part 17: the derivatives and indicators it writes, values by the
// families' formulas at the start point, the controller's zero-gain path and
// a zero time constant stopping at the first lag reached.
#include <cmath>
#include <set>
#include <vector>

#include "parts_16_21_test_support.h"

using brisatest::LateParts;

namespace {

std::set<int> part17Derivatives()
{
    std::set<int> s = {696, 697, 630, 636, 637, 638, 583, 470, 542, 547, 557, 535, 536, 456,
                       467, 498, 499, 503, 531, 532, 533, 525, 529, 551, 555};
    // states counted from their first: pipes, valves and nodes (p, then h, xs, xw, vp)
    for (int first : {644, 686, 650, 676, 671, 619, 614, 491})
        for (int i = 0; i < (first == 644 || first == 491 ? 6 : 5); ++i) s.insert(first + i);
    for (int first : {624, 639, 666, 681, 691, 713, 473, 478})
        for (int i = 0; i < 5; ++i) s.insert(first + i);
    s.insert(631), s.insert(632), s.insert(633);
    return s;
}

}  // namespace

TEST_F(LateParts, Part17WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    const std::set<int> derivatives = part17Derivatives();
    ASSERT_EQ(derivatives.size(), 110u);
    poison();
    ASSERT_EQ(part(equations_17), 0) << log();
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    std::set<int> z = written(QZ);
    // the limiter's sampled relations keep their indicators with the handler
    for (int i : indicators({5, 6})) z.erase(i);
    EXPECT_EQ(z, indicators({152, 154, 157, 158, 159, 160, 163, 165, 166, 168, 169, 170, 172, 173,
                             175, 177, 178, 179}));
}

TEST_F(LateParts, Part17FollowsTheFormsAtTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(part(equations_16), 0) << log();
    ASSERT_EQ(part(equations_17), 0) << log();
    const double Timp = DP[8], mmin = DP[13];
    // the controller: derivative path, sum, gain, limiter, integrator
    EXPECT_EQ(W[2941], W[2942] * W[2921] + DP[800] * W[2659]);
    if (W[2951] == 0) {
        EXPECT_EQ(W[2934], W[2947] * (W[2941] - X[697]) / W[2948]);
        EXPECT_EQ(F[697], (W[2941] - X[697]) / W[2948]);
    }
    EXPECT_EQ(W[2932], DP[797] * W[2930] + DP[798] * W[2934] + DP[799] * X[696]);
    EXPECT_EQ(W[2933], W[2931] * W[2932]);
    EXPECT_TRUE(W[2723] == W[2933] || W[2723] == W[2935] || W[2723] == W[2936]);
    EXPECT_EQ(W[2953], DP[805] * W[2723] + DP[806] * W[2933]);
    EXPECT_EQ(W[2946], DP[802] * W[2921] + DP[803] * W[2659] + DP[804] * W[2954] * W[2953]);
    EXPECT_EQ(F[696], W[2943] * W[2946]);
    // the valve it drives opens to the limited command
    EXPECT_EQ(W[2730], std::min(std::max(W[2723], DP[724]), 1.0));
    EXPECT_EQ(F[649], (W[2730] - X[644] - DP[10] * 0.02 * X[649]) / Timp);
    EXPECT_EQ(F[644], X[649]);
    // the actuators' opening ratios command their valves
    EXPECT_EQ(W[2114], X[490] / W[2110]);
    EXPECT_EQ(W[2142], X[497] / W[2138]);
    EXPECT_EQ(W[2121], std::min(std::max(W[2114], DP[587]), 1.0));
    // the cockpit node's second port is the inputs
    EXPECT_EQ(W[3023], -U[25]);
    EXPECT_EQ(W[3027], std::max(-U[25], mmin) * U[26]);
    // pressure pairs copied from other parts' pressure equations
    EXPECT_EQ(F[670], W[2803]);
    EXPECT_EQ(F[685], W[2860]);
    EXPECT_EQ(F[695], W[2899]);
    EXPECT_EQ(F[555], W[2342]);
    EXPECT_EQ(F[583], X[587]);
    // the distribution's ram outlet
    EXPECT_EQ(F[536], (X[563] - X[536]) / Timp);
    EXPECT_EQ(W[2291], X[565]);
    EXPECT_EQ(W[2292], X[564]);
    EXPECT_EQ(F[535], (W[2294] - X[535]) / Timp);
    // the fifth distribution node's port terms
    EXPECT_EQ(W[2485], -X[561]);
    EXPECT_EQ(W[2486], std::max(W[2484], mmin));
    EXPECT_EQ(W[2487], std::max(W[2485], mmin));
    EXPECT_EQ(W[2488], W[2486] * X[543]);
    EXPECT_EQ(W[2489], W[2487] * X[563]);
    // a whole cabin duct
    EXPECT_EQ(W[2598], W[2592] - X[713]);
    EXPECT_EQ(F[614], (W[2603] - X[614]) / Timp);
    EXPECT_EQ(F[615], (W[2604] - X[615]) / Timp);
}

// With the zero-gain flag set, the derivative path is zero and D.T is never
// divided by, even when it is 0.
TEST_F(LateParts, Part17ZeroGainSkipsTheDerivativeFilter)
{
    ASSERT_EQ(initialise(), 0) << log();
    W[2951] = 1;
    W[2948] = 0;
    ASSERT_EQ(part(equations_17), 0) << log();
    EXPECT_EQ(W[2934], 0);
    EXPECT_EQ(F[697], 0);
    W[2951] = 0;
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_17), 1);
    EXPECT_TRUE(logged("Model error - division by zero: (ECS.cabin.aVGControl.PID.D.k*("
                       "ECS.cabin.aVGControl.PID.addD.y-ECS.cabin.aVGControl.PID.D.x)) / "
                       "(ECS.cabin.aVGControl.PID.D.T) = ("))
        << log();
}

TEST_F(LateParts, Part17FirstFailureWithoutTimeConstant)
{
    ASSERT_EQ(initialise(), 0) << log();
    DP[8] = 0;
    poison();
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_17), 1);
    EXPECT_TRUE(logged("Model error - division by zero: (ECS.cabin.v24HAM.ARClc-ECS.cabin.v24HAM.AR"
                       "-0.02*(cd.damp*ECS.cabin.v24HAM.vAR)) / (cd.Timp) = ("))
        << log();
    EXPECT_TRUE(written(F).empty());
}

TEST_F(LateParts, Part17ClosedGuardWritesNothing)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (int status : {1, -998}) {
        poison();
        std::vector<double> before(W, W + BRISA_NW);
        EXPECT_EQ(part(equations_17, status), status);
        EXPECT_TRUE(written(F).empty());
        EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
    }
    poison();
    EXPECT_EQ(part(equations_17, 0, /*section=*/false), 0);
    EXPECT_TRUE(written(F).empty());
    EXPECT_TRUE(written(QZ).empty());
}
