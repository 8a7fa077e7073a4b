// Every block an instance takes comes from the host's allocator and goes back
// through its freeMemory, whichever allocation fails: a table of forced
// failures across instantiation, reset and directional derivatives.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmi_test_support.h"

using namespace fmitest;

namespace {

// allocateMemory has no environment argument, so the failing allocator's
// state is process-wide.
struct Failing {
    long live = 0;
    long calls = 0;
    long failAt = -1;       // the call that returns null; -1 none
    bool failEmpty = false;  // requests for 0 elements return null
    std::vector<std::pair<fmi2Status, std::string>> messages;
} g;

void* allocate(size_t n, size_t size)
{
    ++g.calls;
    if (g.calls == g.failAt || (g.failEmpty && n == 0)) return nullptr;
    void* p = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
    if (p) ++g.live;
    return p;
}

void release(void* p)
{
    if (!p) return;
    --g.live;
    std::free(p);
}

void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String, fmi2String message,
            ...)
{
    char text[8192];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    g.messages.emplace_back(status, text);
}

const fmi2CallbackFunctions kFunctions = {logger, allocate, release, nullptr, nullptr};

class Allocation : public UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        g = Failing{};
    }
    fmi2Component make()
    {
        return unit.fmi2Instantiate("a", fmi2ModelExchange, kGuid, "", &kFunctions, fmi2False,
                                    fmi2False);
    }
    bool saw(const std::string& text, fmi2Status status) const
    {
        for (const auto& m : g.messages)
            if (m.first == status && m.second == text) return true;
        return false;
    }
};

TEST_F(Allocation, EveryFailedInstantiationReleasesWhatItTook)
{
    fmi2Component a = make();
    ASSERT_NE(a, nullptr);
    const long needed = g.calls;
    unit.fmi2FreeInstance(a);
    EXPECT_EQ(g.live, 0);
    ASSERT_GT(needed, 15);  // record, instance data, name, blocks, arrays, string buffer, ...
    for (long k = 1; k <= needed; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        g = Failing{};
        g.failAt = k;
        EXPECT_EQ(make(), nullptr);
        EXPECT_EQ(g.live, 0);
        if (k == 1)
            EXPECT_TRUE(g.messages.empty());  // not even the record exists
        else
            EXPECT_TRUE(saw("Instantiation failed", fmi2Fatal));
    }
}

TEST_F(Allocation, ResetWithoutMemoryLeavesTheInstanceToTheHost)
{
    fmi2Component a = make();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(a), fmi2OK);
    g.failAt = g.calls + 1;  // the start-string table of the first reset
    EXPECT_EQ(unit.fmi2Reset(a), fmi2Fatal);
    EXPECT_TRUE(saw("fmi2Reset failed: out of Memory", fmi2Fatal));
    EXPECT_EQ(unit.fmi2Terminate(a), fmi2Warning);  // left terminated, still valid
    EXPECT_EQ(unit.fmi2Reset(a), fmi2OK);           // and a reset with memory works
    unit.fmi2FreeInstance(a);
    EXPECT_EQ(g.live, 0);
}

TEST_F(Allocation, DirectionalDerivativeWorkArrays)
{
    fmi2Component a = make();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(a), fmi2OK);
    const double seed = 1.0;
    double dz = 0.0;
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(a, &kY0, 1, &kX0, 1, &seed, &dz), fmi2OK);
    EXPECT_NEAR(dz, 2.0, 1e-9);
    // Arrays are kept: the same counts again allocate nothing.
    const long calls = g.calls;
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(a, &kY0, 1, &kX0, 1, &seed, &dz), fmi2OK);
    EXPECT_EQ(g.calls, calls);
    unit.fmi2FreeInstance(a);
    EXPECT_EQ(g.live, 0);

    // A host that answers requests for no elements with null: an empty known
    // list cannot get its vectors.
    g = Failing{};
    g.failEmpty = true;
    a = make();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(a), fmi2OK);
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(a, &kY0, 1, nullptr, 0, nullptr, &dz), fmi2Error);
    EXPECT_TRUE(saw("fmi2GetDirectionalDerivative: memory allocation failed", fmi2Error));
    unit.fmi2FreeInstance(a);
    EXPECT_EQ(g.live, 0);
}

}  // namespace
