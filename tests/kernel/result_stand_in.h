// Stand-ins of the result writer's row append and real-time hook for the
// loop's tests while the result unit is not linked: weak, so that the real
// ones take over wherever they are linked in. Include in one source only.
#ifndef RESULT_STAND_IN_H
#define RESULT_STAND_IN_H

#include "kxresult.h"

namespace kxtest {
inline int& resultWrites()
{
    static int writes = 0;
    return writes;
}
}  // namespace kxtest

extern "C" __attribute__((weak)) int kx_res_write(void)
{
    ++kxtest::resultWrites();
    return 0;
}

/* The real-time timer does not start in this build. */
extern "C" __attribute__((weak)) int kxshared_(const int* flag, double*, int* sharedState)
{
    if (!sharedState) return 0;
    return *flag == 0 ? 2 : 0;
}

#endif  // RESULT_STAND_IN_H
