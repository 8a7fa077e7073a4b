// The table objects of instance states: a copy of a table answers every
// lookup as its original does, owns its memory and goes back through the
// close function of its kind; a record that holds a state keeps copies of an
// instance's objects and gives them back to an instance that closed its own;
// a state made from an image carries none, only which slots held one.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ModelicaStandardTables.h"
#include "kxblock5.h"
#include "runtime_test_support.h"

VRX_DEFINE_INSTANCE_LAYOUT(0, 0, 0, 0, 3, 0, 0, 0, 0, 0);

namespace {

// x | a b, strictly increasing x.
const double kTable1D[] = {0, 0, 10, 1, 2, 20, 3, 6, 0, 4, 5, 1};
const int kColumns[] = {2, 3};
// u1 down the first column, u2 along the first row.
const double kTable2D[] = {0, 0, 1, 2,  //
                           0, 1, 2, 4,  //
                           1, 3, 5, 4,  //
                           3, 0, 1, 9};

void* make1D(int smoothness)
{
    return ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", kTable1D, 4, 3, kColumns,
                                                     2, smoothness, 2, 0);
}
void* make2D(int smoothness)
{
    return ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", kTable2D, 4, 4, smoothness,
                                                     2, 0);
}
void close1D(void* t) { ModelicaStandardTables_CombiTable1D_close(t); }
void close2D(void* t) { ModelicaStandardTables_CombiTable2D_close(t); }

// Values, and slopes where the kind has them, over and beyond the grid.
std::vector<double> lookups(void* t, bool twoD)
{
    std::vector<double> v;
    for (double u : {-1.0, 0.0, 0.4, 1.0, 2.2, 3.0, 3.7, 6.0}) {
        if (twoD) {
            for (double w : {-0.5, 0.0, 0.3, 1.5, 2.0, 4.0}) {
                v.push_back(ModelicaStandardTables_CombiTable2D_getValue(t, u, w));
                v.push_back(ModelicaStandardTables_CombiTable2D_getDerValue(t, u, w, 1.0, 0.5));
            }
        } else {
            for (int column : {1, 2}) {
                v.push_back(ModelicaStandardTables_CombiTable1D_getValue(t, column, u));
                v.push_back(ModelicaStandardTables_CombiTable1D_getDerValue(t, column, u, 1.0));
            }
        }
    }
    return v;
}

class StateObjects : public vrxtest::InstanceFixture {};

TEST_F(StateObjects, ACopyAnswersAsItsOriginalOnItsOwnMemory)
{
    const struct {
        bool twoD;
        int smoothness;
    } cases[] = {{false, 1}, {false, 2}, {false, 3}, {true, 1}, {true, 2}, {true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.twoD ? "2-D, smoothness " : "1-D, smoothness ") +
                     std::to_string(c.smoothness));
        void* original = c.twoD ? make2D(c.smoothness) : make1D(c.smoothness);
        ASSERT_NE(original, nullptr);
        void* copy = VrxTableObjectCopy(original);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        const std::vector<double> expected = lookups(original, c.twoD);
        // The original gone, the copy still answers (the sanitizers see any
        // pointer left into the original's block).
        (c.twoD ? close2D : close1D)(original);
        EXPECT_EQ(lookups(copy, c.twoD), expected);
        // A copy of a copy, closed by the close function of its kind.
        void* again = VrxTableObjectCopy(copy);
        (c.twoD ? close2D : close1D)(copy);
        EXPECT_EQ(lookups(again, c.twoD), expected);
        (c.twoD ? close2D : close1D)(again);
    }
}

TEST_F(StateObjects, OnlyTablesOfThisLibraryAreCopied)
{
    EXPECT_EQ(VrxTableObjectCopy(nullptr), nullptr);
    const unsigned char other[64] = {1, 2, 3, 4};
    EXPECT_EQ(VrxTableObjectCopy(other), nullptr);
}

// Two records of the layout: an instance's and a state's.
class ObjectRecords : public StateObjects {
protected:
    void SetUp() override
    {
        StateObjects::SetUp();
        for (VRXInstanceData** r : {&instance, &state, &other}) {
            *r = static_cast<VRXInstanceData*>(std::calloc(1, vrxInstanceLayout.recordSize));
            VRXInitializeDid(*r);
        }
    }
    void TearDown() override
    {
        for (VRXInstanceData* r : {instance, state, other}) {
            VRXReleaseExternalObjects(r);
            std::free(r);
        }
        StateObjects::TearDown();
    }
    // Slots 0 and 2 of the instance hold tables, as its model builds them.
    void build()
    {
        ExternalObjectSlot* s = VRX_externalObjects(instance);
        s[0] = {make1D(1), close1D};
        s[2] = {make2D(2), close2D};
    }
    static ExternalObjectSlot* slots(VRXInstanceData* r) { return VRX_externalObjects(r); }

    VRXInstanceData* instance = nullptr;
    VRXInstanceData* state = nullptr;
    VRXInstanceData* other = nullptr;
};

TEST_F(ObjectRecords, AStateGivesItsCopiesBackToAnInstanceThatClosedItsOwn)
{
    build();
    ASSERT_EQ(VRXSnapshotExternalObjects(state, instance), 0);
    EXPECT_NE(slots(state)[0].object, slots(instance)[0].object);
    EXPECT_EQ(slots(state)[1].object, nullptr);
    EXPECT_EQ(slots(state)[2].destructor, close2D);
    const std::vector<double> table2D = lookups(slots(instance)[2].object, true);

    // The instance terminates: its tables are gone, the state's are not.
    VRXReleaseExternalObjects(instance);
    EXPECT_EQ(slots(instance)[0].object, nullptr);
    EXPECT_EQ(VRXLacksExternalObjects(instance, state), 0) << "the state carries copies";
    ASSERT_EQ(VRXRefillExternalObjects(instance, state), 0);
    ASSERT_NE(slots(instance)[2].object, nullptr);
    EXPECT_NE(slots(instance)[2].object, slots(state)[2].object);
    EXPECT_EQ(lookups(slots(instance)[2].object, true), table2D);
    EXPECT_EQ(slots(instance)[1].object, nullptr) << "a slot the state had empty stays empty";

    // A slot that holds an object keeps it.
    void* kept = slots(instance)[0].object;
    ASSERT_EQ(VRXRefillExternalObjects(instance, state), 0);
    EXPECT_EQ(slots(instance)[0].object, kept);

    // Taking the state again replaces its copies; an emptied slot empties.
    VRXReleaseExternalObjects(instance);
    slots(instance)[1] = {make1D(3), close1D};
    ASSERT_EQ(VRXSnapshotExternalObjects(state, instance), 0);
    EXPECT_EQ(slots(state)[0].object, nullptr);
    EXPECT_NE(slots(state)[1].object, nullptr);
    EXPECT_EQ(slots(state)[2].object, nullptr);
}

TEST_F(ObjectRecords, AnObjectThatCannotBeCopiedFailsTheCopy)
{
    build();
    unsigned char foreign[64] = {};
    ExternalObjectSlot& s = slots(instance)[1];
    s.object = foreign;
    s.destructor = nullptr;
    EXPECT_EQ(VRXSnapshotExternalObjects(state, instance), 1);
    EXPECT_EQ(slots(state)[1].object, nullptr);
    EXPECT_NE(slots(state)[0].object, nullptr) << "the other slots are copied all the same";
    s.object = nullptr;
}

TEST_F(ObjectRecords, AStateFromAnImageRemembersWhichSlotsHeldObjects)
{
    build();
    // The image's record bytes: the writer's addresses, of no use here.
    std::vector<unsigned char> image(vrxInstanceLayout.recordSize);
    std::memcpy(image.data(), instance, image.size());
    ASSERT_EQ(VRXSnapshotExternalObjects(state, instance), 0);
    VRXImageExternalObjects(state, image.data());
    EXPECT_EQ(slots(state)[0].object, nullptr) << "the copies of the state before are dropped";
    EXPECT_EQ(slots(state)[2].object, nullptr);

    EXPECT_EQ(VRXLacksExternalObjects(instance, state), 0) << "the instance holds its own";
    EXPECT_EQ(VRXLacksExternalObjects(other, state), 1) << "a bare instance cannot take it";
    ASSERT_EQ(VRXRefillExternalObjects(other, state), 0);
    EXPECT_EQ(slots(other)[0].object, nullptr);

    // The mark survives an image of the state, so that a state written again
    // still needs its tables.
    std::memcpy(image.data(), state, image.size());
    VRXImageExternalObjects(other, image.data());
    EXPECT_EQ(VRXLacksExternalObjects(instance, other), 0);
    EXPECT_EQ(VRXLacksExternalObjects(state, other), 1);

    // An image of an instance that held no objects asks for none.
    VRXReleaseExternalObjects(instance);
    std::memcpy(image.data(), instance, image.size());
    VRXImageExternalObjects(state, image.data());
    EXPECT_EQ(VRXLacksExternalObjects(other, state), 0);
}

}  // namespace
