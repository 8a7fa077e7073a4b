// Instance-state images exchanged with an independent reader and writer of
// the image format (tools/tplcheck, on Debian's libtpl): the unit writes an
// image, tplcheck reads it and writes the same values again, and the unit
// takes the rewritten image back, byte for byte the same, and continues from
// it. Run in that order by the tests tplexchange.state.*, which name the
// directory in VRX_STATE_EXCHANGE_DIR; skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fmi_state_test_support.h"
#include "fmi_test_support.h"

namespace {

using statetest::Bytes;

class StateExchange : public fmitest::UnitTest {
protected:
    void SetUp() override
    {
        const char* d = std::getenv("VRX_STATE_EXCHANGE_DIR");
        if (!d) GTEST_SKIP() << "run by the tests tplexchange.state.*";
        dir = d;
        fmitest::UnitTest::SetUp();
    }

    // The same state in every process: t = 0.4, states (0.8, 0.1), a text.
    void prepare()
    {
        instantiate(fmi2ModelExchange, false);
        driveTo(6);
        ASSERT_EQ(unit.fmi2SetTime(c, 0.4), fmi2OK);
        const double x[2] = {0.8, 0.1};
        ASSERT_EQ(unit.fmi2SetContinuousStates(c, x, 2), fmi2OK);
        const fmi2ValueReference r = fmitest::kText;
        const char* text = "exchanged text";
        ASSERT_EQ(unit.fmi2SetString(c, &r, 1, &text), fmi2OK);
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    std::string dir;
};

Bytes readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StateExchange, WriteForReader)
{
    prepare();
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    size_t n = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, s, &n), fmi2OK);
    Bytes b(n);
    ASSERT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(b.data()), n), fmi2OK);
    unit.fmi2FreeFMUstate(c, &s);
    std::ofstream out(path("vrx_state.tpl"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(out.good());
}

TEST_F(StateExchange, ReadFromReader)
{
    const Bytes ours = readFile(path("vrx_state.tpl"));
    const Bytes theirs = readFile(path("lib_state.tpl"));
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(theirs, ours) << "the independent writer wrote other bytes for the same values";

    // A fresh instance elsewhere in time takes the image and continues from it.
    instantiate(fmi2ModelExchange, false);
    driveTo(6);
    ASSERT_EQ(unit.fmi2SetTime(c, 2.0), fmi2OK);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(theirs.data()),
                                           theirs.size(), &s),
              fmi2OK)
        << rec.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK);
    unit.fmi2FreeFMUstate(c, &s);
    double x[2] = {0, 0};
    ASSERT_EQ(unit.fmi2GetContinuousStates(c, x, 2), fmi2OK);
    EXPECT_EQ(x[0], 0.8);
    EXPECT_EQ(x[1], 0.1);
    EXPECT_EQ(getReal(fmitest::kY0), 1.6);
    const fmi2ValueReference r = fmitest::kText;
    fmi2String text = nullptr;
    ASSERT_EQ(unit.fmi2GetString(c, &r, 1, &text), fmi2OK);
    EXPECT_STREQ(text, "exchanged text");
}

}  // namespace
