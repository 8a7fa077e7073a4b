// Opening a model: the test block's set-up, the default method and grid, and
// the refusals of the block's answers.
#include <cstring>
#include <string>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxblocksetup.h"
#include "kxres.h"
#include "kxsim1.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace kxtest {
namespace {

class OpenModel : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
    }
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        kxSetBlockAnswerSeam(nullptr);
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
    double* reals(KxWorkIndex i) { return static_cast<double*>(rsyWorkAddress(i, 3)); }
};

TEST_F(OpenModel, TheTestBlockOpensWithItsSizesAndLsodar)
{
    ASSERT_EQ(open(), 0) << allPrinted();
    ThreadCorvsimSimulator* s = block.get();
    EXPECT_EQ(std::string(s->blockName, 8), "++++    ");
    EXPECT_EQ(s->IBLOCK, 1);
    EXPECT_EQ(s->NXMAX, KERNELBLOCK_NX);
    EXPECT_EQ(s->NX, KERNELBLOCK_NX);
    EXPECT_EQ(s->NU, KERNELBLOCK_NU);
    EXPECT_EQ(s->NY, KERNELBLOCK_NY);
    EXPECT_EQ(s->NZ, 2 * KERNELBLOCK_NREL);
    EXPECT_EQ(s->NW, KERNELBLOCK_NW);
    EXPECT_EQ(s->ftype, 0);
    EXPECT_EQ(s->Algorithm, 4);
    EXPECT_EQ(std::string(s->methodName, 8), "LSODAR  ");
    EXPECT_EQ(std::string(s->methodDescription, 84),
              "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)");
    EXPECT_EQ(s->teps, 1e-12);
    EXPECT_EQ(s->eveps, 1e-10);
    EXPECT_EQ(s->memkey, 2473);
    EXPECT_EQ(s->iwLength, 17);
    EXPECT_EQ(s->blockLength, 1 + 2 * 2 + 1 + 2 + 2 + 1);
    EXPECT_EQ(s->inlineIterationLength, 11);
    EXPECT_EQ(s->xBlock, s->valueBlock + 1);
    EXPECT_EQ(s->xdBlock, s->valueBlock + s->blockLength - KERNELBLOCK_NX);
    ASSERT_NE(s->basicI, nullptr);
    EXPECT_EQ(s->basicI, static_cast<int*>(rsyWorkAddress(s->iwIndex, 1)) + 4);
    EXPECT_EQ(reals(s->x0)[0], 1.0);
    EXPECT_EQ(reals(s->xscale)[1], 1.0);
    // no default experiment: 100 intervals, increment 0
    EXPECT_EQ(s->nInterval, 100);
    EXPECT_EQ(s->Increment, 0.0);
    EXPECT_EQ(s->lprec, s->blockSettings.experimentInt[4] == 2 ? 0 : 1);
    EXPECT_EQ(s->lz, 0);
    EXPECT_EQ(s->lw, 1);
    EXPECT_EQ(kernelblockDeclarationPasses() > 0, true);
}

TEST(DefaultGrid, FinerOfIncrementAndIntervals)
{
    struct Case {
        double t0, stop, h;
        int n;
        double stopAfter, hAfter;
        int nAfter;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 100},     {0, 10, 0.5, 10, 10, 0.5, 20}, {0, 10, 2, 10, 10, 1, 10},
        {0, 10, 0.5, 0, 10, 0.5, 0}, {0, 10, 0, 10, 10, 0, 10},     {5, 2, 1, 4, 5, 1, 4},
        {0, 1e12, 1e-3, 1, 1e12, 1e-3, 2147483647},
    };
    for (const Case& c : cases) {
        double rpar[8] = {c.stop, c.h};
        int ipar[6] = {0, 0, 0, 0, 0, c.n};
        kxDefaultGrid(c.t0, rpar, ipar);
        EXPECT_EQ(rpar[0], c.stopAfter) << c.stop << " " << c.h << " " << c.n;
        EXPECT_DOUBLE_EQ(rpar[1], c.hAfter) << c.stop << " " << c.h << " " << c.n;
        EXPECT_EQ(ipar[5], c.nAfter) << c.stop << " " << c.h << " " << c.n;
    }
}

struct Refusal {
    int info[3];
    int sigIndex, sigValue;
    int dimIndex, dimValue;
    int code;
};
Refusal refusal;

void answer(int* INFO, int* SIG, int* DIM)
{
    for (int k = 0; k < 3; ++k) INFO[k] = refusal.info[k];
    if (refusal.sigIndex) SIG[refusal.sigIndex - 1] = refusal.sigValue;
    if (refusal.dimIndex) DIM[refusal.dimIndex - 1] = refusal.dimValue;
}

TEST_F(OpenModel, RefusedBlockAnswers)
{
    const Refusal cases[] = {
        {{4, 0, 0}, 0, 0, 0, 0, 1001},  {{-1, 0, 0}, 0, 0, 0, 0, 1001},
        {{0, 2, 0}, 0, 0, 0, 0, 1002},  {{0, 0, -1}, 0, 0, 0, 0, 1008},
        {{0, 0, 0}, 3, -1, 0, 0, 1003}, {{0, 0, 0}, 0, 0, 5, -1, 1004},
        {{2, 0, 0}, 0, 0, 13, 1, 1007},
    };
    for (const Refusal& c : cases) {
        refusal = c;
        kxSetBlockAnswerSeam(answer);
        printed().clear();
        EXPECT_EQ(open(), 1) << c.code;
        const std::string text = allPrinted();
        EXPECT_NE(text.find("Error in KXblock"), std::string::npos) << c.code << text;
        const char* wanted[] = {"INFO(1)", "INFO(2)", "SIG(", "DIM(", "DIM(12)"};
        const int which = c.code == 1001 ? 0 : c.code == 1002 ? 1 : c.code == 1003 ? 2
                        : c.code == 1004 ? 3 : c.code == 1007 ? 4 : -1;
        if (which >= 0) EXPECT_NE(text.find(wanted[which]), std::string::npos) << text;
        kxInitialNameClose();
        aadsbr_();
    }
}

TEST_F(OpenModel, AJacobianCountIsAccepted)
{
    refusal = Refusal{{0, 1, 5}, 0, 0, 0, 0, 0};
    kxSetBlockAnswerSeam(answer);
    ASSERT_EQ(open(), 0) << allPrinted();
    EXPECT_EQ(block->analyticJac, 1);
    EXPECT_EQ(block->analyticJacNonZeros, 5);
    EXPECT_EQ(block->jac, 1);
    EXPECT_EQ(block->stepEventsDeclared, 1);
}

}  // namespace
}  // namespace kxtest
