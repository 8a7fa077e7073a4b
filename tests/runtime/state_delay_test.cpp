// Instance states of a model with a continuous delay, driven through the
// interface's internal forms: the ring's points travel with a snapshot and
// with its image, damaged ring records and other values an image must not
// carry are refused, result storing refuses every state operation, and a
// snapshot that cannot be allocated fails the instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../host/fmi_state_test_support.h"
#include "delay.h"
#include "fmiCommonFunctions_int.h"
#include "fmiMEFunctions_int.h"
#include "fmiStateFunctions_int.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "tpl.h"

namespace {

// Supplies a tiny model and runs it through the interface to test saving and restoring its state.
// The extern "C" part gives the unit its dimensions, start values and equations; the fixture
// creates instances, steps them with a sine input and takes snapshots and byte images. A snapshot
// is restored or serialized, and the results, the fields or the refusal messages are then
// compared. The message list and the allocation counter outlive a test, so SetUp resets both.
// Tests that need the ring's contents are left out of the Windows build, where the equations pass
// the input straight through.
enum { NX = 1, NU = 1, NY = 2, NW = 1, NP = 1, kRing = 40 };

std::vector<std::string>& messages()
{
    static std::vector<std::string> m;
    return m;
}

// Number of allocations that may still succeed: -1 means no limit, 0 makes the next one fail.
long& allocationsLeft()
{
    static long n = -1;
    return n;
}

void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, message);
    vsnprintf(text, sizeof text, message, ap);
    va_end(ap);
    messages().push_back(text);
}

void* allocate(size_t n, size_t size)
{
    if (allocationsLeft() == 0) return nullptr;
    if (allocationsLeft() > 0) --allocationsLeft();
    // A zero count or size is raised to 1, because calloc may return null for an empty request and
    // that would look like a failure.
    return calloc(n ? n : 1, size ? size : 1);
}

const fmi2CallbackFunctions kCallbacks = {logger, allocate, free, nullptr, nullptr};
// Has to stay the same text as GUIDString below, against which the interface compares it at
// instantiation.
const char* const kGuid = "{5ea7e000-0000-4000-8000-0000000000d1}";

bool saw(const std::string& text)
{
    for (const std::string& m : messages())
        if (m == text) return true;
    return false;
}

}  // namespace

// One delay record and one auxiliary string.
VRX_DEFINE_INSTANCE_LAYOUT(0, 1, 0, 1, 0, 1, 0, 0, 0, 0);

extern "C" {

const char GUIDString[] = "{5ea7e000-0000-4000-8000-0000000000d1}";
const int FMIClockValueReferences_[] = {0};
const int FMIClockFirstValueReferences_[] = {0};
const int fmiClockedStates = 0;
const int QJacobianDefined_ = 0;
// A ring of 40 points takes 80 doubles in one block, the x values first and the y values after
// them.
const int Buffersize = kRing;
const int QNLmax = 0;
// One element although QNLmax is 0, since C++ has no arrays of length zero.
int QNLfunc[1];
int QNLjac[1];
int QNLcalls[1];

void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons,
                   int* dae)
{
    *nx = NX, *nx2 = 0, *nu = NU, *ny = NY, *nw = NW, *np = NP, *nrel = 0, *ncons = 0, *dae = 0;
}

void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae)
{
    GetDimensions(nx, nx2, nu, ny, nw, np, nrel, ncons, dae);
    *nsp = 1;
    *nrel2 = 0;
}

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = *a2 = *a3 = *a4 = *a5 = *a6 = *a7 = *a8 = *a9 = *a10 = 0;
}

void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae, int* nd1, int* nd2)
{
    GetDimensions2(nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae);
    *nd1 = 0;
    *nd2 = 0;
}

// Each array is filled only when its pointer is given, so a caller may ask for some of the start
// values.
void declare__0(double* x, double* dp, double* u, char** CUSER, int*, int, int, int, int, int, int,
                int, void*)
{
    if (CUSER) CUSER[0] = const_cast<char*>("start");
    if (x) x[0] = 1.0;
    if (dp) dp[0] = 0.3;
    if (u) u[0] = 0.0;
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
}

// Y[0] is the input delayed by DP[0]; Y[1] counts the evaluations; X[0]
// follows the delayed input.
void equations_(int* idemand, int* icall, double* time, double* X, double*, double* U, double* DP,
                int*, int*, double* F, double* Y, double* W, double*, double*, int*, char**,
                VRXInstanceData* did, int*, int)
{
#if !VRX_WINDOWS_BUILD
    DelayStruct* d = VRX_delays(did);
    // The ring has to be set up during initialization before the delay call below can read from
    // it.
    if (did->initial) delayIni2(d, 0, 1, 1.0, *time, U[0]);
    Y[0] = delayFunction2(d, 0, "delay", DP[0], 1.0, *time, U[0]);
    VRXSetAuxString(did, "text", 0);
#else
    (void)did, (void)time, (void)DP;
    Y[0] = U[0];
#endif
    // W[0] carries the count from one evaluation to the next. A restore that missed W would
    // therefore show up in Y[1] even if the delayed output agreed.
    W[0] += 1.0;
    Y[1] = W[0];
    F[0] = Y[0] - X[0];
    // Raises the level reached to the one demanded, but to 3 at most: a demand of 5 at level 1
    // gives 3, and a demand of 2 at level 3 changes nothing.
    if (*idemand > *icall) *icall = *idemand > 3 ? 3 : *idemand;
}

}  // extern "C"

namespace {

// kY1 differs from kY0 in the lowest bit, which selects Y[1] instead of Y[0].
constexpr fmi2ValueReference kU = (5u << 24), kY0 = (1u << 28) | (4u << 24),
                             kY1 = (1u << 28) | (4u << 24) | 1u;

// Owns the instances and snapshots that a test makes through its helpers. TearDown frees the
// snapshots first, because freeing one is a call on an instance that must still exist; the first
// instance serves for them all.
class DelayState : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages().clear();
        allocationsLeft() = -1;
    }
    void TearDown() override
    {
        for (fmi2FMUstate& s : states) fmiFreeFMUstate_(instances.empty() ? nullptr : instances[0], &s);
        for (ModelInstance* m : instances) fmiFreeInstance_(m);
    }

    ModelInstance* instantiate()
    {
        ModelInstance* m = static_cast<ModelInstance*>(
            fmiInstantiate_("delay", fmi2ModelExchange, kGuid, nullptr, &kCallbacks, 0, 0));
        if (m) instances.push_back(m);
        return m;
    }

    // An instance in continuous-time mode at time 0.
    ModelInstance* running()
    {
        // The calls below follow the mode order of the FMI standard: initialization, event mode
        // with one update of the discrete states, then continuous time.
        ModelInstance* m = instantiate();
        if (!m) return nullptr;
        EXPECT_EQ(fmiSetupExperiment_(m, 0, 0.0, 0.0, 0, 0.0), fmi2OK);
        EXPECT_EQ(fmiEnterInitializationMode_(m), fmi2OK);
        EXPECT_EQ(fmiExitInitializationMode_(m), fmi2OK);
        fmi2EventInfo info{};
        EXPECT_EQ(fmiNewDiscreteStates_(m, &info), fmi2OK);
        EXPECT_EQ(fmiEnterContinuousTimeMode_(m), fmi2OK);
        return m;
    }

    // Moves the instance along with a sine input; the delayed output and the
    // evaluation count at each point.
    std::vector<double> drive(ModelInstance* m, double from, double to, double shift = 0.0)
    {
        std::vector<double> out;
        // The 1e-9 keeps the last point despite the rounding that builds up in t. From 3.0 to 4.0
        // there are 20 points, so 40 values are returned.
        for (double t = from + 0.05; t <= to + 1e-9; t += 0.05) {
            EXPECT_EQ(fmiSetTime_(m, t), fmi2OK);
            const double u = std::sin(5.0 * t) + shift;
            EXPECT_EQ(fmiSetReal_(m, &kU, 1, &u), fmi2OK);
            double y[2];
            const fmi2ValueReference r[2] = {kY0, kY1};
            EXPECT_EQ(fmiGetReal_(m, r, 2, y), fmi2OK);
            out.push_back(y[0]);
            out.push_back(y[1]);
        }
        return out;
    }

    fmi2FMUstate snapshot(ModelInstance* m)
    {
        // A null handle asks for a new snapshot. The address of the last element is used for this
        // one call only, since a later push_back may move the vector's storage; callers get a copy
        // of the handle.
        states.push_back(nullptr);
        EXPECT_EQ(fmiGetFMUstate_(m, &states.back()), fmi2OK);
        return states.back();
    }

    statetest::Bytes image(ModelInstance* m, fmi2FMUstate s)
    {
        size_t n = 0;
        EXPECT_EQ(fmiSerializedFMUstateSize_(m, s, &n), fmi2OK);
        statetest::Bytes b(n);
        EXPECT_EQ(fmiSerializeFMUstate_(m, s, reinterpret_cast<fmi2Byte*>(b.data()), n), fmi2OK);
        return b;
    }

    std::vector<ModelInstance*> instances;
    std::vector<fmi2FMUstate> states;
};

#if !VRX_WINDOWS_BUILD

TEST_F(DelayState, TheRingTravelsWithTheSnapshotAndItsImage)
{
    ModelInstance* m = running();
    ASSERT_NE(m, nullptr);
    // Sixty steps of 0.05 are more than the 40 points the ring can hold.
    drive(m, 0.0, 3.0);  // the ring of 40 points has been thinned by now
    fmi2FMUstate s = snapshot(m);
    const std::vector<double> first = drive(m, 3.0, 4.0);
    // Another input history in between: the ring then holds other points.
    drive(m, 4.0, 6.0, 1.0);
    ASSERT_EQ(fmiSetFMUstate_(m, s), fmi2OK);
    // Exact equality is meant: the same ring, states and evaluation count must lead to the same
    // doubles.
    EXPECT_EQ(drive(m, 3.0, 4.0), first);

    const statetest::Bytes bytes = image(m, s);
    ModelInstance* fresh = running();
    ASSERT_NE(fresh, nullptr);
    // Gives the second instance a different history, so a match below cannot come from its own
    // points.
    drive(fresh, 0.0, 0.5, 2.0);
    DelayStruct* own = VRX_delays(fresh->did);
    const double* block = own[0].x;
    fmi2FMUstate t = nullptr;
    ASSERT_EQ(fmiDeSerializeFMUstate_(fresh, reinterpret_cast<const fmi2Byte*>(bytes.data()),
                                      bytes.size(), &t),
              fmi2OK);
    states.push_back(t);
    ASSERT_EQ(fmiSetFMUstate_(fresh, t), fmi2OK);
    EXPECT_EQ(own[0].x, block) << "the instance keeps its own ring";
    EXPECT_EQ(own[0].y, block + kRing);
    // The image holds instance data written by another instance, so a pointer in it must be set to
    // this instance's own block again.
    EXPECT_EQ(fresh->did->basicD, fresh->DUSER);
    EXPECT_EQ(drive(fresh, 3.0, 4.0), first);
    EXPECT_STREQ(VRXGetAuxStr(fresh->did, 0), "text");
}

TEST_F(DelayState, ASnapshotBeforeTheFirstEvaluationGivesTheInstanceItsRings)
{
    ModelInstance* m = instantiate();
    ASSERT_NE(m, nullptr);
    // Nothing has been evaluated yet, so the ring has no storage; taking the snapshot is what
    // provides it.
    ASSERT_EQ(VRX_delays(m->did)[0].size, 0);
    snapshot(m);
    EXPECT_EQ(VRX_delays(m->did)[0].size, kRing);
}

// Offsets of fields inside the image's instance data.
struct Damage {
    const char* what;
    size_t offset;  // from the start of the instance data
    int32_t value;
};

TEST_F(DelayState, ImagesWithValuesTheUnitNeverWritesAreRefused)
{
    ModelInstance* m = running();
    ASSERT_NE(m, nullptr);
    drive(m, 0.0, 1.0);
    fmi2FMUstate s = snapshot(m);
    const statetest::Bytes good = image(m, s);
    const statetest::Walk w = statetest::walk(good);
    ASSERT_TRUE(w.ok);
    // The binary block starts with a four-byte length, and the instance data follows it.
    const size_t did = w.blobAt + 4;
    const size_t ring = vrxLayout()->delays;
    const size_t aux = vrxLayout()->auxStrings;
    const Damage cases[] = {
        {"ring size over Buffersize", ring + offsetof(DelayStruct, size), kRing + 1},
        {"negative ring size", ring + offsetof(DelayStruct, size), -1},
        {"first outside the ring", ring + offsetof(DelayStruct, first), kRing},
        {"read outside the ring", ring + offsetof(DelayStruct, read), -1},
        {"last outside the ring", ring + offsetof(DelayStruct, last), kRing + 7},
        {"timer count", offsetof(VRXInstanceData, timerCount), 1000},
    };
    // A valid snapshot is the destination of the damaged images. Its image is kept to show further
    // down that refused loads left it as it was.
    fmi2FMUstate target = snapshot(m);
    const statetest::Bytes before = image(m, target);
    for (const Damage& d : cases) {
        statetest::Bytes bad = good;
        std::memcpy(bad.data() + did + d.offset, &d.value, sizeof d.value);
        messages().clear();
        EXPECT_EQ(fmiDeSerializeFMUstate_(m, reinterpret_cast<const fmi2Byte*>(bad.data()),
                                          bad.size(), &target),
                  fmi2Warning)
            << d.what;
        EXPECT_TRUE(saw("fmi2DeSerializeFMUstate: tpl_load failed")) << d.what;
    }
    // Texts that do not end inside their buffers.
    for (size_t at : {did + aux, did + offsetof(VRXInstanceData, resourcesPath)}) {
        statetest::Bytes bad = good;
        // The whole buffer is overwritten, so no terminator remains inside it.
        const size_t length = at == did + aux ? VRX_AUX_STRING_LENGTH : VRX_RESOURCES_PATH_LENGTH;
        std::memset(bad.data() + at, 'x', length);
        EXPECT_EQ(fmiDeSerializeFMUstate_(m, reinterpret_cast<const fmi2Byte*>(bad.data()),
                                          bad.size(), &target),
                  fmi2Warning);
    }
    // A mode outside 0 to 7 and result storing switched on. The mode is the
    // second integer after the time, which follows the texts.
    const size_t texts = 140 + 8 * (2 + 2 + 2 + 2 + 3 + 2 + 1 + 2 + 1 + 1);
    // A text is stored as a four-byte word holding its length plus one, then its characters; a
    // null text is the word 0 alone. After both texts come the time with 8 bytes and icall with 4.
    // For "start" the word is 6, so the mode lies at 284 + 4 + 5 + 4 + 8 + 4 = 309.
    const size_t modeAt = texts + 4 + (statetest::word(good, texts) - 1) + 4 + 8 + 4;
    for (const int32_t value : {8, -1}) {
        statetest::Bytes bad = good;
        std::memcpy(bad.data() + modeAt, &value, 4);
        EXPECT_EQ(fmiDeSerializeFMUstate_(m, reinterpret_cast<const fmi2Byte*>(bad.data()),
                                          bad.size(), &target),
                  fmi2Warning);
    }
    {
        statetest::Bytes bad = good;
        const int32_t on = 1;
        // Two integers after the mode, past terminatedByModel, lies resultStoring.
        std::memcpy(bad.data() + modeAt + 8, &on, 4);
        EXPECT_EQ(fmiDeSerializeFMUstate_(m, reinterpret_cast<const fmi2Byte*>(bad.data()),
                                          bad.size(), &target),
                  fmi2Warning);
    }
    EXPECT_EQ(image(m, target), before);
    {
        // The unchanged image at the computed offset is the one the unit wrote.
        int32_t mode = -1;
        // Confirms the offset arithmetic. If it were off, the refusals above could have come from
        // damage to some other field.
        std::memcpy(&mode, good.data() + modeAt, 4);
        EXPECT_EQ(mode, VRX_MODE_CONTINUOUS);
    }
    // An empty ring is a state the unit can be in.
    statetest::Bytes empty = good;
    const int32_t zero = 0;
    std::memcpy(empty.data() + did + ring + offsetof(DelayStruct, size), &zero, 4);
    EXPECT_EQ(fmiDeSerializeFMUstate_(m, reinterpret_cast<const fmi2Byte*>(empty.data()),
                                      empty.size(), &target),
              fmi2OK);
}

TEST_F(DelayState, TextsOfAnImageGoIntoTheSnapshotsOwnBuffers)
{
    ModelInstance* m = running();
    ASSERT_NE(m, nullptr);
    drive(m, 0.0, 0.5);
    ModelInstance* s = static_cast<ModelInstance*>(snapshot(m));
    fmi2FMUstate target = snapshot(m);
    char* const buffer = static_cast<ModelInstance*>(target)->CUSER[0];

    // An image written with the unit's own format whose text is longer than
    // a string variable can hold.
    std::string longText(600, 'q');
    char* texts[2] = {&longText[0], nullptr};
    double* delays = static_cast<double*>(calloc(2 * kRing, sizeof(double)));
    const DelayStruct& ring = VRX_delays(s->did)[0];
    // One copy from x takes the y values too, because they directly follow the x values.
    std::memcpy(delays, ring.x, 2 * kRing * sizeof(double));
    tpl_buffer blob{s->did, static_cast<uint32_t>(vrxInstanceDataSize())};
    // The arguments must keep the order and types of vrxStateFormat, which tpl cannot check
    // through a variable argument list. The array lengths are the model's dimensions plus one: 2
    // for NX = 1, 3 for NY = 2, and 1 where the model has none.
    tpl_node* map = tpl_map(vrxStateFormat, &s->toleranceDefined, &s->tolerance, &s->loggingOn,
                            s->X, 2, s->F, 2, s->DP, 2, s->U, 2, s->Y, 3, s->W, 2, s->QZ, 1,
                            s->nominal, 2, s->disc1, 1, s->disc2, 1, texts, 2, &s->time, &s->icall,
                            &s->mode, &s->terminatedByModel, &s->resultStoring, &s->valuesChanged,
                            &s->newDiscreteStatesNeeded, &s->jacobianStale, &s->forceEvaluation,
                            &s->inputChanged, &s->firstCallAfterEvent, &s->eventUpdateStarted,
                            &s->fixedStepCount, &s->nextResultSampleTime, &s->clockedStates,
                            s->DUSER, s->IUSER, &blob, delays, 2 * kRing);
    ASSERT_NE(map, nullptr);
    void* image = nullptr;
    size_t size = 0;
    ASSERT_EQ(tpl_pack(map, 0), 0);
    ASSERT_EQ(tpl_dump(map, TPL_MEM, &image, &size), 0);
    tpl_free(map);
    free(delays);
    EXPECT_EQ(fmiDeSerializeFMUstate_(m, static_cast<const fmi2Byte*>(image), size, &target), fmi2OK);
    // The dump is a separate block from malloc that belongs to the caller; freeing the map does
    // not release it.
    free(image);
    ModelInstance* t = static_cast<ModelInstance*>(target);
    EXPECT_EQ(t->CUSER[0], buffer) << "the snapshot keeps its own text buffer";
    // Of the 600 characters, the 500 that a string variable can hold remain.
    EXPECT_EQ(std::string(t->CUSER[0]), std::string(500, 'q'));
    EXPECT_EQ(t->CUSER[1], nullptr);
    EXPECT_EQ(t->time, s->time);
}

TEST_F(DelayState, ResultStoringRefusesEveryStateOperation)
{
    ModelInstance* m = running();
    ASSERT_NE(m, nullptr);
    fmi2FMUstate s = snapshot(m);
    const statetest::Bytes bytes = image(m, s);
    const double time = m->time;
    __enableResultStoring(m);
    // Cleared before the table below, whose initializers make the five calls; their messages are
    // looked up afterwards.
    messages().clear();
    size_t n = 0;
    statetest::Bytes buffer(bytes.size());
    fmi2FMUstate other = nullptr;
    const struct {
        fmi2Status status;
        const char* name;
    } cases[] = {
        {fmiGetFMUstate_(m, &other), "fmi2GetFMUstate"},
        {fmiSetFMUstate_(m, s), "fmi2SetFMUstate"},
        {fmiSerializedFMUstateSize_(m, s, &n), "fmi2SerializedFMUstateSize"},
        {fmiSerializeFMUstate_(m, s, reinterpret_cast<fmi2Byte*>(buffer.data()), buffer.size()),
         "fmi2SerializeFMUstate"},
        {fmiDeSerializeFMUstate_(m, reinterpret_cast<const fmi2Byte*>(bytes.data()), bytes.size(),
                                 &other),
         "fmi2DeSerializeFMUstate"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.status, fmi2Warning) << k.name;
        const std::string text = std::string(k.name) +
                                 " failed, FMU uses internal result generation; this is not possible "
                                 "to combine with " + k.name;
        EXPECT_TRUE(saw(text)) << text;
    }
    // A refused call leaves its outputs alone: no snapshot, no size, and the instance's time is
    // unchanged.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m->time, time);
    m->resultStoring = 0;  // never set up: nothing to tear down
}

#endif

TEST_F(DelayState, ASnapshotThatCannotBeAllocatedFailsTheInstance)
{
    ModelInstance* m = running();
    ASSERT_NE(m, nullptr);
    // With 0 the first allocation fails; with 3 and 12 the failure comes after parts of the
    // snapshot exist, so an unfinished one has to be given up as well.
    for (long left : {0L, 3L, 12L}) {
        allocationsLeft() = left;
        messages().clear();
        fmi2FMUstate s = nullptr;
        EXPECT_EQ(fmiGetFMUstate_(m, &s), fmi2Error) << left;
        EXPECT_EQ(s, nullptr);
        EXPECT_TRUE(saw("memory allocation failed"));
        // The instance stays terminated for the following rounds, where the request must still get
        // as far as the failing allocation.
        EXPECT_EQ(m->mode, VRX_MODE_TERMINATED);
        allocationsLeft() = -1;
    }
}

}  // namespace
