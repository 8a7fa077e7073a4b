// The process-wide non-temporary buffers: capacities of both builds, survival
// across marks, and exhaustion. They are never released, so the exhaustion
// test takes what is left of each and must stay the last in this file.
#include <cstring>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::raises;
using mxtest::reported;

namespace {

using NonTemporary = ArrayTest;

}  // namespace

// Subtracting two pointers into the same buffer counts elements, not bytes, so these are the
// numbers of reals, strings, integers and sizes each buffer can hold. The integer and size buffers
// depend on the platform build.
TEST_F(NonTemporary, CapacitiesOfTheBuild) {
    EXPECT_EQ(EndRealbufferNon - RealbufferNon, 70000);
    EXPECT_EQ(EndStringbufferNon - StringbufferNon, 10000);
    EXPECT_EQ(EndsimplestringNon - simplestringNon, 100000);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(EndIntegerbufferNon - IntegerbufferNon, 50000);
    EXPECT_EQ(EndSizebufferNon - SizebufferNon, 50000);
#else
    EXPECT_EQ(EndIntegerbufferNon - IntegerbufferNon, 500000);
    EXPECT_EQ(EndSizebufferNon - SizebufferNon, 500000);
#endif
    // The mark may equal the start of the buffer but never its end pointer, which lies one past
    // the last character.
    EXPECT_GE(startstringmarkNon, simplestringNon);
    EXPECT_LT(startstringmarkNon, EndsimplestringNon);
}

TEST_F(NonTemporary, AllocationsSurviveTheReleaseOfAllTemporaries) {
    // The first argument is the number of dimensions and the sizes follow, so this is a 2 by 2
    // array with four elements.
    IntegerArray i = IntegerNonTemporary(2, 2, 2);
    for (int k = 0; k < 4; ++k) i.data[k] = k + 10;
    VrxThreadData* td = VRX_GetThreadData();
    const MemoryMark m = PushMark();
    // Zeroing the temporary block would wipe the values 10 to 13 if temporaries and
    // non-temporaries shared storage.
    std::memset(IntegerTemp(100), 0, 100 * sizeof(int));
    PopMark(m);
    // Putting the mark back to the start releases all temporaries of the thread, so the next size
    // block comes from the very beginning of that buffer. Had the array's dims been temporary, the
    // zeroing below would overwrite them.
    td->currentMark = td->startMark;
    std::memset(SizeTemp(100), 0, 100 * sizeof(int));
    EXPECT_EQ(i.dims[0], 2);
    EXPECT_EQ(i.data[3], 13);
    EXPECT_GE(i.data, IntegerbufferNon);
    EXPECT_LT(i.data, EndIntegerbufferNon);
}

TEST_F(NonTemporary, EveryBufferRefusesABlockReachingItsEnd) {
    struct Case {
        const char* name;
        long remaining;
        void* (*alloc)(int);
        const char* condition;
        const char* message;
    };
    // The remaining counts are taken here, before the loop allocates anything. Each case uses up a
    // different buffer, so no count goes stale.
    const Case cases[] = {
        {"Real", EndRealbufferNon - currentMarkNon.place.Realbuffer, [](int n) -> void* { return RealNonTemp(n); },
         "currentMarkNon.place.Realbuffer<EndRealbufferNon",
         "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or uninitialized "
         "variables.\nYou can change the memory size by setting the variable Advanced.RealBufferSize."},
        {"Integer", EndIntegerbufferNon - currentMarkNon.place.Integerbuffer,
         [](int n) -> void* { return IntegerNonTemp(n); }, "currentMarkNon.place.Integerbuffer<EndIntegerbufferNon",
         "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or uninitialized "
         "variables.\nYou can increase the size of 'Integerbuffer' in corvane/source/matrixop."},
        {"Size", EndSizebufferNon - currentMarkNon.place.Sizebuffer, [](int n) -> void* { return SizeNonTemp(n); },
         "currentMarkNon.place.Sizebuffer<EndSizebufferNon",
         "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, or "
         "uninitialized variables.\nYou can increase the size of 'Sizebuffer' in corvane/source/matrixop."},
        {"String", EndStringbufferNon - currentMarkNon.place.Stringbuffer,
         [](int n) -> void* { return StringNonTemp(n); }, "currentMarkNon.place.Stringbuffer<EndStringbufferNon",
         "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or uninitialized "
         "variables.\nYou can increase the size of 'Stringbuffer' in corvane/source/matrixop."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::logged().clear();
        const int remaining = static_cast<int>(c.remaining);
        // A block of exactly the remaining size would move the mark onto the end pointer, and the
        // condition is a strict less-than. The last element of a buffer is therefore never handed
        // out.
        EXPECT_TRUE(raises([&] { c.alloc(remaining); }));
        EXPECT_TRUE(reported(c.condition, c.message));
        mxtest::logged().clear();
        // A negative count would move the mark backwards and still satisfy the comparison with the
        // end, so it has to be refused on its own account.
        EXPECT_TRUE(raises([&] { c.alloc(-1); }));
        EXPECT_TRUE(reported(c.condition, c.message));
        // This succeeds only if the refused calls did not advance the mark. It leaves one element
        // before the end, which is why a request for a single element fails next.
        EXPECT_FALSE(raises([&] { c.alloc(remaining - 1); }));
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { c.alloc(1); }));
        EXPECT_TRUE(reported(c.condition, c.message));
    }
}
