// The brisa unit through the test host, as an FMI host drives it: the GUID
// check, the start point that the initialisation leaves, a second of
// co-simulation, and a model error reported to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmuhost.h"
#include "host_test_support.h"

namespace {

using hosttest::vr;

const char* const kGuid = "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}";
constexpr unsigned kParameter = 1, kState = 2, kOutput = 4;
constexpr size_t kStates = 738, kIndicators = 546;

class BrisaHost : public hosttest::UnitHost {
protected:
    BrisaHost() : UnitHost("brisa") {}

    fmi2Component instantiate(fmi2Type type, const char* guid = kGuid)
    {
        return UnitHost::instantiate(type, guid);
    }
    // An instance with the given parameters, after initialisation; null when
    // the initialisation failed.
    fmi2Component initialised(fmi2Type type, const std::vector<std::pair<unsigned, double>>& dp,
                              fmi2Status* status = nullptr)
    {
        fmi2Component c = instantiate(type);
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (!c) return nullptr;
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
        for (const auto& p : dp) set(c, vr(kParameter, p.first), p.second);
        const fmi2Status s = unit.fmi2ExitInitializationMode(c);
        if (status) *status = s;
        return s == fmi2OK ? c : nullptr;
    }
    static bool finite(const std::vector<double>& v)
    {
        for (double x : v)
            if (!std::isfinite(x)) return false;
        return true;
    }
};

}  // namespace

TEST_F(BrisaHost, RefusesAnotherGuid)
{
    EXPECT_EQ(instantiate(fmi2ModelExchange, "{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_TRUE(recorder.saw(std::string("expected ") + kGuid)) << recorder.dump();
}

TEST_F(BrisaHost, StartPointInModelExchange)
{
    fmi2Component c = initialised(fmi2ModelExchange, {});
    ASSERT_NE(c, nullptr) << recorder.dump();
    EXPECT_NEAR(get(c, vr(kOutput, 1, 1)), -2.8618722, 1e-7);
    EXPECT_EQ(get(c, vr(kState, 6)), 20200.0);
    EXPECT_EQ(get(c, vr(kState, 737)), 20200.0);
    std::vector<double> x(kStates, NAN), dx(kStates, NAN), z(kIndicators, NAN);
    EXPECT_EQ(unit.fmi2GetContinuousStates(c, x.data(), x.size()), fmi2OK);
    EXPECT_EQ(unit.fmi2GetDerivatives(c, dx.data(), dx.size()), fmi2OK) << recorder.dump();
    EXPECT_EQ(unit.fmi2GetEventIndicators(c, z.data(), z.size()), fmi2OK);
    EXPECT_TRUE(finite(x));
    EXPECT_TRUE(finite(dx));
    EXPECT_TRUE(finite(z));
}

TEST_F(BrisaHost, OneSecondOfCoSimulation)
{
    fmi2Component c = initialised(fmi2CoSimulation, {});
    ASSERT_NE(c, nullptr) << recorder.dump();
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ(unit.fmi2DoStep(c, 0.1 * k, 0.1, fmi2True), fmi2OK) << recorder.dump();
    // the by-pass drive has moved; its potentiometer reads the angle it reached
    const double angle = get(c, vr(kState, 511));
    EXPECT_NEAR(get(c, vr(kOutput, 1, 1)), -3.334 + (1.665 - -3.334) * (angle - 0) / (90 - 0),
                1e-9);
    EXPECT_TRUE(std::isfinite(get(c, vr(kState, 16))));
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

TEST_F(BrisaHost, ModelErrorReachesTheHost)
{
    fmi2Status status = fmi2OK;
    // ECS.bleed.limiter with crossed limits.
    EXPECT_EQ(initialised(fmi2ModelExchange, {{204, 1.0}, {205, 2.0}}, &status), nullptr);
    EXPECT_GE(status, fmi2Error);
    EXPECT_TRUE(recorder.saw("Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"))
        << recorder.dump();
}
