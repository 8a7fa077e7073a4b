/* kxevent: the event points of a run. No state of its own. */
#ifndef KXEVENT_H
#define KXEVENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Merges the next input discontinuity with the model's next time event
 * (tModelEvent: event time, stop time; its stop time is raised to the event
 * time) into tEvent (event time, stop time). eventKind: 0 one source, 1 the
 * input event first, 2 both at once, 3 the model event first. eventState is
 * cleared when neither source has an event pending. */
int aadss3_(const int* inputEventsPending, const int* modelEventPending, const double* tInputEvent,
            double* tModelEvent, int* eventKind, int* eventState, double* tEvent);

#ifdef __cplusplus
}
#endif

#endif /* KXEVENT_H */
