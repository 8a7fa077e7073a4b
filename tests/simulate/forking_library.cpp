// A unit that forks a child process, as a unit may to run a helper: the
// probe unit, which it is linked to and whose calls it passes on, with a
// child forked at the second fmi2GetReal (rows of the result written
// before it), which ends at once by exit(); the unit waits for it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "fmi2.h"

extern "C" fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    static int calls = 0;
    if (++calls == 2) {
        const pid_t child = fork();
        if (child == 0) std::exit(0);
        if (child > 0) waitpid(child, nullptr, 0);
    }
    static fmi2GetRealTYPE* const probe = reinterpret_cast<fmi2GetRealTYPE*>(dlsym(RTLD_NEXT, "fmi2GetReal"));
    return probe(c, vr, n, value);
}
