// The test host against the probe unit: loading, the recorded callbacks and
// both call sequences.
#include "fmuhost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const std::string kProbe = std::string(VRX_UNIT_DIR) + "/probe.so";
// The rejection test below compares the probe's whole message with this text, so it must match the
// unit's own GUID character for character.
const std::string kGuid = "{probe-0000-0000-0001}";

TEST(TestHost, LoadsAndResolvesAllExports) {
    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(kProbe, &unit, &error)) << error;
    EXPECT_EQ(fmuhost::exportNames().size(), 44u);
    EXPECT_STREQ(unit.fmi2GetVersion(), "2.0");
    EXPECT_STREQ(unit.fmi2GetTypesPlatform(), "default");
    // Unloading takes the unit by address because it also clears the handle, which the next line
    // checks.
    fmuhost::unload(&unit);
    EXPECT_EQ(unit.library, nullptr);
}

// A failed load has to leave a reason in the error string and a null library handle, since callers
// tell a usable unit by that handle.
TEST(TestHost, MissingLibraryIsAnError) {
    fmuhost::Unit unit;
    std::string error;
    EXPECT_FALSE(fmuhost::load("/nonexistent/unit.so", &unit, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(unit.library, nullptr);
}

TEST(TestHost, RecordsMessagesAndBalancesMemory) {
    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(kProbe, &unit, &error)) << error;
    fmuhost::Recorder rec;
    EXPECT_EQ(unit.fmi2Instantiate("bad", fmi2CoSimulation, "{wrong}", "", &rec.functions,
                                   fmi2False, fmi2False),
              nullptr);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].instance, "bad");
    EXPECT_EQ(rec.messages[0].status, fmi2Error);
    EXPECT_EQ(rec.messages[0].text, "Invalid GUID: {wrong}, expected " + kGuid);

    fmi2Component c = unit.fmi2Instantiate("i", fmi2ModelExchange, kGuid.c_str(), "",
                                           &rec.functions, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    // Exactly one block here also shows that the refused instantiation above kept none; a leftover
    // from it would make this two.
    EXPECT_EQ(rec.liveBlocks, 1);
    unit.fmi2FreeInstance(c);
    EXPECT_EQ(rec.liveBlocks, 0);
    fmuhost::unload(&unit);
}

TEST(TestHost, DrivesCoSimulationAndModelExchange) {
    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(kProbe, &unit, &error)) << error;
    fmuhost::Recorder rec;

    fmuhost::CoSimOptions cs;
    cs.stopTime = 1.0;
    cs.stepSize = 0.1;
    fmuhost::RunResult r = fmuhost::runCoSimulation(unit, rec, kGuid, cs, {2});
    EXPECT_EQ(r.status, fmi2OK) << r.failedCall << "\n" << rec.dump();
    // Ten steps of 0.1 plus the row at the start give 11; an extra sliver of a step caused by
    // rounding would give 12.
    ASSERT_EQ(r.times.size(), 11u);
    EXPECT_DOUBLE_EQ(r.endTime, 1.0);
    // One explicit Euler step per communication step would give 0.9^10 = 0.3487 against 0.3679,
    // outside this tolerance, so the unit has to integrate more finely than the host steps.
    EXPECT_NEAR(r.rows.back()[0], std::exp(-1.0), 1e-2);

    fmuhost::ModelExchangeOptions me;
    me.stopTime = 1.0;
    me.stepSize = 1e-3;
    me.numberOfStates = 1;
    me.numberOfEventIndicators = 1;
    r = fmuhost::runModelExchange(unit, rec, kGuid, me, {2});
    EXPECT_EQ(r.status, fmi2OK) << r.failedCall << "\n" << rec.dump();
    EXPECT_DOUBLE_EQ(r.endTime, 1.0);
    EXPECT_EQ(r.times.size(), 1001u);
    // Explicit Euler at this step gives 0.999^1000 = 0.36770, about 2e-4 below the exact value, so
    // the tolerance leaves room for the method's own error.
    EXPECT_NEAR(r.rows.back()[0], std::exp(-1.0), 1e-3);
    // Both runs share one recorder, so this balance covers the co-simulation as well.
    EXPECT_EQ(rec.liveBlocks, 0);
    fmuhost::unload(&unit);
}

}  // namespace
