/* fmiStateFunctions_int: snapshots of an instance (get, set, free) and their
 * serialised images (size, serialise, deserialise). See the header for what a
 * snapshot holds and how an image is checked. */
#include "tpl.h" /* first: its tpl_buffer is the one the serialiser fills */

#include "fmiStateFunctions_int.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "delay.h"
#include "integration.h"
#include "kxblock5.h"
#include "util.h"

/* Points per delay ring; a constant of the model unit (weak: the runtime links
 * without a model). */
extern "C" {
extern __attribute__((weak)) const int Buffersize;
}

#if VRX_WINDOWS_BUILD
/* The last element is the address of the instance's image descriptor as a
 * number, four bytes wide in a 32-bit unit. */
#if UINTPTR_MAX > 0xFFFFFFFFu
extern "C" const char vrxStateFormat[] = "f#f#f#f#f#f#f#f#f#f#s#fiiUiiiiS(ffff)S(iiiiiiiiiii)BU";
#else
extern "C" const char vrxStateFormat[] = "f#f#f#f#f#f#f#f#f#f#s#fiiUiiiiS(ffff)S(iiiiiiiiiii)Bu";
#endif
#else
extern "C" const char vrxStateFormat[] =
    "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiS(fffff)S(iiiiiiiiiiiii)Bf#";
#endif

namespace {

ModelInstance* self(fmi2Component c) { return static_cast<ModelInstance*>(c); }

size_t recordSize() { return static_cast<size_t>(vrxInstanceDataSize()); }

#if VRX_WINDOWS_BUILD
constexpr size_t kRealBlockSize = 4, kIntegerBlockSize = 11;
#else
constexpr size_t kRealBlockSize = VRX_DUSER_SIZE, kIntegerBlockSize = VRX_IUSER_SIZE;
#endif

/* The block entry's default when the unit names no ring size. */
constexpr int kDefaultBufferSize = 20000;
int ringPoints() { return &Buffersize ? Buffersize : kDefaultBufferSize; }

int delayRecords()
{
#if VRX_WINDOWS_BUILD
    return 0; /* the rings live in the process-wide pool, which states do not carry */
#else
    const int n = vrxLayout()->sizes.nDelays;
    return n > 0 ? n : 0;
#endif
}

#if !VRX_WINDOWS_BUILD
/* Doubles of the delay data of an image: every ring, points then values. A
 * unit without delays still carries one value, since a fixed array cannot be
 * empty. */
size_t delayValues()
{
    const size_t n = 2 * static_cast<size_t>(delayRecords()) * static_cast<size_t>(ringPoints());
    return n > 0 ? n : 1;
}
#endif

/* The variable arrays of a record with their dimensions, in image order. */
struct ArrayField {
    double* ModelInstance::*values;
    uint64_t ModelInstance::*count;
};
constexpr ArrayField kArrays[] = {
    {&ModelInstance::X, &ModelInstance::nx},         {&ModelInstance::F, &ModelInstance::nx},
    {&ModelInstance::DP, &ModelInstance::np},        {&ModelInstance::U, &ModelInstance::nu},
    {&ModelInstance::Y, &ModelInstance::ny},         {&ModelInstance::W, &ModelInstance::nw},
    {&ModelInstance::QZ, &ModelInstance::nz},        {&ModelInstance::nominal, &ModelInstance::nx},
    {&ModelInstance::disc1, &ModelInstance::nDisc1}, {&ModelInstance::disc2, &ModelInstance::nDisc2},
};

constexpr uint64_t ModelInstance::*kDimensions[] = {
    &ModelInstance::nx, &ModelInstance::nu, &ModelInstance::ny,     &ModelInstance::nw,
    &ModelInstance::np, &ModelInstance::nsp, &ModelInstance::nz, &ModelInstance::nDisc1,
    &ModelInstance::nDisc2};

bool sameDimensions(const ModelInstance* a, const ModelInstance* b)
{
    for (auto d : kDimensions)
        if (a->*d != b->*d) return false;
    return true;
}

/* A snapshot's memory comes from, and goes back to, the host of the instance
 * that made it. */
void* take(const fmi2CallbackFunctions* f, size_t count, size_t size)
{
    void* p = f->allocateMemory(count, size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

/* Releases a block and empties the pointer that held it. */
template <class T>
void give(const fmi2CallbackFunctions* f, T*& p)
{
    if (p) f->freeMemory(static_cast<void*>(p));
    p = nullptr;
}

/* ---- snapshot records --------------------------------------------------------- */

void releaseVariables(ModelInstance* s)
{
    const fmi2CallbackFunctions* f = s->functions;
    for (const ArrayField& a : kArrays) give(f, s->*a.values);
    if (s->CUSER)
        for (uint64_t i = s->nsp; i-- > 0;) give(f, s->CUSER[i]);
    give(f, s->CUSER);
    give(f, s->DUSER);
    give(f, s->IUSER);
}

/* The arrays, string buffers and run-setting blocks for the record's
 * dimensions. False when one could not be allocated; what was allocated stays
 * for releaseVariables. */
bool allocateVariables(ModelInstance* s)
{
    const fmi2CallbackFunctions* f = s->functions;
    for (const ArrayField& a : kArrays) {
        s->*a.values = static_cast<double*>(take(f, s->*a.count + 1, sizeof(double)));
        if (!(s->*a.values)) return false;
    }
    s->CUSER = static_cast<char**>(take(f, s->nsp + 1, sizeof(char*)));
    if (!s->CUSER) return false;
    for (uint64_t i = 0; i < s->nsp; ++i) {
        s->CUSER[i] = static_cast<char*>(take(f, VRX_STRING_BUFFER, 1));
        if (!s->CUSER[i]) return false;
    }
    s->CUSER[s->nsp] = nullptr;
    s->DUSER = static_cast<double*>(take(f, kRealBlockSize, sizeof(double)));
    s->IUSER = static_cast<int*>(take(f, kIntegerBlockSize, sizeof(int)));
    return s->DUSER && s->IUSER;
}

void releaseInstanceData(ModelInstance* s)
{
    if (!s->did) return;
    VRXReleaseExternalObjects(s->did);
    const int n = delayRecords();
    if (n > 0) freeDelay(VRX_delays(s->did), static_cast<uint64_t>(n));
    give(s->functions, s->did);
}

void releaseSnapshot(ModelInstance* s)
{
    releaseVariables(s);
    releaseInstanceData(s);
    give(s->functions, s->savedDelays);
}

void copyDimensions(ModelInstance* target, const ModelInstance* source)
{
    for (auto d : kDimensions) target->*d = source->*d;
}

/* ---- copying between records ----------------------------------------------------- */

uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

void copyArrays(const ModelInstance* source, ModelInstance* target)
{
    /* A co-simulation instance of a model without states gains a dummy state
     * at initialisation, so the two records may differ in nx; neither array is
     * longer than its own record's dimension plus one. */
    for (const ArrayField& a : kArrays) {
        const uint64_t n = smaller(source->*a.count, target->*a.count);
        if (n > 0) std::memcpy(target->*a.values, source->*a.values, n * sizeof(double));
    }
    const uint64_t strings = smaller(source->nsp, target->nsp);
    for (uint64_t i = 0; i < strings; ++i) {
        std::memcpy(target->CUSER[i], source->CUSER[i], VRX_STRING_BUFFER);
        target->CUSER[i][VRX_STRING_BUFFER - 1] = '\0';
    }
}

/* Which scalars a copy takes: those a snapshot and an image of this build
 * carry (the Linux build carries more of them than the Windows one; the
 * Windows image leaves inputChanged 0), or every one an evaluation of the
 * model can change, in either build. */
enum class Scalars { OfState, OfEvaluation };

void copyScalars(const ModelInstance& source, ModelInstance* target, Scalars which)
{
    if (which == Scalars::OfEvaluation || !VRX_WINDOWS_BUILD) {
        target->toleranceDefined = source.toleranceDefined;
        target->tolerance = source.tolerance;
        target->loggingOn = source.loggingOn;
        target->terminatedByModel = source.terminatedByModel;
        target->resultStoring = source.resultStoring;
        target->nextResultSampleTime = source.nextResultSampleTime;
        target->jacobianStale = source.jacobianStale;
        target->firstCallAfterEvent = source.firstCallAfterEvent;
        target->eventUpdateStarted = source.eventUpdateStarted;
    }
    /* The status of the last model call stays the instance's own across a
     * restored state; an evaluation's copy puts back the one it was taken with. */
    if (which == Scalars::OfEvaluation) target->QiErr = source.QiErr;
    target->time = source.time;
    target->icall = source.icall;
    target->mode = source.mode;
    target->fixedStepCount = source.fixedStepCount;
    target->clockedStates = source.clockedStates;
    target->forceEvaluation = source.forceEvaluation;
    target->valuesChanged = source.valuesChanged;
    target->newDiscreteStatesNeeded = source.newDiscreteStatesNeeded;
    /* A changed input is an event of the next step: a restore takes the
     * pending change of the state it restores, not of the instance (an image
     * of the Windows build carries none, so it restores none). */
    target->inputChanged = source.inputChanged;
}

int copyInstanceData(ModelInstance* source, ModelInstance* target)
{
    if (!target->did || recordSize() == 0 || !source->did) return 0;
#if !VRX_WINDOWS_BUILD
    DelayStruct* to = nullptr;
    DelayStruct* from = nullptr;
    uint64_t toCount = 0, fromCount = 0;
    getDelayStruct(target->did, &to, &toCount);
    getDelayStruct(source->did, &from, &fromCount);
    if (!to || !from || toCount != fromCount) return 2;
    if (copyDelay(to, from, static_cast<int>(toCount)) != 0) return 1;
#endif
    VRXCopyInstanceData(target->did, source->did);
    return 0;
}

void reportCopyFailure(ModelInstance* m, const char* name, int result)
{
    if (result == 1)
        util_logger(m, m->instanceName, fmi2Error, "", "%s failed, out of memory", name);
    else if (result == 2)
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s failed, internal mismach when copying variables", name);
    else
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s failed, unhandeld internal error code %d", name, result);
}

/* A null argument of a state operation: warned about, nothing done. */
bool missing(ModelInstance* m, const char* name, const void* argument, const char* what)
{
    if (argument) return false;
    util_logger(m, m->instanceName, fmi2Warning, "", "%s: %s == NULL", name, what);
    return true;
}

/* Internal result storing keeps its own history of the run, which a restore
 * would contradict. */
bool refusedWhileStoring(ModelInstance* m, const char* name)
{
#if VRX_WINDOWS_BUILD
    (void)m, (void)name;
    return false;
#else
    if (!m->resultStoring) return false;
    util_logger(m, m->instanceName, fmi2Warning, "",
                "%s failed, FMU uses internal result generation; this is not possible to combine "
                "with %s",
                name, name);
    return true;
#endif
}

/* Whether restoring s leaves instance m without an external object the
 * state needs: m closed its own (terminated, or a failure terminated it, or
 * it was never initialised) and s, made from an image, carries no copy. */
bool lacksObjects(ModelInstance* m, ModelInstance* s)
{
    return m->did && s->did && VRXLacksExternalObjects(m->did, s->did);
}

bool variableStep(const ModelInstance* m)
{
    return m->fmuType == fmi2CoSimulation && m->IUSER && m->IUSER[VRX_IUSER_FIXED_STEP] == 0;
}

/* ---- images ------------------------------------------------------------------- */

/* While an image operation runs for an instance, the serialiser's own
 * messages ("not a valid tpl file" and the like) go to that instance's
 * logger, not to standard error. */
class SerialiserMessages {
public:
    explicit SerialiserMessages(ModelInstance* m) : before_(tpl_route_messages({send, m})) {}
    ~SerialiserMessages() { tpl_route_messages(before_); }
    SerialiserMessages(const SerialiserMessages&) = delete;
    SerialiserMessages& operator=(const SerialiserMessages&) = delete;

private:
    static void send(void* context, const char* message)
    {
        ModelInstance* m = static_cast<ModelInstance*>(context);
        util_logger(m, m->instanceName, fmi2Warning, "", "%s", message);
    }
    tpl_route before_;
};

/* What one map binds: a record's scalars and arrays, the string pointers
 * (the record's own buffers when packing, a scratch table when unpacking),
 * the instance-data bytes and the delay data. */
struct ImageVariables {
    ModelInstance* record;
    char** strings;
    tpl_buffer* blob;
    double* delays;
    uintptr_t blobAddress; /* as wide as the u or U element that carries it */
};

bool asCount(uint64_t n, int* count)
{
    if (n >= static_cast<uint64_t>(INT_MAX)) return false;
    *count = static_cast<int>(n) + 1;
    return true;
}

tpl_node* createTplMap(ModelInstance* m, ImageVariables& v)
{
    ModelInstance* r = v.record;
    int counts[10] = {0};
    int strings = 0;
    bool ok = asCount(r->nsp, &strings);
    for (int k = 0; k < 10; ++k) ok = ok && asCount(r->*kArrays[k].count, &counts[k]);
    tpl_node* map = nullptr;
    if (ok) {
#if VRX_WINDOWS_BUILD
        v.blobAddress = reinterpret_cast<uintptr_t>(m->didBlob);
        map = tpl_map(vrxStateFormat, r->X, counts[0], r->F, counts[1], r->DP, counts[2], r->U,
                      counts[3], r->Y, counts[4], r->W, counts[5], r->QZ, counts[6], r->nominal,
                      counts[7], r->disc1, counts[8], r->disc2, counts[9], v.strings, strings,
                      &r->time, &r->icall, &r->mode, &r->fixedStepCount, &r->clockedStates,
                      &r->forceEvaluation, &r->valuesChanged, &r->newDiscreteStatesNeeded,
                      r->DUSER, r->IUSER, v.blob, &v.blobAddress);
#else
        const int delayCount = static_cast<int>(delayValues());
        map = tpl_map(vrxStateFormat, &r->toleranceDefined, &r->tolerance, &r->loggingOn, r->X,
                      counts[0], r->F, counts[1], r->DP, counts[2], r->U, counts[3], r->Y,
                      counts[4], r->W, counts[5], r->QZ, counts[6], r->nominal, counts[7],
                      r->disc1, counts[8], r->disc2, counts[9], v.strings, strings, &r->time,
                      &r->icall, &r->mode, &r->terminatedByModel, &r->resultStoring,
                      &r->valuesChanged, &r->newDiscreteStatesNeeded, &r->jacobianStale,
                      &r->forceEvaluation, &r->inputChanged, &r->firstCallAfterEvent,
                      &r->eventUpdateStarted, &r->fixedStepCount, &r->nextResultSampleTime,
                      &r->clockedStates, r->DUSER, r->IUSER, v.blob, v.delays, delayCount);
#endif
    }
    if (!map)
        util_logger(m, m->instanceName, fmi2Warning, "", "createTplMap: tpl_map returned NULL");
    return map;
}

/* The descriptor of the instance-data bytes: the instance's own when it has
 * one. */
tpl_buffer* blobOf(ModelInstance* m, tpl_buffer* spare)
{
    tpl_buffer* b = m->didBlob ? m->didBlob : spare;
    b->data = nullptr;
    b->length = 0;
    return b;
}

/* A snapshot packed into a new map, ready for writing: the delay data of its
 * rings gathered into savedDelays. On failure the message is given and the
 * result is not fmi2OK; nothing stays allocated then. */
fmi2Status packSnapshot(ModelInstance* m, ModelInstance* s, const char* name, tpl_buffer* blob,
                        tpl_node** map)
{
    *map = nullptr;
    ImageVariables v{s, s->CUSER, blob, nullptr, 0};
#if !VRX_WINDOWS_BUILD
    const size_t values = delayValues();
    double* saved = static_cast<double*>(take(m->functions, values, sizeof(double)));
    if (!saved) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: out of memory", name);
        return fmi2Error;
    }
    s->savedDelays = saved;
    v.delays = saved;
    if (s->did) {
        const size_t points = static_cast<size_t>(ringPoints());
        DelayStruct* rings = VRX_delays(s->did);
        for (int i = 0; i < delayRecords(); ++i) {
            const DelayStruct& d = rings[i];
            /* A ring is written into its slot of 2 * Buffersize values, its
             * points first, then its values. */
            if (d.size <= 0 || !d.x) continue;
            if (static_cast<size_t>(d.size) > points) {
                util_logger(m, m->instanceName, fmi2Warning, "", "%s: tpl_pack failed", name);
                give(m->functions, s->savedDelays);
                return fmi2Warning;
            }
            std::memcpy(saved + 2 * points * static_cast<size_t>(i), d.x,
                        2 * static_cast<size_t>(d.size) * sizeof(double));
        }
    }
#endif
    if (s->did) {
        blob->data = s->did;
        blob->length = static_cast<uint32_t>(recordSize());
    }
    *map = createTplMap(m, v);
    fmi2Status result = fmi2OK;
    if (!*map) {
        result = fmi2Warning;
    } else if (tpl_pack(*map, 0) != 0) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: tpl_pack failed", name);
        result = fmi2Warning;
    }
    if (result != fmi2OK) {
        if (*map) tpl_free(*map);
        *map = nullptr;
        give(m->functions, s->savedDelays);
        blob->data = nullptr;
        blob->length = 0;
    }
    return result;
}

void packDone(ModelInstance* m, ModelInstance* s, tpl_buffer* blob, tpl_node* map)
{
    tpl_free(map);
    give(m->functions, s->savedDelays);
    blob->data = nullptr;
    blob->length = 0;
}

/* Packs snapshot s and writes its image into serialized (size bytes) or, with
 * no buffer, only the image's length into *length. A failed pack or write is
 * reported; the result says so. */
fmi2Status dumpSnapshot(ModelInstance* m, ModelInstance* s, const char* name, fmi2Byte serialized[],
                        size_t size, size_t* length)
{
    tpl_buffer spare{};
    tpl_buffer* blob = blobOf(m, &spare);
    tpl_node* map = nullptr;
    const fmi2Status packed = packSnapshot(m, s, name, blob, &map);
    if (!map) return packed;
    const int failed = serialized
                           ? tpl_dump(map, TPL_MEM | TPL_PREALLOCD, static_cast<void*>(serialized), size)
                           : tpl_dump(map, TPL_GETSIZE, length);
    if (failed != 0) util_logger(m, m->instanceName, fmi2Warning, "", "%s: tpl_dump failed", name);
    packDone(m, s, blob, map);
    return failed != 0 ? fmi2Warning : fmi2OK;
}

/* Scratch storage an image is unpacked into before it may reach a snapshot. */
struct Staging {
    ModelInstance record;
    double duser[VRX_DUSER_SIZE];
    int iuser[VRX_IUSER_SIZE];
    char** strings;
    double* delays;
    tpl_buffer spare;
};

void releaseStaging(ModelInstance* m, Staging& st, tpl_buffer* blob)
{
    const fmi2CallbackFunctions* f = m->functions;
    for (const ArrayField& a : kArrays) give(f, st.record.*a.values);
    if (st.strings) {
        for (uint64_t i = 0; i <= st.record.nsp; ++i)
            if (st.strings[i]) tpl_hook.free(st.strings[i]);
        give(f, st.strings);
    }
    give(f, st.delays);
    if (blob->data) tpl_hook.free(blob->data);
    blob->data = nullptr;
    blob->length = 0;
}

/* Scratch arrays of the snapshot's dimensions. */
bool allocateStaging(ModelInstance* m, const ModelInstance* s, Staging& st)
{
    const fmi2CallbackFunctions* f = m->functions;
    copyDimensions(&st.record, s);
    for (const ArrayField& a : kArrays) {
        st.record.*a.values = static_cast<double*>(take(f, st.record.*a.count + 1, sizeof(double)));
        if (!(st.record.*a.values)) return false;
    }
    st.record.DUSER = st.duser;
    st.record.IUSER = st.iuser;
    st.strings = static_cast<char**>(take(f, st.record.nsp + 1, sizeof(char*)));
    if (!st.strings) return false;
#if !VRX_WINDOWS_BUILD
    st.delays = static_cast<double*>(take(f, delayValues(), sizeof(double)));
    if (!st.delays) return false;
#endif
    return true;
}

bool holdsNul(const char* text, size_t length) { return std::memchr(text, '\0', length) != nullptr; }

#if !VRX_WINDOWS_BUILD
/* Record i of the image's delay table, read without trusting its alignment. */
DelayStruct imageRing(const unsigned char* record, int i)
{
    DelayStruct d;
    std::memcpy(&d, record + vrxLayout()->delays + static_cast<size_t>(i) * sizeof(DelayStruct),
                sizeof d);
    return d;
}
#endif

/* Whether the unpacked image describes a state this unit can take: the
 * instance-data bytes are exactly one record, every ring fits its slot and
 * its positions lie inside it, every text of the record ends inside its
 * buffer, and the mode and counts are ones the unit itself writes. */
bool acceptable(const Staging& st, const tpl_buffer* blob, bool withData)
{
    const ModelInstance& r = st.record;
    if (r.mode < VRX_MODE_INSTANTIATED || r.mode > VRX_MODE_TERMINATED) return false;
#if !VRX_WINDOWS_BUILD
    if (r.resultStoring != 0) return false;
#endif
    const size_t size = withData ? recordSize() : 0;
    if (blob->length != size || (size > 0 && !blob->data)) return false;
    if (size == 0) return true;
    const VRXInstanceLayout& l = *vrxLayout();
    const unsigned char* bytes = static_cast<const unsigned char*>(blob->data);
    int timerCount = 0;
    std::memcpy(&timerCount, bytes + offsetof(VRXInstanceData, timerCount), sizeof timerCount);
    if (timerCount < 0 || timerCount > (l.sizes.nTimers > 0 ? l.sizes.nTimers : 0)) return false;
    if (!holdsNul(reinterpret_cast<const char*>(bytes) + offsetof(VRXInstanceData, resourcesPath),
                  VRX_RESOURCES_PATH_LENGTH))
        return false;
    for (int i = 0; i < l.sizes.nAuxStrings; ++i)
        if (!holdsNul(reinterpret_cast<const char*>(bytes) + l.auxStrings +
                          static_cast<size_t>(i) * VRX_AUX_STRING_LENGTH,
                      VRX_AUX_STRING_LENGTH))
            return false;
#if !VRX_WINDOWS_BUILD
    for (int i = 0; i < delayRecords(); ++i) {
        const DelayStruct d = imageRing(bytes, i);
        if (d.size < 0 || d.size > ringPoints()) return false;
        if (d.size > 0 && (d.first < 0 || d.first >= d.size || d.read < 0 || d.read >= d.size ||
                           d.last < 0 || d.last >= d.size))
            return false;
    }
#endif
    return true;
}

/* Moves an accepted image from the scratch storage into the snapshot. Fails
 * (1) only when a ring cannot be allocated. */
int applyStaging(Staging& st, const tpl_buffer* blob, ModelInstance* s)
{
    const ModelInstance& r = st.record;
#if !VRX_WINDOWS_BUILD
    if (s->did && recordSize() > 0) {
        /* The snapshot's rings take the image's sizes, positions and points;
         * their blocks stay the snapshot's own. */
        const int n = delayRecords();
        const unsigned char* bytes = static_cast<const unsigned char*>(blob->data);
        const size_t points = static_cast<size_t>(ringPoints());
        for (int i = 0; i < n; ++i) {
            DelayStruct d = imageRing(bytes, i);
            d.x = d.size > 0 ? st.delays + 2 * points * static_cast<size_t>(i) : nullptr;
            d.y = d.x ? d.x + d.size : nullptr;
            if (copyDelay(VRX_delays(s->did) + i, &d, 1) != 0) return 1;
        }
    }
#endif
    /* An image carries no external objects (copies the snapshot held belong
     * to the state it held before), only which slots held one. */
    if (s->did && recordSize() > 0) VRXImageExternalObjects(s->did, blob->data);
    copyScalars(r, s, Scalars::OfState);
    for (const ArrayField& a : kArrays)
        std::memcpy(s->*a.values, r.*a.values, (r.*a.count + 1) * sizeof(double));
    for (uint64_t i = 0; i < s->nsp; ++i) {
        const char* text = st.strings[i] ? st.strings[i] : "";
        std::strncpy(s->CUSER[i], text, VRX_STRING_BUFFER - 1);
        s->CUSER[i][VRX_STRING_BUFFER - 1] = '\0';
    }
    std::memcpy(s->DUSER, st.duser, kRealBlockSize * sizeof(double));
    std::memcpy(s->IUSER, st.iuser, kIntegerBlockSize * sizeof(int));
    if (s->did && recordSize() > 0) {
        /* Timer names are addresses of the writing process: the snapshot keeps
         * its own. */
        const int timers = vrxLayout()->sizes.nTimers > 0 ? vrxLayout()->sizes.nTimers : 0;
        ProfilingTimer* own = VRX_timers(s->did);
        std::vector<const char*> names(static_cast<size_t>(timers));
        for (int k = 0; k < timers; ++k) names[static_cast<size_t>(k)] = own[k].blockName;
        VRXCopyInstanceData(s->did, static_cast<const VRXInstanceData*>(blob->data));
        for (int k = 0; k < timers; ++k) own[k].blockName = names[static_cast<size_t>(k)];
    }
    return 0;
}

}  // namespace

/* ---- snapshot records ------------------------------------------------------------ */

extern "C" fmi2Status allocateFMUState(ModelInstance** state, ModelInstance* m)
{
    ModelInstance* s = static_cast<ModelInstance*>(take(m->functions, 1, sizeof(ModelInstance)));
    bool ok = s != nullptr;
    if (ok) {
        s->functions = m->functions;
        s->integrator = nullptr;
        s->isState = 0;
        s->pendingEnd = s->pendingText;
        copyDimensions(s, m);
        ok = allocateVariables(s);
    }
    if (ok && recordSize() > 0) {
        s->did = static_cast<VRXInstanceData*>(take(m->functions, 1, recordSize()));
        ok = s->did != nullptr;
        if (ok) {
            /* A byte copy of the template, as every record starts. */
            std::memcpy(static_cast<void*>(s->did), VRXTemplateData(), recordSize());
            s->did->basicD = s->DUSER;
            s->did->basicI = s->IUSER;
            const int n = delayRecords();
            if (n > 0) ok = allocDelayBuffers(VRX_delays(s->did), n, ringPoints()) == 0;
        }
    }
    if (!ok) {
        util_logger(m, m->instanceName, fmi2Error, "", "memory allocation failed");
        if (s) {
            releaseSnapshot(s);
            m->functions->freeMemory(s);
        }
        *state = nullptr;
        return util_error(m);
    }
    *state = s;
    return fmi2OK;
}

namespace {

int copyRecord(ModelInstance* source, ModelInstance* target, Scalars which)
{
    copyScalars(*source, target, which);
    copyArrays(source, target);
    std::memcpy(target->DUSER, source->DUSER, kRealBlockSize * sizeof(double));
    std::memcpy(target->IUSER, source->IUSER, kIntegerBlockSize * sizeof(int));
    return copyInstanceData(source, target);
}

/* Makes *state a snapshot record of the instance's dimensions: a new one when
 * there is none, the same one with new arrays when the instance's dimensions
 * changed since it was made (a dummy state at initialisation). */
fmi2Status recordFor(ModelInstance* m, ModelInstance** state)
{
    ModelInstance* s = *state;
    if (!s) return allocateFMUState(state, m);
    if (sameDimensions(s, m)) return fmi2OK;
    releaseVariables(s);
    copyDimensions(s, m);
    if (!allocateVariables(s)) {
        util_logger(m, m->instanceName, fmi2Error, "", "memory allocation failed");
        return util_error(m);
    }
    if (s->did) {
        s->did->basicD = s->DUSER;
        s->did->basicI = s->IUSER;
    }
    return fmi2OK;
}

/* An instance copied before its first model evaluation still has rings to copy. */
void ensureRings(ModelInstance* m)
{
#if VRX_WINDOWS_BUILD
    (void)m;
#else
    if (m->did && delayRecords() > 0 && VRX_delays(m->did)[0].size == 0)
        allocDelayBuffers(VRX_delays(m->did), delayRecords(), ringPoints());
#endif
}

}  // namespace

extern "C" int copyVariables(ModelInstance* source, ModelInstance* target,
                             const fmi2CallbackFunctions* functions)
{
    (void)functions; /* ring blocks come from the general heap */
    return copyRecord(source, target, Scalars::OfState);
}

/* ---- the base point of a directional derivative ------------------------------------ */

extern "C" fmi2Status vrxKeepEvaluationBase(ModelInstance* m, ModelInstance** kept,
                                            const char* name)
{
    const fmi2Status made = recordFor(m, kept);
    if (made != fmi2OK) return made;
    ensureRings(m);
    const int copied = copyRecord(m, *kept, Scalars::OfEvaluation);
    if (copied == 0) return fmi2OK;
    reportCopyFailure(m, name, copied);
    return util_error(m);
}

extern "C" fmi2Status vrxRestoreEvaluationBase(ModelInstance* m, ModelInstance* kept,
                                               const char* name)
{
    const int copied = copyRecord(kept, m, Scalars::OfEvaluation);
    if (copied == 0) return fmi2OK;
    reportCopyFailure(m, name, copied);
    return util_error(m);
}

/* ---- get, set, free -------------------------------------------------------------- */

extern "C" fmi2Status fmiGetFMUstate_(fmi2Component c, fmi2FMUstate* state)
{
    static const char* const name = "fmi2GetFMUstate";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (refusedWhileStoring(m, name)) return fmi2Warning;
    if (missing(m, name, state, "FMUstate")) return fmi2Warning;
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    ModelInstance* s = static_cast<ModelInstance*>(*state);
    const fmi2Status made = recordFor(m, &s);
    if (made != fmi2OK) return made;
    *state = s;
    ensureRings(m);
    int copied = copyVariables(m, s, m->functions);
    /* The snapshot keeps copies of the instance's tables: the instance closes
     * its own at termination, after which only these can bring them back. */
    if (copied == 0 && m->did && s->did && VRXSnapshotExternalObjects(s->did, m->did) != 0)
        copied = 1;
    if (copied != 0) {
        reportCopyFailure(m, name, copied);
        return util_error(m);
    }
    if (variableStep(m) && integration_get_state(m, s) != fmi2OK) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s failed", name);
        return util_error(m);
    }
    s->isState = 1;
    return fmi2OK;
}

extern "C" fmi2Status fmiSetFMUstate_(fmi2Component c, fmi2FMUstate state)
{
    static const char* const name = "fmi2SetFMUstate";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (refusedWhileStoring(m, name)) return fmi2Warning;
    ModelInstance* s = static_cast<ModelInstance*>(state);
    if (missing(m, name, s, "FMUstate")) return fmi2Warning;
    if (!s->isState) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: the FMUstate holds no state", name);
        return fmi2Warning;
    }
#if VRX_WINDOWS_BUILD
    if (m->time < s->time)
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: Time in FMU state later than current. The behaviour for this is not well "
                    "tested.",
                    name);
#endif
    if (lacksObjects(m, s)) {
        /* Refused before anything changes: the instance could not step. */
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s: the FMUstate needs the model's table objects, which this instance does "
                    "not hold and the FMUstate does not carry (a deserialized FMUstate is restored "
                    "into an initialized instance)",
                    name);
        return fmi2Error;
    }
    int copied = copyVariables(s, m, m->functions);
    if (copied == 0 && m->did && s->did && VRXRefillExternalObjects(m->did, s->did) != 0)
        copied = 1;
    if (copied != 0) {
        reportCopyFailure(m, name, copied);
        return util_error(m);
    }
    if (variableStep(m)) return integration_set_state(s, m);
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiFreeFMUstate_(fmi2Component c, fmi2FMUstate* state)
{
    static const char* const name = "fmi2FreeFMUstate";
    if (!state || !*state) return fmi2OK;
    ModelInstance* m = self(c);
    ModelInstance* s = static_cast<ModelInstance*>(*state);
    if (!s->functions) {
        if (!m) return fmi2Error;
        s->functions = m->functions;
    }
    releaseSnapshot(s);
    /* Integrator data go back however the instance steps now. */
    if (s->integrator) free_data(m ? m : s, s);
    s->functions->freeMemory(s);
    *state = nullptr;
    if (m) util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return fmi2OK;
}

/* ---- serialised images ------------------------------------------------------------ */

extern "C" fmi2Status fmiSerializedFMUstateSize_(fmi2Component c, fmi2FMUstate state, size_t* size)
{
    static const char* const name = "fmi2SerializedFMUstateSize";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    const SerialiserMessages messages(m);
    if (refusedWhileStoring(m, name)) return fmi2Warning;
    if (missing(m, name, state, "FMUstate")) return fmi2Warning;
    if (missing(m, name, size, "size")) return fmi2Warning;
    /* Computed for this snapshot: the image length follows its dimensions and
     * the lengths of its texts. A refused image has length 0; an error leaves
     * *size as it was. */
    size_t bytes = 0;
    const fmi2Status result =
        dumpSnapshot(m, static_cast<ModelInstance*>(state), name, nullptr, 0, &bytes);
    if (result != fmi2Error) *size = result == fmi2OK ? bytes : 0;
    return result;
}

extern "C" fmi2Status fmiSerializeFMUstate_(fmi2Component c, fmi2FMUstate state,
                                            fmi2Byte serialized[], size_t size)
{
    static const char* const name = "fmi2SerializeFMUstate";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    const SerialiserMessages messages(m);
    if (refusedWhileStoring(m, name)) return fmi2Warning;
    if (missing(m, name, state, "FMUstate")) return fmi2Warning;
    if (missing(m, name, serialized, "serializedState")) return fmi2Warning;
    return dumpSnapshot(m, static_cast<ModelInstance*>(state), name, serialized, size, nullptr);
}

extern "C" fmi2Status fmiDeSerializeFMUstate_(fmi2Component c, const fmi2Byte serialized[],
                                              size_t size, fmi2FMUstate* state)
{
    static const char* const name = "fmi2DeSerializeFMUstate";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    const SerialiserMessages messages(m);
    if (refusedWhileStoring(m, name)) return fmi2Warning;
    if (missing(m, name, serialized, "serializedState")) return fmi2Warning;
    if (missing(m, name, state, "FMUstate")) return fmi2Warning;
    fmi2FMUstate const given = *state;
    ModelInstance* s = static_cast<ModelInstance*>(given);
#if VRX_WINDOWS_BUILD
    /* This build always makes a new snapshot; one the pointer held stays the host's. */
    s = nullptr;
#endif
    const bool fresh = !s;
    if (fresh) {
        const fmi2Status made = allocateFMUState(&s, m);
        if (made != fmi2OK) return made;
        *state = s;
    }

    /* The image goes into scratch storage of the snapshot's dimensions first:
     * a refused image leaves the snapshot as it was. */
    Staging st{};
    tpl_buffer* blob = blobOf(m, &st.spare);
    if (!allocateStaging(m, s, st)) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: out of memory", name);
        releaseStaging(m, st, blob);
        return fmi2Error;
    }
    ImageVariables v{&st.record, st.strings, blob, st.delays, 0};
    tpl_node* map = createTplMap(m, v);
    fmi2Status result = fmi2OK;
    if (!map) {
        result = fmi2Warning;
    } else if (tpl_load(map, TPL_MEM, static_cast<const void*>(serialized), size) != 0) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: tpl_load failed", name);
        result = fmi2Warning;
    } else if (tpl_unpack(map, 0) != 1) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: tpl_unpack failed", name);
        result = fmi2Warning;
    } else if (!acceptable(st, blob, s->did != nullptr)) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: tpl_load failed", name);
        result = fmi2Warning;
    } else if (applyStaging(st, blob, s) != 0) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: out of memory", name);
        result = fmi2Error;
    } else {
        s->isState = 1;
    }
    if (map) tpl_free(map);
    releaseStaging(m, st, blob);
    if (result != fmi2OK && fresh) {
        /* A refused image hands the host no snapshot: an empty one would
         * restore an instance that was never initialised. */
        fmi2FMUstate made = s;
        fmiFreeFMUstate_(c, &made);
        *state = given;
    }
    return result;
}
