// LSODE, methods 2 and 3: input checks with their messages, the returns at
// TOUT and TSTOP, step events, the tiny-step warning, the iteration matrix
// with its retries, order limits, accuracy on the problem set and the state
// kept in the instance and the work arrays.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "driver_checks.h"
#include "util.h"

namespace {

using namespace rpdtest;

// The name must be one that findProblem knows, because the returned pointer is dereferenced
// without a check.
const Problem& problem(const char* name) { return *findProblem(name); }

// Informational messages of the runtime (the model-failure announcements),
// caught through the message target of a run without a model.
struct Announcements {
    // The store is static because the logger is a plain function without access to an object. It
    // is created on first use and shared by all Announcements objects, so two of them alive at
    // once would mix their texts.
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> t;
        return t;
    }
    // Keeps the message string as it was passed and does not expand the variadic arguments, so
    // count() searches format strings, not finished texts. A null message is stored as an empty
    // string, since a std::string cannot be built from null.
    static void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String,
                       fmi2String message, ...)
    {
        texts().push_back(message ? message : "");
    }
    VrxMessageTarget target{};
    // Clearing first makes the counts start at zero for each test. The runtime receives the
    // address of a member, so the object has to stay alive while integrations run.
    Announcements()
    {
        texts().clear();
        target.logger = logger;
        target.instanceName = "test";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
    }
    // Takes the target away before the member it points to is destroyed.
    ~Announcements() { VrxSetMessageTarget(nullptr); }
    // Counts texts, not occurrences: a text that contains the phrase twice still adds one.
    static int count(const std::string& text)
    {
        int n = 0;
        for (const std::string& t : texts())
            if (t.find(text) != std::string::npos) ++n;
        return n;
    }
};

// Holds everything the driver reads and writes by pointer. T, Y, INFO, the work arrays and IDID
// keep their values between calls, so calling the same object again continues its integration, and
// copying it copies that part of the state.
struct LsodeCall : DriverArgs {
    int neq;
    double t;
    std::vector<double> y;
    // An override of 0 means the regular length, which for DUM depends on the highest order: 5 for
    // method 3, 12 otherwise. For the oscillator with NEQ = 2 and method 2 this is 52, and IDUM
    // gets 2 + 20 = 22, the two numbers that the length messages below quote.
    LsodeCall(const Problem& p, double tol, int method, int ldumOverride = 0,
              int lidumOverride = 0)
        : DriverArgs(p.neq, tol, tol,
                     ldumOverride ? ldumOverride : lsodeLength(p.neq, method == 3 ? 5 : 12),
                     lidumOverride ? lidumOverride : p.neq + 20),
          neq(p.neq), t(p.t0), y(p.y0)
    {
        // INFO(16) selects the method family. The C indices here are one below the Fortran numbers
        // used in the messages, so info[15] is INFO(16) and rset[0] is RSET(1).
        info[15] = method == 3 ? 1 : 0;
    }
    // Returns the driver's own code, 1 for a refused or aborted call and 0 otherwise. A 0 does not
    // yet mean success, since integration failures such as IDID -1 or -7 also come back with 0;
    // tests therefore look at idid as well.
    int call(double to)
    {
        tout = to;
        return rpdob1_(rpdtestF, &neq, &t, y.data(), &tout, info, rtol.data(), atol.data(), rset,
                       iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar,
                       rpdtestOdeJac);
    }
};

// One way to spoil an otherwise valid oscillator call. The text is compared as a prefix, so it may
// stop before a part that depends on the steps taken.
struct InputCase {
    const char* what;
    int method;
    std::function<void(LsodeCall&)> arrange;
    const char* text;
};

// The cases share the same starting point, so an arrange function changes just what its message
// needs. The case of weight 0 relies on the oscillator starting at y(1) = 0: with ATOL(1) = 0
// nothing is left of the sum of ATOL(1) and RTOL(1) times |y(1)|.
const std::vector<InputCase>& inputCases()
{
    static const std::vector<InputCase> cases = {
        {"INFO(3) = 2", 2, [](LsodeCall& c) { c.info[2] = 2; },
         "Some element of INFO vector is not zero or one.\n"},
        {"INFO(17) = 3", 2, [](LsodeCall& c) { c.info[16] = 3; },
         "Some element of INFO vector is not zero or one.\n"},
        {"NEQ 0", 2, [](LsodeCall& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
        {"MAXORD -1", 2,
         [](LsodeCall& c) {
             // INFO(9) = 1 makes the driver take the maximum order from ISET(3).
             c.info[8] = 1;
             c.iset[2] = -1;
         },
         "Maximum order MAXORD (=-1) out of range.\n"},
        {"LDUM one short", 2, [](LsodeCall& c) { c.ldum = 51; },
         "Length needed for double precision work array DUM is 52,\nexceeds actual length = "
         "51.\n"},
        {"LIDUM one short", 3, [](LsodeCall& c) { c.lidum = 21; },
         "Length needed for integer work array IDUM is 22,\nexceeds actual length = 21.\n"},
        {"RTOL < 0", 2, [](LsodeCall& c) { c.rtol[1] = -1.0; },
         "Some element of relative tolerance vector RTOL is < 0.\n"},
        {"ATOL < 0", 2, [](LsodeCall& c) { c.atol[1] = -1.0; },
         "Some element of absolute tolerance vector ATOL is < 0.\n"},
        {"TSTOP before TOUT", 2,
         [](LsodeCall& c) {
             // INFO(4) = 1 activates TSTOP in RSET(1). The value 0.5 lies before the TOUT of 1.0
             // that the test uses.
             c.info[3] = 1;
             c.rset[0] = 0.5;
         },
         "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
        {"HMAX < 0", 2,
         [](LsodeCall& c) {
             // INFO(7) = 1 activates HMAX in RSET(2).
             c.info[6] = 1;
             c.rset[1] = -1.0;
         },
         "Maximum step size HMAX (=-1.000000e+00) < 0.0.\n"},
        {"H0 away from TOUT", 2,
         [](LsodeCall& c) {
             // INFO(8) = 1 activates H0 in RSET(3). Its sign gives the direction of integration,
             // so with H0 = -0.1 a TOUT of 1.0 counts as lying before T = 0, and the message is
             // about TOUT rather than H0.
             c.info[7] = 1;
             c.rset[2] = -0.1;
         },
         "Next output time TOUT (=1.000000e+00) before last\noutput time T (=0.000000e+00).\n"},
        {"TOUT too close", 2, [](LsodeCall& c) { c.t = 1.0 - 1e-15; },
         "Next output point TOUT (=1.000000e+00) too close to\ninitial/event time T "
         "(=1.000000e+00) to start integration.\n"},
        {"TSTOP behind TCUR", 2,
         [](LsodeCall& c) {
             // This check needs an integration that has already moved, so a good call to 0.5 comes
             // first and TSTOP is then set behind it. The call also leaves tout at 0.5, which the
             // test reuses. A failing ASSERT here leaves just the lambda, and the test goes on.
             ASSERT_EQ(0, c.call(0.5));
             c.info[3] = 1;
             c.rset[0] = 0.25;
         },
         "INFO(4)=1 and TSTOP (=2.500000e-01) before actual\ntime instant T (="},
        {"ML = N", 3,
         [](LsodeCall& c) {
             // INFO(6) = 1 selects a banded Jacobian with ML in ISET(1) and MU in ISET(2). With
             // NEQ = 2 an ML of 2 is already refused.
             c.info[5] = 1;
             c.iset[0] = 2;
         },
         "Lower band width ML (=2) of Jacobian out of range\n(either < 0 or > number of "
         "equations NEQ).\n"},
        {"MU < 0", 3,
         [](LsodeCall& c) {
             c.info[5] = 1;
             c.iset[1] = -1;
         },
         "Upper band width MU (=-1) of Jacobian out of range\n(either < 0 or > number of "
         "equations NEQ).\n"},
        {"INFO(1) = -1", 2, [](LsodeCall& c) { c.info[0] = -1; },
         "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of "
         "INFO(1)\n- The last call of the integrator terminated with negative IDID\n  and no "
         "appropriate action was taken (or action was taken and\n  INFO(1) was not reset to 0 "
         "or 1)\n- An error occured on the last call of the integrator and the\n  integrator "
         "was called again with INFO(1)=-1.\n"},
        {"INFO(1) = 1 before a step", 2, [](LsodeCall& c) { c.info[0] = 1; },
         "INFO(1) = 1, but integrator was not initialized.\n"},
        {"HMIN < 0", 2,
         [](LsodeCall& c) {
             // INFO(19) = 1 activates HMIN in RSET(15).
             c.info[18] = 1;
             c.rset[14] = -1.0;
         },
         "Required minimum stepsize HMIN (=-1.000000e+00) < 0\n"},
        {"weight 0", 2, [](LsodeCall& c) { c.atol[0] = 0.0; },
         "Weighted error tolerance EWT (1) (=0.000000e+00) is negative.\n"},
    };
    return cases;
}

// Each case gets its own Session, so that a message left by one case cannot satisfy the search of
// the next. A refused call has to return 1 and set INFO(1) to -1, which blocks a further call
// until the caller resets it.
TEST(LsodeDriver, InputErrors)
{
    for (const InputCase& k : inputCases()) {
        Session s;
        s.use(problem("oscillator"));
        LsodeCall c(problem("oscillator"), 1e-6, k.method);
        k.arrange(c);
        // An arbitrary marker: finding it unchanged afterwards shows that the input checks return
        // without writing IDID.
        c.idid = 77;
        // A TOUT still at 0.0 is taken as not set by the case and replaced by 1.0; the TSTOP case
        // that has already integrated keeps its 0.5.
        EXPECT_EQ(1, c.call(c.tout == 0.0 ? 1.0 : c.tout)) << k.what;
        EXPECT_EQ(-1, c.info[0]) << k.what;
        EXPECT_EQ(77, c.idid) << k.what;
        bool found = false;
        // rfind with position 0 is a prefix test. Other messages may accompany the expected one,
        // which must have severity 2.
        for (const Message& m : s.messages)
            found |= m.severity == 2 && m.text.rfind(k.text, 0) == 0;
        EXPECT_TRUE(found) << k.what << "\n" << s.allMessages();
    }
}

// Two separate counters are tested, one for refused input and one for calls that do not advance.
// Both tolerate four calls in a row and react to the fifth.
TEST(LsodeDriver, FifthConsecutiveInputErrorAndFifthToutEqualT)
{
    Session s;
    s.use(problem("oscillator"));
    LsodeCall c(problem("oscillator"), 1e-6, 2);
    for (int k = 1; k <= 5; ++k) {
        // A refused call leaves INFO(1) at -1, so the wrong value 2 is put back each time to raise
        // the same error again.
        c.info[0] = 2;
        EXPECT_EQ(1, c.call(1.0));
    }
    // Five calls leave five messages in all, and the notice about consecutive errors is one of
    // them.
    EXPECT_EQ(5u, s.messages.size());
    EXPECT_TRUE(s.hasMessage(2, "Consecutive occurences of illegal input (5 times).\n"));

    Session s2;
    s2.use(problem("oscillator"));
    LsodeCall d(problem("oscillator"), 1e-6, 2);
    for (int k = 1; k <= 4; ++k) {
        // A leftover event code is planted before each call, so the check for 3 proves that the
        // driver writes IDID even when it has nothing to integrate.
        d.idid = 4;
        EXPECT_EQ(0, d.call(0.0));
        EXPECT_EQ(3, d.idid);  // never a stale event code
        EXPECT_EQ(0, d.info[0]);
        EXPECT_EQ(0.0, d.t);
    }
    // TOUT = T is answered without evaluating the model.
    EXPECT_EQ(0, s2.fCalls);
    EXPECT_EQ(1, d.call(0.0));
    EXPECT_TRUE(s2.hasMessage(
        2, "An apparent infinite loop has been detected. The integrator has made\nrepeated "
           "calls (5 times) at time T = 0.000000e+00 and integration has\nnot advanced. Check "
           "the way you have set the parameters for the\ncall to the code, particularly "
           "INFO(1).\n"))
        << s2.allMessages();
}

// The first part makes TOUT and TSTOP coincide, where the driver must land on the point itself and
// report 2. The second has no TSTOP, so the integrator steps past TOUT and interpolates back,
// reporting 3.
TEST(LsodeDriver, StopsExactlyAtTstopAndInterpolatesInsideTheLastStep)
{
    Session s;
    s.use(problem("oscillator"));
    LsodeCall c(problem("oscillator"), 1e-8, 2);
    c.info[3] = 1;
    c.rset[0] = 0.75;
    ASSERT_EQ(0, c.call(0.75));
    EXPECT_EQ(2, c.idid);
    EXPECT_EQ(0.75, c.t);
    EXPECT_NEAR(std::sin(0.75), c.y[0], 1e-6);

    LsodeCall d(problem("oscillator"), 1e-8, 3);
    ASSERT_EQ(0, d.call(1.0));
    EXPECT_EQ(3, d.idid);
    // RSET(7) is the time the integrator has reached internally, which may lie beyond the T it
    // returned.
    const double tcur = d.rset[6];
    ASSERT_GT(tcur, 1.0);
    const int steps = d.iset[10];
    // A TOUT halfway between the last output and the internal time is covered by the step already
    // made. The step count in ISET(11) therefore must not change, while the interpolated solution
    // still has to be accurate.
    ASSERT_EQ(0, d.call(0.5 * (1.0 + tcur)));
    EXPECT_EQ(3, d.idid);
    EXPECT_EQ(steps, d.iset[10]);
    EXPECT_NEAR(std::sin(d.t), d.y[0], 1e-6);
}

// With INFO(3) = 1 the driver returns after each step with IDID 1, and T is the end of that step
// instead of an interpolated point.
TEST(LsodeDriver, OneStepTasks)
{
    Session s;
    s.use(problem("oscillator"));
    LsodeCall c(problem("oscillator"), 1e-6, 2);
    c.info[2] = 1;
    for (int k = 1; k <= 5; ++k) {
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(1, c.idid);
        EXPECT_EQ(k, c.iset[10]);
        EXPECT_EQ(c.rset[6], c.t);
    }
    c.info[3] = 1;
    // TSTOP is switched on in the middle of a run, just ahead of the current time, so the coming
    // steps have to be cut to end on it. The loop is limited to 50 calls, so that a driver which
    // never reports 2 fails the test instead of hanging it.
    c.rset[0] = c.t + 1e-3;
    int idid = 1;
    for (int k = 0; k < 50 && idid == 1; ++k) {
        ASSERT_EQ(0, c.call(1.0));
        idid = c.idid;
    }
    EXPECT_EQ(2, idid);
    EXPECT_EQ(c.rset[0], c.t);
}

TEST(LsodeDriver, StepEventOfAStepThatPassedToutIsReportedByTheNextCall)
{
    Session s;
    s.use(problem("oscillator"));
    LsodeCall c(problem("oscillator"), 1e-6, 2);
    // INFO(18) = 1 asks the driver to check for step events after its steps.
    c.info[17] = 1;
    expectStepEventPastToutReportedNext(s, c);
}

// With the option on, the call ends at the first step that reaches the event, so T is a step end
// between 0.5 and TOUT and IDID is 5. Without it the same event must go unnoticed: the check is
// not called at all and the run reaches TOUT.
TEST(LsodeDriver, StepEventInsideTheLoopAndWithoutTheOption)
{
    Session s;
    s.use(problem("oscillator"));
    s.stepEventAt = 0.5;
    LsodeCall c(problem("oscillator"), 1e-6, 3);
    c.info[17] = 1;
    ASSERT_EQ(0, c.call(2.0));
    EXPECT_EQ(5, c.idid);
    EXPECT_GE(c.t, 0.5);
    EXPECT_LT(c.t, 2.0);
    // T equal to the internal time shows that the event is returned at the step end without
    // interpolation.
    EXPECT_EQ(c.rset[6], c.t);

    Session s2;
    s2.use(problem("oscillator"));
    s2.stepEventAt = 0.5;
    LsodeCall d(problem("oscillator"), 1e-6, 3);
    ASSERT_EQ(0, d.call(2.0));
    EXPECT_EQ(3, d.idid);
    EXPECT_EQ(0, s2.stepChecks);
}

// Near 1e10 neighbouring doubles are 2^-19, about 1.9e-6, apart. A step of at most 1e-7 is less
// than half of that, so T + H rounds back to T and the step limit is used up without progress.
TEST(LsodeDriver, TinyStepWarningTenTimesThenSuppressed)
{
    Session s;
    s.use(problem("oscillator"));
    LsodeCall c(problem("oscillator"), 1e-6, 2);
    c.t = 1e10;
    c.info[6] = 1;
    c.rset[1] = 1e-7;  // HMAX below the spacing of doubles at 1e10
    ASSERT_EQ(0, c.call(1e10 + 1.0));
    EXPECT_EQ(-1, c.idid);  // 500 steps without getting anywhere
    EXPECT_EQ(-1, c.info[0]);
    int warnings = 0, suppressed = 0;
    for (const Message& m : s.messages) {
        if (m.text.find("too small\n(T + H = T") != std::string::npos) ++warnings;
        if (m.text ==
            "Above warning will be suppressed in the sequel, printed (10) times.\n")
            ++suppressed;
        // Running out of steps adds no message of a higher severity; it is reported through IDID
        // alone.
        EXPECT_EQ(1, m.severity);
    }
    EXPECT_EQ(10, warnings);
    EXPECT_EQ(1, suppressed);
    // The notice must also come last, which shows that no warning follows it.
    EXPECT_EQ(s.messages.back().text,
              "Above warning will be suppressed in the sequel, printed (10) times.\n");
}

// Runs step by step and records the highest order used. The case with MAXORD 7 and method 3 shows
// that a larger request is cut down to the method's own limit of 5, and the one with MAXORD 3 that
// a smaller request is kept.
TEST(LsodeDriver, OrderLimits)
{
    struct Case {
        int method;
        int maxord;  // 0: the method's own
        int limit;
        bool reach;  // the limit is reached on this problem
    };
    for (const Case& k : {Case{2, 0, 12, false}, Case{3, 7, 5, true}, Case{2, 3, 3, true}}) {
        Session s;
        const Problem& p = problem(k.method == 3 ? "robertson" : "oscillator");
        s.use(p);
        // The strict tolerance drives the order up, so that the limits come into play.
        LsodeCall c(p, 1e-10, k.method);
        if (k.maxord) {
            c.info[8] = 1;
            c.iset[2] = k.maxord;
        }
        // Returning after each step lets ISET(6), the order, be read each time; a run straight to
        // TOUT would show just the last value. The 3000 calls bound the loop.
        c.info[2] = 1;
        int highest = 0;
        for (int i = 0; i < 3000 && c.t < 5.0; ++i) {
            ASSERT_EQ(0, c.call(5.0));
            highest = std::max(highest, c.iset[5]);
        }
        EXPECT_LE(highest, k.limit) << k.method;
        if (k.reach) {
            EXPECT_EQ(k.limit, highest);
        }
        if (k.method == 2 && !k.maxord) {
            EXPECT_GT(highest, 5);  // Adams beyond the BDF limit
        }
    }
}

TEST(LsodeDriver, TooMuchAccuracyAndStepsAtTheMinimum)
{
    {
        // The first block asks for more than double precision can give. The driver must notice
        // this before the first step, so T stays at 0, and must return in RSET(6) the factor by
        // which the tolerances are too small.
        Session s;
        s.use(problem("oscillator"));
        LsodeCall c(problem("oscillator"), 1e-20, 2);
        c.y[1] = 10.0;
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(-2, c.idid);
        EXPECT_EQ(-1, c.info[0]);
        EXPECT_EQ(0.0, c.t);
        // 2 * UROUND * RMS(y / w): w = 1e-20 (1 + |y|)
        const double rms = std::sqrt(0.5 * std::pow(10.0 / (1e-20 * 11.0), 2.0));
        EXPECT_NEAR(2e-14 * rms, c.rset[5], 1e-6 * c.rset[5]);
        EXPECT_EQ(1e-20, c.rtol[0]);  // the tolerances stay as given
    }
    {
        // a minimum step far above what the tolerance needs: every step is
        // accepted at it whatever its error (Newton converges on this linear
        // problem; functional iteration would fail its corrector at HMIN: -7)
        Session s;
        s.use(problem("oscillator"));
        LsodeCall c(problem("oscillator"), 1e-12, 3);
        // HMIN and H0 are both 0.25, so the integration starts at the minimum and has no smaller
        // step to fall back on.
        c.info[18] = 1;
        c.rset[14] = 0.25;
        c.info[7] = 1;
        c.rset[2] = 0.25;
        ASSERT_EQ(0, c.call(2.0));
        EXPECT_EQ(3, c.idid);
        // Steps of 0.25 cover the interval in 8, and one more is allowed. An error above 1e-9 at a
        // tolerance of 1e-12 confirms that the tolerance did not decide about the steps.
        EXPECT_LE(c.iset[10], 9);
        EXPECT_GT(std::fabs(c.y[0] - std::sin(2.0)), 1e-9);
    }
}

// The same failure is provoked through both drivers, rpdob1_ for 2 and rpdoc1_ for 4. The
// arguments are built as for method 2 in both passes, since just the entry point differs.
TEST(LsodeDriver, CorrectorFailingAtTheMinimumStep)
{
    // functional iteration cannot meet 1e-12 at a step of 0.25
    for (int method : {2, 4}) {
        Session s;
        s.use(problem("oscillator"));
        LsodeCall c(problem("oscillator"), 1e-12, 2);
        c.info[18] = 1;
        c.rset[14] = 0.25;
        c.info[7] = 1;
        c.rset[2] = 0.25;
        int rc;
        if (method == 2) {
            rc = c.call(2.0);
        } else {
            int ng = 0, jcross = 0, jroot = 0;
            // This comes to 52, the same length as for method 2, because no root functions are
            // passed (ng = 0).
            c.ldum = 20 + 13 * 2 + 6;
            c.tout = 2.0;
            rc = rpdoc1_(rpdtestF, &c.neq, &c.t, c.y.data(), &c.tout, c.info, c.rtol.data(),
                         c.atol.data(), c.rset, c.iset, &c.idid, c.dum.data(), &c.ldum,
                         c.idum.data(), &c.lidum, &c.rpar, &c.ipar, rpdtestOdeJac, rpdtestG, &ng,
                         &jcross, &jroot);
        }
        ASSERT_EQ(0, rc) << s.allMessages();
        // The call itself returns 0; the failure is reported by IDID -7 and by INFO(1) = -1.
        EXPECT_EQ(-7, c.idid) << method;
        EXPECT_EQ(-1, c.info[0]);
        // ISET(12) must lie in the range 1 to NEQ = 2.
        EXPECT_GE(c.iset[11], 1);
        EXPECT_LE(c.iset[11], 2);
        // T is given back at the last time the integrator reached, not at TOUT.
        EXPECT_EQ(c.rset[6], c.t);
    }
}

// When the very first evaluation fails, the driver returns 1 at once and writes no message of its
// own, unlike the refused inputs above.
TEST(LsodeDriver, FailedModelEndsTheCall)
{
    Session s;
    s.use(problem("oscillator"));
    s.failure = Failure::Value1;
    s.failAt = 1;
    LsodeCall c(problem("oscillator"), 1e-6, 2);
    EXPECT_EQ(1, c.call(1.0));
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_TRUE(s.messages.empty());
}

// f(y) = y^2 componentwise: a difference column reveals its increment.
void squareRhs(double, const double* y, double* d)
{
    // The quotient ((y + r)^2 - y^2) / r equals 2 y + r. With y = 1 and r = 0.01 it gives 2.01
    // where the exact derivative is 2, so r can be read off the matrix entry.
    d[0] = y[0] * y[0];
    d[1] = y[1] * y[1];
}

// Calls the matrix routine rpdob7_ without the driver and therefore fills in by hand the state the
// driver would have prepared. That state is the one rpdMultistep() returns, so a test can change H
// or MITER afterwards through the same reference.
struct MatrixFixture {
    // This is a copy, so replacing its right-hand side or Jacobian leaves the shared problem set
    // untouched.
    Problem p = problem("oscillator");
    // The first column of yh repeats y. The weights in ewt are reciprocals, that is, errors are
    // multiplied by them.
    double y[2] = {1.0, -2.0}, yh[4] = {1.0, -2.0, 0.0, 0.0}, ewt[2] = {1e3, 1e2};
    double ftem[2], savf[2], wm[8];
    int iwm[22] = {};
    int neq = 2, nyh = 2, callinfo[3] = {0, 0, 0};
    double rpar = 0.0;
    int ipar = 0;
    MatrixFixture()
    {
        p.rhs = squareRhs;
        MultistepState& m = rpdMultistep();
        m.N = 2;
        // MITER = 2 builds the full matrix from differences; the analytic test switches to 1.
        m.MITER = 2;
        m.H = 0.1;
        // With EL0 = 1 the factor of J in P is H itself, 0.1.
        m.EL0 = 1.0;
        m.UROUND = 1e-14;
        m.TCUR = 0.0;
        m.NFE = 0;
        m.NJE = 0;
        wm[0] = 1e-2;  // large increments, so that a column shows its own
        squareRhs(0.0, y, savf);
    }
    int prepare()
    {
        return rpdob7_(&neq, y, yh, &nyh, ewt, ftem, savf, wm, iwm, &callinfo[0], rpdtestF,
                       rpdtestOdeJac, &rpar, &ipar);
    }
    // the increment of column j before any retry
    double increment(int j) const
    {
        const MultistepState& m = rpdMultistep();
        double sum = 0.0;
        for (int i = 0; i < 2; ++i) sum += savf[i] * ewt[i] * savf[i] * ewt[i];
        // The factors 0.1, 1e-14 and 2 are the H, UROUND and N set in the constructor and have to
        // be changed together with them.
        const double r0 = 1000.0 * 0.1 * 1e-14 * 2 * std::sqrt(sum / 2);
        (void)m;
        return std::max(1e-2 * std::fabs(y[j]), r0 / ewt[j]);
    }
};

// A failed column evaluation is repeated up to three times, each time with minus one fifth of the
// previous increment. A fourth failure in a row makes the routine return 1. The number of
// announcements follows the retries, so it stays at 3 in that case.
TEST(LsodeMatrix, RetriesWithSmallerIncrementsOfAlternatingSign)
{
    struct Case {
        int failTimes;
        int result;
        int announcements;
        double factor;  // increment used for column 1 relative to the first
    };
    for (const Case& k : {Case{0, 0, 0, 1.0}, Case{1, 0, 1, -0.2}, Case{2, 0, 2, 0.04},
                          Case{3, 0, 3, -0.008}, Case{4, 1, 3, 0.0}}) {
        Session s;
        Announcements heard;
        MatrixFixture f;
        s.use(f.p);
        if (k.failTimes) {
            s.failure = Failure::Value1;
            s.failAt = 2;  // the fresh derivative is call 1
            s.failTimes = k.failTimes;
        }
        const double r = f.increment(0);
        EXPECT_EQ(k.result, f.prepare()) << k.failTimes;
        EXPECT_EQ(0, s.iuser[3]) << k.failTimes;
        EXPECT_EQ(1, s.purposeSeen) << k.failTimes;
        EXPECT_EQ(k.announcements,
                  Announcements::count("Failed to evaluate model for ODE-Jacobian"))
            << k.failTimes;
        // The perturbed component has to be restored exactly, also when the routine gave up.
        EXPECT_EQ(1.0, f.y[0]);
        if (k.result != 0) continue;
        // column 1 of P = I - h J before the factorisation's pivoting: its
        // first row is 1 - h (2 y1 + dr), the second entry 0.
        MultistepState& m = rpdMultistep();
        // NFE grows by one for each of the two columns. Neither the fresh derivative nor the
        // repeated attempts are counted.
        EXPECT_EQ(2, m.NFE);
        // Adding to y(1) = 1 and subtracting again gives the increment as it survives rounding.
        // After each failure it is recomputed in the same way: 0.01, -0.002, 0.0004, -0.00008. The
        // matching p11 values are 0.799, 0.8002, 0.79996 and 0.800008, which the bound of 1e-10
        // tells apart from each other and from the exact 0.8.
        double dr = (1.0 + r) - 1.0;
        for (int a = 0; a < k.failTimes; ++a) dr = (1.0 + (-dr / 5.0)) - 1.0;
        const double p11 = 1.0 - 0.1 * (2.0 * 1.0 + dr);
        // the LU factors keep p11 when no row exchange takes place (|p11| > 0)
        EXPECT_NEAR(p11, f.wm[2], 1e-10) << k.failTimes;
        EXPECT_EQ(0, m.IERPJ);
    }
}

// A singular matrix is not a model failure: the routine returns 0 and reports it through IERPJ =
// 1.
TEST(LsodeMatrix, SingularMatrixAndAnalyticForm)
{
    Session s;
    MatrixFixture f;
    s.use(f.p);
    // P = I - h J with J = diag(2 y) = diag(2, -4) is singular for h = 0.5
    MultistepState& m = rpdMultistep();
    m.H = 0.5;
    m.MITER = 1;
    // The matrix is stored by columns, so a[0] and a[3] are the diagonal. The first one makes 1 -
    // 0.5 * 2 = 0.
    f.p.jacobian = [](double, const double* y, const double*, double* a, double*) {
        a[0] = 2.0 * y[0];
        a[1] = 0.0;
        a[2] = 0.0;
        a[3] = 2.0 * y[1];
    };
    // The problem was changed after its first use, so it is handed to the session again.
    s.use(f.p);
    EXPECT_EQ(0, f.prepare());
    EXPECT_EQ(1, m.IERPJ);
    EXPECT_EQ(1, s.jacCalls);
    EXPECT_EQ(0, s.iuser[3]);
    EXPECT_EQ(1, m.NJE);
}

// The oscillator's Jacobian in band form (ML = MU = 1): element (i, j) in
// row i - j + MU + 1 of column j.
int bandJacobian(int*, double*, double*, double* pd, int* ldpd, double*, int*)
{
    const double j[2][2] = {{0.0, 1.0}, {-1.0, 0.0}};
    // Element (1, 2) = 1 lands in pd[0 + ldpd] and element (2, 1) = -1 in pd[2]. The column stride
    // must come from ldpd, because the solver may pass more rows than the three of the band.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) pd[(r - c + 1) + c * *ldpd] = j[r][c];
    return 0;
}

// INFO(17) reverses the method's usual iteration. Matrices are therefore prepared when just one of
// INFO(16) and INFO(17) is 1, and both 0 or both 1 give functional iteration. INFO(5) selects the
// analytic matrix and INFO(6) the banded form.
TEST(LsodeDriver, EveryIterationKind)
{
    struct Case {
        int info16, info17, info5, info6;
        int nje;  // expected to prepare matrices
    };
    for (const Case& k : {Case{0, 0, 0, 0, 0}, Case{0, 1, 1, 0, 1}, Case{0, 1, 0, 0, 1},
                          Case{0, 1, 1, 1, 1}, Case{0, 1, 0, 1, 1}, Case{1, 0, 1, 0, 1},
                          Case{1, 0, 0, 0, 1}, Case{1, 0, 1, 1, 1}, Case{1, 0, 0, 1, 1},
                          Case{1, 1, 0, 0, 0}}) {
        Session s;
        const Problem& p = problem("oscillator");
        s.use(p);
        LsodeCall c(p, 1e-8, 2, 80);  // room for order 12 and the band
        c.info[15] = k.info16;
        c.info[16] = k.info17;
        c.info[4] = k.info5;
        c.info[5] = k.info6;
        c.iset[0] = 1;
        c.iset[1] = 1;
        const bool band = k.info6 == 1;
        c.tout = 2.0;
        // The driver is called directly, since LsodeCall::call always passes the full Jacobian and
        // the band cases need the other one.
        const int rc = rpdob1_(rpdtestF, &c.neq, &c.t, c.y.data(), &c.tout, c.info,
                               c.rtol.data(), c.atol.data(), c.rset, c.iset, &c.idid,
                               c.dum.data(), &c.ldum, c.idum.data(), &c.lidum, &c.rpar, &c.ipar,
                               band ? bandJacobian : rpdtestOdeJac);
        ASSERT_EQ(0, rc) << s.allMessages();
        EXPECT_EQ(3, c.idid);
        EXPECT_NEAR(std::sin(2.0), c.y[0], 1e-5) << k.info16 << k.info17 << k.info5 << k.info6;
        if (k.nje) {
            EXPECT_GT(c.iset[8], 0) << k.info16 << k.info17 << k.info5 << k.info6;
        } else {
            EXPECT_EQ(0, c.iset[8]);
        }
        // In the full analytic cases there must be one callback per matrix counted in ISET(9).
        // bandJacobian does not touch the session's counter, so the band cases expect 0 here.
        EXPECT_EQ(k.info5 == 1 && k.nje && !band ? c.iset[8] : 0, s.jacCalls);
        EXPECT_EQ(0, s.iuser[3]);
    }
}

// Shared with the callback below and reset by the test before the step.
int stepCalls = 0;
// y'' = -y whose second evaluation fails
int failSecond(int*, double*, double* y, double* d, double*, int*)
{
    // The failing call is counted too, so the third and later calls succeed and the retry can
    // finish.
    if (++stepCalls == 2) return 1;
    d[0] = y[1];
    d[1] = -y[0];
    return 0;
}

TEST(LsodeStep, ModelFailingInsideTheCorrectorRetriesWithAQuarterStep)
{
    Session s;
    s.use(problem("oscillator"));
    Announcements heard;
    MultistepState& m = rpdMultistep();
    // The driver's preparation is done by hand here; JSTART = 0 marks the first step.
    m.N = m.NYH = 2;
    m.METH = 1;
    m.MITER = 0;
    m.MAXORD = 12;
    m.JSTART = 0;
    m.H = 0.1;
    m.HMIN = m.HMXI = 0.0;
    m.TCUR = 0.0;
    m.UROUND = 1e-14;
    m.CCMAX = 0.3;
    m.MAXCOR = 3;
    m.MSBP = 20;
    m.MXNCF = 10;
    m.NST = m.NFE = 0;
    // The first column is y = (0, 1) and the second is H times y', which is 0.1 * (1, 0). It has
    // to agree with the H set above.
    double yh[2 * 13] = {0.0, 1.0, 0.1, 0.0};
    // As reciprocal weights, 100 stands for an error of 0.01. That is loose enough for the model
    // failure, and not the accuracy, to reduce the step.
    double y[2], savf[2], acor[2], ewt[2] = {100.0, 100.0}, wm[2] = {};
    int iwm[22] = {}, callinfo[3] = {}, neq = 2, nyh = 2, ipar = 0;
    double rpar = 0.0;
    stepCalls = 0;
    ASSERT_EQ(0, rpdob2_(&neq, y, yh, &nyh, yh, ewt, savf, acor, wm, iwm, callinfo, failSecond,
                         nullptr, &rpar, &ipar, rpdob7_, rpdoz5_));
    EXPECT_EQ(0, m.KFLAG);
    EXPECT_EQ(1, m.NST);
    EXPECT_DOUBLE_EQ(0.025, m.HU);
    EXPECT_DOUBLE_EQ(0.025, m.TCUR);
    EXPECT_EQ(1, Announcements::count("Solver will attempt to handle this problem."));
    EXPECT_EQ(0, m.NJE);
}

// The bound is relative for components above 1 in size and absolute below, so small values do not
// demand digits the tolerance never asked for.
TEST(LsodeAccuracy, ProblemSet)
{
    struct Case {
        int method;
        const char* name;
        double tol;
        bool jac;
        double bound;
    };
    for (const Case& k : {Case{2, "oscillator", 1e-8, false, 2e-6},
                          Case{3, "oscillator", 1e-8, true, 2e-5},
                          Case{3, "robertson", 1e-8, false, 1e-6},
                          Case{3, "robertson", 1e-8, true, 1e-6},
                          Case{3, "vanderpol", 1e-7, false, 1e-3}}) {
        Session s;
        const Problem& p = problem(k.name);
        s.use(p);
        Outcome r = integrate(k.method, p, k.tol, false, 0.0, -1.0, k.jac);
        ASSERT_TRUE(r.ok) << k.name << " " << s.allMessages();
        EXPECT_EQ(p.tend, r.t);
        const std::vector<double> want = endReference(p, r.t);
        // A missing reference has to stop the test here, before the loop below indexes into it.
        ASSERT_EQ(want.size(), static_cast<size_t>(p.neq)) << "no reference for " << k.name;
        for (int i = 0; i < p.neq; ++i)
            EXPECT_NEAR(want[i], r.y[i], k.bound * std::max(1.0, std::fabs(want[i])))
                << k.name << " method " << k.method << " component " << i;
        if (k.jac) {
            EXPECT_GT(r.jacEvals, 0);
        }
    }
}

// Solver state lies partly in the call arguments and partly in the instance block. The test first
// runs each problem alone, then alternates both on two blocks, and finally continues from a saved
// state; results must agree exactly, not just within a tolerance.
TEST(LsodeState, InstancesAreIndependentAndCopiesContinueExactly)
{
    const Problem& osc = problem("oscillator");
    const Problem& rob = problem("robertson");
    std::vector<double> alone[2];
    {
        Session s;
        s.use(osc);
        LsodeCall a(osc, 1e-7, 2);
        for (int k = 1; k <= 4; ++k) ASSERT_EQ(0, a.call(k));
        alone[0] = a.y;
    }
    {
        Session s;
        s.use(rob);
        LsodeCall b(rob, 1e-7, 3);
        for (int k = 1; k <= 4; ++k) ASSERT_EQ(0, b.call(k));
        alone[1] = b.y;
    }
    {
        // two instance blocks, one test kernel: the model follows the block
        Session s;
        ThreadCorvsimSimulator blockA = s.block, blockB = s.block;
        LsodeCall a(osc, 1e-7, 2), b(rob, 1e-7, 3);
        for (int k = 1; k <= 4; ++k) {
            // The block has to be selected before each call, and the problem switched with it,
            // because both calls evaluate the model through the one session.
            corvsimSetThreadData(&blockA);
            s.problem = &osc;
            ASSERT_EQ(0, a.call(k));
            corvsimSetThreadData(&blockB);
            s.problem = &rob;
            ASSERT_EQ(0, b.call(k));
        }
        // blockA and blockB are destroyed before the session, so the thread must point to the
        // session's own block again.
        corvsimSetThreadData(&s.block);
        EXPECT_EQ(alone[0], a.y);
        EXPECT_EQ(alone[1], b.y);
    }
    {
        Session s;
        s.use(rob);
        LsodeCall a(rob, 1e-7, 3);
        ASSERT_EQ(0, a.call(1.0));
        // Copying the call does not copy the block, so the block is saved here and put back by the
        // last function passed below.
        const ThreadCorvsimSimulator saved = s.block;
        expectCopyContinuesExactly(
            a, [](LsodeCall& c) { return c.call(3.0); }, [&] { s.block = saved; });
    }
}

}  // namespace
