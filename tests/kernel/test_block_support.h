// The kernel's side of the test block's set-up, shared by the tests that
// need a declared block: reset, open both declarations, the declaration pass
// through kxblockb_, close, initial-value tables; released after the test.
#ifndef TEST_BLOCK_SUPPORT_H
#define TEST_BLOCK_SUPPORT_H

#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxblock5.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace kxtest {

// The kernel's side of a block set-up: reset, open both declarations with
// the block's counts, run its declaration pass, close, build the tables.
class DeclaredTestBlock : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        int status = -1;
        aadcc1_(&status);
        ASSERT_EQ(status, 0);
        open(KERNELBLOCK_NP, 2);
        pass();
        aadcp1_(&status);
        EXPECT_EQ(status, 0) << allPrinted();
        aadcs1_(&status);
        EXPECT_EQ(status, 0) << allPrinted();
        ASSERT_EQ(kxInitialNameInit(), 0);
    }
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        kxInitialNameClose();
        aadcpc_();
        aadcsc_();
        if (block->valueBlock) {
            const int one = 1;
            const int doubles = 3;
            const int length = 10;
            KxWorkIndex arrays[3] = {block->valueBlock, block->yScaled, block->xscale};
            for (KxWorkIndex a : arrays)
                if (a) rsyspf_(&a, &length, &one, &doubles);
        }
        KernelBlockTest::TearDown();
    }
    // Opens the declarations: np parameter vectors and xVectors announced X
    // vectors (the block declares np = 1 and two states).
    void open(int np, int xVectors)
    {
        int status = -1;
        int dims[16] = {0};
        dims[0] = 1;  // one real parameter element
        dims[8] = KERNELBLOCK_NSP;
        const int number = 1;
        const int mode = -1;
        aadcpb_("KBLOCK  ", &number, &np, dims, &mode, &status, 8);
        ASSERT_EQ(status, 0);
        const int sig[7] = {xVectors, 1, 2, 1, 1, 2, KERNELBLOCK_NALIAS};
        const int dim[7] = {2, 1, 2, 1, 1, 2, KERNELBLOCK_NALIAS};
        aadcsb_(sig, dim, &mode, &status);
        ASSERT_EQ(status, 0);
    }
    void pass()
    {
        int option = 3;
        int spare = 0;
        int dimA[8] = {0};
        int dimB[16] = {0};
        double x[2] = {0, 0};
        double dp[1] = {0};
        double workD[64] = {0};
        int workI[64] = {0};
        char* cuser[1] = {nullptr};
        int qiErr = 0;
        kxblockb_(&option, &spare, dimA, dimB, &spare, x, nullptr, dp, nullptr, nullptr, workD,
                  workI, cuser, &qiErr);
        EXPECT_EQ(qiErr, 0);
        EXPECT_EQ(x[0], 1.0);
        EXPECT_EQ(dp[0], 1.5);
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (int i = 0; i < kxNumberOfVariables(); ++i) out.push_back(block->addInfo.entries[i].name);
        return out;
    }
    // A value block and the integration's scaled states for Get/SetValue.
    void allocateValues()
    {
        const int one = 1;
        const int doubles = 3;
        const int length = 10;
        int ierr = -1;
        rsyspg_(&block->valueBlock, &length, &one, &doubles, &ierr);
        rsyspg_(&block->yScaled, &length, &one, &doubles, &ierr);
        rsyspg_(&block->xscale, &length, &one, &doubles, &ierr);
        ASSERT_EQ(ierr, 0);
        double* xscale = static_cast<double*>(rsyWorkAddress(block->xscale, 3));
        xscale[0] = 2.0;
        xscale[1] = 4.0;
    }
    double* values() { return static_cast<double*>(rsyWorkAddress(block->valueBlock, 3)); }
};

}  // namespace kxtest

#endif  // TEST_BLOCK_SUPPORT_H
