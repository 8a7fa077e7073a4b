/* ukxtimer: stubs of the real-time timer. */
#include "ukxtimer.h"

#include "aprint.h"

// Prints that real-time running is unavailable and returns 1. The other entries ignore their
// arguments: they return 1, except ukxTimerStartCorvsim, which returns 0, and ukxTimerClose, which
// does nothing.
extern "C" int ukxTimerInit(...)
{
    aprint(2, "The realtime-part of corvsim is not available for the machine\nwhere corvsim is "
              "running (i.e., grid=5 is not possible).\n");
    return 1;
}

extern "C" int ukxTimerStart(...) { return 1; }
extern "C" int ukxTimerRun(...) { return 1; }
extern "C" int ukxTimerBegin(...) { return 1; }
extern "C" int ukxTimerSetAction(...) { return 1; }
extern "C" int ukxTimerSetParam(...) { return 1; }
extern "C" int ukxTimerGetResult(...) { return 1; }
extern "C" int ukxTimerStartCorvsim(...) { return 0; }
extern "C" void ukxTimerClose(...) {}
