// The relation handlers of the block interface write their event rows into
// the event log, as the model units do once an event iteration reached its
// limit: through the handlers' own declarations, not the diagnostics header.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "kxblock5.h"
#include "util.h"

// Releases the run's diagnostics (closes the log, frees the record).
extern "C" void errCountDeAllocate(void);

namespace {

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double roundDown(double x) { return std::floor(x); }

class RelationRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        block = ThreadCorvsimSimulator{};
        corvsimSetThreadData(&block);
        setBasicStruct(duser, iuser);
        target = VrxMessageTarget{};
        target.instanceName = "inst";
        VrxSetMessageTarget(&target);
        scratch = std::filesystem::path(VRX_TEST_WORK) /
                  ("kxres_relations_" + std::to_string(::getpid()));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        saved = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
    }

    void TearDown() override
    {
        errCountDeAllocate();
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(scratch);
        VrxSetMessageTarget(nullptr);
        releaseBasicStruct(duser, iuser);
        corvsimUnSetThreadData(nullptr);
    }

    ThreadCorvsimSimulator block{};
    VrxMessageTarget target{};
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    std::filesystem::path scratch;
    std::filesystem::path saved;
};

}  // namespace

TEST_F(RelationRows, ChangedRelationsAndRoundingsBecomeStateEventRows)
{
    int flags = VRX_LOG_EVENTS;
    iuser[1] = flags;
    int state = 0;
    double hyst = 0;
    double epsOut = 0;
    int changed = 0;
    int changed2 = 0;
    // x > 1 with x - 1 = 5 becomes true.
    handleevent5("x > 1", "(x)-(1)", &state, &hyst, &epsOut, 5e-10, 5.0, 0, 5e-4, flags,
                 &changed, &changed2, 0, 0, 0, 0, 0);
    ASSERT_EQ(state, 1);
    double last = 1;
    double crossing = 0;
    roundEvent5("floor(y)", roundDown, 2.5, &last, &crossing, 0.5, 0, flags, &changed, nullptr,
                0, 0, 0, 0, 0, 0, 0);

    std::string text = readFile("eventlog.txt");
    const std::string rows = "0;4;x > 1;true\n0;4;floor(y);2\n";
    ASSERT_GE(text.size(), rows.size());
    EXPECT_EQ(text.substr(text.size() - rows.size()), rows);
}
