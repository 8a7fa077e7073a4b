/* ukxtimer: the entry points of the real-time timer. This build has no
 * real-time part: the entries are stubs, and ukxTimerInit says so. */
#ifndef UKXTIMER_H
#define UKXTIMER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints that the real-time part is not available; returns 1. */
int ukxTimerInit(...);
/* Return 1: nothing is timed. */
int ukxTimerStart(...);
int ukxTimerRun(...);
int ukxTimerBegin(...);
int ukxTimerSetAction(...);
int ukxTimerSetParam(...);
int ukxTimerGetResult(...);
/* Returns 0. */
int ukxTimerStartCorvsim(...);
void ukxTimerClose(...);

#ifdef __cplusplus
}
#endif

#endif /* UKXTIMER_H */
