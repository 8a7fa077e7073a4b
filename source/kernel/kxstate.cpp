/* kxstate: snapshots of a simulator instance and their images. */
#include "tpl.h" /* first: its tpl_buffer is the one the serialiser fills */

#include "kxstate.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aprint.h"
#include "delay.h"
#include "kxadd.h"
#include "kxblock5.h"
#include "kxjac.h"
#include "rsyaux.h"

// Packed as the first item of an image and compared when one is read back, so that an image
// written by a different model is refused.
extern "C" const char GUIDString[];

namespace {

typedef ThreadCorvsimSimulator Block;

// Longest text of a string parameter, without its terminator. Each buffer therefore has 501 bytes,
// copyText cuts at 500 characters, and an image with a longer text is refused in fits.
const size_t kStringLength = 500;
// Doubles held per input in inputDerivatives. With 2 inputs the table has 13 * 2 = 26 doubles, or
// 208 bytes; copying, mapping and committing all size it by this product.
const int kInputRows = 13;

enum Result { kOk = 0, kStorage = 1, kMismatch = 2, kFatal = 99 };

/* ---- the typed work arrays -------------------------------------------------------- */

/* One row of the copied work arrays: where its index lives, its type and its
 * current length. The per-vector arrays of the block declarations have no
 * work arrays of their own in this kernel: their rows stay empty. */
struct ArrayRow {
    // A pointer to member rather than an address, so one constant table serves any instance. Null
    // marks a row without an array.
    KxWorkIndex Block::*index;
    // Index into kElementSize. The rows in use have type 1 or 3, and createTplMap depends on that:
    // it maps type 3 as doubles and anything else as ints.
    int type;
    long long (*length)(const Block&);
};

// The live value block carries the inline-iteration values behind the block values; its saved
// counterpart ends at blockLength, which is why the two rows need different length functions.
long long valueLength(const Block& s) { return s.blockLength + s.inlineIterationLength; }
long long savedLength(const Block& s) { return s.blockLength; }
long long fLength(const Block& s) { return s.ftype == 2 ? s.NFSUM : s.NXMAX; }
long long nxmax(const Block& s) { return s.NXMAX; }
long long nzmax(const Block& s) { return s.NZMAX; }
long long liw(const Block& s) { return s.LIW; }
long long lrw(const Block& s) { return s.LRW; }
long long x0Length(const Block& s) { return s.x0Length; }
long long xd0Length(const Block& s) { return s.xd0Length; }
long long rwLength(const Block& s) { return s.rwLength; }
long long iwLength(const Block& s) { return s.iwLength; }
long long dpLength(const Block& s) { return s.dpLength; }
long long ipLength(const Block& s) { return s.ipLength; }
long long lpLength(const Block& s) { return s.lpLength; }

// The null index makes currentLength return 0 before it looks at the length function, so the null
// function pointer here is not called.
const ArrayRow kNone = {nullptr, 0, nullptr};
// The row number ties everything together: arrayCopy, arrayLength, the scratch of an image and the
// order of items in its map are all indexed by it. Moving or inserting a row therefore changes the
// layout of images as well as that of snapshots.
const ArrayRow kRows[KX_STATE_ARRAYS] = {
    {&Block::valueBlock, 3, valueLength}, {&Block::savedValueBlock, 3, savedLength},
    {&Block::F, 3, fLength},              {&Block::yScaled, 3, nxmax},
    {&Block::ypScaled, 3, nxmax},         {&Block::TolAbs, 3, nxmax},
    {&Block::TolRel, 3, nxmax},           {&Block::HCROSS, 1, nzmax},
    {&Block::JROOT, 1, nzmax},            {&Block::IWORK, 1, liw},
    {&Block::RWORK, 3, lrw},              {&Block::x0, 3, x0Length},
    {&Block::xd0, 3, xd0Length},          {&Block::xscale, 3, x0Length},
    {&Block::rwIndex, 3, rwLength},       {&Block::iwIndex, 1, iwLength},
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    {&Block::dpIndex, 3, dpLength},       {&Block::ipIndex, 1, ipLength},
    {&Block::lpIndex, 1, lpLength},
    kNone, kNone, kNone, kNone, kNone, kNone, kNone};

/* Bytes per element by type 0 to 6. */
const size_t kElementSize[7] = {0, 4, 4, 8, 8, 8, 1};

/* The current length of a row in the instance; an array the instance has
 * not allocated counts as empty. */
uint64_t currentLength(const Block& s, const ArrayRow& r)
{
    // The index test must come first, because an empty row has neither a member pointer to follow
    // nor a length function to call.
    if (!r.index || s.*r.index == 0) return 0;
    const long long n = r.length(s);
    // A negative length is turned into 0 here; cast directly to unsigned it would become a huge
    // element count.
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

// Bytes of a copy, which begins at the allocation and not at the first element, hence one element
// more than the array's length. A type 3 row of length 10 takes 11 * 8 = 88 bytes.
size_t rowBytes(const ArrayRow& r, uint64_t length)
{
    return static_cast<size_t>(length + 1) * kElementSize[r.type];
}

/* The first byte of the allocation of a work array in the current instance
 * (the byte before its first element holds the distance); none for type 5
 * or a length of 0. */
void* allocationOf(uint64_t L, KxWorkIndex index, int type, bool* known)
{
    *known = L == 0 || (type >= 1 && type <= 6);
    // With a non-zero length, a type outside 1 to 6 is reported through known, while type 5 is
    // known but yields no address. The copy functions then answer a null allocation with kFatal.
    if (L == 0 || type == 5 || !*known) return nullptr;
    unsigned char* first = static_cast<unsigned char*>(rsyWorkAddress(index, type));
    // If the byte before the first element holds 8, the allocation starts 8 bytes before that
    // element.
    return first - first[-1];
}

/* ---- the block's own storage ------------------------------------------------------ */

/* Fields a copy leaves as they are in its destination: the instance's
 * streams, work-array indices, files, connections to the outside world and
 * the storage it owns. */
struct Span {
    size_t at, bytes;
};
// The null pointer is only an operand of sizeof, which does not evaluate it, so nothing is
// dereferenced.
#define KX_KEEP(f) Span{offsetof(Block, f), sizeof(static_cast<Block*>(nullptr)->f)}
// Covers the bytes from the start of a to the end of b, with whatever is declared between them. A
// new field placed inside such a range in the block's declaration joins the span without any
// change here.
#define KX_KEEP_RANGE(a, b) Span{offsetof(Block, a), offsetof(Block, b) + sizeof(static_cast<Block*>(nullptr)->b) - offsetof(Block, a)}

// Storage that a snapshot also needs, such as the directory, the strings, the matrices, the input
// table and the output history, is listed so that the raw copy does not overwrite the
// destination's pointers; cpyVrxSim then copies the contents. A new field that owns memory needs
// an entry here, or source and destination would share one pointer and both free it.
const Span kKept[] = {
    KX_KEEP(basicD), KX_KEEP(basicI),
    KX_KEEP_RANGE(infoStream, messageCallback),
    /* the diagnostics: error counts, logs, iteration names */
    KX_KEEP_RANGE(errorCountBuffer, diagnostics),
    KX_KEEP(tgrid), KX_KEEP(x0), KX_KEEP(xd0), KX_KEEP(xscale),
    KX_KEEP_RANGE(valueBlock, savedXd), KX_KEEP(inlineIterationArea),
    /* the input-signal reader with its handle data */
    KX_KEEP(inputTrajectory), KX_KEEP(noTrajectory), KX_KEEP(inputSignalFirstCall),
    KX_KEEP(inputDerivatives), KX_KEEP(inputExtrapolation),
    KX_KEEP(F), KX_KEEP(yScaled), KX_KEEP(ypScaled), KX_KEEP(IWORK), KX_KEEP(RWORK),
    KX_KEEP(JROOT), KX_KEEP(HCROSS), KX_KEEP(tgridPos), KX_KEEP(TolAbs), KX_KEEP(TolRel),
    KX_KEEP_RANGE(dpIndex, cuserIndex), KX_KEEP(workBase),
    KX_KEEP(addInfo), KX_KEEP(finalStateFile), KX_KEEP(resultFileName),
    /* message exchange */
    KX_KEEP_RANGE(outputPointFlag, requestPolling), KX_KEEP(requestId), KX_KEEP(requestState),
    KX_KEEP(stopRequest), KX_KEEP(outputPointCount), KX_KEEP(resultRowWritten),
    KX_KEEP(blockSettings.xscaleIndex),
    KX_KEEP(stringParValues), KX_KEEP(hostSettings),
    KX_KEEP(Impulsev1), KX_KEEP(condv),
    KX_KEEP(stringParCount), KX_KEEP(stringParBuffers),
    KX_KEEP(prevOutputCount), KX_KEEP(prevOutputs),
    KX_KEEP(kxjac), KX_KEEP(instance)};

/* Copies source over destination except the spans (at most 64), which the
 * destination keeps; no storage of its own. */
void copyAround(Block* d, const Block* source, const Span* spans, size_t n)
{
    Span sorted[64];
    if (n > 64) n = 64;
    std::memcpy(sorted, spans, n * sizeof(Span));
    // The spans are listed by topic, not by offset, and the sweep below needs them in ascending
    // order to find the gaps.
    std::sort(sorted, sorted + n, [](const Span& a, const Span& b) { return a.at < b.at; });
    unsigned char* to = reinterpret_cast<unsigned char*>(d);
    const unsigned char* from = reinterpret_cast<const unsigned char*>(source);
    size_t at = 0;
    // Copies the gap before each span and then steps over the span. For a 40-byte record with
    // spans at 8 (8 bytes) and 24 (4 bytes), bytes 0 to 7, 16 to 23 and finally 28 to 39 are
    // copied.
    for (size_t i = 0; i < n; ++i) {
        if (sorted[i].at > at) std::memcpy(to + at, from + at, sorted[i].at - at);
        // The position moves forward only, so a span lying inside or overlapping an earlier one
        // does not bring back bytes already passed over.
        if (sorted[i].at + sorted[i].bytes > at) at = sorted[i].at + sorted[i].bytes;
    }
    if (sizeof(Block) > at) std::memcpy(to + at, from + at, sizeof(Block) - at);
}

// copyAround silently drops spans beyond 64, and a dropped span would let the raw copy replace a
// pointer owned by the destination. The build stops here before that can happen.
static_assert(sizeof kKept / sizeof kKept[0] <= 64, "copyAround keeps at most 64 spans");

void releaseStrings(Block* d)
{
    // The count has to describe the buffers that exist, as it alone bounds this loop. It goes to 0
    // together with the pointer so that later loops over the strings do nothing.
    if (d->stringParBuffers)
        for (int i = 0; i < d->stringParCount; ++i) std::free(d->stringParBuffers[i]);
    std::free(d->stringParBuffers);
    d->stringParBuffers = nullptr;
    d->stringParCount = 0;
}

void copyText(char* to, const char* from)
{
    // The target needs 501 bytes. strncpy fills the rest with zeros, so nothing of a longer
    // earlier text remains behind the new one; a null source gives an empty text.
    std::strncpy(to, from ? from : "", kStringLength);
    to[kStringLength] = '\0';
}

/* Mode 2: the deep copies a snapshot block owns. */
void releaseCopies(Block* d)
{
    // Frees only what the snapshot block points to; the block itself is a member of
    // CorvsimFMUState and goes with it. The pointers released below are set to null, so they can
    // be freed or filled again.
    freeKxAddInfo(&d->addInfo);
    std::free(d->prevOutputs);
    d->prevOutputs = nullptr;
    releaseStrings(d);
    KxJacobianData& j = d->kxjac;
    double** matrices[4] = {&j.jacA, &j.jacB, &j.jacC, &j.jacD};
    for (double** m : matrices) std::free(*m), *m = nullptr;
    std::free(d->inputDerivatives);
    d->inputDerivatives = nullptr;
}

/* The directory: a save takes a copy; a restore gives back the values of the
 * initial-value tables when the directory has the snapshot's shape (it is
 * the set-up's and does not change in a run; its names stay the instance's). */
int copyDirectory(Block* d, const Block* s, int mode)
{
    KxAddInfo& to = d->addInfo;
    const KxAddInfo& from = s->addInfo;
    /* an instance without a directory has nothing to copy */
    if (!from.entries && !from.initialNames && !to.entries && !to.initialNames) return 0;
    // A save always takes the whole directory. A restore does so only if one of the three counts
    // differs; otherwise it goes on to copy just the table of initial values.
    if (mode == 1 || to.nNonAlias != from.nNonAlias || to.nAlias != from.nAlias ||
        to.nInitial != from.nInitial)
        return cpyKxAddInfo(&to, &from);
    if (to.initialData && from.initialData && to.nInitial > 0)
        std::memcpy(to.initialData, from.initialData,
                    static_cast<size_t>(to.nInitial) * sizeof(AcorvsimInitialEntry));
    return 0;
}

int copyHistory(Block* d, const Block* s)
{
    // A source without a history leaves the destination's history and its count as they are.
    if (!s->prevOutputs) return 0;
    if (d->prevOutputs && d->prevOutputCount != s->prevOutputCount) {
        std::free(d->prevOutputs);
        d->prevOutputs = nullptr;
    }
    const size_t n = static_cast<size_t>(s->prevOutputCount > 0 ? s->prevOutputCount : 0);
    if (!d->prevOutputs) {
        // At least one double is requested, since malloc of 0 bytes may return null, which would
        // be taken for a lack of storage.
        d->prevOutputs = static_cast<double*>(std::malloc((n ? n : 1) * sizeof(double)));
        if (!d->prevOutputs) return kStorage;
    }
    if (n) std::memcpy(d->prevOutputs, s->prevOutputs, n * sizeof(double));
    // The count is one of the kept fields, so the raw block copy has not carried it over. It is
    // set only once a buffer of that size is in place.
    d->prevOutputCount = s->prevOutputCount;
    d->prevOutputTime = s->prevOutputTime;
    return 0;
}

int copyStrings(Block* d, const Block* s, int mode)
{
    const int c = s->stringParCount;
    if (c <= 0 || !s->stringParBuffers) return 0;
    // Buffers are reused when the counts agree. Otherwise all of them go, because the pointer
    // array itself was sized for the old count.
    if (c != d->stringParCount) releaseStrings(d);
    if (!d->stringParBuffers) {
        // Zeroed, with one pointer more than there are strings: the loop below recognises a buffer
        // still to be made by its null entry.
        d->stringParBuffers = static_cast<char**>(std::calloc(static_cast<size_t>(c) + 1, sizeof(char*)));
        if (!d->stringParBuffers) return kStorage;
    }
    // Set before the buffers are made. If one of them cannot be allocated, releaseStrings still
    // walks the whole array, frees those already made and passes null to free for the others.
    d->stringParCount = c;
    // On a restore the instance's CUSER work array must point at its string buffers, which may
    // have just been reallocated. A snapshot has no such array to bind, so a save leaves this
    // null.
    char** CUSER = mode == 0 && d->cuserIndex ? static_cast<char**>(rsyWorkAddress(d->cuserIndex, 4)) : nullptr;
    for (int i = 0; i < c; ++i) {
        if (!d->stringParBuffers[i]) {
            d->stringParBuffers[i] = static_cast<char*>(std::calloc(kStringLength + 1, 1));
            if (!d->stringParBuffers[i]) return kStorage;
        }
        copyText(d->stringParBuffers[i], s->stringParBuffers[i]);
        // The pointer array is written only up to the directory's own number of string parameters,
        // even if more strings were copied.
        if (CUSER && i < d->addInfo.nStringParameters) CUSER[i] = d->stringParBuffers[i];
    }
    return 0;
}

int copyJacobians(Block* d, const Block* s, int mode)
{
    KxJacobianData& to = d->kxjac;
    const KxJacobianData& from = s->kxjac;
    // Only a restore needs this: dropping the work vectors leaves null pointers instead of vectors
    // of the wrong length for the new sizes.
    if (mode == 0 && (to.jacNx != from.jacNx || to.jacNu != from.jacNu || to.jacNy != from.jacNy)) {
        /* the instance's work vectors were made for its old sizes */
        double** work[] = {&to.jacFPlus, &to.jacFMinus, &to.jacYPlus,    &to.jacYMinus,
                           &to.jacFBase, &to.jacYBase,  &to.jacStepPlus, &to.jacStepMinus,
                           &to.jacSaved};
        for (double** p : work) std::free(*p), *p = nullptr;
    }
    // The matrices are A nx by nx, B nx by nu, C ny by nx and D ny by nu. With nx 2, nu 1 and ny 3
    // that is 4, 2, 6 and 3 doubles. The destination's old sizes are passed along, so they must
    // not be updated before all four calls are done.
    if (cpyFmiJac(&to.jacA, from.jacA, to.jacNx, to.jacNx, from.jacNx, from.jacNx) ||
        cpyFmiJac(&to.jacB, from.jacB, to.jacNx, to.jacNu, from.jacNx, from.jacNu) ||
        cpyFmiJac(&to.jacC, from.jacC, to.jacNy, to.jacNx, from.jacNy, from.jacNx) ||
        cpyFmiJac(&to.jacD, from.jacD, to.jacNy, to.jacNu, from.jacNy, from.jacNu))
        return kStorage;
    to.jacNx = from.jacNx, to.jacNu = from.jacNu, to.jacNy = from.jacNy;
    return 0;
}

// keptCount is the destination's count from before the raw block copy. That copy has already
// replaced d->inputDerivativeCount by the source's value, so comparing the two fields here would
// miss a change of size.
int copyInputTable(Block* d, const Block* s, int keptCount)
{
    const int c = s->inputDerivativeCount;
    if (c == 0 || !s->inputDerivatives) return 0;
    const size_t n = static_cast<size_t>(kInputRows) * static_cast<size_t>(c);
    if (d->inputDerivatives && keptCount != c) {
        std::free(d->inputDerivatives);
        d->inputDerivatives = nullptr;
    }
    if (!d->inputDerivatives) {
        d->inputDerivatives = static_cast<double*>(std::calloc(n, sizeof(double)));
        if (!d->inputDerivatives) return kStorage;
    }
    std::memcpy(d->inputDerivatives, s->inputDerivatives, n * sizeof(double));
    return 0;
}

/* ---- delays and the template ------------------------------------------------------ */

struct Delays {
    // Points into the instance data, not at a copy, so writing to a record changes the live delay.
    DelayStruct* records;
    uint64_t n;
    size_t perBuffer;  /* doubles of one record's buffer */
};

Delays liveDelays()
{
    // One buffer holds both halves of a delay, the x values and behind them the y values, and
    // therefore has room for 2 * Buffersize doubles.
    Delays d{nullptr, 0, 2 * static_cast<size_t>(Buffersize)};
    getDelayStruct(nullptr, &d.records, &d.n);
    // The first record stands for all: if it has no buffer yet, buffers are allocated for the
    // whole set, so that a save or restore before the first use of a delay finds memory to work
    // with.
    if (d.n != 0 && d.records && !d.records[0].x)
        allocDelayBuffers(d.records, static_cast<int>(d.n), Buffersize);
    return d;
}

/* The saved delay records of a template copy fit the live buffers. */
bool delaysFit(void* templateCopy, const Delays& live)
{
    DelayStruct* saved = nullptr;
    uint64_t n = 0;
    getDelayStruct(static_cast<VRXInstanceData*>(templateCopy), &saved, &n);
    if (n != live.n) return false;
    for (uint64_t k = 0; k < n; ++k) {
        const DelayStruct& r = saved[k];
        // The live buffer has to exist because restoreState copies into it, and a size above
        // Buffersize would place the y half beyond its end.
        if (r.size < 0 || r.size > Buffersize || !live.records[k].x) return false;
        if (r.first < 0 || r.read < 0 || r.last < 0) return false;
        // Positions count from 0, so with size 5 a position of 4 is accepted and 5 is refused. A
        // record of size 0 only has to have no negative position.
        if (r.size > 0 && (r.first >= r.size || r.read >= r.size || r.last >= r.size)) return false;
    }
    return true;
}

/* A template record's bytes into another's; the destination keeps its own
 * addresses, timer names among them (a record read from an image carries
 * the writing process's). */
void copyTemplate(void* to, const void* from)
{
    VRXInstanceData* target = static_cast<VRXInstanceData*>(to);
    const int timers = vrxLayout()->sizes.nTimers > 0 ? vrxLayout()->sizes.nTimers : 0;
    ProfilingTimer* own = VRX_timers(target);
    const char* names[64];
    const int kept = timers < 64 ? timers : 64;
    // Taken before the copy, since the record about to be written may bring pointers that are
    // valid only in the process that wrote the image.
    for (int k = 0; k < kept; ++k) names[k] = own[k].blockName;
    VRXCopyInstanceData(target, static_cast<const VRXInstanceData*>(from));
    for (int k = 0; k < kept; ++k) own[k].blockName = names[k];
}

/* ---- the four parts of a get, a set and a free ---------------------------------------- */

int saveState(Block* s, CorvsimFMUState* st)
{
    const Delays live = liveDelays();
    const uint64_t total = live.n * live.perBuffer;
    // A copy of another total size is dropped and made anew below; one of the same size is reused.
    // With 3 delays and a Buffersize of 100 the total is 3 * 200 = 600 doubles.
    if (st->delayTotal != 0 && st->delayTotal != total) {
        std::free(st->delayCopy);
        st->delayCopy = nullptr;
        st->delayTotal = 0;
    }
    if (!st->delayCopy && live.n != 0) {
        st->delayCopy = static_cast<double*>(std::calloc(static_cast<size_t>(total), sizeof(double)));
        if (!st->delayCopy) return kStorage;
        st->delayTotal = total;
    }
    st->delayCount = live.n;
    // Record k always occupies the same place, k * perBuffer, even if its delay uses less than the
    // full buffer. Whole buffers are copied, so the sizes and positions in the template copy stay
    // valid for them.
    for (uint64_t k = 0; k < live.n; ++k)
        if (live.records[k].x)
            std::memcpy(st->delayCopy + k * live.perBuffer, live.records[k].x,
                        live.perBuffer * sizeof(double));
    VRXInstanceData* tmpl = nullptr;
    uint64_t size = 0;
    fetchTempDataAndSizes(&tmpl, &size);
    if (!st->templateCopy) {
        st->templateCopy = std::calloc(static_cast<size_t>(size ? size : 1), 1);
        if (!st->templateCopy) return kStorage;
    }
    std::memcpy(st->templateCopy, tmpl, static_cast<size_t>(size));
    const AcorvsimRecord& r = s->inputFileRecord;
    // Creates the instance's matrices before the block is copied at the end. countsOf takes a
    // missing matrix as 0 entries, so without this step snapshots taken before and after the first
    // Jacobian would give images of different shape.
    ensureJacAllocation(s, r.nx, r.nu, r.ny);
    // For the same reason the input table is created here, filled with zeros, if the model has
    // inputs but none has been allocated.
    if (!s->inputDerivatives && r.nu != 0) {
        s->inputDerivatives = static_cast<double*>(
            std::calloc(static_cast<size_t>(kInputRows) * static_cast<size_t>(r.nu), sizeof(double)));
        if (!s->inputDerivatives) return kStorage;
        s->inputDerivativeCount = r.nu;
    }
    for (int row = 0; row < KX_STATE_ARRAYS; ++row) {
        const ArrayRow& a = kRows[row];
        const uint64_t L = currentLength(*s, a);
        // The row's old length goes in as S, which tells the callee whether the existing copy can
        // be reused. arrayLength changes only after success, so it keeps the former length when
        // the copy fails.
        const int result = cpyRsyspgDataBlock(L, st->arrayLength[row], &st->arrayCopy[row],
                                              L ? s->*a.index : 0, a.type, 1);
        if (result != 0) return result;
        st->arrayLength[row] = L;
    }
    // Comes last, because it copies the matrices and the input table that the steps above may have
    // only just created in the instance.
    return cpyVrxSim(&st->block, s, 1);
}

/* Every length is checked before anything is written: a refused restore
 * leaves the instance, tempData and the delay buffers as they were. */
int restoreState(Block* s, CorvsimFMUState* st)
{
    const Delays live = liveDelays();
    if (!st->templateCopy) return kFatal;
    // The delays must agree in number and total size, and each saved record must fit its live
    // buffer. This has to be settled before copyTemplate, which overwrites the live records.
    if (st->delayCount != live.n || (live.n && st->delayTotal != live.n * live.perBuffer) ||
        (live.n && !st->delayCopy) || !delaysFit(st->templateCopy, live))
        return kMismatch;
    // The first pass over the rows only compares; the second one further down writes. Merging them
    // would let a mismatch in a late row leave the earlier arrays already replaced.
    for (int row = 0; row < KX_STATE_ARRAYS; ++row) {
        const uint64_t L = currentLength(*s, kRows[row]);
        if (L != st->arrayLength[row]) return kMismatch;
        if (L != 0 && !st->arrayCopy[row]) return kFatal;
    }
    VRXInstanceData* tmpl = nullptr;
    fetchTempDataAndSizes(&tmpl, nullptr);
    copyTemplate(tmpl, st->templateCopy);
    DelayStruct* saved = nullptr;
    getDelayStruct(static_cast<VRXInstanceData*>(st->templateCopy), &saved, nullptr);
    for (uint64_t k = 0; k < live.n; ++k) {
        DelayStruct& d = live.records[k];
        // The saved record carries the buffer address from the time of the save, or from another
        // process if it came from an image. The live address is set aside here and put back after
        // the assignment.
        double* buffer = d.x;
        d = saved[k];
        d.x = buffer;
        // d.size is already the saved size at this point. With a size of 40 the y values start at
        // buffer + 40, which is where they were when the buffer was saved.
        d.y = buffer + d.size;
        std::memcpy(buffer, st->delayCopy + k * live.perBuffer, live.perBuffer * sizeof(double));
    }
    for (int row = 0; row < KX_STATE_ARRAYS; ++row) {
        const ArrayRow& a = kRows[row];
        const uint64_t L = st->arrayLength[row];
        // The first pass has shown the live and saved lengths to be equal, so L can stand for
        // both.
        cpyRsyspgDataBlock(L, L, &st->arrayCopy[row], L ? s->*a.index : 0, a.type, 0);
    }
    return cpyVrxSim(s, &st->block, 0);
}

// Also used for a snapshot that saveState abandoned halfway. Its record came from calloc, so parts
// not reached are null pointers and zero lengths, which free accepts.
void releaseState(CorvsimFMUState* st)
{
    std::free(st->delayCopy);
    std::free(st->templateCopy);
    for (int row = 0; row < KX_STATE_ARRAYS; ++row)
        cpyRsyspgDataBlock(0, st->arrayLength[row], &st->arrayCopy[row], 0, kRows[row].type, 2);
    cpyVrxSim(&st->block, nullptr, 2);
    std::free(st);
}

void report(int result, const char* label)
{
    // Called with failures only. kFatal and any code without a case of its own share the last
    // text.
    char text[256];
    switch (result) {
    case kStorage: std::snprintf(text, sizeof text, "%s: allocation error, output of memory?\n", label); break;
    case kMismatch: std::snprintf(text, sizeof text, "%s: Dimension missmatch beween fmuStates", label); break;
    default: std::snprintf(text, sizeof text, "%s Fatal error, should not happen", label); break;
    }
    aprint(2, text);
}

/* ---- images --------------------------------------------------------------------------- */

/* What the map of a snapshot binds: the model's identity, the block and
 * template parts, and its storage, either the snapshot's own (packing) or
 * scratch of the same shape (unpacking). */
struct Image {
    // When packing, this is the program's own constant and must not be freed; when unpacking, the
    // serialiser allocates it and releaseScratch gives it back. The same split holds for the data
    // of the two binary parts.
    char* guid;
    tpl_buffer blockPart;
    tpl_buffer templatePart;
    void* arrays[KX_STATE_ARRAYS];
    double* delays;
    char** strings;
    double* matrices[4];
    double* inputs;
};

/* The counts of a snapshot's entries, from its own storage: an entry is
 * present when its storage is. */
struct Counts {
    // In a snapshot the string count and the size of each item are derived from pointers and
    // counts together, so a count whose storage is null comes out as 0.
    int strings;
    long long matrix[4];
    long long inputs;
};

Counts countsOf(const CorvsimFMUState* st)
{
    // The cast drops const only because setESimData shares its signature with the reverse
    // direction; filling the record just reads the snapshot.
    ESimData e{};
    setESimData(&e, const_cast<CorvsimFMUState*>(st));
    // Widened before multiplying: for nx = 50000 the product is 2500000000, which does not fit a
    // 32-bit int.
    const long long nx = e.nx, nu = e.nu, ny = e.ny;
    Counts c{e.strings ? e.stringCount : 0,
             {e.A ? nx * nx : 0, e.B ? nx * nu : 0, e.C ? ny * nx : 0, e.D ? ny * nu : 0},
             e.inputs ? static_cast<long long>(kInputRows) * e.inputCount : 0};
    return c;
}

tpl_node* createTplMap(const CorvsimFMUState* st, Image& v)
{
    // Items are chosen by the shape of the snapshot, not by the pointers in v. Writer and reader
    // thus build the same format and lengths whenever their snapshots have the same shape, which
    // loading an image depends on.
    const Counts c = countsOf(st);
    // Room for the three leading items (model identity, block, template), two characters for each
    // of up to 45 arrays, and the terminator.
    char format[3 + 2 * 45 + 1] = "sBB";
    void* items[45];
    int counts[45];
    int n = 0;
    const auto add = [&](const char* code, void* address, long long count) {
        // Empty items are left out of the format altogether. The upper limit is there because the
        // length is handed to the serialiser as an int.
        if (count <= 0 || count >= 0x7fffffff) return false;
        std::strcat(format, code);
        items[n] = address;
        counts[n++] = static_cast<int>(count);
        return true;
    };
    // The length grows by one because the copies include the extra element that rowBytes counts.
    for (int row = 0; row < KX_STATE_ARRAYS; ++row)
        if (st->arrayLength[row] != 0)
            add(kRows[row].type == 3 ? "f#" : "i#", v.arrays[row],
                static_cast<long long>(st->arrayLength[row]) + 1);
    add("f#", v.delays, static_cast<long long>(st->delayTotal));
    add("s#", v.strings, c.strings);
    for (int k = 0; k < 4; ++k) add("f#", v.matrices[k], c.matrix[k]);
    add("f#", v.inputs, c.inputs);
    /* tpl_map takes its items as variadic arguments: hand over a fixed list
     * with the unused tail ignored by the format */
    void* a[45] = {nullptr};
    int k[45] = {0};
    for (int i = 0; i < n; ++i) a[i] = items[i], k[i] = counts[i];
#define KX_I(i) a[i], k[i]
    // The map keeps these addresses and reads or fills them later, in tpl_pack and tpl_unpack. The
    // Image must therefore stay where it is until the map has been used.
    return tpl_map(format, &v.guid, &v.blockPart, &v.templatePart, KX_I(0), KX_I(1), KX_I(2),
                   KX_I(3), KX_I(4), KX_I(5), KX_I(6), KX_I(7), KX_I(8), KX_I(9), KX_I(10),
                   KX_I(11), KX_I(12), KX_I(13), KX_I(14), KX_I(15), KX_I(16), KX_I(17), KX_I(18),
                   KX_I(19), KX_I(20), KX_I(21), KX_I(22), KX_I(23), KX_I(24), KX_I(25),
                   KX_I(26), KX_I(27), KX_I(28), KX_I(29), KX_I(30), KX_I(31), KX_I(32),
                   KX_I(33), KX_I(34), KX_I(35), KX_I(36), KX_I(37), KX_I(38), KX_I(39),
                   KX_I(40), KX_I(41), KX_I(42), KX_I(43), KX_I(44));
#undef KX_I
}

uint64_t templateSize()
{
    uint64_t size = 0;
    fetchTempDataAndSizes(nullptr, &size);
    return size;
}

/* The map over the snapshot's own storage, for packing. */
tpl_node* packingMap(CorvsimFMUState* st, Image& v)
{
    v = Image{};
    // The cast only satisfies the type of the member: packing reads the text and does not write
    // it.
    v.guid = const_cast<char*>(GUIDString);
    // The block goes in as raw bytes, including its pointers. They mean nothing in another
    // process, and commit keeps the snapshot's own instead.
    v.blockPart.data = &st->block;
    v.blockPart.length = static_cast<uint32_t>(sizeof(Block));
    v.templatePart.data = st->templateCopy;
    v.templatePart.length = static_cast<uint32_t>(templateSize());
    for (int row = 0; row < KX_STATE_ARRAYS; ++row) v.arrays[row] = st->arrayCopy[row];
    v.delays = st->delayCopy;
    v.strings = st->block.stringParBuffers;
    const KxJacobianData& j = st->block.kxjac;
    v.matrices[0] = j.jacA, v.matrices[1] = j.jacB, v.matrices[2] = j.jacC, v.matrices[3] = j.jacD;
    v.inputs = st->block.inputDerivatives;
    // Without a template copy there is no complete snapshot to pack; the null result is reported
    // by packState as a failed map.
    return st->templateCopy ? createTplMap(st, v) : nullptr;
}

/* Scratch of the snapshot's shape for unpacking; false when storage is short. */
bool allocateScratch(const CorvsimFMUState* st, Image& v)
{
    // Clearing first lets releaseScratch run after a partial allocation. Once one request fails,
    // the tests below skip all later ones.
    v = Image{};
    const Counts c = countsOf(st);
    bool ok = true;
    for (int row = 0; row < KX_STATE_ARRAYS; ++row)
        if (st->arrayLength[row] != 0)
            ok = ok && (v.arrays[row] = std::calloc(rowBytes(kRows[row], st->arrayLength[row]), 1));
    // An item of size 0 gets no memory, in step with createTplMap, which leaves it out of the map.
    const auto doubles = [&](double** p, long long n) {
        if (n > 0) ok = ok && (*p = static_cast<double*>(std::calloc(static_cast<size_t>(n), sizeof(double))));
    };
    doubles(&v.delays, static_cast<long long>(st->delayTotal));
    for (int k = 0; k < 4; ++k) doubles(&v.matrices[k], c.matrix[k]);
    doubles(&v.inputs, c.inputs);
    if (c.strings > 0)
        ok = ok && (v.strings = static_cast<char**>(std::calloc(static_cast<size_t>(c.strings), sizeof(char*))));
    return ok;
}

void releaseScratch(const CorvsimFMUState* st, Image& v)
{
    // Two allocators are involved. What allocateScratch took from calloc goes back through free,
    // while the texts, the identity and the two binary parts were made by the serialiser during
    // unpacking and go back through its hook.
    for (void* p : v.arrays) std::free(p);
    std::free(v.delays);
    for (double* m : v.matrices) std::free(m);
    std::free(v.inputs);
    // The string count comes from the snapshot, so it has to be the same as when the scratch was
    // made. commit preserves it by writing the storage fields back through ReSetESimData.
    const int strings = countsOf(st).strings;
    for (int i = 0; v.strings && i < strings; ++i) tpl_hook.free(v.strings[i]);
    std::free(v.strings);
    if (v.guid) tpl_hook.free(v.guid);
    if (v.blockPart.data) tpl_hook.free(v.blockPart.data);
    if (v.templatePart.data) tpl_hook.free(v.templatePart.data);
    v = Image{};
}

/* Fields of the block that size the instance's arrays or index into them: a
 * restore hands them to the instance, so an image must carry the target's. */
const Span kDimensions[] = {
    KX_KEEP_RANGE(NXMAX, activeDIM12to20), KX_KEEP_RANGE(NFSUM, inlineIterationLength),
    KX_KEEP(DIM9to11), KX_KEEP(daeGroupOffset), KX_KEEP(daeValueOffset), KX_KEEP(methodDims),
    KX_KEEP(ntgrid), KX_KEEP(ftype), KX_KEEP(LIW), KX_KEEP(LRW), KX_KEEP_RANGE(ndp, nlp),
    KX_KEEP(inputFileRecord.ntgrid), KX_KEEP_RANGE(inputFileRecord.ndp, inputFileRecord.ni),
    KX_KEEP(Corvane_totalImpulses), KX_KEEP_RANGE(impulseInitCount, impulseCapacity),
    KX_KEEP(stringParCount), KX_KEEP(prevOutputCount), KX_KEEP(inputDerivativeCount),
    KX_KEEP_RANGE(x0Length, lpLength)};

bool sameDimensions(const Block& a, const Block& b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
    // Compared byte by byte without regard to meaning: one differing byte in a listed field
    // refuses the image. The matrix sizes are tested separately below, since the rest of kxjac
    // holds pointers that naturally differ.
    for (const Span& d : kDimensions)
        if (std::memcmp(x + d.at, y + d.at, d.bytes) != 0) return false;
    const KxJacobianData &p = a.kxjac, &q = b.kxjac;
    return p.jacNx == q.jacNx && p.jacNu == q.jacNu && p.jacNy == q.jacNy;
}

bool endsInside(const unsigned char* text, size_t length)
{
    // Looks no further than the buffer's length, so a text without a terminator is found out
    // without reading past its end.
    return std::memchr(text, '\0', length) != nullptr;
}

/* A template part the model can run on: its timer count within the
 * model's, its texts ending inside their buffers, every delay record inside
 * a buffer of this build. */
bool runnableTemplate(const unsigned char* bytes)
{
    const VRXInstanceLayout& l = *vrxLayout();
    int timers = 0;
    // The part is a plain byte buffer at this stage, so the count is copied out rather than read
    // through a pointer to the record type.
    std::memcpy(&timers, bytes + offsetof(VRXInstanceData, timerCount), sizeof timers);
    if (timers < 0 || timers > (l.sizes.nTimers > 0 ? l.sizes.nTimers : 0)) return false;
    if (!endsInside(bytes + offsetof(VRXInstanceData, resourcesPath), VRX_RESOURCES_PATH_LENGTH))
        return false;
    // The auxiliary texts lie one after another at a fixed stride; text i starts at auxStrings + i
    // * VRX_AUX_STRING_LENGTH.
    for (int i = 0; i < l.sizes.nAuxStrings; ++i)
        if (!endsInside(bytes + l.auxStrings + static_cast<size_t>(i) * VRX_AUX_STRING_LENGTH,
                        VRX_AUX_STRING_LENGTH))
            return false;
    DelayStruct* records = nullptr;
    uint64_t n = 0;
    getDelayStruct(reinterpret_cast<VRXInstanceData*>(const_cast<unsigned char*>(bytes)), &records, &n);
    for (uint64_t k = 0; k < n; ++k) {
        DelayStruct r;
        std::memcpy(&r, &records[k], sizeof r);
        if (r.size < 0 || r.size > Buffersize) return false;
        // A delay in use must have its three positions inside 0 to size - 1. For a size of 0 they
        // are not looked at here; delaysFit still refuses negative ones when the snapshot is
        // restored.
        if (r.size > 0 && (r.first < 0 || r.first >= r.size || r.read < 0 || r.read >= r.size ||
                           r.last < 0 || r.last >= r.size))
            return false;
    }
    return true;
}

/* An unpacked image fits the snapshot: the same model, parts of this build's
 * sizes, the dimensions and counts of the target, texts of at most 500
 * characters and a template part the model can run on. */
bool fits(const CorvsimFMUState* st, const Image& v)
{
    if (!v.guid || std::strcmp(v.guid, GUIDString) != 0) return false;
    // The lengths are tested before the parts are viewed as a block or a template below; a shorter
    // part would otherwise be read beyond its end.
    if (!v.blockPart.data || v.blockPart.length != sizeof(Block)) return false;
    if (!v.templatePart.data || v.templatePart.length != templateSize()) return false;
    if (!sameDimensions(*static_cast<const Block*>(v.blockPart.data), st->block)) return false;
    for (int i = 0; i < countsOf(st).strings; ++i)
        if (!v.strings[i] || std::strlen(v.strings[i]) > kStringLength) return false;
    // Left to the end because it reads at fixed offsets, which the length test above has to cover.
    return runnableTemplate(static_cast<const unsigned char*>(v.templatePart.data));
}

/* The whole image into the snapshot; the snapshot keeps its own storage and
 * the fields that point into it. */
void commit(CorvsimFMUState* st, const Image& v)
{
    // The array contents go into storage the snapshot already has. No allocation happens in
    // commit, so it cannot stop halfway for lack of memory.
    for (int row = 0; row < KX_STATE_ARRAYS; ++row)
        if (st->arrayLength[row] != 0)
            std::memcpy(st->arrayCopy[row], v.arrays[row], rowBytes(kRows[row], st->arrayLength[row]));
    if (st->delayTotal) std::memcpy(st->delayCopy, v.delays, st->delayTotal * sizeof(double));
    Block& b = st->block;
    KxJacobianData& j = b.kxjac;
    const Counts c = countsOf(st);
    double* matrices[4] = {j.jacA, j.jacB, j.jacC, j.jacD};
    for (int k = 0; k < 4; ++k)
        if (c.matrix[k] > 0)
            std::memcpy(matrices[k], v.matrices[k], static_cast<size_t>(c.matrix[k]) * sizeof(double));
    if (c.inputs > 0)
        std::memcpy(b.inputDerivatives, v.inputs, static_cast<size_t>(c.inputs) * sizeof(double));
    for (int i = 0; i < c.strings; ++i) copyText(b.stringParBuffers[i], v.strings[i]);
    static const Span own[] = {
        KX_KEEP(addInfo), KX_KEEP(inputFileRecord.tgrid), KX_KEEP(inputFileRecord.initialName),
        KX_KEEP(inputFileRecord.initialDescription), KX_KEEP(inputFileRecord.initialData),
        KX_KEEP(prevOutputs), KX_KEEP(stringParBuffers), KX_KEEP(kxjac),
        KX_KEEP(inputDerivatives), KX_KEEP(inputExtrapolation)};
    // Holds the snapshot's strings, matrices and input table, with their counts, while the raw
    // copy replaces the block. The counts are not among the spans in own; ReSetESimData puts them
    // back next to the pointers they describe.
    ESimData e{};
    setESimData(&e, st);
    copyAround(&b, static_cast<const Block*>(v.blockPart.data), own, sizeof own / sizeof own[0]);
    ReSetESimData(&e, st);
    /* a template copy owns nothing: its addresses are never given back (a
     * restore keeps tempData's own and re-binds the delay buffers) */
    std::memcpy(st->templateCopy, v.templatePart.data, v.templatePart.length);
}

/* The serialiser reports through the kernel while an image service runs. */
struct OopsHook {
    int (*before)(const char*, ...);
    // tpl_hook is global to the serialiser. The destructor restores the former handler on each way
    // out, including early returns.
    OopsHook() : before(tpl_hook.oops) { tpl_hook.oops = libkx_tpl_oops; }
    ~OopsHook() { tpl_hook.oops = before; }
};

void say(const char* format, const char* label, int value = 0)
{
    char text[256];
    // A format with a single placeholder simply ignores the extra value. Longer texts are cut to
    // 255 characters.
    std::snprintf(text, sizeof text, format, label, value);
    aprint(1, text);
}

// Binds the instance to the thread for the lifetime of the object. The destructor clears the
// binding instead of restoring an earlier one, so a nested use leaves the outer scope unbound.
struct Current {
    explicit Current(Block* s) { corvsimSetThreadData(s); }
    ~Current() { corvsimUnSetThreadData(nullptr); }
};

/* Packs a snapshot's image and hands it to dump (a tpl_dump of one form);
 * 0 when both succeeded, else 1 with the step that failed named. */
template <typename Dump> int packState(const char* label, CorvsimFMUState* state, Dump dump)
{
    // Declared before the map is made, so that messages from the serialiser during mapping,
    // packing and dumping all go to the kernel.
    OopsHook hook;
    // Owns nothing here, as packingMap only points it at the snapshot. It therefore needs no
    // release, unlike the scratch Image used for reading.
    Image v;
    tpl_node* map = packingMap(state, v);
    if (!map) return say("%s: createTplMap failed\n", label), 1;
    int result = 0;
    if (tpl_pack(map, 0) != 0) {
        say("%s: tpl_pack failed\n", label);
        result = 1;
    } else if (dump(map) != 0) {
        say("%s: tpl_dump failed\n", label);
        result = 1;
    }
    tpl_free(map);
    return result;
}

}  // namespace

extern "C" {

int cpyRsyspgToDataBlock(uint64_t L, uint64_t S, void** slot, void* allocation, int type)
{
    if (L == 0) {
        // The array has vanished since the last save, so its old copy is freed.
        if (S != 0) std::free(*slot), *slot = nullptr;
        return 0;
    }
    if (!allocation || type < 1 || type > 6) return kFatal;
    const size_t n = static_cast<size_t>(L + 1) * kElementSize[type];
    // Storage is replaced only if the length changed or an earlier allocation failed; repeated
    // saves into one snapshot otherwise reuse it.
    if (L != S || !*slot) {
        std::free(*slot);
        *slot = std::malloc(n);
        if (!*slot) return kStorage;
    }
    std::memcpy(*slot, allocation, n);
    return 0;
}

int cpyDataBlockToRsyspg(uint64_t L, uint64_t S, void* allocation, const void* copy, int type)
{
    // Two empty sides are a success, tested first because an empty array has neither an allocation
    // nor a copy and would fail the pointer test below.
    if (L == 0 && S == 0) return 0;
    if (L != S) return kMismatch;
    if (!allocation || !copy || type < 1 || type > 6) return kFatal;
    // For type 1 and a length of 4 this moves 5 * 4 = 20 bytes, the same amount the save took.
    std::memcpy(allocation, copy, static_cast<size_t>(L + 1) * kElementSize[type]);
    return 0;
}

int cpyRsyspgDataBlock(uint64_t L, uint64_t S, void** slot, KxWorkIndex index, int type, int kind)
{
    bool known = false;
    void* allocation = allocationOf(L, index, type, &known);
    if (!known) return kFatal;
    switch (kind) {
    case 0: return cpyDataBlockToRsyspg(L, S, allocation, *slot, type);
    case 1: return cpyRsyspgToDataBlock(L, S, slot, allocation, type);
    case 2: std::free(*slot), *slot = nullptr; return 0;
    default: return kFatal;
    }
}

int setOrResetESimData(ESimData* e, CorvsimFMUState* st, int direction)
{
    // Returns 1 for a missing argument. Otherwise only pointers and counts change hands; no
    // contents are copied and ownership does not move.
    if (!e || !st) return 1;
    Block& b = st->block;
    KxJacobianData& j = b.kxjac;
    if (direction) {
        e->strings = b.stringParBuffers;
        e->stringCount = b.stringParCount;
        e->A = j.jacA, e->B = j.jacB, e->C = j.jacC, e->D = j.jacD;
        e->nx = static_cast<int>(j.jacNx), e->ny = static_cast<int>(j.jacNy);
        e->nu = static_cast<int>(j.jacNu);
        e->inputs = b.inputDerivatives;
        e->inputCount = b.inputDerivativeCount;
    } else {
        b.stringParBuffers = e->strings;
        b.stringParCount = e->stringCount;
        j.jacA = e->A, j.jacB = e->B, j.jacC = e->C, j.jacD = e->D;
        j.jacNx = static_cast<unsigned>(e->nx), j.jacNy = static_cast<unsigned>(e->ny);
        j.jacNu = static_cast<unsigned>(e->nu);
        b.inputDerivatives = e->inputs;
        b.inputDerivativeCount = e->inputCount;
    }
    return 0;
}

int setESimData(ESimData* record, CorvsimFMUState* state) { return setOrResetESimData(record, state, 1); }

int ReSetESimData(ESimData* record, CorvsimFMUState* state) { return setOrResetESimData(record, state, 0); }

int cpyVrxSim(Block* d, const Block* s, int mode)
{
    if (!d) return kFatal;
    if (mode == 2) {
        releaseCopies(d);
        return 0;
    }
    if (!s || (mode != 0 && mode != 1)) return kFatal;
    // This count and the grid pointer below must be read before copyAround, which overwrites both
    // with the source's values.
    const int inputCount = d->inputDerivativeCount;
    double* const ownGrid = d->inputFileRecord.tgrid;
    copyAround(d, s, kKept, sizeof kKept / sizeof kKept[0]);
    /* the record's lists are the destination's own directory's */
    int result = copyDirectory(d, s, mode);
    AcorvsimRecord& r = d->inputFileRecord;
    /* a snapshot shares no output grid; the instance keeps its own */
    r.tgrid = mode == 0 ? ownGrid : nullptr;
    // After the raw copy these lists still point into the source's directory. They are redirected
    // to the destination's own, which would otherwise outlive them or be left with freed memory
    // once the source is released.
    r.initialName = const_cast<char**>(d->addInfo.initialNames);
    r.initialDescription = const_cast<char**>(d->addInfo.initialDescriptions);
    r.initialData = d->addInfo.initialData;
    // Each step runs only if the ones before it succeeded, so the first failure code is the one
    // returned.
    if (result == 0) result = copyHistory(d, s);
    if (result == 0) result = copyStrings(d, s, mode);
    if (result == 0) result = copyJacobians(d, s, mode);
    if (result == 0) result = copyInputTable(d, s, inputCount);
    return result;
}

int GetSetFMUState(Block* instance, CorvsimFMUState** slot, CorvsimFMUState* state, int kind)
{
    if (!instance) return kFatal;
    static const char* const labels[3] = {"setFMUState", "getFMUState", "freeFMUstate"};
    if (kind < 0 || kind > 2) return kFatal;
    Current current(instance);
    if (kind == 2) {
        // Freeing an empty slot counts as success, so releasing the same slot twice does no harm:
        // the first call has set it to null.
        if (!slot || !*slot) return 0;
        releaseState(*slot);
        *slot = nullptr;
        return 0;
    }
    int result = 0;
    bool made = false;
    CorvsimFMUState* st = state;
    if (kind == 0 && !state) {
        /* a missing argument, not a success */
        result = kFatal;
    } else if (kind == 1) {
        if (!slot) {
            result = kFatal;
        } else if (!*slot) {
            // The zeros matter: saveState and releaseState both read null pointers and zero
            // lengths as nothing allocated yet.
            st = static_cast<CorvsimFMUState*>(std::calloc(1, sizeof(CorvsimFMUState)));
            made = st != nullptr;
            if (!st) result = kStorage;
        } else {
            st = *slot;
        }
    }
    if (result == 0) result = kind == 0 ? restoreState(instance, st) : saveState(instance, st);
    if (result == 0) {
        // A new snapshot reaches the caller only once it is complete; after a failure an empty
        // slot stays empty.
        if (kind == 1) *slot = st;
        return 0;
    }
    report(result, labels[kind]);
    // Only a snapshot made in this call is released. One supplied by the caller remains the
    // caller's, even when saving into it failed.
    if (made) releaseState(st);
    return result;
}

int CorvsimGetFMUState(Block* instance, CorvsimFMUState** slot)
{
    return GetSetFMUState(instance, slot, nullptr, 1);
}

int CorvsimSetFMUState(Block* instance, CorvsimFMUState* state)
{
    return GetSetFMUState(instance, nullptr, state, 0);
}

void CorvsimFreeFMUState(Block* instance, CorvsimFMUState** slot)
{
    GetSetFMUState(instance, slot, nullptr, 2);
}

int libkx_tpl_oops(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Messages longer than 511 characters are cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    aprint(1, text);
    return 0;
}

int CorvsimSerializedFMUstateSize(Block* instance, CorvsimFMUState* state, size_t* size)
{
    static const char* const label = "SerializedFMUstateSize";
    Current current(instance);
    if (!state) return say("%s: called with fmuState == NULL\n", label), 1;
    if (!size) return say("%s: called with size == NULL\n", label), 1;
    /* computed for this snapshot: its counts decide the image length */
    size_t bytes = 0;
    // TPL_GETSIZE makes the dump store only the length of the image in bytes, without producing
    // the image.
    const int result =
        packState(label, state, [&](tpl_node* map) { return tpl_dump(map, TPL_GETSIZE, &bytes); });
    *size = result == 0 ? bytes : 0;
    return result;
}

int CorvsimSerializeFMUstate(Block* instance, CorvsimFMUState* state, char* buffer, size_t size)
{
    static const char* const label = "SerializeFMUstate";
    Current current(instance);
    if (!state) return say("%s: called with fmuState == NULL\n", label), 1;
    if (!buffer) return say("%s: called with serializedState == NULL\n", label), 1;
    return packState(label, state, [&](tpl_node* map) {
        // TPL_PREALLOCD writes into the caller's memory instead of allocating. The dump fails if
        // size is smaller than the image, so it should be the value from
        // CorvsimSerializedFMUstateSize for this same snapshot.
        return tpl_dump(map, TPL_MEM | TPL_PREALLOCD, static_cast<void*>(buffer), size);
    });
}

int CorvsimDeSerializeFMUstate(Block* instance, const char* buffer, size_t size,
                               CorvsimFMUState** slot)
{
    static const char* const label = "DeSerializeFMUstate";
    Current current(instance);
    if (!buffer) return say("%s: called with serializedState == NULL\n", label), 1;
    if (!slot) return say("%s: called with FMUstate == NULL\n", label), 1;
    bool made = false;
    // Reading needs a snapshot that already has the right shape. For an empty slot the present
    // state of the instance is saved to provide it, and its contents are then replaced by the
    // image.
    if (!*slot) {
        const int code = CorvsimGetFMUState(instance, slot);
        // The call above cleared the thread's binding on its way out, so it is set again for the
        // work that follows.
        corvsimSetThreadData(instance);
        if (code != 0) {
            say("%s: error when allocating FMUState getFMUState returned with error code %d\n",
                label, code);
            return 1;
        }
        made = true;
    }
    CorvsimFMUState* st = *slot;
    OopsHook hook;
    /* the image goes into scratch of the snapshot's shape first and is
     * taken only whole */
    Image v;
    int result = 0;
    tpl_node* map = nullptr;
    if (!allocateScratch(st, v) || !(map = createTplMap(st, v))) {
        say("%s: createTplMap failed\n", label);
        result = 1;
    } else if (tpl_load(map, TPL_MEM, static_cast<const void*>(buffer), size) != 0 ||
               tpl_unpack(map, 0) != 1 || !fits(st, v)) {
        // One message covers three outcomes: the image could not be loaded, could not be unpacked,
        // or does not fit this snapshot. In each case nothing has been written to the snapshot.
        say("%s: tpl_load failed\n", label);
        result = 1;
    } else {
        commit(st, v);
    }
    if (map) tpl_free(map);
    // Runs after success as well, since commit copies out of the scratch and does not take it
    // over.
    releaseScratch(st, v);
    // A slot that was empty on entry is emptied again after a failure; a snapshot passed in by the
    // caller keeps its former state.
    if (result != 0 && made) CorvsimFreeFMUState(instance, slot);
    return result;
}

}  // extern "C"
