// Table handles kept in Reals: their conversion to the Integer slot number and
// the check against the instance's external-object slots.
#include <cmath>
#include <limits>

#include "delay_test_support.h"
#include "kxruntime_math.h"

VRX_DEFINE_INSTANCE_LAYOUT(0, 0, 0, 0, 3, 0, 0, 0, 0, 0);

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A Real without an Integer (NaN, infinite, beyond the range) has no handle:
// it is the model error of the runtime's Integer conversion.
TEST(ObjectHandle, TruncatesLikeAnIntegerAssignment)
{
    const double cases[][2] = {{2147483647.0, 2147483647.0},
                               {2147483647.9, 2147483647.0},
                               {-2147483648.0, -2147483648.0},
                               {-2147483648.9, -2147483648.0},
                               {-1, -1},
                               {-0.5, 0},
                               {0, 0},
                               {2.9, 2}};
    for (const auto& c : cases) EXPECT_EQ(vrxIntegerPart(c[0]), c[1]) << c[0];
    const double none[] = {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 1e300, -1e300,
                           2147483648.0, -2147483649.0};
    for (const double v : none) EXPECT_EQ(vrxtest::raises([&] { vrxIntegerPart(v); }), 1) << v;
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
        {-1, -1, "Table handle -1 is not an external object of the model (3 slots).\n"},
        {-1.5, -1, "Table handle -1 is not an external object of the model (3 slots).\n"},
        {0, 0, nullptr},
        {2, 2, nullptr},
        {3, -1, "Table handle 3 is not an external object of the model (3 slots).\n"},
    };
    for (const auto& c : cases) {
        vrxtest::logged().clear();
        checked = nullptr;
        checkedHandle = vrxIntegerPart(c.stored);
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
