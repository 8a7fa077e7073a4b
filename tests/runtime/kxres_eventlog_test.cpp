// The event log: when it is written at all, its rows and summaries byte for
// byte (both builds), the detail lines under a summary, how the units keep the
// file (flushed per row, never truncated again, closed at unload) against the
// kernel's per-run file, and the single report of a failed open.
#include "kxres_test_support.h"

#include <cstdlib>
#include <cstring>

using kxrestest::DiagnosticsFixture;
using kxrestest::exists;
using kxrestest::golden;
using kxrestest::printed;
using kxrestest::readFile;

#if !VRX_WINDOWS_BUILD
// Stand-in of the block interface's dimension query, for programs that link
// no block interface: a model of three relations.
extern "C" __attribute__((weak)) void GetDimensions2(int* a, int* b, int* c, int* d, int* e,
                                                     int* f, int* g, int* h, int* nrel, int* j,
                                                     int* k)
{
    *a = *b = *c = *d = *e = *f = *g = *h = *j = *k = 0;
    *nrel = 3;
}
#endif

namespace {

class EventLog : public DiagnosticsFixture {};

// Every kind of call the log knows, in an order that exercises each row form.
void logEveryRowForm()
{
    VrxLogEvents(3, 0, 0, nullptr, 0, 0);  // event iteration 3
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    VrxLogEvents(-1, 0, 4, "y\n>= 2", 0, 0);
    VrxLogEvents(-1, 0, 4, "floor(z)", 2, 2.5);
    VrxLogEvents(-1, 0, 4, "w", 3, 0);
    VrxLogEvents(-1, 0, 4, "w", 4, 0);
    VrxLogEvents(-1, 0, 4, "w", 5, 0);
    VrxLogEvents(-1, 0, 4, "v", 7, 0);
    VrxLogEvents(-1, 0, 4, nullptr, 1, 0);  // no text: no row
    VrxLogEvents(-1, 0, 1, "when t > 1", 1, 0);
    VrxLogEvents(-1, 0, 1, nullptr, 0, 1.5);
    VrxLogEvents(-1, 0, 1, nullptr, -1, 2.5);
    VrxLogEvents(-1, 0, 1, nullptr, 9, 0);
    VrxLogEvents(-1, 0, 2, nullptr, 0, 0);
    VrxLogEvents(-1, 0, 8, "pipe.T", 0, 0);
    VrxLogEvents(-1, 0, 16, "unknown", 0, 0);  // no such event type: no row
    VrxLogEvents(-5, 0, 0, nullptr, 0, 0);      // iteration failed
    VrxLogEvents(-2, 1.25, 5, nullptr, 0, 0);
    VrxLogEvents(-3, 0, 0, nullptr, 1, 0);
    VrxLogEvents(-3, 0, 0, nullptr, 0, 0);
    VrxLogEvents(-6, 0, 0, nullptr, 0, 0);  // no row follows: summary suppressed
    VrxLogEvents(-2, 2, 4, nullptr, 0, 0);
    VrxLogEvents(-6, 0, 0, nullptr, 0, 0);  // a row follows: summary written
    VrxLogEvents(-1, 0, 4, "x > 1", 0, 0);
    VrxLogEvents(-2, 3, 4, nullptr, 0, 0);
    VrxLogEvents(-4, 10, 0, nullptr, 0, 0);
}

}  // namespace

TEST_F(EventLog, NothingHappensWhileTheEventBitIsClear)
{
    logFlags() = 0xFFFF & ~VRX_LOG_EVENTS;  // every other bit, the at-init bit included
    logEveryRowForm();
    VrxLogEvents(7, 0, 0, nullptr, 0, 0);
    EXPECT_FALSE(exists("eventlog.txt"));
    EXPECT_EQ(block.eventIteration, 0);
    EXPECT_EQ(block.eventLogOpened, 0);
    EXPECT_EQ(block.diagnostics, nullptr);
#if !VRX_WINDOWS_BUILD
    VrxCollectCrossingExpressions(1, "x > 1", "(x)-(1)");
    VrxUpdateEventDiagnosticsGodess(1, 1, 1, 0);
    EXPECT_EQ(block.diagnostics, nullptr);
    EXPECT_EQ(block.lastTimeEventCount, 0);
#endif

    // No registered integer block: nothing either.
    setBasicStruct(nullptr, nullptr);
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    openEventLog();
    EXPECT_FALSE(exists("eventlog.txt"));
}

TEST_F(EventLog, EveryRowFormMatchesTheGoldenFile)
{
    logFlags() = VRX_LOG_EVENTS;
    VrxLogEvents(3, 0, 0, nullptr, 0, 0);
    EXPECT_FALSE(exists("eventlog.txt")) << "an iteration number alone opens nothing";
    logEveryRowForm();
    errCountDeAllocate();  // closes the log
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(readFile("eventlog.txt"), golden("eventlog_windows.txt"));
#else
    EXPECT_EQ(readFile("eventlog.txt"), golden("eventlog_linux.txt"));
#endif
}

TEST_F(EventLog, OnlyTimeEventTextsAreCutAt400Characters)
{
    logFlags() = VRX_LOG_EVENTS;
    const std::string longText(500, 'a');
    VrxLogEvents(-1, 0, 1, longText.c_str(), 1, 0);
    VrxLogEvents(-1, 0, 4, longText.c_str(), 1, 0);
    VrxLogEvents(-1, 0, 8, longText.c_str(), 1, 0);
    std::string text = readFile("eventlog.txt");
    EXPECT_NE(text.find("\n0;1;" + std::string(400, 'a') + ";\n"), std::string::npos);
    EXPECT_NE(text.find("\n0;4;" + longText + ";true\n"), std::string::npos);
    EXPECT_NE(text.find("\n;8;State select;" + longText + "\n"), std::string::npos);
}

TEST_F(EventLog, TheAtInitBitAloneOpensTheLogButWritesNoRow)
{
    logFlags() = VRX_LOG_EVENTS_AT_INIT;
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    EXPECT_FALSE(exists("eventlog.txt"));
    openEventLog();
    EXPECT_EQ(block.eventLogOpened, 1);
    ASSERT_NE(block.eventLog, nullptr);
    std::string text = readFile("eventlog.txt");
    EXPECT_EQ(text.rfind("Event iteration details;", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(EventLog, AUnitFlushesEachRowAndNeverTruncatesTheLogAgain)
{
    logFlags() = VRX_LOG_EVENTS;
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    // The row is on disk while the stream is still open.
    std::string first = readFile("eventlog.txt");
    EXPECT_NE(first.find("0;4;x > 1;true\n"), std::string::npos);

    // A new initialisation clears the flag word and a later iteration limit
    // sets bit 2 again: the rows are appended to the same file.
    logFlags() = 0;
    logFlags() = VRX_LOG_EVENTS;
    VrxLogEvents(-1, 0, 4, "y < 2", 0, 0);
    std::string second = readFile("eventlog.txt");
    EXPECT_EQ(second, first + "0;4;y < 2;false\n");
}

TEST_F(EventLog, TheUnitsLogIsClosedAtUnloadAndNotReopened)
{
    // The units keep their log in the default block.
    corvsimUnSetThreadData(nullptr);
    ThreadCorvsimSimulator savedDefault = dataNoDll;
    dataNoDll.basicI = iuser;
    dataNoDll.eventLogOpened = 0;
    dataNoDll.eventLog = nullptr;
    dataNoDll.diagnostics = nullptr;
    logFlags() = VRX_LOG_EVENTS;
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    ASSERT_NE(dataNoDll.eventLog, nullptr);
    std::string before = readFile("eventlog.txt");

    VrxKxResUnload();
    EXPECT_EQ(dataNoDll.eventLog, nullptr);
    EXPECT_EQ(dataNoDll.eventLogOpened, 1);
    VrxLogEvents(-1, 0, 4, "y < 2", 1, 0);
    EXPECT_EQ(dataNoDll.eventLog, nullptr);
    EXPECT_EQ(readFile("eventlog.txt"), before);

#if !VRX_WINDOWS_BUILD
    DeallocateDiagnosticsUtil(dataNoDll.diagnostics);
#endif
    dataNoDll = savedDefault;
    corvsimSetThreadData(&block);
}

#if !VRX_WINDOWS_BUILD
TEST_F(EventLog, AKernelRunFlushesAfterSummariesAndStartsEachRunAfresh)
{
    logFlags() = VRX_LOG_EVENTS;
    errCountAllocate(2);
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    EXPECT_EQ(readFile("eventlog.txt"), "") << "rows wait in the stream's buffer";
    VrxLogEvents(-2, 1, 4, nullptr, 0, 0);
    EXPECT_NE(readFile("eventlog.txt").find(";;;;1;4;0\n\n"), std::string::npos);

    // The kernel releases a run and sets up the next: the log starts afresh.
    errCountDeAllocate();
    errCountAllocate(2);
    VrxLogEvents(-1, 0, 4, "y < 2", 0, 0);
    VrxLogEvents(-2, 2, 4, nullptr, 0, 0);
    std::string text = readFile("eventlog.txt");
    EXPECT_EQ(text.find("x > 1"), std::string::npos);
    EXPECT_NE(text.find("0;4;y < 2;false\n;;;;2;4;0\n\n"), std::string::npos);
}
#endif

TEST_F(EventLog, AFailedOpenIsReportedOnceAndNotRetried)
{
    std::filesystem::create_directory("eventlog.txt");  // cannot be opened for writing
    logFlags() = VRX_LOG_EVENTS;
    VrxLogEvents(-1, 0, 4, "x > 1", 1, 0);
    VrxLogEvents(-1, 0, 4, "x > 1", 0, 0);
    VrxLogEvents(-2, 1, 4, nullptr, 0, 0);
    EXPECT_EQ(block.eventLogOpened, 1);
    EXPECT_EQ(block.eventLog, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory("eventlog.txt"));
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].rfind("Could not write to file \"eventlog.txt\": ", 0), 0u);
    EXPECT_EQ(printed()[0].substr(printed()[0].size() - 2), ".\n");
    // Counting goes on without the file.
    EXPECT_EQ(block.eventIteration, 0);
}

TEST(EventLogText, NewlinesAreRemovedWherever)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a\nb", "ab"}, {"\n\n\nx\n", "x"}, {"", ""}, {"no line end", "no line end"}};
    for (const Case& c : cases) {
        char buffer[32];
        remove_newline(buffer, c.in);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    char text[] = "abcabcab";
    remove_substring(text, "abc");
    EXPECT_STREQ(text, "ab");
    remove_substring(text, "");  // nothing to remove
    EXPECT_STREQ(text, "ab");
}

#if !VRX_WINDOWS_BUILD

// ---- detail lines under a summary -----------------------------------------

namespace {

class DetailLines : public DiagnosticsFixture {
protected:
    // Two relations with their texts, crossing scales for their four crossing
    // functions, and the log opened (its header is cut off by summaryText).
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        logFlags() = VRX_LOG_EVENTS;
        d = initialize_crossing_scales();
        ASSERT_NE(d, nullptr);
        d->relationCount = 2;
        VrxCollectCrossingExpressions(1, "x > 1", "(x)-(1)");
        VrxCollectCrossingExpressions(2, "y >= 2", "(y)-(2)");
        const int n = 4;
        const double g[n] = {1, 1, 1, 1};
        ASSERT_EQ(VRXBifurcationInitializeScales(&n, g, 0.0), 1);
        VrxLogEvents(0, 0, 0, nullptr, 0, 0);  // opens the log
        header = readFile("eventlog.txt").size();
    }

    std::string summaryText(int mask)
    {
        VrxLogEvents(-2, 1, mask, nullptr, 0, 0);
        return readFile("eventlog.txt").substr(header);
    }

    DiagnosticsUtilities* d = nullptr;
    size_t header = 0;
};

}  // namespace

TEST_F(DetailLines, AStepEventAloneIsNotSupported)
{
    EXPECT_EQ(summaryText(8), ";;;;1;8;0\n;;;;;;;Step event;;Not supported;;\n\n");
}

TEST_F(DetailLines, NoWarningAndNothingFiredGivesTheSummaryAlone)
{
    EXPECT_EQ(summaryText(4), ";;;;1;4;0\n\n");
}

TEST_F(DetailLines, CausesAndWarningsArePairedLineByLine)
{
    d->warningMarks[2] = -1;  // relation 2 fired
    d->warningMarks[0] = 1;   // relation 1 approached zero on one of its crossings
    d->warningValues[0] = 0.004;
    d->warningFlag = 1;
    d->timeEventDistance = 0.5;  // a time event happened: no warning about it
    d->inputEventDistance = 0.25;
    EXPECT_EQ(summaryText(1 | 4),
              ";;;;1;5;0\n"
              ";;;;;;;Time event;;Input time event;;0.25\n"
              ";;;;;;;y >= 2;(y)-(2);x > 1;(x)-(1);0.004\n"
              "\n");
    // The marks and distances are used up.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d->warningMarks[k], 0);
    EXPECT_EQ(d->timeEventDistance, -1.0);
    EXPECT_EQ(d->inputEventDistance, -1.0);
    EXPECT_EQ(d->warningFlag, 0);
}

TEST_F(DetailLines, WarningsWithoutCausesStartInColumnTen)
{
    d->warningMarks[2] = 1;
    d->warningMarks[3] = 1;
    d->warningValues[2] = 0.002;
    d->warningValues[3] = 0.004;
    d->warningFlag = 1;
    d->timeEventDistance = 0.125;
    EXPECT_EQ(summaryText(4),
              ";;;;1;4;0\n"
              ";;;;;;;;;Time event;;0.125\n"
              ";;;;;;;;;y >= 2;(y)-(2);0.003\n"
              "\n");
}

TEST_F(DetailLines, MissingTextsAndMissingMarks)
{
    // A relation whose texts were never collected.
    std::free(d->expressions[1]);
    d->expressions[1] = nullptr;
    d->warningMarks[3] = -1;
    EXPECT_EQ(summaryText(4), ";;;;1;4;0\n;;;;;;;Not available;(y)-(2)\n\n");

    // Without mark array there are no marks: no relation lines, no crash.
    std::free(d->warningMarks);
    d->warningMarks = nullptr;
    d->warningFlag = 1;
    EXPECT_EQ(summaryText(4).substr(std::strlen(";;;;1;4;0\n;;;;;;;Not available;(y)-(2)\n\n")),
              ";;;;1;4;0\n\n");
}

TEST_F(DetailLines, MarksAreReadOnlyForTheCrossingsTheyWereMadeFor)
{
    // The integrator reported fewer crossing functions than the relations own.
    d->crossingCount = 2;
    d->warningMarks[0] = -1;
    d->warningMarks[2] = -1;  // beyond the two crossings: not a mark
    EXPECT_EQ(summaryText(4), ";;;;1;4;0\n;;;;;;;x > 1;(x)-(1)\n\n");
    EXPECT_EQ(d->warningMarks[2], -1) << "entries beyond the crossings are left alone";
}

TEST_F(DetailLines, ASuppressedSummaryStillEndsTheIteration)
{
    VrxLogEvents(4, 0, 0, nullptr, 0, 0);
    VrxLogEvents(-5, 0, 0, nullptr, 0, 0);
    d->warningMarks[0] = -1;
    d->warningFlag = 1;
    d->timeEventDistance = 0.5;
    VrxLogEvents(-6, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(summaryText(4), "");
    EXPECT_EQ(block.eventIteration, 0);
    EXPECT_EQ(block.iterationFailed, 0);
    EXPECT_EQ(d->rowsLogged, 0);
    EXPECT_EQ(d->warningFlag, 0);
    EXPECT_EQ(d->skipEmptySummary, 0);
    EXPECT_EQ(d->warningMarks[0], -1);
    EXPECT_EQ(d->timeEventDistance, 0.5);
}

TEST_F(DetailLines, EventCountersThatGrewMakeTheMask)
{
    VrxUpdateEventDiagnosticsGodess(1, 0, 0, 1);
    VrxUpdateEventDiagnosticsGodess(1, 2, 1, 2);
    VrxUpdateEventDiagnosticsGodess(1, 2, 1, 3);
    std::string text = readFile("eventlog.txt").substr(header);
    EXPECT_EQ(text,
              ";;;;1;1;0\n;;;;;;;Time event;\n\n"
              ";;;;2;12;0\n;;;;;;;Step event;\n\n"
              ";;;;3;0;0\n\n");
    EXPECT_EQ(block.lastStateEventCount, 2);
}

// ---- relation texts --------------------------------------------------------

TEST_F(EventLog, RelationTextsAreStoredOnceWithoutLineEnds)
{
    logFlags() = VRX_LOG_EVENTS;
    VrxCollectCrossingExpressions(2, "y >=\n 2", "(y)-\n(2)");
    DiagnosticsUtilities* d = block.diagnostics;
    ASSERT_NE(d, nullptr);
    // The relation count comes from the model's dimensions.
    int dims[11] = {};
    GetDimensions2(&dims[0], &dims[1], &dims[2], &dims[3], &dims[4], &dims[5], &dims[6],
                   &dims[7], &dims[8], &dims[9], &dims[10]);
    ASSERT_EQ(d->relationCount, dims[8]);
    ASSERT_GE(d->relationCount, 2);
    EXPECT_STREQ(d->expressions[1], "y >= 2");
    EXPECT_STREQ(d->crossings[1], "(y)-(2)");
    EXPECT_EQ(d->expressionsCollected, 1);

    VrxCollectCrossingExpressions(2, "other", "other");  // never replaced
    EXPECT_STREQ(d->expressions[1], "y >= 2");
    EXPECT_EQ(d->expressionsCollected, 1);

    // Out of range or incomplete: ignored.
    VrxCollectCrossingExpressions(0, "a", "b");
    VrxCollectCrossingExpressions(d->relationCount + 1, "a", "b");
    VrxCollectCrossingExpressions(1, nullptr, "b");
    VrxCollectCrossingExpressions(1, "a", nullptr);
    EXPECT_EQ(d->expressions[0], nullptr);
    EXPECT_EQ(d->expressionsCollected, 1);
}

TEST_F(EventLog, RelationTextsNeedTheEventBit)
{
    logFlags() = VRX_LOG_EVENTS_AT_INIT;
    VrxCollectCrossingExpressions(1, "x > 1", "(x)-(1)");
    EXPECT_EQ(block.diagnostics, nullptr);
}

// ---- crossing scales and the bifurcation test -----------------------------

namespace {

class Bifurcation : public DiagnosticsFixture {
protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        d = initialize_crossing_scales();
        ASSERT_NE(d, nullptr);
        block.startTime = 0;
        block.stopTime = 10;
        block.outputInterval = 0;  // time window 0.025 * 10
    }

    // Scales from crossing values g0 at time 0.
    void start(std::vector<double> g0)
    {
        n = static_cast<int>(g0.size());
        ASSERT_EQ(VRXBifurcationInitializeScales(&n, g0.data(), 0.0), 1);
    }

    DiagnosticsUtilities* d = nullptr;
    int n = 0;
};

}  // namespace

TEST_F(Bifurcation, ScalesAreInitialisedOnceAndAveraged)
{
    const int count = 3;
    const double g[count] = {1e-9, -2e-9, 4.0};
    // The crossing tolerance is the current block's block-utility setting 4.
    corvsimGetThreadData()->blockSettings.real[3] = 3e-10;
    EXPECT_EQ(VRXBifurcationInitializeScales(&count, g, 0.5), 1);
    EXPECT_EQ(d->scales[0], 1e-9);
    EXPECT_EQ(d->scales[1], 2e-9);
    EXPECT_EQ(d->scales[2], 4.0);
    EXPECT_EQ(d->lastValues[1], -2e-9);
    EXPECT_EQ(d->lastTime, 0.5);
    EXPECT_EQ(d->tolerance, 3e-10);
    EXPECT_EQ(d->scaleSamples, 1);
    EXPECT_EQ(VRXBifurcationInitializeScales(&count, g, 0.7), 0);

    const double g2[count] = {3e-9, 0.0, -2.0};
    VRXBifurcationUpdateScales(&count, g2, 1.0);
    EXPECT_DOUBLE_EQ(d->scales[0], 2e-9);
    EXPECT_DOUBLE_EQ(d->scales[2], 3.0);
    EXPECT_EQ(d->lastValues[2], -2.0);
    EXPECT_EQ(d->scaleSamples, 2);
    EXPECT_EQ(d->lastTime, 1.0);
}

TEST_F(Bifurcation, TimeWindow)
{
    struct Case {
        double interval, start, stop, window;
    } cases[] = {{0, 0, 10, 0.25}, {1, 0, 1000, 12.5}, {1, 0, 400, 10}, {-1, 2, 4, 0.05}};
    for (const Case& c : cases) {
        d->timeWindow = -1;
        block.outputInterval = c.interval;
        block.startTime = c.start;
        block.stopTime = c.stop;
        VRXBifurcationIsApproachingTime(nullptr, 0);
        EXPECT_DOUBLE_EQ(d->timeWindow, c.window) << c.interval << " " << c.stop;
    }
    // Set up by the caller instead of the simulator block.
    d->timeWindow = -1;
    ASSERT_EQ(VRXBifurcationSetupSimulation(1, 0, 0, 100, 0.1), d);
    const double next = 0.5;
    EXPECT_EQ(VRXBifurcationIsApproachingTime(&next, 0.4), 1);
    EXPECT_DOUBLE_EQ(d->timeWindow, 0.025 * 50);
    EXPECT_DOUBLE_EQ(d->timeEventDistance, 0.1);
    EXPECT_EQ(d->setupMode, 2);
    VRXBifurcationSetupSimulation(0, 0, 0, 100, 0.1);
    EXPECT_EQ(d->setupMode, 1);
}

TEST_F(Bifurcation, NearTimeEventsWarnOnlyWhenPending)
{
    block.nextTimeEvent = block.nextTimeEvent2 = 1.1;
    EXPECT_EQ(VRXBifurcationIsApproachingTime(nullptr, 1.0), 0);
    block.nextTimeEventPending = 1;
    EXPECT_EQ(VRXBifurcationIsApproachingTime(nullptr, 1.0), 1);
    EXPECT_NEAR(d->timeEventDistance, 0.1, 1e-15);
    EXPECT_EQ(d->inputEventDistance, -1.0);

    d->warningFlag = 0;
    block.nextTimeEventPending = 0;
    block.nextInputTimeEvent = 0.9;  // already passed: still near
    block.nextInputTimeEventPending = 1;
    EXPECT_EQ(VRXBifurcationIsApproachingTime(nullptr, 1.0), 1);
    EXPECT_NEAR(d->inputEventDistance, 0.1, 1e-15);
    EXPECT_EQ(d->timeEventDistance, -1.0);

    d->warningFlag = 0;
    block.nextInputTimeEvent = 5;  // beyond the window of 0.25
    EXPECT_EQ(VRXBifurcationIsApproachingTime(nullptr, 1.0), 0);
}

TEST_F(Bifurcation, ApproachingZeroWithoutARoot)
{
    // Per case: method, values at the last update (time 0), gA at 1, gB at
    // 1.1, fired, expected mark.
    struct Case {
        int method;
        double last, gA, gB;
        int fired;
        int mark;
    } cases[] = {
        {0, 1.0, 0.01, 0.005, 0, 1},      // falling towards zero
        {0, -1.0, -0.01, -0.005, 0, 1},   // rising towards zero
        {0, 1.0, 0.01, 0.005, 1, -1},     // a root was reported for it
        {0, 0.01, 0.5, 0.6, 0, 0},        // moving away
        {0, 1.0, 0.5, 0.4, 0, 0},         // still far from zero
        {0, 1.0, 0.01, 0.02, 0, 0},       // turned back by more than the tolerance
        {11, 1.0, 0.5, 0.02, 0, 1},       // fixed step: from gA to gB
        {11, 1.0, 0.01, 0.01, 0, 0},      // fixed step without movement
    };
    for (const Case& c : cases) {
        deallocate_crossing_scales(d);
        initialize_crossing_scales();
        block.method = c.method;
        start({c.last});
        const double gA[1] = {c.gA};
        const double gB[1] = {c.gB};
        const int fired[1] = {c.fired};
        d->warningFlag = 0;
        int flag = VRXBifurcationIsApproaching(&n, gA, gB, fired, nullptr, 1.0, 1.1);
        EXPECT_EQ(d->warningMarks[0], c.mark) << c.method << " " << c.gA << " " << c.gB;
        EXPECT_EQ(flag, c.mark == 1 ? 1 : 0);
        if (c.mark == 1) {
            EXPECT_EQ(d->warningValues[0], c.gB);
        }
    }
}

TEST_F(Bifurcation, TheZeroMustBeNearInTime)
{
    block.stopTime = 1;  // window 0.025
    start({1.0});
    const double gA[1] = {0.05};
    const double gB[1] = {0.049};
    const int fired[1] = {0};
    // The line through (0, 1) and (100, 0.05) reaches zero at about 105.3.
    EXPECT_EQ(VRXBifurcationIsApproaching(&n, gA, gB, fired, nullptr, 100, 100.1), 0);
    EXPECT_EQ(d->warningMarks[0], 0);
}

TEST_F(Bifurcation, RootFlagsOfTheIntegratorOrOfJRoot)
{
    start({1.0, 1.0});
    const double gA[2] = {0.01, 0.01};
    const double gB[2] = {0.005, 0.005};
    // Neither root flags nor firedMarks: no test.
    EXPECT_EQ(VRXBifurcationIsApproaching(&n, gA, gB, nullptr, nullptr, 1, 1.1), 0);
    VRXBifurcationJRoot(-1, &n);
    VRXBifurcationJRoot(1, &n);
    VRXBifurcationJRoot(7, &n);  // outside: clears
    VRXBifurcationJRoot(0, &n);
    EXPECT_EQ(d->firedMarks[0], 1);
    EXPECT_EQ(d->firedMarks[1], 0);
    EXPECT_EQ(VRXBifurcationIsApproaching(&n, gA, gB, nullptr, nullptr, 1, 1.1), 1);
    EXPECT_EQ(d->warningMarks[0], -1);
    EXPECT_EQ(d->warningMarks[1], 1);
}

TEST_F(Bifurcation, MoreCrossingsThanTheScalesWereMadeForAreIgnored)
{
    start({1.0});
    const int more = 4;
    const double gA[more] = {0.01, 0.01, 0.01, 0.01};
    const double gB[more] = {0.005, 0.005, 0.005, 0.005};
    const int fired[more] = {0, 0, 0, 0};
    EXPECT_EQ(VRXBifurcationIsApproaching(&more, gA, gB, fired, nullptr, 1, 1.1), 1);
    VRXBifurcationUpdateScales(&more, gB, 1.1);
    EXPECT_EQ(d->lastValues[0], 0.005);
}

TEST_F(Bifurcation, NothingBeforeTheScalesExist)
{
    const int count = 1;
    const double g[1] = {0.0};
    EXPECT_EQ(VRXBifurcationIsApproaching(&count, g, g, nullptr, nullptr, 0, 0), 0);
    VRXBifurcationUpdateScales(&count, g, 0);
    EXPECT_EQ(d->scaleSamples, -1);
    // A record that no run has prepared does not initialise either.
    d->scaleSamples = 0;
    EXPECT_EQ(VRXBifurcationInitializeScales(&count, g, 0), 0);
}

#endif  // !VRX_WINDOWS_BUILD
