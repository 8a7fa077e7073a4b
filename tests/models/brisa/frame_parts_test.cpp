// Equation parts 1 to 3 of brisa: what each writes of F, Y and Z in an
// initial pass, that a failed guard writes nothing, the conversions of
// host-set Reals, and the reports of forced failures.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "frame_test_support.h"

namespace {

using brisatest::Brisa;
using brisatest::changed;

std::set<int> asSet(const std::vector<int>& v) { return std::set<int>(v.begin(), v.end()); }

std::set<int> range(int first, int last)
{
    std::set<int> s;
    for (int i = first; i <= last; ++i) s.insert(i);
    return s;
}

class Parts : public Brisa {
protected:
    // An initial pass up to the parts: the entry's own section alone.
    void SetUp() override
    {
        Brisa::SetUp();
        initialPass();
        ASSERT_EQ(equations(0, /*status=*/1), 1);
        did->errorCode = 0;
    }
    void poison()
    {
        for (double* v : {F, Y, QZ})
            for (int i = 0, n = v == QZ ? BRISA_NZ : v == Y ? BRISA_NY : BRISA_NX; i < n; ++i)
                v[i] = NAN;
    }
    struct Written {
        std::set<int> F, Y, Z;
    };
    Written run(Part p)
    {
        poison();
        const std::vector<double> f(F, F + BRISA_NX), y(Y, Y + BRISA_NY), z(QZ, QZ + BRISA_NZ);
        EXPECT_EQ(equations(0, 0, p), 0) << log();
        return {asSet(changed(f, F)), asSet(changed(y, Y)), asSet(changed(z, QZ))};
    }
};

}  // namespace

TEST_F(Parts, WriteSetsOfAnInitialPass)
{
    const Written one = run(equations_1);
    EXPECT_TRUE(one.F.empty() && one.Y.empty() && one.Z.empty());
    const Written two = run(equations_2);
    EXPECT_TRUE(two.F.empty() && two.Z.empty());
    EXPECT_EQ(two.Y, (std::set<int>{10, 11, 12, 26, 28, 35, 38, 41, 43, 44, 45, 46, 47, 48, 49, 50,
                                    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
                                    67, 68}));
    const Written three = run(equations_3);
    EXPECT_TRUE(three.F.empty());
    EXPECT_EQ(three.Y, (std::set<int>{1, 4, 9, 10, 11, 12, 13, 14, 16, 19}));
    // Relations 1 to 6, 8 to 11 and 14, 15, less those a branch skips: the
    // bleed and eTC controllers start at their upper limits (relations 3 and
    // 8 hold, so 4 and 9 are not evaluated), and at altitude 0 with the
    // canopy closed the schedule stops at relation 11 (12 and 13 skipped).
    std::set<int> z = range(0, 5);
    for (int i : {8, 9, 10, 11, 14, 15, 18, 19, 20, 21, 26, 27, 28, 29}) z.insert(i);
    EXPECT_EQ(three.Z, z);
    EXPECT_EQ(W[100], W[298]);
    EXPECT_EQ(W[834], W[876]);
}

TEST_F(Parts, AFailedGuardWritesNothingButTheStatus)
{
    for (Part p : {Part(equations_1), Part(equations_2), Part(equations_3)}) {
        const std::vector<double> x(X, X + BRISA_NX), w(W, W + BRISA_NW);
        poison();
        const std::vector<double> f(F, F + BRISA_NX), y(Y, Y + BRISA_NY), z(QZ, QZ + BRISA_NZ);
        EXPECT_EQ(equations(0, 1, p), 1);
        EXPECT_TRUE(changed(x, X).empty() && changed(w, W).empty());
        EXPECT_TRUE(changed(f, F).empty() && changed(y, Y).empty() && changed(z, QZ).empty());
    }
}

// Integer parameters round halves away from zero; medium selectors compare
// exactly; the ram-air mode decides where the valve command comes from.
// A mode outside the Integer range fails the evaluation.
TEST_F(Parts, ConversionsOfHostSetReals)
{
    const struct {
        double mode;           // DP[158]
        double selector;       // DP[252]
        double expectedMode, expectedSwitch, expectedMedium;
        int commandFrom;       // 0: DP[149], 1: U[14]
    } cases[] = {
        {1.4, 5, 1, 1, 17, 0},    {1.5, 2.5, 2, 0, 17, 1}, {-0.5, 3, -1, 1, 16, 1},
        {2.5, 1, 3, 1, 30, 1},    {-2.5, 2, -3, 1, 15, 1}, {-0.4, 2, 0, 1, 15, 1},
        {1.4, NAN, 1, 1, 17, 0},
    };
    DP[1] = 30, DP[2] = 15, DP[3] = 16, DP[4] = 17;
    DP[149] = 0.25;
    U[14] = 0.75;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        initialPass();
        DP[158] = c.mode;
        DP[252] = c.selector;
        ASSERT_EQ(equations(0), 0) << log();
        EXPECT_EQ(W[77], c.expectedMode);
        EXPECT_EQ(W[78], c.expectedSwitch);
        EXPECT_EQ(W[355], c.expectedMedium);
        EXPECT_EQ(W[76], c.commandFrom ? 0.75 : 0.25);
    }
    // A mode without an Integer counterpart has no conversion: a model error.
    for (const double mode : {std::nan(""), 3e9}) {
        SCOPED_TRACE(mode);
        initialPass();
        DP[158] = mode;
        EXPECT_EQ(equations(0), 1);
        EXPECT_NE(log().find("is outside the range of Integer"), std::string::npos) << log();
    }
}

TEST_F(Parts, SetPointAndPotentiometerOverride)
{
    const struct {
        double selector, expected;
    } setPoints[] = {{0.5, 3000000}, {0.6, 700000}};
    for (const auto& s : setPoints) {
        initialPass();
        DP[810] = s.selector;
        ASSERT_EQ(equations(0), 0) << log();
        EXPECT_EQ(W[285], X[2] + s.expected);
    }
    // ECS.vByPass with its fault mode 2 reads the override.
    initialPass();
    DP[153] = 2, DP[18] = 50;
    DP[608] = 0, DP[609] = 100, DP[610] = 0, DP[611] = 10;
    ASSERT_EQ(equations(0), 0) << log();
    EXPECT_EQ(W[83], 2);
    EXPECT_EQ(Y[1], 5);
    EXPECT_EQ(Y[13], 0.001 * (X[468] - X[2]));
}

// Forced failures of parts 1 to 3, each with its exact report.
TEST_F(Parts, ForcedFailures)
{
    const struct {
        const char* what;
        int dp[2];
        double values[2];
        const char* report;
    } cases[] = {
        {"bleed limiter", {204, 205}, {1, 2},
         "Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"},
        {"bleed PID Ti", {218, 218}, {0, 0},
         "Model error - division by zero: (1) / (ECS.bleed.PID.Ti) = (1) / (0)"},
        {"eTC PID limits", {323, 324}, {1, 2},
         "Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"},
        {"transfer function", {172, 172}, {0, 0},
         "division by zero: (ECS.bleed.transferFunction.bb[1]) / (ECS.bleed.transferFunction.a[1])"},
        {"potentiometer", {608, 609}, {7, 7},
         "division by zero: ((ECS.vByPass.actuator.potentiometer.UHigh-ECS.vByPass.actuator."
         "potentiometer.ULow)*(ECS.vByPass.actuator.fault_Potentiometer.V_POS_MEAS-ECS.vByPass."
         "actuator.potentiometer.posLow)) / (ECS.vByPass.actuator.potentiometer.posHigh-ECS."
         "vByPass.actuator.potentiometer.posLow)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();  // a fresh instance for each failure
        SetUp();
        vrxtest::logged().clear();
        DP[c.dp[0]] = c.values[0];
        DP[c.dp[1]] = c.values[1];
        EXPECT_EQ(equations(0), 1);
        EXPECT_TRUE(logged(c.report)) << log();
        // No library call is active at any of these statements.
        EXPECT_FALSE(logged("The stack of functions is:")) << log();
    }
}
