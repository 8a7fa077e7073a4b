// The drivers generated code loops around and their reports: announcement
// and trace texts, the residual check, the per-system counters, the success
// summary and the failure report (both builds' texts), the work-length check.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kxaux.h"
#include "nonlinear_test_support.h"

// From kxres.h, which cannot yet be included beside kxblock5.h (their
// declarations of VrxLogEvents differ).
extern "C" void errCountDeAllocate(void);

using vrxtest::Logged;

namespace {

using Texts = std::vector<std::string>;

// Severity-0 lines reach the message sink; the others go to the log printer,
// whose callback files them into the same list, marked by their category.
int recordPrinted(int severity, const char* text)
{
    // A text that is a lone newline is dropped, so the expected lists need no entry for it, while
    // a single blank, which the reports use as a separator, is kept. The category printer marks
    // what came this way.
    if (std::strcmp(text, "\n") != 0)
        vrxtest::logged().push_back(
            Logged{"", severity == 0 ? fmi2OK : fmi2Warning, "printer", text});
    return 0;
}

// Runs the drivers with the log printer's callback routed into the shared log list. SetUp lets the
// base prepare first and hooks the callback last; TearDown undoes this in reverse. dataNoDll is
// global, so a callback left behind would go on filing texts during later tests.
class Drivers : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        dataNoDll.messageCallback = recordPrinted;
    }
    void TearDown() override
    {
        dataNoDll.messageCallback = nullptr;
        InstanceFixture::TearDown();
    }
    static Texts printerLines()
    {
        Texts t;
        for (const Logged& l : vrxtest::logged())
            if (l.category == "printer") t.push_back(l.message);
        return t;
    }
};

bool contains(const Texts& texts, const std::string& text)
{
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

// A newest-driver solve the way generated code runs it.
struct DriverRun {
    // The value -99 marks an info the driver has not written. answers counts replies of each kind;
    // the two counts after it are the Jacobian and the difference-point replies within it.
    int info = -99;
    int iflag = -99;
    int errorFlag = 0;
    int answers = 0;
    int jacobianAnswers = 0;
    int differenceAnswers = 0;
    std::vector<double> x;
};

struct DriverSetup {
    int mode = 1;
    int logFlags = 0;
    int sys = 1;
    int QNLmax = 1;
    int* QNLfunc = nullptr;
    int* QNLjac = nullptr;
    // Start code -1 begins a fresh solve with a request for the residual; from -10 downwards the
    // caller has already put the residual at x into fvec.
    int startCode = -1;
    // Number of elements by which the work array falls short of the length the solver needs; 0
    // gives exactly the needed length.
    int lworkShort = 0;
    const char* const* names = nullptr;
    const char* tag = nullptr;
    bool useCrvnon8 = false;
};

// The solver works by reverse communication: it returns with a positive iflag to ask for a value
// at x, and the caller fills fvec or fjac and calls again with the same arrays, which carry the
// state between calls. Code 2 asks for the Jacobian, 3 for a residual at a difference point, and
// the remaining positive codes also for a residual. A value of 0 or less ends the solve; the cap
// on calls keeps an endless one from hanging the test.
DriverRun runDriver(const nltest::System& s, std::vector<double> x0, const DriverSetup& d)
{
    const int n = s.n;
    DriverRun run;
    run.x = x0;
    std::vector<double> fvec(n, 0.0), fjac(n * n, 0.0);
    std::vector<double> work(nltest::workLength(n) - d.lworkShort, 0.0);
    std::vector<int> iwork(20 + n, 0);
    int iflag = d.startCode;
    // This evaluation is made before the loop and so is not part of run.answers; a test that
    // compares with the driver's own counter has to add one for it.
    if (iflag <= -10) s.f(run.x.data(), fvec.data());
    for (int calls = 0; calls < 10000; ++calls) {
        if (d.useCrvnon8)
            crvnon8_(&iflag, d.mode, n, run.x.data(), fvec.data(), fjac.data(), 1e-10, 1e-10,
                     &run.info, work.data(), (int)work.size(), iwork.data(), d.logFlags, 0, d.sys,
                     1.5, d.QNLfunc, d.QNLjac, d.QNLmax, d.names, nullptr, &run.errorFlag, d.tag);
        else
            crvnon7_(&iflag, d.mode, n, run.x.data(), fvec.data(), fjac.data(), 1e-10, 1e-10,
                     &run.info, work.data(), (int)work.size(), iwork.data(), d.logFlags, 0, d.sys,
                     1.5, d.QNLfunc, d.QNLjac, d.QNLmax, d.names, nullptr, &run.errorFlag, d.tag,
                     1, nullptr, 0);
        if (iflag <= 0) break;
        ++run.answers;
        if (iflag == 2) {
            s.jac(run.x.data(), fjac.data());
            ++run.jacobianAnswers;
        } else {
            if (iflag == 3) ++run.differenceAnswers;
            s.f(run.x.data(), fvec.data());
        }
    }
    run.iflag = iflag;
    return run;
}

// From 3 the full Newton step goes to 3 - 3 ln 3 = -0.296, where the logarithm is NaN; the root is
// 1.
nltest::System logSystem()
{
    return {1, [](const double* x, double* f) { f[0] = std::log(x[0]); },
            [](const double* x, double* j) { j[0] = 1.0 / x[0]; }};
}

// Linear with slope 1, so from 0 a single step of 2 lands exactly on the root and tests may
// compare x and the residual without a tolerance.
nltest::System shiftSystem()
{
    return {1, [](const double* x, double* f) { f[0] = x[0] - 2.0; },
            [](const double*, double* j) { j[0] = 1.0; }};
}

} // namespace

TEST_F(Drivers, AnnouncementTraceAndSuccessSummary)
{
    const char* names[] = {"v"};
    int func[1] = {0}, jac[1] = {0};
    DriverSetup d;
    d.logFlags = 0xC0;
    d.names = names;
    d.tag = "Tag: sim.nl[1]";
    d.QNLfunc = func;
    d.QNLjac = jac;
    DriverRun r = runDriver(shiftSystem(), {0.0}, d);
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(r.errorFlag, 0);
    // The state v = 0 with residual -2 is traced twice because the Jacobian reply, unlike a
    // residual reply, leaves x and fvec as they were; the third trace belongs to the trial point
    // 2. The given name labels x, while the residual has no names and is printed as a list in
    // braces.
    EXPECT_EQ(vrxtest::messages(),
              (Texts{" ", "Solving nonlinear system of equations number = 1", "Tag: sim.nl[1]",
                     "        iteratively at Time = 1.5", "v = 0", " ",
                     "v = 0", "Residual:", "{ -2 }", " ",
                     "v = 0", "Residual:", "{ -2 }", " ",
                     "v = 2", "Residual:", "{ 0 }", " ",
                     "  Solution: Infinity-norm of residue = 0",
                     "            Acc. number of residue     calc.: 3",
                     "            Acc. number of symbolic Jacobian calc.: 1", "v = 2", "Residual:",
                     "{ 0 }"}));
    // The function counter goes up with each answer, the Jacobian one included: start residual,
    // Jacobian and trial point make 3, of which one also counts in jac.
    EXPECT_EQ(func[0], 3);
    EXPECT_EQ(jac[0], 1);
}

TEST_F(Drivers, FinishedSolveHandsItsTagToTheStatistics)
{
    iuser[1] = 0x20000; // the registered log-flag word asks for the tags
    DriverSetup d;
    d.logFlags = 0x20000;
    d.tag = "Tag: initialization.nonlinear[1]";
    DriverRun r = runDriver(shiftSystem(), {0.0}, d);
    EXPECT_EQ(r.info, 1);
    ASSERT_NE(dataNoDll.nonlinearTags, nullptr);
    // System numbers start at 1, so system 1 has its tag at index 0, where it is stored without
    // the leading word and colon.
    ASSERT_NE(dataNoDll.nonlinearTags[0], nullptr);
    EXPECT_STREQ(dataNoDll.nonlinearTags[0], "initialization.nonlinear[1]");
    errCountDeAllocate();
    iuser[1] = 0;
}

TEST_F(Drivers, CountersOutsideTheirCapacityAreLeftAlone)
{
    // System 2 would count at index 1, which lies outside a capacity of 1. The second element with
    // 99 is a guard there: it shows a write past the capacity without the test itself leaving the
    // array. Index 0 must stay 0 as well, so the count is dropped and not credited to another
    // system.
    int func[2] = {0, 99}, jac[2] = {0, 99};
    DriverSetup d;
    d.sys = 2;
    d.QNLmax = 1;
    d.QNLfunc = func;
    d.QNLjac = jac;
    d.logFlags = 0x40;
    DriverRun r = runDriver(shiftSystem(), {0.0}, d);
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(func[0], 0);
    EXPECT_EQ(func[1], 99);
    EXPECT_EQ(jac[1], 99);
    // No counts in the summary of a system the counters do not hold.
    const Texts t = vrxtest::messages();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[3], "  Solution: Infinity-norm of residue = 0");
    EXPECT_EQ(t[4], "{ 2 }");

    // Null counters are no counters at all.
    d.QNLfunc = nullptr;
    d.QNLjac = nullptr;
    d.sys = 1;
    EXPECT_EQ(runDriver(shiftSystem(), {0.0}, d).info, 1);
}

TEST_F(Drivers, DifferenceJacobianCountsDifferByBuild)
{
    nltest::System s{2,
                     [](const double* x, double* f) {
                         f[0] = x[0] * x[0] + x[1] - 3.0;
                         f[1] = x[0] - x[1] * x[1] + 1.0;
                     },
                     nullptr};
    int func[1] = {0}, jac[1] = {0};
    DriverSetup d;
    d.mode = 2;
    d.startCode = -10;
    d.QNLfunc = func;
    d.QNLjac = jac;
    d.useCrvnon8 = true;
    DriverRun r = runDriver(s, {1.5, 1.5}, d);
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(r.errorFlag, 0);
    double f[2];
    s.f(r.x.data(), f);
    EXPECT_LT(std::fabs(f[0]) + std::fabs(f[1]), 1e-9);
    EXPECT_GT(r.differenceAnswers, 0);
    // The extra 1 is the residual runDriver computed before the loop for start code -10; the
    // driver counts it although it never asked for it.
    EXPECT_EQ(func[0], 1 + r.answers);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(jac[0], 0);
#else
    // Difference points are counted downwards here: five of them, for example, give -5, which
    // keeps them apart from a positive count of symbolic Jacobians.
    EXPECT_EQ(jac[0], -r.differenceAnswers);
#endif
}

TEST_F(Drivers, NanResidualAtATrialPointIsHandedBackRaised)
{
    for (int quiet : {0, 0x400}) {
        vrxtest::logged().clear();
        DriverSetup d;
        d.logFlags = quiet;
        DriverRun r = runDriver(logSystem(), {3.0}, d);
        EXPECT_EQ(r.info, 1);
        EXPECT_NEAR(r.x[0], 1.0, 1e-9);
        const Texts t = vrxtest::messages();
#if VRX_WINDOWS_BUILD
        // No residual check: the NaN reaches the solver as a residual whose
        // norm counts as the largest double, and the step is rejected.
        EXPECT_TRUE(t.empty());
#else
        if (quiet) {
            EXPECT_TRUE(t.empty());
        } else {
            EXPECT_EQ(t, (Texts{"Residual was NaN or Inf.\n",
                                "Non-linear solver will attempt to handle this problem.\n"}));
        }
#endif
    }
}

#if !VRX_WINDOWS_BUILD
TEST_F(Drivers, FirstEvaluationWithNanRestartsTheSolve)
{
    // Start code -10 says that fvec already holds the residual at x, here NaN. One call is enough:
    // the driver discards the value, logs the text and turns the start into a fresh one with
    // request code 1. The 21 integers are 20 + n for n = 1.
    std::vector<double> x{1.0}, fvec{NAN}, fjac(1), work(nltest::workLength(1));
    std::vector<int> iwork(21);
    int iflag = -10, info = 0, errorFlag = 0;
    crvnon7_(&iflag, 1, 1, x.data(), fvec.data(), fjac.data(), 1e-10, 1e-10, &info, work.data(),
             (int)work.size(), iwork.data(), 0, 0, 1, 0.0, nullptr, nullptr, 0, nullptr, nullptr,
             &errorFlag, nullptr, 0, nullptr, 0);
    EXPECT_EQ(iflag, 1); // fresh start: the residual is asked for again
    EXPECT_EQ(vrxtest::messages(), Texts{"First evaluation failed for non-linear solver.\n"});
}
#endif

TEST_F(Drivers, TooShortWorkIsReportedWithoutReadingBeyondIt)
{
    // The work array is exactly as long as the caller says, on the heap, so
    // a read of the factor behind its end is caught by the address sanitizer.
    DriverSetup d;
    d.lworkShort = 1;
    d.logFlags = 0x40;
    DriverRun r = runDriver(shiftSystem(), {0.0}, d);
    EXPECT_EQ(r.info, -1);
    // The start code comes back unchanged, and being negative it ends the loop in runDriver on the
    // first pass, before any request is answered. fvec therefore still holds its initial zeros,
    // which is where the residual norm 0 in the report comes from.
    EXPECT_EQ(r.iflag, -1);
    EXPECT_EQ(r.errorFlag, 1);
    const Texts printed = printerLines();
#if VRX_WINDOWS_BUILD
    EXPECT_TRUE(contains(printed, "   Argument INFO = -1"));
    EXPECT_TRUE(contains(printed, "   Infinity-norm of residue = 0"));
    for (const std::string& line : printed) EXPECT_EQ(line.find("Jacobian has"), std::string::npos);
#else
    EXPECT_TRUE(contains(printed, "  Argument INFO = -1 of solver CrvNL is wrong."));
    EXPECT_TRUE(contains(printed, "  1-norm of the residual = 0"));
    // The plain word Jacobian can be searched for because this setup passes no counters; with
    // counters the report has a line with the number of symbolic Jacobian calculations, which
    // would match.
    for (const std::string& line : printed) EXPECT_EQ(line.find("Jacobian"), std::string::npos);
#endif
}

TEST_F(Drivers, QuietFailureSetsTheErrorFlagWithoutAReport)
{
    nltest::System none{1, [](const double* x, double* f) { f[0] = x[0] * x[0] + 1.0; },
                        [](const double* x, double* j) { j[0] = 2 * x[0]; }};
    DriverSetup d;
    d.logFlags = 0x400;
    DriverRun r = runDriver(none, {0.5}, d);
    EXPECT_NE(r.info, 1);
    EXPECT_EQ(r.errorFlag, 1);
    EXPECT_TRUE(vrxtest::logged().empty());
}

// These three entries take their scalars by address and differ in the argument list: crvnon_ has a
// single tolerance and no integer work array, and crvnon4_ has one more pointer before the error
// flag, null here. The same request loop serves them. func and jac are declared outside the loop,
// so they add up over the solves: 3 times 3 answers make 9, and one Jacobian each makes 3.
TEST_F(Drivers, OlderDriversSolveThroughTheSharedEntry)
{
    nltest::System s = shiftSystem();
    const int n = 1, mode = 1, lwork = nltest::workLength(1), sys = 1, qnlmax = 1, log = 0;
    const double tol = 1e-10, time = 0.0;
    int func[1] = {0}, jac[1] = {0};
    for (int driver = 0; driver < 3; ++driver) {
        double x = 0, f = 0, fj = 0;
        std::vector<double> work(lwork);
        int iwork[20] = {};
        int iflag = -1, info = 0, errorFlag = 0;
        for (int calls = 0; calls < 100; ++calls) {
            if (driver == 0)
                crvnon_(&iflag, &mode, &n, &x, &f, &fj, &tol, &info, work.data(), &lwork, &log,
                        &sys, &time, func, jac, &qnlmax, &errorFlag);
            else if (driver == 1)
                crvnon3_(&iflag, &mode, &n, &x, &f, &fj, &tol, &tol, &info, work.data(), &lwork,
                         iwork, &log, &sys, &time, func, jac, &qnlmax, &errorFlag);
            else
                crvnon4_(&iflag, &mode, &n, &x, &f, &fj, &tol, &tol, &info, work.data(), &lwork,
                         iwork, &log, &sys, &time, func, jac, &qnlmax, nullptr, &errorFlag);
            if (iflag <= 0) break;
            if (iflag == 2)
                s.jac(&x, &fj);
            else
                s.f(&x, &f);
        }
        EXPECT_EQ(info, 1) << driver;
        EXPECT_EQ(x, 2.0) << driver;
        EXPECT_EQ(errorFlag, 0);
    }
    EXPECT_EQ(func[0], 9); // residual, Jacobian and trial answers of each solve
    EXPECT_EQ(jac[0], 3);
}

TEST_F(Drivers, VectorPrinterCutsLongNames)
{
    const std::string longName(150, 'n');
    const char* names[] = {longName.c_str()};
    const double v = 1;
#if VRX_WINDOWS_BUILD
    crvnlinf2_(1, &v, names);
    EXPECT_EQ(vrxtest::messages(), (Texts{std::string(140, 'n') + "... = 1"}));
#else
    // The last argument is the indentation. Blanks and name together take at most 140 characters:
    // with 100 blanks, 40 characters of the name remain before the dots. The negative value gives
    // the same line as 100.
    crvnlinf2_(1, &v, names, 0);
    crvnlinf2_(1, &v, names, 100);
    crvnlinf2_(1, &v, names, -3);
    const std::string at100 = std::string(100, ' ') + std::string(40, 'n') + "... = 1";
    EXPECT_EQ(vrxtest::messages(), (Texts{std::string(140, 'n') + "... = 1", at100, at100}));
#endif
}

#if !VRX_WINDOWS_BUILD
namespace {

struct ReportInput {
    double time = 0.0;
    int sys = 1;
    int info = 4;
    int n = 2;
    int mode = 1;
    double tol = 1e-6;
    double x[2] = {1, 2};
    double fvec[2] = {0.5, -0.25};
    int func[1] = {7};
    int jac[1] = {2};
    int qnlmax = 1;
    const char* names[2] = {"a", "b"};
    // With the diagonal 2 and 0.5 the report gives 1 / 0.5 = 2 as inverse norm estimate and 2 /
    // 0.5 = 4 as condition estimate; the off-diagonal 0.1 does not show in either.
    double r[3] = {2, 0.1, 0.5}; // R by rows: R11, R12, R22
};

void report(ReportInput& in, const char* tag, int phase, int logFlags, int* firstError)
{
    crvnlerr_(&in.time, &in.sys, &in.info, &in.n, &in.mode, &in.tol, in.x, in.fvec, in.func,
              in.jac, &in.qnlmax, in.names, in.r, tag, phase, logFlags, firstError);
}

} // namespace

TEST_F(Drivers, FailureReportDuringInitialization)
{
    ReportInput in;
    // Starting from 0 this is the first failure: the report prints the full list of causes and
    // options and sets the flag to 1. Phase 0 selects the wording for initialization.
    int firstError = 0;
    report(in, "Tag: init.nl[1]", 0, 0x40, &firstError);
    EXPECT_EQ(firstError, 1);
    const Texts expected{
        "\nERROR: Failed to solve nonlinear system using Newton solver.",
        "  During initialization at time: 0",
        "  Tag: init.nl[1]",
        "",
        "  Common causes:",
        "   * The system of equations has no solution - the residual will be above zero.\n"
        "     - This may be caused by initial conditions not being fully specified, check the "
        "translation log.\n     - In some cases the event-logic can cause this.",
        "   * Starting values are too far from the solution, see homotopy in the manual.\n"
        "     - In rare cases this could occur at events.",
        "   * The equations are too discontinuous for the nonlinear solver - the residual will "
        "have knees.\n     - Likely caused by over-using noEvent.",
        "  Especially consider the first two items above when the nonlinear solver fails during "
        "initialization.",
        "",
        "  To get more information consider the options:",
        "   * Simulation/Setup/Translation/Generate listing of translated Modelica code in "
        "kxmodel.mof",
        "   * Simulation/Setup/Translation/List non-linear iteration variables",
        "   * Simulation/Setup/Debug/Store variables after failed initialization\n     - If a "
        "failure to solve a nonlinear equation caused failed initialization.",
        "   * The options under the group Simulation/Setup/Debug/Nonlinear solver diagnostics",
        "",
        "  The nonlinear solver stopped since:",
        "   * Iteration is not making good progress.",
        "  Accumulated number of residual calculations: 7",
        "  Accumulated number of symbolic Jacobian calculations: 2",
        "",
        "  Jacobian inverse norm estimate: 2\n  Condition number estimate: 4",
        "  1-norm of the residual = 0.75",
        "",
        "  Last value of the solution:",
        "    a = 1",
        "    b = 2",
        "  Last value of the residual:",
        "    { 0.5, -0.25 }",
        " ",
    };
    EXPECT_EQ(vrxtest::messages(), expected);
}

TEST_F(Drivers, FailureReportDuringSimulationAfterAFirstError)
{
    ReportInput in;
    in.time = 2.5;
    in.info = 3;
    in.fvec[0] = 1e-4;
    in.fvec[1] = 0;
    // 1 / 1e-7 gives the inverse norm 1e+07 and 2 / 1e-7 the condition number 2e+07, large enough
    // for the close-to-singular judgement. The residual norm 1e-4 is small, which adds the lines
    // about the last residual and the physical limit.
    in.r[2] = 1e-7; // close to singular
    // A flag already set replaces the long list of causes by a reference to the first message; the
    // stop reason, the counts and the estimates are still printed.
    int firstError = 1;
    report(in, nullptr, 1, 0x100, &firstError);
    EXPECT_EQ(firstError, 1);
    const Texts expected{
        "\nERROR: Failed to solve nonlinear system using Newton solver.",
        "  Time: 2.5",
        "",
        "  For debugging help refer to the first error message of this type.",
        "",
        "  The nonlinear solver stopped since:",
        "   * The tolerance of 1E-06 is too small. No further improvement",
        "     in the approximate solution is possible.",
        "  Accumulated number of residual calculations: 7",
        "  Accumulated number of symbolic Jacobian calculations: 2",
        "",
        "  Jacobian inverse norm estimate: 1e+07\n  Condition number estimate: 2e+07",
        "  1-norm of the residual = 0.0001",
        "  The estimates indicate that the Jacobian is close to singular, suggesting that there "
        "is no solution.",
        "   - Especially since the norm of the last residual vector is small.",
        "   - Check if any variable has reached its physical limit.",
        "",
        "  Last value of the solution:",
        "    a = 1",
        "    b = 2",
        "  Last value of the residual:",
        "    { 0.0001, 0 }",
        " ",
    };
    EXPECT_EQ(vrxtest::messages(), expected);
}

// Each case checks a few lines of the report and not its full text. mode selects the limit in the
// text for info 2: with n = 2, mode 2 gives 600 and mode 3 gives 300. The bits 0x40, 0x80 and
// 0x20000 each bring the stop reasons in, 0x400 does not. firstError is null here, which the
// report has to accept.
TEST_F(Drivers, FailureReportStopReasonsAndJudgements)
{
    struct Case {
        int info;
        int mode;
        int logFlags;
        double r22;
        double f0;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {2, 2, 0x80, 0.5, 0.5,
         {"  The nonlinear solver stopped since:",
          "   * Number of calls to nonlinear solver CrvNL has reached or exceeded",
          "     the maximum allowed number of function calls= 600"},
         {}},
        {2, 3, 0x20000, 0.5, 0.5, {"     the maximum allowed number of function calls= 300"}, {}},
        {0, 1, 0x40, 0.5, 0.5,
         {"  The nonlinear solver stopped due to:",
          "   * Improper input parameters (wrong initialization)"},
         {}},
        {7, 1, 0x40, 0.5, 0.5, {"  Argument INFO = 7 of solver CrvNL is wrong."}, {}},
        // Without a stop-reason bit there are no stop reasons.
        {4, 1, 0x400, 0.5, 0.5, {}, {"  The nonlinear solver stopped since:"}},
        {4, 1, 0, 0.0, 2e6,
         {"  The Jacobian is estimated to be singular.",
          "  The residual is large, using better start values can be a solution."},
         {}},
        {4, 1, 0, 0.5, 1e-4,
         {"  The residual is small, but it is not clear that it is close to a singular point.\n"
          "   - It could be that there are discontinuities (knees)."},
         {}},
        {4, 1, 0, 0.5, INFINITY,
         {"  Failed to evaluate any residual. Try to give better start-values."},
         {"  Last value of the residual:"}},
    };
    for (const Case& c : cases) {
        vrxtest::logged().clear();
        ReportInput in;
        in.info = c.info;
        in.mode = c.mode;
        in.r[2] = c.r22;
        in.fvec[0] = c.f0;
        // With the second residual zero the 1-norm equals f0, so f0 alone decides between the
        // judgements small, large and not evaluated.
        in.fvec[1] = 0;
        report(in, nullptr, 1, c.logFlags, nullptr);
        const Texts t = vrxtest::messages();
        for (const std::string& p : c.present) EXPECT_TRUE(contains(t, p)) << c.info << " " << p;
        for (const std::string& a : c.absent) EXPECT_FALSE(contains(t, a)) << c.info << " " << a;
    }
}

TEST_F(Drivers, SingularDiagonalIsReadFromTheRowPackedFactor)
{
    // n = 3 with a vanishing off-diagonal R(1,3): the factor is regular.
    double time = 0, tol = 1e-6, x[3] = {0, 0, 0}, fvec[3] = {1, 1, 1};
    int sys = 1, info = 4, n = 3, mode = 1, qnlmax = 0;
    // The diagonal sits at indices 0, 3 and 5. Reading the array as packed by columns would take
    // index 2 for R(2,2), find the zero there and report a singular Jacobian. The right diagonal
    // 2, 4, 8 gives 1 / 2 = 0.5 and 8 / 2 = 4.
    const double r[6] = {2, 1, 0, 4, 1, 8}; // rows: (2 1 0) (4 1) (8)
    crvnlerr_(&time, &sys, &info, &n, &mode, &tol, x, fvec, nullptr, nullptr, &qnlmax, nullptr, r,
              nullptr, 1, 0, nullptr);
    const Texts t = vrxtest::messages();
    EXPECT_TRUE(contains(t, "  Jacobian inverse norm estimate: 0.5\n  Condition number estimate: 4"));
    EXPECT_FALSE(contains(t, "  The Jacobian is estimated to be singular."));
}
#else
TEST_F(Drivers, FailureReportOfTheWindowsBuild)
{
    double time = 2.5, tol = 1e-6, x[2] = {1, 2}, fvec[2] = {0.5, -0.25};
    // This build takes the n diagonal elements alone, not the packed triangle. The negative sign
    // must not matter: the condition number is 2 / 0.5 = 4.
    double diagonal[2] = {-2, 0.5};
    int sys = 1, info = 2, n = 2, mode = 2, func[1] = {7}, jac[1] = {2}, qnlmax = 1;
    const char* names[2] = {"a", "b"};
    crvnlerr_(&time, &sys, &info, &n, &mode, &tol, x, fvec, func, jac, &qnlmax, names, diagonal,
              "Tag: sim.nl[1]");
    const Texts expected{
        "ERROR: Failed to solve non-linear system using Newton solver.",
        " It could be that:\n* the starting values are too far from the solution\n - especially "
        "if this occurs at the starting point (see homotopy in the manual) - in rare cases it "
        "could occur at events",
        " * the equations are too discontinuous for the non-linear solver (likely due to "
        "over-using noEvent) - the residual will have knees,",
        " * the equations have no solution (note that in some cases the event-logic can cause "
        "this) - the residual will be above zero.",
        "Jacobian has inverse norm 0.5 and condition number 4.",
        "To get more information: Turn on Simulation/Setup/Debug/Nonlinear solver "
        "diagnostics/Details",
        "Solution to systems of equations not found at time = 2.5",
        "   Nonlinear system of equations number = 1",
        "  Tag: sim.nl[1]",
        "   Infinity-norm of residue = 0.75",
        "   Number of calls to nonlinear solver CrvNL has reached or exceeded",
        "   the maximum allowed number of function calls= 600",
        "   Accumulated number of residue       calc.: 7",
        "   Accumulated number of symbolic Jacobian calc.: 2",
        "   Last values of solution vector:",
        "a = 1",
        "b = 2",
        "   Last values of residual vector:",
        "{ 0.5, -0.25 }",
        " ",
    };
    EXPECT_EQ(vrxtest::messages(), expected);
    for (const Logged& l : vrxtest::logged()) EXPECT_EQ(l.category, "printer") << l.message;
}
#endif
