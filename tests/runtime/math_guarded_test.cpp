// Guarded mathematics, unguarded built-ins, inverse functions and event
// functions of generated code. Errors are caught as the block entry catches
// them: the thread's errorJump is armed with setjmp, and the texts are read
// from the message sink.

#include "kxruntime_math.h"

#include "kxaux.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// std::nan is an ordinary library call and not a constant expression, so this is const and set at
// start-up, unlike kPi.
const double kNaN = std::nan("");

// One delivered message. The text is a std::string, so it stays valid after the logger call that
// brought it returns.
struct Message {
    fmi2Status status;
    std::string text;
};
// Points at the running fixture's messages vector, because the C-style logger has no object of its
// own to write to. It is null outside SetUp and TearDown.
std::vector<Message>* captured = nullptr;

// Has the signature of an FMI 2 logger. The variadic arguments are ignored and the message is
// stored unexpanded, so the tests compare exactly the string that the runtime handed over.
void captureLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String,
                   fmi2String message, ...)
{
    // A message that arrives while no fixture is active is dropped.
    if (captured)
        captured->push_back({status, message});
}

// One model call's worth of message target and error-code word.
class ModelCall : public ::testing::Test {
protected:
    // The captured pointer is set before the target is installed, so the logger has a destination
    // from the first message on. The error word starts at 0, which lets a test read a later 1 as
    // raised by its own calls.
    void SetUp() override
    {
        captured = &messages;
        target = VrxMessageTarget{};
        target.logger = captureLogger;
        target.instanceName = "inst";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
        *GlobalErrorPointer() = 0;
    }
    // The target is taken out before the captured pointer is cleared. Both target and messages are
    // fixture members and die with it, so neither may stay reachable from the runtime or the
    // logger.
    void TearDown() override
    {
        VrxSetMessageTarget(nullptr);
        captured = nullptr;
        *GlobalErrorPointer() = 0;
    }

    // Runs f as the block entry would; true when it raised a runtime error.
    template <class F>
    bool raises(F f)
    {
        // Every run starts with an empty list, so delivered() afterwards sees only the texts of
        // the latest f, plus whatever the test logs after it.
        messages.clear();
        VRXSetRecoveryArmed(1);
        // setjmp returns 0 when arming and nonzero when the runtime jumps back out of f. The jump
        // needs this frame to be still active, so f must run inside the if. It also skips the rest
        // of f without running destructors, so a callable that raises should hold only plain
        // locals such as double.
        if (setjmp(VRX_GetThreadData()->errorJump) == 0) {
            f();
            VRXSetRecoveryArmed(0);
            return false;
        }
        // Reached only through the jump. The flag has to be reset here as well, since the line
        // after f() was skipped.
        VRXSetRecoveryArmed(0);
        return true;
    }

    // Compares whole texts, newlines included, and finds a match at any position, so additional
    // messages do not matter.
    bool delivered(const std::string& text) const
    {
        for (const Message& m : messages)
            if (m.text == text)
                return true;
        return false;
    }

    // The texts a failed AssertModelicaF delivers in each build.
    void expectAssertion(const char* condition, const std::string& message)
    {
#if VRX_WINDOWS_BUILD
        // This build delivers the condition and the message as two separate messages, the message
        // uncut.
        EXPECT_TRUE(delivered(condition)) << condition;
        EXPECT_TRUE(delivered(message)) << message;
#else
        // Here both travel in one message: two spaces, at most 400 characters of the message, then
        // the condition on its own line. For abs_inverse(-1, 0, "eq1") it ends in "For: eq1\n
        // Failed condition: x>=0\n".
        const std::string text =
            "  " + message.substr(0, 400) + "\n  Failed condition: " + condition + "\n";
        EXPECT_TRUE(delivered(text)) << text;
#endif
    }

    VrxMessageTarget target;
    std::vector<Message> messages;
};

using ErrorCall = void (*)();

// A plain function pointer suffices because the table's lambdas capture nothing; each one creates
// the variables it needs itself.
struct ErrorCase {
    const char* name;
    ErrorCall call;
    const char* text;
};

// Each text must match exactly. Numbers appear with six significant digits, so 1.0 / 3 reads
// 0.333333 and 2147483648 reads 2.14748e+09, while negative zero keeps its sign as -0. For
// powIntExp_inverse(0, -2, ...) the text shows the derived exponent 1 / -2 = -0.5 under the name
// invExp and not the -2 that was passed.
const ErrorCase kErrorCases[] = {
    {"divGuarded", [] { divGuarded(1, "a", 0.0, "b"); },
     "\nModel error - division by zero: (a) / (b) = (1) / (0)\n"},
    {"divGuarded -0", [] { divGuarded(2.5, "a", -0.0, "b"); },
     "\nModel error - division by zero: (a) / (b) = (2.5) / (-0)\n"},
    {"divinvGuarded", [] { divinvGuarded(0.0, "x"); },
     "\nModel error - division by zero: (1.0) / (x) = (1) / (0)\n"},
    {"logGuarded 0", [] { logGuarded(0.0, "x"); },
     "\nModel error - Modelica.Math.log (x) = Modelica.Math.log (0)\n"},
    {"log10Guarded", [] { log10Guarded(-1.0, "y"); },
     "\nModel error - Modelica.Math.log10 (y) = Modelica.Math.log10 (-1)\n"},
    {"sqrtGuarded", [] { sqrtGuarded(-1.0, "x"); },
     "\nModel error - sqrt (x) = sqrt (-1)\n"},
    {"sqrtGuarded NaN", [] { sqrtGuarded(std::nan(""), "x"); },
     "\nModel error - sqrt (x) = sqrt (nan)\n"},
    {"powGuarded 0^0", [] { powGuarded(0.0, "b", 0.0, "e"); },
     "\nModel error - power: (b) ^ (e) = (0) ^ (0)\n"},
    {"powGuarded root of negative", [] { powGuarded(-8.0, "b", 1.0 / 3, "e"); },
     "\nModel error - power: (b) ^ (e) = (-8) ^ (0.333333)\n"},
    {"powGuarded NaN exponent", [] { powGuarded(-8.0, "b", std::nan(""), "e"); },
     "\nModel error - power: (b) ^ (e) = (-8) ^ (nan)\n"},
    {"powGuarded2", [] { powGuarded2(0.0, "b", -1, "e"); },
     "\nModel error - power: (b) ^ (e) = (0) ^ (-1)\n"},
    {"powIntExp_inverse of 0, negative exponent", [] { powIntExp_inverse(0.0, -2, 1.0, "eq"); },
     "\nModel error - power: (xabs) ^ (invExp) = (0) ^ (-0.5)\n"},
    // Values without an Integer counterpart: the conversion is a model error.
    {"real2integer 2^31", [] { real2integer(2147483648.0); },
     "\nModel error - integer conversion: integer(2.14748e+09) is outside the range of Integer\n"},
    {"real2integer below -2^31", [] { real2integer(-2147483648.5); },
     "\nModel error - integer conversion: integer(-2.14748e+09) is outside the range of Integer\n"},
    {"real2integer 3e9", [] { real2integer(3e9); },
     "\nModel error - integer conversion: integer(3e+09) is outside the range of Integer\n"},
    {"real2integer -1e300", [] { real2integer(-1e300); },
     "\nModel error - integer conversion: integer(-1e+300) is outside the range of Integer\n"},
    {"real2integer inf", [] { real2integer(INFINITY); },
     "\nModel error - integer conversion: integer(inf) is outside the range of Integer\n"},
    {"real2integer NaN", [] { real2integer(std::nan("")); },
     "\nModel error - integer conversion: integer(nan) is outside the range of Integer\n"},
    {"getMemory", [] {
         // Both sizes are 1, so the argument is a scalar and is refused. MemoryAndContinuity shows
         // that 3, 1 is accepted.
         double m = 0;
         getMemory(&m, 1, 1);
     },
     "Memory argument to getMemory must be a vector."},
    {"putMemoryCond", [] {
         // The condition is 1, so a write is requested, but the 1 by 1 size is refused. A 1 by 3
         // argument passes in MemoryAndContinuity.
         double m = 0;
         putMemoryCond(1, &m, 1, 1, 2.0);
     },
     "Memory argument to putMemory must be a vector."},
    {"CheckContinuousIfCode", [] {
         // The last two arguments differ (0 and 1), which triggers the comparison of the new value
         // 2 with the stored 1. A jump of 1 is far outside the relative band.
         double stored = 1.0;
         CheckContinuousIfCode(1, "if x > 0 then x else 1", &stored, 2.0, 0.0, 1.0);
     },
     "\nModel error - differentiated if-then-else was not continuous:\n if x > 0 then x else 1\n"
     " Value jumped from 1 to 2.\n"},
    {"CheckContinuousIfCode NaN", [] {
         // NaN never equals NaN, so two NaN branch conditions count as different and the
         // comparison still takes place; 1 to -3 then fails it.
         double stored = 1.0;
         CheckContinuousIfCode(1, "e", &stored, -3.0, std::nan(""), std::nan(""));
     },
     "\nModel error - differentiated if-then-else was not continuous:\n e\n"
     " Value jumped from 1 to -3.\n"},
    {"findCounter zero interval", [] { findCounter(1.0, 0.0, 0.0); },
     "\nModel error - sample interval must not be zero: sample(0, 0)\n"},
};

// The error word is reset for each row, so the 1 found after the jump was set by that row's call
// and not left over from the row before.
TEST_F(ModelCall, GuardsRaiseTheirErrors)
{
    for (const ErrorCase& c : kErrorCases) {
        *GlobalErrorPointer() = 0;
        EXPECT_TRUE(raises(c.call)) << c.name;
        EXPECT_TRUE(delivered(c.text)) << c.name << ": " << c.text;
        EXPECT_EQ(*GlobalErrorPointer(), 1) << c.name;
    }
}

TEST_F(ModelCall, LongTextsAreCut)
{
    // Static storage lets the lambdas below use the string without capturing it, and the jump out
    // of them leaves it intact.
    static const std::string longText(1000, 'n');
    EXPECT_TRUE(raises([] { divGuarded(1, longText.c_str(), 0.0, longText.c_str()); }));
    // Each name is cut to 400 characters on its own, so the operand values after them still fit in
    // the message.
    const std::string cut(400, 'n');
    EXPECT_TRUE(delivered("\nModel error - division by zero: (" + cut + ") / (" + cut +
                          ") = (1) / (0)\n"));

    // The continuity message keeps its values however long the expression.
    EXPECT_TRUE(raises([] {
        double stored = 1.0;
        CheckContinuousIfCode(1, longText.c_str(), &stored, 5.0, 0.0, 1.0);
    }));
    ASSERT_FALSE(messages.empty());
    // Searches for the tail only, so the test does not depend on where the 1000-character
    // expression is cut.
    bool found = false;
    for (const Message& m : messages)
        if (m.text.find("Value jumped from 1 to 5.\n") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
}

TEST_F(ModelCall, GuardsPassGoodOperands)
{
    EXPECT_FALSE(raises([] {
        // A guard refuses only what its own test catches: a NaN divisor is not zero and passes
        // through, as does a NaN logarithm argument, whereas sqrtGuarded raises on NaN. isnan is
        // needed because EXPECT_EQ on NaN always fails.
        EXPECT_TRUE(std::isnan(divGuarded(1, "a", std::nan(""), "b")));
        EXPECT_EQ(divGuarded(3, "a", 4, "b"), 0.75);
        EXPECT_EQ(divinvGuarded(4, "x"), 0.25);
        EXPECT_TRUE(std::isnan(logGuarded(std::nan(""), "x")));
        EXPECT_TRUE(std::isnan(log10Guarded(std::nan(""), "x")));
        EXPECT_EQ(log10Guarded(1000.0, "x"), 3.0);
        const double negZero = sqrtGuarded(-0.0, "x");
        EXPECT_EQ(negZero, 0.0);
        // -0.0 == 0.0 holds, so the sign that sqrt keeps for negative zero has to be checked
        // separately.
        EXPECT_TRUE(std::signbit(negZero));
        EXPECT_EQ(powGuarded(-8, "b", 3, "e"), -512.0);
        EXPECT_EQ(powGuarded(0, "b", 2, "e"), 0.0);
        EXPECT_TRUE(std::isnan(powGuarded(0, "b", std::nan(""), "e")));
        // 0^0 is 1 for the integer-exponent variant, although powGuarded raises an error for it.
        EXPECT_EQ(powGuarded2(0, "b", 0, "e"), 1.0);
        EXPECT_EQ(powGuarded2(2, "b", -2, "e"), 0.25);
        // Without the guard 0^-1 yields infinity; powGuarded2 raises for the same operands.
        EXPECT_EQ(powUnguarded(0, -1), INFINITY);
        EXPECT_EQ(powUnguarded(-2, 3), -8.0);
    }));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(*GlobalErrorPointer(), 0);
}

// The second argument of the trigonometric inverses chooses the solution nearest to it. For
// sin_inverse(0.5, 3) the candidates include pi/6 = 0.524 and 5 pi/6 = 2.618, and 2.618 is nearer
// to 3. In powIntExp_inverse the third argument gives the sign of the root for even exponents;
// with an odd exponent the sign follows the value, so -8 with exponent 3 gives -2 despite the 5.
TEST_F(ModelCall, InverseFunctions)
{
    struct Case {
        double value, expected;
    };
    // These calls run while the array is being built, outside raises(), so no recovery is armed.
    // Only inputs that raise no error belong here; the others go into InverseAssertions.
    const Case cases[] = {
        {abs_inverse(2, -1, "eq"), -2},
        {abs_inverse(2, 0, "eq"), 2},
        {powIntExp_inverse(4, 2, -1, "eq"), -2},
        {powIntExp_inverse(4, 2, 1, "eq"), 2},
        {powIntExp_inverse(-8, 3, 5, "eq"), -2},
        {powIntExp_inverse(8, 3, -5, "eq"), 2},
        {powIntExp_inverse(4, -2, 1, "eq"), 0.5},
        {sin_inverse(0.5, 3, "eq"), kPi - kPi / 6},
        {sin_inverse(0.5, 0, "eq"), kPi / 6},
        {sin_inverse(0.5, 2 * kPi + 0.1, "eq"), kPi / 6 + 2 * kPi},
        {sin_inverse(0.5, -2, "eq"), -kPi - kPi / 6},
        {cos_inverse(0.5, 1, "eq"), kPi / 3},
        {cos_inverse(0.5, 4, "eq"), 2 * kPi - kPi / 3},
        {cos_inverse(0.5, -1, "eq"), -kPi / 3},
        {tan_inverse(1, 0, "eq"), kPi / 4},
        {tan_inverse(1, kPi, "eq"), kPi / 4 + kPi},
        {tan_inverse(1, -2, "eq"), kPi / 4 - kPi},
    };
    int i = 0;
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 1e-12) << "case " << i++;
    EXPECT_TRUE(messages.empty());
}

// NaN fails every ordered comparison, so it violates x>=0 just as -1 does. A negative value is
// refused only for even exponents: -4 with exponent 2 raises, while InverseFunctions takes the
// cube root of -8.
TEST_F(ModelCall, InverseAssertions)
{
    struct Case {
        ErrorCall call;
        const char* condition;
        const char* message;
    };
    const Case cases[] = {
        {[] { abs_inverse(-1, 0, "eq1"); }, "x>=0",
         "The inverse of the function abs is not defined for negative values.\nFor: eq1"},
        {[] { abs_inverse(std::nan(""), 0, "eq1"); }, "x>=0",
         "The inverse of the function abs is not defined for negative values.\nFor: eq1"},
        {[] { powIntExp_inverse(4, 0, 1, "eq2"); }, "exponent!=0",
         "The inverse of the function y^e is not unique for e = 0.\nFor: eq2"},
        {[] { powIntExp_inverse(-4, 2, 1, "eq3"); }, "x >=0",
         "The inverse of the function y^e is undefined for negative values if e is even.\nFor: eq3"},
        {[] { sin_inverse(1.5, 0, "eq4"); }, "x >=-1 && x <=1",
         "The inverse of the function sin is not defined for values greater than one.\nFor: eq4"},
        {[] { cos_inverse(-1.5, 0, "eq5"); }, "x >=-1 && x <=1",
         "The inverse of the function cos is not defined for values greater than one.\nFor: eq5"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(raises(c.call)) << c.message;
        expectAssertion(c.condition, c.message);
    }
}

// The conversion rounds down before the range counts: 2147483647.9 becomes INT_MAX and
// -2147483647.5 becomes INT_MIN. -2147483648.5 would become -2147483649, which is why it stands
// among the error cases.
TEST(MathUnguarded, Real2IntegerNeverUndefined)
{
    struct Case {
        double x;
        int expected;
    };
    const Case cases[] = {
        {2.7, 2},
        {-2.5, -3},
        {-0.0, 0},
        {2147483647.9, INT_MAX},
        {-2147483648.0, INT_MIN},
        {-2147483647.5, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(real2integer(c.x), c.expected) << c.x;
}

TEST(MathUnguarded, BuiltIns)
{
    struct Case {
        const char* name;
        double value, expected;
    };
    // Declared ahead of the table because the ScaledCross row writes through its address; the
    // scale cases below read it.
    double scale = 0;
    // Quotients come in two kinds. divideCorvane truncates, -7 / 2 = -3 with remainder -1, while
    // invmodCorvane rounds down to -4, which gives the modulus -7 + 8 = 1. NaN and out-of-domain
    // inputs give fixed values here instead of errors, for example 0 for sqrt__(-1). The
    // findCounter rows agree with ceil((t - start) / interval) + 1: 2.5 gives 4, a tick at 2 gives
    // 3, and (-0.5 - 1) / 0.5 = -3 gives -2.
    const Case cases[] = {
        {"Corvane_exp cap", Corvane_exp(1000), std::exp(690.8)},
        {"Corvane_exp NaN", Corvane_exp(std::nan("")), std::exp(690.8)},
        {"Corvane_exp", Corvane_exp(1), std::exp(1.0)},
        {"divide", divideCorvane(-7, 2), -3},
        {"remainder", remainderCorvane(-7, 2), -1},
        {"modulus", modulusCorvane(-7, 2), 1},
        {"invmod", invmodCorvane(-7, 2), -4},
        {"divide +", divideCorvane(7, 2), 3},
        {"modulus +-", modulusCorvane(7, -2), -1},
        {"round0 -", round0(-2.5), -2},
        {"round0 +", round0(2.5), 2},
        {"tanh__ big", tanh__(200), 1},
        {"tanh__ -big", tanh__(-200), -1},
        {"tanh__ NaN", tanh__(std::nan("")), 0},
        {"tanh__", tanh__(0.5), std::tanh(0.5)},
        {"sqrt__ negative", sqrt__(-1), 0},
        {"sqrt__ NaN", sqrt__(std::nan("")), 0},
        {"sqrtder", sqrtder(4), 0.25},
        {"sqrtder 0", sqrtder(0), 0},
        {"sqr", sqr(-3), 9},
        {"RealBmin NaN", RealBmin(std::nan(""), 1), 1},
        {"RealBmax NaN", RealBmax(std::nan(""), 1), 1},
        {"RealBmin", RealBmin(2, 1), 1},
        {"RealBmax", RealBmax(2, 1), 2},
        {"semiLinear +", semiLinear(2, 3, 5), 6},
        {"semiLinear -", semiLinear(-2, 3, 5), -10},
        {"ScaledCross", ScaledCross(-3, 1, 1, &scale), -4},
        {"findCounter", findCounter(2.5, 0, 1), 4},
        {"findCounter on a tick", findCounter(2, 0, 1), 3},
        {"findCounter before start", findCounter(-0.5, 1, 0.5), -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;

    struct ScaleCase {
        double a, c, expected;
    };
    // The scale written is the larger of |a| and the third argument: -3 against 1 gives 3 and 0.5
    // against 1 gives 1. NaN must not get through, so it gives 1.
    const ScaleCase scales[] = {{-3, 1, 3}, {3, 1, 3}, {0.5, 1, 1}, {-0.5, 1, 1}, {kNaN, 1, 1}};
    for (const ScaleCase& s : scales) {
        ScaledCross(s.a, 0, s.c, &scale);
        EXPECT_EQ(scale, s.expected) << s.a;
    }
}

TEST(MathUnguarded, RandomNormalIsCentred)
{
    // A fixed seed makes the std::rand sequence repeatable from run to run.
    std::srand(12345);
    double sum = 0;
    for (int i = 0; i < 4000; ++i) {
        const double v = RandomNormal();
        // ASSERT ends the test at the first value out of bounds, so a bad generator does not
        // report thousands of failures.
        ASSERT_GE(v, -6.0);
        ASSERT_LE(v, 6.0);
        sum += v;
    }
    // For samples of unit variance the mean of 4000 has a standard error of about 0.016, so the
    // limit of 0.1 leaves more than six of them.
    EXPECT_LT(std::fabs(sum / 4000), 0.1);
}

// The function rises from 0 at x = -dx through 0.5 at 0 to 1 at x = dx and stays constant beyond.
// A negative dx mirrors it, so s(x, -1) must equal s(-x, 1) exactly.
TEST(MathSplice, Values)
{
    EXPECT_EQ(spliceFunction2(0, 1), 0.5);
    EXPECT_EQ(spliceFunction2(1, 1), 1.0);
    EXPECT_EQ(spliceFunction2(-1, 1), 0.0);
    EXPECT_EQ(spliceFunction2(5, 1), 1.0);
    for (double x : {-0.7, -0.2, 0.3, 0.9})
        EXPECT_EQ(spliceFunction2(x, -1), spliceFunction2(-x, 1)) << x;
    EXPECT_GT(spliceFunction2(0.3, 1), 0.5);
    EXPECT_LT(spliceFunction2(0.3, 1), 1.0);
}

TEST(MathSplice, DerivativesMatchDifferences)
{
    // With central differences the truncation error shrinks with h squared and rounding
    // contributes roughly 1e-16 / 1e-6 = 1e-10, both well under the 1e-6 tolerance.
    const double h = 1e-6;
    for (double dx : {1.0, -1.0, 2.5}) {
        // Each |x| is smaller than each |dx| by far more than h, so both difference points lie
        // inside the transition and never straddle its edge.
        for (double x : {-0.6, 0.0, 0.3, 0.8}) {
            // d/dt with x' = 1, dx' = 0 is ds/dx.
            const double fd = (spliceFunction2(x + h, dx) - spliceFunction2(x - h, dx)) / (2 * h);
            EXPECT_NEAR(spliceFunction2der(x, dx, 1, 0), fd, 1e-6) << x << " " << dx;
            // x' = 0, dx' = 1 is ds/d(dx).
            const double fdd = (spliceFunction2(x, dx + h) - spliceFunction2(x, dx - h)) / (2 * h);
            EXPECT_NEAR(spliceFunction2der(x, dx, 0, 1), fdd, 1e-6) << x << " " << dx;
        }
    }
    // Beyond the transition, and exactly on its edge at x = -dx, the slope must be exactly 0.
    EXPECT_EQ(spliceFunction2der(2, 1, 1, 0), 0.0);
    EXPECT_EQ(spliceFunction2der(-1, 1, 1, 0), 0.0);
}

TEST(MathSplice, BlendDerivativeLeavesOutInactiveBranch)
{
    // Fully on the negative side: an unbounded derivative of pos stays out.
    EXPECT_EQ(spliceFunctionF_der(1, 2, -2, 1, INFINITY, 3, 0, 0), 3.0);
    // The mirrored case: neg has weight 0, but 0 * NAN is NaN, so its term has to be left out and
    // not merely multiplied by its weight.
    EXPECT_EQ(spliceFunctionF_der(1, 2, 2, 1, 4, NAN, 0, 0), 4.0);
    // Inside the transition: weights plus the moving switch.
    const double x = 0.3, dx = 1;
    const double s = spliceFunction2(x, dx);
    // The product rule for s * pos + (1 - s) * neg with pos = 1, neg = 2, pos' = 4 and neg' = 3.
    // The last term is the switch's own rate for x' = 0.5 times pos - neg.
    const double expected = 4 * s + (1 - s) * 3 + spliceFunction2der(x, dx, 0.5, 0) * (1 - 2);
    EXPECT_DOUBLE_EQ(spliceFunctionF_der(1, 2, x, dx, 4, 3, 0.5, 0), expected);
}

TEST_F(ModelCall, MemoryAndContinuity)
{
    EXPECT_FALSE(raises([] {
        double m[3] = {1.5, 2, 3};
        EXPECT_EQ(getMemory(m, 3, 1), 1.5);
        // With condition 0 the call still returns 0 and m[0] keeps 1.5; the next call, with
        // condition 1, overwrites it.
        EXPECT_EQ(putMemoryCond(0, m, 3, 1, 9.0), 0);
        EXPECT_EQ(m[0], 1.5);
        EXPECT_EQ(putMemoryCond(1, m, 1, 3, 9.0), 0);
        EXPECT_EQ(m[0], 9.0);

        // Carried through the following calls: each one compares against, or replaces, the value
        // that the previous step left.
        double stored = 1.0;
        // Equal branch conditions: no check, value stored.
        EXPECT_EQ(CheckContinuousIfCode(1, "e", &stored, 5.0, 2.0, 2.0), 5.0);
        EXPECT_EQ(stored, 5.0);
        // Inactive.
        EXPECT_EQ(CheckContinuousIfCode(0, "e", &stored, -5.0, 0.0, 1.0), -5.0);
        // An inactive call skips the check but still stores, so a later active call compares with
        // a current value.
        EXPECT_EQ(stored, -5.0);
        // Within the relative band (|1 - 1.0005| <= 3.0005e-3).
        stored = 1.0;
        EXPECT_EQ(CheckContinuousIfCode(1, "e", &stored, 1.0005, 0.0, 1.0), 1.0005);
        EXPECT_EQ(stored, 1.0005);
    }));
    EXPECT_TRUE(messages.empty());
}

// The value is returned unchanged, so the call can wrap an expression without altering its result.
TEST_F(ModelCall, LogVariable)
{
    EXPECT_EQ(log_variable("f", 2, 0.5), 0.5);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "f(2) = 0.5");
    EXPECT_EQ(messages[0].status, fmi2OK);
}

TEST_F(ModelCall, MessagesUseDecimalPointUnderCommaLocale)
{
    // setlocale returns null when the locale is not installed. Under it, printf-style formatting
    // would write 1,5.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    EXPECT_TRUE(raises([] { divGuarded(1.5, "a", 0.0, "b"); }));
    // Must follow raises(), which clears the list at its start; both texts are checked together
    // below.
    log_variable("g", 0.25, 1.5);
    // The locale applies to the whole process, so it is restored before the checks and before
    // other tests run.
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(delivered("\nModel error - division by zero: (a) / (b) = (1.5) / (0)\n"));
    EXPECT_TRUE(delivered("g(0.25) = 1.5"));
}

// Time events against the instance's own real run-setting block.
class TimeEvent : public ModelCall {
protected:
    // The base SetUp comes first, since it installs the message target. D[2] holds the next time
    // event, and 1e100 stands for none pending.
    void SetUp() override
    {
        ModelCall::SetUp();
        did = VRXInstanceData{};
        did.basicD = D;
        did.nextTimeEventCandidate = 1e100;
    }
    // did points into this array, so what one call registers in D[2] remains visible to the next
    // call and to the test.
    double D[8] = {0, 0, 1e100, 0, 0, 0, 0, 0};
    VRXInstanceData did;
    int any = 0, fresh = 0, flag = 0;
    // The event time is fixed at 1.0 and t is the current time. any and fresh are cleared for each
    // call because they report that call alone; flag is kept, since it remembers whether the event
    // has already fired.
    int call(double t, int print = 1, int allowAny = 1)
    {
        any = fresh = 0;
        return VRXTimeEvent2(1.0, t, 0.0, &did, &any, &fresh, print, allowAny, &flag, 0);
    }
};

// Walks one event through its states: pending at 0.5, fired at 1.0 - 1e-15, already past at 1.5,
// then pending again at 0.25. The order matters because flag carries over from step to step.
TEST_F(TimeEvent, FiresOnceAndRearmsWhenTimeGoesBack)
{
    EXPECT_EQ(call(0.5), 0);
    EXPECT_EQ(D[2], 1.0);  // registered as the next time event
    EXPECT_EQ(any + fresh + flag, 0);
    EXPECT_TRUE(messages.empty());

    // Within the tolerance counts as reached.
    EXPECT_EQ(call(1.0 - 1e-15), 0);
    EXPECT_EQ(any, 1);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Time event at time: 0.999999999999999");

    // The event time is still behind, but flag is already 1, so nothing is reported and no second
    // message appears.
    call(1.5);
    EXPECT_EQ(any + fresh, 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(messages.size(), 1u);

    // Back before the event (a restored state): a new event, flag cleared.
    D[2] = 1e100;
    call(0.25);
    EXPECT_EQ(any, 1);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(D[2], 1.0);
}

TEST_F(TimeEvent, SwitchesAndMissingAddresses)
{
    // With print and allowAny both 0 the event still fires and sets fresh and flag, but logs
    // nothing and leaves any at 0.
    call(2.0, 0, 0);
    EXPECT_EQ(any, 0);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(messages.empty());

    flag = 0;
    // Without the any address the call returns 0 and leaves flag at 0, although time 2.0 is past
    // the event at 1.0.
    EXPECT_EQ(VRXTimeEvent2(1.0, 2.0, 0.0, &did, nullptr, &fresh, 1, 1, &flag, 0), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(VRXTimeEvent2(1.0, 2.0, 0.0, &did, &any, nullptr, 0, 1, nullptr, 0), 0);
    // The new-event address is optional.
    EXPECT_EQ(VRXTimeEvent2(1.0, 2.0, 0.0, &did, &any, nullptr, 0, 1, &flag, 0), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(any, 1);
}

// last and offset hold the rounding state between calls. The step from 0 to floor(1.5) = 1 sets
// both flags, 1.7 stays at 1 and sets neither, and 2.5 moves on to 2.
TEST(MathEvents, RoundEventSetsGivenFlags)
{
    double last = 0, offset = 0;
    int changed = 0, inEvent = 0;
    double r = roundEvent4E("floor(x)", std::floor, &last, &offset, 0, 1, 1.5, 1e-10, 1e-4, 0, 0, 0,
                            &changed, &inEvent, 1, 0, 2);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(inEvent, 1);

    // Cleared by hand so that a sum of 0 afterwards proves the second call set neither flag.
    changed = inEvent = 0;
    r = roundEvent4E("floor(x)", std::floor, &last, &offset, 0, 1, 1.7, 1e-10, 1e-4, 0, 0, 0,
                     &changed, &inEvent, 1, 0, 2);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(changed + inEvent, 0);

    // Absent flags are skipped.
    r = roundEvent4E("floor(x)", std::floor, &last, &offset, 0, 1, 2.5, 1e-10, 1e-4, 0, 0, 0,
                     nullptr, &inEvent, 1, 0, 2);
    EXPECT_EQ(r, 2.0);
    EXPECT_EQ(inEvent, 1);
}

}  // namespace
