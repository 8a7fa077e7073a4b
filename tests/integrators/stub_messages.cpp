// Test-only stand-ins of the kernel's integrator message services until the
// kernel's own land: rpderr_ expands the integrator message table and hands
// the text to the current block's message callback, as the kernel's printer
// does; rperrn_ does nothing; rperot_ keeps the code for the test to read.
#include <cstdio>
#include <cstring>

#include "rpdcommon.h"

namespace {
// Turns an integrator error number and its arguments into text and passes it to the message
// callback of the current thread's block. The table is indexed by error number, with slots 24 to
// 50 null; rpderr_ picks the entry, fills in the numbers and chooses a severity. rperot_ takes a
// separate path and leaves its code in a global.
const char* const kTexts[51] = {
    "No error text available (wrong error number %d).\n",
    "Some element of INFO vector is not zero or one.\n",
    "Number of equations NEQ (=%d) <= 0.\n",
    "Maximum order MAXORD (=%d) out of range.\n",
    "Length needed for double precision work array DUM is %d,\nexceeds actual length = %d.\n",
    "Length needed for integer work array IDUM is %d,\nexceeds actual length = %d.\n",
    "Some element of relative tolerance vector RTOL is < 0.\n",
    "Some element of absolute tolerance vector ATOL is < 0.\n",
    "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n",
    "INFO(4) = 1 and TSTOP (=%e) before TOUT (=%e).\n",
    "Maximum step size HMAX (=%e) < 0.0.\n",
    "Next output time TOUT (=%e) before last\noutput time T (=%e).\n",
    "INFO(8)=1 and required initial stepsize H0=0.0\n",
    "Some element of error weight vector WT is <= 0.0\n",
    "Next output point TOUT (=%e) too close to\ninitial/event time T (=%e) to start integration.\n",
    "INFO(4)=1 and TSTOP (=%e) before actual\ntime instant T (=%e).\n",
    "Lower band width ML (=%d) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n",
    "Upper band width MU (=%d) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n",
    "Output time TOUT is equal to starting time T (=%e).\nThis is not allowed for the used integrator. Other integrators\nmay support T=TOUT on the first call.\n",
    "Number of root equations NG (=%d) < 0.\n",
    "A root too near to initial point detected.\n",
    "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of INFO(1)\n- The last call of the integrator terminated with negative IDID\n  and no appropriate action was taken (or action was taken and\n  INFO(1) was not reset to 0 or 1)\n- An error occured on the last call of the integrator and the\n  integrator was called again with INFO(1)=-1.\n",
    "Consecutive occurences of illegal input (5 times).\n",
    "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(%d) = %e).\n",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

// Has external linkage so that a test in another source file can read it; it holds the latest code
// only, and nothing here resets it.
int vrxStubErrorCode = 0;

extern "C" int rpderr_(int* n, double* reals, int* ints)
{
    int number = *n;
    int fallback[2] = {number, 0};
    // The range test comes before the indexing, so a number outside the table never reads past its
    // ends.
    const char* format = number >= 0 && number <= 50 ? kTexts[number] : nullptr;
    if (number < 1 || number > 50) {
        format = kTexts[0];
        // Entry 0 prints the number itself, so the argument pointer is redirected: 60 gives "wrong
        // error number 60" whatever the caller passed in ints.
        ints = fallback;
    }
    char text[2048];
    size_t used = 0;
    int ri = 0, ii = 0;
    if (!format) {
        std::snprintf(text, sizeof text, "Wrong error text (number %d)\n", number);
    } else {
        // Stops once 64 or fewer characters remain, which leaves room for one expanded number and
        // the terminator.
        for (const char* c = format; *c && used + 64 < sizeof text; ++c) {
            if (c[0] == '%' && c[1] == 'e') {
                // Reals and integers are counted separately, so entry 23 takes ints[0] for its %d
                // and reals[0] for its %e. The extra increment skips the conversion letter.
                used += std::snprintf(text + used, sizeof text - used, "%e", reals[ri++]);
                ++c;
            } else if (c[0] == '%' && c[1] == 'd') {
                used += std::snprintf(text + used, sizeof text - used, "%d", ints[ii++]);
                ++c;
            } else {
                text[used++] = *c;
            }
        }
        // Literal characters are copied without a terminator and overwrite the one snprintf left.
        text[used] = '\0';
    }
    const int severity = (number == 34 || number == 36 || number == 50) ? 1 : 2;
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    // Without a callback the text is dropped, and the return value is still 1.
    if (block->messageCallback) block->messageCallback(severity, text);
    return 1;
}

extern "C" int rperrn_(const char*, int) { return 0; }

extern "C" int rperot_(int* code, const char*, int)
{
    vrxStubErrorCode = *code;
    return 1;
}
