// Requests of a controlling program: "set" requests against the test
// block's variable directory, the stop requests, and the output-point hook
// with a replaced processor clock.
#include <ctime>
#include <string>
#include <vector>

#include "kxadd.h"
#include "mess.h"
#include "mess_test_support.h"
#include "test_block_support.h"

using kxtest::OwnDirectory;
using kxtest::readFile;
using kxtest::writeText;

namespace {

clock_t gNow = 0;
clock_t fakeClock() { return gNow; }

class Requests : public kxtest::DeclaredTestBlock {
protected:
    void SetUp() override
    {
        DeclaredTestBlock::SetUp();
        setBasicStruct(duser, iuser);
        gNow = 1000;
        kxSetProcessorClock(fakeClock);
        kxResetProgressClock();
        setHandleRequest(MyHandleRequest);
    }
    void TearDown() override
    {
        setHandleRequest(nullptr);
        kxSetProcessorClock(nullptr);
        kxResetProgressClock();
        releaseBasicStruct(duser, iuser);
        DeclaredTestBlock::TearDown();
    }
    // Runs the hook at time t; its result.
    int outputPoint(double t) { return atoutputpoint_(&t); }

    OwnDirectory directory;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    double time = 2.0;
    double states[2] = {0, 0};
    double parameters[1] = {0};
    double auxiliaries[1] = {0};
};

}  // namespace

TEST_F(Requests, TheDirectoryNamesTheVariables)
{
    int kind = -1, index = -1, sign = 0;
    getVariableAllIndex("k", &kind, &index, &sign);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(index, 0);
    getVariableAllIndex("x2", &kind, &index, &sign);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(index, 1);
    getVariableAllIndex("w", &kind, &index, &sign);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(index, 0);
}

TEST_F(Requests, SetRequestsChangeParametersAndStates)
{
    MyHandleRequest("set 3l k 1.5;set 4l x2 2", &time, states, parameters, auxiliaries);
    EXPECT_EQ(parameters[0], 1.5);
    EXPECT_EQ(states[1], 2.0);
    EXPECT_EQ(block->requestId, 4u);
    EXPECT_EQ(iuser[8], 1);
    EXPECT_EQ(block->requestPolling, 1);
    // The next progress line carries the identifier.
    block->resultRowWritten = 1;
    EXPECT_EQ(outputPoint(2.5), 0);
    EXPECT_EQ(readFile("status."), "4l Simulating: Time= 2.5       \n\n");
    // A smaller identifier is not stored; an alias of opposite sign and an
    // auxiliary variable.
    MyHandleRequest("set 2l minus_x1 0.25;set 5l w -3", &time, states, parameters, auxiliaries);
    EXPECT_EQ(states[0], -0.25);
    EXPECT_EQ(auxiliaries[0], -3.0);
    EXPECT_EQ(block->requestId, 5u);
    EXPECT_EQ(iuser[8], 2);
}

TEST_F(Requests, MalformedOrUnsafeRequestsChangeNothing)
{
    const std::string longName(2000, 'k');
    const std::vector<std::string> refused = {
        "set 3 k 1.5",                       // no l behind the identifier
        "set 3l k",                          // no value
        "set l k 1",                         // no identifier
        "set -3l k 1",
        "set 99999999999l k 1",              // identifier too large
        "set 3l " + longName + " 1",         // name too long
        "set 3l k " + std::string(200, '1'), // value too long
        "set 3l k abc",                      // not a number
        "set 3l u 1",                        // an input
        "set 3l nothing 1",                  // not in the directory
        "Set 3l k 1",
        "tscale_=2",
        "realtime_=1",
    };
    for (const std::string& text : refused) {
        MyHandleRequest(text.c_str(), &time, states, parameters, auxiliaries);
        EXPECT_EQ(parameters[0], 0.0) << text;
        EXPECT_EQ(iuser[8], 0) << text;
        EXPECT_EQ(block->requestId, 0u) << text;
    }
    EXPECT_EQ(block->requestPolling, 1) << "the well-formed set requests turn polling on";
    // An index beyond the vector the directory claims is refused.
    block->addInfo.count[6] = 0;
    MyHandleRequest("set 3l k 1.5", &time, states, parameters, auxiliaries);
    EXPECT_EQ(parameters[0], 0.0);
    block->addInfo.count[6] = 1;
    // Without vectors nothing is done but a note.
    kxtest::printed().clear();
    MyHandleRequest("set 3l k 1.5", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(parameters[0], 0.0);
    EXPECT_EQ(kxtest::allPrinted(), "Ignoring message set 3l k 1.5 since no vectors\n");
}

TEST_F(Requests, WithoutIntegerBlockValuesAreSetButNotCounted)
{
    releaseBasicStruct(duser, iuser);
    MyHandleRequest("set 3l k 1.5", &time, states, parameters, auxiliaries);
    EXPECT_EQ(parameters[0], 1.5);
    EXPECT_EQ(iuser[8], 0);
    setBasicStruct(duser, iuser);
}

TEST_F(Requests, SetRequestsArriveThroughTheRequestFile)
{
    writeText("request.", "set 7l k 0.5\nset 8l x1 1.25\n");
    EXPECT_EQ(ReceiveAndHandleRequest(&time, states, parameters, auxiliaries), 0);
    EXPECT_EQ(parameters[0], 0.5);
    EXPECT_EQ(states[0], 1.25);
    EXPECT_EQ(block->requestId, 8u);
    EXPECT_FALSE(kxtest::exists("request."));
    EXPECT_FALSE(kxtest::exists("request.bak"));
}

TEST_F(Requests, OnlyStopInCapitalsStops)
{
    block->requestPolling = 1;
    writeText("request.", "stop");
    EXPECT_EQ(outputPoint(1), 0);
    EXPECT_FALSE(kxtest::exists("request."));
    writeText("request.", "Stop");
    EXPECT_EQ(outputPoint(1), 1);
    block->stopRequest = 0;
    writeText("request.", "set 1l k 2\nStop\n");
    EXPECT_EQ(outputPoint(1), 1);
    EXPECT_EQ(parameters[0], 0.0) << "the hook passes no vectors";
}

TEST_F(Requests, ProgressIsReportedEveryTenPointsAfterASecond)
{
    block->resultRowWritten = 1;
    writeText("request.", "Stop");
    writeText("stop.", "");
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(outputPoint(k), 0) << k;
    EXPECT_FALSE(kxtest::exists("status."));
    EXPECT_TRUE(kxtest::exists("request."));
    // The tenth point within the second: nothing, and the count starts again.
    EXPECT_EQ(outputPoint(10), 0);
    EXPECT_FALSE(kxtest::exists("status."));
    EXPECT_EQ(block->outputPointCount, 0);
    for (int k = 11; k <= 19; ++k) outputPoint(k);
    gNow += CLOCKS_PER_SEC;
    EXPECT_EQ(outputPoint(20), 1);
    EXPECT_EQ(readFile("status."), "Simulating: Time= 20        \n\n");
    EXPECT_FALSE(kxtest::exists("request."));
    EXPECT_TRUE(kxtest::exists("stop.")) << "a stop request ends the check first";
    // A "stop." file alone stops at the next due point.
    block->stopRequest = 0;
    for (int k = 21; k <= 29; ++k) outputPoint(k);
    gNow += 2 * CLOCKS_PER_SEC;
    EXPECT_EQ(outputPoint(30), 1);
    EXPECT_FALSE(kxtest::exists("stop."));
    // A clock that went back counts as due.
    for (int k = 31; k <= 39; ++k) outputPoint(k);
    gNow -= 5;
    std::remove("status.");
    EXPECT_EQ(outputPoint(40), 0);
    EXPECT_TRUE(kxtest::exists("status."));
}

TEST_F(Requests, QuietRunsReportNothing)
{
    block->resultRowWritten = 1;
    gNow += 10 * CLOCKS_PER_SEC;
    block->multiRun = 1;
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(outputPoint(k), 0);
    EXPECT_FALSE(kxtest::exists("status."));
    block->multiRun = 0;
    block->outputPointCount = 0;
    iuser[5] = 1;
    block->inverseFixedStep = 100;
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(outputPoint(k), 0);
    EXPECT_FALSE(kxtest::exists("status."));
    // Without a written result row no progress file is written.
    iuser[5] = 0;
    block->resultRowWritten = 0;
    block->outputPointCount = 9;
    gNow += CLOCKS_PER_SEC;
    EXPECT_EQ(outputPoint(1), 0);
    EXPECT_FALSE(kxtest::exists("status."));
}
