// The per-thread record: field order, buffers and their release, the current
// instance data, a second thread, and buffers that cannot be allocated.
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <thread>

#include "runtime_test_support.h"

using vrxtest::InstanceFixture;
using vrxtest::runInBlock;

// Checks the record that holds a thread's work buffers, their marks, the function stack and the
// current instance data. The assertions here fix its layout at compile time; the tests then
// allocate through EnsureMarkInitializedFunction, release through EnsureMarkFree or
// EnsureMarkFree2, and compare the fields. Tests on the main thread share one record, so they free
// the buffers and clear the instance before they end, and the first test relies on finding no
// buffers. Later tests swap in a failing allocator or, on the Windows build, release the record
// itself.
static_assert(offsetof(VrxThreadData, functionStack) < offsetof(VrxThreadData, externalObjectCount) &&
                  offsetof(VrxThreadData, externalObjectCount) < offsetof(VrxThreadData, equationFrame) &&
                  offsetof(VrxThreadData, equationFrame) < offsetof(VrxThreadData, startMark) &&
                  offsetof(VrxThreadData, startMark) < offsetof(VrxThreadData, currentMark) &&
                  offsetof(VrxThreadData, currentMark) < offsetof(VrxThreadData, stringmark) &&
                  offsetof(VrxThreadData, stringmark) < offsetof(VrxThreadData, simplestring) &&
                  offsetof(VrxThreadData, simplestring) < offsetof(VrxThreadData, Endsimplestring) &&
                  offsetof(VrxThreadData, Endsimplestring) < offsetof(VrxThreadData, EndRealbuffer) &&
                  offsetof(VrxThreadData, EndRealbuffer) < offsetof(VrxThreadData, EndIntegerbuffer) &&
                  offsetof(VrxThreadData, EndIntegerbuffer) < offsetof(VrxThreadData, EndSizebuffer) &&
                  offsetof(VrxThreadData, EndSizebuffer) < offsetof(VrxThreadData, EndStringbuffer) &&
                  offsetof(VrxThreadData, EndStringbuffer) < offsetof(VrxThreadData, errorJump) &&
                  offsetof(VrxThreadData, errorJump) < offsetof(VrxThreadData, did),
              "the record's fields keep their order");
static_assert(sizeof(MemoryMark) == 8 * sizeof(void*), "a mark is eight positions");

namespace {

// Compares positions, not buffer contents. The size assertion above fails if a mark gains a
// position, which would then have to be compared here too.
bool marksEqual(const MemoryMark& a, const MemoryMark& b)
{
    return a.place.Realbuffer == b.place.Realbuffer && a.place.Integerbuffer == b.place.Integerbuffer &&
           a.place.Sizebuffer == b.place.Sizebuffer && a.place.Stringbuffer == b.place.Stringbuffer &&
           a.pushed.Realbuffer == b.pushed.Realbuffer &&
           a.pushed.Integerbuffer == b.pushed.Integerbuffer &&
           a.pushed.Sizebuffer == b.pushed.Sizebuffer && a.pushed.Stringbuffer == b.pushed.Stringbuffer;
}

}  // namespace

TEST(ThreadRecord, BuffersAreAllocatedOnFirstUseAndReleased)
{
    VrxThreadData* r = VRX_GetThreadData();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(VRX_GetThreadData(), r);
    EXPECT_EQ(r->EndRealbuffer, nullptr);
    EnsureMarkFree2();  // nothing to release yet
    EXPECT_EQ(r->EndRealbuffer, nullptr);

    ASSERT_NE(EnsureMarkInitializedFunction(), nullptr);
    MemoryMarkPositions base = r->startMark.place;
    // Pointer differences count elements, and the End fields point one past the last one: index
    // 499999 is the last valid real, read below to show that the buffer is zeroed to its end.
    EXPECT_EQ(r->EndRealbuffer - base.Realbuffer, 500000);
    EXPECT_EQ(r->EndIntegerbuffer - base.Integerbuffer, 50000);
    EXPECT_EQ(r->EndSizebuffer - base.Sizebuffer, 50000);
    EXPECT_EQ(r->EndStringbuffer - base.Stringbuffer, 10000);
    EXPECT_EQ(r->Endsimplestring - r->simplestring, 10000);
    EXPECT_EQ(r->stringmark, r->simplestring);
    EXPECT_TRUE(marksEqual(r->currentMark, r->startMark));
    EXPECT_EQ(base.Realbuffer, r->startMark.pushed.Realbuffer);
    EXPECT_EQ(base.Realbuffer[499999], 0.0);
    EXPECT_EQ(base.Stringbuffer[9999], nullptr);
    EXPECT_EQ(r->simplestring[9999], '\0');

    // A second call keeps the buffers.
    double* end = r->EndRealbuffer;
    EXPECT_NE(EnsureMarkInitializedFunction(), nullptr);
    EXPECT_EQ(r->EndRealbuffer, end);

    // Release touches the buffer fields only.
    FunctionNameFrame frame{"f", nullptr};
    VRXInstanceData did{};
    // The frame and did are locals of this test, so the record must drop both pointers again
    // before the test returns.
    r->functionStack = &frame;
    r->externalObjectCount = 3;
    VRXPropagateDidToThread(&did);
    EnsureMarkFree2();
    EXPECT_TRUE(marksEqual(r->startMark, MemoryMark{}));
    EXPECT_TRUE(marksEqual(r->currentMark, MemoryMark{}));
    EXPECT_EQ(r->stringmark, nullptr);
    EXPECT_EQ(r->simplestring, nullptr);
    EXPECT_EQ(r->Endsimplestring, nullptr);
    EXPECT_EQ(r->EndRealbuffer, nullptr);
    EXPECT_EQ(r->EndIntegerbuffer, nullptr);
    EXPECT_EQ(r->EndSizebuffer, nullptr);
    EXPECT_EQ(r->EndStringbuffer, nullptr);
    EXPECT_EQ(r->functionStack, &frame);
    EXPECT_EQ(r->externalObjectCount, 3);
    EXPECT_EQ(r->did, &did);
    r->functionStack = nullptr;
    r->externalObjectCount = 0;
    VRXPropagateDidToThread(nullptr);

    // The next use allocates afresh.
    ASSERT_NE(EnsureMarkInitializedFunction(), nullptr);
    EXPECT_NE(r->EndRealbuffer, nullptr);
    EnsureMarkFree(r);
    // A null record is accepted and does nothing.
    EnsureMarkFree(nullptr);
}

TEST(ThreadRecord, EachThreadHasItsOwn)
{
    VRXInstanceData mine{};
    VRXPropagateDidToThread(&mine);
    EnsureMarkInitializedFunction();
    VrxThreadData* main = VRX_GetThreadData();

    VrxThreadData* other = nullptr;
    // The other record is inspected inside its thread and the findings are kept in these flags,
    // because the record may be gone after the join. From then on only its address is compared.
    bool freshDid = false, freshBuffers = false, ownBuffers = false;
    std::thread t([&] {
        other = VRX_GetThreadData();
        freshDid = other->did == nullptr;
        freshBuffers = other->EndRealbuffer == nullptr && other->functionStack == nullptr;
        EnsureMarkInitializedFunction();
        ownBuffers = other->EndRealbuffer != nullptr && other->EndRealbuffer != main->EndRealbuffer;
        VRXInstanceData theirs{};
        VRXPropagateDidToThread(&theirs);
        EnsureMarkFree2();
    });
    t.join();
    EXPECT_NE(other, main);
    EXPECT_TRUE(freshDid);
    EXPECT_TRUE(freshBuffers);
    EXPECT_TRUE(ownBuffers);
    EXPECT_EQ(main->did, &mine);
    EnsureMarkFree2();
    VRXPropagateDidToThread(nullptr);
}

// ---- buffers that cannot be allocated -------------------------------------

namespace {

int allocationsBeforeFailure = 0;

// Lets the set number of calls succeed and fails those after them. With 2, the calls see 2, 1 and
// 0, so the third returns null; the counter then goes below zero and later calls fail as well.
// Calloc keeps the memory zeroed, as the buffers have to be.
void* failingAllocator(size_t count, size_t size)
{
    if (allocationsBeforeFailure-- <= 0) return nullptr;
    return std::calloc(count, size);
}

using BufferAllocation = InstanceFixture;

}  // namespace

TEST_F(BufferAllocation, FailureFreesTheOthersAndRaisesTheExhaustionError)
{
    struct Case {
        int succeeding;
        const char* condition;
        const char* firstLine;
    };
    // The rows follow the allocation order, so the count of successes decides which buffer fails
    // and which condition is reported.
    const Case cases[] = {
        {0, "currentMark.place.Realbuffer<EndRealbuffer", "Out of memory for reals\n"},
        {1, "currentMark.place.Integerbuffer<EndIntegerbuffer", "Out of memory for integers\n"},
        {2, "currentMark.place.Sizebuffer<EndSizebuffer", "Out of memory for array dimensions\n"},
        {3, "currentMark.place.Stringbuffer<EndStringbuffer", "Out of memory for strings\n"},
        {4, "stringmark+len+1<Endsimplestring", "Room to allocate string"},
    };
    VrxThreadData* r = VRX_GetThreadData();
    // Buffers left from earlier would be kept by the next call, and the failing allocator would
    // not be asked.
    EnsureMarkFree(r);
    VrxSetThreadBufferAllocator(failingAllocator);
    for (const Case& c : cases) {
        vrxtest::logged().clear();
        // The error code stays at 1 after a case and would hide a missing report in the next one.
        did.errorCode = 0;
        allocationsBeforeFailure = c.succeeding;
        int raised = runInBlock(&did, [] { EnsureMarkInitializedFunction(); });
        EXPECT_EQ(raised, 1) << c.condition;
        EXPECT_EQ(did.errorCode, 1);
        // In the later cases the reals had been allocated before the failure, so a null end shows
        // that they were given back.
        EXPECT_EQ(r->EndRealbuffer, nullptr);
        EXPECT_EQ(r->simplestring, nullptr);
#if VRX_WINDOWS_BUILD
        ASSERT_EQ(vrxtest::logged().size(), 3u);
        EXPECT_EQ(vrxtest::logged()[0].message, c.condition);
        EXPECT_EQ(vrxtest::logged()[2].message.substr(0, std::string(c.firstLine).size()),
                  c.firstLine);
#else
        ASSERT_EQ(vrxtest::logged().size(), 2u);
        const std::string& text = vrxtest::logged()[1].message;
        // The text is indented by two spaces here, hence the 2 added to the length.
        EXPECT_EQ(text.substr(0, 2 + std::string(c.firstLine).size()),
                  std::string("  ") + c.firstLine);
        EXPECT_NE(text.find(std::string("Failed condition: ") + c.condition), std::string::npos);
#endif
    }
    VrxSetThreadBufferAllocator(nullptr);
    // Afterwards the buffers can be allocated normally.
    EXPECT_NE(EnsureMarkInitializedFunction(), nullptr);
    EnsureMarkFree(r);
}

#if VRX_WINDOWS_BUILD
TEST(ThreadRecordSlot, MayBeNullWhenNoRecordCanBeAllocated)
{
    bool nullRecord = false, nullBuffers = false;
    std::thread t([&] {
        // A new thread has no record yet, so its first request meets the failing allocation.
        VrxSetThreadDataAllocationFails(1);
        nullRecord = VRX_GetThreadData() == nullptr;
        nullBuffers = EnsureMarkInitializedFunction() == nullptr;
        VRXPropagateDidToThread(nullptr);  // harmless without a record
        EnsureMarkFree2();
        VrxSetThreadDataAllocationFails(0);
    });
    t.join();
    EXPECT_TRUE(nullRecord);
    EXPECT_TRUE(nullBuffers);
}

// After its record is released, explicitly or by the end of its thread, a
// thread that asks again gets a fresh record, never the released one. The
// thread's end is seen from a destructor of a later key, which the C library
// calls after the slot's own; the fresh record it gets is released in the
// next round of destructors.
namespace {

// Has static storage because the record still points to it while the thread's destructors run.
VRXInstanceData lateDid{};
bool lateRecordFresh = false;

void askAfterTheSlotsDestructor(void*)
{
    VrxThreadData* r = VRX_GetThreadData();
    lateRecordFresh = r && r->did == nullptr;
}

}  // namespace

TEST(ThreadRecordSlot, ReleasedRecordIsNeverHandedOutAgain)
{
    VRXInstanceData did{};
    VRXPropagateDidToThread(&did);
    VrxReleaseThreadData();
    VrxThreadData* after = VRX_GetThreadData();
    ASSERT_NE(after, nullptr);
    // The instance pointer tells the records apart. Comparing addresses would not do, since the
    // allocator may hand out the same memory again for a fresh record.
    EXPECT_EQ(after->did, nullptr);

    // The slot exists now, so the key made here comes after it.
    pthread_key_t later;
    ASSERT_EQ(pthread_key_create(&later, askAfterTheSlotsDestructor), 0);
    std::thread t([&] {
        VRXPropagateDidToThread(&lateDid);
        EnsureMarkInitializedFunction();
        // A key's destructor runs only for a thread that stored a non-null value; which pointer it
        // is does not matter.
        pthread_setspecific(later, &lateDid);
    });
    t.join();
    // Deleted after the join, because a deleted key no longer has its destructor called.
    pthread_key_delete(later);
    EXPECT_TRUE(lateRecordFresh);
}

TEST(ThreadRecordSlot, ReleasedWithItsBuffersWhenTheThreadEnds)
{
    // Leak checking of the sanitizer build catches a record or buffer that is
    // not released at thread exit or by an explicit release.
    std::thread t([] {
        EnsureMarkInitializedFunction();
        VRX_GetThreadData()->stringmark[0] = 'x';
    });
    t.join();
    EnsureMarkInitializedFunction();
    VrxThreadData* before = VRX_GetThreadData();
    VrxReleaseThreadData();
    VrxThreadData* after = VRX_GetThreadData();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->EndRealbuffer, nullptr);
    (void)before;
    // Key destructors do not run for a main thread that ends by returning from main, so its record
    // is released by hand.
    VrxReleaseThreadData();
}
#endif
