// Opening a model: the test block's set-up, the default method and grid, and
// the refusals of the block's answers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxblocksetup.h"
#include "kxcheck.h"
#include "kxprepare.h"
#include "kxres.h"
#include "rpdcommon.h"
#include "kxsim1.h"
#include "kxblocks.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace kxtest {
namespace {

// Fixture that opens and closes the test block around each case. Tests call open(), change
// settings in block, then run aadsbc_ (checks), aadsbi_ (preparation) and aadsbj_ (start) as far
// as they need; a test that loops over cases must close the model itself before the next open().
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
        // The closing calls work on the current block, so it is selected again in case a test left
        // another one selected. The base TearDown runs last, as these calls still need the block.
        corvsimSetThreadData(block.get());
        // The seam is global and would otherwise answer for the next test's model too.
        kxSetBlockAnswerSeam(nullptr);
        kxInitialNameClose();
        aadsbr_();
        errCountDeAllocate();
        KernelBlockTest::TearDown();
    }
    int open()
    {
        int one = 1, passthrough = -1, ierr = -1;
        // The final 4 is the length of the name, passed by value after the other arguments as in
        // Fortran calling conventions. ierr starts at -1, so a call that never sets it is not
        // mistaken for success.
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        return ierr;
    }
    // Work memory is addressed by index and type code, 3 for doubles and 1 for integers. The
    // address is looked up on each use rather than kept.
    double* reals(KxWorkIndex i) { return static_cast<double*>(rsyWorkAddress(i, 3)); }
};

TEST_F(OpenModel, TheTestBlockOpensWithItsSizesAndLsodar)
{
    ASSERT_EQ(open(), 0) << allPrinted();
    ThreadCorvsimSimulator* s = block.get();
    // Names are blank-padded to a fixed width as in Fortran, so they are compared by length and
    // not as C strings.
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
    // This adds up to 11. With two states, xdBlock below is then valueBlock + 11 - 2, the last two
    // places of the block, while x starts one place after its beginning.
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
    // A step of 2 over 0 to 10 gives 5 intervals, fewer than the 10 asked for, so it becomes 1; a
    // step of 0.5 gives 20 and raises the count instead. A stop before the start is moved to the
    // start, nothing given means 100 intervals, and 1e12 / 1e-3 = 1e15 stops at the largest int.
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

// What the block answers in place of its own values. sigIndex and dimIndex count from 1 as in the
// messages; 0 leaves that array alone. code identifies the case inside the test and is not passed
// to the kernel.
struct Refusal {
    int info[3];
    int sigIndex, sigValue;
    int dimIndex, dimValue;
    int code;
};
// Global because the seam takes a plain function without context, so answer() has nowhere else to
// read the case from.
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
        // Each refusal returns the same 1, so only the text tells them apart; 1008 has no argument
        // name in the list and gets -1.
        const int which = c.code == 1001 ? 0 : c.code == 1002 ? 1 : c.code == 1003 ? 2
                        : c.code == 1004 ? 3 : c.code == 1007 ? 4 : -1;
        if (which >= 0) { EXPECT_NE(text.find(wanted[which]), std::string::npos) << text; }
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

TEST_F(OpenModel, RunPreparationGridCases)
{
    struct Case {
        double start, stop, increment;
        int n;
        int method;
        double maxFixedStep;
        int status;
        double dT;
        int nAfter;
        const char* text;
        std::vector<double> grid = {};  // a time grid the run steps through
    };
    // Increment 0.3 over a length of 1 gives 3 intervals, more than 2, so the count changes; 0.7
    // gives only 1, fewer than 4, so the step becomes 1/4. With a fixed step of 0.01, the step
    // 0.025 becomes three fixed steps and 0.005 becomes one. In the 1e12 row, 1e12 / 100 = 1e10 is
    // cut to 2147483646 fixed steps of 1e-3.
    const Case cases[] = {
        {0, 1, 0.3, 2, 4, 0, 0, 0.3, 3, "... number of communication intervals NCOM changed to 3"},
        {0, 1, 0.7, 4, 4, 0, 0, 0.25, 4, "... communication stepsize DT changed to 2.50000e-01"},
        {0, 1, 0, 4, 4, 0, 0, 0.25, 4, nullptr},
        {0, 1, 0.5, 0, 4, 0, 0, 0.5, 0, nullptr},
        {0, 1, 0, 0, 4, 0, 1, 0, 0, "are both zero"},
        {0, 1, 0.025, 40, 11, 0.01, 0, 0.03, 40, "NOTE: Adjusting communication step-size"},
        {0, 1, 0.005, 200, 11, 0.01, 0, 0.01, 200, "NOTE: Increasing communication step-size"},
        // a fixed step that is not positive is none; one that divides the run
        // into more steps than an int counts is refused
        {0, 1, 0.025, 40, 11, -0.5, 0, 0.025, 40, nullptr},
        {0, 1, 0.5, 2, 12, 1e-10, 1, 0, 0,
         "Maximum fixed step size MaxFixedStep (=1.000000e-10) is too small\n"
         "for the time span 1.000000e+00 (at most 2147483646 fixed steps).\n"},
        {0, 1e-3, 2, 0, 14, 1e-10, 1, 0, 0, "for the time span 2.000000e+00"},
        {0, 1, 0.1, 10, 1, 0, 1, 0.1, 10, "cannot handle state events"},
        // on a time grid the fixed steps are counted over the grid, not the
        // stop time nor the communication step
        {0, 1e12, 0, 100, 11, 1e-3, 0, 2147483646 * 1e-3, 100, nullptr, {0, 0.5, 1}},
        {0, 1, 0, 100, 11, 1e-10, 1, 0, 0, "for the time span 2.000000e+00", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(open(), 0);
        ThreadCorvsimSimulator* s = block.get();
        s->StartTime = c.start, s->StopTime = c.stop, s->Increment = c.increment;
        s->nInterval = c.n, s->Algorithm = c.method, s->MaxFixedStep = c.maxFixedStep;
        const int one = 1, doubles = 3, points = static_cast<int>(c.grid.size());
        if (points > 0) {
            int ierr = 0;
            // Allocates points doubles in work memory and stores their index in tgrid; grid = 2
            // below makes the run use them.
            rsyspg_(&s->tgrid, &points, &one, &doubles, &ierr);
            std::copy(c.grid.begin(), c.grid.end(), reals(s->tgrid));
            s->ntgrid = points, s->grid = 2;
        }
        printed().clear();
        int status = -1;
        aadsbi_(&status);
        EXPECT_EQ(status, c.status) << c.increment << " " << c.n << ": " << allPrinted();
        if (c.status == 0) {
            EXPECT_NEAR(s->dT, c.dT, 1e-15) << c.increment << " " << c.n;
            EXPECT_EQ(s->nInterval, c.nAfter) << c.increment << " " << c.n;
            EXPECT_EQ(s->T, points > 0 ? c.grid[0] : c.start);
            EXPECT_NE(s->RWORK, 0);
        }
        else {
            // A refusal must not leave a work array behind, and index 0 stands for none.
            EXPECT_EQ(s->RWORK, 0);
        }
        if (c.text) { EXPECT_NE(allPrinted().find(c.text), std::string::npos) << c.text << ": " << allPrinted(); }
        aads19_();
        kxInitialNameClose();
        aadsbr_();
        errCountDeAllocate();
        if (points > 0) {
            // Released with the length and type it was requested with; the resets after it matter
            // because the same block serves the next case.
            rsyspf_(&s->tgrid, &points, &one, &doubles);
            s->tgrid = 0, s->ntgrid = 0, s->grid = 1;
        }
    }
}

TEST_F(OpenModel, PreparedAndStartedWithTolerancesAndScales)
{
    ASSERT_EQ(open(), 0);
    ThreadCorvsimSimulator* s = block.get();
    s->StopTime = 2, s->Increment = 0.5, s->nInterval = 4, s->Tolerance = 1e-6;
    int ierr = -1;
    aadsbc_(&ierr);
    ASSERT_EQ(ierr, 0) << allPrinted();
    // Changed after the checks and before the preparation, which takes the magnitude: -4 becomes
    // 4. That state ends with absolute tolerance 0 and keeps the relative 1e-6, whereas the first
    // state keeps 1e-6 as absolute tolerance.
    reals(s->xscale)[1] = -4.0;
    int status = -1;
    aadsbi_(&status);
    ASSERT_EQ(status, 0) << allPrinted();
    EXPECT_EQ(reals(s->xscale)[1], 4.0);
    EXPECT_EQ(reals(s->TolAbs)[1], 0.0);
    EXPECT_EQ(reals(s->TolAbs)[0], 1e-6);
    EXPECT_EQ(reals(s->TolRel)[1], 1e-6);
    EXPECT_EQ(reals(s->yScaled)[0], 1.0);
    EXPECT_EQ(reals(s->xBlock)[0], 1.0);
    EXPECT_EQ(s->INFO[1], 1);
    EXPECT_EQ(rpdKernelHooks()->crossing, &aadsfh_);
    aadsbj_(&status);
    EXPECT_EQ(status, 0) << allPrinted();
    const int* hcross = static_cast<int*>(rsyWorkAddress(s->HCROSS, 1));
    EXPECT_EQ(hcross[0], 1);
    EXPECT_EQ(hcross[1], -1);
    EXPECT_EQ(s->basicI[0], 0);
    // the start gave the model its settings
    double teps = 0;
    const int one = 1;
    int err = -1;
    blosid_(&one, &teps, &err);
    EXPECT_EQ(teps, 1e-12);
    aads19_();
    int close = 3, closeStatus = 0, id = 1;
    aadcbc_(&id, &close, &closeStatus);
}

// A block start that answers counts beyond what the block declared, or a
// crossing sign other than -1, 0 and 1, is refused; a lowered count is taken.
struct StartAnswer {
    int nxDelta, nzDelta, sign;
    int status;
    const char* text;
    int nx, nz;
};
StartAnswer startAnswer;

void answerStart(int* nx, int* nz, int* signs)
{
    *nx += startAnswer.nxDelta;
    *nz += startAnswer.nzDelta;
    // Element 1 is HCROSS(2) in the messages; a sign of 0 in the case means the block's own sign
    // stays.
    if (startAnswer.sign != 0) signs[1] = startAnswer.sign;
}

TEST_F(OpenModel, BlockStartCountsAndSigns)
{
    const int nx = KERNELBLOCK_NX, nz = 2 * KERNELBLOCK_NREL;
    // The test block has 2 states and 2 crossings, so -nx - 1 yields -1. A refusal leaves NX and
    // NZ as they were. In the last row the count falls to 1, so the bad sign 2 in the second place
    // is no longer looked at and the start succeeds.
    const StartAnswer cases[] = {
        {0, 0, 0, 0, nullptr, nx, nz},
        {-1, -1, 0, 0, nullptr, nx - 1, nz - 1},
        {1, 0, 0, 1, "modified to NX = DIMNEW(1) = 3. However,", nx, nz},
        {-nx - 1, 0, 0, 1, "NX = DIMNEW(1) = -1.", nx, nz},
        {0, 1, 0, 1, "modified to NZ = DIMNEW(2) = 3.", nx, nz},
        {0, 0, 2, 1, "argument HCROSS (2) was\nset to 2. However, HCROSS(i) must be -1, 0 or 1.", nx, nz},
        {0, -1, 2, 0, nullptr, nx, nz - 1},
    };
    kxSetBlockStartSeam(answerStart);
    for (const StartAnswer& c : cases) {
        ASSERT_EQ(open(), 0);
        startAnswer = c;
        printed().clear();
        int status = -1;
        aadsbj_(&status);
        EXPECT_EQ(status, c.status) << allPrinted();
        EXPECT_EQ(block->NX, c.nx);
        EXPECT_EQ(block->NZ, c.nz);
        if (c.text) EXPECT_NE(allPrinted().find(c.text), std::string::npos) << c.text << ": " << allPrinted();
        else EXPECT_EQ(allPrinted().find("blockS"), std::string::npos) << allPrinted();
        int close = 3, closeStatus = 0, id = 1;
        aadcbc_(&id, &close, &closeStatus);
        kxInitialNameClose();
        aadsbr_();
        errCountDeAllocate();
    }
    // TearDown resets only the answer seam, so this one is reset here.
    kxSetBlockStartSeam(nullptr);
}

// The initial-condition listing: its headings in order, the DAE derivatives
// only for a DAE, the grid heading only with a time grid.
TEST_F(OpenModel, InitialConditionListing)
{
    ASSERT_EQ(open(), 0);
    printed().clear();
    aadsla_();
    const std::string ode = allPrinted();
    // Compared as a whole to fix the order of the headings and to show that no DAE or grid heading
    // slips in.
    EXPECT_EQ(ode,
              "Initial conditions x0:\nx-scale vector xScale:\nInput vector U:\n"
              "... All U signals are zero.\n\n");

    block->ftype = 1;
    double grid[2] = {0, 1};
    KxWorkIndex tgrid = 0;
    const int length = 2, one = 1, doubles = 3;
    int ierr = 0;
    rsyspg_(&tgrid, &length, &one, &doubles, &ierr);
    ASSERT_EQ(ierr, 0);
    std::memcpy(reals(tgrid), grid, sizeof grid);
    block->tgrid = tgrid, block->ntgrid = 2;
    printed().clear();
    aadsla_();
    EXPECT_EQ(allPrinted(),
              "Initial conditions x0:\nInitial conditions xd0:\nx-scale vector xScale:\n"
              "Input vector U:\n... All U signals are zero.\n\nCommunication time grid vector "
              "TCOM:\n\n");
    rsyspf_(&tgrid, &length, &one, &doubles);
    block->tgrid = 0, block->ntgrid = 0, block->ftype = 0;
}

TEST_F(OpenModel, InlineIntegrationNeedsEuler)
{
    ASSERT_EQ(open(), 0);
    // basicI reaches into the work array opened above; this entry together with iifix = 0 is the
    // combination the start has to refuse.
    block->basicI[5] = 1;
    block->iifix = 0;
    int status = -1;
    printed().clear();
    aadsbj_(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("Inline integration can only be combined with Euler."),
              std::string::npos) << allPrinted();
    block->basicI[5] = 0;
}

}  // namespace
}  // namespace kxtest
