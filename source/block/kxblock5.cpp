/* kxblock5: the model block interface: the block entry with its event
 * iteration, homotopy continuation and error recovery; the instance data, its
 * template and accessors; time events and sampling; crossing prediction for
 * fixed-step integration; dimensions, declaration and auxiliary strings; the
 * relation and rounding event handlers.
 *
 * Process-wide state owned here: the copies of the model dimensions, the
 * template record, the crossing-prediction statics, the resource-folder and
 * own-path buffers. Per thread: the flag telling whether a block entry has
 * armed the thread's jump buffer. Runtime errors jump back into kxblock_tid,
 * so no frame below it holds an object with a destructor. */
#include "kxblock5.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "crvf2c.h"
#include "delay.h"
#include "kxaux.h"
#include "kxruntime.h"
#include "kxruntime_math.h"
#include "kxruntime_text.h"
#include "matrixop.h"
#include "ModelicaStandardTables.h"
#include "vrxwin.h"

/* ---- model symbols, referenced weakly so that the runtime links alone ---- */

extern "C" {
// A weak symbol that nothing defines has a null address, so the code tests each of these names
// before calling it. In a unit linked without a model the block entry still runs its bookkeeping,
// with an empty model call in the middle.
__attribute__((weak)) void equations_(int*, int*, double*, double*, double*, double*, double*,
                                      int*, int*, double*, double*, double*, double*, double*,
                                      int*, char**, VRXInstanceData*, int*, int);
__attribute__((weak)) void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*,
                                          double*, double*, double*, double*, double*, int*,
                                          char**, VRXInstanceData*, int);
__attribute__((weak)) void GetDimensions2(int*, int*, int*, int*, int*, int*, int*, int*, int*,
                                          int*, int*);
__attribute__((weak)) void declare__0(double*, double*, double*, char**, int*, int, int, int,
                                      int, int, int, int, void*);
__attribute__((weak)) void vrxInitializeTemplateAreas(VRXInstanceData*);
// These are tested by address before they are read (&Buffersize, &QNLmax), because reading an
// undefined weak object would go through a null address. The QNL arrays decay to null when absent,
// which is also what GetNonlinearSolverStatistics then hands to its caller.
extern __attribute__((weak)) const int Buffersize;
extern __attribute__((weak)) const int QNLmax;
extern __attribute__((weak)) int QNLfunc[];
extern __attribute__((weak)) int QNLjac[];
extern __attribute__((weak)) int QNLcalls[];

/* The layout of a unit without a model: no relations, one delay record, one
 * timer entry. */
const VRXInstanceLayout vrxDefaultInstanceLayout =
    vrxMakeInstanceLayout(VRXModelSizes{0, 1, 0, 1, 0, 0, 0, 0, 0, 0});

// Zero until buildTemplate stores the record size in bytes here. Code that wants the size must
// therefore have the template built first, as vrxInstanceDataSize does.
size_t vrx_allowMultipleInstances = 0;

// Written by enter at every initial call and zero before the first one, so until then
// relationCount answers 0 and the loops over relations do nothing. The copies are shared by all
// instances of the process.
int nx_, nx2_, nu_, ny_, nw_, np_, nsp_, nrel2_, nrel_, ncons_, dae_;

}

namespace {

// Stored in DUSER[2] at the start of an event evaluation, so that the times registered while the
// model runs compete from a clean start.
constexpr double kNoEvent = VRX_NO_TIME_EVENT;
constexpr double kSentinel = -1e33;
constexpr int kDefaultBufferSize = 20000;
constexpr int kMessageSize = 1024;

// Number of relations that loops over the record's arrays may visit: the model's own count,
// limited to what the layout has room for and never below 0. With nrel_ = 7 and a layout for 5 the
// answer is 5; with nrel_ = -1 it is 0.
int relationCount()
{
    const int layoutCount = vrxLayout()->sizes.nrel;
    return nrel_ < layoutCount ? (nrel_ > 0 ? nrel_ : 0) : layoutCount;
}

// Never less than 1, even for a unit without sample clocks. The clears in VRXResetRunState use
// this number, so the layout must reserve at least one entry in each sample array.
int sampleCount()
{
    return vrxLayout()->sizes.nSampleClocks > 1 ? vrxLayout()->sizes.nSampleClocks : 1;
}

// Runs with templateLock held. That mutex is not recursive, so nothing called from here, including
// the model's vrxInitializeTemplateAreas, may ask for the template again: the thread would wait
// for itself. The block comes from calloc, so fields not set below start at zero.
VRXInstanceData* buildTemplate()
{
    const size_t size = vrxLayout()->recordSize;
    void* block = std::calloc(1, size);
    if (!block) std::abort(); /* the unit cannot run without its template */
    VRXInstanceData* t = static_cast<VRXInstanceData*>(block);
    t->lastEventTime = 1e30;
    t->lambda = 1.0;
    t->lambdaStep = 0.1;
    t->nextTimeEventCandidate = 1e30;
    t->timeZeroLength = CorvaneTimeZeroLength;
    /* The limit the initial call sets, so that a call made before it (the
     * terminal section of a unit never initialised) can still iterate. */
    t->maxEventIterations = 25;
    if (vrxInitializeTemplateAreas) vrxInitializeTemplateAreas(t);
    vrx_allowMultipleInstances = size;
    return t;
}

// A null instance stands for the shared template record throughout the accessors, so
// single-instance callers can pass null.
VRXInstanceData* orTemplate(VRXInstanceData* did) { return did ? did : &tempData; }

// The instance that the running thread last made current through VRXPropagateDidToThread. Without
// a thread record or a current instance the template answers, so the queries built on this always
// have a record to read.
VRXInstanceData* currentInstance()
{
    VrxThreadData* record = VRX_GetThreadData();
    VRXInstanceData* did = record ? record->did : nullptr;
    return orTemplate(did);
}

void clearDoubles(double* a, size_t n) { std::memset(a, 0, n * sizeof(double)); }

// Puts the remembered times back to a value far below any simulated time. The Windows branch
// touches just three of the fields, the other branch also drops pending copy requests and the
// saved mark.
void setParameterSentinels(VRXInstanceData* did)
{
    VRXParameterMemory& m = did->parameterMemory;
#if VRX_WINDOWS_BUILD
    m.tA = m.tAprev = m.tB = kSentinel;
#else
    m.tA = m.tAprev = m.tB = m.tBprev = m.tAsaved = m.tBsaved = kSentinel;
    m.copyRequestA = m.copyRequestB = m.saved = 0;
#endif
}

}  // namespace

/* ---- template and record life ------------------------------------------ */

namespace {

/* Built on first use and released when the unit is unloaded; a use after the
 * release (from a later destructor) builds a fresh one rather than touch
 * freed memory. */
std::atomic<VRXInstanceData*> templateRecord{nullptr};
// Guards building and releasing the template. Readers that find the pointer already set do not
// take it.
pthread_mutex_t templateLock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((destructor)) void releaseTemplateAtUnload() { VRXReleaseTemplateData(); }

}  // namespace

// Double-checked creation. The acquire load pairs with the release store, so a thread that sees
// the pointer also sees the filled record. The second load runs under the mutex, which already
// orders it, so relaxed is enough; it catches the case where another thread built the record while
// this one waited.
extern "C" VRXInstanceData* VRXTemplateData(void)
{
    VRXInstanceData* t = templateRecord.load(std::memory_order_acquire);
    if (t) return t;
    pthread_mutex_lock(&templateLock);
    t = templateRecord.load(std::memory_order_relaxed);
    if (!t) {
        t = buildTemplate();
        templateRecord.store(t, std::memory_order_release);
    }
    pthread_mutex_unlock(&templateLock);
    return t;
}

// Swaps the pointer to null before freeing, so a second release frees null, which does nothing.
// Pointers obtained earlier from VRXTemplateData dangle afterwards; callers have to fetch the
// template again.
extern "C" void VRXReleaseTemplateData(void)
{
    pthread_mutex_lock(&templateLock);
    std::free(templateRecord.exchange(nullptr, std::memory_order_acq_rel));
    pthread_mutex_unlock(&templateLock);
}

// Overwrites the whole record with the template, byte for byte. Delay blocks or external objects
// the record still owns must be released before, since their addresses are lost here. The thread's
// current instance is cleared too, so queries fall back to the template until an instance is made
// current again.
extern "C" void VRXInitializeDid(VRXInstanceData* did)
{
    if (!did) return;
    VrxThreadData* record = VRX_GetThreadData();
    if (record) {
        record->externalObjectCount = 0;
        record->did = nullptr;
    }
    std::memcpy(static_cast<void*>(did), VRXTemplateData(), vrxLayout()->recordSize);
}

// The template is built first for its side effect: it sets vrx_allowMultipleInstances, which would
// otherwise still read 0 here.
extern "C" int vrxInstanceDataSize(void)
{
    VRXTemplateData();
    return static_cast<int>(vrx_allowMultipleInstances);
}

extern "C" void fetchTempDataAndSizes(VRXInstanceData** templateRecord, uint64_t* size)
{
    if (templateRecord) *templateRecord = VRXTemplateData();
    if (size) *size = vrxLayout()->recordSize;
}

// Clears what a run leaves in the record: the generated area, value arrays, crossings, relations,
// sample clocks, remembered times, external objects and timer calls. Delay records are not
// touched, and neither are the homotopy fields; a caller that needs those reset must do it
// separately.
extern "C" void VRXResetRunState(VRXInstanceData* did)
{
    if (!did) return;
    const VRXModelSizes& s = vrxLayout()->sizes;
    // One entry more than there are relations, because relation states and evaluated flags are
    // indexed from 1. For 3 relations rel is 4 and cross is 7: two crossing values per relation
    // plus one spare.
    const size_t rel = static_cast<size_t>(s.nrel > 0 ? s.nrel : 0) + 1;
    const size_t cross = 2 * rel - 1;
    const size_t samples = static_cast<size_t>(sampleCount());
    std::memset(VRX_generated(did), 0, s.generatedBytes);
    const size_t params = static_cast<size_t>(s.nParameterValues > 0 ? s.nParameterValues : 0);
    const size_t group = static_cast<size_t>(s.nDerivativeGroup > 0 ? s.nDerivativeGroup : 0);
    clearDoubles(VRX_parameterValues(did), params);
    clearDoubles(VRX_parameterValuesSaved(did), params);
    clearDoubles(VRX_derivativeCurrent(did), group);
    clearDoubles(VRX_derivativePrevious(did), group);
    clearDoubles(VRX_derivativeSaved(did), group);
    clearDoubles(VRX_modelArrays(did), static_cast<size_t>(s.nModelArrays > 0 ? s.nModelArrays : 0));
    clearDoubles(VRX_crossingNow(did), cross);
    clearDoubles(VRX_crossingPrev1(did), cross);
    clearDoubles(VRX_crossingPrev2(did), cross);
    clearDoubles(VRX_crossingPrev3(did), cross);
    clearDoubles(VRX_previousCrossings(did), cross);
    clearDoubles(VRX_relationValue(did), rel);
    clearDoubles(VRX_relationEpsilon(did), rel);
    clearDoubles(VRX_relationHysteresis(did), rel);
    clearDoubles(VRX_relationScale(did), rel);
    clearDoubles(VRX_relationSpare(did), rel);
    clearDoubles(VRX_sampleCounter(did), samples);
    clearDoubles(VRX_sampleNext(did), samples);
    std::memset(VRX_sampleStarted(did), 0, samples * sizeof(int));
    std::memset(VRX_sampleActive(did), 0, samples * sizeof(int));
    std::memset(VRX_relationEvaluated(did), 0, rel * sizeof(int));
    std::memset(VRX_relationState(did), 0, rel * sizeof(int));
    VRXParameterMemory& m = did->parameterMemory;
    m.tA = m.tAprev = m.tB = m.tBprev = m.tAsaved = m.tBsaved = kSentinel;
    m.copyRequestA = m.copyRequestB = m.saved = 0;
    VRXReleaseExternalObjects(did);
    ProfilingTimer* timers = VRX_timers(did);
    // The stored count is limited to the area's size before it is used as a loop bound; a negative
    // count simply runs no iteration.
    const int inUse = did->timerCount < s.nTimers ? did->timerCount : s.nTimers;
    for (int k = 0; k < inUse; ++k) timers[k].calls = 0;
}

// Raw byte copy of a record that leaves the target's own resources in place. Delay records and
// external object slots are skipped, because copying their addresses would make two records own
// one block. A caller that wants those contents has to copy them with copyDelay and
// VRXSnapshotExternalObjects.
extern "C" void VRXCopyInstanceData(VRXInstanceData* target, const VRXInstanceData* source)
{
    if (!target || !source || target == source) return;
    const VRXInstanceLayout& l = *vrxLayout();
    // These fields belong to the target's caller (registered blocks, Jacobian buffers) or describe
    // the target's own running call. The byte copy below overwrites them, so they are kept aside
    // and put back after it.
    BasicDCorvsimStruct* const basicD = target->basicD;
    BasicICorvsimStruct* const basicI = target->basicI;
    const int inBlockCall = target->inBlockCall;
    double* const jacobian[4] = {target->jacobianA, target->jacobianB, target->jacobianC,
                                 target->jacobianD};
    double* const patternValues = target->jacobianPatternValues;
    int* const patternA = target->jacobianPatternIndexA;
    int* const patternB = target->jacobianPatternIndexB;
    /* The areas that hold addresses are copied around, not over. */
    const size_t delayBytes = static_cast<size_t>(l.sizes.nDelays > 0 ? l.sizes.nDelays : 0) *
                              sizeof(DelayStruct);
    const size_t slotBytes =
        static_cast<size_t>(l.sizes.nExternalObjects > 0 ? l.sizes.nExternalObjects : 0) *
        sizeof(ExternalObjectSlot);
    struct Span {
        size_t at, bytes;
    };
    // The spans must stand in ascending offset order, since the loop only moves forward. With
    // delays at 1000 (200 bytes) and slots at 1400 (48 bytes) the copied ranges are 0 to 1000,
    // 1200 to 1400 and 1448 to the end. If the slots came before the delays, the first copy would
    // run over them.
    const Span kept[] = {{l.delays, delayBytes}, {l.externalObjects, slotBytes}};
    unsigned char* t = reinterpret_cast<unsigned char*>(target);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    size_t from = 0;
    for (const Span& k : kept) {
        if (k.at > from) std::memcpy(t + from, s + from, k.at - from);
        if (k.at + k.bytes > from) from = k.at + k.bytes;
    }
    if (l.recordSize > from) std::memcpy(t + from, s + from, l.recordSize - from);
    target->basicD = basicD;
    target->basicI = basicI;
    target->inBlockCall = inBlockCall;
    target->jacobianA = jacobian[0];
    target->jacobianB = jacobian[1];
    target->jacobianC = jacobian[2];
    target->jacobianD = jacobian[3];
    target->jacobianPatternValues = patternValues;
    target->jacobianPatternIndexA = patternA;
    target->jacobianPatternIndexB = patternB;
    // The copied string table still holds addresses inside the source record; this points it back
    // at the target's own slots.
    VRXStrInit(target);
}

/* ---- external objects of instance states ------------------------------------ */

namespace {

// Treats a negative slot count as none, so the loops over slots can use the result directly.
int objectSlots() { return vrxLayout()->sizes.nExternalObjects > 0 ? vrxLayout()->sizes.nExternalObjects : 0; }

/* The destructor a state made from an image keeps in a slot that held an
 * object where the image was written: the state needs one there but carries
 * none. Never called (the slot holds no object). */
void objectNotCarried(void*) {}

/* Out of the slot first: a failing destructor must not leave it behind. */
void closeSlot(ExternalObjectSlot* s)
{
    void* object = s->object;
    s->object = nullptr;
    if (object && s->destructor) s->destructor(object);
    s->destructor = nullptr;
}

/* A copy of the object of slot `from` into the empty slot `to`; false when
 * it cannot be made. */
bool copySlot(ExternalObjectSlot* to, const ExternalObjectSlot* from)
{
    // The copy is made before the target slot is touched, so a failure leaves that slot as it was.
    // The destructor is shared with the source, which means both objects must be releasable by the
    // same function.
    void* copy = VrxTableObjectCopy(from->object);
    if (!copy) return false;
    to->object = copy;
    to->destructor = from->destructor;
    return true;
}

}  // namespace

// Releases from the last slot to the first. Each slot is emptied as it goes, so a second call
// finds nothing left to destroy, and a marker left by VRXImageExternalObjects is removed without
// being called.
extern "C" void VRXReleaseExternalObjects(VRXInstanceData* did)
{
    if (!did) return;
    ExternalObjectSlot* slots = VRX_externalObjects(did);
    for (int k = objectSlots() - 1; k >= 0; --k) closeSlot(&slots[k]);
}

// Gives the copy its own duplicates of the objects in from, after releasing what it held. A slot
// that cannot be copied does not stop the loop: the others are still filled and the result is 1.
// Null arguments, or a record copied onto itself, count as success and change nothing.
extern "C" int VRXSnapshotExternalObjects(VRXInstanceData* copy, VRXInstanceData* from)
{
    if (!copy || !from || copy == from) return 0;
    VRXReleaseExternalObjects(copy);
    ExternalObjectSlot* to = VRX_externalObjects(copy);
    const ExternalObjectSlot* source = VRX_externalObjects(from);
    int failed = 0;
    for (int k = 0; k < objectSlots(); ++k)
        if (source[k].object && !copySlot(&to[k], &source[k])) failed = 1;
    return failed;
}

// Prepares a record restored from a byte image. Live objects are released, and each slot that was
// in use when the image was written gets the marker destructor with no object.
// VRXLacksExternalObjects later finds these marks and VRXRefillExternalObjects can replace them
// with real copies.
extern "C" void VRXImageExternalObjects(VRXInstanceData* did, const void* image)
{
    if (!did || !image) return;
    VRXReleaseExternalObjects(did);
    ExternalObjectSlot* slots = VRX_externalObjects(did);
    const unsigned char* written =
        static_cast<const unsigned char*>(image) + vrxLayout()->externalObjects;
    for (int k = 0; k < objectSlots(); ++k) {
        /* Addresses of the writing process: only whether a slot was in use
         * means something here. A state made from an image and written again
         * keeps the mark in its destructor. */
        ExternalObjectSlot w;
        // Copied out with memcpy because the image may start at any address, so a slot inside it
        // need not be aligned for direct access.
        std::memcpy(&w, written + static_cast<size_t>(k) * sizeof w, sizeof w);
        if (w.object || w.destructor) slots[k].destructor = objectNotCarried;
    }
}

// Fills just the slots where did has no object and from has one; objects did already holds stay as
// they are. A slot whose copy fails ends up with neither object nor destructor, the loop goes on,
// and the result is 1.
extern "C" int VRXRefillExternalObjects(VRXInstanceData* did, VRXInstanceData* from)
{
    if (!did || !from || did == from) return 0;
    ExternalObjectSlot* to = VRX_externalObjects(did);
    const ExternalObjectSlot* source = VRX_externalObjects(from);
    int failed = 0;
    for (int k = 0; k < objectSlots(); ++k) {
        if (to[k].object || !source[k].object) continue;
        /* A destructor without an object (a slot claimed by a constructor
         * that then failed) goes with the copy's own. */
        to[k].destructor = nullptr;
        if (!copySlot(&to[k], &source[k])) failed = 1;
    }
    return failed;
}

// Answers 1 when the state in from was made from an image that had an object in some slot and did
// has no object there either, so the object cannot be supplied from did. Slots without the mark do
// not matter.
extern "C" int VRXLacksExternalObjects(VRXInstanceData* did, VRXInstanceData* from)
{
    if (!did || !from) return 0;
    const ExternalObjectSlot* own = VRX_externalObjects(did);
    const ExternalObjectSlot* state = VRX_externalObjects(from);
    for (int k = 0; k < objectSlots(); ++k)
        if (state[k].destructor == objectNotCarried && !own[k].object) return 1;
    return 0;
}

/* ---- queries of the current record --------------------------------------- */

extern "C" double CorvsimGetTime2(void) { return currentInstance()->time; }
// Like the other queries here, this reads the thread's current instance, or the template when
// there is none. The answer therefore depends on which thread asks.
extern "C" int isModelicaEvent(void) { return currentInstance()->event; }
extern "C" double initialTime(void) { return currentInstance()->initialTime; }
extern "C" ExternalObjectSlot* CorvsimGetExternalObject(void)
{
    return VRX_externalObjects(currentInstance());
}
// Valid handles run from 0 to count - 1. ModelicaFormatError does not return, so the line after it
// is reached just with a handle in range.
extern "C" ExternalObjectSlot* VRXCheckedObjectSlot(int handle)
{
    const int count = vrxLayout()->sizes.nExternalObjects;
    if (handle < 0 || handle >= count)
        ModelicaFormatError("Table handle %d is not an external object of the model (%d slots).\n",
                            handle, count);
    return CorvsimGetExternalObject() + handle;
}
// Reserves a slot for a constructor. With replace set, an object already there is destroyed;
// without it the old object stays and the caller finds it in the returned slot. In a slot without
// a destructor any object pointer is treated as leftover and cleared. The new destructor is stored
// in every case.
extern "C" ExternalObjectSlot* VRXClaimObjectSlot(int handle,
                                                  VRXExternalObjectDestructor destructor,
                                                  int replace)
{
    ExternalObjectSlot* s = VRXCheckedObjectSlot(handle);
    if (s->destructor && s->object && replace) {
        // Out of the slot first: a failing destructor must not leave it behind.
        void* old = s->object;
        s->object = nullptr;
        s->destructor(old);
    } else if (!s->destructor) {
        s->object = nullptr;
    }
    s->destructor = destructor;
    return s;
}
// Points into the thread's current instance. The pointer must not be kept over a change of
// instance, because it would go on addressing the earlier record's error word.
extern "C" int* GlobalErrorPointer(void) { return &currentInstance()->errorCode; }

/* ---- accessors --------------------------------------------------------- */

extern "C" int GetCorvaneOneIteration(VRXInstanceData* did) { return orTemplate(did)->oneIteration; }
extern "C" void SetCorvaneOneIteration(VRXInstanceData* did, int value)
{
    orTemplate(did)->oneIteration = value;
}
extern "C" void SetCorvaneEventOptional(VRXInstanceData* did, int value)
{
    orTemplate(did)->eventOptional = value;
}
extern "C" int GetCorvaneHaveEventIterated(VRXInstanceData* did)
{
    return orTemplate(did)->haveEventIterated;
}
extern "C" void SetCorvaneEnforceWhen(VRXInstanceData* did, int value)
{
    orTemplate(did)->enforceWhen = value;
}

// Stores addresses and sizes; the buffers remain the caller's and must outlive their use by the
// model. A null did sets them in the template.
extern "C" void SetCorvaneJacobianPointers2(VRXInstanceData* did, double* A, double* B, double* C,
                                            double* D, int nx, int nu, int ny,
                                            double* patternValues, int* patternIndexA,
                                            int* patternIndexB, int patternCount, int* done)
{
    VRXInstanceData* d = orTemplate(did);
    d->jacobianA = A;
    d->jacobianB = B;
    d->jacobianC = C;
    d->jacobianD = D;
    d->jacobianNx = nx;
    d->jacobianNu = nu;
    d->jacobianNy = ny;
    d->jacobianPatternValues = patternValues;
    d->jacobianPatternIndexA = patternIndexA;
    d->jacobianPatternIndexB = patternIndexB;
    d->jacobianPatternCount = patternCount;
    // With a done flag the record is marked as done in advance and the caller's flag is cleared.
    // Without one, as from SetCorvaneJacobianPointers, jacobianDone keeps whatever it held.
    if (done) {
        d->jacobianDone = 1;
        *done = 0;
    }
}

extern "C" void SetCorvaneJacobianPointers(VRXInstanceData* did, double* A, double* B, double* C,
                                           double* D, int nx, int nu, int ny,
                                           double* patternValues, int* patternIndexA,
                                           int* patternIndexB, int patternCount)
{
    SetCorvaneJacobianPointers2(did, A, B, C, D, nx, nu, ny, patternValues, patternIndexA,
                                patternIndexB, patternCount, nullptr);
}

// The returned array lives inside the record, so it is valid as long as the record is. count may
// be null when the caller needs just the array.
extern "C" ProfilingTimer* GetCorvaneTimers(VRXInstanceData* did, int* count)
{
    VRXInstanceData* d = orTemplate(did);
    /* The count lives in the record, which instance states overwrite: never
     * more entries than the unit's area holds. */
    const int room = vrxLayout()->sizes.nTimers;
    if (count) *count = d->timerCount < 0 ? 0 : d->timerCount > room ? room : d->timerCount;
    return VRX_timers(d);
}

extern "C" void copyDStatesToDid(VRXInstanceData*, double*, double*) {}
extern "C" void copyDStatesFromDid(VRXInstanceData*, double*, double*) {}

// The record's own block takes precedence over the registered one. sampleSettings looks in the
// opposite order, so the two can return different blocks when both exist.
extern "C" double* getBasicDCorvsimStructNew(VRXInstanceData* did)
{
    if (did && did->basicD) return did->basicD;
    return getBasicDCorvsimStruct();
}

// Entry 1 is the factor CheckForEvents applies to a step, hence 1 as the neutral start. Entry 3 is
// the magnitude that widens time tolerances and starts at 0. Entry 2, the next time event, is not
// set here: evaluate does that at the start of each event. Either pointer may be null.
extern "C" void InitializeCorvsimStruct(BasicDCorvsimStruct* duser, BasicICorvsimStruct* iuser)
{
    if (iuser) iuser[5] = 0;
    if (duser) {
        duser[0] = 0.0;
        duser[1] = 1.0;
        duser[3] = 0.0;
#if !VRX_WINDOWS_BUILD
        duser[4] = 0.0;
#endif
    }
}

// Blends the two arguments: at lambda 1 the result is actual, at 0 it is simplified, and with
// lambda 0.25, actual 8 and simplified 4 it is 2 + 3 = 5. Setting homotopyUsed matters as much as
// the value, since homotopyMayStart refuses the continuation for a model that never came through
// here.
extern "C" double VRXhomotopy(VRXInstanceData* did, double actual, double simplified)
{
    VRXInstanceData* d = orTemplate(did);
    d->homotopyUsed = 1;
    const double lambda = d->lambda;
    const double a = lambda * actual;
    const double b = (1.0 - lambda) * simplified;
    return a + b;
}

extern "C" int VRXIncrementFExternal(void)
{
    /* No room for external objects inside functions in these units. */
    AssertModelicaF(0, "", "Out of stack for external objects in functions; see documentation to change.");
    VrxThreadData* record = VRX_GetThreadData();
    return record ? record->externalObjectCount : 0;
}

/* ---- resource folder and own path -------------------------------------- */

namespace {

constexpr int kPathBufferSize = 1000;
char ownPath[kPathBufferSize];
char resourceFolder[kPathBufferSize + 16];
bool resourceFolderSet = false;
bool resourceFolderOnce = true;

/* Copies text into dest (capacity bytes), appending '/' unless it already ends
 * in a separator; at most maxCopy characters of text are taken. */
void storeFolder(char* dest, size_t maxCopy, const char* text)
{
    size_t n = std::strlen(text);
    // dest needs room for maxCopy + 2 bytes, for the separator and the terminator. Callers pass
    // the capacity less 2 for that reason. Longer text is cut without a message.
    if (n > maxCopy) n = maxCopy;
    std::memcpy(dest, text, n);
    // The test for n == 0 comes first so that dest[n - 1] is not read before the start of the
    // buffer.
    if (n == 0 || (dest[n - 1] != '/' && dest[n - 1] != '\\')) dest[n++] = '/';
    dest[n] = '\0';
}

/* The Linux twin names its folder the POSIX way; the Windows units end it in
 * a backslash. */
#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

/* Composed at most once per process: after the first attempt the answer never
 * changes (a failed one gives "CorvsimResources/" from then on). */
void deriveResourceFolder()
{
    char path[kPathBufferSize];
    if (!vrxOwnModulePath(path, sizeof path)) {
#ifndef _WIN32
        CorvsimMessage("Error: dladdr failed to fetch location of this FMU so file.");
#endif
    } else if (vrxwinResourcesFolder(path, kFolderSeparator, resourceFolder, kPathBufferSize)) {
        resourceFolderSet = true;
    }
    // Cleared on success and failure alike; this is what limits the search to a single attempt.
    resourceFolderOnce = false;
}

}  // namespace

#ifndef _WIN32
/* The Windows units take their own path from the platform layer. */
extern "C" int vrxOwnModulePath(char* out, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    Dl_info info;
    // dladdr is given this function's own address, so it reports the shared object that contains
    // this code and not the host program.
    if (!dladdr(reinterpret_cast<void*>(&vrxOwnModulePath), &info) || !info.dli_fname) return 0;
    const size_t n = std::strlen(info.dli_fname);
    // The path is delivered whole or not at all. A truncated one would name a different file, so a
    // buffer that is too short gives 0 and an empty text.
    if (n >= capacity) return 0;
    std::memcpy(out, info.dli_fname, n + 1);
    return 1;
}
#endif

// Returns a buffer shared by the whole process that is filled again on each call. It is an empty
// text, never null, when the path cannot be found.
extern "C" const char* corvsimFMIPath(void)
{
    if (!vrxOwnModulePath(ownPath, sizeof ownPath)) ownPath[0] = '\0';
    return ownPath;
}

// Looks in three places in turn: the path stored in the instance (not in the Windows build), the
// process-wide folder, which is derived from the module's own path on the first need, and finally
// the fixed relative name.
extern "C" const char* corvsimResources2(VRXInstanceData* did)
{
#if !VRX_WINDOWS_BUILD
    if (did && did->resourcesPath[0] != '\0') return did->resourcesPath;
#else
    (void)did;
#endif
    if (!resourceFolderSet && resourceFolderOnce) deriveResourceFolder();
    return resourceFolderSet ? resourceFolder : "CorvsimResources/";
}

extern "C" const char* corvsimResources(void) { return corvsimResources2(nullptr); }

// With an instance, the Linux build changes that instance alone, and an empty or null text makes
// it fall back to the process-wide folder. With a null instance, or in the Windows build, the
// process-wide folder itself is replaced.
extern "C" void corvsimSetResources2(VRXInstanceData* did, const char* text)
{
#if !VRX_WINDOWS_BUILD
    if (did) {
        did->resourcesPath[0] = '\0';
        if (text && text[0] != '\0') storeFolder(did->resourcesPath, VRX_RESOURCES_PATH_LENGTH - 2, text);
        return;
    }
#else
    (void)did;
#endif
    if (text && text[0] != '\0') {
        storeFolder(resourceFolder, kPathBufferSize - 2, text);
        resourceFolderSet = true;
    } else {
        // Clearing does not allow a second search. If the folder was derived before, later queries
        // get "CorvsimResources/"; if no search has been made yet, the next query still makes one.
        resourceFolder[0] = '\0';
        resourceFolderSet = false;
    }
}

extern "C" void corvsimSetResources(const char* text) { corvsimSetResources2(nullptr, text); }

/* ---- time events and sampling ------------------------------------------ */

extern "C" void registerTimeEventNew(double t, VRXInstanceData* did)
{
    // Keeps the next time event in D[2]. nextTimeEventCandidate remembers the earliest time
    // registered, while D[2] moves to the latest time that is still within tolerance of it, so one
    // stop covers the whole group. After 2.0, a time a few 1e-16 later moves D[2] up, and 5.0 is
    // ignored.
    VRXInstanceData* d = orTemplate(did);
    double* D = getBasicDCorvsimStructNew(d);
    if (!D) return;
    /* Times this close to each other are one event: they differ only by the
     * rounding of the computations that produced them. */
    const double tol = (std::fabs(t) + D[3]) * 1.3322676295501878e-15;
    // No event is pending in D[2], so a candidate left from an earlier round must not take part in
    // the comparisons below.
    if (D[2] >= 1e30) d->nextTimeEventCandidate = D[2];
    if (t >= D[2] + tol) return;
    if (t < d->nextTimeEventCandidate) {
        d->nextTimeEventCandidate = t;
        if (D[2] > t + tol) D[2] = t;
    } else if (t <= d->nextTimeEventCandidate + tol && t > D[2]) {
        // Measured against the candidate and not against D[2] itself. Otherwise a chain of times,
        // each slightly later than the one before, could push the event further and further on.
        D[2] = t;
    }
}

extern "C" int VRXTimeEvent2(double eventTime, double time, double magnitude, VRXInstanceData* did,
                  int* anyEvent, int* newEvent, int print, int allowAnyEvent, int* timeEventFlag,
                  int unused)
{
    (void)unused;
    if (anyEvent == nullptr || timeEventFlag == nullptr)
        return 0;
    // An event counts as reached slightly early, to absorb rounding: with eventTime 1 and
    // magnitude 0, a time of 1 - 3e-14 is already inside the tolerance of about 4e-14. Before that
    // point the event is registered again on each call, because evaluate wipes D[2] whenever an
    // event starts.
    if (time < eventTime - (std::fabs(time) + magnitude) * 4e-14) {
        registerTimeEventNew(eventTime, did);
        if (*timeEventFlag != 0) {
            // Time went back before the event (a restored state).
            if (newEvent != nullptr)
                *newEvent = 1;
            *timeEventFlag = 0;
            if (allowAnyEvent != 0)
                *anyEvent = 1;
        }
        return 0;
    }
    // timeEventFlag remembers that this event has been handled, so later calls after the event
    // time report nothing. The result of the function is 0 in every case; callers learn of an
    // event through the pointers.
    if (*timeEventFlag != 0)
        return 0;
    if (newEvent != nullptr)
        *newEvent = 1;
    *timeEventFlag = 1;
    if (print != 0)
        CorvsimMessageDouble("Time event at time:", time);
    if (allowAnyEvent != 0)
        *anyEvent = 1;
    return 0;
}

extern "C" void registerTimeEvent(double t) { registerTimeEventNew(t, currentInstance()); }

namespace {

/* The registered real block, as the sample clocks read it; the record's own
 * when none is registered. */
double* sampleSettings(VRXInstanceData* did)
{
    // Static and writable on purpose: the sample functions raise D[3] through the returned
    // pointer, so the fallback has to be real storage. A raised value stays there for later calls.
    static double none[5] = {0, 1, kNoEvent, 0, 0};
    double* D = getBasicDCorvsimStruct();
    if (!D) D = did->basicD;
    return D ? D : none;
}

int sampleLogFlags()
{
    const int* I = getBasicICorvsimStruct();
    return I ? I[1] : 0;
}

/* Steps of a sample function after the tick search: only the first event
 * iteration fires; the tick is logged when asked. */
int finishSample(VRXInstanceData* did, int fired, double start, double interval, int init)
{
    // Later event iterations at the same time still find the tick, but report it as not fired, so
    // a sample is active for one pass and the iteration can settle.
    if (did->eventIteration != 1) fired = 0;
    const int flags = sampleLogFlags();
    // Ticks found during initialisation are logged only if bit 4 of the flags is set in addition
    // to event logging.
    if (fired && (flags & VRX_LOG_EVENTS) && (!init || (flags & 4))) {
        char clock[kMessageSize];
        char line[kMessageSize];
        sprintfC(clock, "sample(%g,%g)", start, interval);
        sprintfC(line, "Sample event (%.60s) at time:", clock);
        CorvsimMessageDouble(line, did->time);
    }
    return fired;
}

/* Counter set-up and tick search of sampleFunctionM; returns -1 for the
 * initialisation-only call. */
int sampleTicksM(VRXInstanceData* did, double t, double start, double interval, int k, int init,
                 int enable, double* next)
{
    // counter[k] is the index of the next tick plus 1, with 0 for a clock not set up. This search
    // advances a working copy in VRX_sampleNext and leaves the counter alone, so repeating the
    // call at the same time gives the same answer. sampleFunction, in contrast, advances the
    // counter itself.
    double* D = sampleSettings(did);
    double* counter = VRX_sampleCounter(did);
    if (init || (enable && counter[k] == 0)) {
        // The start time enters the tolerance magnitude, so that clocks with a large offset get a
        // tolerance that fits the rounding of their tick times.
        D[3] = std::fmax(D[3], std::fabs(start));
        const double h = findCounter(std::fmax(t, start), start, interval);
        if (init || h > counter[k]) counter[k] = h;
        if (init == 2) return -1;
    }
    if (!enable) return -1;
    double* working = VRX_sampleNext(did);
    working[k] = counter[k];
    const double tol = (std::fabs(t) + D[3]) * 5e-14;
    double tn = (working[k] - 1) * interval + start;
    int fired = 0;
    // Steps over every tick up to t. Several missed ticks count as one firing. With start 0,
    // interval 0.5 and counter 3 the next tick is at 1.0; a call at t = 1.0 fires, leaves 4 in the
    // working copy and returns 1.5 as the next time. The loop ends only for a positive interval,
    // which both callers check.
    while (t + tol >= tn) {
        working[k] += 1;
        tn = (working[k] - 1) * interval + start;
        fired = 1;
    }
    *next = tn;
    return fired;
}

}  // namespace

extern "C" int sampleFunction(VRXInstanceData* did, double t, double start, double interval, int k,
                              int init, int enable)
{
    // Sets up the clock on initialisation or while it is not marked as started, and outside
    // initialisation the counter may only grow there, so ticks already passed do not come back.
    // Without enable the call stops after the set-up and registers no event.
    double* D = sampleSettings(did);
    double* counter = VRX_sampleCounter(did);
    if (init || (enable && VRX_sampleStarted(did)[k] == 0)) {
        D[3] = std::fmax(D[3], std::fabs(start));
        const double h = findCounter(std::fmax(t, start), start, interval);
        if (init || h > counter[k]) counter[k] = h;
    }
    if (!enable) return 0;
    double tn = (counter[k] - 1) * interval + start;
    const double tol = (std::fabs(t) + D[3]) * 5e-14;
    int fired = 0;
    // interval has to be positive here as well; otherwise tn would not move past t and the loop
    // would not end.
    while (t + tol >= tn) {
        counter[k] += 1;
        tn = (counter[k] - 1) * interval + start;
        fired = 1;
    }
    VRX_sampleNext(did)[k] = counter[k];
    VRX_sampleActive(did)[k] = 1;
    registerTimeEventNew(tn, did);
    return finishSample(did, fired, start, interval, init);
}

extern "C" int sampleFunctionM(VRXInstanceData* did, double t, double start, double interval,
                               int k, int init, int enable)
{
    // Written as a negated comparison so that a NaN interval is refused too.
    if (!(interval > 0)) CorvsimError("Sample did not have positive sample interval");
    double tn = 0;
    const int fired = sampleTicksM(did, t, start, interval, k, init, enable, &tn);
    if (fired < 0) return 0;
    VRX_sampleActive(did)[k] = 1;
    registerTimeEventNew(tn, did);
    return finishSample(did, fired, start, interval, init);
}

extern "C" int sampleFunctionM3(VRXInstanceData* did, double t, double start, double interval,
                                int shift, int factor, int k, int init, int enable)
{
    if (!(interval > 0) || factor < 1) CorvsimError("Sample did not have positive sample interval");
    double tn = 0;
    int fired = sampleTicksM(did, t, start, interval, k, init, enable, &tn);
    if (fired < 0) return 0;
    // n - 2 is the index of the last tick reached, counted from 0. The clock fires on the ticks o,
    // o + factor, o + 2 * factor and so on. For factor 3 and shift 0, o is 2: at n = 7 the tick is
    // 5, q is 1 and v is 5, so it fires and tick 8 is registered; at n = 6 the tick is 4, v is 2,
    // nothing fires and tick 5 is registered.
    const double n = VRX_sampleNext(did)[k];
    const double o = factor - 1 - shift;
    const double q = std::floor((0.1 + n - 2 - o) / factor);
    const double v = o + factor * q;
    // q is negative while the first tick of the slower clock still lies ahead. v + factor is then
    // that first tick, so the registration below is right in this case too.
    if (!(n - 2 == v && q >= 0)) fired = 0;
    VRX_sampleActive(did)[k] = 1;
    registerTimeEventNew((factor + v) * interval + start, did);
    return finishSample(did, fired, start, interval, init);
}

extern "C" double VRXTimeFloorEvent(VRXInstanceData* did, double t, double a, int divide, int k,
                                    int* eventFlag, int* secondFlag, int log)
{
    // Floor of t / a or t * a, with an event whenever it changes. The counter stores a floor of 0
    // or more as floor + 1 and a negative one unchanged, which leaves 0 free to mean that no floor
    // has been stored yet.
    double* counter = VRX_sampleCounter(did);
    double c = counter[k];
    if (!eventFlag) return 0.0;
    const bool never = c == 0;
    const double d = divide ? t / a : t * a;
    if (c > 0) c -= 1; /* the stored value is the floor plus 1 */
    if (never || c > d || d >= c + 1) {
        if (secondFlag) *secondFlag = 1;
        if (log) CorvsimMessageDouble("Time event at time:", t);
        *eventFlag = 1;
        c = std::floor(d);
        /* Kept where the next call reads it, so that it sees this floor. */
        counter[k] = c >= 0 ? c + 1 : c;
    }
    // For positive a the value rises with t and the floor changes at c + 1; otherwise it falls and
    // changes on leaving c. With a = 2 and t = 1.3 the value is 2.6, the floor 2, and the next
    // event at 3 / 2 = 1.5.
    const double e = a > 0 ? c + 1 : c;
    double te = divide ? e * a : e / a;
    const double back = divide ? te / a : te * a;
    // If the floor at te is still c, the event would stop just before the change and register
    // itself again, so te is moved up by one rounding step. With a = -2 and t = 1.3 the floor is
    // -3 and te is 1.5, where the value is exactly -3; slightly later the floor is -4. The small
    // added term covers te = 0.
    if (std::floor(back) == c)
        te = divide ? te * 1.0000000000000002 + 1e-20 * std::fabs(1 / a)
                    : te * 1.0000000000000002 + 1e-20 * std::fabs(a);
    registerTimeEventNew(te, did);
    return c;
}

// Called by evaluate at the start of each event, so that afterwards the active flags show which
// clocks were evaluated during that event.
extern "C" void ClearNextSample(VRXInstanceData* did)
{
    if (vrxLayout()->sizes.nSampleClocks <= 0) return;
    std::memset(VRX_sampleActive(did), 0, static_cast<size_t>(sampleCount()) * sizeof(int));
}

extern "C" void InitI(void*, int, int) {}

/* ---- crossing prediction ------------------------------------------------ */

namespace {

/* Shared by all instances of the unit: only one instance may use the
 * prediction at a time. */
struct PredictionState {
    // Factors for two successive steps. After a prediction they add up to 2, so a shortened step
    // is made good by a longer one and the pair still covers two whole steps.
    double c1 = 1, c2 = 1, c1start = 1;
    // Ends of the two scaled steps. When both equal the current time no step is being scaled.
    double T1end = -1e30, T2end = -1e30;
    double oldTime = 0, oldDummyTime = -1e30, oldTime2 = 0, oldDummyTime2 = -1e30;
    double stepSizeRatio = 1, oldstepSizeRatio = 1;
};
PredictionState prediction;

// Crossing values come in pairs, so values 0 and 1 belong to relation 1, and 4 and 5 to relation
// 3. Values of a relation that was not evaluated carry no information and are left out of the
// prediction.
bool crossingEvaluated(VRXInstanceData* did, int i)
{
    const int j = i / 2 + 1;
    return j <= vrxLayout()->sizes.nrel && VRX_relationEvaluated(did)[j] != 0;
}

/* Estimated crossing of value i in units of h from t, or 0 when none. */
double crossingEstimate(VRXInstanceData* did, const double* QZ, int i)
{
    // First guess by a straight line through the last two values. With z = 0.5, prev1 = 1 and a
    // ratio of 1 the slope s is -0.5, and the crossing lies 1 step ahead; the added 0.2 aims a
    // little past it, which gives 1.2.
    PredictionState& p = prediction;
    const double z = QZ[i];
    const double prev1 = VRX_crossingPrev1(did)[i];
    const double prev2 = VRX_crossingPrev2(did)[i];
    const double prev3 = VRX_crossingPrev3(did)[i];
    const double s = (z - prev1) / p.stepSizeRatio;
    const int pairStart = i - i % 2;
    // Goes on only if the line changes sign within 2.4 steps and both values of the pair have the
    // same sign. An unchanged value has s = 0 and fails this test, so the division by s below is
    // not reached.
    if (!((z + 1.2 * s * 2) * z < 0) || !crossingEvaluated(did, i) ||
        !(QZ[pairStart] * QZ[pairStart + 1] > 0))
        return 0;
    double c = -z / s + 0.19999999999999996;
    const bool approaching = prev1 > 0 ? prev2 > prev1 : prev1 > prev2;
    if (p.oldDummyTime2 > -1e30 && approaching) {
        // Fits a parabola through the last three values, with time in units of h and the current
        // point at 0: z - a*x + b*x*x. For z = 0.5 and earlier values 1 and 1.5 at equal steps, a
        // is 0.5 and b is 0, and the root with its margin comes to 1.04 in place of the line's
        // 1.2.
        const double r = p.stepSizeRatio;
        const double ro = p.oldstepSizeRatio;
        const double S = ro + r;
        const double den = r * S * ro;
        const double P1 = prev1 - z;
        const double P2 = prev2 - z;
        const double a = (P1 * S * S - P2 * r * r) / den;
        const double b = (P2 * r - S * P1) / den;
        const double pp = 4 * z * b;
        const bool approachedBefore = prev1 > 0 ? prev3 > prev2 : prev2 > prev3;
        // w shifts the discriminant away from its exact value, less strongly when the value before
        // was already approaching zero, that is, when the trend has lasted longer.
        const double w = approachedBefore ? 0.4 : 0.7;
        const double D = pp > 0 ? a * a - (1 + w) * pp : a * a - (1 - w) * pp;
        if (D >= 0) {
            const double sign = a > 0 ? 1.0 : -1.0;
            // Takes the root nearer to the current point. Adding terms of equal sign in the
            // denominator avoids the cancellation of the usual formula and stays finite when b is
            // 0.
            const double root = 0.040000000000000036 - 2 * z / (-a - sign * std::sqrt(D));
            if (-0.5 < root && root < 2.5) c = root;
        }
    }
    return c;
}

}  // namespace

extern "C" void CheckForEvents(VRXInstanceData* did, double t, int initial, int event, double* QZ,
                               int nrel2, double* F, int n, double* DUSER, int* IUSER)
{
    (void)IUSER;
    // Steers a fixed-step integrator so that a crossing or time event falls near the end of a
    // step. converged calls it after a finished evaluation. It learns the step length, shifts the
    // history of crossing values, predicts the next crossing and, if that lies inside the coming
    // step, scales F for this step and the next.
    PredictionState& p = prediction;
    int m = 2 * nrel2;
    const int capacity = 2 * vrxLayout()->sizes.nrel;
    // The crossing arrays are sized by the layout, so the caller's count is limited to it.
    if (m > capacity) m = capacity;
    if (initial) {
        did->stepLength = 0;
        did->lastEventTime = 1e30;
        p.T1end = p.T2end = -1e30;
        p.oldTime = t;
        p.oldDummyTime = -1e30;
        p.oldDummyTime2 = p.oldTime2 = t;
        p.oldstepSizeRatio = p.c1 = p.c2 = p.c1start = p.stepSizeRatio = 1;
    }
    double h = did->stepLength;
    // The step length is taken from the first call after an event and then kept until the next
    // initial call: an event at 0 followed by a call at 0.01 gives h = 0.01. The integrator must
    // therefore use a constant step.
    if (h == 0 && t > did->lastEventTime) did->stepLength = h = t - did->lastEventTime;
    if (event) did->lastEventTime = t;
    double* now = VRX_crossingNow(did);
    double* prev1 = VRX_crossingPrev1(did);
    double* prev2 = VRX_crossingPrev2(did);
    double* prev3 = VRX_crossingPrev3(did);
    // The history moves on only when time has advanced. Repeated evaluations at the same time just
    // replace the current values; otherwise the older points would be filled with copies of one
    // instant.
    if (t > p.oldDummyTime) {
        p.oldTime2 = p.oldTime;
        p.oldDummyTime2 = p.oldDummyTime;
        p.oldstepSizeRatio = p.stepSizeRatio;
        if (h != 0)
            p.stepSizeRatio = (p.T1end <= t && t < p.T2end) ? (p.T1end - p.oldTime) / h
                                                             : (t - p.oldTime) / h;
        for (int i = 0; i < m; ++i) {
            prev3[i] = prev2[i];
            prev2[i] = prev1[i];
            prev1[i] = now[i];
        }
    }
    for (int i = 0; i < m; ++i) now[i] = crossingEvaluated(did, i) ? QZ[i] : 0;
    // No new prediction is made while a scaled pair of steps is running, because changing the
    // factors halfway would spoil their sum of 2.
    if (h != 0 && t >= p.T2end) {
        p.c1start = p.c1 = 0;
        // The next time event, measured in steps from now, is a candidate like the crossings. The
        // largest candidate between 0 and 2 wins.
        const double e = (DUSER[2] - t) / h;
        if (0 < e && e < 2 && e > p.c1) p.c1 = e;
        for (int i = 0; i < m; ++i) {
            const double c = crossingEstimate(did, QZ, i);
            if (0 < c && c < 2 && c > p.c1) p.c1 = c;
        }
        // Scaling pays off only for a target inside the coming step. A winner of 0.6 gives c1 =
        // 0.6 and c2 = 1.4; with 1.3, or with no candidate at all, both steps keep their normal
        // length.
        if (p.c1 != 1e30 && p.c1 != p.c1start && p.c1 < 1.0) {
            if (p.c1 < 0) p.c1 = 0;
            p.c2 = 2 - p.c1;
            // The ends are placed a little before the integrator's grid points, so that the call
            // at t + h falls into the second step even if its time was rounded down.
            p.T1end = t + 0.9999999999 * h;
            p.T2end = t + 1.9999999999 * h;
        } else {
            p.c2 = 1;
            p.T1end = p.T2end = t;
        }
    }
    p.oldDummyTime = p.oldTime = t;
    did->scaledStepLength = h;
    DUSER[1] = 1.0;
    // Within a scaled step DUSER[1] carries the factor and the first n entries of F are multiplied
    // by it. n can be 0, in which case the caller has to apply DUSER[1] itself.
    if (t < p.T1end) {
        DUSER[1] = p.c1;
        did->scaledStepLength = p.c1 * h;
        for (int i = 0; i < n; ++i) F[i] *= p.c1;
    } else if (t < p.T2end) {
        DUSER[1] = p.c2;
        did->scaledStepLength = p.c2 * h;
        for (int i = 0; i < n; ++i) F[i] *= p.c2;
        p.oldTime = p.T1end;
    }
}

/* ---- declaration, kernel query block, statistics, sparse stubs -------- */

extern "C" void declareNew_(double* x, double* dp, double* u, char** CUSER, int* QiErr, int phase,
                            void* extra)
{
    if (declare__0) declare__0(x, dp, u, CUSER, QiErr, phase, 0, 0, 0, 0, 0, 0, extra);
}

extern "C" void declare_(double* x, double* dp, double* u, char** CUSER, int* QiErr)
{
    declareNew_(x, dp, u, CUSER, QiErr, 0, nullptr);
}

namespace {

struct Dimensions {
    int nx = 0, nx2 = 0, nu = 0, ny = 0, nw = 0, np = 0, nsp = 0, nrel2 = 0, nrel = 0, ncons = 0,
        dae = 0;
};

Dimensions modelDimensions()
{
    // All members stay 0 when the unit has no model, so callers need no test of their own.
    Dimensions d;
    if (GetDimensions2)
        GetDimensions2(&d.nx, &d.nx2, &d.nu, &d.ny, &d.nw, &d.np, &d.nsp, &d.nrel2, &d.nrel,
                       &d.ncons, &d.dae);
    return d;
}

}  // namespace

extern "C" void kxblockb_(int* request, int*, int* dimA, int* dimB, int*, double* X, double*,
                          double* DP, int*, int*, double* workD, int* workI, char** CUSER,
                          int* QiErr)
{
    // Answers questions about the model without evaluating it: request 2 reports sizes, 3 and 4
    // run the declaration in phase 0 and 1, and 5 only sets up the basic blocks. Other requests
    // change nothing but the error word, which is cleared first so that errors raised during the
    // declaration can be recognised at the end.
    int* errorCode = GlobalErrorPointer();
    *errorCode = 0;
    const Dimensions d = modelDimensions();
    switch (*request) {
    case 2:
        // A model without states is reported as having one, so the caller never has to deal with
        // an empty state vector.
        dimA[0] = d.nx ? d.nx : 1;
        dimA[1] = d.nu;
        dimA[2] = d.ny;
        dimA[3] = 1;
        dimA[4] = d.nw;
        dimA[5] = d.np;
        dimA[6] = dimA[7] = d.np + d.nu;
        dimB[0] = d.nx ? d.nx : 1;
        dimB[1] = d.nu;
        dimB[2] = d.ny;
        dimB[3] = 2 * d.nrel;
        dimB[4] = d.nw;
        dimB[5] = d.np;
        dimB[6] = d.nrel;
        dimB[7] = vrxLayout()->sizes.nDerivativeGroup;
        // Length of the real work area, including 5 entries for the basic real block. With nx = 2,
        // ny = 1, nrel = 3 and nw = 4 it is 2 + 1 + 6 + 4 + 5 = 18. Entries 9, 10 and 14 of dimB
        // are not written.
        dimB[8] = dimB[0] + dimB[2] + dimB[3] * dimA[3] + dimB[4] + 5;
        dimB[11] = d.nx;
        dimB[12] = 0;
        dimB[13] = vrxLayout()->sizes.nModelArrays;
        dimB[15] = 0;
        break;
    case 3: {
        workI[0] = d.nx;
        workI[1] = d.ny;
        workI[2] = d.nw;
        workI[3] = 2 * d.nrel;
        // The basic real block follows the four data areas in workD, and the integer block follows
        // the four sizes in workI. These offsets must agree with the sizes reported by request 2.
        InitializeCorvsimStruct(workD + d.nx + d.ny + d.nw + 2 * d.nrel, workI + 4);
        declareNew_(X, DP, nullptr, CUSER, QiErr, 0, nullptr);
        break;
    }
    case 4:
        declareNew_(X, DP, nullptr, CUSER, QiErr, 1, nullptr);
        break;
    case 5:
        InitializeCorvsimStruct(workD, workI);
        break;
    default:
        break;
    }
    // QiErr is written only on an error, so a code set by the declaration itself survives.
    if (*errorCode != 0) *QiErr = *errorCode;
}

extern "C" void GetNonlinearSolverStatistics(int* nmax, int** func, int** jac, int** calls,
                                             int* extra)
{
    // Any of the pointers may be null. The addresses handed out are the live counters, which enter
    // sets to zero at an initial call.
    if (nmax) *nmax = &QNLmax ? QNLmax : 0;
    if (func) *func = QNLfunc;
    if (jac) *jac = QNLjac;
    if (calls) *calls = QNLcalls;
    if (extra) *extra = 0;
}

/* The units carry no sparse linear solver: every entry answers so that its
 * callers keep to the dense path. */
extern "C" {
int superlu_enabled(void) { return 0; }
int superlu_init(...) { return 1; }
int superlu_get_nnz(...) { return 0; }
int superlu_get_num_procs(...) { return 0; }
int superlu_init_interface_util(...) { return 0; }
int superlu_init_interface_util_2(...) { return 0; }
int superlu_set_jacobian_group(...) { return 1; }
int superlu_scale_jacobian(...) { return 1; }
int superlu_shift_jacobian(...) { return 1; }
int superlu_get_kxmodel_pointers_for_analytic_jacobian(...) { return 1; }
int superlu_set_analytic_jacobian_structure(...) { return 1; }
int superlu_reset_jacobian_structure(...) { return 1; }
int superlu_set_analytic_jacobian_values(...) { return 1; }
int superlu_factorize(...) { return 1; }
int superlu_solve(...) { return 1; }
double superlu_jacobian_norm(...) { return -1.0; }
void superlu_deallocate(...) {}
void superlu_dealloc_interface_util(...) {}
int CVSlsSetSparseJacFn(...) { return -1; }
int CVSlsGetNumJacEvals(...) { return -1; }
int CVSuperLUMT(...) { return -1; }
}

/* ---- auxiliary strings -------------------------------------------------- */

extern "C" int VRXStrInit(VRXInstanceData* did)
{
    /* The table is pointed at this record's own slots on every use, so that a
     * record copied from another one never follows the other's pointers. */
    VRXInstanceData* d = orTemplate(did);
    char** table = VRX_auxStringTable(d);
    char* slots = VRX_auxStrings(d);
    for (int i = 0; i < vrxLayout()->sizes.nAuxStrings; ++i)
        table[i] = slots + static_cast<size_t>(i) * VRX_AUX_STRING_LENGTH;
    return 0;
}

extern "C" void VRXSetAuxString(VRXInstanceData* did, const char* text, int i)
{
    VRXInstanceData* d = orTemplate(did);
    VRXStrInit(d);
    if (i < 0 || i >= vrxLayout()->sizes.nAuxStrings) {
        CorvsimMessage("Internal error in String handling.");
        return;
    }
    char* slot = VRX_auxStringTable(d)[i];
    if (!text) text = "";
    // The length is taken before the slot is written, because text may be the slot's own content,
    // for instance a result of VRXGetAuxStr. For the same reason the copy uses memmove. Text that
    // does not fit is cut to the slot size less one and reported.
    const size_t n = std::strlen(text);
    const size_t keep = n < VRX_AUX_STRING_LENGTH - 1 ? n : VRX_AUX_STRING_LENGTH - 1;
    std::memmove(slot, text, keep);
    slot[keep] = '\0';
    if (n > keep) {
        CorvsimMessage("Truncated string variable to");
        CorvsimMessage(slot);
    }
}

extern "C" void VRXSetAuxStringArray(VRXInstanceData* did, int start, StringArray array)
{
    const int n = StringNrElements(array);
    const int slots = vrxLayout()->sizes.nAuxStrings;
    // Compares start with slots - n and not start + n with slots, since the sum could overflow.
    // With 10 slots and 4 strings the highest start is 6. An array that does not fit is refused as
    // a whole.
    if (start < 0 || n < 0 || start > slots - n) {
        CorvsimMessage("Internal error in String array handling.");
        return;
    }
    for (int i = 0; i < n; ++i) VRXSetAuxString(did, array.data[i], start + i);
}

// The result points into the record and changes with the next VRXSetAuxString for the same slot.
// An index out of range gives an empty text, never null.
extern "C" const char* VRXGetAuxStr(VRXInstanceData* did, int i)
{
    VRXInstanceData* d = orTemplate(did);
    VRXStrInit(d);
    if (i < 0 || i >= vrxLayout()->sizes.nAuxStrings) return "";
    return VRX_auxStringTable(d)[i];
}

/* ---- relation and crossing events --------------------------------------- */

namespace {

void logRelationChange(const char* name, const char* text, int r, double v)
{
    // The two texts are limited to 400 characters each, which keeps the whole line within the 1024
    // bytes of the buffer.
    char message[kMessageSize];
    sprintfC(message, "Expression %.400s became %s ( %.400s = %g )", name, r ? "true" : "false",
             text, v);
    CorvsimMessage(message);
    VrxLogEvents(-1, 0.0, 4, name, r, 0.0);
}

/* The switching level after a change of the relation's value. */
void newLevel(const char* name, double* hyst, double epsOut, double eps, double v, double big,
              int flags, bool flip, int relative, int allowIncrease)
{
    // A relation that keeps switching close to zero gets a wider band, ten times wider on each
    // change and at most big. With eps 1e-10, big 1e-4 and a present level of 1e-10 the new one is
    // 1e-9. The callers that pass an instance allow this from the sixth event iteration on.
    if (relative && big > std::fabs(v) && allowIncrease) {
        const double E = std::fmin(std::fmax(eps, big), std::fmax(eps, 10 * std::fabs(*hyst)));
        if (E > eps && (flags & VRX_LOG_EVENTS)) {
            char message[kMessageSize];
            sprintfC(message, "Warning: Event epsilon of %.400s increased to %g.\n", name, E);
            CorvsimMessage(message);
        }
        *hyst = flip ? -E : E;
    } else if (relative) {
        // The band is kept at its present width, at least eps, and only its sign follows the new
        // value, so an earlier widening is not lost.
        const double level = std::fmax(std::fabs(*hyst), eps);
        *hyst = flip ? -level : level;
    } else {
        *hyst = 100 * eps > std::fabs(v) ? epsOut : 1e-6 * epsOut;
    }
}

/* Value of the test and whether v lies on the switching side (w > 0 for a
 * rising relation, not w < 0 for a falling one); an unordered w tests 0. */
inline int relationTest(double w, int neg) { return neg ? (w < 0) : (w > 0); }

/* A fixed-length text (blank-padded, not terminated) as a C text. */
void fixedText(char* dest, size_t capacity, const char* name, long length)
{
    size_t n = 0;
    // Copying stops at the given length, at the end of dest or at a zero byte, whichever comes
    // first. Null or an empty length gives an empty text.
    if (name && length > 0) {
        while (n < static_cast<size_t>(length) && n + 1 < capacity && name[n] != '\0') ++n;
    }
    std::memcpy(dest, name ? name : "", n);
    while (n > 0 && dest[n - 1] == ' ') --n;
    dest[n] = '\0';
}

}  // namespace

// Re-evaluates one relation at an event and updates its switching level. state holds the last
// value and changed is raised when it differs; during initialisation the value is taken over
// silently. changed2 may be null.
extern "C" void handleevent5(const char* name, const char* text, int* state, double* hyst,
                             double* epsOut, double eps, double v, int init, double big, int flags,
                             int* changed, int* changed2, int neg, int invert, int relative,
                             int allowIncrease, int index)
{
#if !VRX_WINDOWS_BUILD
    if (flags & VRX_LOG_EVENTS) VrxCollectCrossingExpressions(index, name, text);
#else
    (void)index;
#endif
    // In relative mode v is compared with the level, not with zero. For neg = 0 and a true
    // relation the level is -eps, so v must fall to -eps before it turns false; a false one needs
    // v above +eps. This gap stops small rounding errors from switching the relation back and
    // forth.
    const double w = relative ? v - *hyst : v;
    const int test = relationTest(w, neg);
    const bool flip = test != neg;
    *epsOut = flip ? -eps : eps;
    const int r = invert ? !test : test;
    if (*state != r || init) {
        if (!init) {
            *changed = 1;
            if (changed2) *changed2 = 1;
        }
        newLevel(name, hyst, *epsOut, eps, v, big, flags, flip, relative, allowIncrease);
        if ((flags & VRX_LOG_EVENTS) && (!init || ((flags & 4) && (!relative || *state != r))))
            logRelationChange(name, text, r, v);
    } else if (!relative) {
        // The value is unchanged and the test was against zero, so only the level is refreshed.
        // With eps 1e-10 and big 1e-4 a v below 1e-10 gets the full eps and one above 1e-4 gets
        // 1e-16; in between the level stays as it was.
        if (eps > std::fabs(v))
            *hyst = *epsOut;
        else if (std::fabs(v) > big && std::fabs(v) > 100 * eps)
            *hyst = 1e-6 * *epsOut;
    }
    *state = r;
}

extern "C" void handleevent4(const char* name, const char* text, int* state, double* hyst,
                             double* epsOut, double eps, double v, int init, double big, int flags,
                             int* changed, int neg, int invert, int relative, int allowIncrease,
                             int index)
{
    handleevent5(name, text, state, hyst, epsOut, eps, v, init, big, flags, changed, nullptr, neg,
                 invert, relative, allowIncrease, index);
}

// Note the two index bases: states and evaluated flags use i, while value, level, epsilon and
// scale use i - 1. The evaluated flag selects relative mode, so after clearRelationEvaluated a
// relation is first tested against zero again.
extern "C" void handleevent4func(VRXInstanceData* did, const char* name, const char* text, int i,
                                 int flags, int neg, int invert)
{
    const double scale = VRX_relationScale(did)[i - 1];
    handleevent5(name, text, &VRX_relationState(did)[i], &VRX_relationHysteresis(did)[i - 1],
                 &VRX_relationEpsilon(did)[i - 1], scale * did->eventEpsilon,
                 VRX_relationValue(did)[i - 1], did->initial, scale * 1e-4, flags,
                 &did->relationChanged, &did->relationChangedInEvent, neg, invert,
                 VRX_relationEvaluated(did)[i], did->eventIteration > 5, i);
}

// Differs from handleevent4func in raising only relationChanged. The event still iterates, but
// relationChangedInEvent stays clear, so converged may report the event as one without major
// effect.
extern "C" void handleevent4funcMinor(VRXInstanceData* did, const char* name, const char* text,
                                      int i, int flags, int neg, int invert)
{
    const double scale = VRX_relationScale(did)[i - 1];
    handleevent4(name, text, &VRX_relationState(did)[i], &VRX_relationHysteresis(did)[i - 1],
                 &VRX_relationEpsilon(did)[i - 1], scale * did->eventEpsilon,
                 VRX_relationValue(did)[i - 1], did->initial, scale * 1e-4, flags,
                 &did->relationChanged, neg, invert, VRX_relationEvaluated(did)[i],
                 did->eventIteration > 5, i);
}

extern "C" int handleevent5S(const char* name, const char* text, int* state, double* hyst,
                             double* epsOut, double eps, double v, double* pair, double big,
                             double time, int init, int atEvent, int check, int flags,
                             int* changed, int neg, int invert, int* evaluated, int allowIncrease,
                             int firstIteration, int index)
{
    (void)time;
    // The state is a set of bits: 1 is the value, 2 says that v has been clearly away from zero
    // (above 0.1), 4 marks a mismatch found by a check. The bits 16, 32 and 64 hold a copy of the
    // first two taken at the start of an event, with 64 showing that the copy exists.
    int st = *state;
    int S = 0;
    // The level applies only at events, for a relation already evaluated whose bit 2 is set.
    // Otherwise v is tested directly against zero.
    const double w = (*evaluated && (atEvent || init) && (st & 2)) ? v - *hyst : v;
    const int test = relationTest(w, neg);
    const bool flip = test != neg;
#if !VRX_WINDOWS_BUILD
    if (flags & VRX_LOG_EVENTS) VrxCollectCrossingExpressions(index, name, text);
    // Saves value and bit 2 sixteen times higher, once per event: a state of 3 becomes 3 + 112 =
    // 115, and 1 becomes 81. The copy is compared below if the relation is evaluated again in the
    // first iteration.
    if (firstIteration && atEvent && !*evaluated && !init)
        st = (st & 15) | (((st & 3) | 4) * 16);
    if (firstIteration && atEvent && !init) S = st & 112;
#else
    (void)firstIteration;
    (void)index;
#endif
    if (atEvent || init) *epsOut = flip ? -eps : eps;
    const int r = invert ? !test : test;
    // A check outside the settled state either records that the stored value disagrees with the
    // test, or, once v is above 0.1 in size, accepts the value and gives the relation a proper
    // level.
    if (check && !(st & 2) && !(st & 4)) {
        if ((st & 1) != r) {
            st |= 4;
        } else if (std::fabs(v) > 0.1) {
            st = r | 2;
            *epsOut = flip ? -eps : eps;
            *hyst = *epsOut;
        }
    }
#if !VRX_WINDOWS_BUILD
    const auto reported = [&]() {
        return (flags & VRX_LOG_EVENTS) && (!init || ((flags & 4) && (!*evaluated || (st & 1) != r)));
    };
#else
    const auto reported = [&]() {
        return (flags & VRX_LOG_EVENTS) && (!init || ((flags & 4) && (st & 1) != r));
    };
#endif
    const bool change =
        init || (atEvent && ((st & 2) || std::fabs(v) > 0.1) && (st & 1) != r);
    // With bit 2 set the value can change only at an event or during initialisation; between
    // events it is frozen, so the integrator sees no jump.
    if (change) {
        if (!init) *changed = 1;
        newLevel(name, hyst, *epsOut, eps, v, big, flags, flip, *evaluated, allowIncrease);
        if (reported()) logRelationChange(name, text, r, v);
        st = *evaluated ? ((st & 2) | r) : r;
        if (std::fabs(v) > 0.1) st |= 2;
    } else {
        if ((S & 64) && ((S & 32) || std::fabs(v) > 0.1) && ((S & 16) / 16) != r) {
            /* Differs from the value saved at the first event iteration. */
            if (reported()) logRelationChange(name, text, r, v);
            *changed = 1;
            S = 0;
        }
        if (!*evaluated && atEvent) {
            if (std::fabs(v) <= 0.1) st &= 1;
            if (eps > std::fabs(v))
                *hyst = *epsOut;
            else if (std::fabs(v) > big && std::fabs(v) > 100 * eps)
                *hyst = 1e-6 * *epsOut;
        }
        // Without bit 2 the value follows the test at once, also between events. The mismatch bit
        // is kept until an event clears it.
        if (!(st & 2)) st = atEvent ? r : ((st & 4) | r);
        st |= S;
    }
    *evaluated = 1;
    // Both crossing values are the distance to the switching level on the present side, positive
    // until v reaches it. For a true relation with neg = invert = 0, v = 0.3 and a level of 1e-10
    // they are just above 0.3 and reach zero at v = -1e-10. Without bit 2 a constant 0.1 keeps the
    // root search quiet.
    pair[0] = 0.1;
    if (st & 2)
        pair[0] = ((st & 1) ^ (neg == invert)) ? std::fabs(*hyst) - v : std::fabs(*hyst) + v;
    pair[1] = pair[0];
    *state = st;
    return st & 1;
}

// Form without the first-iteration copy: it passes 0 for that flag, so the saved bits are neither
// written nor compared, and -1 for the index.
extern "C" int handleevent4S(const char* name, const char* text, int* state, double* hyst,
                             double* epsOut, double eps, double v, double* pair, double big,
                             double time, int init, int atEvent, int check, int flags,
                             int* changed, int neg, int invert, int* evaluated, int allowIncrease)
{
    return handleevent5S(name, text, state, hyst, epsOut, eps, v, pair, big, time, init, atEvent,
                         check, flags, changed, neg, invert, evaluated, allowIncrease, 0, -1);
}

extern "C" int handleevent4Sfunc(VRXInstanceData* did, const char* name, const char* text,
                                 double* pairs, int i, int check, double unused, int flags, int neg,
                                 int invert)
{
    (void)unused;
    // A local flag collects the change so that both record flags are raised together.
    // relationChangedS later makes converged answer -994 in place of -995. eventEpsilon is used
    // here without the relation's scale, unlike in handleevent4func.
    int changed = 0;
    const int value = handleevent5S(
        name, text, &VRX_relationState(did)[i], &VRX_relationHysteresis(did)[i - 1],
        &VRX_relationEpsilon(did)[i - 1], did->eventEpsilon, VRX_relationValue(did)[i - 1],
        &pairs[2 * (i - 1)], 1e-4, did->time, did->initial, did->event, check, flags, &changed,
        neg, invert, &VRX_relationEvaluated(did)[i], did->eventIteration > 5,
        did->eventIteration == 1, i);
    if (changed) {
        did->relationChanged = 1;
        did->relationChangedS = 1;
    }
    return value;
}

// Simple form without widening: in relative mode a change always sets the full eps as the new
// level. Unlike handleevent5 it logs the initial value whenever event logging is on.
extern "C" void handleevent2(const char* name, const char* text, int* state, double* hyst,
                             double* epsOut, double eps, double v, int init, int flags,
                             int* changed, int neg, int invert, int relative)
{
    const double w = relative ? v - *hyst : v;
    const int test = relationTest(w, neg);
    const bool flip = test != neg;
    *epsOut = flip ? -eps : eps;
    const int r = invert ? !test : test;
    if (*state != r || init) {
        if (!init) *changed = 1;
        *hyst = (100 * eps > std::fabs(v) || relative) ? *epsOut : 1e-6 * *epsOut;
        if (flags & VRX_LOG_EVENTS) logRelationChange(name, text, r, v);
    } else if (!relative && eps > std::fabs(v)) {
        *hyst = *epsOut;
    }
    *state = r;
}

namespace {

// When z practically coincides with a limit, that limit is drawn in to 0.9 * eps. Otherwise z
// would sit exactly on its own crossing and rounding would decide the sign.
constexpr double kBandTolerance = 2.220446049250313e-15;

/* Suffix and event-log code of a three-valued state. */
struct ThreeValued {
    int state;
    const char* suffix;
    int code;
};
constexpr ThreeValued kThreeValued[] = {
    {0, " ( == 0).", 3}, {1, " ( > 0).", 4}, {-1, " ( < 0).", 5}};

const ThreeValued& threeValued(int state)
{
    for (const ThreeValued& t : kThreeValued)
        if (t.state == state) return t;
    return kThreeValued[0];
}

void logThreeValued(const char* name, int state, double z)
{
    char text[kMessageSize];
    sprintfC(text, "Expression %.400s became ", name);
    const ThreeValued& t = threeValued(state);
    corvsimmessagedouble2_(text, &z, t.suffix, static_cast<int>(std::strlen(text)),
                           static_cast<int>(std::strlen(t.suffix)));
    VrxLogEvents(-1, 0.0, 4, name, t.code, 0.0);
}

void warnEpsilonIncrease(const char* name, double E)
{
    char text[kMessageSize];
    sprintfC(text, "Warning: Event epsilon of %.400s increased to ", name);
    corvsimmessagedouble_(text, &E, static_cast<int>(std::strlen(text)));
}

}  // namespace

extern "C" void handleevent3(const char* name, int* state, double* upper, double* lower, double z,
                             int init, int flags, double eps, double unused, double big,
                             int* changed, int relative, int allowIncrease)
{
    (void)unused;
    // Three-valued sign of z, with a band of eps / 100000 around zero counting as equal: for eps
    // 1e-10 that is 1e-15. upper and lower are the crossing limits for the root search. State -2
    // stands for no value yet and differs from every real one.
    const double band = eps / 100000;
    if (init && !relative) *state = -2;
    const int old = *state;
    // The band was widened earlier and z has not left it, so the old sign is kept and both limits
    // are put on the far side. The next branch is the mirror image for a positive state.
    if (old == -1 && big > std::fabs(z) && relative && std::fabs(*upper) > eps && *upper > z) {
        *upper = *lower = std::fabs(*upper);
    } else if (old == 1 && big > std::fabs(z) && relative && std::fabs(*upper) > eps &&
               z > *lower) {
        *upper = *lower = -std::fabs(*upper);
    } else if (relative && old == -1 && big > z && z > *upper && allowIncrease) {
        // z has crossed the limit, but after many iterations the band grows first. With upper
        // 1e-10 and big 1e-4, E is 1e-9: z = 5e-10 stays negative, while z = 5e-9 turns positive
        // and the limits move to -1e-9, which z must pass to turn back.
        const double E = std::fmin(std::fmax(eps, big), 10 * std::fabs(*upper));
        *upper = *lower = E;
        if (flags & VRX_LOG_EVENTS) warnEpsilonIncrease(name, E);
        if (z > E) {
            *state = 1;
            *upper = *lower = -E;
        }
    } else if (relative && old == 1 && z > -big && *lower > z && allowIncrease) {
        const double E = std::fmin(std::fmax(eps, big), 10 * std::fabs(*upper));
        *upper = *lower = -E;
        if (flags & VRX_LOG_EVENTS) warnEpsilonIncrease(name, E);
        if (-E > z) {
            *state = -1;
            *upper = *lower = E;
        }
    } else {
        // Normal case: a band widened earlier is kept and made symmetric, otherwise the limits go
        // back to eps. The state then follows z alone.
        if (relative && std::fabs(*upper) > eps) {
            *upper = std::fabs(*upper);
            *lower = -*upper;
        } else {
            *upper = eps;
            *lower = -eps;
            if (std::fabs(z - *upper) <= kBandTolerance)
                *upper = 0.9 * eps;
            else if (std::fabs(z - *lower) <= kBandTolerance)
                *lower = -0.9 * eps;
        }
        if (-band <= z && z <= band)
            *state = 0;
        else if (z > band)
            *state = 1;
        else if (z < -band)
            *state = -1;
    }
    if ((flags & VRX_LOG_EVENTS) && *state != old && (!init || (flags & 4)))
        logThreeValued(name, *state, z);
    if (*state != old && !init) *changed = 1;
}

extern "C" int handleevent_(const char* name, int* state, double* upper, double* lower, double* z,
                            int* init, int* flags, double* eps, double* unused, int* changed,
                            long nameLength)
{
    (void)unused;
    // Variant for callers that pass everything by address and names with a length. It has no
    // relative mode and no widening, so both limits are computed afresh from eps on each call.
    char text[200];
    fixedText(text, sizeof text, name, nameLength);
    const double band = *eps / 100000;
    *upper = *eps;
    *lower = -*eps;
    if (std::fabs(*z - *upper) <= kBandTolerance)
        *upper = 0.9 * *eps;
    else if (std::fabs(*z - *lower) <= kBandTolerance)
        *lower = -0.9 * *eps;
    // With -2 as the old state an initial call always finds a change and stores a value; the test
    // at the end keeps it from being reported as an event.
    if (*init) *state = -2;
    const int old = *state;
    int next = *state;
    if (-band <= *z && *z <= band && *state != 0)
        next = 0;
    else if (*z > band && *state != 1)
        next = 1;
    else if (*z < -band && *state != -1)
        next = -1;
    if (next != *state) {
        *state = next;
        if (*flags & VRX_LOG_EVENTS) logThreeValued(text, next, *z);
    }
    if (*state != old && !*init) *changed = 1;
    return 0;
}

extern "C" double roundEvent5(const char* name, VRXRoundingFunction fn, double x, double* last,
                              double* crossingOut, double c, int init, int flags, int* changed,
                              int* changed2, int index, int, int, double, double, int, int)
{
#if !VRX_WINDOWS_BUILD
    if (flags & VRX_LOG_EVENTS) VrxCollectCrossingExpressions(index, name, "");
#else
    (void)index;
#endif
    // An event is reported when the rounded value differs from the last one. The limit c is only
    // passed on to the caller, and the unnamed parameters are accepted but have no influence.
    const double r = fn(x);
    *crossingOut = c;
    // Written as a negated equality, so a NaN result counts as changed on every call.
    if (!(r == *last)) {
        if (!init) {
            *changed = 1;
            if (changed2) *changed2 = 1;
        }
        if ((flags & VRX_LOG_EVENTS) && (!init || (flags & 4))) {
            char message[kMessageSize];
            sprintfC(message, "Expression %.400s became %g ( unrounded = %.12g )", name, r, x);
            CorvsimMessage(message);
            VrxLogEvents(-1, 0.0, 4, name, 2, r);
        }
    }
    *last = r;
    return r;
}

extern "C" double roundEvent4(const char* name, VRXRoundingFunction fn, double x, double* last,
                              double* crossingOut, double c, int init, int flags, int* changed,
                              int index, int flag1, int flag2, double eps, double shift,
                              int evaluated, int allowIncrease)
{
    return roundEvent5(name, fn, x, last, crossingOut, c, init, flags, changed, nullptr, index,
                       flag1, flag2, eps, shift, evaluated, allowIncrease);
}

extern "C" double roundEvent4E(const char* name, VRXRoundingFunction fn, double* last, double* offset,
                    int flag1, int flag2, double x, double eps, double hysteresis, double shift,
                    int init, int logFlags, int* changed, int* changedInEvent, int evaluated,
                    int allowIncrease, int index)
{
    // The change is collected in a local flag first, which lets callers pass null for either of
    // the two result flags. Neither flag is ever cleared here.
    int event = 0;
    const double value = roundEvent4(name, fn, x, last, offset, hysteresis, init, logFlags,
                                     &event, index, flag1, flag2, eps, shift, evaluated,
                                     allowIncrease);
    if (event != 0) {
        if (changed != nullptr)
            *changed = 1;
        if (changedInEvent != nullptr)
            *changedInEvent = 1;
    }
    return value;
}

extern "C" int booleanchanged_(const char* name, int* old, int* newValue, int* flags, int* changed,
                               long nameLength)
{
    // Only compares: the old value is not updated here, so the caller must store the new one or
    // the same change is reported again.
    if (*old == *newValue) return 0;
    *changed = 1;
    if (*flags & VRX_LOG_EVENTS) {
        char text[200];
        fixedText(text, sizeof text, name, nameLength);
        VrxLogEvents(-1, 0.0, 4, text, *newValue != 0, *newValue ? 1.0 : 0.0);
        char message[256];
        std::snprintf(message, sizeof message, "Variable %s changed to %s", text,
                      *newValue ? "true." : "false.");
        corvsimmessage_(message, static_cast<int>(std::strlen(message)));
    }
    return 0;
}

/* ---- block entry ------------------------------------------------------- */

extern "C" void CorvaneOnInterrupt(void) {}
extern "C" int CorvaneNoInterrupt(void) { return 0; }

namespace {

constexpr const char* kHomotopyStart = "Trying to solve non-linear system using global homotopy-method.";

/* The arguments of one block call. */
struct BlockCall {
    // The members point at the caller's own arguments, so a request, cache level or error code
    // changed inside the evaluation is seen by the caller. Passing the bundle by constant
    // reference protects just the pointers.
    int* idemand;
    int* icall;
    double* time;
    double* X;
    double* XD;
    double* U;
    double* DP;
    int* IP;
    int* LP;
    double* F;
    double* Y;
    double* W;
    double* QZ;
    double* DUSER;
    int* IUSER;
    char** CUSER;
    VRXInstanceData* did;
    int* QiErr;
    int flag;
};

// The entry points of the evaluation loop in the order it runs through them: EventStart leads to
// Iteration and that to Call. Starting at a later one leaves out the resets of those before it.
enum class Step { EventStart, Iteration, Call, Finish };

// Run after each change of lambda and before the next model evaluation, so that the start values
// belong to the new problem.
void updateInitVars(const BlockCall& b)
{
    if (UpdateInitVars)
        UpdateInitVars(b.time, b.X, b.XD, b.U, b.DP, b.IP, b.LP, b.F, b.Y, b.W, b.QZ, b.DUSER,
                       b.IUSER, b.CUSER, b.did, 0);
}

// Indexed from 1, like the array itself. Clearing the flags makes the relation handlers test
// against zero again, since they take the flag as their relative mode.
void clearRelationEvaluated(VRXInstanceData* did)
{
    int* evaluated = VRX_relationEvaluated(did);
    for (int j = 1, n = relationCount(); j <= n; ++j) evaluated[j] = 0;
}

/* Failure of a homotopy step: true when the step was reduced and the model
 * is to be evaluated again, false when the continuation gives up. */
bool homotopyFailure(const BlockCall& b)
{
    // Takes the failed step back, halves it and tries again closer to the last solution: a failure
    // at lambda 0.3 with step 0.1 continues at 0.25 with step 0.05. A failure at lambda 0 is
    // final, because the simplified problem itself has no solution to start from.
    VRXInstanceData* did = b.did;
    if (did->lambda <= 0) {
        CorvsimMessage("Error: could not solve simplified initialization for homotopy method.");
        return false;
    }
    // Starting at 0.1, ten halvings give about 0.000098; the failure after that ends the
    // continuation. lambdaLastGood tells whether any step beyond the simplified problem had
    // succeeded and so selects the message.
    if (did->lambdaStep <= 1e-4) {
        CorvsimMessage(did->lambdaLastGood > 0
                           ? "Error: adaptive homotopy method got stuck after starting. Can set "
                             "scripting flag Advanced.DebugHomotopy=true; simulate again, and "
                             "open continuation.csv to investigate"
                           : "Error: adaptive homotopy method could not start using actual - "
                             "check that actual and simplified arguments are similar.");
        return false;
    }
    did->errorCode = 0;
    *b.QiErr = 0;
    did->lambda -= did->lambdaStep;
    did->lambdaStep /= 2;
    did->lambdaLastGood = did->lambda;
    did->lambda += did->lambdaStep;
    CorvsimMessage("Error: reducing step size for homotopy.");
    did->homotopyStepReduced = 1;
    updateInitVars(b);
    return true;
}

bool homotopyMayStart(const BlockCall& b)
{
    // The continuation is meant for initialisation only: not after the initial time, not beyond
    // the first iteration, and only if the model has called VRXhomotopy.
    VRXInstanceData* did = b.did;
    return !(*b.time > did->initialTime) && did->eventIteration <= 1 && did->homotopyUsed;
}

void announceHomotopy(const BlockCall& b)
{
    // Remembering the count of the running initialisation is what prevents a second start after
    // the continuation has given up.
    b.did->homotopyInitCount = b.did->initializationCount;
    if (!(b.IUSER[1] & VRX_LOG_QUIET)) CorvsimMessage(kHomotopyStart);
    b.did->homotopyActive = 1;
}

/* Entry bookkeeping and the initial-call set-up; returns where the
 * evaluation starts. */
Step enter(const BlockCall& b)
{
    VRXInstanceData* did = b.did;
    int* iuser = b.IUSER;
    double* duser = b.DUSER;
    did->time = *b.time;
    did->initial = *b.idemand == 0;
    did->haveEventIterated = 0;
    // Values 0 and 2 begin a new event sequence; with the others the call continues one, and the
    // changes noted so far must survive.
    if (did->oneIteration == 0 || did->oneIteration == 2) {
        did->relationChangedInEvent = 0;
        did->relationChangedS = 0;
    }
    if (did->initial && (did->oneIteration == 0 || did->oneIteration == 2)) {
        did->parameterChangeCount = 0;
        ++iuser[8];
    }
    // The caller counts parameter changes in iuser[8]. A count different from the remembered one
    // makes this call an event and drops the cached evaluation level. On an initial call the count
    // is moved on above for that purpose.
    did->parametersChanged = did->parameterChangeCount != iuser[8];
    if (did->parametersChanged) *b.icall = 0;
    did->parameterChangeCount = iuser[8];
    did->event = did->initial || did->parametersChanged || *b.idemand == 5 || *b.idemand == 7;
    iuser[9] = did->event;
    if (did->initial) ++did->initializationCount;
    did->errorCode = 0;
#if !VRX_WINDOWS_BUILD
    iuser[12] = 0;
#endif
    if (did->initial) {
        // From here on the set-up of an initial call. The remembered times must be invalid before
        // the model runs, or values from an earlier run could be taken as current.
        setParameterSentinels(did);
        did->initialTime = *b.time;
        // DECIDE clears the initial flag once iterations follow; this second flag lets converged
        // restore it for the final report.
        did->initialPending = 1;
        iuser[1] = 0;
        did->maxEventIterations = 25;
        did->eventEpsilon = 1e-10;
        crvmdp_();
#if !VRX_WINDOWS_BUILD
        // A null x in the first record means that no block has been allocated yet, so a repeated
        // initial call keeps the one it has. An allocation failure here is already covered by the
        // armed recovery point.
        if (vrxLayout()->sizes.nDelays > 0 && VRX_delays(did)[0].x == nullptr)
            allocDelayBuffers(VRX_delays(did), 1, &Buffersize ? Buffersize : kDefaultBufferSize);
#endif
        const int systems = &QNLmax ? QNLmax : 0;
        for (int i = 0; i < systems; ++i) {
            if (QNLfunc) QNLfunc[i] = 0;
            if (QNLjac) QNLjac[i] = 0;
#if !VRX_WINDOWS_BUILD
            if (QNLcalls) QNLcalls[i] = 0;
#endif
        }
        did->initialized = 1;
        // The global copies must be refreshed before relationCount is used below, since it reads
        // nrel_.
        const Dimensions d = modelDimensions();
        nx_ = d.nx;
        nx2_ = d.nx2;
        nu_ = d.nu;
        ny_ = d.ny;
        nw_ = d.nw;
        np_ = d.np;
        nsp_ = d.nsp;
        nrel2_ = d.nrel2;
        nrel_ = d.nrel;
        ncons_ = d.ncons;
        dae_ = d.dae;
    }
    if (did->event && !did->eventOptional) iuser[6] = 0;
    if (did->initial) {
        double* previous = VRX_previousCrossings(did);
        // All crossing values start at 1, a positive value without a sign change, so relations
        // that the model does not evaluate cannot look like crossings.
        for (int l = 0, n = 2 * relationCount(); l < n; ++l) previous[l] = b.QZ[l] = 1.0;
        const size_t params = static_cast<size_t>(
            vrxLayout()->sizes.nParameterValues > 0 ? vrxLayout()->sizes.nParameterValues
                                                         : 0);
        clearDoubles(VRX_parameterValues(did), params);
        clearDoubles(VRX_parameterValuesSaved(did), params);
    }
    // With 3, 4 or 5 the iteration count goes on from the previous call. This keeps the limit on
    // iterations valid when the caller runs them one by one.
    if (did->oneIteration <= 2) did->eventIteration = 0;
    // An optional event that is not a due time event is first tried as a plain request 4. The
    // count of 1 becomes 2 in the loop, and there evaluate compares the crossing signs and turns
    // the call back into a real event if one has changed.
    if (did->eventOptional && *b.idemand == 5 && duser[2] > *b.time && iuser[6] == 0) {
        did->event = 0;
        *b.idemand = 4;
        did->eventIteration = 1;
    }
    return did->oneIteration == 5 ? Step::Call : Step::EventStart;
}

/* Outcome of a converged call. */
void converged(const BlockCall& b)
{
    VRXInstanceData* did = b.did;
    int* iuser = b.IUSER;
    const int nrel = relationCount();
    did->oneIteration = 0;
    // Iterating has cleared the initial flag; it is set again so that the code below and the
    // caller can still tell an initial call.
    did->initial = did->initialPending;
    did->initialPending = 0;
    if (((did->initial && nrel > 0) || did->relationChanged || did->eventIteration > 1) &&
        (iuser[1] & VRX_LOG_EVENTS))
        CorvsimMessageDouble("      during event at Time : ", *b.time);
#if !VRX_WINDOWS_BUILD
    /* A request the model left in the error word (terminate, reset) outranks
     * the informational code and reaches the caller at the end. */
    if (*b.QiErr == 0 && did->errorCode == 0 && !did->initial && did->event &&
        !did->relationChangedInEvent && (*b.idemand == 5 || *b.idemand == 7)) {
        *b.QiErr = did->relationChangedS ? -994 : -995;
        if (*b.QiErr == -995 && *b.idemand == 5 && did->parameterMemory.saved) {
            /* An event without effect leaves the remembered values as they were. */
            did->parameterMemory.tA = did->parameterMemory.tAsaved;
            did->parameterMemory.tB = did->parameterMemory.tBsaved;
            const int group = vrxLayout()->sizes.nDerivativeGroup;
            for (int i = 0; i < group; ++i)
                VRX_derivativeCurrent(did)[i] = VRX_derivativeSaved(did)[i];
        }
    }
    // Requests other than 3 and 4 end the validity of the saved values, so a later event cannot
    // restore them from an older moment.
    if (*b.idemand < 3 || *b.idemand > 4) did->parameterMemory.saved = 0;
#endif
    // iuser[0] switches the prediction on. Only with the value 1 is F scaled here; with others n
    // is 0 and the factor is handed over in DUSER[1] alone.
    if (iuser[0] != 0)
        CheckForEvents(did, *b.time, did->initial, did->event, b.QZ, nrel2_, b.F,
                       iuser[0] == 1 ? nx_ : 0, b.DUSER, b.IUSER);
    if (did->event) {
        int* evaluated = VRX_relationEvaluated(did);
        int* state = VRX_relationState(did);
        for (int j = 1; j <= nrel; ++j) {
            // After the event the temporary bits are dropped from evaluated relations. One that
            // was not evaluated gets the neutral 0.1 in both crossing values and loses bit 2, so
            // an old crossing value cannot trigger an event later.
            if (evaluated[j]) {
                state[j] &= 3;
            } else if ((state[j] & 2) || b.QZ[2 * j - 1] == 0) {
                b.QZ[2 * j - 1] = b.QZ[2 * j - 2] = 0.1;
                state[j] &= 1;
            }
        }
        if (did->eventOptional) {
            // Kept as the reference for the next optional event, where a changed sign shows that
            // something was crossed.
            double* previous = VRX_previousCrossings(did);
            for (int l = 0; l < 2 * nrel; ++l) previous[l] = b.QZ[l];
        }
    }
    *b.icall = *b.idemand;
}

/* The evaluation loop from the given step up to FINISH. */
void evaluate(const BlockCall& b, Step step)
{
    // One pass runs the model, settles the homotopy codes and then decides whether to iterate
    // again. A continue with step still at Call repeats the model without counting an event
    // iteration; setting it to Iteration or EventStart counts one.
    VRXInstanceData* did = b.did;
    int* iuser = b.IUSER;
    for (;;) {
        if (step == Step::EventStart) {
            if (did->event) {
                // Must come before the model registers its next times: registerTimeEventNew
                // ignores times later than the one stored, so an event already passed would block
                // all following ones.
                b.DUSER[2] = kNoEvent;
                did->haveEventIterated = 1;
            }
            if (*b.idemand == 4 ||
                (did->event && did->oneIteration != 3 && did->oneIteration != 4))
                clearRelationEvaluated(did);
            if (did->event) ClearNextSample(did);
            step = Step::Iteration;
        }
        if (step == Step::Iteration) {
            did->homotopyStepReduced = 0;
            // Before iterations 11 and 22 the relations are released from their levels and tested
            // against zero once more, which can break a cycle before the limit of 25 is reached.
            if (did->eventIteration % 11 == 10) clearRelationEvaluated(did);
            did->restartRequest = 0;
            ++did->eventIteration;
            // The relation handlers raise this again during the model call, so after the call it
            // describes this iteration alone.
            did->relationChanged = 0;
            step = Step::Call;
        }
        if (step == Step::Finish) break;

        /* CALL */
        if (equations_)
            equations_(b.idemand, b.icall, b.time, b.X, b.XD, b.U, b.DP, b.IP, b.LP, b.F, b.Y,
                       b.W, b.QZ, b.DUSER, b.IUSER, b.CUSER, did, b.QiErr, b.flag);
        // A solver error during initialisation starts the homotopy once. The code -997 set here is
        // the same one that a model can return itself, so both ways use the branch below.
        if (*b.QiErr >= 1 && *b.QiErr <= 4 && homotopyMayStart(b) && !did->homotopyActive &&
            did->initializationCount != did->homotopyInitCount) {
            announceHomotopy(b);
            *b.QiErr = -997;
        }
        if (*b.QiErr == -997) {
            // Begins with the simplified problem at lambda 0. If lambda is already 0 the branch is
            // skipped, which keeps it from repeating for ever.
            if (did->homotopyActive && did->lambda != 0) {
                did->lambda = 0;
                updateInitVars(b);
                did->errorCode = 0;
                *b.QiErr = 0;
                continue;
            }
        } else if (*b.QiErr == -996) {
            if (did->homotopyActive) {
                did->errorCode = 0;
                *b.QiErr = 0;
                // The problem at the present lambda is solved, so lambda moves on. A step below
                // 0.08 doubles after more than six steps' distance from the last set-back: from
                // 0.2 with step 0.05, that is beyond 0.5. A lambda within rounding of 1 is set to
                // exactly 1, and success there ends the continuation.
                if (did->lambda < 1) {
                    if (did->lambdaStep < 0.08 &&
                        did->lambda > did->lambdaLastGood + 6 * did->lambdaStep)
                        did->lambdaStep *= 2;
                    did->lambda += did->lambdaStep;
                    if (did->lambda > 0.999999999) did->lambda = 1;
                    did->homotopyStepReduced = 0;
                    updateInitVars(b);
                    continue;
                }
                did->homotopyActive = 0;
            }
        } else if (*b.QiErr != 0 && did->homotopyActive) {
            if (homotopyFailure(b)) continue;
        }

        /* AFTER */
        if (did->restartRequest) {
            step = Step::Iteration;
            continue;
        }
        if (did->oneIteration == -1) did->oneIteration = 0;
        const int nrel = relationCount();
        // Second half of the trial made by enter for optional events. A sign change against the
        // stored crossings means something did happen, so the request becomes 5 again and the
        // event is started properly.
        if (did->eventOptional && *b.idemand == 4 && did->eventIteration == 2) {
            for (int l = 0; l < 2 * nrel; ++l)
                if (b.QZ[l] * VRX_previousCrossings(did)[l] < 0) did->relationChanged = 1;
            if (did->relationChanged) {
                *b.idemand = 5;
                did->event = 1;
                did->eventIteration = 0;
                step = Step::EventStart;
                continue;
            }
        }
        if (did->relationChanged) did->haveEventIterated = 1;

        /* DECIDE */
        if (did->extraIteration != 0 ||
            (((did->initial && nrel > 0) || did->relationChanged) &&
             did->eventIteration <= did->maxEventIterations)) {
            // Another iteration on top of a failed evaluation would work with unusable values, so
            // any error ends the loop here.
            if (did->errorCode != 0 || *b.QiErr != 0) break;
            if (iuser[1] & VRX_LOG_EVENTS) {
                if (did->oneIteration == 0 || did->oneIteration == 4)
                    CorvsimMessage("Iterating to find consistent restart conditions.");
            } else if (did->eventIteration == did->maxEventIterations &&
                       !(iuser[1] & VRX_LOG_QUIET)) {
                // Event logging is switched on for the last permitted iteration, so that the
                // messages show which relations still change if it fails.
                CorvsimMessage("");
                CorvsimMessage("On the final iteration for restart conditions we get:");
                iuser[1] |= VRX_LOG_EVENTS;
            }
            // A request for extra iterations passes through 1, 2 and 0 and so gives two more
            // passes. The initial flag stays set during the first of them.
            if (did->extraIteration == 1) {
                did->extraIteration = 2;
            } else {
                // The iterations after the initial evaluation count from zero, so initialisation
                // does not use up the limit.
                if (did->initial) did->eventIteration = 0;
                did->initial = 0;
                did->extraIteration = 0;
            }
            did->parametersChanged = 0;
            did->event = 1;
            *b.icall = 0;
            if (did->oneIteration == 4 || did->oneIteration == 0) {
                did->oneIteration = 0;
                step = Step::Iteration;
                continue;
            }
            // The caller runs the iterations one by one. The value 3 makes the next entry keep the
            // iteration count and the evaluated flags.
            did->oneIteration = 3;
            break;
        }
        if (did->eventIteration > did->maxEventIterations) {
            CorvsimMessage("");
            CorvsimMessageDouble("ERROR: Finding consistent restart conditions failed at time: ",
                                 *b.time);
            CorvsimMessage("");
            *b.QiErr = 1;
            did->errorCode = 1;
            break;
        }
        converged(b);
        break;
    }
    /* FINISH */
    if (did->errorCode != 0 && *b.QiErr == 0) *b.QiErr = did->errorCode;
}

/* A code that ends the call without a whole evaluation behind it: neither a
 * clean return, nor the model's terminate request (the parts still ran), nor
 * one of the informational codes. */
bool evaluationFailed(int code)
{
    // Failed are, for example, 1, -996 and -997; 0, -999 and -995 to -990 are not.
    return code != 0 && code != -999 && !(code >= -995 && code <= -990);
}

/* Runs the evaluation with the recovery point armed; a runtime error below
 * comes back here and continues with the recovery. */
void protectedCall(const BlockCall& b, VrxThreadData* record)
{
    // The jump is valid only while this function is still active, which is why the evaluation runs
    // beneath it. The point stays armed during the retry below: a second error arrives here again,
    // and since each failure halves the step the chain comes to an end.
    if (setjmp(record->errorJump) == 0) {
        evaluate(b, enter(b));
        return;
    }
    // Taken from b after the jump. b is not changed after setjmp, so its members are still well
    // defined, which is not guaranteed for local variables modified in between.
    VRXInstanceData* did = b.did;
    /* A runtime error below the entry; the error code is already 1. */
    *b.QiErr = 1;
    bool retry = false;
#if !VRX_WINDOWS_BUILD
    if (homotopyMayStart(b)) {
        if (did->homotopyActive) {
            retry = homotopyFailure(b);
        } else if (did->initializationCount != did->homotopyInitCount) {
            announceHomotopy(b);
            did->lambda = 0;
            updateInitVars(b);
            did->errorCode = 0;
            *b.QiErr = 0;
            retry = true;
        }
    }
#endif
    // Restarts at the model call, so the iteration count and the event set-up made before the
    // error remain in force.
    if (retry)
        evaluate(b, Step::Call);
    else
        did->errorCode = 1;
}

}  // namespace

extern "C" void kxblock_tid(int* idemand, int* icall, double* time, double* X, double* XD,
                            double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                            double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                            VRXInstanceData* instance, int* QiErr, int flag)
{
    VRXInstanceData* const did = instance ? instance : &tempData;
    VrxThreadData* const record = VRX_GetThreadData();
    if (!record) { /* no thread record: no recovery point can be armed */
        *QiErr = 1;
        return;
    }
    // Read before the new instance is made current, because a refused or nested call has to give
    // it back.
    VRXInstanceData* const outerDid = record->did;
    VRXPropagateDidToThread(did);
#if !VRX_WINDOWS_BUILD
    // A record already inside a block call is refused, since two evaluations would share its
    // state. An initial request is let through.
    if (did->inBlockCall && *idemand != 0) {
        /* Refused re-entry: the running call keeps its instance current. */
        *QiErr = 1;
        VRXPropagateDidToThread(outerDid);
        return;
    }
#endif
    /* A call made while another block call on this thread holds the recovery
     * point (a nested call) keeps the outer one's jump buffer, guard and
     * current instance, and gives them back on return. */
    const int outerArmed = VRXRecoveryArmed();
    jmp_buf outerJump;
    // A nested call arms the same thread buffer. Without this copy an error in the outer call,
    // after the inner one returned, would jump into a frame that no longer exists.
    if (outerArmed) std::memcpy(outerJump, record->errorJump, sizeof(jmp_buf));
    const int outerInBlockCall = did->inBlockCall;
    const BlockCall b{idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER,
                      CUSER, did, QiErr, flag};

    did->inBlockCall = 1;
    VRXSetRecoveryArmed(1);
    protectedCall(b, record);
    /* A failed evaluation can stop anywhere after a section raised the cache
     * level: what it left in F, W and QZ is not one whole evaluation, so the
     * next request must evaluate again instead of handing it out. */
    if (evaluationFailed(*QiErr)) *icall = 0;
    VRXSetRecoveryArmed(outerArmed);
    if (outerArmed) std::memcpy(record->errorJump, outerJump, sizeof(jmp_buf));
    did->inBlockCall = outerInBlockCall;
    // Only a nested call restores the previous instance. After an outermost call did stays
    // current, so queries such as CorvsimGetTime2 still answer for it.
    if (outerArmed) VRXPropagateDidToThread(outerDid);
}

// Entry without an instance argument: it works on the shared template record, so callers using it
// share one state and cannot run several instances side by side.
extern "C" void kxblock_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                         double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                         double* DUSER, int* IUSER, char** CUSER, int* QiErr)
{
    kxblock_tid(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER,
                &tempData, QiErr, 0);
}
