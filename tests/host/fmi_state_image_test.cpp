// Serialised instance states through the test host: the image layout of the
// Linux build, the image size computed for each snapshot, the buffer that is
// one byte short or long, and images that are truncated, damaged or written
// by another unit, which are refused without touching the snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fmi_state_test_support.h"
#include "fmi_test_support.h"
#include "fmuhost.h"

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

    Bytes image(fmi2FMUstate s)
    {
        size_t n = 0;
        EXPECT_EQ(unit.fmi2SerializedFMUstateSize(c, s, &n), fmi2OK) << rec.dump();
        Bytes b(n);
        EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(b.data()), n), fmi2OK)
            << rec.dump();
        return b;
    }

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

    // The good image still goes into the same record.
    const fmi2FMUstate same = target;
    EXPECT_EQ(load(good, &target, good.size()), fmi2OK) << rec.dump();
    EXPECT_EQ(target, same);
    std::string why;
    EXPECT_TRUE(statetest::sameButAddresses(image(target), good, 8, &why)) << why;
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

}  // namespace
