// LSODAR, method 4: input checks, work-array lengths, the switching between
// Adams and BDF, roots with their crossing types and failing evaluations, the
// iteration matrix norm, the mended returns, accuracy and instance state.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "driver_checks.h"
#include "kxres.h"

namespace {

using namespace rpdtest;

// The lookup result is dereferenced unchecked, so the name must be one that findProblem knows.
// Tests that change a problem copy it into a local Problem first and leave the table entry alone.
const Problem& problem(const char* name) { return *findProblem(name); }

// LENRW of a dense LSODAR integration with the default orders.
int lsodarLength(int neq, int ng)
{
    // 1-based start of the history array, behind 20 fixed words and 3 per root function. The
    // larger of two layouts counts: Adams with 12 + 1 columns, or BDF with 5 + 1 columns plus the
    // matrix and 2 words. For neq = 2, ng = 1: lyh = 24, max(23 + 26, 23 + 12 + 4 + 2) = 49, plus
    // 6 gives 55. The BDF layout is the larger one from neq = 7 on.
    const int lyh = 21 + 3 * ng;
    return std::max(lyh - 1 + 13 * neq, lyh - 1 + 6 * neq + neq * neq + 2) + 3 * neq;
}

// Owns the arguments that must survive from one driver call to the next, so a test continues an
// integration by calling again on the same object. ng has to stay declared before jcross and
// jroot, whose sizes are computed from it; they keep one element even without roots. An override
// of 0 selects the computed length.
struct LsodarCall : DriverArgs {
    int neq;
    int ng;
    double t;
    std::vector<double> y;
    std::vector<int> jcross, jroot;
    LsodarCall(const Problem& p, double tol, bool roots, int ldumOverride = 0,
               int lidumOverride = 0)
        : DriverArgs(p.neq, tol, tol,
                     ldumOverride ? ldumOverride : lsodarLength(p.neq, roots ? p.ng : 0),
                     lidumOverride ? lidumOverride : p.neq + 20),
          neq(p.neq), ng(roots ? p.ng : 0), t(p.t0), y(p.y0), jcross(std::max(ng, 1)),
          jroot(std::max(ng, 1))
    {
    }
    // The return value only tells accepted (0) from rejected (1) input; how the integration ended
    // is in idid, and t and y are advanced in place.
    int call(double to)
    {
        tout = to;
        return rpdoc1_(rpdtestF, &neq, &t, y.data(), &tout, info, rtol.data(), atol.data(), rset,
                       iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar,
                       rpdtestOdeJac, rpdtestG, &ng, jcross.data(), jroot.data());
    }
};

// rfind with start position 0 can match only at the beginning of the text, so a case may give just
// the constant start of a message whose tail holds computed numbers.
bool hasPrefix(const Session& s, int severity, const std::string& text)
{
    for (const Message& m : s.messages)
        if (m.severity == severity && m.text.rfind(text, 0) == 0) return true;
    return false;
}

// One rejected input: arrange spoils a call that is otherwise valid, and text is the start of the
// severity 2 message it must cause.
struct InputCase {
    const char* what;
    std::function<void(LsodarCall&)> arrange;
    const char* text;
};

// Each case gets its own session and call, so a rejection cannot influence the next case.
TEST(LsodarDriver, InputErrors)
{
    const int full = lsodarLength(2, 1);
    const std::vector<InputCase> cases = {
        {"INFO(19) = 2", [](LsodarCall& c) { c.info[18] = 2; },
         "Some element of INFO vector is not zero or one.\n"},
        {"NEQ 0", [](LsodarCall& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
        {"MXORDS -1",
         [](LsodarCall& c) {
             // INFO(9) = 1 makes the driver read the order limits from ISET. A limit of 0 would
             // mean the default, so -1 is the nearest value that is an error.
             c.info[8] = 1;
             c.iset[3] = -1;
         },
         "Maximum order MAXORD (=-1) out of range.\n"},
        {"LDUM one short", [full](LsodarCall& c) { c.ldum = full - 1; },
         "Length needed for double precision work array DUM is "},
        {"LIDUM one short", [](LsodarCall& c) { c.lidum = 21; },
         "Length needed for integer work array IDUM is 22,\nexceeds actual length = 21.\n"},
        {"NG < 0", [](LsodarCall& c) { c.ng = -1; }, "Number of root equations NG (=-1) < 0.\n"},
        {"JCROSS (0, 2)",
         [](LsodarCall& c) {
             // The vectors were sized for one root function and must grow with ng, or the driver
             // would read past them. The message counts from 1, so jcross[1] is JCROSS(2).
             c.ng = 2;
             c.jcross = {0, 2};
             c.jroot = {0, 0};
         },
         "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(2) = "
         "2.000000e+00).\n"},
        {"ML = N",
         [](LsodarCall& c) {
             // INFO(6) = 1 selects a banded matrix, whose lower width must stay below N. With N =
             // 2, the value 2 is the smallest one too large.
             c.info[5] = 1;
             c.iset[0] = 2;
         },
         "Lower band width ML (=2) of Jacobian out of range\n"},
        {"TSTOP before TOUT",
         [](LsodarCall& c) {
             c.info[3] = 1;
             c.rset[0] = 0.5;
         },
         "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
        {"HMIN < 0",
         [](LsodarCall& c) {
             c.info[18] = 1;
             c.rset[14] = -1.0;
         },
         "Required minimum stepsize HMIN (=-1.000000e+00) < 0\n"},
        {"INFO(1) = 1 before a step", [](LsodarCall& c) { c.info[0] = 1; },
         "INFO(1) = 1, but integrator was not initialized.\n"},
        {"INFO(1) = -1", [](LsodarCall& c) { c.info[0] = -1; }, "INFO(1) = -1. May have"},
        {"weight 0", [](LsodarCall& c) { c.atol[0] = 0.0; },
         "Weighted error tolerance EWT (1) (=0.000000e+00) is negative.\n"},
        {"root at the start",
         [](LsodarCall& c) {
             // A zero of g at the start is not an error by itself: the usual solution sin t starts
             // with one and moves away from it. With both components 0 the solution never leaves
             // 0, so g is still zero just after the start.
             c.y[0] = 0.0;
             c.y[1] = 0.0;  // g = y1 stays 0
         },
         "A root too near to initial point detected.\n"},
    };
    for (const InputCase& k : cases) {
        Session s;
        s.use(problem("oscillator"));
        LsodarCall c(problem("oscillator"), 1e-6, true);
        k.arrange(c);
        // 77 is a marker: rejected input must leave idid untouched, while info[0] becomes -1,
        // which a further call would refuse in turn, as the INFO(1) = -1 case shows.
        c.idid = 77;
        EXPECT_EQ(1, c.call(1.0)) << k.what;
        EXPECT_EQ(-1, c.info[0]) << k.what;
        EXPECT_EQ(77, c.idid) << k.what;
        EXPECT_TRUE(hasPrefix(s, 2, k.text)) << k.what << "\n" << s.allMessages();
    }
}

// Passes exactly the computed lengths, 55 and 22, so the formula in lsodarLength is held against
// the driver's own, which it reports back in idum[16] and idum[17].
TEST(LsodarDriver, ExactLengthsAreAcceptedAndOptionsOverwritten)
{
    Session s;
    s.use(problem("oscillator"));
    LsodarCall c(problem("oscillator"), 1e-6, true);
    ASSERT_EQ(lsodarLength(2, 1), c.ldum);
    ASSERT_EQ(22, c.lidum);
    c.idum[5] = 3;   // no effect: 500 steps
    c.idum[6] = 99;  // no effect: 5 warnings
    c.info[8] = 1;
    // The history has room for 13 Adams columns; order 20 would need 21, so the limit has to be
    // cut before the array is laid out.
    c.iset[2] = 20;  // cut to 12
    c.iset[3] = 0;   // 5
    ASSERT_EQ(0, c.call(1.0)) << s.allMessages();
    EXPECT_EQ(3, c.idid);
    EXPECT_EQ(0, c.idum[5]);
    EXPECT_EQ(5, c.idum[6]);
    EXPECT_EQ(lsodarLength(2, 1), c.idum[16]);
    EXPECT_EQ(22, c.idum[17]);
    EXPECT_EQ(12, rpdRecords()->methodSwitch.MXORDN);
    EXPECT_EQ(5, rpdRecords()->methodSwitch.MXORDS);
    EXPECT_EQ(500, rpdMultistep().MXSTEP);
}

// Four calls that ask for no progress are tolerated and the fifth is refused. info[0] stays 0
// throughout, so each of them still counts as a first call.
TEST(LsodarDriver, FirstCallsWithToutEqualT)
{
    Session s;
    s.use(problem("oscillator"));
    LsodarCall c(problem("oscillator"), 1e-6, true);
    for (int k = 1; k <= 4; ++k) {
        // Set to the root code before each call, so that a driver which forgot to write idid would
        // be noticed.
        c.idid = 4;
        EXPECT_EQ(0, c.call(0.0));
        EXPECT_EQ(3, c.idid);  // not a stale root
        EXPECT_EQ(0, c.info[0]);
    }
    EXPECT_EQ(0, s.fCalls + s.gCalls);
    EXPECT_EQ(1, c.call(0.0));
    EXPECT_TRUE(hasPrefix(s, 2, "An apparent infinite loop has been detected."));
}

TEST(LsodarDriver, TinyStepWarningFiveTimes)
{
    Session s;
    s.use(problem("oscillator"));
    LsodarCall c(problem("oscillator"), 1e-6, false);
    // Near 1e10 neighbouring doubles lie about 1.9e-6 apart, so adding a step of 1e-7 leaves t
    // unchanged and t can never reach the requested time.
    c.t = 1e10;
    c.info[6] = 1;
    c.rset[1] = 1e-7;
    ASSERT_EQ(0, c.call(1e10 + 1.0));
    EXPECT_EQ(-1, c.idid);
    int warnings = 0;
    for (const Message& m : s.messages)
        if (m.text.find("(T + H = T on the next step)") != std::string::npos) ++warnings;
    EXPECT_EQ(5, warnings);
    EXPECT_EQ("Above warning will be suppressed in the sequel, printed (5) times.\n",
              s.messages.back().text);
}

// The time -1 is a marker that no step can produce; it shows whether the driver stored a previous
// output time. Only a session with embedded set gets one, and only from the second step on.
TEST(LsodarDriver, PreviousOutputsAtTheStartOfEachStep)
{
    for (int quiet : {0, 1}) {
        Session s;
        s.use(problem("oscillator"));
        s.block.embedded = quiet;
        s.outputCount = 1;
        s.prevOutputTime = -1.0;
        LsodarCall c(problem("oscillator"), 1e-6, false);
        c.info[2] = 1;
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(-1.0, s.prevOutputTime);  // the first step of a start is not preceded
        for (int k = 0; k < 3; ++k) {
            // With one step per call, the t returned last is the start of the step taken next, so
            // it must be saved before the call advances it.
            const double stepStart = c.t;
            ASSERT_EQ(0, c.call(1.0));
            if (quiet) {
                EXPECT_EQ(stepStart, s.prevOutputTime);
            } else {
                EXPECT_EQ(-1.0, s.prevOutputTime);
            }
        }
    }
}

// An unreachable tolerance is not an input error: the call returns 0 and reports through idid = -2
// and a scale factor. The first component is 0 and adds nothing; the second gives 2e-11 / 1.1e-19,
// about 1.8e8.
TEST(LsodarDriver, TooMuchAccuracy)
{
    Session s;
    s.use(problem("oscillator"));
    LsodarCall c(problem("oscillator"), 1e-20, false);
    c.y[1] = 10.0;
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(-2, c.idid);
    EXPECT_EQ(-1, c.info[0]);
    // 200 * UROUND * max |y / w|, w = 1e-20 (1 + |y|)
    EXPECT_NEAR(200.0 * 1e-14 * 10.0 / (1e-20 * 11.0), c.rset[5], 1e-6 * c.rset[5]);
    EXPECT_EQ(c.rset[5], c.dum[13]);
}

// TSTOP equals the requested time, and the stop is told apart by idid 2 instead of 3. t is
// compared exactly, so it must be set to TSTOP and not summed up from steps. The first root, at
// pi, lies beyond 2.5.
TEST(LsodarDriver, StopsExactlyAtTstop)
{
    Session s;
    s.use(problem("oscillator"));
    LsodarCall c(problem("oscillator"), 1e-8, true);
    c.info[3] = 1;
    c.rset[0] = 2.5;
    ASSERT_EQ(0, c.call(2.5));
    EXPECT_EQ(2, c.idid);
    EXPECT_EQ(2.5, c.t);
    EXPECT_NEAR(std::sin(2.5), c.y[0], 1e-6);
}

TEST(LsodarSwitching, VanDerPolSwitchesBothWays)
{
    Session s;
    const Problem& p = problem("vanderpol");
    s.use(p);
    LsodarCall c(p, 1e-6, false);
    c.info[2] = 1;  // one step per call
    // Integration starts with Adams (1); iset[15] gives the method in use after each step, 2 being
    // BDF. Single steps are needed here, since a longer call could switch there and back unseen.
    int lastMethod = 1, toBdf = 0, toAdams = 0, firstSwitchStep = 0;
    double lastSwitch = 0.0;
    for (int calls = 0; calls < 100000 && c.t < 3000.0; ++calls) {
        ASSERT_EQ(0, c.call(3000.0));
        ASSERT_GT(c.idid, 0);
        const int next = c.iset[15];
        if (next != lastMethod) {
            if (next == 2) {
                ++toBdf;
            } else {
                ++toAdams;
            }
            if (!firstSwitchStep) firstSwitchStep = c.iset[10];
            EXPECT_EQ(c.rset[6], c.rset[7]);  // the switch time is the step's end
            EXPECT_GT(c.rset[7], lastSwitch);
            lastSwitch = c.rset[7];
            lastMethod = next;
        }
    }
    // LSODA's step counter starts at 20 and has to run out before a switch is considered, so step
    // 21 is the earliest possible.
    EXPECT_GE(firstSwitchStep, 21);
    EXPECT_GE(toBdf, 1);
    EXPECT_GE(toAdams, 1);  // the fast jumps of the cycle are taken with Adams
}

TEST(LsodarMatrix, NormOfAKnownJacobianFullAndBanded)
{
    Session s;
    Problem p = problem("oscillator");
    // Entries are stored by columns, so this is the matrix with rows (1, 2) and (3, 4).
    p.jacobian = [](double, const double*, const double*, double* a, double*) {
        a[0] = 1.0;
        a[1] = 3.0;
        a[2] = 2.0;
        a[3] = 4.0;
    };
    s.use(p);
    MultistepState& m = rpdMultistep();
    m.N = 2;
    // H * EL0 = 0.1 scales the iteration matrix but must not show in PDNORM, which is the norm of
    // the Jacobian alone.
    m.H = 0.1;
    m.EL0 = 1.0;
    m.UROUND = 1e-14;
    double y[2] = {0.0, 1.0}, yh[4] = {0.0, 1.0, 0.0, 0.0}, ewt[2] = {1.0, 0.5};
    // Two leading words, then room for the larger, banded form: 2 * ML + MU + 1 = 4 rows for each
    // of 2 columns. The dense form needs only 4 words.
    double ftem[2], savf[2] = {1.0, 0.0}, wm[2 + 4 * 2];
    int iwm[22] = {};
    int neq = 2, nyh = 2, callinfo[3] = {0, 0, 0}, ipar = 0;
    double rpar = 0.0;
    // rows: 1 * (1/1 + 2/0.5) = 5, 0.5 * (3/1 + 4/0.5) = 5.5
    m.MITER = 1;
    ASSERT_EQ(0, rpdoc6_(&neq, y, yh, &nyh, ewt, ftem, savf, wm, iwm, &rpar, &ipar, callinfo,
                         rpdtestF, [](int*, double*, double*, double* pd, int* ld, double*,
                                      int*) {
                             pd[0] = 1.0;
                             pd[1] = 3.0;
                             pd[*ld] = 2.0;
                             pd[*ld + 1] = 4.0;
                             return 0;
                         }));
    EXPECT_DOUBLE_EQ(5.5, rpdRecords()->methodSwitch.PDNORM);
    EXPECT_EQ(1, m.NJE);
    // Same matrix, now as a band with ML = MU = 1 taken from iwm[0] and iwm[1]. Nothing is lost in
    // band form for N = 2, so the norm must again be 5.5.
    m.MITER = 4;
    iwm[0] = 1;
    iwm[1] = 1;
    ASSERT_EQ(0, rpdoc6_(&neq, y, yh, &nyh, ewt, ftem, savf, wm, iwm, &rpar, &ipar, callinfo,
                         rpdtestF, [](int*, double*, double*, double* pd, int* ld, double*,
                                      int*) {
                             // band form: (i, j) at row i - j + MU + 1
                             pd[1] = 1.0;
                             // Element (2, 1) goes to band row 2 - 1 + 1 + 1 = 3, index 2. Element
                             // (1, 2) goes to row 1, the first word of the second column.
                             pd[2] = 3.0;
                             pd[*ld] = 2.0;
                             pd[*ld + 1] = 4.0;
                             return 0;
                         }));
    EXPECT_DOUBLE_EQ(5.5, rpdRecords()->methodSwitch.PDNORM);
    // The matrix I - 0.1 * J has rows (0.9, -0.2) and (-0.3, 0.6) and determinant 0.48, so its
    // factorization must succeed.
    EXPECT_EQ(0, m.IERPJ);
    EXPECT_EQ(0, s.iuser[3]);
}

// g follows sin t, which falls through 0 at pi and 3 pi and rises at 2 pi. Type 1 keeps the rising
// roots, -1 the falling ones and 0 both. The end time 10 lies between 3 pi and 4 pi, and the zero
// at the start must not be reported.
TEST(LsodarRoots, CrossingTypesAndExactTimes)
{
    struct Case {
        int jcross;
        std::vector<double> roots;
    };
    for (const Case& k : {Case{0, {M_PI, 2 * M_PI, 3 * M_PI}}, Case{1, {2 * M_PI}},
                          Case{-1, {M_PI, 3 * M_PI}}}) {
        Session s;
        const Problem& p = problem("oscillator");
        s.use(p);
        LsodarCall c(p, 1e-10, true);
        c.jcross[0] = k.jcross;
        std::vector<double> found;
        for (int calls = 0; calls < 100 && c.t < 10.0; ++calls) {
            ASSERT_EQ(0, c.call(10.0));
            if (c.idid == 4) {
                EXPECT_EQ(1, c.jroot[0]);
                found.push_back(c.t);
                EXPECT_NEAR(0.0, c.y[0], 1e-8);
                c.info[0] = 0;  // the kernel restarts after an event
            } else {
                ASSERT_EQ(3, c.idid);
            }
        }
        ASSERT_EQ(k.roots.size(), found.size()) << k.jcross;
        for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(k.roots[i], found[i], 1e-8);
    }
}

// The warnings may only observe: the same three roots must come out. The setup leaves an
// allocation in the session's block, which is released here and its pointer cleared so that it is
// not used again.
TEST(LsodarRoots, BifurcationWarningsSwitchedOn)
{
    Session s;
    const Problem& p = problem("oscillator");
    s.use(p);
    s.iuser[1] = kRpdBifurcationWarnings;
    ASSERT_NE(nullptr, VRXBifurcationSetupSimulation(1, 0.0, 0.0, 10.0, 1.0));
    LsodarCall c(p, 1e-8, true);
    int roots = 0;
    for (int calls = 0; calls < 100 && c.t < 10.0; ++calls) {
        ASSERT_EQ(0, c.call(10.0));
        if (c.idid == 4) {
            ++roots;
            c.info[0] = 0;
        }
    }
    EXPECT_EQ(3, roots);
    ASSERT_NE(nullptr, s.block.diagnostics);
    DeallocateDiagnosticsUtil(s.block.diagnostics);
    s.block.diagnostics = nullptr;
}

// Unlike a restart, a continued call keeps the integrator's memory of the last root, which must
// stop it from reporting the same crossing twice.
TEST(LsodarRoots, ContinuingAfterARootFindsTheNextOnce)
{
    Session s;
    const Problem& p = problem("oscillator");
    s.use(p);
    LsodarCall c(p, 1e-10, true);
    std::vector<double> found;
    for (int calls = 0; calls < 100 && c.t < 10.0; ++calls) {
        ASSERT_EQ(0, c.call(10.0));
        if (c.idid == 4) found.push_back(c.t);
        EXPECT_EQ(1, c.info[0]);  // continued, not restarted
    }
    ASSERT_EQ(3u, found.size());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((i + 1) * M_PI, found[i], 1e-8);
}

TEST(LsodarRoots, AFunctionStillZeroJustAfterTheRootIsReportedAgain)
{
    Session s;
    Problem p = problem("linear_root");
    // g reaches 0 at 0.5 and stays there, so the check just past the reported root finds another
    // zero. The second report must still move t forward, though by less than 1e-10.
    p.crossing = [](double t, const double*, double* g) { g[0] = t < 0.5 ? 0.5 - t : 0.0; };
    s.use(p);
    LsodarCall c(p, 1e-8, true);
    ASSERT_EQ(0, c.call(1.0));
    ASSERT_EQ(4, c.idid);
    const double first = c.t;
    EXPECT_GE(first, 0.5);
    ASSERT_EQ(0, c.call(1.0));  // continued: the root persists just after it
    EXPECT_EQ(4, c.idid);
    EXPECT_EQ(1, c.jroot[0]);
    EXPECT_GT(c.t, first);
    EXPECT_LT(c.t - first, 1e-10);
}

TEST(LsodarRoots, FailingCrossingEvaluationStopsAtTheLastGoodPoint)
{
    Session s;
    const Problem& p = problem("linear_root");  // root at 0.5
    s.use(p);
    // Evaluations of g fail beyond 0.3, before the root is reached. The driver must fall back to a
    // point where g could be computed.
    s.gFailAfter = 0.3;
    LsodarCall c(p, 1e-8, true);
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(14, c.idid);
    EXPECT_LE(c.t, 0.3);
    EXPECT_GT(c.t, 0.0);
    EXPECT_EQ(0, c.jroot[0]);
    // The solution is 1 - t, so this proves that y was taken back to the same point as t and does
    // not belong to the end of the failed step.
    EXPECT_NEAR(1.0 - c.t, c.y[0], 1e-10);
}

TEST(LsodarRoots, ARootWithAPendingStepEventIsReportedAsARoot)
{
    Session s;
    const Problem& p = problem("linear_root");
    s.use(p);
    s.stepEventAt = 0.0;  // every step reports one, once
    LsodarCall c(p, 1e-8, true);
    c.info[17] = 1;
    int idid = 0;
    for (int calls = 0; calls < 20; ++calls) {
        ASSERT_EQ(0, c.call(1.0));
        idid = c.idid;
        if (idid == 4) break;
        // Reporting an event uses it up. It is armed again so that the step containing the root
        // has an event pending too, and the root has to win.
        if (idid == 5) s.stepEventAt = 0.0;
    }
    ASSERT_EQ(4, idid);
    EXPECT_EQ(1, c.jroot[0]);
    EXPECT_NEAR(0.5, c.t, 1e-10);
}

TEST(LsodarDriver, StepEventOfAStepThatPassedToutIsReportedByTheNextCall)
{
    Session s;
    s.use(problem("oscillator"));
    LsodarCall c(problem("oscillator"), 1e-6, false);
    c.info[17] = 1;
    expectStepEventPastToutReportedNext(s, c);
}

// Robertson runs both with differenced and with supplied Jacobians. The bound is absolute for
// components up to 1 and relative above that: a reference value of 2 with bound 1e-3 allows 2e-3.
TEST(LsodarAccuracy, ProblemSet)
{
    struct Case {
        const char* name;
        double tol;
        bool jac;
        double bound;
    };
    for (const Case& k : {Case{"oscillator", 1e-8, false, 2e-6},
                          Case{"robertson", 1e-8, false, 1e-6},
                          Case{"robertson", 1e-8, true, 1e-6},
                          Case{"vanderpol", 1e-7, false, 1e-3}}) {
        Session s;
        const Problem& p = problem(k.name);
        s.use(p);
        Outcome r = integrate(4, p, k.tol, false, 0.0, -1.0, k.jac);
        ASSERT_TRUE(r.ok) << k.name << " " << s.allMessages();
        const std::vector<double> want = endReference(p, r.t);
        // An empty or short reference must stop the test here, before the loop indexes it.
        ASSERT_EQ(want.size(), static_cast<size_t>(p.neq)) << "no reference for " << k.name;
        for (int i = 0; i < p.neq; ++i)
            EXPECT_NEAR(want[i], r.y[i], k.bound * std::max(1.0, std::fabs(want[i])))
                << k.name << " component " << i;
    }
}

// First each problem runs alone, then both take turns on one thread, then a saved state is
// resumed. Results are compared for exact equality, since any shared or forgotten state could show
// up as a difference in the last digits alone.
TEST(LsodarState, InstancesAreIndependentAndCopiesContinueExactly)
{
    const Problem& osc = problem("oscillator");
    const Problem& vdp = problem("vanderpol");
    std::vector<double> alone[2];
    for (int k = 0; k < 2; ++k) {
        Session s;
        const Problem& p = k == 0 ? osc : vdp;
        s.use(p);
        LsodarCall c(p, 1e-7, k == 0);
        for (int step = 1; step <= 6; ++step) {
            ASSERT_EQ(0, c.call(step * (k == 0 ? 1.0 : 200.0)));
            if (c.idid == 4) c.info[0] = 0;
        }
        alone[k] = c.y;
    }
    {
        Session s;
        // Both blocks are copied before any call, so each starts from the same unused state and
        // then collects its own integrator's data.
        ThreadCorvsimSimulator blockA = s.block, blockB = s.block;
        LsodarCall a(osc, 1e-7, true), b(vdp, 1e-7, false);
        for (int step = 1; step <= 6; ++step) {
            // Block and problem must be switched together before each call: the block carries the
            // integrator's state, and the session's problem decides which equations the callbacks
            // evaluate.
            corvsimSetThreadData(&blockA);
            s.problem = &osc;
            ASSERT_EQ(0, a.call(step * 1.0));
            if (a.idid == 4) a.info[0] = 0;
            corvsimSetThreadData(&blockB);
            s.problem = &vdp;
            ASSERT_EQ(0, b.call(step * 200.0));
        }
        // The two blocks end with this scope, so the thread must point back to the session's own
        // block before they are gone.
        corvsimSetThreadData(&s.block);
        EXPECT_EQ(alone[0], a.y);
        EXPECT_EQ(alone[1], b.y);
    }
    {
        Session s;
        s.use(vdp);
        LsodarCall a(vdp, 1e-7, false);
        ASSERT_EQ(0, a.call(500.0));
        // Taken in the middle of the integration, at t = 500. Restoring assigns into the same
        // block, so the thread's pointer to it stays valid.
        const ThreadCorvsimSimulator saved = s.block;
        expectCopyContinuesExactly(
            a, [](LsodarCall& c) { return c.call(1500.0); }, [&] { s.block = saved; });
    }
}

}  // namespace
