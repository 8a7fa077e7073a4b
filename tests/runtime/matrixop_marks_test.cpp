// Marks and the per-thread temporary buffers: nesting, release, exhaustion of
// every buffer, refused negative and overflowing counts, index offsets.
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::raises;
using mxtest::reported;

namespace {

using Marks = ArrayTest;

// The tests compare these texts with what is logged, line break included. The Real text points to
// a variable the user can set; the other three point to a buffer in the source.
const char* const kRealMessage =
    "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can change the memory size by setting the variable "
    "Advanced.RealBufferSize.";
const char* const kIntegerMessage =
    "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Integerbuffer' in corvane/source/matrixop.";
const char* const kSizeMessage =
    "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Sizebuffer' in corvane/source/matrixop.";
const char* const kStringMessage =
    "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in corvane/source/matrixop.";

// place is where the next block in a buffer starts, and pushed is where Release takes it back to.
// Comparing all eight pointers shows that no buffer has moved.
bool sameMark(const MemoryMark& a, const MemoryMark& b) {
    return a.place.Realbuffer == b.place.Realbuffer && a.place.Integerbuffer == b.place.Integerbuffer &&
           a.place.Sizebuffer == b.place.Sizebuffer && a.place.Stringbuffer == b.place.Stringbuffer &&
           a.pushed.Realbuffer == b.pushed.Realbuffer && a.pushed.Integerbuffer == b.pushed.Integerbuffer &&
           a.pushed.Sizebuffer == b.pushed.Sizebuffer && a.pushed.Stringbuffer == b.pushed.Stringbuffer;
}

// Generated functions that return an array: the result is allocated before
// RePushMark, everything after it goes with the PopMark.
RealArray scaledCopy(RealArray a, double f) {
    MemoryMark m = PushMark();
    RealArray res = RealMatch(a);
    RePushMark(&m);
    // The scaled values lie behind the mark, so they have to be copied into res before PopMark
    // gives their room back. With res at p and two elements, they sit at p + 2 and the pop returns
    // there.
    RealAssign(res, RealScale(a, f));
    PopMark(m);
    return res;
}

RealArray threeTimes(RealArray a) {
    MemoryMark m = PushMark();
    RealArray res = RealMatch(a);
    RePushMark(&m);
    RealArray inner = scaledCopy(a, 2);
    RealAssign(res, RealAdd(inner, a));
    PopMark(m);
    return res;
}

}  // namespace

TEST_F(Marks, NestedFunctionsKeepOnlyTheirResults) {
    VrxThreadData* td = VRX_GetThreadData();
    RealArray v = mxtest::realVector({1, 2});
    const MemoryMark before = td->currentMark;
    RealArray r = threeTimes(v);
    EXPECT_EQ(mxtest::values(r), (std::vector<double>{3, 6}));
    // The result of the nested calls starts where the caller's free space started, with nothing
    // left between or after it.
    EXPECT_EQ(r.data, before.place.Realbuffer);
    EXPECT_EQ(td->currentMark.place.Realbuffer, r.data + 2);
    EXPECT_EQ(td->currentMark.place.Sizebuffer, r.dims + 1);
    EXPECT_EQ(td->currentMark.pushed.Realbuffer, before.pushed.Realbuffer);
    // Takes the ten elements directly behind r; an overlap would show as -1 in r.
    RealFill(-1.0, 1, 10);
    EXPECT_EQ(mxtest::values(r), (std::vector<double>{3, 6}));
}

TEST_F(Marks, FirstPushMarkOnANewThreadAllocatesTheBuffersAtTheirBases) {
    bool allocated = false, atBases = false;
    std::thread worker([&] {
        // A new thread has its own data, and a null end pointer means that its buffers are not
        // allocated yet.
        allocated = VRX_GetThreadData()->EndRealbuffer == nullptr;
        const MemoryMark m = PushMark();
        VrxThreadData* td = VRX_GetThreadData();
        allocated = allocated && td->EndRealbuffer != nullptr;
        atBases = sameMark(m, td->startMark) && sameMark(td->currentMark, td->startMark) &&
                  td->EndRealbuffer - td->startMark.place.Realbuffer == VRX_REAL_BUFFER_SIZE;
        // Frees this thread's buffers before it ends. The findings are checked after the join,
        // when the worker has finished writing them.
        EnsureMarkFree2();
    });
    worker.join();
    EXPECT_TRUE(allocated);
    EXPECT_TRUE(atBases);
}

TEST_F(Marks, AMarkPoppedRestoresEveryPosition) {
    VrxThreadData* td = VRX_GetThreadData();
    // Moves the position off the base, so a pop that went back to the start would be noticed.
    RealTemp(3);
    const MemoryMark before = td->currentMark;
    const MemoryMark m = PushMark();
    RealTemp(10);
    IntegerTemp(4);
    SizeTemp(2);
    StringTemp(5);
    PopMark(m);
    EXPECT_TRUE(sameMark(td->currentMark, before));
    EXPECT_EQ(RealTemp(0), td->currentMark.place.Realbuffer);
}

TEST_F(Marks, RePushMarkKeepsAResultAllocatedBeforeIt) {
    VrxThreadData* td = VRX_GetThreadData();
    RealTemp(7);
    const MemoryMark outer = PushMark();  // the caller's own mark
    RealTemp(2);
    const MemoryMark callerState = td->currentMark;
    // A function returning an array: result first, then RePushMark.
    MemoryMark m = PushMark();
    RealArray r = RealTemporary(1, 5);
    // Moves the mark in m past r. PopMark(m) then gives back the 100 reals and 9 integers but not
    // the five elements of r, and sets the pushed position back to the caller's.
    RePushMark(&m);
    RealTemp(100);
    IntegerTemp(9);
    PopMark(m);
    EXPECT_EQ(td->currentMark.place.Realbuffer, r.data + 5);
    EXPECT_EQ(td->currentMark.pushed.Realbuffer, callerState.pushed.Realbuffer);
    EXPECT_EQ(td->currentMark.place.Integerbuffer, callerState.place.Integerbuffer);
    PopMark(outer);
}

TEST_F(Marks, ReleaseEmptiesTheOpenMarkAndKeepsIt) {
    VrxThreadData* td = VRX_GetThreadData();
    PushMark();
    const MemoryMark atPush = td->currentMark;
    RealTemp(5);
    IntegerTemp(5);
    StringTemp(1);
    Release();
    EXPECT_TRUE(sameMark(td->currentMark, atPush));
    // Release leaves the pushed positions alone, so a second call changes nothing.
    Release();
    EXPECT_TRUE(sameMark(td->currentMark, atPush));
}

TEST_F(Marks, ZeroElementsReturnThePositionUnchanged) {
    VrxThreadData* td = VRX_GetThreadData();
    double* p = td->currentMark.place.Realbuffer;
    // The pointer returned for no elements is also where the next block will start, so it is not
    // to be written through.
    EXPECT_EQ(RealTemp(0), p);
    EXPECT_EQ(td->currentMark.place.Realbuffer, p);
}

TEST_F(Marks, EveryBufferRefusesABlockReachingItsEnd) {
    // alloc returns void* so that allocators with different element types fit one table; the
    // lambdas capture nothing and therefore convert to plain function pointers.
    struct Case {
        const char* name;
        int capacity;
        void* (*alloc)(int);
        const char* condition;
        const char* message;
    };
    const Case cases[] = {
        {"Real", VRX_REAL_BUFFER_SIZE, [](int n) -> void* { return RealTemp(n); },
         "currentMark.place.Realbuffer<EndRealbuffer", kRealMessage},
        {"Integer", VRX_INTEGER_BUFFER_SIZE, [](int n) -> void* { return IntegerTemp(n); },
         "currentMark.place.Integerbuffer<EndIntegerbuffer", kIntegerMessage},
        {"Size", VRX_SIZE_BUFFER_SIZE, [](int n) -> void* { return SizeTemp(n); },
         "currentMark.place.Sizebuffer<EndSizebuffer", kSizeMessage},
        {"String", VRX_STRING_BUFFER_SIZE, [](int n) -> void* { return StringTemp(n); },
         "currentMark.place.Stringbuffer<EndStringbuffer", kStringMessage},
    };
    VrxThreadData* td = VRX_GetThreadData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        td->currentMark = td->startMark;
        mxtest::logged().clear();
        // The position has to stay strictly below the end, so the last element of a buffer is
        // never handed out: capacity - 1 fits, and one more would reach the end.
        EXPECT_FALSE(raises([&] { c.alloc(c.capacity - 1); }));
        EXPECT_TRUE(raises([&] { c.alloc(1); }));
        EXPECT_TRUE(reported(c.condition, c.message));

        td->currentMark = td->startMark;
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { c.alloc(c.capacity); }));
        EXPECT_TRUE(reported(c.condition, c.message));
        EXPECT_EQ(did.errorCode, 1);
        // Reset so that the error of this case does not remain set for what follows.
        did.errorCode = 0;

        // A negative count is exhaustion too, and never moves the position back.
        td->currentMark = td->startMark;
        // From 10, a step of -5 would land on 5, inside the buffer, and a test against the end
        // alone would accept it.
        c.alloc(10);
        const MemoryMark before = td->currentMark;
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { c.alloc(-5); }));
        EXPECT_TRUE(reported(c.condition, c.message));
        EXPECT_TRUE(sameMark(td->currentMark, before));
    }
}

TEST_F(Marks, SizesWhoseProductLeavesTheIntegerRangeAreExhaustion) {
    // 65536 * 65536 is 2^32, which is 0 in 32 bits and would look like an empty array; -1 marks a
    // count that cannot be held.
    const int huge[] = {65536, 65536};
    EXPECT_EQ(CommonNrElements(2, huge), -1);
    const int withZero[] = {65536, 65536, 0};
    // A zero size wins over an overflow in the sizes before it.
    EXPECT_EQ(CommonNrElements(3, withZero), 0);
    const int negative[] = {3, -1};
    EXPECT_EQ(CommonNrElements(2, negative), -1);
    // The empty product: an array without dimensions holds one element.
    EXPECT_EQ(CommonNrElements(0, nullptr), 1);

    VrxThreadData* td = VRX_GetThreadData();
    const double* realPlace = td->currentMark.place.Realbuffer;
    EXPECT_TRUE(raises([] { RealTemporary(2, 65536, 65536); }));
    EXPECT_TRUE(reported("currentMark.place.Realbuffer<EndRealbuffer", kRealMessage));
    EXPECT_EQ(td->currentMark.place.Realbuffer, realPlace);

    mxtest::logged().clear();
    EXPECT_TRUE(raises([] { IntegerTemporaryMatrix(-2, 3); }));
    EXPECT_TRUE(reported("currentMark.place.Integerbuffer<EndIntegerbuffer", kIntegerMessage));

    mxtest::logged().clear();
    // A negative number of dimensions already fails when room for the sizes is taken, so the text
    // is that of the size buffer and not of the strings.
    EXPECT_TRUE(raises([] { StringTemporary(-1); }));
    EXPECT_TRUE(reported("currentMark.place.Sizebuffer<EndSizebuffer", kSizeMessage));

    mxtest::logged().clear();
    EXPECT_TRUE(raises([] { RealPromoteScalar(1.0, -3); }));
    EXPECT_TRUE(reported("currentMark.place.Sizebuffer<EndSizebuffer", kSizeMessage));
}

TEST_F(Marks, BuffersFreedAreAllocatedAgainOnNextUse) {
    EnsureMarkFree2();
    EXPECT_EQ(VRX_GetThreadData()->EndRealbuffer, nullptr);
    // RealTemp allocates the buffers itself when they are missing, without a PushMark first, and
    // starts at the base.
    double* p = RealTemp(1);
    VrxThreadData* td = VRX_GetThreadData();
    EXPECT_NE(td->EndRealbuffer, nullptr);
    EXPECT_EQ(p, td->startMark.place.Realbuffer);
}

TEST_F(Marks, FindIndexGivesRowMajorOffsets) {
    RealArray a = RealTemporary(2, 2, 3);
    // Each element holds its own offset, so the values read are the offsets: (2, 1) gives (2 - 1)
    // * 3 + 0 = 3.
    for (int i = 0; i < 6; ++i) a.data[i] = i;
    EXPECT_EQ(RealElement(a, 2, 1), 3);
    EXPECT_EQ(RealElement(a, 1, 3), 2);
    EXPECT_EQ(RealElement(a, 2, 3), 5);
    for (int bad : {0, 4}) {
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { RealElement(a, 1, bad); }));
        EXPECT_TRUE(reported("(j>=1)&&(j<=dim)", "Index out of bounds"));
    }
    mxtest::logged().clear();
    EXPECT_TRUE(raises([&] { SetRealElement(1.0, a, 3, 1); }));
    EXPECT_TRUE(reported("(j>=1)&&(j<=dim)", "Index out of bounds"));
}

TEST_F(Marks, MatchingSizesComparesShapesNotCounts) {
    RealArray a = RealTemporary(2, 2, 3);
    RealArray b = RealTemporary(2, 3, 2);
    RealArray v = RealTemporary(1, 6);
    RealArray c = RealTemporary(2, 2, 3);
    // a and b hold six elements each but differ in shape; v differs from a in rank.
    EXPECT_EQ(RealMatchingSizes(a, b), 0);
    EXPECT_EQ(RealMatchingSizes(v, a), 0);
    EXPECT_EQ(RealMatchingSizes(a, c), 1);
    RealArray z = RealTemporary(2, 4, 0);
    EXPECT_EQ(RealNrElements(z), 0);
}
