// Consistent start values on the kernel's test block (x1' = -k*x1, x2' = u,
// y1 = 2*x1 + u, y2 = x2, w = x1 + x2, crossing x1 - 0.5): classification,
// range repair, the action and its text, solving, events during the
// calculation, write-back and the printouts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxcheck.h"
#include "kxcrvo.h"
#include "kxinit.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "kxuse1.h"
#include "rsyaux.h"

/* The block entry (kxblock5.h, whose declarations clash with kxres.h). */
extern "C" void kxblock_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                         double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                         double* DUSER, int* IUSER, char** CUSER, int* QiErr);

namespace kxtest {
namespace {

// The numbers go straight into the kind byte of a record row, so they must keep these values. What
// a kind means depends on the row: a FREE or DESIRED parameter, state or input counts as an
// unknown (tuner), while a FIXED derivative, output or auxiliary counts as a condition to be met
// (residue).
enum Kind { FIXED = 0, FREE = 1, DESIRED = 2, CONTINUING = 3 };

// The test block's rows in the order an input file lists them.
struct Row {
    const char* name;
    // 1 parameter, 2 state, 3 state derivative, 4 output, 5 input, 6 auxiliary variable. The input
    // row stands before the outputs, so rows are not sorted by this number.
    int category;
    double value;
};
// The derivatives, outputs and w are 0.0 although the model gives -1.5, 2.0 and 1.0 for der(x1),
// y1 and w. A test can therefore tell whether a calculation wrote the record back. The row
// positions matter too: the nominal test relies on u, y1, y2 and w being rows 5 to 8.
const Row kRows[] = {
    {"k", 1, 1.5},       {"x1", 2, 1.0}, {"x2", 2, 0.0}, {"der(x1)", 3, 0.0}, {"der(x2)", 3, 0.0},
    {"u", 5, 0.0},       {"y1", 4, 0.0}, {"y2", 4, 0.0}, {"w", 6, 0.0},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// A hand-made input-file record for the test block with the default kinds.
struct Record {
    // Holds bare pointers into the vectors below. A copied Record would still point into its
    // source, so each test builds its own.
    AcorvsimRecord r{};
    // Owns the text that the entries of pointers refer to.
    std::vector<std::string> names;
    std::vector<char*> pointers;
    std::vector<AcorvsimInitialEntry> data;
    // Builds the rows first and links them once at the end, because the vectors can move their
    // storage while they grow.
    Record()
    {
        for (const Row& row : kRows) {
            names.push_back(row.name);
            AcorvsimInitialEntry e{};
            e.value = row.value;
            e.category = static_cast<unsigned char>(row.category);
            // Calculated quantities start FREE and given ones FIXED. With these defaults there is
            // no tuner and no residue, so an unchanged record asks for a plain model evaluation.
            e.kind = row.category == 3 || row.category == 4 || row.category == 6 ? FREE : FIXED;
            data.push_back(e);
        }
        sync();
    }
    // Must run after each change to names or to the size of data: a growing vector moves its
    // elements, and a reassigned string may move its characters, which leaves the old addresses in
    // r dangling.
    void sync()
    {
        pointers.clear();
        for (std::string& n : names) pointers.push_back(&n[0]);
        r.initialName = pointers.data();
        r.initialData = data.data();
        // The counts per category stay those of the model while ni follows the rows. A row added
        // by a test therefore makes the record disagree with its own counts.
        r.np = 1, r.nx = 2, r.nu = 1, r.ny = 2, r.nw = 1;
        r.ni = static_cast<int>(data.size());
    }
    // Linear search by name. The reference points into data and is valid until a row is added.
    AcorvsimInitialEntry& operator[](const char* name)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return data[i];
        // An unknown name fails the test without ending it; returning the first row keeps the
        // reference valid for the caller.
        ADD_FAILURE() << "no row " << name;
        return data[0];
    }
    // After this the row is found under its new name only. The sync is needed because a longer
    // name gets new storage.
    void rename(const char* name, const std::string& to)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) names[i] = to;
        sync();
    }
    AcorvsimRecord* get() { return &r; }
};

// The test block opened, checked and prepared as a run would before its
// initial values.
class InitialValues : public KernelBlockTest {
protected:
    // The calls build on each other: the block is opened, then given its run settings, then
    // checked and prepared. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        // The status starts at -1, so a call that never writes it fails the check for 0.
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        ASSERT_EQ(ierr, 0) << allPrinted();
        ThreadCorvsimSimulator* s = block.get();
        // 2 / 0.5 gives the 4 intervals. The tolerance is the one quoted as 1.000000e-06 in the
        // solver texts expected further down.
        s->StopTime = 2, s->Increment = 0.5, s->nInterval = 4, s->Tolerance = 1e-6;
        aadsbc_(&ierr);
        ASSERT_EQ(ierr, 0) << allPrinted();
        int status = -1;
        aadsbi_(&status);
        ASSERT_EQ(status, 0) << allPrinted();
        // Drops the text of the preparation, so that the tests search only what their own calls
        // print.
        printed().clear();
    }
    // The model is closed while the block is still there; the base class is torn down last.
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        closeKernelModel();
        KernelBlockTest::TearDown();
    }
    // The index comes from the block and the address is looked up on each call. The second
    // argument goes with the element type: 3 for double here, 1 for int below.
    double* reals(KxWorkIndex i) { return static_cast<double*>(rsyWorkAddress(i, 3)); }
    int* ints(KxWorkIndex i) { return static_cast<int*>(rsyWorkAddress(i, 1)); }
    double* x0() { return reals(block->x0); }
    double* dp() { return reals(block->dpIndex); }
    // The tests use three slots: [7] is 1 after an evaluation, [8] grows over a solve, and [10] is
    // the flag of a continued run. Slot [10] outlives a calculation, so loops over cases clear it.
    int* iuser() { return block->basicI; }
    // The pieces printed at a severity, joined.
    std::string printedAt(int severity)
    {
        // A message may arrive in several pieces. Joining them lets a search match text that runs
        // across a piece boundary. Severity 0 carries the progress texts and 2 the errors.
        std::string all;
        for (const Printed& p : printed())
            if (p.severity == severity) all += p.text;
        return all;
    }
    bool has(const std::string& text) { return allPrinted().find(text) != std::string::npos; }
};

// The action follows from the number of tuners and residues: 0 and 0 is evaluated directly, 1 and
// 1 goes to the nonlinear solver, 2 and 3 is refused as overconstrained. The case with more tuners
// than residues is covered by the optimisation tests.
TEST_F(InitialValues, ActionChoiceWithEveryText)
{
    struct Case {
        const char* label;
        // Only the rows that differ from the default kinds are listed.
        std::vector<std::pair<const char*, int>> kinds;
        std::vector<std::pair<const char*, double>> values;
        // 0 for an ODE. With 1 a problem that needs a solver is refused, although the same kinds
        // are accepted for 0.
        int ftype;
        int result;
        int severity;
        // A null text means that no solving message may appear at all.
        const char* text;
    };
    // In the overconstrained case x1 and x2 are the two tuners, and der(x1), y1 and w the three
    // residues. In the third case the DESIRED y2 and w are no residues, so the problem stays 1 by
    // 1 and both are reported as ignored.
    const Case cases[] = {
        {"evaluate only", {}, {}, 0, 0, 0, nullptr},
        {"nonlinear", {{"x1", FREE}, {"y1", FIXED}}, {{"y1", 3.0}}, 0, 0, 0,
         "... solving initial value problem with non-linear equation solver\n"
         "    (1 non-linear equations, tolerance=1.000000e-06).\n"},
        {"nonlinear ignoring desired values",
         {{"x1", FREE}, {"y1", FIXED}, {"y2", DESIRED}, {"w", DESIRED}}, {{"y1", 3.0}}, 0, 0, 0,
         "... solving initial value problem with non-linear equation solver\n"
         "    (1 non-linear equations, tolerance=1.000000e-06,\n"
         "     2 desired values are ignored).\n"},
        {"not well-defined", {{"x1", FREE}, {"x2", FREE}, {"der(x1)", FIXED}, {"y1", FIXED}, {"w", FIXED}},
         {}, 0, 1, 2,
         "Initial value problem is not well-defined:\n   Number of free or desired\n       "
         "states, parameters and inputs     = 2 (nTuner)\n   Number of fixed state derivatives,\n"
         "       outputs and auxiliary variables   = 3 (nResidue)\n\nOne of the following "
         "relations must hold:\n   - nTuner=0 and nResidue=0 (is directly solved)\n   - "
         "nTuner=nResidue (is solved by non-linear equation solver)\n   - nTuner>nResidue (is "
         "solved by optimization)\n\nIf e.g., nTuner < nResidue, the problem is "
         "overconstrained.\n"},
        {"only for ODEs", {{"x1", FREE}, {"y1", FIXED}}, {}, 1, 1, 2,
         "Presently, initial value calculation via optimization or solution\nof a non-linear "
         "equation is only possible for ODEs. Since the \nmodel is no ODE, the initial value "
         "calculation is stopped\n"},
        {"continued run", {{"x2", CONTINUING}}, {{"x2", 0.25}}, 0, 0, 0,
         "... starting from known values.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Record record;
        for (auto& k : c.kinds) record[k.first].kind = static_cast<unsigned char>(k.second);
        for (auto& v : c.values) record[v.first].value = v.second;
        block->ftype = c.ftype;
        // The cases share one block, so a flag left by a continued run would change how the next
        // case starts.
        iuser()[10] = 0;
        printed().clear();
        // The call counter is compared rather than reset, since the preparation and earlier cases
        // have already raised it.
        const int callsBefore = kernelblockControl()->calls;
        EXPECT_EQ(kxInitial2(record.get(), 0, 0), c.result) << allPrinted();
        if (c.text) {
            EXPECT_NE(printedAt(c.severity).find(c.text), std::string::npos) << allPrinted();
        } else {
            EXPECT_EQ(allPrinted().find("... solving"), std::string::npos) << allPrinted();
        }
        if (c.result != 0) {
            // refused before the model is started
            EXPECT_EQ(kernelblockControl()->calls, callsBefore);
        }
        // Put back before the next case and before the model is closed.
        block->ftype = 0;
    }
}

// With x1 = 1, x2 = 0, u = 0 and k = 1.5 the model gives der(x1) = -1.5*1 = -1.5, y1 = 2*1 + 0 = 2
// and w = 1 + 0 = 1. These numbers are exact in binary, so they are compared without a tolerance.
TEST_F(InitialValues, EvaluationOnlyFillsTheRecordFromTheModel)
{
    Record record;
    block->lw = block->lres = 1;
    EXPECT_EQ(kxInitial(record.get(), 0), 0) << allPrinted();
    EXPECT_EQ(record["der(x1)"].value, -1.5);
    EXPECT_EQ(record["y1"].value, 2.0);
    EXPECT_EQ(record["w"].value, 1.0);
    EXPECT_EQ(iuser()[7], 1);
}

// x2 = 0.25 is taken from the record into the state vector, unlike a FIXED state, which starts
// from the model's own value. The auxiliary then follows as w = 1 + 0.25 = 1.25.
TEST_F(InitialValues, ContinuedRunTakesItsValuesAndSetsTheFlag)
{
    Record record;
    record["x2"].kind = CONTINUING;
    record["x2"].value = 0.25;
    record["y2"].kind = CONTINUING;
    // Deliberately at odds with x2 = 0.25: since y2 = x2, a 7.0 left in the record would show that
    // the outputs were not evaluated again.
    record["y2"].value = 7.0;
    EXPECT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    EXPECT_EQ(iuser()[10], 1);
    EXPECT_EQ(x0()[1], 0.25);
    // the output was evaluated again from the continued state
    EXPECT_EQ(record["y2"].value, 0.25);
    EXPECT_EQ(record["w"].value, 1.25);
}

// The record has 9 rows. One variable gives row 9 - 2 = 7, which is y2, and two variables start at
// row 9 - 4 = 5, which is u. A solver is not needed with the default kinds, so the calculation
// succeeds although ftype is 1.
TEST_F(InitialValues, DaeIterationVariablesTakeTheCollectedNominals)
{
    // a DAE with one variable in its second group: the row n_rows - 2 takes
    // the first nominal the diagnostics collected; the table's end is kept
    DiagnosticsUtilities diagnostics{};
    // One entry only, so the capacity given in the cases must not exceed 1.
    double nominals[1] = {5.0};
    // The block's own pointers are saved because the replacements live on this test's stack and
    // must not be seen when the model is closed.
    DiagnosticsUtilities* own = block->diagnostics;
    double* ownNominals = block->iterationNominals;
    block->diagnostics = &diagnostics;
    block->iterationNominals = nominals;
    block->ftype = 1;
    struct Case {
        int groupSize, capacity;
        double y2Nominal, wNominal;
    };
    // y2 gets its nominal only if there is one variable and one collected entry. With capacity 0
    // there is nothing to take, with group size 0 no row to fill, and with 2 the rows lie further
    // up.
    const Case cases[] = {{1, 1, 5.0, 0.0}, {1, 0, 0.0, 0.0}, {0, 1, 0.0, 0.0}, {2, 1, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groupSize << " " << c.capacity);
        block->DIM12to20[1] = c.groupSize;
        diagnostics.iterationNameCapacity = c.capacity;
        Record record;
        EXPECT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
        EXPECT_EQ(record["y2"].nominal, c.y2Nominal);
        EXPECT_EQ(record["w"].nominal, c.wNominal);
        // with two, rows 5 and 6: the first takes the one entry there is
        if (c.groupSize == 2) {
            EXPECT_EQ(record["u"].nominal, 5.0);
            EXPECT_EQ(record["y1"].nominal, 0.0);
        }
    }
    // These restores are reached on a failed check too, because the loop uses EXPECT and not
    // ASSERT.
    block->ftype = 0;
    block->DIM12to20[1] = 0;
    block->diagnostics = own;
    block->iterationNominals = ownNominals;
}

// x1 has the range 1 to 2. A fixed value 1e-6 outside is moved onto the nearer bound, one 1e-3
// outside is refused, and a continued run keeps its value and ignores the range. The range message
// is printed in each of these cases.
TEST_F(InitialValues, RangeRepairs)
{
    struct Case {
        double value;
        int kind;
        int result;
        // Whether the text about moving into the range must be there; false means it must be
        // absent. The next field does the same for the text about ignoring the range.
        bool moved;
        bool ignored;
        // The record's x1 after the call, and below it the state vector's x1. The two differ for a
        // fixed state, which is repaired in the record but not copied into the vector.
        double recordAfter;
        double x1After;
    };
    // the record is kept, so it shows the repaired value; a fixed state
    // starts from the model's own value, a continued one from the record
    const Case cases[] = {
        {1.0 - 1e-6, FIXED, 0, true, false, 1.0, 1.0},
        {2.0 + 1e-6, FIXED, 0, true, false, 2.0, 1.0},
        {1.0 - 1e-3, FIXED, 1, false, false, 1.0 - 1e-3, 1.0},
        {2.5, FIXED, 1, false, false, 2.5, 1.0},
        {0.75, CONTINUING, 0, false, true, 0.75, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Record record;
        record["x1"].value = c.value;
        record["x1"].kind = static_cast<unsigned char>(c.kind);
        record["x1"].minimum = 1.0;
        record["x1"].maximum = 2.0;
        record["x1"].nominal = 1.0;
        iuser()[10] = 0;
        // Sets the model's own start value, which the fixed cases must still show afterwards.
        x0()[0] = 1.0;
        printed().clear();
        EXPECT_EQ(kxInitial2(record.get(), 0, 1), c.result) << allPrinted();
        char expected[200];
        // Built with %e like the message itself, so 1.0 - 1e-6 is expected as 9.999990e-01.
        std::snprintf(expected, sizeof expected,
                      "Initial value x1 = %e is not in the\ndefined range %e ... %e\n", c.value, 1.0,
                      2.0);
        EXPECT_NE(printedAt(2).find(expected), std::string::npos) << allPrinted();
        EXPECT_EQ(printedAt(2).find("Moving into range.\n") != std::string::npos, c.moved);
        EXPECT_EQ(printedAt(2).find("Ignoring the range for continue simulation.\n") !=
                      std::string::npos,
                  c.ignored);
        EXPECT_EQ(x0()[0], c.x1After);
        EXPECT_EQ(record["x1"].value, c.recordAfter);
    }
}

// A start value that is no finite number is refused before the model runs;
// a point the model computes with one (y1 = 2 x1 overflows) is no initial
// point, and the record keeps its values.
TEST_F(InitialValues, ValuesThatAreNotFiniteAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* row;
        double value;
        const char* message;
    } cases[] = {
        {"k", std::nan(""), "Initial value k = nan is not a finite number.\n"},
        {"x1", inf, "Initial value x1 = inf is not a finite number.\n"},
        {"u", -inf, "Initial value u = -inf is not a finite number.\n"},
        {"der(x2)", std::nan(""), "Initial value der(x2) = nan is not a finite number.\n"},
        // a fixed state starts from the model's own value
        {"x1", 1e308, "Calculated value y1 = inf is not a finite number.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Record record;
        record[c.row].value = c.value;
        // Only the finite case may reach the state vector: 1e308 is a valid double, but y1 = 2e308
        // lies beyond the largest one (about 1.8e308) and becomes inf. The other cases start from
        // 1.0, so the refusal can come only from the record.
        x0()[0] = std::isfinite(c.value) ? c.value : 1.0;
        iuser()[10] = 0;
        printed().clear();
        EXPECT_EQ(kxInitial2(record.get(), 0, 0), 1);
        EXPECT_NE(printedAt(2).find(c.message), std::string::npos) << allPrinted();
        // A refused calculation must not write back: a successful one from x1 = 1 would have put
        // 2.0 here.
        EXPECT_EQ(record["y1"].value, 0.0);
    }
    // Takes the 1e308 of the last case out of the state vector again.
    x0()[0] = 1.0;
}

// Two tuners and two residues, so the nonlinear solver is chosen. It starts from x1 = 1 and k =
// 1.5, where der(x1) = -1.5 and y1 = 2.
TEST_F(InitialValues, NonlinearSolveToKnownSolution)
{
    // k and x1 from der(x1) = -k*x1 = -4 and y1 = 2*x1 = 4: x1 = 2, k = 2
    Record record;
    record["k"].kind = FREE;
    record["x1"].kind = FREE;
    // The nominal must turn up as the scale of the first state, which is checked below.
    record["x1"].nominal = 2.0;
    record["der(x1)"].kind = FIXED;
    record["der(x1)"].value = -4.0;
    record["y1"].kind = FIXED;
    record["y1"].value = 4.0;
    // Only growth is checked, as the number of steps the solver takes is not fixed here.
    const int changes = iuser()[8];
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    EXPECT_NEAR(record["x1"].value, 2.0, 1e-6);
    EXPECT_NEAR(record["k"].value, 2.0, 1e-6);
    // The solution has to reach three places: the record, the parameter vector and the state
    // vector. The run reads the vectors, so checking the record alone would not be enough.
    EXPECT_NEAR(dp()[0], 2.0, 1e-6);
    EXPECT_NEAR(x0()[0], 2.0, 1e-6);
    EXPECT_NEAR(record["w"].value, 2.0, 1e-6);
    EXPECT_EQ(reals(block->xscale)[0], 2.0);
    EXPECT_GT(iuser()[8], changes);
    EXPECT_TRUE(has("... initial value problem successfully solved with ")) << allPrinted();
    // A clean solve prints nothing at severity 1.
    EXPECT_EQ(printedAt(1), "");
}

TEST_F(InitialValues, LogFlagsOfTheNonlinearSolve)
{
    // 0x100 the data structure once, 0xC0 every evaluation with its table,
    // 0x40 the summary
    Record record;
    record["x1"].kind = FREE;
    record["y1"].kind = FIXED;
    record["y1"].value = 3.0;
    // 0x1C0 = 0x100 + 0x80 + 0x40, so the three outputs are requested together.
    block->debug = 0x1C0;
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    const std::string all = allPrinted();
    EXPECT_NE(all.find("\nInitial value data structure:\n\n"), std::string::npos);
    // First and last occurrence are the same position, which proves the structure is printed once
    // and not with each evaluation.
    EXPECT_EQ(all.find("Initial value data structure"), all.rfind("Initial value data structure"));
    EXPECT_NE(all.find("\n... model evaluation 1 of initial value calculation:\n"
                       "    tuners    values      |tuner-initial| | residues from  residue values\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n"),
              std::string::npos);
    EXPECT_NE(all.find("  Number of model evaluations                      = "), std::string::npos);
    // The summary takes the place of the one-line success message.
    EXPECT_EQ(all.find("... initial value problem successfully solved with"), std::string::npos);
}

TEST_F(InitialValues, SteadyStateWithAZeroTarget)
{
    // der(x1) = -1.5*x1 = 0 with a zero nominal: the residue is the plain
    // difference and the state goes to 0 (from below the crossing, no event);
    // a free state starts from the model's value, its record value is the
    // desired one
    Record record;
    record["x1"].kind = FREE;
    // The start lies below the crossing at 0.5. From the default 1.0 the way to 0 would pass it
    // and trigger the event that the last check rules out.
    x0()[0] = 0.3;
    record["der(x1)"].kind = FIXED;
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    EXPECT_NEAR(record["x1"].value, 0.0, 1e-9);
    EXPECT_FALSE(has("Handling event during initialization")) << allPrinted();
}

// The crossing function x1 - 0.5 goes from 0.5 to -0.1. The model must then be evaluated again
// with the new event state until a pass finds no further sign change.
TEST_F(InitialValues, EventPassDuringTheSolve)
{
    // y1 = 2*x1 = 0.8 moves x1 from 1 to 0.4, across the crossing at 0.5
    Record record;
    record["x1"].kind = FREE;
    record["y1"].kind = FIXED;
    record["y1"].value = 0.8;
    const int callsBefore = kernelblockControl()->calls;
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    EXPECT_NEAR(record["x1"].value, 0.4, 1e-9);
    EXPECT_TRUE(has("Handling event during initialization\n")) << allPrinted();
    EXPECT_GT(kernelblockControl()->calls, callsBefore);
    const int* roots = ints(block->JROOT);
    EXPECT_EQ(roots[0], 0);  // the second pass found no further crossing
}

TEST_F(InitialValues, EventDirections)
{
    // the crossing pair z = x1 - 0.5 with chosen directions, moved by hand
    struct Case {
        int direction;
        double from, to;
        int event;
    };
    const Case cases[] = {
        {+1, 1.0, 0.4, 1}, {+1, 0.4, 1.0, 0}, {-1, 0.4, 1.0, 1},
        {-1, 1.0, 0.4, 0}, {0, 1.0, 0.4, 1},  {0, 0.4, 1.0, 1},
        {+1, 1.0, 0.6, 0},
    };
    int status = -1;
    // This test calls the event functions directly and not through kxInitial2, so it starts the
    // model itself.
    aadsbj_(&status);
    ASSERT_EQ(status, 0);
    int* directions = ints(block->HCROSS);
    const int* roots = ints(block->JROOT);
    // Has no defined content until InitializeStruct has run; kxInitialClose at the end releases
    // it.
    InitialValueStruct s;
    InitializeStruct(&s);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.from << " " << c.to);
        // The test block has a pair of crossing entries, and both get the same direction.
        directions[0] = directions[1] = c.direction;
        x0()[0] = c.from;
        // Records the crossing values at the old state. It has to come before x1 is moved, as the
        // handler compares the new values against these.
        kxInitialHandleEventInit();
        x0()[0] = c.to;
        printed().clear();
        // Neither 0 nor 1, so the handler must write its answer in each case.
        int event = -1;
        EXPECT_EQ(kxInitialHandleEvent(&event, &s), 0);
        EXPECT_EQ(event, c.event);
        EXPECT_EQ(roots[0], c.event);
        EXPECT_EQ(has("Handling event during initialization\n"), c.event == 1);
    }
    int event = 0;
    // A null event pointer or a null working record is reported as an error with 1.
    EXPECT_EQ(kxInitialHandleEvent(nullptr, &s), 1);
    EXPECT_EQ(kxInitialHandleEvent(&event, nullptr), 1);
    kxInitialClose(&s);
}

// y1 = 3 gives x1 = 3/2 = 1.5 and der(x1) = -1.5*1.5 = -2.25. After the call the kinds are the
// defaults again and the weights 0, whether or not the values are kept.
TEST_F(InitialValues, ResetKindsAndKeepRecord)
{
    for (int keep = 0; keep <= 1; ++keep) {
        SCOPED_TRACE(keep);
        Record record;
        record["x1"].kind = FREE;
        // A weight on a FREE row, set to show that the reset clears it there as well as on the
        // DESIRED y2.
        record["x1"].weight = 0.5;
        record["y1"].kind = FIXED;
        record["y1"].value = 3.0;
        record["y2"].kind = DESIRED;
        record["y2"].weight = 2.0;
        // The first round leaves 1.5 in the state vector. Without this the second round would
        // start at the solution and prove nothing about the solve.
        x0()[0] = 1.0;
        ASSERT_EQ(kxInitial2(record.get(), 1, keep), 0) << allPrinted();
        EXPECT_NEAR(x0()[0], 1.5, 1e-9);
        EXPECT_EQ(record["x1"].kind, FIXED);
        EXPECT_EQ(record["x1"].weight, 0.0);
        EXPECT_EQ(record["y1"].kind, FREE);
        EXPECT_EQ(record["y2"].kind, FREE);
        EXPECT_EQ(record["y2"].weight, 0.0);
        EXPECT_EQ(record["der(x1)"].kind, FREE);
        // Keeping the record concerns the values only: the state vector is solved to 1.5 in both
        // rounds.
        if (keep) {
            EXPECT_EQ(record["x1"].value, 1.0);
            EXPECT_EQ(record["y1"].value, 3.0);
            EXPECT_EQ(record["der(x1)"].value, 0.0);
        } else {
            EXPECT_NEAR(record["x1"].value, 1.5, 1e-9);
            EXPECT_NEAR(record["der(x1)"].value, -2.25, 1e-8);
        }
    }
    // without resetKinds the kinds stay
    Record record;
    record["x1"].kind = FREE;
    record["y1"].kind = FIXED;
    record["y1"].value = 3.0;
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0);
    EXPECT_EQ(record["x1"].kind, FREE);
    EXPECT_EQ(record["y1"].kind, FIXED);
}

// The third row of category 2 is found by counting the rows, since nx in the record still says 2.
TEST_F(InitialValues, ARecordLargerThanTheModelIsRefused)
{
    Record record;
    record.names.push_back("x3");
    AcorvsimInitialEntry extra{};
    extra.category = 2;
    record.data.push_back(extra);
    // Both vectors have grown and may have moved, and ni must become 10.
    record.sync();
    EXPECT_EQ(kxInitial2(record.get(), 0, 0), 1);
    EXPECT_NE(printedAt(2).find("The initial values do not fit the model: 3 values of category 2,\n"
                                "but the model has 2.\n"),
              std::string::npos)
        << allPrinted();
    EXPECT_EQ(kxInitial2(nullptr, 0, 0), 1);
}

// The name has 2 + 600 + 3 = 605 characters, far more than a line of the tables usually holds. It
// has to appear whole in the range message and in the tuner table.
TEST_F(InitialValues, AVeryLongNameIsPrintedWhole)
{
    const std::string longName = "a." + std::string(600, 'n') + ".x1";
    Record record;
    record.rename("x1", longName);
    record[longName.c_str()].kind = FREE;
    record[longName.c_str()].minimum = 0.0;
    record[longName.c_str()].maximum = 1.0;
    // Just above the maximum, so that the repair message with the name is printed before the
    // solve.
    record[longName.c_str()].value = 1.0 + 1e-6;
    record["y1"].kind = FIXED;
    // Gives x1 = 1.6/2 = 0.8, inside the range 0 to 1 and above the crossing at 0.5.
    record["y1"].value = 1.6;
    block->debug = 0x40;  // the summary with the tuner table
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    EXPECT_NEAR(record[longName.c_str()].value, 0.8, 1e-9);
    EXPECT_NE(printedAt(2).find("Initial value " + longName + " = "), std::string::npos);
    // the table row carries the whole name and its numbers
    const std::string all = allPrinted();
    // The leading blanks and the two blanks after the name pick out the table row and not the
    // mention in the range message.
    const size_t row = all.find("    " + longName + "  ");
    ASSERT_NE(row, std::string::npos) << all.substr(0, 3000);
    EXPECT_NE(all.find("y1", row), std::string::npos);
    EXPECT_NE(all.find("INITIAL VALUE PROBLEM SUCCESSFULLY SOLVED"), std::string::npos);
}

// x1 stays 1, so y1 stays 2 while 3 is wanted. The residue is scaled by the wanted value: |2 - 3|
// / 3 = 0.3333333, the norm in both messages. The failed nonlinear solve passes on to the
// optimisation, which fails as well, so the result is 1.
TEST_F(InitialValues, FailedSolveWithItsMessages)
{
    // y1 does not depend on x2: no solution
    Record record;
    record["x2"].kind = FREE;
    record["y1"].kind = FIXED;
    record["y1"].value = 3.0;
    EXPECT_EQ(kxInitial2(record.get(), 0, 0), 1);
    const std::string errors = printedAt(2);
    EXPECT_NE(errors.find("SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model "
                          "evaluations                      = "),
              std::string::npos)
        << allPrinted();
    EXPECT_NE(errors.find("Norm of residue vector (should be close to zero) = 3.333333e-01\n"
                          "Iteration is not making good progress.\n"),
              std::string::npos);
    EXPECT_NE(errors.find("NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n"),
              std::string::npos);
    // the optimisation meets the same singular constraint
    EXPECT_NE(errors.find("  Norm of scaled residue vector (should be near 0) = 3.333333e-01\n"
                          "  Initial value problem not well-defined (residue equations "
                          "singular)\n"),
              std::string::npos)
        << allPrinted();
    EXPECT_TRUE(has("\n... Solution to initial value problem found so far (before error occured):\n"));
    // the record keeps its values
    EXPECT_EQ(record["x2"].value, 0.0);
}

// Two tuners against one residue leave one degree of freedom, which the weighted desired value
// settles. In the last case w = x1 + x2 = 2 with x1 = 1.5 gives x2 = 0.5.
TEST_F(InitialValues, OptimisationToKnownOptima)
{
    struct Case {
        const char* label;
        // Two zeros mean that no range is set: the first case still reaches 1.5.
        double x1Min, x1Max;
        // A weight of 0 leaves x2 merely FREE; the same holds for w, which then keeps its default
        // kind.
        double weightX2, desiredX2;
        double weightW, desiredW;
        double x1, x2;
    };
    // y1 = 2*x1 = 3 is the equality constraint; x2 follows its desired
    // value, or the desired auxiliary w = x1 + x2
    const Case cases[] = {
        {"desired tuner", 0, 0, 1.0, 0.7, 0, 0, 1.5, 0.7},
        {"desired tuner, bounded x1", 0, 4, 1.0, 0.7, 0, 0, 1.5, 0.7},
        {"desired output", -10, 10, 0, 0, 1.0, 2.0, 1.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Record record;
        record["x1"].kind = FREE;
        record["x1"].minimum = c.x1Min;
        record["x1"].maximum = c.x1Max;
        record["x2"].kind = c.weightX2 > 0 ? DESIRED : FREE;
        record["x2"].weight = c.weightX2;
        record["x2"].value = c.desiredX2;
        if (c.weightW > 0) {
            record["w"].kind = DESIRED;
            record["w"].weight = c.weightW;
            record["w"].value = c.desiredW;
        }
        record["y1"].kind = FIXED;
        record["y1"].value = 3.0;
        // The cases share the state vector, so each one is sent back to the start and does not
        // begin at the previous solution.
        x0()[0] = 1.0, x0()[1] = 0.0;
        printed().clear();
        ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
        EXPECT_NEAR(record["x1"].value, c.x1, 1e-5);
        // Looser than for x1, which an equality constraint fixes, while x2 is found only by
        // minimising.
        EXPECT_NEAR(record["x2"].value, c.x2, 1e-4);
        EXPECT_NEAR(x0()[0], c.x1, 1e-5);
        EXPECT_NE(printedAt(0).find("... solving initial value problem via optimization with\n"
                                    "    2 tuners and 1 equality constraints "
                                    "(tolerance=1.000000e-06).\n"),
                  std::string::npos)
            << allPrinted();
        EXPECT_NE(printedAt(0).find("... initial value problem successfully solved\n    ("),
                  std::string::npos)
            << allPrinted();
    }
}

// The result -1 sets this case apart from a failure with 1: the error text is printed, yet the
// record and the state vector hold the values reached.
TEST_F(InitialValues, OptimisationAtItsIterationLimit)
{
    // a zero tolerance is never met: the optimiser stops at its limit, and
    // the values reached are written back all the same
    Record record;
    record["x1"].kind = FREE;
    record["x2"].kind = DESIRED;
    record["x2"].weight = 1.0;
    record["x2"].value = 0.7;
    record["y1"].kind = FIXED;
    record["y1"].value = 3.0;
    // Set after the preparation, so only the calculation itself sees it.
    block->Tolerance = 0.0;
    EXPECT_EQ(kxInitial2(record.get(), 0, 0), -1);
    EXPECT_NEAR(record["x1"].value, 1.5, 1e-6);
    EXPECT_NEAR(record["x2"].value, 0.7, 1e-5);
    EXPECT_NEAR(x0()[1], 0.7, 1e-5);
    EXPECT_NE(printedAt(2).find("SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of "
                                "iterations for optimization            = 201\n"),
              std::string::npos)
        << allPrinted();
    EXPECT_NE(printedAt(2).find("  Number of iterations (=201) exceeded maximum number of "
                                "iterations.\n"),
              std::string::npos);
}

// The constraint y1 = 0.8 takes x1 from 1 to 0.4 and so through the crossing at 0.5, this time
// under the optimiser.
TEST_F(InitialValues, EventPassDuringTheOptimisation)
{
    Record record;
    record["x1"].kind = FREE;
    record["x2"].kind = DESIRED;
    record["x2"].weight = 1.0;
    record["x2"].value = 0.7;
    record["y1"].kind = FIXED;
    record["y1"].value = 0.8;
    ASSERT_EQ(kxInitial2(record.get(), 0, 0), 0) << allPrinted();
    EXPECT_NEAR(record["x1"].value, 0.4, 1e-6);
    // the criterion is met to the tolerance, the desired value to its root
    EXPECT_NEAR(record["x2"].value, 0.7, 1e-3);
    EXPECT_TRUE(has("Handling event during initialization\n")) << allPrinted();
}

// The two evaluation functions judge the same model status differently: kxEvaluateModel2 accepts
// -992 and -990, and -999 in a continued run, while kxEvaluateModel1 reports 1 for each status
// listed.
TEST_F(InitialValues, ModelEvaluationStatuses)
{
    struct Case {
        int status;
        // Written to the continued-run flag. It alone decides whether -999 is ignored or is an
        // error.
        int continued;
        int result2;
        int result1;
        const char* message;
    };
    const Case cases[] = {
        {-992, 0, 0, 1, nullptr},
        {-990, 0, 0, 1, nullptr},
        {-996, 0, 1, 1, nullptr},
        {-999, 1, 0, 1, "Ignoring terminate at starting point and continuing simulating."},
        {-999, 0, 1, 1, "Error: Terminate command at starting point."},
    };
    int status = -1;
    aadsbj_(&status);
    ASSERT_EQ(status, 0);
    double* x = x0();
    double* xd = reals(block->xd0);
    double* u = reals(block->uBlock);
    double* y = reals(block->yBlock);
    double* w = reals(block->wBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        kernelblockControl()->status = c.status;
        // The status is given together with the demand it applies to.
        kernelblockControl()->statusDemand = 2;
        iuser()[10] = c.continued;
        printed().clear();
        EXPECT_EQ(kxEvaluateModel2(x, u, xd, y, w, 1), c.result2);
        if (c.message) {
            EXPECT_TRUE(has(c.message)) << allPrinted();
        }
        // The general error text must appear exactly when the result is not 0.
        EXPECT_EQ(printedAt(2).find("error when evaluating model.\n") != std::string::npos,
                  c.result2 != 0);
        // Called after the text has been checked, so that its own output cannot disturb the checks
        // above.
        EXPECT_EQ(kxEvaluateModel1(x, u, xd, y), c.result1);
    }
    // The injected status would otherwise be returned again by the plain evaluation that follows.
    // There x1 = 2 gives x1' = -1.5*2 = -3 and y1 = 2*2 = 4.
    kernelblockControl()->status = 0;
    iuser()[10] = 0;
    x[0] = 2.0;
    EXPECT_EQ(kxEvaluateModel1(x, u, xd, y), 0);
    EXPECT_EQ(xd[0], -3.0);
    EXPECT_EQ(y[0], 4.0);
}

TEST_F(InitialValues, ModelJacobianLayouts)
{
    int status = -1;
    aadsbj_(&status);
    ASSERT_EQ(status, 0);
    double* x = x0();
    double* u = reals(block->uBlock);
    // Filled with 9 so that an entry the function leaves untouched shows up. The only nonzero
    // derivative of the states is d(x1')/dx1 = -k = -1.5.
    double a[4] = {9, 9, 9, 9};
    EXPECT_EQ(kxEvaluateModelJacobian(x, u, a, 2, 0, 0), 0);
    EXPECT_EQ(a[0], -1.5);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_EQ(a[3], 0.0);
    // (nx + ny) x (nx + nu): the block answers A only, the rest stays zero
    std::vector<double> abcd(4 * 3, 9.0);
    EXPECT_EQ(kxEvaluateModelJacobian(x, u, abcd.data(), 2, 1, 2), 0);
    // Columns are stored one after another with nx + ny = 4 rows each, so the entry of row r in
    // column c is at 4*c + r, and 3 columns fill the 12 values.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(abcd[4 * column + row], row == 0 && column == 0 ? -1.5 : 0.0)
                << row << " " << column;
}

// A working record made by hand for the printouts.
struct Printable {
    InitialValueStruct s;
    // 26 values, used up exactly by the constructor: 3 for tuner, 8 arrays of 2, 2 for functions
    // and 5 single ones. Another array needs a larger size here.
    double reals[9 * 2 + 3 * 1 + 3 * 1 + 2] = {0};
    // The first two belong to the tuners and stay null; the third and fourth point to the fixed
    // and the desired value below.
    double* pointers[4] = {nullptr};
    const char* tunerNames[2] = {"x1", "parameterK"};
    const char* residueNames[1] = {"der(x1)"};
    double fixedValue = -3.25;
    double desiredValue = 0.5;
    Printable()
    {
        // Has to come first, as it sets the fields to their start values and would undo the
        // assignments below.
        InitializeStruct(&s);
        s.nTuner = 2, s.nResidue = 1, s.nDesired = 1, s.nFunctions = 2;
        double* r = reals;
        s.tuner = r, r += 3;
        s.tunerScale = r, r += 2;
        s.tunerWeight = r, r += 2;
        s.tunerTypical = r, r += 2;
        s.tunerLow = r, r += 2;
        s.tunerHigh = r, r += 2;
        s.tunerMin = r, r += 2;
        s.tunerMax = r, r += 2;
        s.desiredTuner = r, r += 2;
        // residue and functions share storage: functions[0] is the one residue, and functions[1],
        // after the residues, holds the criterion. That is why nFunctions is nResidue + 1.
        s.functions = s.residue = r, r += 2;
        s.fixedOutput = r, r += 1;
        s.residueScale = r, r += 1;
        s.outputScale = r, r += 1;
        s.outputWeight = r, r += 1;
        s.desiredOutput = r, r += 1;
        s.tunerPointer = pointers;
        s.fixedOutputPointer = pointers + 2;
        s.desiredOutputPointer = pointers + 3;
        pointers[2] = &fixedValue;
        pointers[3] = &desiredValue;
        s.tunerName = tunerNames;
        s.residueName = residueNames;
        // Against the desired values 1.0 and -2.5 these give the printed deviations |1.25 - 1.0| =
        // 0.25 and |-2.0 + 2.5| = 0.5.
        s.tuner[0] = 1.25, s.tuner[1] = -2.0;
        s.desiredTuner[0] = 1.0, s.desiredTuner[1] = -2.5;
        s.tunerScale[0] = 1, s.tunerScale[1] = 2;
        s.tunerWeight[1] = 1;
        s.tunerMin[0] = 0, s.tunerMax[0] = 4;
        s.residue[0] = 0.015625, s.functions[1] = 0.125;
        s.fixedOutput[0] = -3.0, s.residueScale[0] = 3.0;
        s.outputScale[0] = 1, s.outputWeight[0] = 0.5, s.desiredOutput[0] = 0.75;
        s.tunerNameWidth = kxInitialMaxLength(tunerNames, 2);
        s.residueNameWidth = kxInitialMaxLength(residueNames, 1);
    }
    // Also runs when a failed ASSERT leaves the test early.
    ~Printable()
    {
        // the arrays are the test's own; only the text buffer is released
        s.tuner = nullptr, s.tunerPointer = nullptr, s.tunerName = s.residueName = nullptr;
        kxInitialClose(&s);
    }
};

// Needs no prepared model, only the block for printing. The name column is as wide as the longest
// name, 10 for parameterK. The second row has no residue to show, so its right half stays empty.
TEST_F(KernelBlockTest, TunerTableGolden)
{
    Printable p;
    EXPECT_EQ(p.s.tunerNameWidth, 10);
    EXPECT_EQ(p.s.residueNameWidth, 7);
    kxInitialPrintTuners(1, &p.s);
    EXPECT_EQ(allPrinted(),
              "    tuners        values      |tuner-initial| | residues from  residue values\n"
              "    ---------------------------------------------------------------------------\n"
              "    x1           1.250000e+00   2.500000e-01  |  der(x1)         1.562500e-02\n"
              "    parameterK  -2.000000e+00   5.000000e-01  |\n"
              "    scaled criteria = 1.250000e-01\n");
    printed().clear();
    // With 0 as the first argument the criterion line is left out.
    kxInitialPrintTuners(0, &p.s);
    EXPECT_EQ(allPrinted().find("scaled criteria"), std::string::npos);
    // No names, or a count of 0, gives width 0 and does not read the array.
    EXPECT_EQ(kxInitialMaxLength(nullptr, 3), 0);
    EXPECT_EQ(kxInitialMaxLength(p.tunerNames, 0), 0);
}

TEST_F(KernelBlockTest, DataStructureGolden)
{
    Printable p;
    char* text = nullptr;
    size_t size = 0;
    // The stream sets text and size when it is flushed or closed, so both are read only after
    // fclose.
    FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    // Without the callback the text goes to the two streams, which here are the same one, so the
    // order of the pieces is kept.
    block->messageCallback = nullptr;
    block->infoStream = block->errorStream = stream;
    kxInitialPrint(&p.s);
    // Taken off the block before closing, so that no later message is written to a closed stream.
    block->infoStream = block->errorStream = nullptr;
    std::fclose(stream);
    const std::string all(text, size);
    // The buffer of open_memstream belongs to the caller and is released after it has been copied
    // into the string.
    std::free(text);
    expectGolden("kxinit_print.txt", all);
}

// Runs without a block, so the calls here must manage with the working record alone, or with a
// null pointer.
TEST(InitialValueRecord, InitialiseAndCloseAreSafe)
{
    InitializeStruct(nullptr);
    kxInitialClose(nullptr);
    InitialValueStruct s;
    // Fills the record with nonzero bytes, so the values checked below can come only from
    // InitializeStruct.
    std::memset(&s, 0x5a, sizeof s);
    InitializeStruct(&s);
    EXPECT_EQ(s.nTuner, 0);
    EXPECT_EQ(s.tunerNameWidth, 1);
    EXPECT_EQ(s.residueNameWidth, 1);
    EXPECT_EQ(s.tolerance, 1e-4);
    EXPECT_EQ(s.text[0], '\0');
    EXPECT_EQ(s.tuner, nullptr);
    kxInitialClose(&s);
    EXPECT_EQ(s.tuner, nullptr);
    // Without a working record the evaluation reports failure with 1.
    EXPECT_EQ(kxInitialEvaluteModel(0, nullptr), 1);
}

// The test block with y1 = exp(-x1): fixed at 0, its root lies at infinity,
// which the nonlinear solver approaches by about one unit per evaluation
// until it reaches its evaluation limit.
void exponentialOutput(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                       double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                       double* DUSER, int* IUSER, char** CUSER, int* QiErr)
{
    // The original block runs first and y1 is replaced afterwards; the other way round the block
    // would overwrite it.
    kxblock_(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, QiErr);
    // The caller may pass no outputs or no states. The derivatives and w remain those of the
    // normal test block.
    if (Y && X) Y[0] = std::exp(-X[0]);
}

// x1 free, y1 fixed: the solver stops at its limit (200 evaluations per
// equation and one more), the calculation goes on by optimisation from
// where the solver stopped, where the residue's slope has vanished.
TEST_F(InitialValues, SolverLimitFallsBackToOptimisation)
{
    const char* names[] = {"k", "x1", "x2", "der(x1)", "der(x2)", "u", "y1", "y2", "w"};
    const int categories[] = {1, 2, 2, 3, 3, 5, 4, 4, 6};
    const double values[] = {1.5, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // Filled completely before the pointers are taken, so the strings do not move any more.
    std::vector<std::string> storage(names, names + 9);
    std::vector<char*> pointers;
    for (std::string& n : storage) pointers.push_back(&n[0]);
    std::vector<AcorvsimInitialEntry> data(9);
    for (int i = 0; i < 9; ++i) {
        data[i].value = values[i];
        data[i].category = static_cast<unsigned char>(categories[i]);
        data[i].kind = categories[i] == 3 || categories[i] == 4 || categories[i] == 6 ? 1 : 0;
    }
    data[1].kind = 1;  // x1 free
    data[6].kind = 0;  // y1 fixed
    AcorvsimRecord r{};
    r.initialName = pointers.data();
    r.initialData = data.data();
    r.np = 1, r.nx = 2, r.nu = 1, r.ny = 2, r.nw = 1, r.ni = 9;
    // Stays in force until it is reset with a null pointer, so it is taken back right after the
    // calculation and before the first ASSERT that could leave the test.
    kxSetBlockEntry(exponentialOutput);
    EXPECT_EQ(kxInitial2(&r, 0, 0), 1);
    kxSetBlockEntry(nullptr);
    const std::string all = allPrinted();
    // These texts must appear in this order: the solve starts, stops at its limit, hands over to
    // the optimisation, and that fails too. In the tuner row x1 has run to 277.1001, which is
    // 276.1001 away from its start value 1; exp(-x1) is practically 0 there.
    const char* const steps[] = {
        "... solving initial value problem with non-linear equation solver\n"
        "    (1 non-linear equations, tolerance=1.000000e-06).\n",
        "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model evaluations"
        "                      = 401\n",
        "Number of calls to nonlinear equation solver has reached or exceeded\nthe maximum "
        "allowed number of function calls = 401\n",
        "NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n",
        "    x1       2.771001e+02   2.761001e+02  |  y1 ",
        "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for optimization",
        "Initial value problem not well-defined (residue equations singular)\n",
    };
    size_t at = 0;
    for (const char* step : steps) {
        const size_t found = all.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n---\n" << all;
        // The next search starts just behind this match, so a text that comes too early is not
        // found and the order is really tested.
        at = found + 1;
    }
    // a failed calculation leaves the record as it was
    EXPECT_EQ(data[1].value, 1.0);
    EXPECT_EQ(data[6].value, 0.0);
}

}  // namespace
}  // namespace kxtest
