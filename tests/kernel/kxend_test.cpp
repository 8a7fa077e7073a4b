// Ending a kernel run on the test block: the integration log (golden), the
// final-state file and its unwritable case, the status reported, the input
// signals at the start, and the text services of the f2c code.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "acorvsim.h"
#include "amat.h"
#include "kxend.h"
#include "kxinput.h"
#include "mess_test_support.h"
#include "test_block_support.h"

namespace kxtest {
namespace {

TEST(TextFields, NumbersNeverWritePastTheirField)
{
    struct IntCase {
        int value;
        int length;
        const char* field;
    } ints[] = {
        {42, 6, "42    "},   {123456, 6, "123456"}, {1234567, 6, "******"},
        {-12345, 6, "-12345"}, {-123456, 6, "******"}, {0, 1, "0"},
        {-2147483647 - 1, 11, "-2147483648"}, {7, 0, ""},
    };
    for (const IntCase& c : ints) {
        char text[16];
        std::memset(text, '#', sizeof text);
        aads_i2c__(&c.value, text, c.length);
        EXPECT_EQ(std::string(text, c.length), c.field) << c.value;
        EXPECT_EQ(text[c.length], '#') << c.value;
    }
    struct RealCase {
        double value;
        int digits;
        int length;
        const char* field;
    } reals[] = {
        {0.5, 3, 12, "5.000e-01   "}, {0.5, 3, 9, "5.000e-01"}, {0.5, 3, 8, "********"},
        {-0.5, 3, 10, "-5.000e-01"}, {1e300, 0, 6, "1e+300"},  {0.5, -1, 5, "5e-01"},
        {INFINITY, 2, 4, "inf "},     {0.5, 2, 0, ""},
    };
    for (const RealCase& c : reals) {
        char text[16];
        std::memset(text, '#', sizeof text);
        aads_d2c__(&c.value, nullptr, &c.digits, text, c.length);
        EXPECT_EQ(std::string(text, c.length), c.field) << c.value;
        EXPECT_EQ(text[c.length], '#') << c.value;
    }
}

TEST(TextFields, CopyWithoutTrailingBlanks)
{
    struct Case {
        const char* source;
        int length;
        const char* copy;
    } cases[] = {
        {"DASSL   ", 8, "DASSL"}, {"        ", 8, ""}, {"", 0, ""}, {"a b  x", 4, "a b"}, {"ab", 8, "ab"},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        corvsimStrCopy(out, c.source, c.length);
        EXPECT_STREQ(out, c.copy) << c.source;
    }
}

// The test block's value block: time, x1, x2, u, y1, y2, z, w, der(x1),
// der(x2).
class RunEnd : public DeclaredTestBlock {
protected:
    void SetUp() override
    {
        DeclaredTestBlock::SetUp();
        allocateValues();
        block->xBlock = block->valueBlock + 1;
        block->uBlock = block->valueBlock + 3;
        block->yBlock = block->valueBlock + 4;
        block->xdBlock = block->valueBlock + 8;
        block->NXMAX = 2;
        block->basicI = iuser;
        for (int i = 0; i < 10; ++i) values()[i] = 0.5 * i;
        *static_cast<double*>(rsyWorkAddress(block->dpIndex, 3)) = 1.5;
        std::memcpy(block->methodName, "DASSL   ", 8);
        const std::string description = "dassl with root finding";
        std::memset(block->methodDescription, ' ', sizeof block->methodDescription);
        std::memcpy(block->methodDescription, description.data(), description.size());
        std::memcpy(block->blockName, "++++    ", 8);
        block->hminInitial = 10;  // the run's length: no step taken yet
        block->hMinUsed = 10;
    }
    void TearDown() override
    {
        block->basicI = nullptr;
        block->xBlock = block->uBlock = block->yBlock = block->xdBlock = 0;
        DeclaredTestBlock::TearDown();
    }
    // The log of one call, with the measured clock figures replaced.
    std::string log(int status)
    {
        printed().clear();
        aadsbl_(&status);
        static const std::regex clock("(CPU-time for (integration|one grid interval) +: )[^ ]+");
        return std::regex_replace(allPrinted(), clock, "$1<t>");
    }
    int iuser[16] = {0};
};

TEST_F(RunEnd, IntegrationLog)
{
    std::string all;
    const auto section = [&](const std::string& title, const std::string& text) {
        all += "==== " + title + "\n" + text;
    };
    // the log names where the run starts (a time grid's first time), not StartTime
    block->StartTime = 1;
    block->T0 = -0.5;
    section("start", log(0));
    EXPECT_EQ(block->result.runStarted, 1);
    block->grid = 4;
    section("start, grid 4", log(0));
    for (int shared = 0; shared < 3; ++shared) {
        block->grid = 5;
        block->shared = shared;
        block->memkey = 2473;
        section("start, grid 5, shared " + std::to_string(shared), log(0));
    }
    block->grid = 1;

    // a normal end at 10: 20 steps, 10 state events (S must exceed 20)
    block->T = 10;
    block->nSteps = 18;
    block->ICONT[10] = 2, block->ICONT[7] = 5, block->ICONT[8] = 1;
    block->nStateEvents = 10;
    block->nResultPoints = 11, block->gridIndex = 0, block->nFDynamics = 40, block->NZ = 1;
    block->hMaxUsed = 0.5, block->maxOrder = 3;
    section("success at 10", log(1));
    EXPECT_EQ(block->runStatus, 1);
    EXPECT_EQ(block->nSteps, 20);
    EXPECT_EQ(block->nCrossing, 5);
    EXPECT_EQ(allPrinted().find("WARNING"), std::string::npos);

    // a failure at 2.5 lists the states; the node is named
    block->ICONT[10] = 5, block->ICONT[7] = 0, block->ICONT[8] = 0;
    block->T = 2.5;
    block->nStateEvents = 3;  // 25 steps: 3 > 2.5
    block->gridIndex = 4;
    block->hMinUsed = 1e-3;
    std::memcpy(block->blockName, "KBLOCK  ", 8);
    section("failure at 2.5", log(2));
    EXPECT_EQ(block->runStatus, 2);

    // a probe: the console's hint; time events when state events are few
    std::memcpy(block->blockName, "        ", 8);
    block->T = 3;
    block->nStateEvents = 0;
    block->nTimeEvents = 3;
    section("probe", log(3));
    block->nTimeEvents = 0;
    block->nInputEvents = 3;
    section("probe, input events", log(3));
    block->iifix = 1;
    section("probe, fixed step", log(3));
    block->iifix = 0;

    // without the state list
    iuser[1] = 0x400;
    section("failure, quiet", log(2));
    expectGolden("kxlog.txt", all);
}

// A run that fails before its start was logged (a failed preparation, a
// probe during the initial values) has integrated for no time at all.
TEST_F(RunEnd, BeforeTheStartNoTimeWasSpentIntegrating)
{
    for (int status : {2, 3}) {
        SCOPED_TRACE(status);
        block->result.runStarted = 0;
        block->cpuClockStart = 0;
        printed().clear();
        aadsbl_(&status);
        EXPECT_NE(allPrinted().find("   CPU-time for integration                : 0 seconds\n"),
                  std::string::npos)
            << allPrinted();
        EXPECT_EQ(block->cpuIntegration, 0.0);
    }
}

TEST_F(RunEnd, TheModelsNextIncrement)
{
    EXPECT_EQ(increment(0.25), 0.25);
    int requested = 0;
    double value = 0;
    blosit_(&requested, &value);
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(value, 0.25);
}

TEST_F(RunEnd, AFailedRunUnderControlOfTheModelIsAFailure)
{
    for (int grid : {4, 5}) {
        block->grid = grid;
        const std::string text = log(2);
        EXPECT_EQ(block->runStatus, 2) << grid;
        EXPECT_NE(text.find("Integration terminated before reaching \"StopTime\""), std::string::npos);
        log(1);
        EXPECT_EQ(block->runStatus, 1) << grid;
    }
}

class RunEndFiles : public RunEnd {
protected:
    void SetUp() override
    {
        RunEnd::SetUp();
        acorvsimInit(&record);
        record.StartTime = 0, record.StopTime = 4;
        block->T = 1.25;
        block->runStatus = 1;
        block->initialized = 1;
    }
    void TearDown() override
    {
        block->finalStateFile = nullptr;
        RunEnd::TearDown();
    }
    OwnDirectory here;
    AcorvsimRecord record;
};

TEST_F(RunEndFiles, FinalStatesContinueFromTheEndOfTheRun)
{
    block->finalStateFile = "kxfinal.txt";
    EXPECT_EQ(corvsimClose(1, 3, 0, nullptr, record), 1) << allPrinted();
    EXPECT_NE(allPrinted().find("... \"kxfinal.txt\" creating (final states)\n"), std::string::npos);
    EXPECT_EQ(readFile("status.").rfind("Finished\n", 0), 0u);
    EXPECT_EQ(readFile("success.").rfind("Finished\n", 0), 0u);
    ASSERT_EQ(kxInitialNameInit(), 0);  // the close released the tables
    AcorvsimRecord* read = acorvsimRead("kxfinal.txt", nullptr);
    ASSERT_NE(read, nullptr) << amatError;
    EXPECT_EQ(read->StartTime, 1.25);
    EXPECT_EQ(read->StopTime, 5.25);
    // value from the block, role: continuing except parameters and inputs
    struct Expected {
        const char* name;
        double value;
        int kind;
    } expected[] = {{"k", 1.5, 0},  {"x1", 0.5, 3}, {"x2", 1.0, 3}, {"der(x1)", 4.0, 3},
                    {"der(x2)", 4.5, 3}, {"u", 1.5, 0}, {"y1", 2.0, 3}, {"y2", 2.5, 3},
                    {"w", 3.5, 3}};
    for (const Expected& e : expected) {
        int found = -1;
        for (int i = 0; i < read->ni; ++i)
            if (std::string(read->initialName[i]) == e.name) found = i;
        ASSERT_GE(found, 0) << e.name;
        EXPECT_EQ(read->initialData[found].value, e.value) << e.name;
        EXPECT_EQ(read->initialData[found].kind, e.kind) << e.name;
    }
    EXPECT_EQ(read->ni, 10);
    acorvsimDel(read);
    std::free(read);
}

TEST_F(RunEndFiles, AnUnwritableFinalStateFileFailsTheRun)
{
    block->finalStateFile = "no/such/dir/kxfinal.txt";
    // an output file that could not be written
    EXPECT_EQ(corvsimClose(1, 3, 0, nullptr, record), -1);
    bool error = false;
    for (const Printed& p : printed())
        error = error || (p.severity == 2 && p.text.find("no/such/dir/kxfinal.txt") != std::string::npos);
    EXPECT_TRUE(error) << allPrinted();
    EXPECT_EQ(readFile("failure.").rfind("Failed\n", 0), 0u);
    EXPECT_FALSE(exists("success."));
}

TEST_F(RunEndFiles, WithoutFinalStatesOrARunNothingIsWrittenAndTheCommandRuns)
{
    block->finalStateFile = nullptr;
    EXPECT_EQ(corvsimClose(1, 3, 1, "echo done > command.out", record), 1);
    EXPECT_FALSE(exists("kxfinal.txt"));
    EXPECT_EQ(readFile("command.out"), "done\n");
    ASSERT_EQ(kxInitialNameInit(), 0);
    block->runStatus = 0;
    EXPECT_EQ(corvsimClose(0, 3, 0, nullptr, record), 0);
    EXPECT_EQ(readFile("status.").rfind("Failed\n", 0), 0u);
    // help or examples: no run was prepared, so there is no terminal section
    const KxWorkIndex values = block->valueBlock;
    block->valueBlock = 0;
    block->IBLOCK = 1;
    EXPECT_EQ(corvsimClose(1, 0, 0, nullptr, record), 1);
    EXPECT_EQ(readFile("status.").rfind("Finished\n", 0), 0u);
    block->valueBlock = values;
}

TEST_F(RunEndFiles, InputSignalsAtTheStart)
{
    EXPECT_EQ(readInputSignals(nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(readInputSignals(nullptr, &record, 0, nullptr), 1);  // no initial values
    AcorvsimInitialEntry entries[3] = {};
    entries[0].category = 2, entries[0].value = 7;
    entries[1].category = 5, entries[1].value = 2.5;
    entries[2].category = 5, entries[2].value = 9;  // more inputs listed than the model has
    record.initialData = entries;
    record.ni = 3;
    block->inputEventsPending = 1;
    EXPECT_EQ(readInputSignals("kxu.txt", &record, 0, nullptr), 0);  // no inputs: no file read
    EXPECT_EQ(block->inputEventsPending, 0);
    EXPECT_EQ(block->tInputEvent, 1.25);
    EXPECT_EQ(allPrinted(), "");

    block->NU = 1;
    int index = -1;
    EXPECT_EQ(readInputSignals("kxu.txt", &record, 0, &index), -1);  // not readable
    EXPECT_EQ(values()[3], 2.5);
    EXPECT_EQ(index, 0);

    // u: 1 before 2, then 3 from 2 on; at 1.25 the value 1
    writeText("kxu.txt", "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\n\n\nchar names(2,4)\nTime\nu\n\n"
                         "double data(4,2)\n0 1\n2 1\n2 3\n4 3\n");
    EXPECT_EQ(readInputSignals("kxu.txt", &record, 0, &index), 0) << allPrinted();
    EXPECT_EQ(values()[3], 1.0);
    EXPECT_EQ(entries[1].value, 1.0);
    EXPECT_EQ(entries[2].value, 9.0);
    // the jump at 2 is the run's first input event
    EXPECT_EQ(block->inputEventsPending, 1);
    EXPECT_EQ(block->tInputEvent, 2.0);

    // a jump at the start time: the reader starts on its right side
    writeText("kxu0.txt", "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\n\n\nchar names(2,4)\nTime\nu\n\n"
                          "double data(3,2)\n0 1\n0 3\n4 3\n");
    block->T = 0;
    EXPECT_EQ(readInputSignals("kxu0.txt", &record, 0, &index), 0);
    EXPECT_EQ(values()[3], 3.0);
    aarsa_close();
}

}  // namespace
}  // namespace kxtest
