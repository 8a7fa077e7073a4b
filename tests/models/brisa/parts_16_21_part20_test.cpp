// Equation part 20: the derivatives and indicators it writes, the ejector
// branch flows by hand, the cabin pressure schedule, and the exact first
// failures (no time constant, no cold flow in the primary exchanger).
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "parts_16_21_test_support.h"

using brisatest::LateParts;

namespace {

// Builds the F slots expected from part 20, checked against a count of 134 by the test below. The
// gaps are meant: 238, for one, is in part 19's list.
std::set<int> part20Derivatives()
{
    std::set<int> s;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) s.insert(i);
    };
    range(232, 237), range(239, 247);          // primary exchanger
    range(299, 303), range(276, 280);          // its nodes 6 and 1
    s.insert(249), s.insert(252), s.insert(290), s.insert(293), s.insert(282), s.insert(285);
    range(294, 298);                           // its hot pipe
    range(253, 256), range(258, 267), s.insert(269);  // primary ejector
    s.insert(286), s.insert(287);              // its ram outlet
    s.insert(108), s.insert(109), range(111, 121);    // secondary ejector
    s.insert(87), s.insert(88), s.insert(135), s.insert(148);
    s.insert(76), s.insert(77), s.insert(80), s.insert(69);
    s.insert(521), s.insert(523);
    s.insert(217), s.insert(219), s.insert(221);
    range(212, 214), s.insert(216), s.insert(224), s.insert(228), s.insert(229);
    range(209, 211), range(196, 198), s.insert(189), s.insert(190), s.insert(192), s.insert(201);
    range(507, 509);
    s.insert(438), s.insert(458), s.insert(463), s.insert(312), s.insert(307), s.insert(391);
    // These are the hot and cold flow of the second exchanger in part 18's table; its temperatures
    // are derived there.
    s.insert(327), s.insert(328);
    range(70, 72), s.insert(74);
    s.insert(5), s.insert(6), s.insert(8), range(11, 14), s.insert(17), s.insert(42), s.insert(59);
    s.insert(45), range(47, 49);
    s.insert(24), s.insert(28), s.insert(29), range(51, 53), s.insert(735);
    s.insert(665), s.insert(589);
    return s;
}

}  // namespace

TEST_F(LateParts, Part20WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    const std::set<int> derivatives = part20Derivatives();
    ASSERT_EQ(derivatives.size(), 134u);
    poison();
    ASSERT_EQ(part(equations_20), 0) << log();
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // Base set, written at the start point whatever the schedule decides; the nested tests add to
    // it.
    std::set<int> z = indicators({10, 74, 78, 84, 85, 87, 92, 97, 99, 117, 121, 122, 123, 124,
                                  125, 143, 154, 195, 201, 202, 240, 241, 242, 245, 247, 248,
                                  249, 250, 251, 252, 255, 256, 257, 258, 259, 260, 261, 262});
    // the schedule past the canopy is decided only with the canopy closed
    if (!truth(10)) {
        // A relation that is not reached leaves its slots poisoned, so the expected set follows
        // the same chain of decisions: 10 false leads to 11, 11 false to 12, and 12 true to 13.
        z.merge(indicators({11}));
        if (!truth(11)) {
            z.merge(indicators({12}));
            if (truth(12)) z.merge(indicators({13}));
        }
    }
    EXPECT_EQ(written(QZ), z);
}

// The ejectors' branch flows by hand: the outlet uses the primary density,
// whose root the primary branch reuses.
TEST_F(LateParts, Part20EjectorBranchFlowsByHand)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(part(equations_20), 0) << log();
    struct Slots {
        // A1, A3, z3 and z2 index DP, the rest index W. Dp1, q1, rho and mClc are the first of
        // consecutive slots, so +1 and +2 reach branches 2 and 3.
        int A1, A3, z3, z2, A2, Dp1, q1, rho, mClc;
    } const ejectors[] = {{280, 281, 282, 283, 514, 534, 537, 518, 521},
                          {389, 390, 391, 392, 1104, 1124, 1127, 1108, 1111}};
    const double DPlin = DP[12];
    for (const Slots& j : ejectors) {
        // The loss figure plus one divides the pressure difference, so z = 0 keeps it whole and z
        // = 1 halves it.
        const double q3 = W[j.Dp1 + 2] / (DP[j.z3] + 1);
        const double q2 = W[j.Dp1 + 1] / (DP[j.z2] + 1);
        // s1 serves both branch 1 and the outlet, s2 only branch 2. Using the wrong density here
        // would spoil two flows at once.
        const double s1 = std::sqrt(2 * W[j.rho]), s2 = std::sqrt(2 * W[j.rho + 1]);
        // Multiplied by q this gives a root law that turns linear near zero, where a plain root
        // would have an infinite slope. With q = 3 and DPlin = 4 it is 25^-0.25 = 0.447, and the
        // product 1.34.
        auto smooth = [&](double q) { return 1.0 / std::pow(q * q + DPlin * DPlin, 0.25); };
        EXPECT_EQ(W[j.q1 + 2], q3);
        EXPECT_EQ(W[j.q1 + 1], q2);
        EXPECT_DOUBLE_EQ(W[j.mClc + 2], smooth(q3) * DP[j.A3] * s1 * q3);
        EXPECT_DOUBLE_EQ(W[j.mClc + 1], smooth(q2) * W[j.A2] * s2 * q2);
        // W[j.q1] is taken as the part left it, so this line checks the flow law but not how q1
        // came about.
        EXPECT_DOUBLE_EQ(W[j.mClc], smooth(W[j.q1]) * DP[j.A1] * s1 * W[j.q1]);
    }
    EXPECT_EQ(F[261], (W[1111] - X[261]) / DP[8]);
    // 523 is the first ejector's mClc + 2, its outlet flow; 1111 above is the second ejector's
    // branch 1.
    EXPECT_EQ(F[118], (W[523] - X[118]) / DP[8]);
    EXPECT_EQ(F[253], X[275]);
    EXPECT_EQ(F[108], X[130]);
}

// The cabin pressure reference by canopy and altitude, decided at events;
// each altitude is reached from its own side of the bounds, since the
// relations keep their truth within their hysteresis.
TEST_F(LateParts, Part20CabinPressureSchedule)
{
    ASSERT_EQ(initialise(), 0) << log();
    // The middle law halves the ambient pressure and adds 35000; above 40000 feet it is ambient
    // plus 30000. At an ambient 50000 these give 60000 and 80000. With canopy 0.2 the reference is
    // ambient at any height.
    struct Case {
        double canopy, from, feet;
        double offset, factor;  // W[2749] = factor*Pamb + offset
        bool altitudeDecided;
    } const cases[] = {
        {0.2, 20000, 20000, 0, 1, false},   {1, 0, 4999, 0, 1, true},
        {1, 20000, 5000, 35000, 0.5, true}, {1, 20000, 40000, 35000, 0.5, true},
        {1, 60000, 40001, 30000, 1, true},
    };
    for (const Case& c : cases) {
        U[20] = c.canopy;
        // The first pass settles the relations on the starting side, the second crosses or
        // approaches the bound from there. Going straight to 5000 would leave the result to the
        // previous case.
        for (double feet : {c.from, c.feet}) {
            // The slot is in metres, so 5000 feet is stored as 1524.
            W[1] = feet / 3.28084;
            did->event = 1;
            ASSERT_EQ(part(equations_20), 0) << log();
        }
        did->event = 0;
        // These are the slots of relation 11. Poisoning them before a plain pass shows whether the
        // altitude was looked at, which the first case must not do.
        QZ[20] = QZ[21] = brisatest::kPoison;
        ASSERT_EQ(part(equations_20), 0) << log();
        EXPECT_EQ(W[2749], c.factor * X[2] + c.offset) << c.canopy << " " << c.feet;
        EXPECT_EQ(QZ[20] != brisatest::kPoison, c.altitudeDecided) << c.feet;
        EXPECT_EQ(W[2756], W[2757] * W[2495] + DP[743] * W[2749]);
        EXPECT_EQ(W[2758], DP[744] * W[2756]);
    }
}

TEST_F(LateParts, Part20FirstFailures)
{
    struct Case {
        const char* what;
        int state;  // X set to 0, or -1 for cd.Timp
        std::string message;
        // F slots on either side of the failure; -1 means that no earlier slot is checked.
        int lastWritten, firstUnwritten;
    } const cases[] = {
        {"no time constant", -1,
         "Model error - division by zero: (ECS.pHEX.hexPFA2A.hahClc-ECS.pHEX.hexPFA2A.hah) / "
         "(cd.Timp) = (",
         -1, 244},
        {"no cold flow", 233,
         "Model error - division by zero: (1.0) / "
         "(2.0*(abs(ECS.pHEX.hexPFA2A.mc)*ECS.pHEX.hexPFA2A.Cpc)) = (",
         244, 235},
    };
    for (const Case& c : cases) {
        // Each case spoils a value in place, so the next one needs a new start point.
        ASSERT_EQ(initialise(), 0) << log();
        if (c.state < 0)
            DP[8] = 0;
        else
            X[c.state] = 0;
        poison();
        vrxtest::logged().clear();
        did->errorCode = 0;
        EXPECT_EQ(part(equations_20), 1) << c.what;
        EXPECT_TRUE(logged(c.message)) << c.what << log();
        if (c.lastWritten >= 0) {
            // The hot film's lag comes before the failing division and the outlet temperature
            // after it, which pins the failure between the two.
            EXPECT_NE(F[c.lastWritten], brisatest::kPoison) << c.what;
        }
        EXPECT_EQ(F[c.firstUnwritten], brisatest::kPoison) << c.what;
        // Restores the divisor before the next initialise().
        DP[8] = 1;
    }
}

TEST_F(LateParts, Part20ClosedGuardWritesNothing)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    // Taken after poison() and before both calls, so one copy serves to check that neither touched
    // W.
    std::vector<double> before(W, W + BRISA_NW);
    EXPECT_EQ(part(equations_20, 1), 1);
    EXPECT_EQ(part(equations_20, 0, /*section=*/false), 0);
    EXPECT_TRUE(written(F).empty());
    EXPECT_TRUE(written(QZ).empty());
    EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
}
