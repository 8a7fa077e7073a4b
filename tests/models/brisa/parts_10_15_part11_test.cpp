// Equation part 11: the F and QZ slots it writes, an ejector port's flow
// target and the temperature valve by their formulas, and failures with
// their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::LaterParts;

namespace {

class PartEleven : public LaterParts {};

void expectNear(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected)));
}

}  // namespace

TEST_F(PartEleven, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_11), 0) << log();
    const std::set<int> derivatives = {
        // cabin outlets, pack inlet, temperature control
        629, 634, 530, 184, 445, 446, 451, 200, 204, 215, 230, 225, 202, 226, 203, 199, 194,
        195, 205, 206, 193, 191,
        // the primary exchanger, its hot-side nodes and pipe
        238, 244, 235, 245, 247, 241, 234, 240, 246, 243, 242, 285, 299, 302, 301, 300, 276,
        279, 278, 236, 237, 297, 294, 295, 298, 280, 277,
        // temperature-control lags, pack outlet split, pack flows
        210, 197, 198, 192, 508, 509, 507, 463, 458, 312, 307, 391, 328, 327, 87, 135, 148, 88,
        // the two ejectors and the primary ram outlet
        111, 112, 109, 118, 114, 117, 77, 269, 287, 286, 256, 282, 267, 239, 255, 259, 258,
        263, 262, 254, 80,
        // split ejector, primary ram inlet, ejector port-1 flows
        523, 221, 229, 216, 213, 303, 296, 293, 290, 74, 70, 71, 72, 233, 261, 253, 266, 76,
        121, 108, 113, 116,
        // enthalpy lags of the ejector path, split-pipe flows
        521, 69, 219, 228, 201, 196, 190, 252, 211, 249, 209, 438, 189, 224, 232, 212, 214,
        217,
        // the bleed system
        42, 59, 17, 24, 29, 13, 14, 11, 12, 28, 51, 8, 53, 735, 48, 49, 52, 5, 6};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    EXPECT_EQ(written(QZ),
              indicators({74, 78, 84, 85, 87, 92, 97, 99, 117, 121, 122, 123, 124, 125, 143, 154,
                          168, 195, 201, 202, 235, 238, 240, 241, 242, 245, 247, 248, 249, 250,
                          251, 252, 255, 256, 257, 258, 259, 260, 261}));
}

TEST_F(PartEleven, EjectorFlowsFollowTheirFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(part(equations_11), 0) << log();
    const double DPlin = DP[12], Timp = DP[8];
    // port 3 of the secondary ejector takes the port-1 density
    const int A = 500, P = 279, S = 108;
    const double q3 = W[A + 36] / (DP[P + 3] + 1);
    expectNear(W[A + 39], q3);
    const double m3 = DP[P + 2] * std::sqrt(2 * W[A + 18]) * q3 /
                      std::pow(q3 * q3 + DPlin * DPlin, 0.25);
    expectNear(W[A + 23], m3);
    expectNear(F[S + 10], (m3 - X[S + 10]) / Timp);
    // port 2 of the primary ejector with its own density and area
    const int A2 = 1090, P2 = 388, S2 = 253;
    const double q2 = W[A2 + 35] / (DP[P2 + 4] + 1);
    const double m2 = W[A2 + 14] * std::sqrt(2 * W[A2 + 19]) * q2 /
                      std::pow(q2 * q2 + DPlin * DPlin, 0.25);
    expectNear(W[A2 + 22], m2);
    expectNear(F[S2 + 9], (m2 - X[S2 + 9]) / Timp);
    // the port-1 water content follows the mixture's sum when the flow leaves
    const double toward = relationValue(123) ? W[A2 + 26] : W[A2 + 32];
    expectNear(F[S2 + 16], (toward - X[S2 + 16]) / Timp);
    // the temperature control's valve outlet is its sensor node
    EXPECT_EQ(W[833], X[189]);
    EXPECT_EQ(F[193], W[810]);
}

TEST_F(PartEleven, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"no time constant at the first statement",
         [](double*, double* DP, double*) { DP[8] = 0; },
         "Model error - division by zero: (ECS.cabin.AVGFront.mClc-ECS.cabin.AVGFront.m) / "
         "(cd.Timp) = (",
         ""},
        {"an ejector outlet loss of -1", [](double*, double* DP, double*) { DP[279 + 3] = -1; },
         "Model error - division by zero: (ECS.sHEX.ejector.Dp3) / (ECS.sHEX.ejector.z3+1) = (",
         ""},
        {"the primary exchanger without hot flow",
         [](double* X, double*, double*) { X[232] = 0; },
         "Model error - division by zero: (ECS.pHEX.hexPFA2A.hah) / "
         "(2.0*(abs(ECS.pHEX.hexPFA2A.mh)*ECS.pHEX.hexPFA2A.Cph)) = (",
         ""},
        {"a split pipe without resistance", [](double*, double*, double* W) { W[1973] = 0; },
         "Model error - division by zero: (ECS.splitPackOut.pipeB4.Dp) / "
         "(ECS.splitPackOut.pipeB4.ztot) = (",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a fresh instance per case; the fixture closes the last
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_11), 1);
        const std::vector<std::string> m = failure();
        ASSERT_FALSE(m.empty()) << log();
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
