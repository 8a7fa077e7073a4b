// Error statistics (step file, summary file and log lines), the report of
// iteration variables that jumped in a failed corrector iteration, the names
// of the iteration variables and the tags of the nonlinear systems.
#include "kxres_test_support.h"

#include <cstring>

#include <unistd.h>

using kxrestest::DiagnosticsFixture;
using kxrestest::exists;
using kxrestest::golden;
using kxrestest::hostMessages;
using kxrestest::printed;
using kxrestest::readFile;

// Test double of the kernel's variable directory: the states of a small model.
extern "C" __attribute__((weak)) const char* aadcs_getXnamei(int i)
{
    static const char* const names[] = {"pipe.T", "valve.dp", "tank.m", "fan.w"};
    return i >= 0 && i < 4 ? names[i] : "?";
}

namespace {

class ErrorStatistics : public DiagnosticsFixture {
protected:
    void step(int rejected, std::vector<double> estimates, double error, double time,
              int relative = 0, std::vector<double> weights = {})
    {
        if (weights.empty()) weights.assign(estimates.size(), 1.0);
        updateErrCount(3, rejected, static_cast<int>(estimates.size()), weights.data(),
                       estimates.data(), relative, time, 0.125, error, 1.0);
    }
};

}  // namespace

TEST_F(ErrorStatistics, NothingWhileTheStatisticsBitIsClear)
{
    logFlags() = ~VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(2);
    step(0, {1.5, 0.3}, 2, 1);
    statisticsErrCount(1);
    writeDiagnosticsSummary(1, 1);
    EXPECT_FALSE(exists("diagnostics.txt"));
    EXPECT_FALSE(exists("diagnostics_summary.txt"));
    EXPECT_EQ(block.errorCountBuffer[0].limitCount, 0);
    EXPECT_EQ(block.errorCountBuffer[1].exceedCount, 0);
    EXPECT_TRUE(hostMessages().empty());
}

TEST_F(ErrorStatistics, TableSizes)
{
    errCountAllocate(0);
    EXPECT_EQ(block.errCountSize, 1);
    ASSERT_NE(block.errorCountBuffer, nullptr);
    errCountDeAllocate();  // a run is released before the next is set up
    errCountAllocate(5);
    EXPECT_EQ(block.errCountSize, 5);
    EXPECT_EQ(block.firstIterationIndex, -1);
    EXPECT_EQ(block.nonlinearTagCount, -1);

    // A step with more components than the table counts nothing.
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    step(0, {2, 2, 2, 2, 2, 2}, 1, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(block.errorCountBuffer[i].limitCount, 0);

    // errCountDeAllocate frees the table but keeps its size.
    errCountDeAllocate();
    EXPECT_EQ(block.errorCountBuffer, nullptr);
    EXPECT_EQ(block.errCountSize, 5);
}

TEST_F(ErrorStatistics, CountsStepFileSummaryAndLogLines)
{
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(3);
    // Contributions 1.5 and 0.3 of an error of 2: both exceed a tenth of it,
    // only the first limits the step.
    step(0, {1.5, 0.3, 0.1}, 2, 1);
    EXPECT_EQ(block.errorCountBuffer[0].limitCount, 1);
    EXPECT_EQ(block.errorCountBuffer[0].dominateCount, 1);
    EXPECT_EQ(block.errorCountBuffer[0].exceedCount, 1);
    EXPECT_EQ(block.errorCountBuffer[1].limitCount, 0);
    EXPECT_EQ(block.errorCountBuffer[1].dominateCount, 0);
    EXPECT_EQ(block.errorCountBuffer[1].exceedCount, 1);
    EXPECT_EQ(block.errorCountBuffer[2].exceedCount, 0);
    step(2, {5, 5, 5}, 2, 2);                      // rejected for another reason: not counted
    step(1, {0.01, 0.01, 0.01}, 1, 3);             // nothing selected
    step(0, {0.5, 0.5, 0.25}, 1, 4);               // equal contributions in index order
    step(0, {3, 0, 0.5}, 1, 5, 1, {2, 1, 0.25});   // relative: estimate / weight
    EXPECT_EQ(block.errorCountBuffer[0].dominateCount, 2);
    EXPECT_EQ(block.errorCountBuffer[2].dominateCount, 1);
    EXPECT_EQ(block.errorCountBuffer[2].limitCount, 1);

    statisticsErrCount(5);
    errCountDeAllocate();
    EXPECT_EQ(readFile("diagnostics.txt"), golden("diagnostics.txt"));
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(readFile("diagnostics_summary.txt"), golden("diagnostics_summary_windows.txt"));
#else
    EXPECT_EQ(readFile("diagnostics_summary.txt"), golden("diagnostics_summary_linux.txt"));
#endif
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0],
              "  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n");
    // The message sink escapes "#" for the host as "##".
    std::vector<std::string> lines = hostMessages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  2 2 3 pipe.T (##  1) ");
    EXPECT_EQ(lines[1], "  0 0 2 valve.dp (##  2) ");
    EXPECT_EQ(lines[2], "  1 1 2 tank.m (##  3) ");
}

TEST_F(ErrorStatistics, LogColumnsAreAsWideAsTheirLargestCount)
{
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(4);
    block.errorCountBuffer[0] = ErrCountEntry{12, 3, 123};
    block.errorCountBuffer[3] = ErrCountEntry{0, 0, 1};
    statisticsErrCount(1);
    std::vector<std::string> lines = hostMessages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "  12 3 123 pipe.T (##  1) ");
    EXPECT_EQ(lines[1], "   0 0   1 fan.w (##  4) ");
}

TEST_F(ErrorStatistics, SummaryIsWrittenOnlyWithCountsAndResetClearsThem)
{
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(2);
    writeDiagnosticsSummary(0, 1);
    EXPECT_FALSE(exists("diagnostics_summary.txt"));
    block.errorCountBuffer[1].exceedCount = 12;
    writeDiagnosticsSummary(0, 1.5);
    std::string text = readFile("diagnostics_summary.txt");
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(text, "Component;Number;Limit stepsize;Dominate error;Exceeds 10% of error\n"
                    "\"valve.dp\";2;0;0;12\n");
#else
    EXPECT_EQ(text,
              "Component;Number;Limit stepsize;Dominate error;Exceeds 10% of error;Simulation "
              "time;Simulation terminated\n\"valve.dp\";2;0;0;12\n;;;;;1.5;0\n");
#endif
    resetErrCount();
    EXPECT_EQ(block.errorCountBuffer[1].exceedCount, 0);
}

TEST_F(ErrorStatistics, AStepFileThatCannotBeOpenedIsReportedOnce)
{
    std::filesystem::create_directory("diagnostics.txt");
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(2);
    step(0, {1.5, 0.3}, 2, 1);
    step(0, {1.5, 0.3}, 2, 2);
    EXPECT_EQ(block.stepLogOpened, 1);
    EXPECT_EQ(block.stepLog, nullptr);
    EXPECT_EQ(block.errorCountBuffer[0].limitCount, 2);  // counting goes on
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].rfind("Could not write to file \"diagnostics.txt\": ", 0), 0u);
}

// A diagnostics file that cannot be written whole is reported as one that
// cannot be opened, when it is closed.
TEST_F(ErrorStatistics, AStepFileOnAFullDiskIsReportedWhenClosed)
{
    ASSERT_EQ(symlink("/dev/full", "diagnostics.txt"), 0);
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(2);
    step(0, {1.5, 0.3}, 2, 1);
    ASSERT_NE(block.stepLog, nullptr);
    EXPECT_TRUE(printed().empty());
    errCountDeAllocate();
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].rfind("Could not write to file \"diagnostics.txt\": ", 0), 0u) << printed()[0];
}

TEST_F(ErrorStatistics, ASummaryFileThatCannotBeOpenedIsReportedOnlyAtTheEnd)
{
    std::filesystem::create_directory("diagnostics_summary.txt");
    logFlags() = VRX_LOG_ERROR_STATISTICS;
    errCountAllocate(2);
    block.errorCountBuffer[0].limitCount = 1;
    block.errorCountBuffer[1].limitCount = 1;
    writeDiagnosticsSummary(0, 1);
    EXPECT_TRUE(printed().empty()) << "silent during the run";
    statisticsErrCount(2);
    ASSERT_EQ(printed().size(), 2u);  // the log header, then the report
    EXPECT_EQ(printed()[1].rfind("Could not write to file \"diagnostics_summary.txt\": ", 0), 0u);
    EXPECT_EQ(hostMessages().size(), 2u);  // the log lines are written all the same
}

// ---- the jump report of a failed corrector iteration -----------------------

namespace {

class IterationVariables : public ErrorStatistics {
protected:
    // Four integrator variables: one state, three iteration variables.
    void SetUp() override
    {
        ErrorStatistics::SetUp();
        errCountAllocate(4);
        const char* names[] = {"a.b", "c.d", "e.f"};
        const double nominals[] = {10, 20, 30};
        VrxErrCountCollectIterationNamesAndNominals(1, 3, 1, 3, names, nominals);
    }
};

}  // namespace

#if !VRX_WINDOWS_BUILD
TEST_F(IterationVariables, JumpReportNamesTheSeparatedGroup)
{
    const double weights[4] = {1, 1, 1, 1};
    struct Case {
        double delta[4];
        double norm;
        std::vector<std::string> expected;
    } cases[] = {
        // a.b jumped, far beyond the state and the other iteration variables
        {{1e-6, 1.0, 1e-12, 0}, 0.5,
         {"\nDAE solver error message: Corrector could not converge at time = 2.5. There is a "
          "group\nof iteration variables that changed substantially during the corrector "
          "iteration:",
          "a.b",
          "The convergence problems may be caused by discontinuities in these iteration "
          "variables.\n"}},
        // two of them jumped
        {{1e-6, 1.0, 0.5, 0}, 0.1, {"", "a.b", "c.d", ""}},
        // nothing beyond 10000 times the state's change: silent
        {{1e-3, 1.0, 0, 0}, 0.5, {}},
        // no clearly separated group: silent
        {{1e-6, 1.0, 1e-3, 0}, 0.5, {}},
        // beyond the state, but not beyond the norm: silent
        {{1e-6, 1.0, 0, 0}, 1.0, {}},
    };
    for (const Case& c : cases) {
        hostMessages().clear();
        VrxErrCountDAEIterationVariableJump(4, weights, c.delta, 0, 2.5, c.norm);
        std::vector<std::string> got = hostMessages();
        ASSERT_EQ(got.size(), c.expected.size()) << c.delta[2];
        for (size_t k = 0; k < got.size(); ++k) {
            if (!c.expected[k].empty()) {
                EXPECT_EQ(got[k], c.expected[k]);
            } else if (k == 0) {
                EXPECT_EQ(got[k].rfind("\nDAE solver error message", 0), 0u);
            }
        }
    }
    // Relative weights divide.
    hostMessages().clear();
    const double relativeWeights[4] = {1, 1e-6, 1, 1};
    const double delta[4] = {1e-6, 1e-6, 0, 0};
    VrxErrCountDAEIterationVariableJump(4, relativeWeights, delta, 1, 0, 0.5);
    ASSERT_EQ(hostMessages().size(), 3u);
    EXPECT_EQ(hostMessages()[1], "a.b");
}
#endif

TEST_F(IterationVariables, NoReportWithoutIterationVariables)
{
    const double weights[2] = {1, 1};
    const double delta[2] = {0, 1};
    block.firstIterationIndex = 0;
    VrxErrCountDAEIterationVariableJump(2, weights, delta, 0, 0, 0);
    block.firstIterationIndex = 2;  // all are states
    VrxErrCountDAEIterationVariableJump(2, weights, delta, 0, 0, 0);
    EXPECT_TRUE(hostMessages().empty());
}

#if !VRX_WINDOWS_BUILD
TEST_F(IterationVariables, NamesAreStoredOnceWithinTheTable)
{
    EXPECT_EQ(block.firstIterationIndex, 1);
    EXPECT_EQ(block.iterationNamesCollected, 3);
    EXPECT_STREQ(getXnameiWithDAEVars(0), "pipe.T");  // a state
    EXPECT_STREQ(getXnameiWithDAEVars(2), "c.d");
    EXPECT_EQ(block.iterationNominals[2], 30);

    // A full table takes no more names.
    const char* other[] = {"x.y"};
    const double one[] = {1};
    VrxErrCountCollectIterationNamesAndNominals(1, 3, 1, 1, other, one);
    EXPECT_STREQ(getXnameiWithDAEVars(1), "a.b");
}

TEST_F(IterationVariables, TheCollectionKeepsToTheCapacityItWasMadeWith)
{
    errCountDeAllocate();
    errCountAllocate(8);
    // Capacity 2, four names: the last two would lie beyond the table.
    const char* names[] = {"n1", "n2", "n3", "n4"};
    const double nominals[] = {1, 2, 3, 4};
    VrxErrCountCollectIterationNamesAndNominals(5, 2, 5, 4, names, nominals);
    EXPECT_EQ(block.iterationNamesCollected, 2);
    EXPECT_STREQ(getXnameiWithDAEVars(6), "n2");
    EXPECT_STREQ(getXnameiWithDAEVars(7), "Iteration variable");

    // A later call that claims a larger table, or starts before the first
    // iteration variable, cannot write outside the one that exists.
    errCountDeAllocate();
    errCountAllocate(8);
    VrxErrCountCollectIterationNamesAndNominals(5, 2, 5, 1, names, nominals);
    VrxErrCountCollectIterationNamesAndNominals(5, 10, 7, 2, names + 2, nominals + 2);
    VrxErrCountCollectIterationNamesAndNominals(5, 10, 3, 2, names, nominals);
    EXPECT_EQ(block.iterationNamesCollected, 1);
    EXPECT_STREQ(getXnameiWithDAEVars(8), "Iteration variable");

    // The release walks the table as it was made, whatever the block counts.
    block.daeIterationVariables = 1000;
    errCountDeAllocate();
    EXPECT_EQ(block.iterationNames, nullptr);
    EXPECT_EQ(block.iterationNominals, nullptr);
    EXPECT_EQ(block.firstIterationIndex, -1);
}

TEST_F(ErrorStatistics, OutsideAKernelRunNamesAreNotCollected)
{
    // A model unit's generated code reaches the collection, but no kernel
    // set up a run: it stays the empty entry.
    const char* names[] = {"a.b"};
    const double nominals[] = {1};
    VrxErrCountCollectIterationNamesAndNominals(0, 1, 0, 1, names, nominals);
    EXPECT_EQ(block.iterationNames, nullptr);
    EXPECT_EQ(block.iterationNamesCollected, 0);
}
#endif

TEST_F(ErrorStatistics, NamesOfStatesAndIterationVariables)
{
    errCountAllocate(3);
    EXPECT_STREQ(getXnamei(1), aadcs_getXnamei(1));
    EXPECT_STREQ(getXnameiWithDAEVars(1), aadcs_getXnamei(1));
    block.firstIterationIndex = 1;  // iteration variables, none named
    EXPECT_STREQ(getXnameiWithDAEVars(0), aadcs_getXnamei(0));
    EXPECT_STREQ(getXnameiWithDAEVars(1), "Iteration variable");
    EXPECT_STREQ(getXnameiWithDAEVars(2), "Iteration variable");
}

// ---- tags of the nonlinear systems -----------------------------------------

TEST_F(ErrorStatistics, NonlinearSystemTags)
{
    errCountAllocate(1);
    VrxKxResCollectNonlinearEquationTags(2, 1, "Tag: initialization.nonlinear[1]");
    EXPECT_EQ(block.nonlinearTags, nullptr) << "the tag bit is clear";

    logFlags() = VRX_LOG_NONLINEAR_TAGS;
    VrxKxResCollectNonlinearEquationTags(2, 1, "Tag: initialization.nonlinear[1]");
    ASSERT_NE(block.nonlinearTags, nullptr);
    EXPECT_EQ(block.nonlinearTagCount, 2);
    EXPECT_STREQ(block.nonlinearTags[0], "initialization.nonlinear[1]");
    VrxKxResCollectNonlinearEquationTags(2, 1, "Tag: other");  // not replaced
    EXPECT_STREQ(block.nonlinearTags[0], "initialization.nonlinear[1]");
    VrxKxResCollectNonlinearEquationTags(2, 2, "Tag");     // too short
    VrxKxResCollectNonlinearEquationTags(2, 3, "Tag: x");  // no such system
    VrxKxResCollectNonlinearEquationTags(2, 0, "Tag: x");
    VrxKxResCollectNonlinearEquationTags(2, 2, nullptr);
    VrxKxResCollectNonlinearEquationTags(3, 2, "Tag: x");  // another count than the table's
    EXPECT_EQ(block.nonlinearTags[1], nullptr);
    EXPECT_EQ(block.nonlinearTagsCollected, 1);
    VrxKxResCollectNonlinearEquationTags(2, 2, "Tag: simulation.nonlinear[2]");
    EXPECT_STREQ(block.nonlinearTags[1], "simulation.nonlinear[2]");
    EXPECT_EQ(block.nonlinearTagsCollected, 2);
    VrxKxResCollectNonlinearEquationTags(2, 2, "Tag: again");  // all collected
    EXPECT_STREQ(block.nonlinearTags[1], "simulation.nonlinear[2]");
}
