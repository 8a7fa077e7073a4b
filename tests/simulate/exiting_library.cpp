// A library that ends the process as it is loaded, as a unit's library may
// by calling exit(): the run's temporary folder then goes at exit. A timer
// it sets just before brings a signal while the folder is going, which must
// not leave the rest of it behind.
#include <sys/time.h>

#include <cstdlib>

namespace {

struct ExitAtLoad {
    ExitAtLoad()
    {
        const struct itimerval soon = {{0, 0}, {0, 1000}};
        setitimer(ITIMER_REAL, &soon, nullptr);
        std::exit(3);
    }
} exitAtLoad;

}  // namespace
