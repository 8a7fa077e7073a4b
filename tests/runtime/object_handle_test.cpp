// Table handles kept in Reals: their conversion to the Integer slot number and
// the check against the instance's external-object slots.
#include <cmath>
#include <limits>

#include "delay_test_support.h"

VRX_DEFINE_INSTANCE_LAYOUT(0, 0, 0, 0, 3, 0, 0, 0, 0, 0);

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ObjectHandle, TruncatesLikeAnIntegerAssignment)
{
    const double cases[][2] = {{std::numeric_limits<double>::quiet_NaN(), -1},
                               {kInf, -1},
                               {-kInf, -1},
                               {1e300, -1},
                               {-1e300, -1},
                               {2147483648.0, -1},
                               {2147483647.0, 2147483647.0},
                               {-2147483648.0, -2147483648.0},
                               {-1, -1},
                               {-0.5, 0},
                               {0, 0},
                               {2.9, 2}};
    for (const auto& c : cases) EXPECT_EQ(VRXObjectHandle(c[0]), c[1]) << c[0];
}

// A full-size record of this layout made current, as inside a model call.
using ObjectSlot = delaytest::InstanceInCall;

ExternalObjectSlot* checked = nullptr;
int checkedHandle = 0;

void check() { checked = VRXCheckedObjectSlot(checkedHandle); }

TEST_F(ObjectSlot, AcceptsOnlyTheUnitsSlots)
{
    const struct {
        double stored;
        int slot;  // -1: refused
        const char* text;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), -1,
         "Table handle -1 is not an external object of the model (3 slots).\n"},
        {kInf, -1, "Table handle -1 is not an external object of the model (3 slots).\n"},
        {-kInf, -1, "Table handle -1 is not an external object of the model (3 slots).\n"},
        {1e300, -1, "Table handle -1 is not an external object of the model (3 slots).\n"},
        {-1, -1, "Table handle -1 is not an external object of the model (3 slots).\n"},
        {0, 0, nullptr},
        {2, 2, nullptr},
        {3, -1, "Table handle 3 is not an external object of the model (3 slots).\n"},
    };
    for (const auto& c : cases) {
        vrxtest::logged().clear();
        checked = nullptr;
        checkedHandle = VRXObjectHandle(c.stored);
        const int raised = vrxtest::raises(check);
        if (c.slot < 0) {
            EXPECT_EQ(raised, 1) << c.stored;
            EXPECT_EQ(checked, nullptr) << c.stored;
            bool found = false;
            for (const std::string& m : vrxtest::messages()) found = found || m == c.text;
            EXPECT_TRUE(found) << c.stored;
        } else {
            EXPECT_EQ(raised, 0) << c.stored;
            EXPECT_EQ(checked, VRX_externalObjects(did) + c.slot) << c.stored;
        }
    }
}

}  // namespace
