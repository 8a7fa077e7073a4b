// The method table and the integrator callbacks on the kernel test block.
#include <cmath>
#include <cstring>
#include <string>

#include "evaluation_support.h"
#include "kxblock5.h"
#include "kxblocks.h"
#include "kxcrvo.h"
#include "kxsim1.h"
#include "rpdcommon.h"

namespace kxtest {
namespace {

using MethodTable = KernelBlockTest;

// Looks up a method by its number in two ways: kxMethodProperties gives the table row itself,
// while aads18_ selects the method in the block and hands its name back. Both must agree with the
// expected row, and iiord and iifix must take the order and the fixed-step mark of that row.
TEST_F(MethodTable, PropertiesNamesAndDescriptions)
{
    struct Row {
        int method;
        KxMethodProperties p;
        // Eight characters filled up with blanks. The comparison with methodName covers all eight,
        // so the trailing blanks count.
        const char* name;
    };
    const Row rows[] = {
        {1, {0, 0, 0, 0, 0, -12, 0, 0}, "DEABM   "}, {4, {0, 1, 1, 1, 1, -12, 0, 0}, "LSODAR  "},
        {7, {0, 0, 1, 0, 1, 4, 0, 0}, "GRK4T   "},   {9, {2, 1, 1, 0, 1, -5, 1, 0}, "ODASSL  "},
        {10, {2, 0, 1, 0, 0, -24, 0, 0}, "MEXX    "}, {13, {0, 1, 0, 0, 0, 3, 0, 1}, "RKFIX3  "},
        {15, {3, 0, 1, 0, 1, -5, 1, 0}, "IDASSL  "},
    };
    for (const Row& r : rows) {
        const KxMethodProperties* p = kxMethodProperties(r.method);
        // Stops the test here because the next line reads through p.
        ASSERT_NE(p, nullptr);
        // Compares the bytes of the whole struct, so a field added to KxMethodProperties needs its
        // value in the rows above; one left out is compared as zero.
        EXPECT_EQ(std::memcmp(p, &r.p, sizeof r.p), 0) << r.method;
        int ierr = -1;
        int method = r.method;
        // Four characters longer than a method name, which shows that aads18_ fills the rest of
        // the caller's string with blanks: "DEABM   " comes back followed by four more. The length
        // travels as the last argument, since the string has no terminating null.
        char name[12];
        int mode = 0;
        aads18_(&method, name, &mode, &ierr, sizeof name);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(std::string(name, 12), std::string(r.name) + "    ");
        EXPECT_EQ(std::string(block->methodName, 8), r.name);
        EXPECT_EQ(block->iiord, r.p.order);
        EXPECT_EQ(block->iifix, r.p.fixed);
    }
    // 0 and 16 lie just outside the valid numbers 1 to 15. The property lookup answers them with a
    // null pointer that callers have to check, whereas the description falls back to the text of
    // method 1.
    EXPECT_EQ(kxMethodProperties(0), nullptr);
    EXPECT_EQ(kxMethodProperties(16), nullptr);
    EXPECT_STREQ(kxMethodDescription(0), kxMethodDescription(1));
    EXPECT_STREQ(kxMethodDescription(16), kxMethodDescription(1));
    EXPECT_STREQ(kxMethodDescription(4), "Multi-step solver for stiff and non-stiff ODE's with root "
                                         "finder (lsodar of ODEPACK)");
    // aads12_ takes the method from the block and writes into a field of fixed length. The text is
    // 60 characters long, so the last nonblank one is at index 59 and the remaining 72 of the 132
    // are blanks.
    block->Algorithm = 15;
    int ierr = -1;
    aads12_(nullptr, &ierr);
    const std::string description(block->methodDescription, 132);
    EXPECT_EQ(description.substr(0, 60),
              "DAE multi-step solver with inline integration (inline dassl)");
    EXPECT_EQ(description.find_last_not_of(' '), 59u);
}

// aads11_ chooses a method from the model form, the number of crossing functions and the stiffness
// wish, and stores it in Algorithm together with the form the method works in.
TEST_F(MethodTable, DefaultMethodPerModelForm)
{
    struct Case {
        int ftype, nz, stiff, method;
    };
    // For ftype 0 crossing functions outweigh stiffness: without them the choice is 1 or, when
    // stiff, 3, but with NZ = 10 it is 4 either way. For ftype 1 it is 8 in both rows, whatever
    // the stiffness. The unknown forms 4 and -1 end at method 1 without an error.
    const Case cases[] = {
        {0, 0, 0, 1}, {0, 0, 1, 3}, {0, 10, 0, 4}, {0, 10, 1, 4}, {1, 3, 0, 8},
        {1, 0, 1, 8}, {2, 0, 0, 9}, {3, 0, 0, 15}, {4, 0, 0, 1},  {-1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        block->ftype = c.ftype;
        block->NZ = c.nz;
        int stiff = c.stiff;
        int ierr = -1;
        aads11_(&stiff, &ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(block->Algorithm, c.method) << c.ftype << " " << c.nz << " " << c.stiff;
        EXPECT_EQ(block->iintm, kxMethodProperties(c.method)->form);
    }
    // The fixed-step flag of the registered run settings wins and brings its step.
    double d[5] = {0.01, 0, 0, 0, 0};
    int i[16] = {0};
    // The flag is element 5 of the integer settings and its step is element 0 of the real ones.
    // With ftype 0 and NZ = 3 the table above would lead to method 4; the flag turns this into
    // method 10 and sets MaxFixedStep to 0.01.
    i[5] = 1;
    setBasicStruct(d, i);
    block->ftype = 0;
    block->NZ = 3;
    int stiff = 0, ierr = -1;
    aads11_(&stiff, &ierr);
    EXPECT_EQ(block->Algorithm, 10);
    EXPECT_EQ(block->MaxFixedStep, 0.01);
    EXPECT_EQ(std::string(block->methodName, 8), "MEXX    ");
    // The settings were registered with arrays local to this test, so they are released with the
    // same pair before the arrays go out of scope.
    releaseBasicStruct(d, i);
}

// aads13_ sizes the integer and real work arrays from the states, the order limit, the crossing
// functions and the method, and aads19_ gives them back.
TEST_F(MethodTable, WorkArrayLengthsAtTwoSizes)
{
    struct Case {
        int n, ordmax, nz, method, liw, lrw;
    };
    // The rows of methods 11 to 14 are plain multiples of n: 1, 3, 5 and 7 times 3 give 3, 9, 15
    // and 21 reals and no integers. Method 2 shows the order limit: its rows fit 20 + n * (order +
    // 4), that is 20 + 3 * 16 = 68 when ordmax 0 stands for order 12, and 20 + 10 * 6 = 80 for
    // ordmax 2. Method 10 needs 171 reals for ordmax 1 as well as 2.
    const Case cases[] = {
        {3, 0, 0, 1, 50, 193},   {3, 0, 0, 2, 20, 68},    {3, 0, 0, 3, 23, 58},
        {3, 0, 0, 4, 23, 68},    {3, 0, 0, 5, 6, 39},     {3, 0, 0, 6, 6, 39},
        {3, 0, 0, 7, 16, 39},    {3, 0, 0, 8, 23, 76},    {3, 0, 0, 9, 25, 82},
        {3, 0, 0, 10, 3, 97},    {3, 0, 0, 11, 0, 3},     {3, 0, 0, 12, 0, 9},
        {3, 0, 0, 13, 0, 15},    {3, 0, 0, 14, 0, 21},    {3, 0, 0, 15, 23, 95},
        {10, 2, 4, 1, 50, 340},  {10, 2, 4, 2, 20, 80},   {10, 2, 4, 3, 30, 182},
        {10, 2, 4, 4, 30, 294},  {10, 2, 4, 5, 6, 123},   {10, 2, 4, 7, 23, 263},
        {10, 2, 4, 8, 30, 222},  {10, 2, 4, 9, 32, 242},  {10, 2, 4, 10, 10, 171},
        {10, 1, 4, 10, 10, 171}, {10, 2, 4, 11, 0, 10},   {10, 2, 4, 14, 0, 70},
        {10, 2, 4, 15, 30, 261},
    };
    // Nothing is released between the cases, so from the second one on aads13_ meets the arrays of
    // its predecessor. Method 11 follows method 10, which had three integers, and must end without
    // an integer array.
    for (const Case& c : cases) {
        block->NXMAX = block->NX = c.n;
        block->ordmax = c.ordmax;
        block->NZ = block->NZMAX = c.nz;
        block->Algorithm = c.method;
        int ierr = -1;
        aads13_(&ierr);
        ASSERT_EQ(ierr, 0);
        EXPECT_EQ(block->LIW, c.liw) << c.method << " n " << c.n;
        EXPECT_EQ(block->LRW, c.lrw) << c.method << " n " << c.n;
        // Index 0 stands for no array, and that is what a method with LIW 0 must leave behind.
        EXPECT_EQ(block->IWORK != 0, c.liw >= 1);
        EXPECT_NE(block->RWORK, 0);
    }
    // Releasing has to clear the indices as well as the length, or a later user would take a
    // released area for a live one.
    aads19_();
    EXPECT_EQ(block->IWORK, 0);
    EXPECT_EQ(block->RWORK, 0);
    EXPECT_EQ(block->LRW, 0);
}

// aads14_ translates the run settings of the block into the option vector INFO and the control
// values ICONT and RCONT which the integrators read. The rows change few settings at a time, so a
// difference points to the setting responsible.
TEST_F(MethodTable, OptionVectorForAFirstCall)
{
    struct Case {
        const char* what;
        int method, grid, dense, ordmax, ftype, jac, stepEvents;
        double hmax, hmin, h0, maxFixedStep;
        // Elements are counted from 1 here but from 0 in the arrays: icont3 is checked against
        // ICONT[2], icont4 against ICONT[3] and rcont2 against RCONT[1].
        std::vector<int> info; // 1-based elements that are 1
        // aads14_ may change the grid mode itself: a fixed-step method asked for grid 3 comes back
        // with grid 1.
        int grid_after, icont3, icont4;
        double rcont2;
    };
    // Grid 3 adds element 3 to the plain set, and grid 4 drops element 4. An order limit sets
    // element 9; for method 10 a limit of 1 is raised to 2. A fixed-step method takes its step
    // from MaxFixedStep, as 0.01 in the row of method 12, or from Increment when that is 0, as
    // 0.25 in the row of method 14.
    const Case cases[] = {
        {"plain", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {2, 4}, 1, 0, 0, 0},
        {"return after steps", 1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, {2, 3, 4}, 3, 0, 0, 0},
        {"dense past stop", 1, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, {2}, 4, 0, 0, 0},
        {"step limits", 2, 1, 0, 0, 0, 0, 0, 0.5, 1e-6, 1e-3, 0, {2, 4, 7, 8, 19}, 1, 0, 0, 0.5},
        {"lsodar orders", 4, 1, 0, 3, 0, 1, 1, 0, 0, 0, 0, {2, 4, 5, 9, 18}, 1, 3, 3, 0},
        {"stiff lsode", 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {2, 4, 16}, 1, 0, 0, 0},
        {"mexx order 1", 10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, {2, 4, 9}, 1, 2, 0, 0},
        {"fixed step grid 3", 12, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0.01, {2, 4, 7, 9}, 1, 2, 0, 0.01},
        {"fixed step increment", 14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {2, 4, 7, 9}, 1, 4, 0, 0.25},
        {"inline", 15, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, {2, 4, 20}, 1, 0, 0, 0},
    };
    // One block serves all rows, so each setting a row depends on is written again before the
    // call.
    for (const Case& c : cases) {
        ThreadCorvsimSimulator* s = block.get();
        s->NXMAX = s->NX = 3;
        s->Algorithm = c.method;
        s->grid = c.grid, s->dense = c.dense, s->ordmax = c.ordmax, s->ftype = c.ftype;
        s->jac = c.jac, s->stepEventsDeclared = c.stepEvents;
        s->hmax = c.hmax, s->hmin = c.hmin, s->h0 = c.h0, s->MaxFixedStep = c.maxFixedStep;
        s->Increment = 0.25;
        s->StartTime = 2.0;
        // Cleared beforehand, so a nonzero value found after the call was written by this call and
        // not by the row before.
        s->ICONT[2] = s->ICONT[3] = 0;
        s->RCONT[1] = 0;
        // A leftover from an earlier run. Element 1 is in none of the expected sets, so aads14_
        // has to reset it to 0 for a first call.
        s->INFO[0] = 7;
        int ierr = -1;
        aads14_(&ierr);
        EXPECT_EQ(ierr, 0);
        std::vector<int> set;
        // Collects the numbers of the nonzero elements in rising order, the order in which the
        // rows list them.
        for (int k = 0; k < 25; ++k)
            if (s->INFO[k]) set.push_back(k + 1);
        EXPECT_EQ(set, c.info) << c.what;
        EXPECT_EQ(s->grid, c.grid_after) << c.what;
        EXPECT_EQ(s->ICONT[2], c.icont3) << c.what;
        EXPECT_EQ(s->ICONT[3], c.icont4) << c.what;
        EXPECT_EQ(s->RCONT[1], c.rcont2) << c.what;
        EXPECT_EQ(s->RCONT[6], 2.0) << c.what;
        EXPECT_EQ(s->NEQH, 3) << c.what;
    }
    // An inline method hands IDASSL the states and the part beyond F_1.
    block->ftype = 3;
    // One equation belongs to the first part, so of the 3 states 3 - 1 = 2 remain for the second
    // dimension handed over.
    block->DIM12to20[0] = 1;
    block->Algorithm = 15;
    int ierr = -1;
    aads14_(&ierr);
    EXPECT_EQ(block->methodDims[0], 3);
    EXPECT_EQ(block->methodDims[1], 2);
}

// Three of the five equation groups have a switch of their own. A group switched off gets the
// active size 0, drops out of the system size and is not requested in ICALL.
TEST_F(MethodTable, HdaeGroupsFollowTheirSwitches)
{
    ThreadCorvsimSimulator* s = block.get();
    s->ftype = 2;
    s->NXMAX = s->NX = 4;
    // Five different sizes, so a size stored in the wrong place shows up in the checks.
    const int groups[5] = {4, 1, 2, 3, 5};
    for (int k = 0; k < 5; ++k) s->DIM12to20[k] = s->activeDIM12to20[k] = groups[k];
    s->f3 = 1, s->f4 = 0, s->f5 = 1;
    s->Algorithm = 10;
    int ierr = -1;
    aads14_(&ierr);
    EXPECT_EQ(s->activeDIM12to20[2], 2);
    EXPECT_EQ(s->activeDIM12to20[3], 0);
    EXPECT_EQ(s->activeDIM12to20[4], 5);
    // The group of size 3 is switched off by f4, which leaves 4 + 1 + 2 + 0 + 5 = 12 equations
    // instead of 15.
    EXPECT_EQ(s->NEQH, 4 + 1 + 2 + 0 + 5);
    EXPECT_EQ(s->ICALL[10], 1);
    EXPECT_EQ(s->ICALL[11], 1);
    EXPECT_EQ(s->ICALL[12], 1);
    EXPECT_EQ(s->ICALL[13], 0);
    EXPECT_EQ(s->ICALL[14], 1);
    // The three dimensions given to the method equal the active sizes at positions 0, 3 and 4, so
    // the switched-off group is passed as 0 and not as 3.
    EXPECT_EQ(s->methodDims[0], 4);
    EXPECT_EQ(s->methodDims[1], 0);
    EXPECT_EQ(s->methodDims[2], 5);
}

// aads18_ selects by number when one is given. With number 0 the mode decides: 1 takes the named
// method, -1 the one after it, and 0 leaves the selection alone.
TEST_F(MethodTable, SelectionByNumberAndName)
{
    struct Case {
        int number;
        const char* name;
        int mode;
        int ierr;
        int method;
        const char* nameAfter;
    };
    // Shortened names can do, as LSODA finds LSODAR and MEX finds MEXX, but DOPRI is refused with
    // code 2 although DOPRI5 begins with it. Case matters, so lsodar is refused too. Mode -1 steps
    // on from RKFIX3 to RKFIX4, and from IDASSL, number 15, round to number 1.
    const Case cases[] = {
        {5, "", 0, 0, 5, "DOPRI5  "},         {16, "", 0, 2, 3, "x"},
        {0, "LSODA", 1, 0, 4, "LSODAR  "},    {0, "lsodar", 1, 2, 3, "lsodar"},
        {0, "DOPRI", 1, 2, 3, "DOPRI"},        {0, "DASSL", 1, 0, 8, "DASSL   "},
        {0, "MEX", 1, 0, 10, "MEXX    "},      {0, "IDASSL", -1, 0, 1, "DEABM   "},
        {0, "RKFIX3", -1, 0, 14, "RKFIX4  "},  {0, "UNKNOWN", 1, 2, 3, "UNKNOWN"},
        {0, "DEABM", 0, 0, 3, "DEABM"},
    };
    for (const Case& c : cases) {
        // The starting method for each row. A refused selection, or one that asks for nothing, is
        // recognised by the 3 still being there.
        block->Algorithm = 3;
        char name[8];
        // The name goes in as eight characters without a terminating null, blanks at the end. The
        // copy below has no limit of its own, so a name in the table may have at most eight
        // characters.
        std::memset(name, ' ', sizeof name);
        std::memcpy(name, c.name, std::strlen(c.name));
        // Marks the otherwise blank buffer in the row with the bad number 16, to see that a
        // refused number leaves the caller's name as it was.
        if (c.ierr == 2 && c.number) name[0] = 'x';
        int number = c.number, mode = c.mode, ierr = -1;
        aads18_(&number, name, &mode, &ierr, sizeof name);
        EXPECT_EQ(ierr, c.ierr) << c.name << c.number;
        EXPECT_EQ(block->Algorithm, c.method) << c.name << c.number;
        std::string expected(c.nameAfter);
        expected.resize(8, ' ');
        EXPECT_EQ(std::string(name, 8), expected) << c.name << c.number;
        // Only a successful selection writes methodName. After the other rows it still holds the
        // name of an earlier one.
        if (c.ierr == 0 && (c.number || c.mode)) {
            EXPECT_EQ(std::string(block->methodName, 8), expected);
        }
    }
}

// aads17_ records time, step, order and evaluations since its previous call, taking them from
// different places according to the method. aads15_ prepares a restart and sets that bookkeeping
// back.
TEST_F(MethodTable, PerformanceIndicatorsAndRestart)
{
    ThreadCorvsimSimulator* s = block.get();
    s->T = 3.0, s->RCONT[6] = 2.5, s->RCONT[3] = 0.1, s->ICONT[4] = 4, s->nF = 40;
    // Method 5 reports T and the order from iiord. Method 4, used next, reports the time in
    // RCONT[6] and the order in ICONT[4] instead, hence 2.5 and 4.
    s->Algorithm = 5, s->iiord = 5;
    aads17_();
    EXPECT_EQ(s->perfTime, 3.0);
    EXPECT_EQ(s->perfOrder, 5);
    EXPECT_EQ(s->perfFEvals, 40);
    EXPECT_EQ(s->perfStep, 0.1);
    // Evaluations are reported as a difference: 55 now less the 40 seen by the previous call gives
    // 15. The third call finds nF unchanged and reports 0.
    s->nF = 55, s->Algorithm = 4;
    aads17_();
    EXPECT_EQ(s->perfTime, 2.5);
    EXPECT_EQ(s->perfOrder, 4);
    EXPECT_EQ(s->perfFEvals, 15);
    s->Algorithm = 10;
    aads17_();
    EXPECT_EQ(s->perfTime, 3.0);
    EXPECT_EQ(s->perfFEvals, 0);
    s->StartTime = 1.5, s->RCONT[9] = 7, s->ICONT[6] = 2;
    // The count remembered from the last report goes back to 0, the time in RCONT[6] becomes the
    // start time, and the other control values checked here are cleared.
    aads15_();
    EXPECT_EQ(s->nFAtLastPerf, 0);
    EXPECT_EQ(s->RCONT[6], 1.5);
    EXPECT_EQ(s->RCONT[3], 0.0);
    EXPECT_EQ(s->RCONT[9], 0.0);
    EXPECT_EQ(s->ICONT[6], 0);
}

// ---- adapters and wrappers -------------------------------------------------------

using Adapters = EvaluationBlock;

// The first element of icall says how far the model has been evaluated at this point. A wrapper
// compares it with the level it needs and calls the model only when it is too low, or regardless
// of it for an output point, a Jacobian or the terminal section. model() records demand and level
// per call, so index 4 belongs to the fifth call.
TEST_F(Adapters, DemandAndCallLevelsOfEachWrapper)
{
    double t = 0.5;
    double X[2] = {1.0, 0.0}, XD[2] = {0, 0}, U[1] = {0.25};
    double out[4] = {0, 0, 0, 0};
    int status = -1;
    int one = 1;

    int icall[3] = {0, 0, 0};
    aadcbf_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(model().calls, 1);
    EXPECT_EQ(model().idemand[0], 2);
    EXPECT_EQ(model().icall[0], 0);
    EXPECT_EQ(icall[0], 2);
    EXPECT_DOUBLE_EQ(out[0], -1.5);
    EXPECT_DOUBLE_EQ(out[1], 0.25);

    // derivatives already there: no model call, the current F
    out[0] = out[1] = 9;
    // icall[0] is still 2 from the call before, so the wrapper answers from the stored F. The 9s
    // written into out show that it is really filled again.
    aadcbf_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 1);
    EXPECT_DOUBLE_EQ(out[0], -1.5);

    // outputs: level 1 only below 1
    aadcbg_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 1);
    EXPECT_DOUBLE_EQ(out[0], 2.25);
    icall[0] = 0;
    aadcbg_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 2);
    EXPECT_EQ(model().idemand[1], 1);

    // crossing functions: level 4 below 4, the caller's icall
    icall[0] = 2;
    aadcbh_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 3);
    EXPECT_EQ(model().idemand[2], 4);
    EXPECT_EQ(model().icall[2], 2);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.5);

    // output point: always, with the caller's icall
    icall[0] = 3;
    aadcbk_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 4);
    EXPECT_EQ(model().idemand[3], 3);
    EXPECT_EQ(model().icall[3], 3);
    EXPECT_DOUBLE_EQ(out[0], 1.0);

    // Jacobian: level 2 from scratch, the caller's triple untouched
    double A[4] = {7, 7, 7, 7};
    int nA = 2;
    // The factor is handed over but not yet applied: A[0] is the plain derivative -1.5. Bringing
    // it onto the diagonal is left to aadsj2_.
    double cj = 3.0;
    icall[0] = 3;
    aadcbj_(&one, icall, &t, X, XD, U, &cj, A, &nA, &status);
    EXPECT_EQ(model().calls, 5);
    EXPECT_EQ(model().idemand[4], 2);
    EXPECT_EQ(model().icall[4], 0);
    EXPECT_EQ(icall[0], 3);
    EXPECT_DOUBLE_EQ(A[0], -1.5);
    EXPECT_DOUBLE_EQ(A[3], 0.0);

    // terminal section: level 7 from scratch, only with the flag 1
    int terminal = 0;
    aadcbt_(&one, &terminal, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 5);
    terminal = 1;
    aadcbt_(&one, &terminal, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 6);
    EXPECT_EQ(model().idemand[5], 7);
    EXPECT_EQ(model().icall[5], 0);

    // close never calls the model
    int close = 3;
    block->hostSettings.level = 0;
    aadcbc_(&one, &close, &status);
    EXPECT_EQ(model().calls, 6);
}

TEST_F(Adapters, UnknownBlockNeverReachesTheModel)
{
    // 1 is the only block number there is, so 0 and 2 are its neighbours on both sides. The
    // outputs must keep their 5 and 6, since a caller could otherwise take leftovers for results.
    for (int id : {0, 2}) {
        printed().clear();
        double t = 0, X[2] = {1, 0}, XD[2] = {0, 0}, U[1] = {0}, out[2] = {5, 6};
        int icall[3] = {0, 0, 0};
        int status = -1;
        aadcbf_(&id, icall, &t, X, XD, U, out, &status);
        EXPECT_EQ(status, 999);
        EXPECT_EQ(out[0], 5);
        EXPECT_EQ(out[1], 6);
        aadcbg_(&id, icall, &t, X, XD, U, out, &status);
        EXPECT_EQ(status, 999);
        EXPECT_EQ(out[0], 5);
        EXPECT_EQ(model().calls, 0);
        EXPECT_NE(allPrinted().find("Desired KXblock number doesn't exist."), std::string::npos);
        EXPECT_NE(allPrinted().find("KXBLOCK " + std::to_string(id)), std::string::npos);
    }
}

TEST_F(Adapters, StepEventQueryAndDescriptorForms)
{
    double t = 0.5, X[2] = {1, 0}, XD[2] = {0.5, 0.125}, U[1] = {0.25}, out[2] = {5, 6};
    int one = 1, status = -1;
    iuser()[6] = 1;
    // A 1 in the third element turns the call into a query. The level 0 in the first element would
    // otherwise lead to a model call; instead the mark in iuser()[6] is taken back and the outputs
    // stay untouched.
    int query[3] = {0, 0, 1};
    aadcbf_(&one, query, &t, X, XD, U, out, &status);
    EXPECT_EQ(query[2], 1);
    EXPECT_EQ(iuser()[6], 0);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(model().calls, 0);
    int flags[3] = {0, 0, 0};
    iuser()[6] = 1;
    // Same query without a wrapper around it. The element starts at 0 here, so the 1 found
    // afterwards is the answer written by checkStepEvent.
    checkStepEvent(flags);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(iuser()[6], 0);

    // a DAE form returns F - XD on its first part
    block->ftype = 1;
    // Only the first equation counts as differential, so XD is subtracted there: -1.5 - 0.5 = -2.
    // The second keeps F = 0.25, although XD[1] is 0.125.
    block->DIM12to20[0] = 1;
    int icall[3] = {0, 0, 0};
    aadcbf_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_DOUBLE_EQ(out[0], -1.5 - 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.25);
}

TEST_F(Adapters, ModelWithoutStatesGetsTheDummyDerivative)
{
    // Without states there is nothing to evaluate: the wrapper puts a single derivative of 0 into
    // out[0] and leaves the model alone.
    iw()[0] = 0;
    double t = 0, X[2] = {1, 0}, XD[2] = {0, 0}, U[1] = {0}, out[2] = {5, 6};
    int icall[3] = {0, 0, 0}, one = 1, status = -1;
    aadcbf_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(model().calls, 0);
    // no crossing functions either: the crossing call needs the fixed-step flag
    iw()[3] = 0;
    aadcbh_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 0);
    iuser()[5] = 1;
    aadcbh_(&one, icall, &t, X, XD, U, out, &status);
    EXPECT_EQ(model().calls, 1);
    EXPECT_EQ(model().idemand[0], 4);
}

// With embedded set, the status after an output point is that of the model alone, 0 at first and
// then its failure code 1.
TEST_F(Adapters, OutputPointOnlyAsksTheControllingProgramOutsideAHost)
{
    double t = 0.5, X[2] = {1, 0}, XD[2] = {0, 0}, U[1] = {0}, W[1] = {0};
    int icall[3] = {0, 0, 0}, one = 1, status = -1;
    block->embedded = 1;
    aadcbk_(&one, icall, &t, X, XD, U, W, &status);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(W[0], 1.0);
    // a model failure is handed back unchanged
    model().status = 1;
    aadcbk_(&one, icall, &t, X, XD, U, W, &status);
    EXPECT_EQ(status, 1);
}

// With states, initializeData1 calls the model once and sets iuser()[4] as a mark. Without states
// it still returns 0, but neither calls the model nor sets the mark.
TEST_F(Adapters, InitialDataOnlyForAModelWithStates)
{
    double t = 0, X[2] = {1, 0}, XD[2] = {0, 0}, U[1] = {0};
    EXPECT_EQ(initializeData1(&t, X, XD, U, nullptr), 0);
    EXPECT_EQ(model().initializeDataCalls, 1);
    EXPECT_EQ(iuser()[4], 1);
    iuser()[4] = 0;
    iw()[0] = 0;
    EXPECT_EQ(initializeData1(&t, X, XD, U, nullptr), 0);
    EXPECT_EQ(model().initializeDataCalls, 1);
    EXPECT_EQ(iuser()[4], 0);
}

TEST_F(Adapters, PackedVectorsSplitInOrder)
{
    const double V[6] = {1, 2, 3, 4, 5, 6};
    const int n[3] = {1, 2, 3};
    double A[2], B[1], C[3];
    // The packed order differs from the argument order: V holds B first, then A, then C. With
    // lengths 1, 2 and 3, B gets 1, A gets 2 and 3, and C gets 4 to 6.
    get_kxmodel_variables(A, B, C, V, n);
    EXPECT_EQ(B[0], 1);
    EXPECT_EQ(A[0], 2);
    EXPECT_EQ(A[1], 3);
    EXPECT_EQ(C[2], 6);
}

TEST_F(Adapters, BlockNames)
{
    int id = -1, error = -1;
    // A blank name stands for the one block there is. Names are eight characters without a
    // terminator, so their length is passed along.
    aadcai_("        ", &id, &error, 8);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(error, 0);
    aadcai_("kxblock ", &id, &error, 8);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(error, 0);
    printed().clear();
    aadcai_("other   ", &id, &error, 8);
    EXPECT_EQ(error, 1);
    EXPECT_NE(allPrinted().find("KXblock other"), std::string::npos) << allPrinted();

    char name[8];
    int one = 1, two = 2;
    aadcan_(&one, name, &error, 8);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(name, 8), "kxblock ");
    aadcan_(&two, name, &error, 8);
    EXPECT_EQ(error, 1);

    aadcad_(nullptr, nullptr, name, &id, &error, 8);
    EXPECT_EQ(std::string(name, 8), "        ");
    EXPECT_EQ(id, 0);
    EXPECT_EQ(error, 0);

    // Room for eleven names of eight characters and one more byte. The '#' at index 88 shows that
    // nothing is written past the last name.
    char names[11 * 8 + 1];
    std::memset(names, '#', sizeof names);
    int ten = 10, eleven = 11;
    printed().clear();
    // Ten places are too few for the eleven names. The list is refused as a whole, so even the
    // first character stays as it was.
    aadcas_(&one, names, &ten, &error, 8);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(names[0], '#');
    EXPECT_NE(allPrinted().find("dim(SUBNAM) = 10"), std::string::npos) << allPrinted();
    aadcas_(&two, names, &eleven, &error, 8);
    EXPECT_EQ(error, 1);
    aadcas_(&one, names, &eleven, &error, 8);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(names, 16), "kxblockBkxblockC");
    EXPECT_EQ(std::string(names + 80, 8), "kxblockV");
    EXPECT_EQ(names[88], '#');
}

// ---- callbacks -------------------------------------------------------------------

using Callbacks = EvaluationBlock;

// The integrator works in scaled states, Y = X / scale, and aadsff_ converts both ways. Y = (0.25,
// 1.0) with scale 2 reaches the model as (0.5, 2.0), and its derivative -1.5 * 0.5 comes back
// divided by 2.
TEST_F(Callbacks, RightHandSideInScaledStates)
{
    scale()[0] = scale()[1] = 2.0;
    u()[0] = 0.5;
    // The 7 has to survive the call; of this array only the level in the first element is updated,
    // to 2.
    int A[3] = {0, 7, 0};
    double t = 0.5, Y[2] = {0.25, 1.0}, YDOT[2] = {0, 0};
    EXPECT_EQ(aadsff_(A, &t, Y, YDOT, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(model().lastX[0], 0.5);
    EXPECT_DOUBLE_EQ(model().lastX[1], 2.0);
    EXPECT_DOUBLE_EQ(YDOT[0], -1.5 * 0.5 / 2);
    EXPECT_DOUBLE_EQ(YDOT[1], 0.5 / 2);
    EXPECT_EQ(A[0], 2);
    EXPECT_EQ(A[1], 7);
    EXPECT_EQ(block->nF, 1);
    EXPECT_EQ(block->nFDynamics, 1);
    EXPECT_EQ(block->tInputs, 0.5);

    // the step-event query: nothing counted, YDOT as the integrator holds it
    iuser()[6] = 1;
    int Q[3] = {0, 0, 1};
    YDOT[0] = 3.0, YDOT[1] = 4.0;
    EXPECT_EQ(aadsff_(Q, &t, Y, YDOT, nullptr, nullptr), 0);
    EXPECT_EQ(Q[2], 1);
    EXPECT_EQ(YDOT[0], 3.0);
    EXPECT_EQ(YDOT[1], 4.0);
    EXPECT_EQ(block->nF, 1);

    // a failing model stops the integrator with code 12345
    model().status = 1;
    EXPECT_EQ(aadsff_(A, &t, Y, YDOT, nullptr, nullptr), 1);
    EXPECT_EQ(block->errorCode, 12345);
}

// aadsfd_ forms the residual for an implicit integrator. Its return value tells whether to stop
// and ires tells why: 0 with ires -1 lets the integrator try again, while 1 with ires -2 ends the
// run.
TEST_F(Callbacks, ResidualsOfEachForm)
{
    x()[0] = 0;
    u()[0] = 0;
    int A[3] = {0, 0, 0};
    double t = 0.5, Y[2] = {0, 0}, YP[2] = {1, 1}, DELTA[2] = {9, 9};
    int ires = 5;
    EXPECT_EQ(aadsfd_(A, &t, Y, YP, DELTA, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(ires, 0);
    EXPECT_DOUBLE_EQ(DELTA[0], -1.0);
    EXPECT_DOUBLE_EQ(DELTA[1], -1.0);

    // ftype 1: the model's F - XD, scaled
    block->ftype = 1;
    scale()[0] = scale()[1] = 2.0;
    u()[0] = 0.5;
    // In model terms X = (1, 0) and XD = (0.5, 1). The residuals are therefore (-1.5 - 0.5) / 2 =
    // -1 and (0.5 - 1) / 2 = -0.25.
    double Y1[2] = {0.5, 0}, YP1[2] = {0.25, 0.5};
    EXPECT_EQ(aadsfd_(A, &t, Y1, YP1, DELTA, &ires, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(xd()[0], 0.5);
    EXPECT_DOUBLE_EQ(DELTA[0], (-1.5 * 1.0 - 0.5) / 2);
    EXPECT_DOUBLE_EQ(DELTA[1], (0.5 - 1.0) / 2);

    // a failing model: the integrator may retry
    printed().clear();
    model().status = 1;
    EXPECT_EQ(aadsfd_(A, &t, Y1, YP1, DELTA, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(ires, -1);
    EXPECT_NE(allPrinted().find("Solver will attempt to handle this problem."), std::string::npos);

    // an impossible form never reaches the model
    model().status = 0;
    // Remembered because the calls above have already counted; only the difference shows that form
    // 3 was turned away first.
    const int calls = model().calls;
    block->ftype = 3;
    EXPECT_EQ(aadsfd_(A, &t, Y1, YP1, DELTA, &ires, nullptr, nullptr), 1);
    EXPECT_EQ(ires, -2);
    EXPECT_EQ(model().calls, calls);
    EXPECT_NE(allPrinted().find("Error should never occur: ftype must be  0, 1 or 2. (ftype = 3)"),
              std::string::npos);
}

TEST_F(Callbacks, HdaeResidualTakesTheActiveGroups)
{
    // F_1 = the first state, F_2 the second: DELTA = (F1/xscale - Y'1, F2)
    block->ftype = 2;
    const int groups[5] = {1, 1, 0, 0, 0};
    for (int k = 0; k < 5; ++k) block->DIM12to20[k] = block->activeDIM12to20[k] = groups[k];
    scale()[0] = scale()[1] = 2.0;
    u()[0] = 0.5;
    int A[3] = {0, 0, 0}, ires = 5;
    // Only the first group has a derivative and a scale: -1.5 / 2 - 0.25 = -1. The second is
    // passed on as 0.5, neither divided by 2 nor reduced by the 7 in YP[1].
    double t = 0.5, Y[2] = {0.5, 0}, YP[2] = {0.25, 7}, DELTA[2] = {9, 9};
    EXPECT_EQ(aadsfd_(A, &t, Y, YP, DELTA, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(ires, 0);
    EXPECT_DOUBLE_EQ(DELTA[0], -1.5 * 1.0 / 2 - 0.25); // the saved derivatives are 0
    EXPECT_DOUBLE_EQ(DELTA[1], 0.5);
    // a group switched off is left out
    block->activeDIM12to20[1] = 0;
    DELTA[1] = 9;
    EXPECT_EQ(aadsfd_(A, &t, Y, YP, DELTA, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(DELTA[1], 9);
}

// Before the crossing functions are evaluated, the derivatives in the value block are copied to
// the saved ones, and the model receives these same values.
TEST_F(Callbacks, CrossingFunctionsOfADaeSeeTheCurrentDerivatives)
{
    block->ftype = 1;
    xd()[0] = 0.125;
    xd()[1] = 0.25;
    int neq = 2;
    double t = 0.5, Y[2] = {1, 0}, G[2];
    EXPECT_EQ(aadsfh_(&neq, &t, Y, G, nullptr, nullptr), 0);
    EXPECT_EQ(xdSaved()[0], 0.125);
    EXPECT_EQ(model().lastXD[1], 0.25);
}

// A crossing call right after a right-hand side at the same time may pass on level 2 and spare the
// derivatives. This holds once: the next crossing call, and one at another time, start from level
// 0. None of them counts in nF.
TEST_F(Callbacks, CrossingFunctionsBuildOnThePrecedingDerivatives)
{
    int A[3] = {0, 0, 0};
    double t = 0.5, Y[2] = {1, 0}, YDOT[2], G[2];
    int neq = 2;
    aadsff_(A, &t, Y, YDOT, nullptr, nullptr);
    aadsfh_(&neq, &t, Y, G, nullptr, nullptr);
    EXPECT_EQ(model().calls, 2);
    EXPECT_EQ(model().idemand[1], 4);
    EXPECT_EQ(model().icall[1], 2);
    EXPECT_DOUBLE_EQ(G[0], 0.5);
    aadsfh_(&neq, &t, Y, G, nullptr, nullptr);
    EXPECT_EQ(model().icall[2], 0);
    double t2 = 0.75;
    aadsfh_(&neq, &t2, Y, G, nullptr, nullptr);
    EXPECT_EQ(model().icall[3], 0);
    EXPECT_EQ(block->tCrossing, 0.75);
    EXPECT_EQ(block->nF, 1);
    model().status = 1;
    aadsfh_(&neq, &t2, Y, G, nullptr, nullptr);
    EXPECT_EQ(aadsfh_(&neq, &t2, Y, G, nullptr, nullptr), 1);
}

TEST_F(Callbacks, JacobiansScaledWithTheIterationMatrixDiagonal)
{
    scale()[0] = 2.0;
    scale()[1] = 4.0;
    int neq = 2, nrpd = 3;
    double t = 0.5, Y[2] = {1, 0}, YP[2] = {0, 0}, cj = 10.0;
    // Stored by columns with three places each, so column 2 starts at PD[3]. PD[2] is the unused
    // third place of column 1 and must keep its 9.
    double PD[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(aadsj1_(&neq, &t, Y, PD, &nrpd, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(PD[0], -1.5);
    EXPECT_DOUBLE_EQ(PD[4], 0.0);
    EXPECT_EQ(PD[2], 9); // outside the n x n part
    // The iteration matrix is the Jacobian less cj on the diagonal: -1.5 - 10 = -11.5 and 0 - 10 =
    // -10. The scales 2 and 4 cancel on the diagonal and have only zeros to act on beside it.
    EXPECT_EQ(aadsj2_(&neq, &t, Y, YP, PD, &nrpd, &cj, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(PD[0], -11.5);
    EXPECT_DOUBLE_EQ(PD[1], 0.0);
    EXPECT_DOUBLE_EQ(PD[3], 0.0);
    EXPECT_DOUBLE_EQ(PD[4], -10.0);
    model().status = 1;
    EXPECT_EQ(aadsj2_(&neq, &t, Y, YP, PD, &nrpd, &cj, nullptr, nullptr), 1);
}

// A block that answers the sparse Jacobian for the pattern it is handed:
// entry k is the value given for it, whatever the states.
const double kSparseValues[4] = {1.0, 2.0, 3.0, 7.0};

// Stands in front of the ordinary block entry: it fills in the sparse values when a buffer is
// offered, then passes the call on, so counting and the status set by a test keep working.
void sparseEntry(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                 double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                 double* DUSER, int* IUSER, char** CUSER, int* QiErr)
{
    // The buffer is there only while a sparse Jacobian is being asked for. Any other call finds a
    // null pointer and goes straight through.
    if (tempData.jacobianPatternValues)
        for (int k = 0; k < tempData.jacobianPatternCount && k < 4; ++k)
            tempData.jacobianPatternValues[k] = kSparseValues[k];
    kxblock_(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, QiErr);
}

// Triplets in the scaled states: df_r/dx_c times xscale(c)/xscale(r), -CJ on
// the diagonal of the ODE's iteration matrix, an entry outside the states
// left as the model gave it.
TEST_F(Callbacks, SparseJacobianValuesInScaledStates)
{
    scale()[0] = 2.0;
    scale()[1] = 4.0;
    kxSetBlockEntry(sparseEntry);
    int neq = 2;
    double t = 0.5, Y[2] = {1, 0}, YP[2] = {0, 0}, cj = 10.0;
    // Rows and columns count from 0, so the triplets are (0,0), (1,0), (0,1) and (2,0). Row 2 does
    // not exist with two states, and that entry must come through unscaled.
    int rows[4] = {0, 1, 0, 2}, columns[4] = {0, 0, 1, 0}, count = 4;
    double values[4] = {0, 0, 0, 0};
    EXPECT_EQ(aadsjSparse1_0_(0, &neq, &t, Y, values, rows, columns, &count, nullptr, nullptr,
                              nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(values[0], 1.0);
    EXPECT_DOUBLE_EQ(values[1], 2.0 * 2.0 / 4.0);
    EXPECT_DOUBLE_EQ(values[2], 3.0 * 4.0 / 2.0);
    EXPECT_EQ(values[3], 7.0);
    // The values still hold the scaled results of the first call. The entry writes the raw ones
    // again, so the scaling is not applied twice, and only the triplet on the diagonal loses cj.
    EXPECT_EQ(aadsjSparse2_(&neq, &t, Y, YP, values, rows, columns, &count, &cj, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(values[0], 1.0 - 10.0);
    EXPECT_DOUBLE_EQ(values[1], 1.0);
    EXPECT_DOUBLE_EQ(values[2], 6.0);
    EXPECT_EQ(values[3], 7.0);
    // the block's buffers are taken back after the call
    EXPECT_EQ(tempData.jacobianPatternValues, nullptr);
    model().status = 1;
    EXPECT_EQ(aadsjSparse2_(&neq, &t, Y, YP, values, rows, columns, &count, &cj, nullptr, nullptr), 1);
    EXPECT_EQ(block->errorCode, 12345);
    // Takes the override out again for the tests that follow. The checks above do not leave the
    // function, so this line is reached even after one has failed.
    kxSetBlockEntry(nullptr);
}

TEST_F(Callbacks, OutputDerivativesAndInitialData)
{
    scale()[0] = scale()[1] = 2.0;
    at(block->yScaled)[0] = 0.5;
    at(block->yScaled)[1] = 0;
    u()[0] = 1.0;
    KxWorkIndex index = 0;
    int ierr = -1;
    // aads16_ goes from the scaled states to scaled derivatives and returns where they are stored
    // instead of copying them. The state 0.5 becomes X = 1, hence -1.5 / 2.
    aads16_(&index, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(index, block->F);
    EXPECT_DOUBLE_EQ(F()[0], -1.5 / 2);
    EXPECT_DOUBLE_EQ(F()[1], 1.0 / 2);

    initializeData2(0.0);
    initializeData3(0.0);
    EXPECT_EQ(model().initializeDataCalls, 2);
}

TEST_F(Callbacks, ExtrapolationRightHandSideAssemblesItsRequests)
{
    scale()[0] = scale()[1] = 2.0;
    u()[0] = 0.5;
    int A[3] = {0, 0, 0};
    int B[3] = {1, 0, 0};
    double t = 0.5, Y[2] = {0.5, 0}, out[4] = {9, 9, 9, 9};
    // an ODE: as the right-hand side
    EXPECT_EQ(aadsfe_(A, B, &t, Y, out, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(out[0], -1.5 * 1.0 / 2);
    EXPECT_DOUBLE_EQ(out[1], 0.5 / 2);
    // an HDAE with the first group only: requests recorded, 2 as 1
    block->ftype = 2;
    // The three requests end in ICALL at 10, 13 and 14, where any nonzero request is stored as 1.
    // The 2 checks this conversion.
    B[0] = 2, B[1] = 1, B[2] = 0;
    out[0] = out[1] = 9;
    EXPECT_EQ(aadsfe_(A, B, &t, Y, out, nullptr, nullptr), 0);
    EXPECT_EQ(block->ICALL[10], 1);
    EXPECT_EQ(block->ICALL[13], 1);
    EXPECT_EQ(block->ICALL[14], 0);
    EXPECT_DOUBLE_EQ(out[0], -1.5 * 1.0 / 2);
    EXPECT_EQ(block->nF, 2);
}

TEST_F(Callbacks, InlineIntegrationStep)
{
    block->ftype = 3;
    int A[3] = {0, 0, 0};
    double t = 0.5, X[2] = {1, 0}, XDV[2] = {0.25, 0.5}, W[12] = {0};
    // With two states this asks for 12 values while the iteration area holds 11. The step is
    // refused through ires = -2 with return value 0, before the model is called.
    int nwiter = 5 * KERNELBLOCK_NX + 2;
    int ires = 7;
    block->inlineIterationLength = 5 * KERNELBLOCK_NX + 1;
    block->inlineIterationArea = block->F; // any real area of the instance, unused here
    printed().clear();
    EXPECT_EQ(aadsfi_(A, &t, X, XDV, W, &nwiter, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(ires, -2);
    EXPECT_EQ(model().calls, 0);
    EXPECT_NE(allPrinted().find("nwiter (=12) > niter (11)"), std::string::npos) << allPrinted();
    // With no iteration values to handle, the same call goes through and gives the model the
    // states and derivatives of its arguments.
    nwiter = 0;
    EXPECT_EQ(aadsfi_(A, &t, X, XDV, W, &nwiter, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(ires, 0);
    EXPECT_EQ(model().lastXD[0], 0.25);
    EXPECT_EQ(model().lastX[0], 1.0);
    block->ftype = 0;
    printed().clear();
    EXPECT_EQ(aadsfi_(A, &t, X, XDV, W, &nwiter, &ires, nullptr, nullptr), 1);
    EXPECT_EQ(ires, -2);
    EXPECT_NE(allPrinted().find("ftype must be  3. (ftype = 0)"), std::string::npos);
}

TEST(IntegratorHooks, TheKernelInstallsItsOwnEntries)
{
    // A copy of the table and not the pointer, because the install that follows changes what the
    // pointer leads to. The last line puts the copy back for other tests.
    const IntegratorKernelHooks saved = *rpdKernelHooks();
    kxInstallIntegratorHooks();
    const IntegratorKernelHooks* hooks = rpdKernelHooks();
    EXPECT_EQ(hooks->checkStepEvent, &checkStepEvent);
    EXPECT_EQ(hooks->initializeData2, &initializeData2);
    EXPECT_EQ(hooks->initializeData3, &initializeData3);
    EXPECT_EQ(hooks->crossing, &aadsfh_);
    rpdInstallKernelHooks(&saved);
}

}  // namespace
}  // namespace kxtest
