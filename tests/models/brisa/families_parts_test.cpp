// Equation parts 4 and 5 as straight-line calls of the families: the start
// point an initial call leaves, the F, Y and Z slots each part writes into
// poisoned arrays, nothing written when the guard fails, and a failure of a
// family inside a part reported with its instance's texts.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../models/brisa/kxmodel.h"
#include "../model_test_support.h"
#include "kxruntime.h"

namespace {

constexpr double kSentinel = -7.25e77;

class Parts
    : public vrxtest::BlockModel<BRISA_NX, BRISA_NU, BRISA_NP, BRISA_NY, BRISA_NW, BRISA_NZ> {
protected:
    using Part = void (*)(BRISA_EQUATION_ARGS);

    void SetUp() override
    {
        openInstance("brisa");
        allocateRecord(vrxInstanceDataSize());
        declare_(X, DP, U, nullptr, &QiErr);
    }
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/false}); }

    int initialise()
    {
        icall = 0;
        return call(0, 0);
    }
    // One part straight, in the initial-equation section; 1 when it raised.
    int part(Part p, int status = 0)
    {
        QiErr = status;
        did->sectionActive = 1;
        VRXPropagateDidToThread(did);
        current = this;
        currentPart = p;
        const int raised = vrxtest::raises([] {
            Parts* t = current;
            currentPart(&t->idemand, &t->icall, &t->time, t->X, nullptr, t->U, t->DP, nullptr,
                        nullptr, t->F, t->Y, t->W, t->QZ, t->duser, t->iuser, nullptr, t->did,
                        &t->QiErr);
        });
        return raised ? 1 : QiErr;
    }
    void poison()
    {
        for (double& v : F) v = kSentinel;
        for (double& v : Y) v = kSentinel;
        for (double& v : QZ) v = kSentinel;
    }
    template <std::size_t N> static std::set<int> written(const double (&v)[N])
    {
        std::set<int> s;
        for (std::size_t i = 0; i < N; ++i)
            if (v[i] != kSentinel) s.insert(static_cast<int>(i));
        return s;
    }
    static std::set<int> range(int first, int last, std::set<int> s = {})
    {
        for (int i = first; i <= last; ++i) s.insert(i);
        return s;
    }
    // The indicators of relations i...
    static std::set<int> indicators(std::initializer_list<int> relations)
    {
        std::set<int> s;
        for (int i : relations) s.insert(2 * i - 2), s.insert(2 * i - 1);
        return s;
    }

    static inline Parts* current = nullptr;
    static inline Part currentPart = nullptr;
};

}  // namespace

TEST_F(Parts, InitialCallLeavesTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    EXPECT_EQ(F[0], 300);
    EXPECT_EQ(F[1], 800);
    EXPECT_EQ(F[2], 2500);
    EXPECT_EQ(F[3], 1712);
    EXPECT_NEAR(F[55], 0.8, 1e-12);
    EXPECT_NEAR(F[56], -16.03, 1e-12);
    EXPECT_NEAR(Y[1], -2.8618722, 1e-7);
    // the sensor temperatures are their nodes' temperatures
    EXPECT_EQ(Y[21], W[1904]);
    EXPECT_EQ(Y[24], W[2343]);
    EXPECT_EQ(Y[34], W[2861]);
    // the bleed node's pressure follows its rate; its rate its dvp
    EXPECT_EQ(F[733], X[736]);
    EXPECT_EQ(F[736], W[3108]);
}

TEST_F(Parts, Part4WritesItsOutputsFiltersAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_4), 0) << log();
    EXPECT_EQ(written(F), (std::set<int>{0, 1, 2, 3, 64}));
    std::set<int> outputs = range(21, 28, range(33, 68));
    for (int y : {0, 2, 3, 5, 6, 7, 8, 15, 17, 18, 20, 29, 30, 31, 32}) outputs.insert(y);
    EXPECT_EQ(written(Y), outputs);
    // at the start angles no drive is at its open end, so every closed
    // switch evaluates its lower relation too
    EXPECT_EQ(written(QZ), range(50, 81));
}

TEST_F(Parts, Part5WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_5), 0) << log();
    const std::set<int> derivatives = {
        39,  55,  75,  143, 123, 86,  490, 511, 483, 566, 540, 497, 518, 288, 268, 56,
        504, 537, 46,  9,   4,   733, 736, 734, 737, 50,  54,  15,  10,  63,  16,  27,
        31,  7,   30,  18,  22,  26,  40,  41,  218, 227, 231, 62,  57,  58,  23,  32,
        36,  35,  20,  38,  19,  37,  21,  34,  33,  61,  60,  25,  43,  44,  222, 223,
        439, 248};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // between their limits the drives skip the request relations n+1, n+3
    EXPECT_EQ(written(QZ), indicators({42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 74,
                                       78, 79, 82, 84, 85, 87, 88}));
}

TEST_F(Parts, AFailedGuardWritesNothingButTheStatus)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (Part p : {Part(equations_4), Part(equations_5)}) {
        poison();
        std::vector<double> before(W, W + BRISA_NW);
        did->errorCode = 0;
        EXPECT_EQ(part(p, 1), 1);
        EXPECT_EQ(part(p, -998), -998) << "a status other than 0 and -999";
        did->sectionActive = 0;
        QiErr = 0;
        VRXPropagateDidToThread(did);
        p(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
          iuser, nullptr, did, &QiErr);
        EXPECT_EQ(QiErr, 0);
        did->errorCode = 5;
        QiErr = 0;
        did->sectionActive = 0;
        p(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
          iuser, nullptr, did, &QiErr);
        EXPECT_EQ(QiErr, 5) << "the recorded error becomes the status";
        did->errorCode = 0;
        EXPECT_TRUE(written(F).empty());
        EXPECT_TRUE(written(Y).empty());
        EXPECT_TRUE(written(QZ).empty());
        EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
    }
}

TEST_F(Parts, FailuresInsideAPartNameTheirInstance)
{
    ASSERT_EQ(initialise(), 0) << log();
    X[223] = 0; // ECS.splitEjector.pipeB4.Re
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_5), 1);
    EXPECT_TRUE(logged("Model error - division by zero: "
                       "(64+128*(ECS.splitEjector.pipeB4.Dh/ECS.splitEjector.pipeB4.L)^0.6) / "
                       "(ECS.splitEjector.pipeB4.Re) = ("))
        << log();
    // a zero time constant fails at part 4's first lag with a frame: the
    // pressure equation of the pack inlet node, under its temperature call
    X[223] = 100;
    DP[8] = 0;
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_4), 1);
    const std::vector<std::string> m = vrxtest::messages();
    ASSERT_GE(m.size(), 4u) << log();
    EXPECT_NE(m[1].find("(ECS.splitPackIn.nodeTempPressSens.mnet*cd.P0/"), std::string::npos)
        << log();
    EXPECT_NE(m[1].find(") / (cd.Timp) = ("), std::string::npos);
    EXPECT_EQ(m[2], "The stack of functions is:");
    EXPECT_EQ(m[3], "Quorlen.Med.T_hx(30, ECS.splitPackIn.nodeTempPressSens.h, "
                    "ECS.splitPackIn.nodeTempPressSens.xs, ECS.splitPackIn.nodeTempPressSens.xw)");
}
