/* kxloopstart: the simulation loop's start state, which the run preparation
 * sets. Apart from the loop so that preparing a run (also for the initial
 * values alone) does not bring in the loop and what it calls. No state of
 * its own. */
#include <algorithm>

#include "kxaux.h"
#include "kxloop.h"

extern "C" {

void kxLoopPrepare(void)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    s->ACTION = 1;
    s->outputPoint = 1;
    s->eventPoint = s->timeEvent = s->inputEvent = s->stateEvent = s->stepEvent = 0;
    s->resultRows = 0;
    /* the first merge found a pending time event: the target computation
     * refines where it lies */
    s->eventState = s->modelEventPending || s->inputEventsPending ? 2 : 0;
    std::fill(s->warnCount, s->warnCount + 12, 0);
    s->gridIndex = 0;
    s->INFO[0] = 0;
    if (s->iifix != 0) s->INFO[19] = s->fixedStepState;
    /* the smallest step starts at the whole span: a run without steps
     * reports it as not taken */
    s->hMinUsed = s->hminInitial = s->NX > 0 ? s->tEnd - s->T0 : 0.0;
    s->hMaxUsed = 0.0;
    KxLoopState& loop = s->loop;
    loop.IDID = 0;
    loop.pointStatus = 0;
    loop.sharedState = 0;
    loop.stalledCalls = 0;
    loop.stalledAt = s->T0;
    s->inTerminal = 0;
}

}  // extern "C"
