// Equation part 18: the derivatives and indicators it writes, the
// exchangers' thermal model by hand at the start point, and the exact first
// failures with a zero time constant and with no condenser cold flow.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "parts_16_21_test_support.h"

using brisatest::LateParts;

namespace {

// Builds the F slots expected from part 18. The caller also checks for 113 entries, so a changed
// equation means changing both the list and that count. Gaps matter too: 327 and 328 are in part
// 20's set, 332, 337 and 338 in part 19's.
std::set<int> part18Derivatives()
{
    std::set<int> s;
    // Each of these numbers also opens a range below; the set keeps one copy, so the count stays
    // 113.
    for (int first : {584, 561, 552, 567, 573, 578, 538, 500, 526, 348, 354, 460, 512, 164, 317})
        s.insert(first);
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) s.insert(i);
    };
    range(584, 587);
    range(561, 565);
    s.insert(541), range(543, 545);
    s.insert(546), range(548, 550);
    range(552, 554);
    s.insert(556), range(558, 560);
    range(567, 572);
    range(573, 577);
    range(578, 582);
    range(538, 539);
    range(500, 502);
    range(526, 528);
    range(348, 351), range(354, 363);
    range(460, 462);
    s.insert(455), s.insert(457), s.insert(465), s.insert(469);
    range(323, 324), s.insert(326);
    range(512, 517);
    range(315, 316);
    range(441, 442);
    range(164, 168);
    s.insert(161), s.insert(163), s.insert(156);
    range(433, 434), s.insert(436), s.insert(449);
    range(317, 321);
    range(406, 407);
    range(329, 331), range(333, 336), range(339, 342);
    s.insert(423);
    return s;
}

}  // namespace

TEST_F(LateParts, Part18WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    const std::set<int> derivatives = part18Derivatives();
    ASSERT_EQ(derivatives.size(), 113u);
    EXPECT_EQ(derivatives.count(424), 0u);
    // Must come after initialise() and just before the call, so that a slot no longer holding the
    // poison value was written by this run.
    poison();
    ASSERT_EQ(part(equations_18), 0) << log();
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // The numbers are relations counted from one with two QZ slots each, so relation 11 means
    // QZ[20] and QZ[21].
    EXPECT_EQ(written(QZ), indicators({152, 154, 185, 186, 189, 190, 191, 192, 193, 194, 195,
                                       197, 198, 199, 200, 201, 202, 204, 205, 207, 210, 211,
                                       213, 214}));
}

// The plate-fin exchangers' wall cells by hand from the states and members
// the part reads, whichever way the streams run.
TEST_F(LateParts, Part18ExchangersFollowTheirCells)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (bool forward : {true, false}) {
        // decide both sides' directions at an event pass
        for (int dp : {1511, 1512, 1423, 1424}) W[dp] = forward ? 5.0 : -5.0;
        // The direction relations take a new truth at the event pass; the plain pass that follows
        // must work from the stored truth, and its figures are the ones compared.
        did->event = 1;
        ASSERT_EQ(part(equations_18), 0) << log();
        did->event = 0;
        ASSERT_EQ(part(equations_18), 0) << log();
        // The first ten members index X and F alike, a state and its derivative sharing a number;
        // the last seven index W.
        struct Slots {
            int mh, mc, Thut, Tcut, Twh, Twc, hah, hac, Tmh, Tmc;
            int Th1, Th2, Tc1, Tc2, Cph, Cpc, MCph;
        } const exchangers[] = {
            {348, 349, 350, 351, 356, 357, 360, 361, 362, 363, 1507, 1513, 1508, 1514, 1538,
             1539, 1542},
            {327, 328, 329, 330, 335, 336, 339, 340, 341, 342, 1419, 1425, 1420, 1426, 1450,
             1451, 1454},
        };
        const double Timp = DP[8];
        for (const Slots& s : exchangers) {
            // Share of the temperature difference to the wall left after one of the two cells.
            // With hac equal to 2*|mc|*Cpc the exponent is -1 and about 0.37 remains.
            const double Ec = std::exp(-X[s.hac] * (1.0 / (2.0 * (std::fabs(X[s.mc]) * W[s.Cpc]))));
            const double Eh = std::exp(-X[s.hah] * (1.0 / (2.0 * (std::fabs(X[s.mh]) * W[s.Cph]))));
            const double Tcin = forward ? W[s.Tc1] : W[s.Tc2];
            const double Thin = forward ? W[s.Th1] : W[s.Th2];
            // The streams run against each other. Forward, the cold one passes Twc and then Twh,
            // the hot one Twh and then Twc; reversed, both orders swap. The wm values are the
            // first cell met, the others the second.
            const double wc = forward ? X[s.Twh] : X[s.Twc], wmc = forward ? X[s.Twc] : X[s.Twh];
            const double wh = forward ? X[s.Twc] : X[s.Twh], wmh = forward ? X[s.Twh] : X[s.Twc];
            // The outlet starts from the stored middle temperature X[s.Tmc], not from its new
            // target, so the two cells are coupled only through the states.
            EXPECT_DOUBLE_EQ(F[s.Tcut], (wc + (X[s.Tmc] - wc) * Ec - X[s.Tcut]) / Timp);
            EXPECT_DOUBLE_EQ(F[s.Tmc], (wmc + (Tcin - wmc) * Ec - X[s.Tmc]) / Timp);
            EXPECT_DOUBLE_EQ(F[s.Thut], (wh + (X[s.Tmh] - wh) * Eh - X[s.Thut]) / Timp);
            EXPECT_DOUBLE_EQ(F[s.Tmh], (wmh + (Thin - wmh) * Eh - X[s.Tmh]) / Timp);
            const double mhc = X[s.mh] * W[s.Cph], mcc = X[s.mc] * W[s.Cpc];
            // Heat the hot stream gives to the Twc cell. Forward that is its second cell, reversed
            // its first. The minus sign is written out because the test reverses only the pressure
            // differences and leaves the flows in X alone.
            const double qhc = forward ? mhc * (X[s.Tmh] - X[s.Thut]) : -mhc * (Thin - X[s.Tmh]);
            const double qcc = forward ? mcc * (Tcin - X[s.Tmc]) : -mcc * (X[s.Tmc] - X[s.Tcut]);
            const double qhh = forward ? mhc * (Thin - X[s.Tmh]) : -mhc * (X[s.Tmh] - X[s.Thut]);
            const double qch = forward ? mcc * (X[s.Tmc] - X[s.Tcut]) : -mcc * (Tcin - X[s.Tmc]);
            EXPECT_DOUBLE_EQ(F[s.Twc], (qhc + qcc) / W[s.MCph]);
            EXPECT_DOUBLE_EQ(F[s.Twh], (qhh + qch) / W[s.MCph]);
        }
    }
}

// A zero time constant stops at the distribution's fifth node, the first
// statement, with the node's own mass text when it has one.
TEST_F(LateParts, Part18FirstFailureWithoutTimeConstant)
{
    ASSERT_EQ(initialise(), 0) << log();
    const std::string path = "ECS.distribution.node5";
    // Zero selects the common cd.mnode as the divisor, any other value the node's own mass, which
    // changes the text of the failing expression.
    for (double mnodex : {0.0, 2.5}) {
        DP[676] = mnodex;
        DP[8] = 0;
        poison();
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_18), 1);
        const std::string mass = mnodex == 0 ? "cd.mnode" : path + ".mnodex";
        EXPECT_TRUE(logged("Model error - division by zero: (" + path + ".mnet*cd.P0/" + mass +
                           "-cd.damp*" + path + ".vp) / (cd.Timp) = ("))
            << log();
        EXPECT_TRUE(written(F).empty());
        DP[8] = 1;
    }
}

TEST_F(LateParts, Part18CondenserWithoutColdFlowStopsAtItsCapacity)
{
    ASSERT_EQ(initialise(), 0) << log();
    // The divisor 2*(|0|*Cpc) is then zero whatever Cpc is.
    X[349] = 0;  // ECS.pack.Condenser.mc
    poison();
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_18), 1);
    EXPECT_TRUE(logged("Model error - division by zero: (1.0) / "
                       "(2.0*(abs(ECS.pack.Condenser.mc)*ECS.pack.Condenser.Cpc)) = ("))
        << log();
    // the hot film lag before it is written, the cold outlet after it is not
    EXPECT_NE(F[360], brisatest::kPoison);
    EXPECT_EQ(F[351], brisatest::kPoison);
}

TEST_F(LateParts, Part18ClosedGuardWritesNothing)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    // W holds computed values, so it is compared with a copy. The comparison is by ==, so a NaN
    // anywhere in W would fail it.
    std::vector<double> before(W, W + BRISA_NW);
    EXPECT_EQ(part(equations_18, 1), 1);
    EXPECT_EQ(part(equations_18, 0, /*section=*/false), 0);
    EXPECT_TRUE(written(F).empty());
    EXPECT_TRUE(written(QZ).empty());
    EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
}
