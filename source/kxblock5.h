/* kxblock5: the block interface's services that the runtime reaches without an
 * instance argument: the current model time, the error-code word, the real
 * run-setting block, the profiling timers, time-event registration.
 *
 * Stand-in until the block interface is built: VRXInstanceData holds only the
 * fields these services touch, and the model's template tempData is a weak
 * default that a model's own template replaces. */
#ifndef KXBLOCK5_H
#define KXBLOCK5_H

#include "kxruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

struct VRXInstanceData {
    double* basicD;              /* the instance's real run-setting block */
    int* basicI;                 /* the instance's integer run-setting block */
    double time;                 /* model time of the current or last block call */
    double initialTime;          /* time of the last initial call */
    int event;                   /* the current evaluation is an event evaluation */
    int errorCode;               /* error-code word */
    double nextTimeEventCandidate;
    ProfilingTimer timers[1];
    int timerCount;
};

/* The model's template instance data, used when a thread has no current one. */
extern VRXInstanceData tempData;

double CorvsimGetTime2(void);
int isModelicaEvent(void);
double initialTime(void);
int* GlobalErrorPointer(void);
double* getBasicDCorvsimStructNew(VRXInstanceData* did);
ProfilingTimer* GetCorvaneTimers(VRXInstanceData* did, int* count);
void CorvaneOnInterrupt(void);
void registerTimeEventNew(double t, VRXInstanceData* did);

#ifdef __cplusplus
}
#endif

#endif /* KXBLOCK5_H */
