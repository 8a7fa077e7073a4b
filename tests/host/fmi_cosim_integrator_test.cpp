// The integrator under fmi2DoStep as a host meets it: a step whose
// integrator cannot advance returns fmi2Error with its reasons through the
// logger, in bounded time and with nothing on standard error; a step that
// ends at no finite time is refused and changes nothing; a failure the
// integrator recovers from does not reach the host as an error.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using hosttest::vr;
using hosttest::Watchdog;

const char* const kPardo = "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}";
const char* const kKalmo = "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}";
const char* const kCosim = "{c051c051-0000-4000-8000-000000000002}";

struct Unit {
    const char* name;
    const char* guid;
    // parameters set in initialisation mode; the inputs keep their start values
    std::vector<std::pair<fmi2ValueReference, double>> settings;
};

const Unit kPardoUnit{"pardo", kPardo, {}};
const Unit kKalmoUnit{"kalmo", kKalmo, {}};

class Integrator : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto& [c, unit] : instances) unit.fmi2FreeInstance(c);
        EXPECT_EQ(rec.liveBlocks, 0) << "memory not given back to the host";
    }

    // A co-simulation instance of the unit after initialisation, or null.
    fmi2Component started(const Unit& u, double tolerance = 0.0)
    {
        fmuhost::Unit unit;
        hosttest::loadShared(u.name, &unit);
        if (!unit.library) return nullptr;
        fmi2Component c = unit.fmi2Instantiate(u.name, fmi2CoSimulation, u.guid, "",
                                               &rec.functions, fmi2False, fmi2False);
        if (!c) return nullptr;
        instances.emplace_back(c, unit);
        this->unit = unit;
        EXPECT_EQ(unit.fmi2SetupExperiment(c, tolerance > 0.0, tolerance, 0.0, fmi2False, 0.0),
                  fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
        for (const auto& [r, v] : u.settings) EXPECT_EQ(unit.fmi2SetReal(c, &r, 1, &v), fmi2OK);
        EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
        return c;
    }

    int errorsLogged() const
    {
        int n = 0;
        for (const fmuhost::Message& m : rec.messages) n += m.status >= fmi2Error;
        return n;
    }

    fmuhost::Unit unit;
    fmuhost::Recorder rec;
    std::vector<std::pair<fmi2Component, fmuhost::Unit>> instances;
};

// Both used to shrink the step without end: pardo's controller gain makes its
// events follow each other at one instant, kalmo's parameter the step fall
// below the resolution of the time.
TEST_F(Integrator, StepThatCannotAdvanceFailsInBoundedTime)
{
    struct Case {
        const Unit* unit;
        fmi2ValueReference parameter;
        double value;
        const char* reason;
    } cases[] = {
        {&kPardoUnit, vr(1, 31), 1e300, "The integration does not advance: 100 events in a row at t = "},
        {&kKalmoUnit, vr(1, 48), INFINITY, "SUNDIALS_ERROR: CVode() failed with flag = "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.unit->name);
        rec.messages.clear();
        fmi2Component c = started(*k.unit);
        ASSERT_NE(c, nullptr) << rec.dump();
        ASSERT_EQ(unit.fmi2SetReal(c, &k.parameter, 1, &k.value), fmi2OK);
        testing::internal::CaptureStderr();
        fmi2Status status;
        {
            Watchdog watchdog("fmi2DoStep");
            status = unit.fmi2DoStep(c, 0.0, 0.1, fmi2True);
        }
        const std::string standardError = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, fmi2Error) << rec.dump();
        EXPECT_TRUE(rec.saw(k.reason)) << rec.dump();
        EXPECT_TRUE(rec.saw("fmi2DoStep: integration_step failed")) << rec.dump();
        EXPECT_EQ(standardError, "");
        // The failed step ended the instance.
        EXPECT_EQ(unit.fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2Warning);
    }
}

TEST_F(Integrator, StepThatEndsAtNoFiniteTimeIsRefused)
{
    for (const Unit* u : {&kPardoUnit, &kKalmoUnit}) {
        SCOPED_TRACE(u->name);
        fmi2Component c = started(*u);
        ASSERT_NE(c, nullptr) << rec.dump();
        const fmi2ValueReference state = vr(2, 0);
        double before = NAN;
        ASSERT_EQ(unit.fmi2GetReal(c, &state, 1, &before), fmi2OK);
        const double refused[][2] = {{0.0, INFINITY}, {0.0, NAN}, {0.0, -0.1},
                                     {DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX}, {INFINITY, 0.1}};
        for (const auto& a : refused) {
            rec.messages.clear();
            EXPECT_EQ(unit.fmi2DoStep(c, a[0], a[1], fmi2True), fmi2Error) << a[0] << " " << a[1];
            EXPECT_TRUE(rec.saw("fmi2DoStep: cannot step from ")) << rec.dump();
            double t = -1.0, x = NAN;
            EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
            EXPECT_EQ(t, 0.0);
            EXPECT_EQ(unit.fmi2GetReal(c, &state, 1, &x), fmi2OK);
            EXPECT_EQ(x, before);
        }
        EXPECT_EQ(unit.fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK) << rec.dump();
    }
}

// The fixture model fails every evaluation after a time just beyond the end
// of the step; at a loose tolerance CVODE's steps pass that end (it
// interpolates back to it), meet the failure and retry smaller. The step
// succeeds: the model's reports of the failure are warnings, and no message
// says Error.
TEST_F(Integrator, FailureTheIntegratorRecoversFromIsNoError)
{
    for (const char* name : {"cosimmodel", "cosimmodelwin"}) {
        SCOPED_TRACE(name);
        rec.messages.clear();
        const Unit u{name, kCosim, {{vr(1, 6), 0.52}}};
        fmi2Component c = started(u, 1e-4);
        ASSERT_NE(c, nullptr) << rec.dump();
        ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK) << rec.dump();
        EXPECT_TRUE(rec.saw("cosim model: evaluation after failAfter")) << rec.dump();
        EXPECT_TRUE(rec.saw("fmi2GetDerivatives: kxblock_ failed, QiErr = 1")) << rec.dump();
        EXPECT_EQ(errorsLogged(), 0) << rec.dump();
        double y = NAN;
        const fmi2ValueReference y0 = vr(4, 0, 1);
        EXPECT_EQ(unit.fmi2GetReal(c, &y0, 1, &y), fmi2OK);
        EXPECT_NEAR(y, std::exp(-0.5), 1e-3);
        // A failure it cannot get past is an error all the same.
        EXPECT_EQ(unit.fmi2DoStep(c, 0.5, 0.5, fmi2True), fmi2Error);
        EXPECT_GT(errorsLogged(), 0);
    }
}

}  // namespace
