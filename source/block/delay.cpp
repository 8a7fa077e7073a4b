/* delay: continuous, discrete and transport delays over the ring record
 * DelayStruct, the copy and release of delay tables, and the end-of-run reset
 * of the instance data (delayBuffersCloseNew).
 *
 * Process-wide state owned here: the allocator hook of the tests and, in the
 * Windows build, the pool of delay records with its owners and counter.
 *
 * Runtime errors leave by longjmp to the block entry: no object with a
 * destructor may live in these functions; messages use plain char buffers. */
#include "delay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxaux.h"
#include "kxruntime.h"

/* Model constants that a model without delays does not define. */
#ifdef _WIN32
/* A DLL has no usable weak symbols: a unit without delays gets the empty
 * defaults of vrxwin_no_delays.cpp from the runtime archive. */
extern "C" int delayID[];
extern "C" const int delayIDCount;
#else
extern "C" int delayID[] __attribute__((weak));
extern "C" const int delayIDCount __attribute__((weak));
#endif

namespace {

VrxDelayAllocator delayAllocator = nullptr;

void* allocateBlock(size_t count, size_t size)
{
    return delayAllocator ? delayAllocator(count, size) : std::calloc(count, size);
}

/* ---- messages ---------------------------------------------------------------- */

constexpr const char* kLinearizedText =
    "A model using delay is linearized; the results would not be correct.\nIf you really want to "
    "get some results you can set the environment variable, VRX_ENABLE_DELAY_LIN, please contact "
    "support for more information.";

void raiseInvalidRecord(int i, const DelayStruct* d) VRX_NORETURN;
void raiseInvalidRecord(int i, const DelayStruct* d)
{
    char text[256];
    if (d) {
        std::snprintf(text, sizeof text,
                      "Delay-Block No. %d has no valid buffer (size %d, first %d, read %d, last "
                      "%d)\n",
                      i, static_cast<int>(d->size), static_cast<int>(d->first),
                      static_cast<int>(d->read), static_cast<int>(d->last));
    } else {
        std::snprintf(text, sizeof text, "Delay-Block No. %d does not exist\n", i);
    }
    CorvsimError(text);
}

void raisePast(int i, int size, double delayTime) VRX_NORETURN;
void raisePast(int i, int size, double delayTime)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too small "
                  "or DelayTime(=%g sec) too big\nfor chosen simulation settings\nYou might "
                  "increase the double Buffersize=... in corvane/source/kxblock5.c",
                  i, static_cast<double>(size), delayTime);
    CorvsimError(text);
}

void raiseDiscretePast(int i, int size) VRX_NORETURN;
void raiseDiscretePast(int i, int size)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too small "
                  "or too many changes for discrete variable\nfor chosen simulation settings\nYou "
                  "might increase the double Buffersize=... in corvane/source/kxblock5.c",
                  i, static_cast<double>(size));
    CorvsimError(text);
}

void formatAllocationFailure(char* text, size_t length, int size)
{
    std::snprintf(text, length,
                  "Failed to allocate memory for delay.\n You might decrease the number of "
                  "delays\n  or the 'double Buffersize=%d;' in corvane/source/kxblock5.c\n",
                  size);
}

/* ---- ring access ---------------------------------------------------------- */

inline int32_t nextIndex(const DelayStruct& d, int32_t k) { return k + 1 < d.size ? k + 1 : 0; }
inline int32_t previousIndex(const DelayStruct& d, int32_t k) { return k > 0 ? k - 1 : d.size - 1; }

bool holdsBlock(const DelayStruct& d) { return d.x != nullptr && d.size > 0; }

/* Ring indices come from generated code and from restored instance states:
 * every one must lie inside the block before it is used. */
bool indicesInside(const DelayStruct& d)
{
    return d.first >= 0 && d.first < d.size && d.read >= 0 && d.read < d.size && d.last >= 0 &&
           d.last < d.size;
}

bool isValidRing(const DelayStruct& d)
{
    return holdsBlock(d) && d.y == d.x + d.size && indicesInside(d);
}

DelayStruct& recordAt(DelayStruct* delays, int i)
{
    if (!delays || i < 0) raiseInvalidRecord(i, nullptr);
    return delays[i];
}

DelayStruct& checkedRing(DelayStruct* delays, int i)
{
    DelayStruct& d = recordAt(delays, i);
    if (!isValidRing(d)) raiseInvalidRecord(i, &d);
    return d;
}

void raiseTooSmall(int i, int size, int points) VRX_NORETURN;
void raiseTooSmall(int i, int size, int points)
{
    char text[160];
    std::snprintf(text, sizeof text, "Delay-Block No. %d: Buffersize(=%d) too small for %d points\n",
                  i, size, points);
    CorvsimError(text);
}

/* A record about to receive its initial points: it needs a block of at least
 * `points` points; its indices are about to be set. */
DelayStruct& blockForInitialisation(DelayStruct* delays, int i, int points)
{
    DelayStruct& d = recordAt(delays, i);
    if (!holdsBlock(d) || d.y != d.x + d.size) raiseInvalidRecord(i, &d);
    if (d.size < points) raiseTooSmall(i, d.size, points);
    return d;
}

/* Frees the oldest part of a full ring: walking back from 70 % of the ring,
 * every fourth point (j mod 4 == 2) is overwritten by its older neighbour, the
 * kept points close up towards the start, and the oldest point survives as
 * the new first. */
void thin(DelayStruct& d)
{
    const int32_t start =
        static_cast<int32_t>((static_cast<int64_t>(d.first) +
                              static_cast<int64_t>(static_cast<double>(d.size) * 0.7)) %
                             d.size);
    int32_t to = start;
    int32_t from = start;
    int k = 0;
    for (;;) {
        d.x[to] = d.x[from];
        d.y[to] = d.y[from];
        if (from == d.first) {
            d.first = to;
            return;
        }
        from = previousIndex(d, from);
        if (++k == 4) k = 0;
        if (k < 3) to = previousIndex(d, to);
    }
}

/* The newest point before t: the points at or after t are dropped by the
 * caller's write. Walking past the oldest point would enter slots that hold
 * no history, so that is an error, raised before the ring is changed. */
int32_t dropFrom(const DelayStruct& d, double t, int i, int discrete)
{
    int32_t k = d.last;
    while (d.x[k] >= t) {
        if (k == d.first) {
            if (discrete) raiseDiscretePast(i, d.size);
            raisePast(i, d.size, d.delayTime);
        }
        k = previousIndex(d, k);
    }
    return k;
}

int readLinearisationGuard()
{
    BasicICorvsimStruct* iuser = getBasicICorvsimStruct();
    if (iuser && iuser[3] == 2) {
        if (!std::getenv("VRX_ENABLE_DELAY_LIN")) CorvsimError(kLinearizedText);
        iuser[3] = 1;
    }
    return 0;
}

/* Clamped linear interpolation of the transport profile at T between the
 * points j and k (j before k). */
double clampedValue(const DelayStruct& d, int32_t j, int32_t k, double T)
{
    if (d.x[j] >= T) return d.y[j];
    if (T >= d.x[k]) return d.y[k];
    return d.y[j] + (T - d.x[j]) * (d.y[k] - d.y[j]) / (d.x[k] - d.x[j]);
}

/* ---- Windows build: the pool ------------------------------------------------ */

#if VRX_WINDOWS_BUILD
DelayStruct pool[VRX_DELAY_POOL_SIZE];
/* The instance that drew each record: the close of one instance leaves the
 * records of other live instances alone. */
VRXInstanceData* poolOwner[VRX_DELAY_POOL_SIZE];
int poolLast = -1;

VRXInstanceData* currentOwner()
{
    VrxThreadData* record = VRX_GetThreadData();
    return record && record->did ? record->did : &tempData;
}

/* Draws the next pool record with a block of trunc(bufferSize + 0.1) points
 * (at least `minimum`). */
int drawPoolRecord(double bufferSize, int minimum)
{
    if (poolLast > VRX_DELAY_POOL_SIZE - 2) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The maximum number of delays (= %d) is reached.\nNo more delay memory is "
                      "available\n",
                      static_cast<int>(VRX_DELAY_POOL_SIZE));
        CorvsimError(text);
    }
    const double v = bufferSize + 0.1;
    /* The size comes from generated code: it must fit the ring's indices. */
    const int size = (v >= minimum && v < 1073741824.0) ? static_cast<int>(v) : 0;
    double* block = size > 0 ? static_cast<double*>(
                                   delayAllocator ? delayAllocator(2 * static_cast<size_t>(size),
                                                                   sizeof(double))
                                                  : std::malloc(16 * static_cast<size_t>(size)))
                             : nullptr;
    if (!block) {
        char text[256];
        formatAllocationFailure(text, sizeof text, size);
        CorvsimError(text);
    }
    const int k = ++poolLast;
    pool[k] = DelayStruct{block, block + size, 0.0, size, 0, 0, 0};
    poolOwner[k] = currentOwner();
    return k;
}

void closePool(VRXInstanceData* owner)
{
    for (int k = 0; k <= poolLast; ++k) {
        if (poolOwner[k] != owner) continue;
        std::free(pool[k].x);
        pool[k] = DelayStruct{};
        poolOwner[k] = nullptr;
    }
    while (poolLast >= 0 && poolOwner[poolLast] == nullptr) --poolLast;
}
#endif

}  // namespace

/* ---- allocation, copy, release ------------------------------------------------ */

extern "C" void VrxSetDelayAllocator(VrxDelayAllocator allocator) { delayAllocator = allocator; }

extern "C" int allocDelayBuffers(DelayStruct* delays, int n, int size)
{
    if (!delays || n <= 0) return 0;
    for (int k = 0; k < n; ++k) {
        /* A size that cannot index a ring is treated like a failed allocation. */
        double* block = (size > 0 && size < (1 << 30))
                            ? static_cast<double*>(
                                  allocateBlock(2 * static_cast<size_t>(size), sizeof(double)))
                            : nullptr;
        if (!block) {
            /* Leave no half-allocated table behind: the block entry allocates
             * again only when the first record holds no block. */
            for (int j = k - 1; j >= 0; --j) {
                std::free(delays[j].x);
                delays[j].x = nullptr;
                delays[j].y = nullptr;
                delays[j].size = 0;
            }
            char text[256];
            formatAllocationFailure(text, sizeof text, size);
            /* Inside a model call this jumps to the block entry; outside one
             * (instance states) the report returns here. */
            CorvsimErrorLev(text, 2);
            return 1;
        }
        delays[k].x = block;
        delays[k].y = block + size;
        delays[k].size = size;
    }
    return 0;
}

extern "C" int copyDelay(DelayStruct* target, const DelayStruct* source, int n)
{
    if (n <= 0) return 0;
    if (!target || !source) return 1;
    for (int i = 0; i < n; ++i) {
        const DelayStruct& s = source[i];
        DelayStruct& t = target[i];
        /* The copy takes only the source's first half pointer, its size and
         * its indices; the values half is found from the size. */
        if (s.size < 0 || (s.size > 0 && (!s.x || !indicesInside(s)))) return 1;
        const size_t bytes = 16 * static_cast<size_t>(s.size);
        if (t.size != s.size || (bytes > 0 && !t.x)) {
            std::free(t.x);
            t.x = nullptr;
            t.y = nullptr;
            t.size = 0;
            if (bytes > 0) {
                t.x = static_cast<double*>(allocateBlock(bytes / sizeof(double), sizeof(double)));
                if (!t.x) return 1;
            }
        }
        double* block = t.x;
        if (bytes > 0) std::memcpy(block, s.x, bytes);
        t = s;
        t.x = block;
        t.y = block ? block + t.size : nullptr;
    }
    return 0;
}

extern "C" void freeDelay(DelayStruct* delays, uint64_t n)
{
    if (!delays) return;
    for (uint64_t i = 0; i < n; ++i) {
        std::free(delays[i].x);
        delays[i] = DelayStruct{};
    }
}

extern "C" void getDelayStruct(VRXInstanceData* did, DelayStruct** table, uint64_t* count)
{
#if VRX_WINDOWS_BUILD
    /* The records live in the pool, which instance states do not carry. */
    (void)did;
    if (count) *count = 0;
    if (table) *table = pool;
#else
    const int n = vrxInstanceLayout.sizes.nDelays;
    if (count) *count = static_cast<uint64_t>(n > 0 ? n : 0);
    if (table) *table = VRX_delays(did ? did : &tempData);
#endif
}

extern "C" void delayBuffersCloseNew(VRXInstanceData* did)
{
    if (!did) did = &tempData;
#ifdef _WIN32
    if (delayIDCount > 0) {
#else
    if (&delayIDCount && delayID) {
#endif
        for (int k = 0; k < delayIDCount; ++k) delayID[k] = 0;
    }
    VRXResetRunState(did);
#if VRX_WINDOWS_BUILD
    closePool(did);
#else
    const int n = vrxInstanceLayout.sizes.nDelays;
    if (n > 0) freeDelay(VRX_delays(did), static_cast<uint64_t>(n));
#endif
}

extern "C" void delayBuffersClose(void) { delayBuffersCloseNew(&tempData); }

/* ---- continuous delays ----------------------------------------------------- */

extern "C" int delayIni2(DelayStruct* delays, int i, int n, double delayMax, double t0, double y0)
{
    (void)n;
    DelayStruct& d = blockForInitialisation(delays, i, 2);
    d.delayTime = delayMax;
    d.x[0] = t0 - std::fabs(delayMax) - 1000000.0;
    d.x[1] = t0;
    d.y[0] = y0;
    d.y[1] = y0;
    d.first = 0;
    d.last = 1;
    d.read = 1;
    return 1;
}

extern "C" double delayWrite2(DelayStruct* delays, int i, double t, double u)
{
    DelayStruct& d = checkedRing(delays, i);
    d.last = dropFrom(d, t, i, 0);
    d.last = nextIndex(d, d.last);
    if (d.last == d.first) {
        thin(d);
        if (d.last == d.first) {
            /* A ring too small to thin: keep the history intact. */
            d.last = previousIndex(d, d.last);
            raisePast(i, d.size, d.delayTime);
        }
    }
    d.x[d.last] = t;
    d.y[d.last] = u;
    return u;
}

extern "C" double delayRead2(DelayStruct* delays, int i, double delayTime, double t)
{
    DelayStruct& d = checkedRing(delays, i);
    d.delayTime = delayTime;
    const double tr = t - delayTime;
    readLinearisationGuard();
    const double* x = d.x;
    if (tr > x[d.last]) {
        d.read = d.last;
    } else if (tr < x[d.first]) {
        raisePast(i, d.size, delayTime);
    } else if (tr > x[d.read]) {
        do d.read = nextIndex(d, d.read);
        while (tr > x[d.read]);
    } else {
        while (x[d.read] >= tr && d.read != d.first) d.read = previousIndex(d, d.read);
        d.read = nextIndex(d, d.read);
    }
    const int32_t p = previousIndex(d, d.read);
    return d.y[p] + (d.y[d.read] - d.y[p]) * (tr - x[p]) / (x[d.read] - x[p]);
}

extern "C" double delayFunction2(DelayStruct* delays, int i, const char* name, double delayTime,
                                 double delayMax, double t, double u)
{
    if (delayTime > delayMax * 1.00001) {
        char text[600];
        std::snprintf(text, sizeof text, "Delay time %g exceeded maximum delay time %g in \"%.400s\"\n",
                      delayTime, delayMax, name ? name : "");
        CorvsimError(text);
    }
    delayWrite2(delays, i, t, u);
    return delayRead2(delays, i, delayTime, t);
}

/* ---- discrete delays --------------------------------------------------------- */

extern "C" void delayDWrite2(DelayStruct* delays, int i, double u, double t)
{
    DelayStruct& d = checkedRing(delays, i);
    d.last = dropFrom(d, t, i, 1);
    if (d.y[d.last] == u) return;
    d.last = nextIndex(d, d.last);
    if (d.last == d.first) d.first = nextIndex(d, d.first);
    d.x[d.last] = t;
    d.y[d.last] = u;
}

extern "C" int delayDnext2(DelayStruct* delays, int i, double tr, double* tNext)
{
    DelayStruct& d = checkedRing(delays, i);
    const double* x = d.x;
    if (tr >= x[d.last]) {
        d.read = d.last;
        return 0;
    }
    if (x[d.first] > tr) raiseDiscretePast(i, d.size);
    double next;
    if (tr >= x[d.read]) {
        for (;;) {
            const int32_t n = nextIndex(d, d.read);
            next = x[n];
            if (next > tr) break;
            d.read = n;
        }
    } else {
        while (x[d.read] > tr && d.read != d.first) d.read = previousIndex(d, d.read);
        next = x[d.read];
    }
    if (tNext) *tNext = next;
    return 1;
}

namespace {

void initialiseDiscrete(DelayStruct* delays, int* initialised, int i, int n, double delay,
                        double t, double u)
{
    if (!initialised || *initialised != 0) return;
    *initialised = delayIni2(delays, i, n, delay, t, u);
    delays[i].read = 0;
    delays[i].last = 0;
}

}  // namespace

extern "C" double delayDDFunction2(DelayStruct* delays, int* initialised, int i, int n, int write,
                                   int* event, double u, double delay, double t)
{
    initialiseDiscrete(delays, initialised, i, n, delay, t, u);
    int due = 0;
    if (write) {
        delayDWrite2(delays, i, u, t);
        double tNext = 0.0;
        if (delayDnext2(delays, i, t - delay, &tNext)) {
            /* The input changed at tNext, so the delayed output changes at
             * tNext + delay, where the crossing functions of the other form
             * place it too. */
            const double announced = tNext + delay;
            const BasicDCorvsimStruct* duser = corvsimGetThreadData()->basicD;
            const double scale = duser ? duser[3] : 0.0;
            if (announced > t + 4e-14 * (std::fabs(t) + scale)) {
                registerTimeEvent(announced);
            } else {
                due = 1;
            }
        }
    }
    if (event) *event = due;
    const DelayStruct& d = checkedRing(delays, i);
    return d.y[d.read];
}

extern "C" double delayDCFunction2(DelayStruct* delays, int* initialised, int i, int n, int write,
                                   double* crossing, double* z, int* changed, double u,
                                   double delay, double t)
{
    initialiseDiscrete(delays, initialised, i, n, delay, t, u);
    if (write) {
        delayDWrite2(delays, i, u, t);
        const int32_t before = delays[i].read;
        double tNext = 0.0;
        delayDnext2(delays, i, t - delay, &tNext);
        if (delays[i].read != before && changed) *changed = 1;
    }
    const DelayStruct& d = checkedRing(delays, i);
    const double tr = t - delay;
    const double c = tr - d.x[d.read];
    if (crossing) *crossing = c;
    if (z) {
        z[0] = -c;
        z[1] = d.read == d.last ? 1.0 : 1e-16 - (tr - d.x[nextIndex(d, d.read)]);
    }
    return d.y[d.read];
}

/* ---- transport delay --------------------------------------------------------- */

extern "C" int transportIni2(DelayStruct* delays, int i, int n, double X0, double z0)
{
    const int m = n > 0 ? n / 10 : 0;
    /* The profile needs m + 4 points; a smaller block would be overrun. */
    DelayStruct& d = blockForInitialisation(delays, i, m + 4);
    const int result = delayIni2(delays, i, n, 1.0, X0 + 1.0, z0);
    d.x[0] = X0;
    d.x[1] = X0 + 1e-9;
    for (int k = 0; k < m; ++k) d.x[k + 2] = (k + 0.5) / m + X0;
    d.x[m + 2] = (X0 + 1.0) - 1e-9;
    d.x[m + 3] = X0 + 1.0;
    for (int k = 0; k <= m + 3; ++k) d.y[k] = z0;
    d.last = m + 3;
    return result;
}

extern "C" double getXTransport2(DelayStruct* delays, int i, int k)
{
    if (!delays || i < 0) return 1e100;
    const DelayStruct& d = delays[i];
    if (!holdsBlock(d) || k < 0 || k >= d.size) return 1e100;
    return d.x[k];
}

namespace {

/* The outflow interval ends at k; its lower point, previous(k), must be a
 * stored point, never the free slot before the first one. */
int32_t aboveFirst(const DelayStruct& d, int32_t k)
{
    return k == d.first && d.first != d.last ? nextIndex(d, k) : k;
}

/* A record without a block is left alone; one with a block must be a valid
 * ring. Null when the record is to be left alone. */
DelayStruct* transportRecord(DelayStruct* delays, int i)
{
    DelayStruct& d = recordAt(delays, i);
    if (!holdsBlock(d)) return nullptr;
    if (!isValidRing(d)) raiseInvalidRecord(i, &d);
    return &d;
}

void putLeft(DelayStruct& d, double in0, double X)
{
    double* x = d.x;
    double* y = d.y;
    int32_t j = d.first;
    int32_t jn = nextIndex(d, j);
    if (X < x[j]) {
        if (std::fabs(x[jn] - X) >= 1.4 / d.size) {
            const int32_t jp = previousIndex(d, j);
            const bool keep = jp == d.last && 0.7 * std::fabs(in0 - y[jp]) / d.size >
                                                  std::fabs(in0 - y[j]) + std::fabs(in0 - y[jn]);
            if (!keep) {
                j = jp;
                if (jp == d.last) {
                    d.last = previousIndex(d, d.last);
                    if (d.read == jp) d.read = d.last;
                }
            }
        }
    } else if (X > x[j]) {
        while (d.last != j && X > x[jn]) {
            const int32_t nn = nextIndex(d, jn);
            if (nn == d.last) {
                x[jn] = X + 1e-8;
                break;
            }
            if (d.read == j) d.read = jn;
            j = jn;
            jn = nn;
        }
    }
    d.first = j;
    x[j] = X;
    y[j] = in0;
}

void putRight(DelayStruct& d, double in1, double X)
{
    double* x = d.x;
    double* y = d.y;
    const double R = X + 1.0;
    int32_t k = d.last;
    int32_t kp = previousIndex(d, k);
    if (x[k] < R) {
        if (std::fabs(x[kp] - R) >= 1.4 / d.size) {
            const int32_t kn = nextIndex(d, k);
            const bool keep = kn == d.first && 0.7 * std::fabs(in1 - y[kn]) / d.size >
                                                   std::fabs(in1 - y[k]) + std::fabs(in1 - y[kp]);
            if (!keep) {
                k = kn;
                if (kn == d.first) {
                    d.first = nextIndex(d, d.first);
                    if (d.read == kn) d.read = d.first;
                }
            }
        }
    } else if (x[k] > R) {
        while (d.first != k && x[kp] > R) {
            const int32_t kpp = previousIndex(d, kp);
            if (kpp == d.first) {
                x[kp] = X + 0.999999999;
                break;
            }
            if (d.read == k) d.read = kp;
            k = kp;
            kp = kpp;
        }
    }
    d.last = k;
    x[k] = R;
    y[k] = in1;
}

}  // namespace

extern "C" void transportPut2(DelayStruct* delays, int positive, int i, double in0, double in1,
                              double X)
{
    DelayStruct* d = transportRecord(delays, i);
    if (!d) return;
    if (positive)
        putLeft(*d, in0, X);
    else
        putRight(*d, in1, X);
}

extern "C" void transportGet2(DelayStruct* delays, int positive, int i, double* out0,
                              double* out1, double in0, double in1, double X)
{
    DelayStruct* r = transportRecord(delays, i);
    if (!r) {
        if (out0) *out0 = in0;
        if (out1) *out1 = in1;
        return;
    }
    DelayStruct& d = *r;
    const double* x = d.x;
    int32_t k = d.read;
    if (positive) {
        const double T = X + 1.0;
        while (x[k] < T && k != d.last) k = nextIndex(d, k);
        k = aboveFirst(d, k);
        for (int32_t j = previousIndex(d, k); j != d.first && x[j] > T; j = previousIndex(d, k))
            k = j;
    } else {
        const double T = X;
        while (x[k] <= T && k != d.last) k = nextIndex(d, k);
        k = aboveFirst(d, k);
        for (int32_t j = previousIndex(d, k); j != d.first && x[j] >= T; j = previousIndex(d, k))
            k = j;
    }
    d.read = k;
    const int32_t j = previousIndex(d, k);
    if (positive) {
        if (out0) *out0 = in0;
        if (out1) *out1 = clampedValue(d, j, k, X + 1.0);
    } else {
        if (out1) *out1 = in1;
        if (out0) *out0 = clampedValue(d, j, k, X);
    }
}

extern "C" void transportFunction3(DelayStruct* delays, int positive, int i, double* out0,
                                   double* out1, int put, double in0, double in1, double X)
{
    if (put) transportPut2(delays, positive, i, in0, in1, X);
    transportGet2(delays, positive, i, out0, out1, in0, in1, X);
}

/* ---- Windows build: pool entries ---------------------------------------------- */

#if VRX_WINDOWS_BUILD
extern "C" double delayIni(double delayMax, double bufferSize, double t0, double y0)
{
    const int k = drawPoolRecord(bufferSize, 2);
    delayIni2(pool, k, pool[k].size, delayMax, t0, y0);
    return k;
}

extern "C" int transportIni(double bufferSize, double X0, double z0)
{
    const int k = drawPoolRecord(bufferSize, 4);
    transportIni2(pool, k, pool[k].size, X0, z0);
    return k;
}

extern "C" DelayStruct* VrxDelayPool(void) { return pool; }
extern "C" int VrxDelayPoolLast(void) { return poolLast; }
#endif
