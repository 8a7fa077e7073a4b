// Serialised instance states through the test host: the image layout of the
// Linux build (on the fixture and, element by element, on kalmo), the image
// size computed for each snapshot, the buffer that is one byte short or long,
// images that are truncated, damaged or written by another unit, which are
// refused without touching the snapshot, and kalmo continuing from a restored
// or deserialised state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fmi_state_test_support.h"
#include "fmi_test_support.h"
#include "fmuhost.h"
#include "host_test_support.h"

namespace {

using statetest::Bytes;

const char* const kLinuxFormat =
    "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiS(fffff)S(iiiiiiiiiiiii)Bf#";
const char* const kWindowsFormat = "f#f#f#f#f#f#f#f#f#f#s#fiiUiiiiS(ffff)S(iiiiiiiiiii)BU";

class Image : public fmitest::UnitTest {
protected:
    explicit Image(const char* unitName = "testmodel") : fmitest::UnitTest(unitName) {}

    void TearDown() override
    {
        for (fmi2FMUstate& s : states) unit.fmi2FreeFMUstate(c, &s);
        fmitest::UnitTest::TearDown();
    }

    // A continuous-time instance at t = 0.4 with states (0.8, 0.1) and a text.
    void prepare()
    {
        instantiate(fmi2ModelExchange, false);
        driveTo(6);
        ASSERT_EQ(unit.fmi2SetTime(c, 0.4), fmi2OK);
        const double x[2] = {0.8, 0.1};
        ASSERT_EQ(unit.fmi2SetContinuousStates(c, x, 2), fmi2OK);
        const fmi2ValueReference r = fmitest::kText;
        const char* text = "image text";
        ASSERT_EQ(unit.fmi2SetString(c, &r, 1, &text), fmi2OK);
    }

    fmi2FMUstate snapshot()
    {
        states.push_back(nullptr);
        EXPECT_EQ(unit.fmi2GetFMUstate(c, &states.back()), fmi2OK) << rec.dump();
        return states.back();
    }

    Bytes image(fmi2FMUstate s) { return statetest::writeImage(unit, c, s, rec); }

    fmi2Status load(const Bytes& b, fmi2FMUstate* s, size_t size)
    {
        return unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(b.data()), size, s);
    }

    std::vector<fmi2FMUstate> states;
};

TEST_F(Image, LinuxLayout)
{
    prepare();
    const Bytes b = image(snapshot());
    ASSERT_GT(b.size(), 140u);
    EXPECT_EQ(std::memcmp(b.data(), "tpl", 3), 0);
    EXPECT_EQ(b[3], 2);
    EXPECT_EQ(statetest::word(b, 4), b.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 8), kLinuxFormat);
    EXPECT_EQ(std::strlen(kLinuxFormat), 67u);
    // nx 2, np 2, nu 2, ny 4, nw 4, nz 2, no discrete states, one text, one
    // delay ring of 100 points.
    const uint32_t counts[12] = {3, 3, 3, 3, 5, 5, 3, 3, 1, 1, 2, 200};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(statetest::word(b, 76 + 4 * k), counts[k]) << k;
    const statetest::Walk w = statetest::walk(b);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data, 124u);
    double x[2];
    std::memcpy(x, b.data() + 140, sizeof x);
    EXPECT_EQ(x[0], 0.8);
    EXPECT_EQ(x[1], 0.1);
    EXPECT_EQ(w.lastArray + 200 * 8, b.size()) << "the delay data come last";
    EXPECT_GT(w.blobLength, 0u);
}

TEST_F(Image, BufferOneByteShortIsRefusedAndLeftUntouched)
{
    prepare();
    fmi2FMUstate s = snapshot();
    size_t n = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, s, &n), fmi2OK);
    Bytes b(n - 1, 0xA5);
    EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(b.data()), b.size()),
              fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2SerializeFMUstate: tpl_dump failed");
    EXPECT_EQ(b, Bytes(n - 1, 0xA5));
    // A longer buffer takes the image at its start.
    Bytes longer(n + 1, 0xA5);
    EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(longer.data()), n + 1),
              fmi2OK);
    EXPECT_EQ(Bytes(longer.begin(), longer.end() - 1), image(s));
}

TEST_F(Image, RefusedImagesLeaveTheSnapshotAsItWas)
{
    prepare();
    fmi2FMUstate s = snapshot();
    const Bytes good = image(s);
    // A second snapshot at another point, which the refused images must not touch.
    ASSERT_EQ(unit.fmi2SetTime(c, 0.9), fmi2OK);
    fmi2FMUstate target = snapshot();
    const Bytes before = image(target);

    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(load(longer, &target, longer.size()), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DeSerializeFMUstate: tpl_load failed");

    const size_t cuts[] = {0, 1, 3, 8, 9, 75, 76, 123, 124, 140, good.size() / 2,
                           good.size() - 1601, good.size() - 8, good.size() - 1};
    for (size_t n : cuts) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        cut.push_back(0);  // never an empty vector
        rec.messages.clear();
        EXPECT_EQ(load(cut, &target, n), fmi2Warning) << n;
        EXPECT_EQ(lastProblem(), "fmi2DeSerializeFMUstate: tpl_load failed") << n;
    }

    // Every bit of the header, the format string and the counts matters, but
    // for the flag of the text encoding (an older encoding reads the one
    // null text as an empty one).
    const statetest::Walk w = statetest::walk(good);
    for (size_t i = 0; i < w.data; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            if (i == 3 && bit == 1) continue;
            Bytes bad = good;
            bad[i] ^= static_cast<unsigned char>(1u << bit);
            EXPECT_EQ(load(bad, &target, bad.size()), fmi2Warning) << i << ":" << bit;
        }

    // A length of the instance data that is not the unit's own.
    Bytes blob = good;
    blob.erase(blob.begin() + static_cast<long>(w.blobAt + 4 + 64),
               blob.begin() + static_cast<long>(w.blobAt + 4 + 72));
    const uint32_t shorter = w.blobLength - 8, total = static_cast<uint32_t>(blob.size());
    std::memcpy(blob.data() + w.blobAt, &shorter, 4);
    std::memcpy(blob.data() + 4, &total, 4);
    EXPECT_EQ(load(blob, &target, blob.size()), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DeSerializeFMUstate: tpl_load failed");

    EXPECT_EQ(image(target), before) << "a refused image changed the snapshot";

    // Refused into no snapshot, an image hands none back: an empty one would
    // restore an instance that was never initialised.
    fmi2FMUstate none = nullptr;
    EXPECT_EQ(load(longer, &none, longer.size()), fmi2Warning);
    EXPECT_EQ(none, nullptr);

    // The good image still goes into the same record.
    const fmi2FMUstate same = target;
    EXPECT_EQ(load(good, &target, good.size()), fmi2OK) << rec.dump();
    EXPECT_EQ(target, same);
    std::string why;
    EXPECT_TRUE(statetest::sameButAddresses(image(target), good, 8, &why)) << why;
}

// The serialiser's own reasons go to the instance's logger, each before the
// failure of the operation that called it, and nothing to standard error.
TEST_F(Image, SerialiserMessagesReachTheInstancesLogger)
{
    prepare();
    fmi2FMUstate s = snapshot();
    const Bytes good = image(s);
    Bytes foreign = good;
    foreign[8] = 'u';  // another format string, with characters an image may hold

    struct Case {
        const char* what;
        Bytes bytes;
        std::string reason;
        const char* failure;
    } cases[] = {
        {"cut to its first 8 bytes", Bytes(good.begin(), good.begin() + 8), "not a valid tpl file",
         "fmi2DeSerializeFMUstate: tpl_load failed"},
        {"another format string", foreign, "format signature mismatch",
         "fmi2DeSerializeFMUstate: tpl_load failed"},
        {"a buffer one byte short", Bytes(good.size() - 1),
         "tpl_dump: buffer too small, need " + std::to_string(good.size()) + " bytes",
         "fmi2SerializeFMUstate: tpl_dump failed"},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        rec.messages.clear();
        testing::internal::CaptureStderr();
        fmi2FMUstate t = s;
        if (k.bytes.size() == good.size() - 1)
            EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(k.bytes.data()),
                                                 k.bytes.size()),
                      fmi2Warning);
        else
            EXPECT_EQ(load(k.bytes, &t, k.bytes.size()), fmi2Warning);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(rec.messages.size(), 2u) << rec.dump();
        EXPECT_EQ(rec.messages[0].text, k.reason);
        EXPECT_EQ(rec.messages[0].instance, rec.messages[1].instance);
        EXPECT_EQ(rec.messages[0].status, fmi2Warning);
        EXPECT_EQ(rec.messages[1].text, k.failure);
    }
}

TEST_F(Image, DamagedImagesNeverHurtTheUnit)
{
    // Random damage anywhere: an image is refused or taken; a taken one is
    // restored and evaluated (any status), under the sanitizers.
    prepare();
    const Bytes good = image(snapshot());
    fmi2FMUstate target = snapshot();
    std::mt19937 random(20261217);
    int taken = 0;
    for (int k = 0; k < 300; ++k) {
        Bytes bad = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int j = 0; j < changes; ++j) {
            // Mostly within the first kilobytes, where the structure is.
            const size_t span = random() % 2 ? 2048 : bad.size();
            bad[random() % span] ^= static_cast<unsigned char>(1 + random() % 255);
        }
        rec.messages.clear();
        if (load(bad, &target, bad.size()) != fmi2OK) continue;
        ++taken;
        unit.fmi2SetFMUstate(c, target);
        double y[4];
        const fmi2ValueReference r[] = {fmitest::kY0, fmitest::kY1, fmitest::kY2, fmitest::kY3};
        unit.fmi2GetReal(c, r, 4, y);
        Bytes again(bad.size() + 64);
        unit.fmi2SerializeFMUstate(c, target, reinterpret_cast<fmi2Byte*>(again.data()), again.size());
    }
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 300);
}

TEST_F(Image, ImagesOfOtherUnitsAreRefused)
{
    prepare();
    const Bytes own = image(snapshot());

    fmuhost::Unit cosim, windows;
    hosttest::loadShared("cosimmodel", &cosim);
    hosttest::loadShared("testmodelwin", &windows);
    struct Foreign {
        fmuhost::Unit* unit;
        const char* guid;
    } units[] = {{&cosim, "{c051c051-0000-4000-8000-000000000002}"}, {&windows, fmitest::kGuid}};
    for (const Foreign& f : units) {
        fmi2Component o = f.unit->fmi2Instantiate("other", fmi2ModelExchange, f.guid, "",
                                                  &rec.functions, fmi2False, fmi2False);
        ASSERT_NE(o, nullptr) << rec.dump();
        fmi2FMUstate s = nullptr;
        EXPECT_EQ(f.unit->fmi2DeSerializeFMUstate(o, reinterpret_cast<const fmi2Byte*>(own.data()),
                                                  own.size(), &s),
                  fmi2Warning);
        EXPECT_TRUE(rec.saw("fmi2DeSerializeFMUstate: tpl_load failed")) << rec.dump();
        // Its own image comes back the other way refused as well.
        ASSERT_EQ(f.unit->fmi2GetFMUstate(o, &s), fmi2OK);
        size_t n = 0;
        ASSERT_EQ(f.unit->fmi2SerializedFMUstateSize(o, s, &n), fmi2OK);
        Bytes theirs(n);
        ASSERT_EQ(f.unit->fmi2SerializeFMUstate(o, s, reinterpret_cast<fmi2Byte*>(theirs.data()), n),
                  fmi2OK);
        if (f.unit == &windows) {
            EXPECT_STREQ(reinterpret_cast<const char*>(theirs.data() + 8), kWindowsFormat);
        }
        fmi2FMUstate mine = nullptr;
        EXPECT_EQ(load(theirs, &mine, theirs.size()), fmi2Warning);
        EXPECT_EQ(lastProblem(), "fmi2DeSerializeFMUstate: tpl_load failed");
        states.push_back(mine);
        f.unit->fmi2FreeFMUstate(o, &s);
        f.unit->fmi2FreeInstance(o);
    }
}

// tresk in co-simulation integrates a dummy state from its initialisation on,
// so its images grow by three doubles (state, derivative, nominal value).
class TreskImage : public ::testing::Test {
protected:
    void SetUp() override { hosttest::loadShared("tresk", &unit); }
    fmuhost::Unit unit;
    fmuhost::Recorder rec;
};

TEST_F(TreskImage, SizeIsComputedForEachSnapshot)
{
    fmi2Component c = unit.fmi2Instantiate("tresk", fmi2CoSimulation,
                                           "{f0b9ad6a-61ef-4411-a683-3051577cc540}", "",
                                           &rec.functions, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr) << rec.dump();
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
    fmi2FMUstate early = nullptr, late = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &early), fmi2OK);
    size_t before = 0, after = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, early, &before), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &late), fmi2OK);
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, late, &after), fmi2OK);
    EXPECT_EQ(after, before + 24);
    Bytes b(after);
    EXPECT_EQ(unit.fmi2SerializeFMUstate(c, late, reinterpret_cast<fmi2Byte*>(b.data()), after),
              fmi2OK)
        << rec.dump();
    // The early record, taken again, follows the instance's dimensions.
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &early), fmi2OK);
    size_t again = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, early, &again), fmi2OK);
    EXPECT_EQ(again, after);
    fmi2FMUstate back = nullptr;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(b.data()), b.size(),
                                           &back),
              fmi2OK)
        << rec.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(c, back), fmi2OK) << rec.dump();
    EXPECT_EQ(unit.fmi2DoStep(c, 0.5, 0.5, fmi2True), fmi2OK) << rec.dump();
    unit.fmi2FreeFMUstate(c, &early);
    unit.fmi2FreeFMUstate(c, &late);
    unit.fmi2FreeFMUstate(c, &back);
    unit.fmi2FreeInstance(c);
    EXPECT_EQ(rec.liveBlocks, 0);
}

// kalmo, a unit of full size (57 states, one delay record), at the operating
// point of its own tests: ambient 288.15 K and 101300 Pa at Mach 0.4, loop
// ports at 1 bar and enthalpy 0, lowest cooling-air supply 263.15 K.
class KalmoImage : public ::testing::Test {
protected:
    static constexpr size_t kStates = 57, kOutputs = 5;

    void SetUp() override { hosttest::loadShared("kalmo", &unit); }
    void TearDown() override
    {
        for (auto& [c, s] : states) unit.fmi2FreeFMUstate(c, &s);
        for (fmi2Component c : instances) unit.fmi2FreeInstance(c);
        EXPECT_EQ(rec.liveBlocks, 0) << "memory not given back to the host";
    }

    fmi2Component initialised(fmi2Type type)
    {
        static const double inputs[15] = {0,      0.4, 288.15, 101300, 100000, 0, 0,     0,
                                          0,      100000, 0,   0,      0,      0, 263.15};
        fmi2Component c = unit.fmi2Instantiate("kalmo", type, "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}",
                                               "", &rec.functions, fmi2False, fmi2False);
        EXPECT_NE(c, nullptr) << rec.dump();
        if (!c) return nullptr;
        instances.push_back(c);
        bool ok = unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0) == fmi2OK &&
                  unit.fmi2EnterInitializationMode(c) == fmi2OK;
        for (unsigned i = 0; ok && i < 15; ++i) {
            const fmi2ValueReference r = hosttest::vr(5, i);
            ok = unit.fmi2SetReal(c, &r, 1, &inputs[i]) == fmi2OK;
        }
        ok = ok && unit.fmi2ExitInitializationMode(c) == fmi2OK;
        EXPECT_TRUE(ok) << rec.dump();
        return ok ? c : nullptr;
    }

    fmi2FMUstate snapshot(fmi2Component c)
    {
        states.emplace_back(c, nullptr);
        EXPECT_EQ(unit.fmi2GetFMUstate(c, &states.back().second), fmi2OK) << rec.dump();
        return states.back().second;
    }

    Bytes image(fmi2Component c, fmi2FMUstate s) { return statetest::writeImage(unit, c, s, rec); }

    // The outputs and the time after each of `steps` communication steps of
    // one second from t.
    std::vector<double> run(fmi2Component c, double t, int steps)
    {
        std::vector<double> all;
        fmi2ValueReference r[kOutputs];
        for (unsigned i = 0; i < kOutputs; ++i) r[i] = hosttest::vr(4, i, 1);
        for (int k = 0; k < steps; ++k) {
            EXPECT_EQ(unit.fmi2DoStep(c, t, 1.0, fmi2True), fmi2OK) << rec.dump();
            t += 1.0;
            double y[kOutputs];
            EXPECT_EQ(unit.fmi2GetReal(c, r, kOutputs, y), fmi2OK) << rec.dump();
            all.insert(all.end(), y, y + kOutputs);
            double now = NAN;
            EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &now), fmi2OK);
            all.push_back(now);
        }
        return all;
    }

    // The unit integrates with its default relative tolerance of 1e-5.
    static void expectNear(const std::vector<double>& a, const std::vector<double>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 1e-4 * (1.0 + std::fabs(b[i]))) << "value " << i;
    }

    // The image of an initialised instance, element by element: the sizes are
    // added up here from the counts, not by walking the image.
    void expectLayout(const Bytes& b, const std::vector<double>& x)
    {
        ASSERT_GT(b.size(), 140u + 8 * 58);
        EXPECT_EQ(statetest::word(b, 4), b.size());
        EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 8), kLinuxFormat);
        const uint32_t counts[12] = {58, 58, 135, 16, 6, 644, 11, 58, 1, 1, 1, 40000};
        for (int k = 0; k < 12; ++k) EXPECT_EQ(statetest::word(b, 76 + 4 * k), counts[k]) << k;
        ASSERT_EQ(x.size(), kStates);
        EXPECT_EQ(std::memcmp(b.data() + 140, x.data(), 8 * kStates), 0) << "X is not the states";

        size_t at = 140;
        for (int k = 0; k < 10; ++k) at += 8 * counts[k];  // X ... disc2
        EXPECT_EQ(statetest::word(b, at), 0u) << "the one string is the null string";
        at += 4;
        at += 8 + 11 * 4 + 8 + 8 + 4 + 5 * 8 + 13 * 4;  // time ... IUSER
        const size_t blobAt = at;
        const uint32_t blob = statetest::word(b, blobAt);
        at += 4 + blob;
        EXPECT_EQ(at + 8 * 40000, b.size()) << "the delay data come last";

        // The unit does not tell its instance-data size; the length word is
        // the one the image's own walk finds, and every image of the unit
        // carries the same.
        const statetest::Walk w = statetest::walk(b);
        EXPECT_TRUE(w.ok);
        EXPECT_EQ(w.blobAt, blobAt);
        EXPECT_EQ(w.lastArray, at);
        EXPECT_GT(blob, 0u);
        if (blobLength == 0) blobLength = blob;
        EXPECT_EQ(blob, blobLength);
    }

    fmuhost::Unit unit;
    fmuhost::Recorder rec;
    std::vector<fmi2Component> instances;
    std::vector<std::pair<fmi2Component, fmi2FMUstate>> states;
    uint32_t blobLength = 0;
};

TEST_F(KalmoImage, LayoutInModelExchangeAndCoSimulation)
{
    fmi2Component me = initialised(fmi2ModelExchange);
    ASSERT_NE(me, nullptr);
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int k = 0; k < 10 && info.newDiscreteStatesNeeded; ++k)
        ASSERT_EQ(unit.fmi2NewDiscreteStates(me, &info), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(me), fmi2OK);
    std::vector<double> x(kStates);
    ASSERT_EQ(unit.fmi2GetContinuousStates(me, x.data(), kStates), fmi2OK);
    const Bytes meImage = image(me, snapshot(me));
    expectLayout(meImage, x);

    // Co-simulation initialises to the same states.
    fmi2Component cs = initialised(fmi2CoSimulation);
    ASSERT_NE(cs, nullptr);
    const Bytes csImage = image(cs, snapshot(cs));
    expectLayout(csImage, x);

    // Later snapshots of either kind have the same size.
    ASSERT_EQ(unit.fmi2DoStep(cs, 0.0, 1.0, fmi2True), fmi2OK) << rec.dump();
    fmi2FMUstate later = snapshot(cs);
    size_t n = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(cs, later, &n), fmi2OK);
    EXPECT_EQ(n, csImage.size());
}

TEST_F(KalmoImage, CoSimulationContinuesFromARestoredAndADeserialisedState)
{
    fmi2Component c = initialised(fmi2CoSimulation);
    ASSERT_NE(c, nullptr);
    run(c, 0.0, 2);
    fmi2FMUstate s = snapshot(c);
    const std::vector<double> first = run(c, 2.0, 10);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    expectNear(run(c, 2.0, 10), first);

    // Into a fresh initialised instance, which goes on from the image's time.
    const Bytes b = image(c, s);
    fmi2Component fresh = initialised(fmi2CoSimulation);
    ASSERT_NE(fresh, nullptr);
    states.emplace_back(fresh, nullptr);
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(fresh, reinterpret_cast<const fmi2Byte*>(b.data()),
                                           b.size(), &states.back().second),
              fmi2OK)
        << rec.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(fresh, states.back().second), fmi2OK) << rec.dump();
    expectNear(run(fresh, 2.0, 10), first);
}

}  // namespace
