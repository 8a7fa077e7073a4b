// Messages, runtime errors and assertions as the host sees them: exact texts,
// statuses, the error-code word, the jump back to the block entry and the
// function-name stack.
#include <cstring>
#include <string>
#include <vector>

#include "runtime_test_support.h"

using vrxtest::InstanceFixture;
using vrxtest::logged;
using vrxtest::messages;
using vrxtest::runInBlock;

namespace {

using Texts = std::vector<std::string>;

// Static storage, because an error jumps out of the function that linked them while the stack
// still points here.
FunctionNameFrame outerFrame{"Outer.function", nullptr};
FunctionNameFrame innerFrame{"Inner.function", nullptr};

// Links both frames in front of the current head, so the inner one is reported first. Nothing pops
// them: a report empties the stack, and in a quiet run they stay linked.
void pushTwoFrames()
{
    VrxThreadData* record = VRX_GetThreadData();
    outerFrame.next = record->functionStack;
    record->functionStack = &outerFrame;
    innerFrame.next = record->functionStack;
    record->functionStack = &innerFrame;
}

#if VRX_WINDOWS_BUILD
const char* const kWarningHeading = "The following was detected at time: 1.5";
const char* const kErrorHeading = "The following error was detected at time: 1.5";
#else
const char* const kWarningHeading = "Warning: The following was detected at time: 1.5";
const char* const kErrorHeading = "Error: The following error was detected at time: 1.5";
#endif

using Messages = InstanceFixture;

}  // namespace

TEST_F(Messages, PendingTextTravelsInFrontOfTheNextImmediateMessage)
{
    ModelicaMessage("a");
    EXPECT_TRUE(logged().empty());
    // The immediate message flushes the buffer, and both texts leave as one message with its
    // status.
    CorvsimMessage("b");
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].message, "ab");
    EXPECT_EQ(logged()[0].status, fmi2OK);
    EXPECT_EQ(logged()[0].instance, "inst");
    EXPECT_EQ(logged()[0].category, "");

    ModelicaFormatMessage("%d-%s|", 7, "x");
    CorvsimMessageNoNL("y|");
    // Severity 1 applies to the whole joined text, including parts queued without a severity.
    CorvsimMessageCorvsimSev(1, "z");
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[1].message, "7-x|y|z");
    EXPECT_EQ(logged()[1].status, fmi2Warning);
}

TEST_F(Messages, ModelicaWarningIsPendingTextWithStatusOk)
{
    ModelicaWarning("low pressure");
    ModelicaFormatWarning("level %d", 3);
    EXPECT_TRUE(logged().empty());
    CorvsimMessage("next");
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].message, "Warning: low pressure\nWarning: level 3\nnext");
    EXPECT_EQ(logged()[0].status, fmi2OK);
}

TEST_F(Messages, ValueMessages)
{
    CorvsimMessageDouble("t", 1.0 / 3.0);
    CorvsimMessageDoubleSev(2, "e", 2.5);
    EXPECT_EQ(CorvsimLog("log", 0.1), 0);
    CorvsimMessageInt("n", -4);
    CorvsimMessageMatrixElement("A", 2, 3, 0.5);
    CorvsimMessageDoubleVector("x", std::vector<double>{1, 2.5}.data(), 2);
    // A length of 0 means the null array is not read.
    CorvsimMessageDoubleVector("empty", nullptr, 0);
    EXPECT_EQ(messages(), (Texts{"t 0.3333333333333333", "e 2.5", "log 0.1", "n -4",
                                 "  A[2, 3] = 0.5", "x = {1, 2.5}", "empty = {}"}));
    EXPECT_EQ(logged()[1].status, fmi2Error);

    // The text part is bounded so that the value always fits.
    std::string longText(300, 'a');
    // 300 characters are cut to 160 before the value is added.
    CorvsimMessageDouble(longText.c_str(), 2.0);
    EXPECT_EQ(logged().back().message, std::string(160, 'a') + " 2");
}

TEST_F(Messages, MatrixMessageIsRowMajorOverAColumnMajorArray)
{
    // Column-major with leading dimension 3: rows (1, 2) and (3, 4).
    const double data[] = {1, 3, 99, 2, 4, 99};
    // Element (r, c) sits at data[r + 3 * c], so the first row takes indices 0 and 3. Using the
    // row count 2 as stride would print a 99.
    CorvsimMessageDoubleMatrix("A", data, 2, 2, 3);
    EXPECT_EQ(messages(), (Texts{"A = {", "", "{1, 2}, ", "{3, 4}", "", "};"}));
}

TEST_F(Messages, LongMatrixRowsAreBrokenAndLongNamesCut)
{
    std::vector<double> row(40, 123456.0);
    CorvsimMessageDoubleMatrix("R", row.data(), 1, 40, 1);
    std::vector<std::string> texts = messages();
    // Opening line, blank, two pieces of the row, blank and closing line make six.
    ASSERT_EQ(texts.size(), 6u);  // the row is broken once, after more than 200 characters
    EXPECT_GT(texts[2].size(), 200u);
    EXPECT_EQ(texts[2].substr(0, 9), "{123456, ");
    EXPECT_EQ(texts[3].substr(texts[3].size() - 7), "123456}");
    std::string joined = texts[2] + texts[3];
    // Two braces, 40 numbers of 6 characters and 39 separators of 2 give 320, so the break drops
    // nothing.
    EXPECT_EQ(joined.size(), 1 + 40 * 6 + 39 * 2 + 1u);

    logged().clear();
    std::string longName(1000, 'N');
    CorvsimMessageDoubleMatrix(longName.c_str(), row.data(), 1, 1, 1);
    // The cut covers the whole opening line, so the " = {" after the name is lost too.
    EXPECT_EQ(logged()[0].message, std::string(303, 'N'));
}

TEST_F(Messages, LongVectorIsCutToItsBuffer)
{
    std::vector<double> values(1000, -1.25e-300);
    CorvsimMessageDoubleVector("v", values.data(), 1000);
    ASSERT_EQ(logged().size(), 1u);
    const std::string& m = logged()[0].message;
    EXPECT_EQ(m.substr(0, 15), "v = {-1.25E-300");
#if VRX_WINDOWS_BUILD
    // Here the vector message's own buffer sets the length.
    EXPECT_EQ(m.size(), 1999u);
#else
    EXPECT_EQ(m.size(), 1022u);  // the sink's own limit is lower here
#endif
}

TEST_F(Messages, LogRelationAndVariableChanged)
{
    // The return value is 1.0 whatever the relation's result: 0 reads as false, and a non-zero
    // value such as 7 as true.
    EXPECT_EQ(LogRelation(">", "x", "y", 1, 2, 0, 0.5), 1.0);
    EXPECT_EQ(LogRelation("<=", "a.b", "c", 0.25, 3, 7, 10), 1.0);
    EXPECT_EQ(VariableChanged("p.k", 2.5, 0), 1.0);
    EXPECT_EQ(messages(), (Texts{"  Relation x > y (1 > 2) became false at time = 0.5",
                                 "  Relation a.b <= c (0.25 <= 3) became true at time = 10",
                                 "  Variable p.k = 2.5 at time 0"}));

    // Texts longer than the message buffer are cut, never written past it.
    logged().clear();
    std::string longText(2000, 'q');
    // Three texts of 2000 characters far exceed the buffer; the sink receives 1007.
    LogRelation(longText.c_str(), longText.c_str(), longText.c_str(), 1, 2, 1, 0);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].message.size(), 1007u);
}

TEST_F(Messages, TerminateOncePerEvaluationAndResetState)
{
    terminate("done");
    // Ignored, since the evaluation has already been terminated; the first text stands.
    terminate("again");
    EXPECT_EQ(messages(), (Texts{"Simulation successfully terminated", "done"}));
    EXPECT_EQ(did.errorCode, -999);
    // Replaces the termination code -999 by -998.
    resetState();
    EXPECT_EQ(did.errorCode, -998);
}

TEST_F(Messages, SolveScalarWarningAndMessage)
{
    SolveScalarWarning("x", 0);
    // The arguments 1, 0, 0 report an inconsistent system as 1/0; 0, 0, 1 select the
    // always-singular text. Both return normally and leave the error code at 0.
    SolveScalarError("y", "a+b", "c", 1, 0, 0);
    SolveScalarError("y", "a+b", "c", 0, 0, 1);
#if VRX_WINDOWS_BUILD
    const char* always = "Error: Scalar system is always singular for y = (a+b)/(c) = 0/0";
#else
    const char* always =
        "Error: Scalar system is always singular, it may be possible to evaluate parameters to "
        "avoid this, for y = (a+b)/(c) = 0/0";
#endif
    EXPECT_EQ(messages(),
              (Texts{"Singular scalar system. Using minimum norm solution for x = 0\n",
                     "Error: Singular inconsistent scalar system for y = (a+b)/(c) = 1/0", always}));
    EXPECT_EQ(did.errorCode, 0);
}

// ---- the error path --------------------------------------------------------

TEST_F(Messages, WarningLevelReportsStackAndReturns)
{
    pushTwoFrames();
    // Level 1 reports and returns, with no jump; the report lists the innermost function first and
    // then empties the stack.
    CorvsimErrorLev("check this", 1);
    EXPECT_EQ(messages(), (Texts{kWarningHeading, "check this", "The stack of functions is:",
                                 "Inner.function", "Outer.function"}));
    for (const auto& l : logged()) EXPECT_EQ(l.status, fmi2Warning);
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);
    EXPECT_EQ(did.errorCode, 0);
}

TEST_F(Messages, ErrorJumpsToTheBlockEntry)
{
    // Static, as the lambda captures nothing; it is cleared explicitly because the value would
    // survive a repeated run.
    static bool returned;
    returned = false;
    int raised = runInBlock(&did, [] {
        pushTwoFrames();
        CorvsimError("boom");
        returned = true;
    });
    // runInBlock gives 1 when the error jumped back, so the assignment after CorvsimError was not
    // reached.
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(did.errorCode, 1);
    EXPECT_EQ(messages(), (Texts{kErrorHeading, "boom", "The stack of functions is:",
                                 "Inner.function", "Outer.function"}));
    for (const auto& l : logged()) EXPECT_EQ(l.status, fmi2Error);
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);
}

TEST_F(Messages, PendingTextLeadsTheErrorReport)
{
    int raised = runInBlock(&did, [] {
        ModelicaMessage("table: ");
        ModelicaError("bad table");
    });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(did.errorCode, 1);
    // The queued text goes in front of the heading, not of the error text.
    EXPECT_EQ(messages(), (Texts{std::string("table: ") + kErrorHeading, "bad table"}));
}

TEST_F(Messages, QuietRunReportsNothingButStillJumps)
{
    // This value in iuser[1] silences the report; the jump and error code are unaffected.
    iuser[1] = 0x400;
    int raised = runInBlock(&did, [] {
        pushTwoFrames();
        CorvsimError("silent");
    });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(did.errorCode, 1);
    EXPECT_TRUE(logged().empty());
    // A suppressed report leaves the stack as it was.
    EXPECT_EQ(VRX_GetThreadData()->functionStack, &innerFrame);
}

TEST_F(Messages, FormattedErrorsAreCut)
{
    static std::string longText;
    longText.assign(5000, 'e');
    int raised = runInBlock(&did, [] { ModelicaFormatError("%s", longText.c_str()); });
    EXPECT_EQ(raised, 1);
    ASSERT_EQ(logged().size(), 2u);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(logged()[1].message, std::string(3999, 'e'));
#else
    // The sink's limit applies, as for the long vector; the 5000 characters were cut.
    EXPECT_EQ(logged()[1].message, std::string(1022, 'e'));
#endif
}

TEST_F(Messages, AssertionTexts)
{
    AssertModelicaF(1, "a>0", "never");
    EXPECT_TRUE(logged().empty());
    int raised = runInBlock(&did, [] { AssertModelicaF(0, "a.ndims==2", "Wrong dimension"); });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(did.errorCode, 1);
#if VRX_WINDOWS_BUILD
    // The condition goes out first as a message of its own; the other build appends it to the
    // text.
    EXPECT_EQ(messages(), (Texts{"a.ndims==2", kErrorHeading, "Wrong dimension"}));
    EXPECT_EQ(logged()[0].status, fmi2Error);
#else
    EXPECT_EQ(messages(),
              (Texts{kErrorHeading, "  Wrong dimension\n  Failed condition: a.ndims==2\n"}));
#endif
}

TEST_F(Messages, AssertionWarningsWithOnceFlag)
{
    struct Case {
        bool withFlag;
        int failures;
        int reports;
    };
    // With a flag, three failures give one report; with a null pointer, three.
    const Case cases[] = {{true, 3, 1}, {false, 3, 3}};
    for (const Case& c : cases) {
        logged().clear();
        int once = 0;
        for (int k = 0; k < c.failures; ++k)
            AssertModelicaF4(0, "x<1", "x too large", 1, c.withFlag ? &once : nullptr);
        AssertModelicaF4(1, "x<1", "never", 1, nullptr);
#if VRX_WINDOWS_BUILD
        const size_t perReport = 3;
        Texts first{"x<1", kWarningHeading, "x too large"};
#else
        const size_t perReport = 2;
        Texts first{kWarningHeading, "  x too large\n  Failed condition: x<1\n"};
#endif
        ASSERT_EQ(logged().size(), perReport * c.reports) << c.withFlag;
        Texts got = messages();
        EXPECT_EQ(Texts(got.begin(), got.begin() + perReport), first);
        for (const auto& l : logged()) EXPECT_EQ(l.status, fmi2Warning);
        EXPECT_EQ(once, c.withFlag ? 1 : 0);
    }
    EXPECT_EQ(did.errorCode, 0);

    // Quiet: nothing is reported, but the once-flag is still set.
    logged().clear();
    iuser[1] = 0x400;
    int once = 0;
    AssertModelicaF4(0, "x<1", "x too large", 1, &once);
    EXPECT_EQ(once, 1);
#if VRX_WINDOWS_BUILD
    // The condition text is sent apart from the report, so the quiet setting does not hold it
    // back.
    EXPECT_EQ(messages(), Texts{"x<1"});
#else
    EXPECT_TRUE(logged().empty());
#endif
}

TEST_F(Messages, AssertionOfOtherLevelsIsAnError)
{
    static int once;
    once = 0;
    // Level 2 is not a warning: it jumps like an error, and the once-flag is left untouched.
    int raised = runInBlock(&did, [] { AssertModelicaF4(0, "c", "m", 2, &once); });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(did.errorCode, 1);
    EXPECT_EQ(once, 0);
}

TEST_F(Messages, ErrorWithoutInstanceUsesTheTemplate)
{
    // With no current instance, the error code is written to tempData and did keeps its 0.
    VRXPropagateDidToThread(nullptr);
    tempData.errorCode = 0;
    tempData.time = 4;
    VrxThreadData* record = VRX_GetThreadData();
    // Armed so that CorvsimError jumps to the setjmp below, which then returns non-zero and skips
    // the call.
    VRXSetRecoveryArmed(1);
    if (setjmp(record->errorJump) == 0) CorvsimError("no instance");
    // Disarmed at once, because the jump target is dead after this test returns.
    VRXSetRecoveryArmed(0);
    EXPECT_EQ(tempData.errorCode, 1);
    EXPECT_EQ(did.errorCode, 0);
    // tempData is shared by the process, so the code must not leak into later tests.
    tempData.errorCode = 0;
}

TEST(MessagesWithoutInstance, AreDroppedButErrorsStillJump)
{
    vrxtest::logged().clear();
    // With no target, immediate and queued texts are both dropped, while the jump and error code
    // still work.
    VrxSetMessageTarget(nullptr);
    CorvsimMessage("lost");
    ModelicaMessage("lost too");
    VRXInstanceData did{};
    int raised = runInBlock(&did, [] { CorvsimError("unheard"); });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(did.errorCode, 1);
    EXPECT_TRUE(vrxtest::logged().empty());
    // did is a local, so the thread must stop pointing to it before it goes out of scope.
    VRXPropagateDidToThread(nullptr);
}
