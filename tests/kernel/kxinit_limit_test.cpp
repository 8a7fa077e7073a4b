// Consistent start values on the kernel's test block (y1 = 2*x1 + u) when the
// nonlinear solver stops at its evaluation limit: the calculation goes on by
// optimisation, which reaches the solution.
#include <cmath>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxcheck.h"
#include "kxcrvo.h"
#include "kxinit.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "rsyaux.h"

/* The block entry (kxblock5.h, whose declarations clash with kxres.h). */
extern "C" void kxblock_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                         double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                         double* DUSER, int* IUSER, char** CUSER, int* QiErr);

namespace kxtest {
namespace {

// The test block with y1 = exp(-x1): fixed at 0, its root lies at infinity,
// which the nonlinear solver approaches by about one unit per evaluation
// until it reaches its evaluation limit.
void exponentialOutput(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                       double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                       double* DUSER, int* IUSER, char** CUSER, int* QiErr)
{
    kxblock_(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, QiErr);
    if (Y && X) Y[0] = std::exp(-X[0]);
}

class SolverLimit : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        ASSERT_EQ(ierr, 0) << allPrinted();
        ThreadCorvsimSimulator* s = block.get();
        s->StopTime = 2, s->Increment = 0.5, s->nInterval = 4, s->Tolerance = 1e-6;
        aadsbc_(&ierr);
        ASSERT_EQ(ierr, 0) << allPrinted();
        int status = -1;
        aadsbi_(&status);
        ASSERT_EQ(status, 0) << allPrinted();
        printed().clear();
    }
    void TearDown() override
    {
        kxSetBlockEntry(nullptr);
        corvsimSetThreadData(block.get());
        aads19_();
        int close = 3, closeStatus = 0, id = 1;
        aadcbc_(&id, &close, &closeStatus);
        kxInitialNameClose();
        aadsbr_();
        errCountDeAllocate();
        KernelBlockTest::TearDown();
    }
};

// x1 free, y1 fixed: the solver stops at its limit (200 evaluations per
// equation and one more), the calculation goes on by optimisation from
// where the solver stopped, where the residue's slope has vanished.
TEST_F(SolverLimit, FallsBackToOptimisation)
{
    const char* names[] = {"k", "x1", "x2", "der(x1)", "der(x2)", "u", "y1", "y2", "w"};
    const int categories[] = {1, 2, 2, 3, 3, 5, 4, 4, 6};
    const double values[] = {1.5, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::vector<std::string> storage(names, names + 9);
    std::vector<char*> pointers;
    for (std::string& n : storage) pointers.push_back(&n[0]);
    std::vector<AcorvsimInitialEntry> data(9);
    for (int i = 0; i < 9; ++i) {
        data[i].value = values[i];
        data[i].category = static_cast<unsigned char>(categories[i]);
        data[i].kind = categories[i] == 3 || categories[i] == 4 || categories[i] == 6 ? 1 : 0;
    }
    data[1].kind = 1;  // x1 free
    data[6].kind = 0;  // y1 fixed
    AcorvsimRecord r{};
    r.initialName = pointers.data();
    r.initialData = data.data();
    r.np = 1, r.nx = 2, r.nu = 1, r.ny = 2, r.nw = 1, r.ni = 9;
    kxSetBlockEntry(exponentialOutput);
    EXPECT_EQ(kxInitial2(&r, 0, 0), 1);
    const std::string all = allPrinted();
    const char* const steps[] = {
        "... solving initial value problem with non-linear equation solver\n"
        "    (1 non-linear equations, tolerance=1.000000e-06).\n",
        "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model evaluations"
        "                      = 401\n",
        "Number of calls to nonlinear equation solver has reached or exceeded\nthe maximum "
        "allowed number of function calls = 401\n",
        "NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n",
        "    x1       2.771001e+02   2.761001e+02  |  y1 ",
        "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for optimization",
        "Initial value problem not well-defined (residue equations singular)\n",
    };
    size_t at = 0;
    for (const char* step : steps) {
        const size_t found = all.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n---\n" << all;
        at = found + 1;
    }
    // a failed calculation leaves the record as it was
    EXPECT_EQ(data[1].value, 1.0);
    EXPECT_EQ(data[6].value, 0.0);
}

}  // namespace
}  // namespace kxtest
