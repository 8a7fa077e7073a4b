// The test model on the Windows flavour of the runtime: what that build does
// differently at the interface (no read-only input and parameter copies and
// no time reference, initialisation-mode evaluations at level 0, longer
// messages, no resource location), and a full model-exchange run.
#include <cmath>
#include <string>

#include "fmi_test_support.h"

using namespace fmitest;

namespace {

class WindowsBuild : public UnitTest {
protected:
    WindowsBuild() : UnitTest("testmodelwin") {}
};

TEST_F(WindowsBuild, ReferencesThisBuildDoesNotHave)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const fmi2ValueReference refs[] = {kTime, vr(10, 0), vr(14, 0)};
    for (fmi2ValueReference r : refs) {
        double v = 0;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2Warning);
        EXPECT_EQ(lastProblem(), "fmiGetReal: cannot get #r" + std::to_string(r) + "#");
    }
}

TEST_F(WindowsBuild, InitialisationModeEvaluatesAtLevelZero)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(1);
    ASSERT_EQ(setReal(kU0, 0.5), fmi2OK);
    EXPECT_EQ(getReal(kY0), 2.5);
    EXPECT_EQ(getReal(kLastLevel), 0.0);
}

TEST_F(WindowsBuild, LongMessagesKeep4094Characters)
{
    // A message of about 2050 characters: whole here, cut to 1022 in the
    // Linux build.
    const std::string guid(2000, 'g');
    EXPECT_EQ(unit.fmi2Instantiate("o", fmi2ModelExchange, guid.c_str(), "", &rec.functions,
                                   fmi2False, fmi2False),
              nullptr);
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0].text, "Invalid GUID: " + guid + ", expected " + kGuid);
}

// This build takes its resources folder from its own path alone: every
// resource location, a file URI of this machine or any other, goes unused
// without a word.
TEST_F(WindowsBuild, ResourceLocationIsNotUsed)
{
    const char* const locations[] = {nullptr,
                                     "file:///opt/unit/resources",
                                     "file:/opt/unit/resources",
                                     "file://localhost/opt/unit/resources",
                                     "file://otherhost/opt/unit/resources",
                                     "http://example.org/resources",
                                     ""};
    std::string ownFolder;
    for (const char* location : locations) {
        SCOPED_TRACE(location ? location : "(null)");
        rec.messages.clear();
        c = unit.fmi2Instantiate("r", fmi2ModelExchange, kGuid, location, &rec.functions, fmi2False,
                                 fmi2False);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(lastProblem(), "");
        driveTo(1);
        ASSERT_EQ(setReal(kCommand, 5.0), fmi2OK);
        fmi2String folder = nullptr;
        ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &folder), fmi2OK);
        if (ownFolder.empty()) ownFolder = folder;
        EXPECT_EQ(std::string(folder), ownFolder);
        EXPECT_EQ(ownFolder.find("/opt/"), std::string::npos) << folder;
        unit.fmi2FreeInstance(c);
        c = nullptr;
    }
}

TEST_F(WindowsBuild, FullModelExchangeRun)
{
    fmuhost::ModelExchangeOptions o;
    o.stopTime = 1.0;
    o.stepSize = 1e-3;
    o.numberOfStates = 2;
    o.numberOfEventIndicators = 2;
    fmuhost::RunResult r = fmuhost::runModelExchange(unit, rec, kGuid, o, {kY0, kY1});
    EXPECT_EQ(r.status, fmi2OK) << r.failedCall << "\n" << rec.dump();
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows.back()[1], 0.0);
    EXPECT_NEAR(r.rows.back()[0], 2.0 * std::pow(1.0 - 1e-3, 1000), 1e-9);
    EXPECT_EQ(rec.liveBlocks, 0);
}

}  // namespace
