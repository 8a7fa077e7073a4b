/* kxevent: the event points of a run. */
#include "kxevent.h"

#include <algorithm>
#include <cmath>

#include "kxaux.h"

// Picks the next event and stop time from two sources, each with its own pending flag. With both
// pending the earlier time wins, and the stop time never lies before the event.
extern "C" int aadss3_(const int* inputEventsPending, const int* modelEventPending,
                       const double* tInputEvent, double* tModelEvent, int* eventKind,
                       int* eventState, double* tEvent)
{
    double& m1 = tModelEvent[0];
    double& m2 = tModelEvent[1];
    if (m1 > m2) m2 = m1;
    const double ti = *tInputEvent;
    if (!*inputEventsPending) {
        *eventKind = 0;
        tEvent[0] = m1, tEvent[1] = m2;
        if (!*modelEventPending) *eventState = 0;
        return 0;
    }
    if (!*modelEventPending) {
        *eventKind = 0;
        tEvent[0] = tEvent[1] = ti;
        return 0;
    }
    const double d = ti - m1;
    const double m = std::min(ti, m1);
    // The tolerance is relative to the earlier time, so when that is 0 only exactly equal times
    // coincide.
    if (corvsimGetThreadData()->teps * std::fabs(m) >= std::fabs(d)) {
        *eventKind = 2;
        if (ti >= m1) {
            tEvent[0] = m1, tEvent[1] = m2;
        }
        else {
            tEvent[0] = ti, tEvent[1] = std::max(ti, m2);
        }
    }
    else if (ti > m1) {
        *eventKind = 3;
        // An input event at 5 cuts model times 2 and 9 to 2 and 5.
        tEvent[0] = m1, tEvent[1] = std::min(m2, ti);
    }
    else {
        *eventKind = 1;
        tEvent[0] = tEvent[1] = ti;
    }
    return 0;
}
