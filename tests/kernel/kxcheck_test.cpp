// The checks of experiment, method and output settings, and the event merge.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kxcheck.h"
#include "kxerr.h"
#include "kxevent.h"
#include "kxsim1.h"
#include "rsyaux.h"

namespace kxtest {
namespace {

// Fixture whose SetUp fills the block with settings that pass each check. A test changes one or a
// few of them, calls check() and looks at the return value, the printed text and the repaired
// fields; loops call SetUp() again before each case so that a change or repair does not carry
// over.
class Checks : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        ThreadCorvsimSimulator* s = block.get();
        s->eps = 1e-14, s->teps = 1e-12;
        // The interval count agrees with the increment, (1 - 0) / 0.1 = 10, so the unchanged
        // settings cause neither refusal nor repair of the grid.
        s->StartTime = 0, s->StopTime = 1, s->Increment = 0.1, s->nInterval = 10;
        s->Tolerance = 1e-4, s->Algorithm = 1, s->ftype = 0;
        s->grid = 1, s->nt = 1, s->dense = 1, s->evgrid = 1, s->evu = 1, s->pdebug = 100;
        s->eviter = 20, s->eveps = 1e-10, s->tscale = 1, s->shared = 1, s->fexcep = 1;
        s->lprec = s->lx = s->lxd = s->lu = s->ly = s->lw = s->la = s->lres = s->lform = 1;
    }
    // The printed text holds the beginning of set-up message n.
    bool printedMessage(int n)
    {
        std::string format = kxMessageFormat(1, n);
        // Only the part before the first conversion or line break is the same for all values, so
        // only that part is looked for. If a character is absent, find gives npos, the largest
        // value, and min picks the other position or keeps the whole text.
        format = format.substr(0, std::min(format.find('%'), format.find('\n')));
        return allPrinted().find(format) != std::string::npos;
    }
    // Runs the checks on the current block: 0 means accepted, possibly after repairs, and 1
    // refused. The record is cleared first, so the text afterwards belongs to this run, and -1
    // would reveal that ierr was never set.
    int check()
    {
        printed().clear();
        int ierr = -1;
        aadsbc_(&ierr);
        return ierr;
    }
};

TEST_F(Checks, ValidSettingsPass)
{
    EXPECT_EQ(check(), 0) << allPrinted();
    EXPECT_EQ(block->Algorithm, 1);
    EXPECT_EQ(std::string(block->methodName, 8), "DEABM   ");
}

TEST_F(Checks, EveryRefusalWithItsMessage)
{
    struct Case {
        const char* what;
        std::function<void(ThreadCorvsimSimulator*)> set;
        int message;
    };
    // Methods run from 1 to 15, so 0 and 16 are the nearest values outside. The row with 1e12 asks
    // for 1e12 / 1e-3 = 1e15 intervals, more than an int holds. For ftype 2, DIM12to20[1] = 1
    // leads to messages 12 and 13, while the rows without it reach 2, 3 and 4 through f3, f4 and
    // f5. Rows that need a second setting change it together, so that the intended check is the
    // one that refuses.
    const Case cases[] = {
        {"stop before start", [](ThreadCorvsimSimulator* s) { s->StopTime = -1; }, 5},
        {"negative increment", [](ThreadCorvsimSimulator* s) { s->Increment = -1; }, 6},
        {"no grid", [](ThreadCorvsimSimulator* s) { s->Increment = 0, s->nInterval = 0; }, 7},
        {"negative count", [](ThreadCorvsimSimulator* s) { s->Increment = 0, s->nInterval = -2; }, 7},
        {"count beyond the integers",
         [](ThreadCorvsimSimulator* s) { s->StopTime = 1e12, s->Increment = 1e-3, s->nInterval = 1; }, 7},
        {"tolerance", [](ThreadCorvsimSimulator* s) { s->Tolerance = 0; }, 9},
        {"method 0", [](ThreadCorvsimSimulator* s) { s->Algorithm = 0; }, 10},
        {"method 16", [](ThreadCorvsimSimulator* s) { s->Algorithm = 16; }, 10},
        {"DAE with DEABM", [](ThreadCorvsimSimulator* s) { s->ftype = 1; }, 11},
        {"HDAE with an ODE method",
         [](ThreadCorvsimSimulator* s) { s->ftype = 2, s->DIM12to20[1] = 1; }, 12},
        {"HDAE with MEXX and NF2",
         [](ThreadCorvsimSimulator* s) { s->ftype = 2, s->Algorithm = 10, s->DIM12to20[1] = 1; }, 13},
        {"inline without IDASSL", [](ThreadCorvsimSimulator* s) { s->ftype = 3; }, 77},
        {"IDASSL without inline", [](ThreadCorvsimSimulator* s) { s->Algorithm = 15; }, 78},
        {"grid", [](ThreadCorvsimSimulator* s) { s->grid = 6; }, 14},
        {"nt", [](ThreadCorvsimSimulator* s) { s->nt = 0; }, 15},
        {"dense", [](ThreadCorvsimSimulator* s) { s->dense = 4; }, 16},
        {"evgrid", [](ThreadCorvsimSimulator* s) { s->evgrid = 2; }, 17},
        {"evu", [](ThreadCorvsimSimulator* s) { s->evu = -1; }, 69},
        {"evuord", [](ThreadCorvsimSimulator* s) { s->evuord = -1; }, 18},
        {"error", [](ThreadCorvsimSimulator* s) { s->error = 3; }, 19},
        {"jac", [](ThreadCorvsimSimulator* s) { s->jac = 3; }, 20},
        {"xd0c", [](ThreadCorvsimSimulator* s) { s->xd0c = 2; }, 21},
        {"f3", [](ThreadCorvsimSimulator* s) { s->f3 = 2; }, 22},
        {"f4", [](ThreadCorvsimSimulator* s) { s->f4 = 2; }, 23},
        {"f5", [](ThreadCorvsimSimulator* s) { s->f5 = 2; }, 24},
        {"debug", [](ThreadCorvsimSimulator* s) { s->debug = -1; }, 25},
        {"pdebug", [](ThreadCorvsimSimulator* s) { s->pdebug = 0; }, 26},
        {"fmax", [](ThreadCorvsimSimulator* s) { s->fmax = -1; }, 27},
        {"ordmax", [](ThreadCorvsimSimulator* s) { s->ordmax = -1; }, 28},
        {"hmax", [](ThreadCorvsimSimulator* s) { s->hmax = -1; }, 29},
        {"hmin", [](ThreadCorvsimSimulator* s) { s->hmin = -1; }, 30},
        {"h0", [](ThreadCorvsimSimulator* s) { s->h0 = -1; }, 31},
        {"teps", [](ThreadCorvsimSimulator* s) { s->teps = -1; }, 32},
        {"eveps", [](ThreadCorvsimSimulator* s) { s->eveps = 0; }, 33},
        {"eviter", [](ThreadCorvsimSimulator* s) { s->eviter = 0; }, 34},
        {"delaym", [](ThreadCorvsimSimulator* s) { s->delaym = -1; }, 35},
        {"tscale", [](ThreadCorvsimSimulator* s) { s->tscale = 0; }, 75},
        {"HDAE, ODE method with f5",
         [](ThreadCorvsimSimulator* s) { s->ftype = 2, s->f5 = 1; }, 2},
        {"HDAE, DASSL with f3 and f4",
         [](ThreadCorvsimSimulator* s) { s->ftype = 2, s->Algorithm = 8, s->f3 = s->f4 = 1; }, 3},
        {"HDAE, MEXX with f3",
         [](ThreadCorvsimSimulator* s) { s->ftype = 2, s->Algorithm = 10, s->f3 = 1; }, 4},
        {"lprec", [](ThreadCorvsimSimulator* s) { s->lprec = 2; }, 60},
        {"lshare", [](ThreadCorvsimSimulator* s) { s->lshare = -1; }, 60},
        {"lres", [](ThreadCorvsimSimulator* s) { s->lres = 3; }, 60},
    };
    for (const Case& c : cases) {
        // GoogleTest has called SetUp once already; the repeated call puts the valid settings back
        // before the next row spoils one.
        SetUp();
        c.set(block.get());
        EXPECT_EQ(check(), 1) << c.what;
        // The return value is 1 for each row, so the message number is what proves that the
        // intended check refused.
        EXPECT_TRUE(printedMessage(c.message)) << c.what << ": " << allPrinted();
    }
}

// A time, tolerance or step setting that is no finite number compares false
// with every limit; each is refused with the message of its setting (or a
// text of its own where the settings have none), and so is an interval
// count that the input file's reader saturated.
TEST_F(Checks, SettingsThatAreNotFiniteAreRefused)
{
    using Set = std::function<void(ThreadCorvsimSimulator*)>;
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Where a row has a message number, it is the one the setting also gets for a finite wrong
    // value: 5 for the times, 6 for the increment, 9 for the tolerance.
    const struct {
        const char* what;
        Set set;
        int message;  // 0: the text below
        const char* text;
    } cases[] = {
        {"stop time NaN", [=](ThreadCorvsimSimulator* s) { s->StopTime = nan; }, 5, nullptr},
        {"stop time inf", [=](ThreadCorvsimSimulator* s) { s->StopTime = inf; }, 5, nullptr},
        {"start time -inf", [=](ThreadCorvsimSimulator* s) { s->StartTime = -inf; }, 5, nullptr},
        {"increment NaN", [=](ThreadCorvsimSimulator* s) { s->Increment = nan; }, 6, nullptr},
        {"increment inf", [=](ThreadCorvsimSimulator* s) { s->Increment = inf, s->nInterval = 0; }, 6,
         nullptr},
        {"tolerance NaN", [=](ThreadCorvsimSimulator* s) { s->Tolerance = nan; }, 9, nullptr},
        {"tolerance inf", [=](ThreadCorvsimSimulator* s) { s->Tolerance = inf; }, 9, nullptr},
        {"fixed step NaN", [=](ThreadCorvsimSimulator* s) { s->MaxFixedStep = nan; }, 0,
         "Maximum fixed step size MaxFixedStep (=nan) must be a finite number.\n"},
        {"saturated count", [](ThreadCorvsimSimulator* s) { s->Increment = 0, s->nInterval = INT_MAX; },
         0, "Number of communication intervals nCom (=2147483647) is too large\n(at most 2147483646).\n"},
        {"hmax inf", [=](ThreadCorvsimSimulator* s) { s->hmax = inf; }, 29, nullptr},
        {"hmin NaN", [=](ThreadCorvsimSimulator* s) { s->hmin = nan; }, 30, nullptr},
        {"h0 inf", [=](ThreadCorvsimSimulator* s) { s->h0 = inf; }, 31, nullptr},
        {"teps NaN", [=](ThreadCorvsimSimulator* s) { s->teps = nan; }, 32, nullptr},
        {"eveps inf", [=](ThreadCorvsimSimulator* s) { s->eveps = inf; }, 33, nullptr},
        {"delaym NaN", [=](ThreadCorvsimSimulator* s) { s->delaym = nan; }, 35, nullptr},
        {"tscale inf", [=](ThreadCorvsimSimulator* s) { s->tscale = inf; }, 75, nullptr},
    };
    for (const auto& c : cases) {
        SetUp();
        c.set(block.get());
        EXPECT_EQ(check(), 1) << c.what;
        const bool said = c.message ? printedMessage(c.message)
                                    : allPrinted().find(c.text) != std::string::npos;
        EXPECT_TRUE(said) << c.what << ": " << allPrinted();
    }
}

// A tolerance whose weights and norms the selected method cannot compute
// (among them the two that ran LSODAR at time NaN and DASSL with infinite
// tolerances) is refused before the run, naming it and the method; tight
// tolerances the methods raise for themselves still pass, and so does any
// positive one for a fixed-step method, which takes none.
TEST_F(Checks, ToleranceOutsideWhatTheMethodCanComputeIsRefused)
{
    struct Case {
        int method;
        double tolerance;
        const char* refusal;  // nullptr: passes
    };
    // The range is closed at both ends: 1e-150 and 1e150 pass, 9e-151 and 1.1e150 do not. Methods
    // 11 and 14 take fixed steps and accept 1e-310 and 1e300, which lie outside that range. The
    // refused rows use different methods so that the name in the message is checked as well.
    const Case cases[] = {
        {4, 1e-310,
         "Relative tolerance TolRel (=1.000000e-310) must be in the range\n"
         "1.000000e-150 ... 1.000000e+150 for integration method LSODAR\n"},
        {8, 1e-308, "TolRel (=1.000000e-308) must be in the range\n1.000000e-150 ... 1.000000e+150 "
                    "for integration method DASSL\n"},
        {1, 9e-151, "for integration method DEABM\n"},
        {2, 1e-200, "for integration method LSODE1\n"},
        {5, 1e-300, "for integration method DOPRI5\n"},
        {7, 1e-160, "for integration method GRK4T\n"},
        {9, 1.1e150, "TolRel (=1.100000e+150) must be in the range"},
        {10, 1e300, "for integration method MEXX\n"},
        {3, 1.7e308, "for integration method LSODE2\n"},
        {6, 1e-150, nullptr},
        {4, 1e-14, nullptr},
        {8, 1e-12, nullptr},
        {3, 1e150, nullptr},
        {11, 1e-310, nullptr},
        {14, 1e300, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        SCOPED_TRACE(c.tolerance);
        SetUp();
        block->Algorithm = c.method;
        block->Tolerance = c.tolerance;
        EXPECT_EQ(check(), c.refusal ? 1 : 0) << allPrinted();
        if (c.refusal) {
            EXPECT_NE(allPrinted().find(c.refusal), std::string::npos) << allPrinted();
            EXPECT_NE(allPrinted().find("(the absolute tolerances TolAbs take the same value;"),
                      std::string::npos);
            ASSERT_FALSE(printed().empty());
            // The refusal has to come as an error, severity 2, and before any other message.
            EXPECT_EQ(printed().front().severity, 2);
        }
        else {
            EXPECT_EQ(allPrinted().find("TolRel"), std::string::npos) << allPrinted();
        }
    }
    // the inline method likewise, on the inline form it needs
    SetUp();
    // Method 15 needs ftype 3, as message 78 refuses it otherwise, and 1e-151 is just under the
    // lower limit, so the tolerance is the only thing wrong.
    block->Algorithm = 15, block->ftype = 3, block->Tolerance = 1e-151;
    EXPECT_EQ(check(), 1);
    EXPECT_NE(allPrinted().find("for integration method IDASSL\n"), std::string::npos) << allPrinted();
}

// A fixed-step method counts the fixed steps of a run (or of a communication
// step longer than it) in an int: a MaxFixedStep that divides either into
// more is refused, naming it; one that is not positive is none, and a method
// that takes no fixed step takes none.
TEST_F(Checks, AFixedStepBeyondWhatCanBeCountedIsRefused)
{
    // The limit is 2147483646 steps: 1 / 2147483647 asks for one more and is refused, 1 /
    // 2147483645 passes. In the 1e-8 row the run itself needs 1e8 steps, which fits, but the
    // communication step of 100 needs 1e10. On a grid the span is last minus first point: with {0,
    // 0.5, 1} a fixed step of 1e-3 means 1000 steps although the stop time is 1e12, and with {0,
    // 1} the step 1e-10 means 1e10 although the stop time of 1e-3 would need only 1e7.
    const struct {
        int method;
        double maxFixedStep, increment;
        int nInterval;
        const char* refusal;  // nullptr: passes
        double stop = 1;
        std::vector<double> grid = {};  // a time grid the run steps through
    } cases[] = {
        {11, 1e-10, 0.1, 10,
         "Maximum fixed step size MaxFixedStep (=1.000000e-10) is too small\n"
         "for the time span 1.000000e+00 (at most 2147483646 fixed steps).\n"},
        {14, 1e-8, 100, 0, "for the time span 1.000000e+02 (at most"},
        {12, 1.0 / 2147483647.0, 0.1, 10, "is too small\n"},
        {12, 1.0 / 2147483645.0, 0.1, 10, nullptr},
        {11, 1e-9, 0.1, 10, nullptr},
        {11, -0.5, 0.1, 10, nullptr},
        {4, 1e-10, 0.1, 10, nullptr},
        // on a time grid the fixed steps are counted over the grid
        {11, 1e-3, 0, 100, nullptr, 1e12, {0, 0.5, 1}},
        {11, 1e-10, 0, 100, "for the time span 1.000000e+00 (at most", 1e-3, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        SCOPED_TRACE(c.maxFixedStep);
        SetUp();
        block->Algorithm = c.method, block->MaxFixedStep = c.maxFixedStep;
        block->Increment = c.increment, block->nInterval = c.nInterval, block->StopTime = c.stop;
        const int one = 1, doubles = 3, points = static_cast<int>(c.grid.size());
        if (points > 0) {
            int ierr = 0;
            rsyspg_(&block->tgrid, &points, &one, &doubles, &ierr);
            std::copy(c.grid.begin(), c.grid.end(), static_cast<double*>(rsyWorkAddress(block->tgrid, 3)));
            block->ntgrid = points, block->grid = 2;
        }
        EXPECT_EQ(check(), c.refusal ? 1 : 0) << allPrinted();
        // The check has finished with the grid by now, and the expectations below use only the
        // recorded text. Index and count go back to 0 so that the block no longer refers to
        // released memory.
        if (points > 0) {
            rsyspf_(&block->tgrid, &points, &one, &doubles);
            block->tgrid = 0, block->ntgrid = 0;
        }
        // The name has to appear exactly when the setting is refused, so a row that passes must
        // not even mention it.
        EXPECT_EQ(allPrinted().find("MaxFixedStep") != std::string::npos, c.refusal != nullptr)
            << allPrinted();
        if (c.refusal) {
            EXPECT_NE(allPrinted().find(c.refusal), std::string::npos) << allPrinted();
            ASSERT_FALSE(printed().empty());
            EXPECT_EQ(printed().front().severity, 2);
        }
    }
}

TEST_F(Checks, RepairsWithTheirNotes)
{
    struct Case {
        const char* what;
        std::function<void(ThreadCorvsimSimulator*)> set;
        std::function<bool(ThreadCorvsimSimulator*)> after;
        const char* text;
    };
    // A length of 1 with increment 0.3 gives 3 intervals, fewer than the 10 set, so the increment
    // becomes 1 / 10; with 5 intervals the increment 0.1 asks for 10 and the count gives way. The
    // finer of the two wins. lres 2 is a valid value here whereas 3 is refused with message 60,
    // and lform 7 is left as it is.
    const Case cases[] = {
        {"finer increment", [](ThreadCorvsimSimulator* s) { s->Increment = 0.3; },
         [](ThreadCorvsimSimulator* s) { return std::abs(s->Increment - 0.1) < 1e-15; },
         "... communication grid size dT changed to 1.00000e-01"},
        {"more intervals", [](ThreadCorvsimSimulator* s) { s->nInterval = 5; },
         [](ThreadCorvsimSimulator* s) { return s->nInterval == 10; },
         "... number of communication intervals nCom changed to 10"},
        {"hmin above hmax", [](ThreadCorvsimSimulator* s) { s->hmax = 0.1, s->hmin = 0.5; },
         [](ThreadCorvsimSimulator* s) { return s->hmin == 0.1; },
         "    Reduced to HMIN =  1.0e-01 (= HMAX)"},
        {"shared", [](ThreadCorvsimSimulator* s) { s->shared = 5; },
         [](ThreadCorvsimSimulator* s) { return s->shared == 1; }, nullptr},
        {"fexcep", [](ThreadCorvsimSimulator* s) { s->fexcep = 2; },
         [](ThreadCorvsimSimulator* s) { return s->fexcep == 1; },
         "Parameter \"fexcep\" (= 2) must be 0 or 1. fexcep=1 assumed."},
        {"unused step settings",
         [](ThreadCorvsimSimulator* s) { s->Algorithm = 5, s->h0 = 1e-3, s->hmin = 1e-6, s->jac = 1; },
         [](ThreadCorvsimSimulator*) { return true; },
         "... Initial stepsize H0 ignored for used integration method DOPRI5"},
        {"an ODE Jacobian for MEXX", [](ThreadCorvsimSimulator* s) { s->Algorithm = 10, s->jac = 1; },
         [](ThreadCorvsimSimulator* s) { return s->jac == 0; },
         "Only numeric calculation of Jacobian possible"},
        {"lres 2 and lform unchecked", [](ThreadCorvsimSimulator* s) { s->lres = 2, s->lform = 7; },
         [](ThreadCorvsimSimulator* s) { return s->lres == 2 && s->lform == 7; }, nullptr},
        {"grid 2 without a vector", [](ThreadCorvsimSimulator* s) { s->grid = 2; },
         [](ThreadCorvsimSimulator* s) { return s->grid == 3; },
         "Grid = 2 and no communication time grid vector tgrid"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.set(block.get());
        EXPECT_EQ(check(), 0) << c.what << ": " << allPrinted();
        EXPECT_TRUE(c.after(block.get())) << c.what;
        if (c.text) { EXPECT_NE(allPrinted().find(c.text), std::string::npos) << c.what << ": " << allPrinted(); }
    }
}

TEST_F(Checks, AGridVectorThatDoesNotIncrease)
{
    const int one = 1, doubles = 3, four = 4;
    int ierr = 0;
    rsyspg_(&block->tgrid, &four, &one, &doubles, &ierr);
    double* t = static_cast<double*>(rsyWorkAddress(block->tgrid, 3));
    // The second and third points are equal, which already breaks the strictly increasing order.
    // Messages count from 1, so t[2] is reported as tCom( 3 ).
    t[0] = 0, t[1] = 1, t[2] = 1, t[3] = 2;
    block->ntgrid = 4;
    block->grid = 2;
    EXPECT_EQ(check(), 0);
    EXPECT_NE(allPrinted().find("(tCom( 3 ) = 1"), std::string::npos) << allPrinted();
    EXPECT_TRUE(printedMessage(36));
    // An unusable vector is no refusal; the grid setting falls back to 3, the same value as for a
    // missing vector.
    EXPECT_EQ(block->grid, 3);
    t[2] = 1.5;
    // Set again because the first check changed it to 3; with 1.5 between 1 and 2 the vector is
    // accepted and 2 stays.
    block->grid = 2;
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(block->grid, 2);
    rsyspf_(&block->tgrid, &four, &one, &doubles);
    block->tgrid = 0;
}

TEST_F(Checks, StopEqualToStartNeedsAGrid)
{
    // An empty run from 0 to 0 is accepted while increment and count are given; with both zero
    // there is no grid and message 7 refuses it.
    block->StopTime = 0;
    EXPECT_EQ(check(), 0) << allPrinted();
    block->Increment = 0;
    block->nInterval = 0;
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(printedMessage(7));
}

using EventMerge = KernelBlockTest;

TEST_F(EventMerge, InputAndModelEvents)
{
    // Events closer than this tolerance count as one: 2 - 1e-13 and 2 differ by 1e-13 and give
    // kind 2, with the earlier time kept.
    block->teps = 1e-12;
    struct Case {
        int input, model;
        double tInput, m1, m2;
        int kind;
        double e1, e2;
        int state;
    };
    // Kind 1 is an input event before the model event, 2 both at once, 3 the model event first,
    // and 0 comes when either of the two is absent. For kind 3 the second time is the nearer of
    // the next input and the model's bound: input 2.5 against bound 3 gives 2.5, input 5 gives 3.
    // A model bound before its own event, 4 and 3, is raised to 4.
    const Case cases[] = {
        {0, 0, 5, 2, 3, 0, 2, 3, 0},     {0, 1, 5, 2, 3, 0, 2, 3, 7},
        {0, 1, 5, 4, 3, 0, 4, 4, 7},     {1, 0, 5, 2, 3, 0, 5, 5, 7},
        {1, 1, 2, 2, 3, 2, 2, 3, 7},     {1, 1, 2 - 1e-13, 2, 3, 2, 2 - 1e-13, 3, 7},
        {1, 1, 5, 2, 3, 3, 2, 3, 7},     {1, 1, 2.5, 2, 3, 3, 2, 2.5, 7},
        {1, 1, 1, 2, 3, 1, 1, 1, 7},
    };
    for (const Case& c : cases) {
        double tModel[2] = {c.m1, c.m2};
        double tEvent[2] = {-1, -1};
        // 7 is a mark: state is set to 0 only when there is neither event and otherwise must come
        // back untouched.
        int kind = -1, state = 7;
        aadss3_(&c.input, &c.model, &c.tInput, tModel, &kind, &state, tEvent);
        EXPECT_EQ(kind, c.kind) << c.tInput << " " << c.m1;
        EXPECT_EQ(tEvent[0], c.e1) << c.tInput << " " << c.m1;
        EXPECT_EQ(tEvent[1], c.e2) << c.tInput << " " << c.m1;
        EXPECT_EQ(state, c.state);
        // The caller's array is put in order in place too, so an inverted pair such as 4 and 3
        // must not remain after the call.
        EXPECT_GE(tModel[1], tModel[0]);
    }
}

}  // namespace
}  // namespace kxtest
