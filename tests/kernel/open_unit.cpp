// A unit's model block opened, checked, started and prepared by the kernel
// without integrating: how the unit looks to the kernel, and that the
// kernel's callbacks evaluate the model as the unit itself does through its
// FMI interface (loaded by the test host) at the same point.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxcheck.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "rsyaux.h"
#include "unit_at_point.h"

/* The declaration entry of the block interface (kxblock5.h, whose
 * declarations clash with the diagnostics' kxres.h). */
extern "C" void declare_(double* x, double* dp, double* u, char** CUSER, int* QiErr);

namespace kxtest {
namespace {

// What the kernel sees of the unit, and the point at which the kernel and the
// unit's own interface are compared.
struct UnitCase {
    const char* name;
    const char* guid;
    int states;           // NXMAX: the dummy state of a unit without states counts
    int modelStates;      // what the unit reports through its interface
    int inputs, outputs, indicators;
    std::vector<double> point;  // inputs
    // declared names and the kind (0 X, 1 U, 2 Y, 5 D, 6 parameter) and
    // 0-based index under which the directory finds them
    struct Name {
        const char* name;
        int kind, index;
    };
    std::vector<Name> names;
    int entries;          // directory entries: time, signals, parameters
};

#if defined(VRX_OPEN_KALMO)
// The operating point of the unit's own tests (tests/python/test_kalmo_fmu.py):
// sea level at Mach 0.4, ambient 288.15 K and 101300 Pa, loop ports at 1 bar.
const UnitCase kUnit = {
    "kalmo", "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", 57, 57, 15, 5, 10,
    {0, 0.4, 288.15, 101300, 100000, 0, 0, 0, 0, 100000, 0, 0, 0, 0, 263.15},
    {{"AirToL_HEX.Dpgh", 0, 0}, {"X[33]", 0, 33}, {"acc2_1.h", 0, 56}, {"Alt", 1, 0},
     {"U[14]", 1, 14}, {"Y[4]", 2, 4}, {"F[56]", 5, 56}, {"DP[0]", 6, 0}, {"DP[133]", 6, 133},
     {"W[642]", 4, 642}},
    1 + 57 + 57 + 15 + 5 + 10 + 643 + 134};
#else
const UnitCase kUnit = {
    "tresk", "{f0b9ad6a-61ef-4411-a683-3051577cc540}", 1, 0, 2, 2, 6,
    {2.5, -1.25},
    {{"_dummy", 0, 0}, {"_derdummy", 5, 0}, {"Aircraft_State", 1, 0}, {"U[1]", 1, 1},
     {"Y[1]", 2, 1}},
    1 + 1 + 1 + 2 + 2 + 6};
#endif

double* reals(KxWorkIndex index) { return static_cast<double*>(rsyWorkAddress(index, 3)); }

// The unit through its own interface, model exchange, initialised at the
// point: its states, derivatives, outputs and event indicators in
// continuous-time mode.
struct UnitValues {
    std::vector<double> x, dx, y, z;
};

void evaluateThroughUnit(UnitValues* v)
{
    UnitAtPoint at;
    at.open(kUnit.name, kUnit.guid, kUnit.point);
    if (!testing::Test::HasFatalFailure()) {
        at.values(kUnit.modelStates, kUnit.outputs, &v->x, &v->dx, &v->y);
        v->z.assign(kUnit.indicators, NAN);
        EXPECT_EQ(at.unit.fmi2GetEventIndicators(at.c, v->z.data(), v->z.size()), fmi2OK);
    }
    at.close();
}

// An event indicator carries its relation's hysteresis, which the event
// evaluations that have run decide (the unit's initialisation and event
// update, the kernel's start call): up to the event epsilon, 1e-10.
constexpr double kHysteresis = 2e-10;

class OpenUnit : public KernelBlockTest {
protected:
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        // the close of a run releases what the model's start set up (delay
        // buffers, table objects)
        closeKernelModel();
        KernelBlockTest::TearDown();
    }
    int open()
    {
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        return ierr;
    }
    // Checked, started at the point and prepared, as a run does before it
    // integrates.
    void start()
    {
        ASSERT_EQ(open(), 0) << allPrinted();
        int ierr = -1;
        aadsbc_(&ierr);
        ASSERT_EQ(ierr, 0) << allPrinted();
        for (size_t i = 0; i < kUnit.point.size(); ++i) reals(block->uBlock)[i] = kUnit.point[i];
        int status = -1;
        aadsbj_(&status);
        ASSERT_EQ(status, 0) << allPrinted();
        aadsbi_(&status);
        ASSERT_EQ(status, 0) << allPrinted();
    }
};

TEST_F(OpenUnit, OpenedCheckedAndPrepared)
{
    ASSERT_EQ(open(), 0) << allPrinted();
    ThreadCorvsimSimulator* s = block.get();
    EXPECT_EQ(s->ftype, 0);
    EXPECT_EQ(s->Algorithm, 4);
    EXPECT_EQ(std::string(s->methodName, 8), "LSODAR  ");
    EXPECT_EQ(std::string(s->methodDescription, 84),
              "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)");
    EXPECT_EQ(s->NXMAX, kUnit.states);
    EXPECT_EQ(s->NU, kUnit.inputs);
    EXPECT_EQ(s->NY, kUnit.outputs);
    EXPECT_EQ(s->NZ, kUnit.indicators);
    if (kUnit.modelStates == 0) {
        EXPECT_EQ(reals(s->x0)[0], 1.0);
    }
    EXPECT_EQ(kxNumberOfVariables(), kUnit.entries);
    for (const UnitCase::Name& n : kUnit.names) {
        int kind = -2, index = -2;
        getVariableIndex(n.name, &kind, &index);
        EXPECT_EQ(kind, n.kind) << n.name;
        EXPECT_EQ(index, n.index) << n.name;
    }
    int ierr = -1;
    aadsbc_(&ierr);
    EXPECT_EQ(ierr, 0) << allPrinted();
    int status = -1;
    aadsbi_(&status);
    EXPECT_EQ(status, 0) << allPrinted();
}

// Instantiation, reset and the result file call the same declaration entry:
// there it gives start values and declares nothing to the kernel.
TEST_F(OpenUnit, OutsideTheDeclarationPassOnlyStartValues)
{
    std::vector<double> x(kUnit.states + 1, NAN), dp(200, NAN), u(kUnit.inputs, NAN);
    int status = 0;
    declare_(x.data(), dp.data(), u.data(), nullptr, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(u[0], 0.0);
    EXPECT_EQ(block->declarations.parametersDeclared, 0);
    for (int k = 0; k < KX_KINDS; ++k) EXPECT_EQ(block->declarations.signalVectorsDeclared[k], 0);
    EXPECT_EQ(allPrinted(), "");
}

// The kernel's start call reaches the states the unit's initialisation
// reaches, and its right-hand side, outputs and indicators there are the
// unit's derivatives, outputs and event indicators.
TEST_F(OpenUnit, CallbacksAgreeWithTheUnit)
{
    UnitValues unit;
    evaluateThroughUnit(&unit);
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    ThreadCorvsimSimulator* s = block.get();
    const int nx = kUnit.modelStates;
    std::vector<double> x(reals(s->x0), reals(s->x0) + nx);
    expectNear(x, unit.x, "states");

    // the event update a host makes after initialisation, which settles the
    // relations' hysteresis at the start point
    int one = 1, icall = 0, qiErr = 0;
    double t = 0.0, nextTimeEvent = 0.0;
    std::vector<int> signs(kUnit.indicators, 0);
    aadcbv_(&one, &icall, nullptr, &t, reals(s->xBlock), reals(s->xdBlock), reals(s->uBlock),
            reals(s->zBlock), nullptr, &nextTimeEvent, signs.data(), nullptr, nullptr, &qiErr);
    ASSERT_EQ(qiErr, 0) << allPrinted();

    // the integrator's view: scaled states in, scaled derivatives out
    const double* scale = reals(s->xscale);
    std::vector<double> Y(s->NX), YDOT(s->NX, NAN);
    for (int i = 0; i < nx; ++i) Y[i] = unit.x[i] / scale[i];
    if (nx == 0) Y[0] = reals(s->x0)[0];
    int A[3] = {0, 0, 0};
    ASSERT_EQ(aadsff_(A, &t, Y.data(), YDOT.data(), nullptr, nullptr), 0) << allPrinted();
    std::vector<double> dx(nx);
    for (int i = 0; i < nx; ++i) dx[i] = YDOT[i] * scale[i];
    expectNear(dx, unit.dx, "derivatives");

    icall = 0;
    std::vector<double> y(kUnit.outputs, NAN), z(kUnit.indicators, NAN);
    aadcbg_(&one, &icall, &t, reals(s->xBlock), reals(s->xdBlock), reals(s->uBlock), y.data(),
            &qiErr);
    ASSERT_EQ(qiErr, 0) << allPrinted();
    expectNear(y, unit.y, "outputs");
    icall = 0;
    aadcbh_(&one, &icall, &t, reals(s->xBlock), reals(s->xdBlock), reals(s->uBlock), z.data(),
            &qiErr);
    ASSERT_EQ(qiErr, 0) << allPrinted();
    expectNear(z, unit.z, "indicators", kHysteresis);
}

}  // namespace
}  // namespace kxtest
