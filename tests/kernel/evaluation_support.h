// A kernel instance laid out by hand for the test block, as the run
// preparation would: the model's parameter and work arrays, the value block
// (time, x, u, y, z, w, xd) with its saved copy, F and the state scales.
#ifndef EVALUATION_SUPPORT_H
#define EVALUATION_SUPPORT_H

#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxblocks.h"
#include "rsyaux.h"

namespace kxtest {

// The parts of the block real work array.
struct BlockPartsView {
    // The parts lie one after the other without gaps, and iw[0] to iw[3] hold the lengths of F, Y,
    // W and QZ. Each start is summed from those before it, so iw must be filled before any part
    // but F is asked for.
    double* rw;
    int* iw;
    double* F() const { return rw; }
    double* Y() const { return F() + iw[0]; }
    double* W() const { return Y() + iw[1]; }
    double* QZ() const { return W() + iw[2]; }
    double* DUSER() const { return QZ() + iw[3]; }
};

// SetUp allocates the arrays and stores their indices in the simulator block; the accessors turn
// an index into an address when called, and TearDown releases what make recorded.
class EvaluationBlock : public KernelBlockTest {
protected:
    enum { NQZ = 2 * KERNELBLOCK_NREL, NDUSER = 16, NIUSER = 32 };
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        kernelblockResetControl();
        ThreadCorvsimSimulator* s = block.get();
        s->IBLOCK = 1;
        s->NXMAX = s->NX = KERNELBLOCK_NX;
        s->NU = KERNELBLOCK_NU;
        s->NY = KERNELBLOCK_NY;
        s->NZMAX = s->NZ = NQZ;
        s->NW = KERNELBLOCK_NW;
        s->DIM12to20[0] = s->activeDIM12to20[0] = KERNELBLOCK_NX;
        s->eps = 1e-14;
        s->tInputs = -1.0;
        s->dpIndex = make(&s->dpLength, 1, 3);
        s->ipIndex = make(nullptr, 1, 1);
        s->lpIndex = make(nullptr, 1, 1);
        // The sum follows the order of BlockPartsView, with DUSER as the last part.
        s->rwIndex = make(&s->rwLength, KERNELBLOCK_NX + KERNELBLOCK_NY + KERNELBLOCK_NW + NQZ + NDUSER, 3);
        s->iwIndex = make(&s->iwLength, 4 + NIUSER, 1);
        s->cuserIndex = make(nullptr, 1, 4);
        // One element for the time, then x and xd with KERNELBLOCK_NX each, and u, y, z and w
        // once.
        const int blockLength = 1 + 2 * KERNELBLOCK_NX + KERNELBLOCK_NU + KERNELBLOCK_NY + NQZ +
                                KERNELBLOCK_NW;
        s->valueBlock = make(nullptr, blockLength, 3);
        s->savedValueBlock = make(nullptr, blockLength, 3);
        // These are indices into the work array, not pointers. Each part starts where the one
        // before it ends, and the first is 1 on, past the time.
        s->xBlock = s->valueBlock + 1;
        s->uBlock = s->xBlock + KERNELBLOCK_NX;
        s->yBlock = s->uBlock + KERNELBLOCK_NU;
        s->zBlock = s->yBlock + KERNELBLOCK_NY;
        s->wBlock = s->zBlock + NQZ;
        s->xdBlock = s->wBlock + KERNELBLOCK_NW;
        s->savedX = s->savedValueBlock + 1;
        // The saved copy has the same layout, so xd has the same distance from its start.
        s->savedXd = s->savedValueBlock + (s->xdBlock - s->valueBlock);
        s->F = make(nullptr, KERNELBLOCK_NX, 3);
        s->xscale = make(&s->x0Length, KERNELBLOCK_NX, 3);
        s->yScaled = make(nullptr, KERNELBLOCK_NX, 3);
        s->ypScaled = make(nullptr, KERNELBLOCK_NX, 3);
        dp()[0] = 1.5;
        int* IW = iw();
        // The four lengths that BlockPartsView adds up; the user integers begin after them.
        IW[0] = KERNELBLOCK_NX, IW[1] = KERNELBLOCK_NY, IW[2] = KERNELBLOCK_NW, IW[3] = NQZ;
        for (int i = 0; i < KERNELBLOCK_NX; ++i) scale()[i] = 1.0;
    }
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        // the close of a run releases what the model's evaluations set up
        int one = 1, close = 3, status = 0;
        block->hostSettings.level = 0;
        aadcbc_(&one, &close, &status);
        // Released only after the close above, with the length and type each array was made with.
        for (auto& a : made) rsyspf_(&a.index, &a.length, &one, &a.type);
        made.clear();
        KernelBlockTest::TearDown();
    }
    // T is not deduced from type, so the two must be chosen together: 3 with double, 1 with int.
    template <typename T = double> T* at(KxWorkIndex index, int type = 3)
    {
        return static_cast<T*>(rsyWorkAddress(index, type));
    }
    double* dp() { return at(block->dpIndex); }
    double* rw() { return at(block->rwIndex); }
    int* iw() { return at<int>(block->iwIndex, 1); }
    int* iuser() { return iw() + 4; }
    double* x() { return at(block->xBlock); }
    double* u() { return at(block->uBlock); }
    double* xd() { return at(block->xdBlock); }
    double* xdSaved() { return at(block->savedXd); }
    double* F() { return at(block->F); }
    double* scale() { return at(block->xscale); }
    KernelBlockControl& model() { return *kernelblockControl(); }

private:
    struct Made {
        KxWorkIndex index;
        int length;
        int type;
    };
    // Allocates n elements of the type and notes them for TearDown. length may be null where the
    // simulator block keeps no length. A failed allocation is reported as a test failure, but the
    // setup goes on.
    KxWorkIndex make(long long* length, int n, int type)
    {
        KxWorkIndex index = 0;
        int ierr = -1;
        rsyspg_(&index, &n, &one, &type, &ierr);
        EXPECT_EQ(ierr, 0);
        if (length) *length = n;
        made.push_back(Made{index, n, type});
        return index;
    }
    const int one = 1;
    std::vector<Made> made;
};

}  // namespace kxtest

#endif  // EVALUATION_SUPPORT_H
