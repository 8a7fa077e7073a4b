// Checks shared by the tests of the ODE drivers of the common list (methods
// 1, 5, 6 and 7): the refused first calls with their one error each.
#ifndef RPD_ODE_CHECKS_H
#define RPD_ODE_CHECKS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ode_call.h"

namespace rpdtest {

// The driver's error for a call with INFO(1) = -1.
inline const char* const kInfoMinusOne =
    "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of "
    "INFO(1)\n- The last call of the integrator terminated with negative IDID\n  and no "
    "appropriate action was taken (or action was taken and\n  INFO(1) was not reset to 0 or "
    "1)\n- An error occured on the last call of the integrator and the\n  integrator was "
    "called again with INFO(1)=-1.\n";

// A first call the driver refuses: the work-array lengths it is given (0: what
// the method needs), what else differs from a sound call, and its error.
struct OdeInputCase {
    const char* what;
    int ldum, lidum;
    void (*prepare)(OdeCall&);
    std::string text;
};

// Every case, a call of `method` on the oscillator at tolerance 1e-6 to
// TOUT = 1, is refused with INFO(1) = -1 and exactly its one error.
inline void expectRefused(Session& s, int method, const std::vector<OdeInputCase>& cases)
{
    for (const OdeInputCase& k : cases) {
        s.messages.clear();
        OdeCall c(method, *findProblem("oscillator"), 1e-6, 1e-6, k.ldum, k.lidum);
        k.prepare(c);
        EXPECT_EQ(1, c.call(1.0)) << k.what;
        EXPECT_EQ(-1, c.info[0]) << k.what;
        EXPECT_TRUE(s.hasMessage(2, k.text)) << k.what << "\n" << s.allMessages();
        EXPECT_EQ(1u, s.messages.size()) << k.what;
    }
}

}  // namespace rpdtest

#endif
