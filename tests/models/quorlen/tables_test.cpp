// One-dimensional table wrappers: lookups on and between the grid points of a
// PWM table, the constructor's replace/keep/stale-slot rules, the handle
// checks with their error reports, and the release of the tables by the
// runtime through the stored destructor.

#include "../../../models/common/quorlen/quorlen.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kxruntime_math.h"
#include "runtime_test_support.h"

// Six external-object slots, as the model with six PWM controllers has.
VRX_DEFINE_INSTANCE_LAYOUT(0, 1, 0, 1, 6, 0, 0, 0, 0, 0);

namespace {

// A PWM characteristic: demand in column 1, duty in column 2.
double kPwm[8][2] = {{-100, -1}, {-30, -1}, {-5, -0.2}, {-2, 0},
                     {2, 0},     {5, 0.2},  {30, 1},    {100, 1}};
// The slope of 10 keeps this table apart from the PWM one: at 3.5 it gives 35 where kPwm gives
// 0.1, so one lookup shows which table a slot holds.
double kRamp[2][2] = {{0, 0}, {10, 100}};
int kTableDims[2] = {8, 2};
int kRampDims[2] = {2, 2};
// Table column 2 is the single output, so output index 1 in the lookups means this entry and index
// 5 is out of range.
int kColumns[1] = {2};
int kColumnDims[1] = {1};

// The record carries bare pointers to file-level arrays: they stay valid after the return, but the
// dimensions must be kept in step with kPwm by hand.
RealArray pwmTable() { return RealArray{2, kTableDims, &kPwm[0][0]}; }
RealArray rampTable() { return RealArray{2, kRampDims, &kRamp[0][0]}; }
IntegerArray columns() { return IntegerArray{1, kColumnDims, kColumns}; }

// Runs the constructor wrapper on a table passed as an array and returns its handle. On success
// that is the slot number itself, which is why the tests compare the result with slot.
int build(int slot, int replace, RealArray table = pwmTable())
{
    return Modelica_Blocks_Types_ExternalCombiTable1D_M("NoName", "NoName", table, columns(), 1,
                                                        slot, replace);
}

class QuorlenTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        vrxtest::logged().clear();
        vrxtest::installTarget(target);
        // The record's size depends on the instance layout, so it is allocated at run time; the
        // zeroed memory holds no leftover objects or destructors.
        did = static_cast<VRXInstanceData*>(
            std::calloc(1, static_cast<size_t>(vrxInstanceDataSize())));
        VRXInitializeDid(did);
        did->basicD = duser;
        did->basicI = iuser;
        setBasicStruct(duser, iuser);
        // The lookups take a handle and no record, so the record has to be made known to the
        // thread before a test calls them.
        VRXPropagateDidToThread(did);
    }
    void TearDown() override
    {
        // The runtime closes the tables through the destructor stored in each slot.
        VRXResetRunState(did);
        vrxtest::leaveCall(duser, iuser);
        // Freed last, because the reset above works on the slots inside this record.
        std::free(did);
    }

    ExternalObjectSlot& slot(int k) { return VRX_externalObjects(did)[k]; }

    VrxMessageTarget target{};
    VRXInstanceData* did = nullptr;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
};

TEST_F(QuorlenTables, LookupOnAndBetweenGridPoints)
{
    ASSERT_EQ(build(2, 1), 2);
    // Between grid points the value is linear: 3.5 is halfway from (2, 0) to (5, 0.2), hence 0.1,
    // and -17.5 is halfway from (-30, -1) to (-5, -0.2), hence -0.6.
    const double cases[][2] = {{-5, -0.2}, {30, 1}, {-2, 0}, {3.5, 0.1}, {-17.5, -0.6}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(2, 1, c[0]), c[1], 1e-12)
            << c[0];
}

TEST_F(QuorlenTables, ReplaceBuildsANewTableUnderTheSameHandle)
{
    ASSERT_EQ(build(0, 1), 0);
    EXPECT_EQ(build(0, 1, rampTable()), 0);
    // The ramp gives 25 at 2.5; the PWM table built first would give about 0.033.
    EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(0, 1, 2.5), 25, 1e-12);
}

TEST_F(QuorlenTables, KeepLeavesAFilledSlotAlone)
{
    ASSERT_EQ(build(1, 1), 1);
    void* first = slot(1).object;
    // With replace 0 the ramp passed here is ignored: the object pointer stays the same and 3.5
    // still reads 0.1 instead of 35.
    EXPECT_EQ(build(1, 0, rampTable()), 1);
    EXPECT_EQ(slot(1).object, first);
    EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(1, 1, 3.5), 0.1, 1e-12);
}

// An object without a destructor is dropped, never closed as a table.
TEST_F(QuorlenTables, StaleObjectWithoutDestructorIsDropped)
{
    int stale = 42;
    // The object is a local int, so closing it as a table would act on stack memory; its unchanged
    // 42 is checked below.
    slot(4).object = &stale;
    slot(4).destructor = nullptr;
    ASSERT_EQ(build(4, 1), 4);
    EXPECT_NE(slot(4).object, static_cast<void*>(&stale));
    EXPECT_EQ(slot(4).destructor, &Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M);
    EXPECT_EQ(stale, 42);
    EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(4, 1, -17.5), -0.6, 1e-12);
}

// Its address is what counts: a destructor other than the table's marks the slot as some other
// kind of object.
void otherDestructor(void*) {}

// The calls are captureless lambdas stored as plain function pointers, so they cannot use the
// fixture's members and reach the slots through the runtime instead.
struct BadHandle {
    const char* what;
    void (*call)();
    const char* text;
    const char* frame;
};

const BadHandle kBadHandles[] = {
    {"negative handle", [] { Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(-1, 1, 0); },
     "Table handle -1 is not an external object of the model (6 slots).\n",
     "Modelica.Blocks.Tables.CombiTable1D.getTableValue"},
    {"handle past the slots", [] { Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(6, 1, 0); },
     "Table handle 6 is not an external object of the model (6 slots).\n",
     "Modelica.Blocks.Tables.CombiTable1D.getTableValue"},
    {"empty slot", [] { Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(3, 1, 0); },
     "Table handle 3 does not refer to a one-dimensional table\n",
     "Modelica.Blocks.Tables.CombiTable1D.getTableValue"},
    {"slot of another kind of object", [] {
         // Static, because the slot still points to it after the error has left the lambda.
         static int other = 0;
         ExternalObjectSlot* s = CorvsimGetExternalObject() + 5;
         s->object = &other;
         s->destructor = otherDestructor;
         Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(5, 1, 0);
     },
     "Table handle 5 does not refer to a one-dimensional table\n",
     "Modelica.Blocks.Tables.CombiTable1D.getTableValue"},
    {"constructor past the slots", [] { build(6, 1); },
     "Table handle 6 is not an external object of the model (6 slots).\n",
     "Modelica.Blocks.Types.ExternalCombiTable1D"},
};

TEST_F(QuorlenTables, BadHandlesAreModelErrors)
{
    for (const BadHandle& c : kBadHandles) {
        vrxtest::logged().clear();
        ASSERT_EQ(vrxtest::raises(c.call), 1) << c.what;
        const std::vector<std::string> got = vrxtest::messages();
        // The report is searched for its text, since other messages may precede it. If it is
        // missing, at ends at got.size() and the assertion below fails before anything is indexed.
        size_t at = 0;
        while (at < got.size() && got[at] != c.text) ++at;
        ASSERT_LT(at + 2, got.size()) << c.what;
        EXPECT_EQ(got[at + 1], "The stack of functions is:") << c.what;
        EXPECT_EQ(got[at + 2], c.frame) << c.what;
    }
    // The foreign object put in by the table row is taken out again before TearDown resets the
    // slots.
    slot(5).object = nullptr;
    slot(5).destructor = nullptr;
}

// Errors of the table library itself carry the wrapper's frame.
TEST_F(QuorlenTables, TableLibraryErrorsListTheWrapper)
{
    ASSERT_EQ(build(2, 1), 2);
    const std::pair<void (*)(), const char*> calls[] = {
        {[] { Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(2, 5, 0); },
         "Modelica.Blocks.Tables.CombiTable1D.getTableValue"},
        {[] {
             static double one[1][2] = {{0, 0}};
             // Zero rows make the table invalid while its two columns still satisfy columns(); the
             // backing array has one row because C++ has no zero-length arrays.
             static int dims[2] = {0, 2};
             build(3, 1, RealArray{2, dims, &one[0][0]});
         },
         "Modelica.Blocks.Types.ExternalCombiTable1D"},
    };
    for (const auto& call : calls) {
        vrxtest::logged().clear();
        ASSERT_EQ(vrxtest::raises(call.first), 1) << call.second;
        const std::vector<std::string> got = vrxtest::messages();
        // Two entries are needed before the subtraction below, which would otherwise wrap around
        // in unsigned arithmetic.
        ASSERT_GE(got.size(), 2u) << call.second;
        EXPECT_EQ(got[got.size() - 2], "The stack of functions is:") << call.second;
        EXPECT_EQ(got.back(), call.second);
    }
}

// A handle kept in a Real that has no Integer (beyond the range, infinite,
// NaN) never reaches the tables: it is the model error of the runtime's
// Integer conversion.
TEST(QuorlenTableHandle, TruncatesLikeAnIntegerAssignment)
{
    // Conversion truncates towards zero: 5.9 gives 5 and -0.5 gives 0. 2147483647 is the largest
    // 32-bit value and still passes, while 2147483648 below is one too many.
    const double cases[][2] = {{3, 3}, {5.9, 5}, {-0.5, 0}, {2147483647.0, 2147483647.0}};
    for (const auto& c : cases) EXPECT_EQ(vrxIntegerPart(c[0]), c[1]) << c[0];
    const double none[] = {2147483648.0, -1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
    for (const double v : none) EXPECT_EQ(vrxtest::raises([&] { vrxIntegerPart(v); }), 1) << v;
}

}  // namespace
