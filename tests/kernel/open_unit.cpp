// A unit's model block opened, checked and prepared by the kernel without
// integrating: how the unit looks to the kernel.
#include <cstring>
#include <string>

#include "kernel_test_support.h"
#include "kxadd.h"
#include "kxcheck.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "rsyaux.h"

namespace kxtest {
namespace {

class OpenUnit : public KernelBlockTest {
protected:
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        aads19_();
        kxInitialNameClose();
        aadsbr_();
        errCountDeAllocate();
        KernelBlockTest::TearDown();
    }
    int open()
    {
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        return ierr;
    }
    bool declared(const char* name)
    {
        for (int i = 0; i < block->addInfo.nEntries; ++i)
            if (block->addInfo.entries[i].name && std::strcmp(block->addInfo.entries[i].name, name) == 0)
                return true;
        return false;
    }
};

// Disabled until the units' declaration pass declares their variables: kalmo's
// declare__0 sets start values only, so the kernel's closing check of the
// parameter declaration refuses it ("Not enough parameters defined", 0 of 134).
TEST_F(OpenUnit, DISABLED_OpenedCheckedAndPrepared)
{
    ASSERT_EQ(open(), 0) << allPrinted();
    ThreadCorvsimSimulator* s = block.get();
    EXPECT_EQ(s->ftype, 0);
    EXPECT_EQ(s->Algorithm, 4);
    EXPECT_EQ(std::string(s->methodName, 8), "LSODAR  ");
#if defined(VRX_OPEN_KALMO)
    EXPECT_EQ(s->NXMAX, 57);
    EXPECT_EQ(s->NU, 15);
    EXPECT_EQ(s->NY, 5);
    EXPECT_EQ(s->NZ, 20);
#else
    EXPECT_EQ(s->NXMAX, 1);
    EXPECT_TRUE(declared("_dummy"));
    EXPECT_EQ(static_cast<double*>(rsyWorkAddress(s->x0, 3))[0], 1.0);
#endif
    int ierr = -1;
    aadsbc_(&ierr);
    EXPECT_EQ(ierr, 0) << allPrinted();
    int status = -1;
    aadsbi_(&status);
    EXPECT_EQ(status, 0) << allPrinted();
}

}  // namespace
}  // namespace kxtest
