// The simulation loop on the test block: every method's call, the grids,
// events with their exact times, the continuation states, the end of a run
// at a stop request, and the terminal call.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "loop_support.h"
#include "mess_test_support.h"

namespace kxtest {
namespace {

// x1 = exp(-1.5 t); its crossing x1 = 0.5 lies at ln 2 / 1.5; the block's
// time event lies at 1.
const double kCrossing = std::log(2.0) / 1.5;
double x1At(double t) { return std::exp(-1.5 * t); }

using Loop = LoopRun;

bool contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// Selects another method for a prepared run (the block's crossing functions
// keep methods without root finding out of the preparation itself).
void reselect(ThreadCorvsimSimulator* s, int method)
{
    int m = method, mode = 0, ierr = 0;
    aads18_(&m, s->methodName, &mode, &ierr, 8);
    ASSERT_EQ(ierr, 0);
    aads13_(&ierr);
    aads14_(&ierr);
    ASSERT_EQ(ierr, 0);
}

TEST_F(Loop, EveryMethodRunsTheBlock)
{
    struct Case {
        int method;
        double tolerance;  // on x1 at the rows
        bool findsCrossing;
        bool inlineForm = false;  // the block in its inline DAE form
    };
    const Case cases[] = {
        {1, 1e-6, false}, {2, 1e-6, false}, {3, 1e-6, false}, {4, 1e-6, true},
        {5, 1e-6, false}, {6, 1e-6, false}, {7, 1e-5, false}, {8, 1e-6, true},
        {9, 1e-6, true},  {10, 1e-5, false}, {11, 2e-3, true}, {12, 1e-5, true},
        {13, 1e-7, true}, {14, 1e-9, true}, {15, 1e-7, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        kernelblockControl()->inlineForm = c.inlineForm;
        // the inline form reports no crossing functions, so the inline
        // method (which finds none) is prepared itself
        const bool roots = kxMethodProperties(c.method)->root != 0 || c.inlineForm;
        ASSERT_EQ(prepare(roots ? c.method : 4, 0.0, 2.0, 0.5,
                          [](ThreadCorvsimSimulator* s) { s->MaxFixedStep = 1e-3; }),
                  0)
            << allPrinted();
        EXPECT_EQ(block->ftype, c.inlineForm ? 3 : 0);
        if (!roots) reselect(block.get(), c.method);
        printed().clear();
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_END) << allPrinted();
        // no work-array message or any other complaint of a driver
        EXPECT_EQ(allPrinted(), "");
        std::vector<double> grid;
        bool crossing = false;
        for (const Row& row : r.rows) {
            EXPECT_NEAR(row.x1, x1At(row.t), c.tolerance) << row.t;
            // outputs, auxiliaries and derivatives of the row's own states,
            // not of the integrator's last evaluation (a Runge-Kutta stage at
            // T) nor, in the inline form, less the left limit of an earlier
            // event; the start row keeps the start derivatives it was given
            EXPECT_EQ(row.y1, 2.0 * row.x1) << row.t;
            EXPECT_EQ(row.w, row.x1 + row.x2) << row.t;
            if (row.t > 0.0) {
                EXPECT_EQ(row.xd1, -1.5 * row.x1) << row.t;
            }
            if (std::fabs(row.t - kCrossing) < 2e-3)
                crossing = true;
            else
                grid.push_back(row.t);
        }
        // a fixed-step run whose events need no restart leaves its end point
        // to the terminal section
        std::vector<double> expected = {0.0, 0.5, 1.0, 1.5, 2.0};
        if (kxMethodProperties(c.method)->fixed) expected.pop_back();
        EXPECT_EQ(grid, expected);
        EXPECT_EQ(crossing, c.findsCrossing);
        EXPECT_EQ(block->nTimeEvents, 1);
        EXPECT_EQ(block->nStateEvents, c.findsCrossing ? 1 : 0);
        EXPECT_EQ(block->nResultPoints, static_cast<int>(r.rows.size()));
        closeRun();
    }
}

TEST_F(Loop, StateEventTimesOfTheRootFindingMethods)
{
    for (int method : {4, 8}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(prepare(method, 0.0, 2.0, 0.5), 0) << allPrinted();
        const LoopResult r = run();
        ASSERT_EQ(r.last(), KX_LOOP_END);
        ASSERT_GE(r.rows.size(), 2u);
        EXPECT_NEAR(r.rows[1].t, kCrossing, 1e-7);
        EXPECT_NEAR(r.rows[1].x1, 0.5, 1e-7);
        // the time event is met exactly on its grid point
        EXPECT_EQ(r.rows[3].t, 1.0);
        closeRun();
    }
}

TEST_F(Loop, GridVectorGivesTheOutputTimes)
{
    KxWorkIndex tgrid = 0;
    const int n = 4, one = 1, doubles = 3;
    int ierr = -1;
    rsyspg_(&tgrid, &n, &one, &doubles, &ierr);
    ASSERT_EQ(ierr, 0);
    double* t = reals(tgrid);
    t[0] = 0.0, t[1] = 0.3, t[2] = 1.0, t[3] = 1.7;
    ASSERT_EQ(prepare(4, 0.0, 5.0, 0.5,
                      [&](ThreadCorvsimSimulator* s) {
                          s->grid = 2;
                          s->tgrid = tgrid;
                          s->ntgrid = n;
                      }),
              0)
        << allPrinted();
    const LoopResult r = run();
    EXPECT_EQ(r.last(), KX_LOOP_END);
    const std::vector<double> got = times(r);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(got[1], 0.3);
    EXPECT_NEAR(got[2], kCrossing, 1e-6);
    EXPECT_EQ(got[3], 1.0);
    EXPECT_EQ(got[4], 1.7);
    block->tgrid = 0;
    rsyspf_(&tgrid, &n, &one, &doubles);
}

TEST_F(Loop, AutomaticGridOutputsEveryNthStepAndTheEnd)
{
    ASSERT_EQ(prepare(4, 0.0, 0.9, 0.1,
                      [](ThreadCorvsimSimulator* s) {
                          s->grid = 3;
                          s->nt = 3;
                      }),
              0)
        << allPrinted();
    resetDriverScript(std::vector<ScriptedReturn>(20, ScriptedReturn{1, 0, false, 0.1}));
    kxSetLoopDriver(scriptedDriver);
    const LoopResult r = run();
    EXPECT_EQ(r.last(), KX_LOOP_END);
    const std::vector<double> got = times(r);
    ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_NEAR(got[1], 0.3, 1e-12);
    EXPECT_NEAR(got[2], 0.6, 1e-12);
    EXPECT_NEAR(got[3], 0.9, 1e-12);
    EXPECT_EQ(driverScript().calls, 9);
}

TEST_F(Loop, ModelControlledGridEndsWhenItsIncrementDoes)
{
    ASSERT_EQ(prepareModelGrid(), 0) << allPrinted();
    const LoopResult r = run(100, [](LoopResult& r) {
        if (r.rows.back().t >= 0.75) {
            const double none = 0.0;
            blosst_(&none);
        }
    });
    EXPECT_EQ(r.last(), KX_LOOP_END) << allPrinted();
    std::vector<double> grid;
    for (double t : times(r))
        if (std::fabs(t - kCrossing) > 1e-6) grid.push_back(t);
    // the stop time does not end a model-controlled grid
    EXPECT_EQ(grid, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(block->runStatus, 1);
}

TEST_F(Loop, RealTimeGridFailsWhenItsTimerDoesNotStart)
{
    ASSERT_EQ(prepare(4, 0.0, 1.0, 0.1, [](ThreadCorvsimSimulator* s) { s->grid = 5; }), 0)
        << allPrinted();
    const LoopResult r = run();
    EXPECT_EQ(r.statuses, (std::vector<int>{0, KX_LOOP_FAILED}));
    EXPECT_EQ(block->RWORK, 0);
    EXPECT_EQ(block->runStatus, 2);
}

TEST_F(Loop, GridPointsAtNegativeTimes)
{
    ASSERT_EQ(prepare(4, -2.0, 0.0, 0.5), 0) << allPrinted();
    const LoopResult r = run();
    EXPECT_EQ(r.last(), KX_LOOP_END);
    std::vector<double> grid;
    for (double t : times(r))
        if (std::fabs(t - (-2.0 + kCrossing)) > 1e-6) grid.push_back(t);
    EXPECT_EQ(grid, (std::vector<double>{-2.0, -1.5, -1.0, -0.5, 0.0}));
}

// An interval head at a grid point whose last target lay further ahead (a
// fixed-step run interrupted between its points): the point it stands on is
// recognised as reached at negative times as at positive ones, so the next
// interval is not of length zero.
TEST_F(Loop, IntervalHeadAtAReachedGridPointOnBothSidesOfZero)
{
    for (double start : {-2.0, 2.0}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(prepare(11, start, start + 2.0, 0.5,
                          [](ThreadCorvsimSimulator* s) { s->MaxFixedStep = 0.1; }),
                  0)
            << allPrinted();
        bool moved = false;
        const LoopResult r = run(100, [&](LoopResult& r) {
            if (!moved && r.rows.back().t == start + 0.5) {
                block->tCom = start + 1.0;
                moved = true;
            }
        });
        EXPECT_EQ(r.last(), KX_LOOP_END);
        EXPECT_TRUE(moved);
        // the end point is the terminal section's (fixed step without restarts)
        const std::vector<double> got = times(r);
        ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], start + 0.5 * i, 1e-12) << i;
        closeRun();
    }
}

TEST_F(Loop, ContinuationStates)
{
    ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5), 0) << allPrinted();
    resetDriverScript();
    kxSetLoopDriver(scriptedDriver);
    // an unknown state
    block->ACTION = 7;
    int status = -1;
    aadsbs_(&status);
    EXPECT_EQ(status, KX_LOOP_INTERNAL);
    EXPECT_TRUE(contains(allPrinted(), "Variable ACTION (= 7) is wrong.")) << allPrinted();
    // the start point, then the first interval
    block->ACTION = 1;
    aadsbs_(&status);
    EXPECT_EQ(status, KX_LOOP_OUTPUT);
    EXPECT_EQ(block->ACTION, 2);
    EXPECT_EQ(block->resultRows, 1);
    aadsbs_(&status);
    EXPECT_EQ(status, KX_LOOP_OUTPUT);
    EXPECT_EQ(block->ACTION, 3);
    EXPECT_EQ(block->T, 0.5);
    EXPECT_EQ(driverScript().calls, 1);
    // a pending event handled at the current time without integrating
    block->ACTION = 5;
    block->eventPoint = 1, block->timeEvent = 1, block->outputPoint = 1;
    aadsbs_(&status);
    EXPECT_EQ(status, KX_LOOP_OUTPUT);
    EXPECT_EQ(block->ACTION, 4);
    EXPECT_EQ(block->T, 0.5);
    EXPECT_EQ(driverScript().calls, 1);
    EXPECT_EQ(block->nTimeEvents, 1);
}

TEST_F(Loop, EmptyIntervalEndsAfterTheStartPoint)
{
    ASSERT_EQ(prepare(4, 1.0, 1.0, 0.5, [](ThreadCorvsimSimulator* s) { s->nInterval = 1; }), 0)
        << allPrinted();
    const LoopResult r = run();
    EXPECT_EQ(r.statuses, (std::vector<int>{0, KX_LOOP_END}));
}

TEST_F(Loop, StartDerivativeFailureReleasesTheIntegrator)
{
    ASSERT_EQ(prepare(8, 0.0, 1.0, 0.5), 0) << allPrinted();
    kernelblockControl()->status = 1;
    kernelblockControl()->statusDemand = 2;
    const LoopResult r = run();
    EXPECT_EQ(r.statuses, (std::vector<int>{KX_LOOP_FAILED}));
    EXPECT_EQ(block->RWORK, 0);
}

TEST_F(Loop, WithoutStatesNoIntegratorIsCalled)
{
    ASSERT_EQ(prepare(4, 0.0, 1.0, 0.25), 0) << allPrinted();
    block->NX = 0;
    resetDriverScript();
    kxSetLoopDriver(scriptedDriver);
    const LoopResult r = run();
    EXPECT_EQ(r.last(), KX_LOOP_END);
    EXPECT_EQ(times(r), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(driverScript().calls, 0);
}

// A stop at an output point (the model's, or a controlling program's
// through the output-point hook) ends the run there as a normal end, the
// point written.
TEST_F(Loop, StopAtAnOutputPointEndsNormally)
{
    for (bool byRequest : {false, true}) {
        SCOPED_TRACE(byRequest);
        OwnDirectory directory;
        ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5), 0) << allPrinted();
        block->requestPolling = 1;
        const LoopResult r = run(100, [&](LoopResult& r) {
            if (r.rows.back().t != 0.5) return;
            if (byRequest) {
                writeText("request.", "Stop");
            }
            else {
                kernelblockControl()->status = -999;
                kernelblockControl()->statusDemand = 3;
            }
        });
        EXPECT_EQ(r.last(), KX_LOOP_END) << allPrinted();
        EXPECT_EQ(r.rows.back().t, 1.0);
        EXPECT_EQ(block->runStatus, 1);
        EXPECT_EQ(block->T, 1.0);
        closeRun();
    }
}

TEST_F(Loop, TerminationAtAnEvent)
{
    ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5), 0) << allPrinted();
    kernelblockControl()->status = -999;
    kernelblockControl()->statusDemand = 5;
    const LoopResult r = run();
    EXPECT_EQ(r.last(), KX_LOOP_TERMINATED);
    EXPECT_NEAR(block->T, kCrossing, 1e-7);
    EXPECT_EQ(block->ACTION, 4);
}

// An event at the stop time ends a standalone run before the event block is
// asked; an instance of a calling program handles it fully (here the block
// fails there).
TEST_F(Loop, EventAtTheStopTime)
{
    for (int embedded : {0, 1}) {
        SCOPED_TRACE(embedded);
        ASSERT_EQ(prepare(4, 0.0, 1.0, 0.5), 0) << allPrinted();
        block->embedded = embedded;
        resetDriverScript();
        kxSetLoopDriver(scriptedDriver);
        kernelblockControl()->status = 1;
        kernelblockControl()->statusDemand = 5;
        const LoopResult r = run();
        EXPECT_EQ(block->T, 1.0);
        EXPECT_EQ(r.last(), embedded ? KX_LOOP_FAILED : KX_LOOP_END);
        EXPECT_EQ(times(r).back(), 1.0);
        EXPECT_EQ(block->nTimeEvents, 1);
        block->embedded = 0;
        closeRun();
    }
}

// Events off the grid: with evgrid 0 they write no row; with levent 1 the
// caller still sees each of them (status 0 without rows).
TEST_F(Loop, EventPointsOffTheGrid)
{
    struct Case {
        int evgrid, levent;
        int silentPoints;  // statuses 0 without a row
        int eventPoints;
    };
    // the crossing off the grid, the time event on it
    const Case cases[] = {{0, 0, 0, 0}, {0, 1, 1, 2}, {1, 1, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.evgrid);
        SCOPED_TRACE(c.levent);
        ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5,
                          [&](ThreadCorvsimSimulator* s) {
                              s->evgrid = c.evgrid;
                              s->levent = c.levent;
                          }),
                  0)
            << allPrinted();
        int silent = 0;
        const LoopResult r = run(100, [&](LoopResult&) {
            if (block->resultRows == 0) ++silent;
        });
        EXPECT_EQ(r.last(), KX_LOOP_END);
        EXPECT_EQ(silent, c.silentPoints);
        EXPECT_EQ(block->nEventPoints, c.eventPoints);
        EXPECT_EQ(block->nStateEvents, 1);
        EXPECT_EQ(times(r).size(), c.evgrid ? 6u : 5u);
        closeRun();
    }
}

// An event block failure puts back what the point saved and writes it once
// more; a point that saved nothing writes no row.
TEST_F(Loop, EventFailureRestoresOnlyWhatWasSaved)
{
    for (int evgrid : {1, 0}) {
        SCOPED_TRACE(evgrid);
        ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5, [&](ThreadCorvsimSimulator* s) { s->evgrid = evgrid; }),
                  0)
            << allPrinted();
        kernelblockControl()->status = 1;
        kernelblockControl()->statusDemand = 5;
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_FAILED);
        EXPECT_EQ(block->runStatus, 2);
        const std::vector<double> got = times(r);
        if (evgrid == 1) {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_NEAR(r.rows[1].t, kCrossing, 1e-7);
            EXPECT_NEAR(r.rows[1].x1, 0.5, 1e-7);
            EXPECT_NEAR(r.rows[1].y1, 1.0, 2e-7);
        }
        else {
            EXPECT_EQ(got, (std::vector<double>{0.0}));
        }
        closeRun();
    }
}

// DASSL's output points run the model's initial data, which marks failed
// evaluations as tolerated: a failing output point is then skipped with its
// message; LSODAR fails the run.
TEST_F(Loop, FailingOutputPointSkippedOnlyWhereTolerated)
{
    for (int method : {8, 4}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(prepare(method, 0.0, 2.0, 0.5, [](ThreadCorvsimSimulator* s) { s->lxd = 0; }),
                  0)
            << allPrinted();
        const LoopResult r = run(100, [](LoopResult& r) {
            if (r.rows.back().t == 0.5) {
                kernelblockControl()->status = 1;
                kernelblockControl()->statusDemand = 1;
            }
        });
        const std::string text = allPrinted();
        if (method == 8) {
            EXPECT_EQ(r.last(), KX_LOOP_END) << text;
            EXPECT_EQ(times(r).back(), 0.5);
            EXPECT_TRUE(contains(text, "Skipping output point due to failure to evaluate model.\n"))
                << text;
            // skipped points, the one at the time event too, do not end the run
            EXPECT_EQ(block->T, 2.0);
            EXPECT_EQ(block->nTimeEvents, 1);
            EXPECT_EQ(block->basicI[4], 1);
        }
        else {
            EXPECT_EQ(r.last(), KX_LOOP_FAILED) << text;
            EXPECT_EQ(block->runStatus, 2);
            EXPECT_FALSE(contains(text, "Skipping output point")) << text;
        }
        closeRun();
        printed().clear();
    }
}

// On the grids without an end the failure of a point is still a failure.
TEST_F(Loop, ModelControlledGridReportsAFailedPoint)
{
    ASSERT_EQ(prepareModelGrid(), 0) << allPrinted();
    const LoopResult r = run(100, [](LoopResult& r) {
        if (r.rows.back().t == 0.5) {
            kernelblockControl()->status = 1;
            kernelblockControl()->statusDemand = 3;
        }
    });
    EXPECT_EQ(r.last(), KX_LOOP_FAILED);
    EXPECT_EQ(r.rows.back().t, 0.75);
    EXPECT_EQ(block->runStatus, 2);
}

TEST_F(Loop, EvaluationLimit)
{
    ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5, [](ThreadCorvsimSimulator* s) { s->fmax = 47; }), 0)
        << allPrinted();
    const LoopResult r = run();
    EXPECT_EQ(r.last(), KX_LOOP_FAILED);
    const std::string text = allPrinted();
    EXPECT_TRUE(contains(text, "fMax = 47 evaluations of the right hand side")) << text;
    EXPECT_EQ(text.find("fMax"), text.rfind("fMax"));
    EXPECT_EQ(block->fmaxNext, 94);
}

TEST_F(Loop, TerminalCall)
{
    struct Case {
        int status;  // of the terminal section
        int result;
    };
    const Case cases[] = {{0, 1}, {-993, 1}, {-999, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(prepare(4, 0.0, 0.5, 0.5), 0) << allPrinted();
        EXPECT_EQ(run().last(), KX_LOOP_END);
        EXPECT_NE(block->RWORK, 0);
        kernelblockControl()->status = c.status;
        kernelblockControl()->statusDemand = 7;
        double y[KERNELBLOCK_NY] = {0, 0};
        EXPECT_EQ(aadsbt_(y), c.result);
        EXPECT_EQ(block->inTerminal, 1);
        EXPECT_EQ(block->RWORK, 0);
        closeRun();
    }
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

// An input-signal file of the block's input u: 0 up to the jump, then 1.
std::string inputFile(const std::string& name, double jump, double after)
{
    std::ofstream out(name);
    out << "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\n"
           "char name(2,4)\ntime\nu\n\nchar description(0,0)\n\n"
           "int dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
           "double data_1(4,2)\n 0 0\n "
        << jump << " 0\n " << jump << " " << after << "\n 5 " << after << "\n";
    return name;
}

// The inputs of a run read as its start does.
void openInputs(ThreadCorvsimSimulator* s, const std::string& file)
{
    int status = -1, print = 0, index = 0;
    double t0 = s->StartTime;
    aarsa1_(file.c_str(), nullptr, &t0, nullptr, &status, &print, &index);
    ASSERT_EQ(status, 0);
    s->inputEventsPending = 0;
    s->tInputEvent = t0;
    aarsa2_(nullptr, &s->tInputEvent, &s->inputEventsPending);
    aarsa4_(nullptr, &t0, static_cast<double*>(rsyWorkAddress(s->uBlock, 3)));
}

TEST_F(Loop, InputEventsWithTheirRows)
{
    struct Case {
        double jump, after;
        int inputEvents, timeEvents;
        int rowsAtJump;
        bool restarted;  // the integrator after the input event
    };
    const Case cases[] = {
        {0.7, 1.0, 1, 1, 2, true},
        // at the model's time event: one event of both kinds
        {1.0, 1.0, 1, 1, 2, true},
        // a discontinuity without a jump calls no event block, restarts nothing
        {0.7, 0.0, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jump);
        SCOPED_TRACE(c.after);
        const std::string file = inputFile("kxloop_test_inputs.txt", c.jump, c.after);
        ASSERT_EQ(prepare(4, 0.0, 2.0, 0.5,
                          [&](ThreadCorvsimSimulator* s) { openInputs(s, file); }),
                  0)
            << allPrinted();
        EXPECT_EQ(block->inputEventsPending, 1);
        resetDriverScript();
        kxSetLoopDriver(scriptedDriver);
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_END) << allPrinted();
        EXPECT_EQ(block->nInputEvents, c.inputEvents);
        EXPECT_EQ(block->nTimeEvents, c.timeEvents);
        std::vector<Row> atJump;
        for (const Row& row : r.rows)
            if (row.t == c.jump) atJump.push_back(row);
        ASSERT_EQ(static_cast<int>(atJump.size()), c.rowsAtJump);
        if (c.rowsAtJump == 2) {
            // left limit first, then the right limit with the new input
            EXPECT_NEAR(atJump[1].y1 - atJump[0].y1, 1.0, 1e-12);
            EXPECT_EQ(atJump[0].x1, atJump[1].x1);
        }
        // x2 integrates u
        EXPECT_NEAR(r.rows.back().x2, c.after * (2.0 - c.jump), 1e-9);
        // the call after the jump restarts the integrator only when u jumped
        const DriverScript& d = driverScript();
        size_t k = 0;
        while (k < d.touts.size() && d.touts[k] <= c.jump) ++k;
        ASSERT_LT(k, d.firstCalls.size());
        if (c.jump != 1.0) {
            EXPECT_EQ(d.firstCalls[k], c.restarted ? 1 : 0);
        }
        aarsa_close();
        closeRun();
        std::remove(file.c_str());
    }
}

// Every method, through the loop, where the block's input stops being a
// number after the output point at 0.5 (x2' = u, set between the points as
// an embedding program could): the run ends in failure with the method's
// message, naming the time where its state was last finite (0.5, or a step
// end shortly after it that the method had reached before handing out 0.5),
// with no row after 0.5 and none that is not a number.
TEST_F(Loop, RightHandSideThatIsNotANumberFailsEveryMethod)
{
    struct Case {
        int method;
        const char* text;  // the failure's message
    };
    const char* errorTest = "the code had repeated error test failures";
    const char* corrector = "the corrector could not converge.";
    const Case cases[] = {
        {1, errorTest},  {2, corrector},  {3, corrector},  {4, corrector},  {5, errorTest},
        {6, errorTest},  {7, errorTest},  {8, corrector},  {9, corrector},  {10, errorTest},
        {11, errorTest}, {12, errorTest}, {13, errorTest}, {14, errorTest}, {15, errorTest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // the inline method on the block's inline form, which has no crossing
        kernelblockControl()->inlineForm = c.method == 15;
        const bool roots = kxMethodProperties(c.method)->root != 0 || c.method == 15;
        ASSERT_EQ(prepare(roots ? c.method : 4, 0.0, 2.0, 0.5,
                          [](ThreadCorvsimSimulator* s) { s->MaxFixedStep = 1e-3; }),
                  0)
            << allPrinted();
        if (!roots) reselect(block.get(), c.method);
        printed().clear();
        const LoopResult r = run(100000, [&](LoopResult&) {
            if (block->T >= 0.5) reals(block->uBlock)[0] = NAN;
        });
        EXPECT_EQ(r.last(), KX_LOOP_FAILED) << allPrinted();
        EXPECT_EQ(block->runStatus, 2);
        EXPECT_TRUE(contains(allPrinted(), c.text)) << allPrinted();
        EXPECT_GE(block->T, 0.5);
        EXPECT_LT(block->T, 0.6);
        char at[64];
        std::snprintf(at, sizeof at, "At time T = %e", block->T);
        EXPECT_TRUE(contains(allPrinted(), at)) << allPrinted();
        for (const Row& row : r.rows) {
            EXPECT_TRUE(std::isfinite(row.x1) && std::isfinite(row.x2)) << row.t;
            EXPECT_LE(row.t, 0.5);
        }
        closeRun();
    }
}

// Tolerances below what the arithmetic gives: the method's first call
// returns IDID -2 before any step. The run goes on with tolerances that were
// really raised (by the method, or for LSODE and LSODAR by the loop, which
// then starts the method again) and the message names one of them.
TEST_F(Loop, TolerancesBelowTheArithmeticAreRaisedAtTheStart)
{
    for (int method : {2, 3, 4, 8, 9, 15}) {
        SCOPED_TRACE(method);
        kernelblockControl()->inlineForm = method == 15;
        const bool roots = kxMethodProperties(method)->root != 0 || method == 15;
        ASSERT_EQ(prepare(roots ? method : 4, 0.0, 2.0, 0.5,
                          [](ThreadCorvsimSimulator* s) { s->Tolerance = 1e-15; }),
                  0)
            << allPrinted();
        if (!roots) reselect(block.get(), method);
        printed().clear();
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_END) << allPrinted();
        // the message names the tolerance as it now is, and it was raised
        const double raised = reals(block->TolRel)[0];
        EXPECT_GT(raised, 1e-15);
        char named[64];
        std::snprintf(named, sizeof named, "(e.g. TolRel (1) = %e).", raised);
        EXPECT_TRUE(contains(allPrinted(), "the error tolerances are too stringent"));
        EXPECT_TRUE(contains(allPrinted(), named)) << allPrinted();
        EXPECT_FALSE(contains(allPrinted(), "Error")) << allPrinted();
        ASSERT_FALSE(r.rows.empty());
        for (const Row& row : r.rows) EXPECT_NEAR(row.x1, x1At(row.t), 1e-8) << row.t;
        EXPECT_EQ(r.rows.back().t, 2.0);
        closeRun();
    }
}

// The block has crossing functions: the preparation refuses every method
// without a root finder, MEXX among them (its driver has no crossing
// callback), and names it.
TEST_F(Loop, MethodsWithoutRootFindingAreRefusedForCrossingFunctions)
{
    for (int method : {1, 2, 3, 5, 6, 7, 10}) {
        SCOPED_TRACE(method);
        printed().clear();
        EXPECT_EQ(prepare(method, 0.0, 2.0, 0.5), 41);
        const std::string name(kxMethodNames + 8 * (method - 1), 8);
        const std::string text = "indicator signals NZ = 2 is not zero and the choosen\n"
                                 "integration method " +
                                 name.substr(0, name.find(' ')) + " cannot handle state events.";
        EXPECT_TRUE(contains(allPrinted(), text)) << allPrinted();
        closeRun();
    }
}

}  // namespace
}  // namespace kxtest
