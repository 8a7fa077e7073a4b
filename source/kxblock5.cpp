/* kxblock5: the block interface's services reached by the runtime without an
 * instance argument (model time, error-code word, real run-setting block,
 * profiling timers, time-event registration, interrupt hook).
 *
 * Stand-in until the block interface is built. The template tempData is weak:
 * a model's own template replaces it. */
#include "kxblock5.h"

#include <cmath>

#include "kxaux.h"

extern "C" {
__attribute__((weak)) VRXInstanceData tempData = {nullptr, nullptr, 0.0, 0.0, 0, 0, 1e30, {}, 0};
}

namespace {

/* The calling thread's current instance data, or the template when it has none. */
VRXInstanceData* currentInstance()
{
    VrxThreadData* record = VRX_GetThreadData();
    VRXInstanceData* did = record ? record->did : nullptr;
    return did ? did : &tempData;
}

}  // namespace

extern "C" double CorvsimGetTime2(void) { return currentInstance()->time; }

extern "C" int isModelicaEvent(void) { return currentInstance()->event; }

extern "C" double initialTime(void) { return currentInstance()->initialTime; }

extern "C" int* GlobalErrorPointer(void) { return &currentInstance()->errorCode; }

extern "C" double* getBasicDCorvsimStructNew(VRXInstanceData* did)
{
    if (did && did->basicD) return did->basicD;
    return getBasicDCorvsimStruct();
}

extern "C" ProfilingTimer* GetCorvaneTimers(VRXInstanceData* did, int* count)
{
    VRXInstanceData* d = did ? did : &tempData;
    if (count) *count = d->timerCount;
    return d->timers;
}

extern "C" void CorvaneOnInterrupt(void) {}

extern "C" void registerTimeEventNew(double t, VRXInstanceData* did)
{
    double* D = getBasicDCorvsimStructNew(did);
    if (!D) return;
    VRXInstanceData* d = did ? did : &tempData;
    /* Times this close to each other are one event: they differ only by the
     * rounding of the computations that produced them. */
    double tol = (std::fabs(t) + D[3]) * 1.3322676295501878e-15;
    if (D[2] >= 1e30) d->nextTimeEventCandidate = D[2];
    if (t >= D[2] + tol) return;
    if (t < d->nextTimeEventCandidate) {
        d->nextTimeEventCandidate = t;
        if (D[2] > t + tol) D[2] = t;
    } else if (t <= d->nextTimeEventCandidate + tol && t > D[2]) {
        D[2] = t;
    }
}
