// Equation part 9: the F and QZ slots it writes (not F[167] nor F[434]), the
// condenser's derivative group with its mass-flow lags, the distribution's
// ducts and ram outlets by the formulas, and failures with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::kSentinel;
using brisatest::LaterParts;

namespace {

// Checks equations_9 against expectations written out by hand, with the arrays X, DP, W, F and QZ
// of one brisa instance as the shared ground. Every test begins with initialise(), because the
// part reads states, work variables and relation values that the initial call leaves behind. From
// there a test poisons the outputs, compares the values already present, or changes an input and
// runs the part again. The slot numbers tie the expectations to the model's array layout, so a
// renumbering there has to be followed here.
class PartNine : public LaterParts {};

}  // namespace

TEST_F(PartNine, WritesItsDerivativesAndIndicators)
{
    // The order matters: initialise() fills F, Y and QZ too, so poisoning has to come after it for
    // written() to show the part's own writes alone. X and W are not poisoned, since the part
    // still needs them as inputs.
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_9), 0) << log();
    const std::set<int> derivatives = {
        // the cabin pipes and the distribution valve
        479, 482, 667, 623, 620, 619, 478, 493, 621, 675, 626, 618, 614, 615, 616, 673, 473,
        650, 686, 631, 646, 648, 532, 467, 470, 503, 498, 499,
        // the distribution ducts and the pack branches
        542, 547, 557, 536, 535, 525, 529, 551, 555, 583, 587, 564, 586, 544, 572, 567, 568,
        582, 539, 538, 573, 576, 559, 574, 560, 577, 558, 575, 570, 581, 549, 579, 571, 569,
        580, 550, 554, 501, 528, 354, 360, 351, 361, 363, 357, 350, 356, 362, 349, 348, 359,
        358, 461, 462, 527, 502, 553, 545, 585, 565, 562, 561, 563, 584, 543, 552, 548, 556,
        578, 546, 541, 500, 526, 460, 469, 465, 455, 457, 355, 323, 517, 512, 513, 315, 324,
        441, 166, 515, 516, 165, 442, 163, 156, 161, 436, 433};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_EQ(F[167], kSentinel);
    EXPECT_EQ(F[434], kSentinel);
    EXPECT_TRUE(written(Y).empty());
    // Relation i owns the slots 2*i-2 and 2*i-1, so 152 stands for QZ[302] and QZ[303]. A relation
    // that gains or loses its evaluation in the part changes this list.
    EXPECT_EQ(written(QZ),
              indicators({152, 154, 159, 163, 165, 166, 169, 170, 172, 173, 175, 177, 178, 179,
                          185, 186, 189, 190, 191, 192, 193, 194, 195, 197, 198, 199, 200, 201,
                          202, 204, 205, 207}));
}

TEST_F(PartNine, StartPointFollowsTheFamiliesFormulas)
{
    // No separate run of equations_9 follows: F, W, QZ and the relation values are compared as the
    // initial call left them.
    ASSERT_EQ(initialise(), 0) << log();
    const double Timp = DP[8], DPlin = DP[12];
    // the condenser (w 1487, x 348, relations 193 dpc, 194 dph)
    const bool cold = relationValue(193), hot = relationValue(194);
    const double mh = X[348], mc = X[349], Thut = X[350], Tcut = X[351], Twh = X[356],
                 Twc = X[357], hah = X[360], hac = X[361], Tmh = X[362], Tmc = X[363];
    const double Cph = W[1538], Cpc = W[1539], MCph = W[1542];
    // The lags share one shape, (target - state) / Timp, with the relation choosing the target.
    // EXPECT_EQ compares doubles exactly, so regrouping an expression here can fail on the last
    // bit.
    EXPECT_EQ(F[354], ((cold ? W[1498] : W[1502]) - X[354]) / Timp);
    const double ntuc = hac / (2.0 * (std::fabs(mc) * Cpc));
    EXPECT_EQ(W[1537], ntuc);
    // The outlet target decays from Tmc towards the wall temperature: at ntuc = 0 it is Tmc, and
    // for large ntuc it tends to Twh or Twc, whichever the relation picks.
    const double TcutClc = cold ? Twh + (Tmc - Twh) * std::exp(-ntuc)
                                : Twc + (Tmc - Twc) * std::exp(-ntuc);
    EXPECT_EQ(F[351], (TcutClc - Tcut) / Timp);
    const double Tcin = cold ? W[1508] : W[1514], Thin = hot ? W[1507] : W[1513];
    // With the relation false the flow factor is negated and the difference is taken against the
    // other end, Thin instead of Thut.
    const double qhc = hot ? mh * Cph * (Tmh - Thut) : -mh * Cph * (Thin - Tmh);
    const double qcc = cold ? mc * Cpc * (Tcin - Tmc) : -mc * Cpc * (Tmc - Tcut);
    EXPECT_EQ(F[357], (qhc + qcc) / MCph);
    const double ntuh = hah / (2.0 * (std::fabs(mh) * Cph));
    const double ThutClc = hot ? Twc + (Tmh - Twc) * std::exp(-ntuh)
                               : Twh + (Tmh - Twh) * std::exp(-ntuh);
    EXPECT_EQ(F[350], (ThutClc - Thut) / Timp);
    EXPECT_EQ(F[349], (W[1524] - mc) / Timp);
    EXPECT_EQ(F[348], (W[1523] - mh) / Timp);
    EXPECT_EQ(F[359], (W[1522] - X[359]) / Timp);
    EXPECT_EQ(F[355], ((cold ? W[1497] : W[1501]) - X[355]) / Timp);
    // the distribution duct A into its ram outlet
    EXPECT_EQ(W[2382], X[583]);
    EXPECT_EQ(W[2383], X[537]);
    EXPECT_EQ(W[2388], X[583] - X[537]);
    EXPECT_EQ(F[564], ((relationValue(185) ? X[586] : DP[632]) - X[564]) / Timp);
    EXPECT_EQ(F[563], ((relationValue(185) ? X[584] : X[535]) - X[563]) / Timp);
    // Density is taken at the mean of the two end pressures. The medium code is kept as a double
    // in W, hence the cast.
    const double rho = Quorlen_Med_rhox_0hpx(static_cast<int>(W[2385]), X[563],
                                             (X[583] + X[537]) * 0.5, X[565], X[564]);
    EXPECT_EQ(W[2389], rho);
    const double q = (relationValue(185) ? 1 : -1) * W[2388] / W[2386];
    const double sign = relationValue(185) ? 1 : -1;
    // Relation 197 selects the linear law over the square root. The two meet at |q| = DPlin, where
    // both give the magnitude W[2384] * sqrt(2 * rho * DPlin). In the linear law the sign cancels
    // against the one inside q; in the root it alone carries the direction.
    const double mClc = relationValue(197)
                            ? sign * W[2384] * std::sqrt(2 * rho / DPlin) * q
                            : sign * W[2384] * std::sqrt(2.0 * (rho * std::fabs(q)));
    EXPECT_EQ(F[561], (mClc - X[561]) / Timp);
    // its ram outlet follows the duct's enthalpy
    EXPECT_EQ(F[536], (X[563] - X[536]) / Timp);
    const int medium = static_cast<int>(W[2293]);
    EXPECT_EQ(W[2294], Quorlen_Med_hx_0Tx(medium, X[0], DP[631], DP[632]));
    EXPECT_EQ(F[535], (W[2294] - X[535]) / Timp);
    // the distribution nodes: node 5's second port carries the outlet's contents
    EXPECT_EQ(W[2485], -X[561]);
    EXPECT_EQ(W[2442], X[568]);
    EXPECT_EQ(W[2443], -X[556]);
    EXPECT_EQ(F[555], W[2342]);
    EXPECT_EQ(F[551], X[555]);
    // the distribution valve and its split's pressure copy
    EXPECT_EQ(W[2140], X[525]);
    EXPECT_EQ(W[2141], X[551]);
    EXPECT_EQ(W[2300], X[551]);
    EXPECT_EQ(F[499], (W[2148] - X[499]) / Timp);
    // ECS.node1: dvp in its slot, its rate left to a later part
    EXPECT_EQ(W[694], (W[693] * DP[11] / (DP[307] != 0 ? DP[307] : DP[14]) - DP[10] * X[167]) /
                          Timp);
    // the bypass valve
    EXPECT_EQ(W[2196], X[164]);
    EXPECT_EQ(W[2197], W[1331]);
    EXPECT_EQ(F[513], (W[2204] - X[513]) / Timp);
    // the cabin inlet: its q relation is 175, not 174
    EXPECT_EQ(QZ[348], W[2615] - DPlin - VRX_relationHysteresis(did)[174]);
    EXPECT_EQ(VRX_relationEvaluated(did)[174], 0);
}

// A negative pressure difference of duct A: after an event its lags follow
// the ram outlet.
TEST_F(PartNine, ReversedDuctFollowsItsRamOutlet)
{
    ASSERT_EQ(initialise(), 0) << log();
    // Raising the far pressure makes the difference -5000. This must follow initialise() so that
    // relation 185 starts from the start point's value, and the event pass is what lets it change.
    X[537] = X[583] + 5000;
    ASSERT_EQ(eventPart(equations_9), 0) << log();
    EXPECT_EQ(relationValue(185), 0);
    EXPECT_EQ(F[564], (DP[632] - X[564]) / DP[8]);
    EXPECT_EQ(F[565], (DP[631] - X[565]) / DP[8]);
    EXPECT_EQ(F[563], (X[535] - X[563]) / DP[8]);
    // The unlagged target is checked, because X[561] itself does not move without an integration
    // step.
    EXPECT_LT(W[2393], 0) << "mClc";
}

TEST_F(PartNine, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        // A plain function pointer cannot capture the fixture, so the arrays are passed in.
        void (*spoil)(double* X, double* DP, double* W);
        // The texts stop at the opening bracket, which leaves the printed operand values out of
        // the comparison.
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"the cabin inlet at zero Reynolds number",
         [](double* X, double*, double*) { X[620] = 0; },
         "Model error - division by zero: "
         "(64+128*(ECS.cabin.CabinInlet.Dh/ECS.cabin.CabinInlet.L)^0.6) / "
         "(ECS.cabin.CabinInlet.Re) = (",
         ""},
        {"the condenser without cold flow",
         [](double* X, double*, double*) { X[349] = 0; },
         "Model error - division by zero: (ECS.pack.Condenser.hac) / "
         "(2.0*(abs(ECS.pack.Condenser.mc)*ECS.pack.Condenser.Cpc)) = (",
         ""},
        {"a distribution split pipe without its bound diameter",
         [](double*, double*, double* W) { W[2302] = 0; },
         "Model error - division by zero: (ECS.distribution.splitTwoOutlets1.pipe2.rgh) / "
         "(3.7*ECS.distribution.splitTwoOutlets1.pipe2.Dh) = (",
         ""},
        {"the distribution drive without its maximum opening",
         [](double*, double*, double* W) { W[2138] = 0; },
         "Model error - division by zero: (ECS.vDistrA.actuator.limIntegrator.y) / "
         "(ECS.vDistrA.actuator.degToOpenRatio.ValveMaxOpening.k) = (",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The closing and opening calls stay paired with the test framework's own: the last
        // instance opened here is closed by its final TearDown.
        TearDown(); // a fresh instance for each failure
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        // Spoiling after the initial call makes equations_9 the first to meet the zero.
        c.spoil(X, DP, W);
        // failure() collects from the first "Model error" line onwards, so older messages must go
        // first.
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_9), 1);
        const std::vector<std::string> m = failure();
        ASSERT_FALSE(m.empty()) << log();
        // The message must begin at the first character that is not a newline: for a line starting
        // with one newline, both sides are 1.
        EXPECT_EQ(m[0].find(c.message), m[0].find_first_not_of('\n')) << m[0];
        if (c.stack.empty()) {
            EXPECT_EQ(m.size(), 1u) << log();
        } else {
            ASSERT_EQ(m.size(), 3u) << log();
            EXPECT_EQ(m[1], "The stack of functions is:");
            EXPECT_EQ(m[2], c.stack);
        }
    }
}
