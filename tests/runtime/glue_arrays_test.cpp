// Glue of generated code: dense views, Boolean arrays, record arrays,
// enumerations, storage order, index checks, spatialDistribution over a
// stand-in of the transport buffers, visualisation codes, the coverage file
// and the reset of the thread's marks.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kxruntime_glue.h"
#include "runtime_test_support.h"

// ---- stand-in of the transport buffers ---------------------------------------
// Records the calls that spatialDistribution makes (installed through the test
// hook); the delay buffers themselves are tested with the delay library.
namespace {

// Both hooks write this one record type. init tells which hook made the entry, and the fields that
// hook doesn't receive are stored as 0: f and store for an initialisation, size for a step.
struct TransportCall {
    bool init;
    DelayStruct* transport;
    int f;
    int row;
    int size;
    int store;
    double in0;
    double in1;
    double x;
};

// A function-local static, because the hooks are plain functions with no test object to write to.
// Glue::SetUp empties it, so each test counts its own calls from zero.
std::vector<TransportCall>& transportCalls()
{
    static std::vector<TransportCall> calls;
    return calls;
}

// The single value goes into both in0 and in1, and the position into x. The return value 17 is an
// arbitrary marker that lets a test see spatialDistribution_M1 hand the initialiser's result back.
int recordIni(DelayStruct* transport, int row, int size, double a, double v)
{
    transportCalls().push_back(TransportCall{true, transport, 0, row, size, 0, v, v, a});
    return 17;
}

// The fixed outputs 2.5 and -4.0 can be told apart, so a swap of out0 and out1 would show. Both
// pointers are written unconditionally, so a caller must supply both even when it ignores the
// outputs.
void recordFunction(DelayStruct* transport, int f, int row, double* out0, double* out1, int store, double in0,
                    double in1, double x)
{
    transportCalls().push_back(TransportCall{false, transport, f, row, 0, store, in0, in1, x});
    *out0 = 2.5;
    *out1 = -4.0;
}

}  // namespace

namespace {

using vrxtest::logged;
using vrxtest::raises;
using vrxtest::reported;

// Copies the elements in storage order; a matrix comes out flattened, so its shape has to be
// checked separately with sizes().
std::vector<int> elements(IntegerArray a)
{
    return std::vector<int>(a.data, a.data + IntegerNrElements(a));
}

std::vector<double> elements(RealArray a)
{
    return std::vector<double>(a.data, a.data + RealNrElements(a));
}

std::vector<int> sizes(int ndims, const int* dims)
{
    return std::vector<int>(dims, dims + ndims);
}

// Brackets each test with the instance of the base fixture, cleared marks, an empty call record
// and the recording hooks. TearDown takes the hooks out before the base fixture is torn down, as
// they are process-wide and would otherwise stay in place for later tests.
class Glue : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        PopAllMarks();
        transportCalls().clear();
        VrxSetTransportFunctions(recordIni, recordFunction);
    }
    void TearDown() override
    {
        // Null pointers bring back the transport functions of the delay library;
        // SpatialDistributionOverTheDelayLibrary relies on the same call.
        VrxSetTransportFunctions(nullptr, nullptr);
        InstanceFixture::TearDown();
    }
};

// Storage the failing calls read; static because nothing with a destructor
// may live in a frame that a runtime error jumps over.
int three[3] = {1, 0, 2};
// One element shorter than three, to give the size checks a mismatch.
int two[2] = {1, 1};

}  // namespace

TEST_F(Glue, BooleanArrays)
{
    int a[3] = {1, 0, 2};
    int b[3] = {1, 1, 0};
    IntegerArray A = IntegerTemporaryDenseOrig(a, 1, 3);
    IntegerArray B = IntegerTemporaryDenseOrig(b, 1, 3);
    EXPECT_EQ(elements(ANDArray(A, B)), (std::vector<int>{1, 0, 0}));
    // Any nonzero value counts as true and the result is normalised: the last pair, 2 or 0, gives
    // 1 and not 2.
    EXPECT_EQ(elements(ORArray(A, B)), (std::vector<int>{1, 1, 1}));
    int c[3] = {0, 5, -1};
    IntegerArray N = NOTArray(IntegerTemporaryDenseOrig(c, 1, 3));
    EXPECT_EQ(elements(N), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(sizes(N.ndims, N.dims), (std::vector<int>{3}));
    // The negation goes to new storage, so the operand keeps its values.
    EXPECT_NE(N.data, c);

    EXPECT_EQ(raises([] { ANDArray(IntegerTemporaryDenseOrig(three, 1, 3), IntegerTemporaryDenseOrig(two, 1, 2)); }),
              1);
    EXPECT_TRUE(reported("IntegerMatchingSizes(a,b)", "and of arrays require arguments of matching size"));
    // Both operands hold three elements, but one is a vector and the other a 1 x 3 matrix: equal
    // element counts aren't enough, the dimensions must agree too.
    EXPECT_EQ(raises([] { ORArray(IntegerTemporaryDenseOrig(three, 1, 3), IntegerTemporaryDenseOrig(three, 2, 1, 3)); }),
              1);
    EXPECT_TRUE(reported("IntegerMatchingSizes(a,b)", "or of arrays require arguments of matching size"));
}

TEST_F(Glue, DenseViewsShareTheCallersStorage)
{
    double x[6] = {1, 2, 3, 4, 5, 6};
    // The arguments after the storage are the number of dimensions and then each extent. Storage
    // is row by row, so the 1-based element (2,2) is x[(2-1)*3 + (2-1)] = x[4], the one changed
    // below. Seeing 50 through the view proves that nothing was copied.
    RealArray v = RealTemporaryDense(x, 2, 2, 3);
    EXPECT_EQ(v.data, x);
    EXPECT_EQ(sizes(v.ndims, v.dims), (std::vector<int>{2, 3}));
    x[4] = 50;
    EXPECT_EQ(RealElement(v, 2, 2), 50.0);

    String s[2] = {"a", "b"};
    StringArray sv = StringTemporaryDense(s, 1, 2);
    EXPECT_EQ(sv.data, s);

    double copy[6] = {};
    // The result is the number of elements written, 2 * 3 = 6.
    EXPECT_EQ(CopySlice(copy, v), 6);
    EXPECT_EQ(copy[4], 50.0);

    // Conversion truncates towards zero, so -1.9 gives -1. The last value lies below the smallest
    // int but truncates to exactly -2147483648, so it must still be accepted.
    double r[4] = {1.9, -1.9, 0.0, -2147483648.9};
    IntegerArray i = IntegerTemporaryDense(r, 2, 2, 2);
    EXPECT_EQ(elements(i), (std::vector<int>{1, -1, 0, -2147483647 - 1}));
    // Reals can't be viewed as Integers in place, so unlike the Real view this one has storage of
    // its own.
    EXPECT_NE(static_cast<void*>(i.data), static_cast<void*>(r));
}

namespace {
// The first element converts, so the error has to come from the check of the second.
double badReals[2] = {1.0, NAN};
// 2 to the power 31, the first whole number above the largest int.
double hugeReal[1] = {2147483648.0};
}  // namespace

// Through the runtime's one Integer conversion, whose model error names the Real.
TEST_F(Glue, RealsWithoutAnIntegerAreRefused)
{
    EXPECT_EQ(raises([] { IntegerTemporaryDense(badReals, 1, 2); }), 1);
    EXPECT_TRUE(reported("Model error - integer conversion", "integer(nan) is outside the range of Integer"));
    EXPECT_EQ(raises([] { IntegerTemporaryDense(hugeReal, 1, 1); }), 1);
    EXPECT_TRUE(reported("Model error - integer conversion", "integer(2.14748e+09) is outside the range of Integer"));
}

namespace {

// A record of five 8-byte slots: a Real, an Integer and an embedded vector.
struct Rec {
    // The Real fills slot 1, the int and its pad share slot 2, and the array descriptor (count,
    // dims pointer, data pointer) takes slots 3 to 5 with 8-byte pointers. The slices below find
    // members by byte offset, so a changed layout must keep whole slots.
    double r;
    int i;
    int pad;
    RealArray v;
};
static_assert(sizeof(Rec) == 5 * 8, "record of five slots");

Rec recs[3];
// A record array is passed as a Real array whose last extent is the number of slots per record:
// three records of five slots.
int recDims[2] = {3, 5};
double recVectors[3][2] = {{1, 2}, {3, 4}, {5, 6}};
int vecSize[1] = {2};
int otherSize[1] = {1};

// Refills the static records on every call, which also undoes the changed dims pointer that
// RecordArrayErrors leaves in recs[2]. The returned descriptor points at static storage and so
// stays valid after the return.
RealArray recordArray()
{
    for (int k = 0; k < 3; ++k) {
        recs[k].r = 10.0 * (k + 1);
        recs[k].i = k + 1;
        recs[k].v = RealArray{1, vecSize, recVectors[k]};
    }
    return RealArray{2, recDims, reinterpret_cast<double*>(recs)};
}

}  // namespace

TEST_F(Glue, RecordArrays)
{
    RealArray a = recordArray();
    // The slot extent is dropped, leaving only the extents that count records.
    EXPECT_EQ(elements(RecordSizes(a)), (std::vector<int>{3}));
    EXPECT_EQ(RecordSize(1, a), 3);
    EXPECT_EQ(RecordSize(2, a), 5);
    // Indexes are 1-based and the last one selects the slot: (2-1)*5 + (1-1) = 5 is the first slot
    // of recs[1], its Real 20.
    EXPECT_EQ(*RecordElement(a, 2, 1), 20.0);
    // Only the address is compared, since this slot holds an int and reading it as a Real would
    // give a meaningless number.
    EXPECT_EQ(RecordElement(a, 3, 2), reinterpret_cast<double*>(&recs[2].i));

    // The leading index counts from zero here, unlike in RecordElement: 1 gives recs[1]. The view
    // has one dimension less.
    RealArray second = RecordLeading(a, 1, 1);
    EXPECT_EQ(second.ndims, 1);
    EXPECT_EQ(second.data, reinterpret_cast<double*>(&recs[1]));

    RealArray r = RecordArrayRealSlice(offsetof(Rec, r), a);
    EXPECT_EQ(elements(r), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(sizes(r.ndims, r.dims), (std::vector<int>{3}));
    IntegerArray i = RecordArrayIntegerSlice(offsetof(Rec, i), a);
    EXPECT_EQ(elements(i), (std::vector<int>{1, 2, 3}));

    // The extents of the member follow those of the record array: {3} and {2} give {3, 2}, with
    // the vectors packed one after another.
    RealArray v = RecordArrayRealArraySlice(offsetof(Rec, v), a);
    EXPECT_EQ(sizes(v.ndims, v.dims), (std::vector<int>{3, 2}));
    EXPECT_EQ(elements(v), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// Each case clears the log first, so that reported() can't be satisfied by the message of the case
// before it.
TEST_F(Glue, RecordArrayErrors)
{
    EXPECT_EQ(raises([] {
                  static int none = 0;
                  RecordSizes(RealArray{0, &none, nullptr});
              }),
              1);
    EXPECT_TRUE(reported("b.ndims>0 && b.dims[0]>0", "Error in record logic"));

    logged().clear();
    // The data pointer is valid and only the extent is 0. The extents of the member are read from
    // a record, and here there is none to read them from.
    EXPECT_EQ(raises([] {
                  static int empty[2] = {0, 5};
                  RecordArrayRealArraySlice(offsetof(Rec, v), RealArray{2, empty, reinterpret_cast<double*>(recs)});
              }),
              1);
    EXPECT_TRUE(reported("RealNrElements(a)>0", "Can only make record slices of non-empty arrays"));

    logged().clear();
    EXPECT_EQ(raises([] {
                  RealArray a = recordArray();
                  // The third vector now claims length 1 while the others have 2, so no
                  // rectangular result exists.
                  recs[2].v.dims = otherSize;
                  RecordArrayRealArraySlice(offsetof(Rec, v), a);
              }),
              1);
    EXPECT_TRUE(reported("RealMatchingSizes(elemi,elem)", "Can only slice homogenous record arrays"));
}

namespace {
String literalNames[2] = {"a", "bb"};
}  // namespace

TEST_F(Glue, Enumerations)
{
    StringArray names = StringTemporaryDense(literalNames, 1, 2);
    // The second argument selects left justification and the third is the minimum width: "bb" in
    // width 5 gets three blanks, in front for 0 and behind for 1.
    EXPECT_STREQ(Enum2String2(2, 0, 5, names), "   bb");
    EXPECT_STREQ(Enum2String2(2, 1, 5, names), "bb   ");
    EXPECT_STREQ(Enum2String2(1, 0, 0, names), "a");

    // A literal name longer than any fixed buffer comes back whole.
    static std::string longName;
    longName = std::string(300, 'n');
    String longNames[1] = {longName.c_str()};
    // 39 is the largest width accepted, as the refusal of 40 below shows. Width only pads, so the
    // 300 characters aren't cut to it.
    EXPECT_EQ(std::string(Enum2String2(1, 1, 39, StringTemporaryDense(longNames, 1, 1))), longName);

    EXPECT_EQ(raises([] { Enum2String2(3, 0, 5, StringTemporaryDense(literalNames, 1, 2)); }), 1);
    EXPECT_TRUE(reported("names.ndims==1 && x>=1 && x<=names.dims[0]", ""));
    EXPECT_EQ(raises([] { Enum2String2(1, 0, 40, StringTemporaryDense(literalNames, 1, 2)); }), 1);
    EXPECT_TRUE(reported("minwidth<40", ""));

    EXPECT_EQ(Corvane_Integer_to_enumeration(3, 3, "bad"), 3);
    // Enumeration values start at 1, so 0 is the nearest value below the range.
    EXPECT_EQ(raises([] { Corvane_Integer_to_enumeration(0, 3, "Enumeration value out of range"); }), 1);
    EXPECT_TRUE(reported("toConvert >= 1 && toConvert <= maxEnumValue", "Enumeration value out of range"));
}

TEST_F(Glue, FakeTransposesAndIndexChecks)
{
    double x[6] = {1, 2, 3, 4, 5, 6};
    RealArray a = RealTemporaryDense(x, 2, 2, 3);
    RealArray c = RealFakeTranspose1(a);
    // The elements move from row order to column order while the extents stay {2, 3}. The value 2,
    // at row 0 and column 1 counted from zero, goes to position 0 + 1*2 = 2.
    EXPECT_EQ(elements(c), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(sizes(c.ndims, c.dims), (std::vector<int>{2, 3}));
    RealArray back = RealFakeTranspose2(c);
    EXPECT_EQ(elements(back), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Checks that the way back hasn't altered the extents of its argument.
    EXPECT_EQ(sizes(c.ndims, c.dims), (std::vector<int>{2, 3}));
    EXPECT_EQ(sizes(back.ndims, back.dims), (std::vector<int>{2, 3}));

    int n[6] = {1, 2, 3, 4, 5, 6};
    IntegerArray ic = IntegerFakeTranspose1(IntegerTemporaryDenseOrig(n, 2, 3, 2));
    EXPECT_EQ(elements(ic), (std::vector<int>{1, 3, 5, 2, 4, 6}));
    EXPECT_EQ(elements(IntegerFakeTranspose2(ic)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    RealArray v = RealTemporaryDense(x, 1, 6);
    // A vector has the same order either way, so its storage is returned without a copy.
    EXPECT_EQ(RealFakeTranspose1(v).data, x);

    // The index is zero-based and returned unchanged when it lies in 0 to maxVal - 1.
    EXPECT_EQ(VerifyIndex(4, 5, "m"), 4);
    EXPECT_EQ(VerifyIndex(0, 5, "m"), 0);
    // A negative index is reported under the same condition text as one that is too large.
    EXPECT_EQ(raises([] { VerifyIndex(-1, 5, "Index out of range"); }), 1);
    EXPECT_TRUE(reported("i<maxVal", "Index out of range"));
    EXPECT_EQ(raises([] { VerifyIndex(5, 5, "m"); }), 1);
}

TEST_F(Glue, SpatialDistributionInitialisesAndSteps)
{
    // Only a recognisable non-null address. The recording hooks store it and never follow it, so
    // it needn't point at a real DelayStruct.
    DelayStruct* transport = reinterpret_cast<DelayStruct*>(&transportCalls());
    double points[2] = {0, 1};
    double values[2] = {5, 6};
    // The initial points are walked from last to first, each shifted by x = 0.25. Point 1 with
    // value 6 initialises the row at 1.25; point 0 with value 5 then takes two stored steps, at
    // 0.25 + 1e-13 and at 0.25. That makes three calls.
    const int result = spatialDistribution_M1(transport, 3, 100, 0, 0.25, RealTemporaryDense(points, 1, 2),
                                              RealTemporaryDense(values, 1, 2));
    EXPECT_EQ(result, 17);
    const std::vector<TransportCall>& calls = transportCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].init);
    EXPECT_EQ(calls[0].row, 3);
    EXPECT_EQ(calls[0].size, 100);
    EXPECT_EQ(calls[0].x, 1.25);
    EXPECT_EQ(calls[0].in0, 6.0);
    EXPECT_FALSE(calls[1].init);
    // Compared exactly, so the code under test has to form the same sum in double arithmetic.
    EXPECT_EQ(calls[1].x, 0.25 + 1e-13);
    EXPECT_EQ(calls[1].in0, 5.0);
    EXPECT_EQ(calls[1].f, 1);
    EXPECT_EQ(calls[1].store, 1);
    EXPECT_EQ(calls[2].x, 0.25);
    EXPECT_EQ(calls[2].in1, 5.0);

    transportCalls().clear();
    double none[1] = {0};
    // Without initial points the row is initialised at x itself with the value 0, and no step
    // follows. The array has one element only because C++ has no arrays of length zero.
    EXPECT_EQ(spatialDistribution_M1(transport, 0, 10, 0, 2.0, RealTemporaryDense(none, 1, 0),
                                     RealTemporaryDense(none, 1, 0)),
              17);
    ASSERT_EQ(transportCalls().size(), 1u);
    EXPECT_EQ(transportCalls()[0].x, 2.0);
    EXPECT_EQ(transportCalls()[0].in0, 0.0);

    transportCalls().clear();
    // x reaches the transport function negated, as -0.75, whereas the initialisation above adds it
    // with its own sign. The outputs are those fixed in recordFunction.
    spatialDistribution_M2_Result out = spatialDistribution_M2(transport, 4, 1.5, 2.5, 0.75, 7, 0);
    EXPECT_EQ(out.out0, 2.5);
    EXPECT_EQ(out.out1, -4.0);
    ASSERT_EQ(transportCalls().size(), 1u);
    EXPECT_EQ(transportCalls()[0].transport, transport);
    EXPECT_EQ(transportCalls()[0].x, -0.75);
    EXPECT_EQ(transportCalls()[0].f, 7);
    EXPECT_EQ(transportCalls()[0].row, 4);
    EXPECT_EQ(transportCalls()[0].store, 0);
    EXPECT_EQ(transportCalls()[0].in1, 2.5);
}

TEST_F(Glue, SpatialDistributionOverTheDelayLibrary)
{
    // Takes out the hooks that SetUp installed, so the calls go to the real delay buffers. The
    // result is then 1, not the marker 17.
    VrxSetTransportFunctions(nullptr, nullptr);
    DelayStruct rows[1] = {};
    ASSERT_EQ(allocDelayBuffers(rows, 1, 100), 0);
    double points[2] = {0, 1};
    double values[2] = {5, 6};
    EXPECT_EQ(spatialDistribution_M1(rows, 0, 100, 0, 0.25, RealTemporaryDense(points, 1, 2),
                                     RealTemporaryDense(values, 1, 2)),
              1);
    // The row starts with the last initial point, shifted by x.
    EXPECT_EQ(getXTransport2(rows, 0, 0), 1.25);
    // Releases the buffers that allocDelayBuffers attached to rows, so it has to follow the last
    // read of the row.
    freeDelay(rows, 1);
}

namespace {
double pts[3] = {0, 0.5, 1};
double matrix[4] = {1, 2, 3, 4};
}  // namespace

// Every case passes the checks that come before its own, so the expected message identifies the
// check. The transport pointer can be null because the arrays are refused before any hook is
// called, which the last line confirms.
TEST_F(Glue, SpatialDistributionChecksItsInitialArrays)
{
    EXPECT_EQ(raises([] {
                  spatialDistribution_M1(nullptr, 0, 10, 0, 0, RealTemporaryDense(matrix, 2, 2, 2),
                                         RealTemporaryDense(pts, 1, 3));
              }),
              1);
    EXPECT_TRUE(reported("initialPoints.ndims==1", "Initial Points should be a vector"));
    EXPECT_EQ(raises([] {
                  spatialDistribution_M1(nullptr, 0, 10, 0, 0, RealTemporaryDense(pts, 1, 3),
                                         RealTemporaryDense(matrix, 2, 2, 2));
              }),
              1);
    EXPECT_TRUE(reported("initialValues.ndims==1", "Initial Values should be a vector"));
    EXPECT_EQ(raises([] {
                  spatialDistribution_M1(nullptr, 0, 10, 0, 0, RealTemporaryDense(pts, 1, 3),
                                         RealTemporaryDense(pts, 1, 2));
              }),
              1);
    EXPECT_TRUE(reported("initialPoints.dims[0]==initialValues.dims[0]", "Initial Points and Values should have size"));
    EXPECT_TRUE(transportCalls().empty());
}

TEST_F(Glue, VisualisationCodes)
{
    struct Shape {
        const char* name;
        double code;
    };
    // Known names, matched with regard to case, have fixed codes. Any other name gives 200 plus
    // the integer it starts with, or 200 if there is none: "7" gives 207 and "-3x" gives 197.
    const Shape shapes[] = {{"box", 101},       {"sphere", 102}, {"pipecylinder", 110}, {"tire", 112},
                            {"tyre", 112},      {"7", 207},      {"abc", 200},          {"", 200},
                            {"Sphere", 200},    {"-3x", 197}};
    for (const Shape& s : shapes) EXPECT_EQ(PackShape(s.name), s.code) << s.name;

    // The code is r*100000 + g*1000 + b*10 + s, with the colours scaled to 0..99 and the last
    // argument to 0..9, all truncated. Here 99*100000 + 4, since 0.5*9 = 4.5 becomes 4.
    EXPECT_EQ(PackMaterial(1, 0, 0, 0.5), 9900004.0);
    // Values outside 0..1 are clamped: 2 counts as 1, -1 as 0 and 3 as 1. With 0.5*99 cut to 49
    // this gives 9900000 + 490 + 9.
    EXPECT_EQ(PackMaterial(2, -1, 0.5, 3), 9900499.0);
    // NaN counts as 0, leaving 49*1000 + 1*10, as 0.02*99 = 1.98 is cut to 1.
    EXPECT_EQ(PackMaterial(NAN, 0.5, 0.02, 0), 49010.0);
}

TEST_F(Glue, PopAllMarksResetsTheThread)
{
    RealTemp(10);
    StringAllocate(20);
    FunctionNameFrame frame{"f", nullptr};
    VrxThreadData* record = VRX_GetThreadData();
    // The frame is a local of this test, so the thread's record mustn't keep pointing at it;
    // PopAllMarks sets the pointer back to null.
    record->functionStack = &frame;
    record->externalObjectCount = 4;
    PopAllMarks();
    EXPECT_EQ(record->currentMark.place.Realbuffer, record->startMark.place.Realbuffer);
    EXPECT_EQ(record->stringmark, record->simplestring);
    EXPECT_EQ(record->functionStack, nullptr);
    EXPECT_EQ(record->externalObjectCount, 0);
}

TEST_F(Glue, DummySelectionReport)
{
    // 1 x 3 selection matrix: columns 0 and 2 are selected.
    const char* names[3] = {"x", "y", "z"};
    // A column is selected when its entry is not zero, and NaN counts as selected too.
    double M[3] = {1, 0, NAN};
    EXPECT_EQ(ReportDummySelection(names, M, 2.5, 2, 3, 0), 3);
    EXPECT_TRUE(logged().empty());
    // With the flag word 0 nothing was logged; with 0x2000 each selected column gives a message of
    // its own. Only the first carries the heading and the time, and later ones start with a comma
    // so that the pieces join. The result is 3 either way.
    EXPECT_EQ(ReportDummySelection(names, M, 2.5, 2, 3, 0x2000), 3);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0].message, "Selected at 2.5:\n x.stateSelect=StateSelect.always");
    EXPECT_EQ(logged()[1].message, ", z.stateSelect=StateSelect.always");
    EXPECT_EQ(logged()[1].status, fmi2OK);
}

TEST_F(Glue, NonTemporaryCopiesSurviveThePop)
{
    const char* lit = "literal";
    // A string outside the temporary area needs no copy and comes back as the same pointer.
    EXPECT_EQ(ConvertToNonTempString(lit), lit);

    const char* temp = StringAdd("kept ", "text");
    const char* kept = ConvertToNonTempString(temp);
    EXPECT_NE(kept, temp);
    EXPECT_GE(kept, simplestringNon);
    EXPECT_LT(kept, EndsimplestringNon);
    // A string already in the non-temporary area isn't copied again, so repeated conversion uses
    // up no more room.
    EXPECT_EQ(ConvertToNonTempString(kept), kept);

    String elements[2] = {StringAdd("a", "b"), "c"};
    StringArray a = {1, nullptr, elements};
    int size = 2;
    a.dims = &size;
    // The pointers are replaced inside the caller's own element array and no new array is made.
    // Only the temporary "ab" moves; the literal "c" stays where it is.
    StringArray b = ConvertToNonTempStringArray(a);
    EXPECT_EQ(b.data, elements);
    EXPECT_GE(elements[0], simplestringNon);
    EXPECT_STREQ(elements[1], "c");

    // Releases the temporary strings and then allocates new ones over the freed room. Text that
    // still lived there would be damaged, which is what the comparisons below would show.
    PopMarkMarks();
    StringAdd("overwritten", "overwritten");
    EXPECT_STREQ(kept, "kept text");
    EXPECT_STREQ(elements[0], "ab");
}

// Leaves the non-temporary area full, so a test that needs room in it has to run earlier in the
// process. GoogleTest runs the tests of a suite in the order of definition unless told to shuffle.
TEST_F(Glue, NonTemporaryAreaRunsOut)
{
    // The area is process-wide and never released: fill it with 9000-character
    // strings until the room check refuses one.
    int copies = 0;
    int raised = 0;
    while (raised == 0 && copies < 20) {
        // Frees the temporary string of the previous round, so that the temporary area doesn't run
        // out before the one under test.
        PopMarkMarks();
        char* s = StringAllocate(9000);
        memset(s, 'x', 9000);
        // The terminator lies one past the 9000 characters asked for, so StringAllocate has to
        // reserve room for it as well.
        s[9000] = '\0';
        raised = raises([s] { ConvertToNonTempString(s); });
        copies += raised == 0 ? 1 : 0;
    }
    EXPECT_EQ(raised, 1);
    EXPECT_GE(copies, 1);
    // Each copy takes 9001 bytes with its terminator, so a twelfth would need 108012 bytes. Raise
    // this bound if the area is enlarged, and the loop limit of 20 with it.
    EXPECT_LE(copies, 11);
    EXPECT_TRUE(reported("EndsimplestringNon", "Room to allocate string"));
}

namespace {

// A file that can't be opened gives an empty string, so a missing file shows up as a failed text
// comparison.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the writer inside a directory of this test's own.
class Coverage : public Glue {
protected:
    void SetUp() override
    {
        Glue::SetUp();
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        // The writer opens Coverage.mo relative to the working directory. Process id and test name
        // keep tests that run at the same time from writing to the same file.
        dir = std::string(VRX_TEST_WORK) + "/h6_coverage_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The result isn't tested, as the directory may already exist; the chdir below decides.
        mkdir(dir.c_str(), 0755);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process, so it must be restored for the tests
        // that follow.
        EXPECT_EQ(chdir(saved), 0);
        Glue::TearDown();
    }
    char saved[4096] = {};
    std::string dir;
};

}  // namespace

TEST_F(Coverage, NoElementsWritesTheFillLine)
{
    // Even with no classes the offset array has its closing entry. The other arrays may be null as
    // there is no element to look up.
    int first[1] = {0};
    EXPECT_EQ(OutputCoverageResult(nullptr, nullptr, nullptr, nullptr, first, nullptr, nullptr, 0), 0);
    // Modelica has no untyped empty array literal, so an empty list is written as fill with length
    // 0.
    EXPECT_EQ(readAll(dir + "/Coverage.mo"),
              "/* Result of coverage analysis. */\n\n"
              "fill(Sarvento.Check.Coverage.CoverElement(\"\",\"\",\"\",\"\"),0)\n");
}

TEST_F(Coverage, ElementsOfTwoClasses)
{
    const char* classes[2] = {"P.A", "P.B"};
    const char* texts[2] = {"if x > 0", "when y"};
    // Elements refer to their text by index, so the first and third share "if x > 0".
    int textIndex[3] = {0, 1, 0};
    const char* descriptions[3] = {"first", "second", "third"};
    // Class k owns the elements first[k] up to but not including first[k+1]: P.A has 0 and 1, P.B
    // has 2. The array is therefore one longer than the number of classes.
    int first[3] = {0, 2, 3};
    // The entries of a and b at the same position together decide the last string: (2, 0) is
    // written as "true", (1, 0) as "false" and (4, 4) as "covered".
    int a[3] = {2, 1, 4};
    int b[3] = {0, 0, 4};
    EXPECT_EQ(OutputCoverageResult(classes, texts, textIndex, descriptions, first, a, b, 2), 0);
    EXPECT_EQ(readAll(dir + "/Coverage.mo"),
              "/* Result of coverage analysis. */\n\n"
              "{Sarvento.Check.Coverage.CoverElement(\"P.A\", \"if x > 0\",\n     \"first\", \"true\"),\n"
              "Sarvento.Check.Coverage.CoverElement(\"P.A\", \"when y\",\n     \"second\", \"false\"),\n"
              "Sarvento.Check.Coverage.CoverElement(\"P.B\", \"if x > 0\",\n     \"third\", \"covered\")}\n");
}

TEST_F(Coverage, UnwritableFileReturnsZero)
{
    mkdir("Coverage.mo", 0755);  // a directory cannot be opened for writing
    int first[1] = {0};
    // The result is 0 here just as after a successful write, so it doesn't tell a caller whether
    // the file exists.
    EXPECT_EQ(OutputCoverageResult(nullptr, nullptr, nullptr, nullptr, first, nullptr, nullptr, 0), 0);
}
