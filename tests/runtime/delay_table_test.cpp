// Delay tables as a whole: allocation and its failure outside a model call,
// deep copies for instance states, release, the table lookup, the end-of-run
// close, and the Windows build's pool.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "delay_test_support.h"

using delaytest::InstanceInCall;
using delaytest::lastMessage;
using delaytest::raises;
using delaytest::Table;
using vrxtest::logged;

// This test's model has three delay identifiers; its instance data has the
// runtime's default layout (one delay record).
extern "C" {
int delayID[3] = {4, 5, 6};
const int delayIDCount = 3;
}

namespace {

using DelayTable = InstanceInCall;

// An allocator that fails from its n-th call on (counted from 0).
int allocationsLeft = 0;
void* failingAllocator(size_t count, size_t size)
{
    if (allocationsLeft-- <= 0) return nullptr;
    return std::calloc(count, size);
}

struct AllocatorReset {
    ~AllocatorReset() { VrxSetDelayAllocator(nullptr); }
};

}  // namespace

TEST_F(DelayTable, AllocationGivesZeroedBlocksAndKeepsTheIndices)
{
    DelayStruct records[2] = {};
    records[1].first = 3;
    ASSERT_EQ(allocDelayBuffers(records, 2, 8), 0);
    for (const DelayStruct& d : records) {
        EXPECT_EQ(d.size, 8);
        EXPECT_EQ(d.y, d.x + 8);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(d.x[k], 0.0);
    }
    EXPECT_EQ(records[1].first, 3);
    freeDelay(records, 2);
    for (const DelayStruct& d : records) {
        EXPECT_EQ(d.x, nullptr);
        EXPECT_EQ(d.y, nullptr);
        EXPECT_EQ(d.size, 0);
        EXPECT_EQ(d.first, 0);
    }
}

TEST_F(DelayTable, FailedAllocationOutsideAModelCallReportsAndReleases)
{
    AllocatorReset reset;
    VrxSetDelayAllocator(failingAllocator);
    allocationsLeft = 2;
    DelayStruct records[3] = {};
    ASSERT_FALSE(VRXRecoveryArmed());
    EXPECT_EQ(allocDelayBuffers(records, 3, 20000), 1);
    for (const DelayStruct& d : records) {
        EXPECT_EQ(d.x, nullptr);
        EXPECT_EQ(d.size, 0);
    }
    EXPECT_EQ(lastMessage(),
              "Failed to allocate memory for delay.\n You might decrease the number of delays\n  or "
              "the 'double Buffersize=20000;' in corvane/source/kxblock5.c\n");
    EXPECT_EQ(logged().back().status, fmi2Error);

    // A size that cannot index a ring fails the same way.
    VrxSetDelayAllocator(nullptr);
    EXPECT_EQ(allocDelayBuffers(records, 1, -5), 1);
    EXPECT_NE(lastMessage().find("'double Buffersize=-5;'"), std::string::npos);
}

TEST_F(DelayTable, CopiesAreDeepAndReuseBlocksOfEqualSize)
{
    Table source(2, 8);
    delayIni2(source.data(), 0, 8, 1.0, 0.0, 2.0);
    delayWrite2(source.data(), 0, 0.5, 3.0);
    transportIni2(source.data(), 1, 8, 0.0, 4.0);

    DelayStruct target[2] = {};
    ASSERT_EQ(copyDelay(target, source.data(), 2), 0);  // into empty records: allocates
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(target[i].x, source[i].x);
        EXPECT_EQ(target[i].y, target[i].x + 8);
        EXPECT_EQ(std::memcmp(target[i].x, source[i].x, 16 * 8), 0);
        EXPECT_EQ(target[i].first, source[i].first);
        EXPECT_EQ(target[i].read, source[i].read);
        EXPECT_EQ(target[i].last, source[i].last);
        EXPECT_EQ(target[i].delayTime, source[i].delayTime);
    }
    // The copy lives on its own.
    delayWrite2(target, 0, 1.0, 9.0);
    EXPECT_EQ(source[0].last, 2);
    EXPECT_EQ(delayRead2(source.data(), 0, 0.0, 0.5), 3.0);

    double* kept = target[0].x;
    ASSERT_EQ(copyDelay(target, source.data(), 2), 0);  // equal size: the block is reused
    EXPECT_EQ(target[0].x, kept);
    EXPECT_EQ(target[0].last, 2);

    Table larger(1, 16);
    ASSERT_EQ(copyDelay(target, larger.data(), 1), 0);  // another size: a new block
    EXPECT_EQ(target[0].size, 16);
    EXPECT_EQ(target[0].y, target[0].x + 16);
    freeDelay(target, 2);
}

TEST_F(DelayTable, AFailedCopyStopsAtTheRecordWithoutABlock)
{
    AllocatorReset reset;
    Table source(3, 8);
    DelayStruct target[3] = {};
    target[2].delayTime = 7.0;
    VrxSetDelayAllocator(failingAllocator);
    allocationsLeft = 1;
    EXPECT_EQ(copyDelay(target, source.data(), 3), 1);
    EXPECT_NE(target[0].x, nullptr);
    EXPECT_EQ(target[1].x, nullptr);
    EXPECT_EQ(target[1].size, 0);
    EXPECT_EQ(target[2].delayTime, 7.0);  // untouched
    freeDelay(target, 3);

    // A damaged source is not copied.
    VrxSetDelayAllocator(nullptr);
    source[0].last = 99;
    EXPECT_EQ(copyDelay(target, source.data(), 1), 1);
    source[0].last = 0;
    freeDelay(target, 3);
}

TEST_F(DelayTable, CloseResetsTheRunStateAndFreesTheDelays)
{
    uint64_t count = 99;
    DelayStruct* table = nullptr;
    getDelayStruct(did, &table, &count);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(count, 0u);  // instance states carry no delays in this build
    table = VRX_delays(did);
#else
    EXPECT_EQ(count, static_cast<uint64_t>(vrxInstanceLayout.sizes.nDelays));
    EXPECT_EQ(table, VRX_delays(did));
    DelayStruct* templateTable = nullptr;
    getDelayStruct(nullptr, &templateTable, nullptr);
    EXPECT_EQ(templateTable, VRX_delays(&tempData));
#endif
    ASSERT_EQ(vrxInstanceLayout.sizes.nDelays, 1);
    ASSERT_EQ(allocDelayBuffers(table, 1, 8), 0);
    did->parameterMemory.tA = 2.0;

    delayBuffersCloseNew(did);

    for (int k = 0; k < 3; ++k) EXPECT_EQ(delayID[k], 0);
    EXPECT_EQ(did->parameterMemory.tA, -1e33);
#if VRX_WINDOWS_BUILD
    freeDelay(table, 1);
#else
    EXPECT_EQ(table[0].x, nullptr);
    EXPECT_EQ(table[0].size, 0);
#endif
    delayBuffersCloseNew(did);  // a second close finds nothing to release
    EXPECT_EQ(table[0].x, nullptr);
}

#if VRX_WINDOWS_BUILD
TEST_F(DelayTable, PoolRecordsAreDrawnInTurnAndFreedByTheirInstance)
{
    EXPECT_EQ(VrxDelayPoolLast(), -1);
    EXPECT_EQ(delayIni(2.0, 16.0, 0.0, 5.0), 0.0);
    EXPECT_EQ(transportIni(39.95, 0.0, 1.0), 1);  // trunc(39.95 + 0.1) = 40 points, m = 4
    DelayStruct* pool = VrxDelayPool();
    EXPECT_EQ(pool[0].size, 16);
    EXPECT_EQ(pool[0].x[0], -1000002.0);
    EXPECT_EQ(pool[1].size, 40);
    EXPECT_EQ(pool[1].last, 7);
    EXPECT_EQ(delayFunction2(pool, 0, "y", 1.0, 2.0, 0.5, 6.0), 5.0);

    // A second instance draws the next record; closing the first leaves it.
    std::vector<char> other(static_cast<size_t>(vrxInstanceDataSize()));
    VRXInstanceData* second = reinterpret_cast<VRXInstanceData*>(other.data());
    VRXInitializeDid(second);
    VRXPropagateDidToThread(second);
    EXPECT_EQ(delayIni(1.0, 8.0, 0.0, 0.0), 2.0);
    VRXPropagateDidToThread(did);
    delayBuffersCloseNew(did);
    EXPECT_EQ(pool[0].x, nullptr);
    EXPECT_EQ(pool[1].x, nullptr);
    EXPECT_NE(pool[2].x, nullptr);
    EXPECT_EQ(VrxDelayPoolLast(), 2);
    delayBuffersCloseNew(second);
    EXPECT_EQ(VrxDelayPoolLast(), -1);
}

TEST_F(DelayTable, PoolHoldsTwoThousandDelays)
{
    for (int k = 0; k < VRX_DELAY_POOL_SIZE; ++k) ASSERT_EQ(delayIni(1.0, 2.0, 0.0, 0.0), k);
    EXPECT_EQ(raises([] { delayIni(1.0, 2.0, 0.0, 0.0); }), 1);
    EXPECT_EQ(lastMessage(),
              "The maximum number of delays (= 2000) is reached.\nNo more delay memory is available\n");
    EXPECT_EQ(VrxDelayPoolLast(), 1999);
    EXPECT_EQ(raises([] { delayIni(1.0, 1.0, 0.0, 0.0); }), 1);  // still full
    delayBuffersCloseNew(did);
    EXPECT_EQ(VrxDelayPoolLast(), -1);

    // A size that cannot hold the initial points is refused.
    EXPECT_EQ(raises([] { delayIni(1.0, 1.0, 0.0, 0.0); }), 1);
    EXPECT_NE(lastMessage().find("Failed to allocate memory for delay."), std::string::npos);
    EXPECT_EQ(raises([] { transportIni(-1e300, 0.0, 0.0); }), 1);
    EXPECT_EQ(VrxDelayPoolLast(), -1);
}
#endif
