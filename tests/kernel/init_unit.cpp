// kalmo's own model block at the operating point of its own tests through the
// kernel's initial values, Jacobians and linearisation, compared with the unit
// itself loaded through the test host: the derivatives and outputs after
// initialisation and the directional derivatives.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alin.h"
#include "kernel_test_support.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxcheck.h"
#include "kxinit.h"
#include "kxjac.h"
#include "kxlin.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxsim1.h"
#include "rsyaux.h"
#include "unit_at_point.h"

#if defined(VRX_OPEN_KALMO)

/* The block entry (kxblock5.h, whose declarations clash with kxres.h). */
extern "C" void kxblock_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                         double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                         double* DUSER, int* IUSER, char** CUSER, int* QiErr);

namespace kxtest {
namespace {

const char* const kGuid = "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}";
constexpr int kNx = 57, kNu = 15, kNy = 5, kRows = kNx + kNy, kColumns = kNx + kNu;
// Sea level at Mach 0.4, ambient 288.15 K and 101300 Pa, loop ports at 1 bar,
// cooling air 263.15 K (tests/python/test_kalmo_fmu.py).
const double kPoint[kNu] = {0,      0.4, 288.15, 101300, 100000, 0, 0,     0,
                            0,      100000, 0,   0,      0,      0, 263.15};

fmi2ValueReference ref(unsigned category, unsigned index, unsigned level = 0)
{
    return unitRef(category, index, level);
}
fmi2ValueReference outputRef(unsigned index) { return unitRef(4, index, 1); }

// [A B; C D] column-major, (kNx + kNy) x (kNx + kNu).
typedef std::vector<double> Matrix;

// The unit through its own interface, model exchange, initialised at the
// point, in continuous-time mode: states, derivatives, outputs and, column
// by column, its directional derivatives of derivatives and outputs.
struct UnitValues {
    std::vector<double> x, dx, y;
    Matrix abcd;
};

void evaluateThroughUnit(UnitValues* v)
{
    UnitAtPoint at;
    at.open("kalmo", kGuid, std::vector<double>(kPoint, kPoint + kNu));
    if (!testing::Test::HasFatalFailure()) at.values(kNx, kNy, &v->x, &v->dx, &v->y);
    if (!testing::Test::HasFatalFailure()) {
        std::vector<fmi2ValueReference> unknown;
        for (unsigned i = 0; i < kNx; ++i) unknown.push_back(ref(3, i, 2));
        for (unsigned i = 0; i < kNy; ++i) unknown.push_back(outputRef(i));
        v->abcd.assign(static_cast<size_t>(kRows) * kColumns, NAN);
        const double seed = 1.0;
        for (unsigned k = 0; k < kColumns && !testing::Test::HasFailure(); ++k) {
            const fmi2ValueReference known = k < kNx ? ref(2, k) : ref(5, k - kNx);
            EXPECT_EQ(at.unit.fmi2GetDirectionalDerivative(at.c, unknown.data(), unknown.size(),
                                                           &known, 1, &seed, &v->abcd[k * kRows]),
                      fmi2OK)
                << at.recorder.dump();
        }
    }
    at.close();
}

// An input-file record of the unit's states, derivatives, inputs and outputs
// with the default kinds (derivatives and outputs free), named as the
// kernel's directory names them.
struct Record {
    AcorvsimRecord r{};
    std::vector<std::string> names;
    std::vector<char*> pointers;
    std::vector<AcorvsimInitialEntry> data;
    Record(const std::vector<double>& x)
    {
        // category, directory kind, count, start values
        struct Group {
            int category, kind, count;
            const double* values;
        };
        const Group groups[] = {{2, 0, kNx, x.data()}, {3, 5, kNx, nullptr},
                                {5, 1, kNu, kPoint},   {4, 2, kNy, nullptr}};
        const KxAddInfo& a = corvsimGetThreadData()->addInfo;
        for (const Group& g : groups)
            for (int i = 0; i < g.count; ++i) {
                const int* entry = a.entryOfKind[g.kind];
                names.push_back(entry && a.entries ? a.entries[entry[i]].name : "");
                AcorvsimInitialEntry e{};
                e.value = g.values ? g.values[i] : 0.0;
                e.category = static_cast<unsigned char>(g.category);
                e.kind = g.category == 3 || g.category == 4 ? 1 : 0;
                data.push_back(e);
            }
        for (std::string& n : names) pointers.push_back(&n[0]);
        r.initialName = pointers.data();
        r.initialData = data.data();
        r.nx = kNx, r.nu = kNu, r.ny = kNy;
        r.ni = static_cast<int>(data.size());
    }
    // The values of one category in row order.
    std::vector<double> values(int category) const
    {
        std::vector<double> v;
        for (const AcorvsimInitialEntry& e : data)
            if (e.category == category) v.push_back(e.value);
        return v;
    }
};

// A value as text that reads back to the same double.
std::string exact(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The steps of one way of differencing, per column, at the point.
typedef std::vector<double> Steps;

// The kernel's: 2^-26 of the value, at least of 1.
Steps kernelSteps(const std::vector<double>& x)
{
    Steps h;
    for (int k = 0; k < kColumns; ++k)
        h.push_back(1.4901161193847656e-8 * std::max(1.0, std::fabs(k < kNx ? x[k] : kPoint[k - kNx])));
    return h;
}

// The unit's directional derivative: 1e-5 of the value plus 1e-5.
Steps unitSteps(const std::vector<double>& x)
{
    Steps h;
    for (int k = 0; k < kColumns; ++k)
        h.push_back(1e-5 * (std::fabs(k < kNx ? x[k] : kPoint[k - kNx]) + 1));
    return h;
}

// The linearisation's: 1e-6 of the value plus 0.001 (no nominal values).
Steps linearSteps(const std::vector<double>& x)
{
    Steps h;
    for (int k = 0; k < kColumns; ++k)
        h.push_back(1e-6 * (std::fabs(k < kNx ? x[k] : kPoint[k - kNx]) + 0.001));
    return h;
}

// Elements whose quotients change with their steps by orders of magnitude at
// this point, so that no two ways of differencing agree (found by comparing
// the three): the derivatives of pipeC and its neighbours with respect to
// pipeC.Dpg and the pressure of nodeAirOutlet (6e14 at the kernel's step,
// 9e11 at the unit's), and those of acc2_1.p, whose one-sided slopes differ.
struct Element {
    int row, column;
};
const Element kNotDifferentiable[] = {{49, 45}, {49, 51}, {52, 45}, {52, 51}, {53, 45},
                                      {53, 51}, {50, 52}, {55, 21}, {55, 28}, {55, 36},
                                      {55, 39}, {55, 67}};

bool differentiable(int row, int column)
{
    for (const Element& e : kNotDifferentiable)
        if (e.row == row && e.column == column) return false;
    return true;
}

// Two difference Jacobians of the same model agree within what their steps
// allow: a central quotient errs by its truncation, a part of the element,
// and by the rounding of the model's values divided by the step (the model's
// own iterations leave more than the last bit: 1e-12 of the value).
void expectSameJacobian(const Matrix& a, const Steps& stepsA, const Matrix& b,
                        const Steps& stepsB, const std::vector<double>& values,
                        double truncation, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    const double noise = 1e-12;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            if (!differentiable(r, c)) continue;
            const double x = a[c * kRows + r], y = b[c * kRows + r];
            const double step = std::min(stepsA[c], stepsB[c]);
            EXPECT_NEAR(x, y, truncation * std::max(std::fabs(x), std::fabs(y)) +
                                  noise * (std::fabs(values[r]) + 1) / step)
                << what << " row " << r << " column " << c;
        }
}

// The arguments the kernel's difference quotients hand to the block entry,
// kept by an entry installed in front of the block's own, so that the test's
// column-by-column quotients evaluate exactly as the kernel does.
struct Arguments {
    int demand = -1, call = -1;
    double time = NAN;
    double *X = nullptr, *XD = nullptr, *U = nullptr, *DP = nullptr;
    int *IP = nullptr, *LP = nullptr;
    double *W = nullptr, *QZ = nullptr, *DUSER = nullptr;
    int* IUSER = nullptr;
    char** CUSER = nullptr;
};
Arguments seen;

void keepingEntry(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                  double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                  double* DUSER, int* IUSER, char** CUSER, int* QiErr)
{
    seen = Arguments{*idemand, *icall, *time, X, XD, U, DP, IP, LP, W, QZ, DUSER, IUSER, CUSER};
    kxblock_(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, QiErr);
}

class UnitInitial : public KernelBlockTest {
protected:
    void TearDown() override
    {
        kxjacSetBlockEntry(nullptr);
        corvsimSetThreadData(block.get());
        freeFMIJac(block.get());
        closeKernelModel();
        KernelBlockTest::TearDown();
    }
    static double* reals(KxWorkIndex index)
    {
        return static_cast<double*>(rsyWorkAddress(index, 3));
    }
    // Opened as an embedded block (an instance of a calling program, whose
    // input start values apply), checked and prepared, as a run does before
    // its initial values.
    void prepare()
    {
        block->embedded = 1;
        int one = 1, passthrough = -1, ierr = -1;
        aadsbb_(&one, &passthrough, "++++", &ierr, 4);
        ASSERT_EQ(ierr, 0) << allPrinted();
        aadsbc_(&ierr);
        ASSERT_EQ(ierr, 0) << allPrinted();
        int status = -1;
        aadsbi_(&status);
        ASSERT_EQ(status, 0) << allPrinted();
        printed().clear();
    }
    // Initial values evaluated only (every state and input fixed): the
    // record then holds the model's derivatives and outputs.
    void evaluateOnly(Record* record)
    {
        ASSERT_EQ(kxInitial(&record->r, 0), 0) << allPrinted();
        EXPECT_EQ(allPrinted().find("... solving"), std::string::npos) << allPrinted();
    }
    // The unit evaluated at the operating point through its own interface,
    // then the kernel's block opened, prepared and its initial values
    // evaluated there; null after a fatal failure.
    std::unique_ptr<Record> atTheUnitsPoint(UnitValues* unit)
    {
        evaluateThroughUnit(unit);
        if (HasFatalFailure()) return nullptr;
        prepare();
        if (HasFatalFailure()) return nullptr;
        auto record = std::make_unique<Record>(unit->x);
        evaluateOnly(record.get());
        if (HasFatalFailure()) return nullptr;
        return record;
    }
    // The value block at the unit's point, for the kernel's Jacobians.
    void setJacobianPoint(const UnitValues& unit)
    {
        ThreadCorvsimSimulator* s = block.get();
        std::copy(unit.x.begin(), unit.x.end(), reals(s->xBlock));
        std::copy(kPoint, kPoint + kNu, reals(s->uBlock));
        s->T = 0;
        s->jac = 0;
        s->inputFileRecord.nx = kNx, s->inputFileRecord.nu = kNu, s->inputFileRecord.ny = kNy;
    }
    // The kernel's [A B; C D] of the value block's point.
    Matrix kernelJacobian()
    {
        ThreadCorvsimSimulator* s = block.get();
        s->jacOutOfDate = 1;
        EXPECT_EQ(updateJacobians(s), 0) << allPrinted();
        Matrix m(static_cast<size_t>(kRows) * kColumns, NAN);
        const KxJacobianData& j = s->kxjac;
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kRows; ++r) {
                const bool state = c < kNx, derivative = r < kNx;
                const int cc = state ? c : c - kNx, rr = derivative ? r : r - kNx;
                const double* matrix = derivative ? (state ? j.jacA : j.jacB)
                                                  : (state ? j.jacC : j.jacD);
                m[c * kRows + r] = matrix[cc * (derivative ? kNx : kNy) + rr];
            }
        return m;
    }
};

// Evaluation only reaches, to rounding, the derivatives and outputs the unit
// reports after its own initialisation, and writes them into the record.
TEST_F(UnitInitial, EvaluationOnlyGivesTheUnitsDerivativesAndOutputs)
{
    UnitValues unit;
    const std::unique_ptr<Record> record = atTheUnitsPoint(&unit);
    if (!record) return;
    expectNear(record->values(2), unit.x, "states");
    expectNear(record->values(3), unit.dx, "derivatives");
    expectNear(record->values(4), unit.y, "outputs");
    expectNear(record->values(5), std::vector<double>(kPoint, kPoint + kNu), "inputs", 0);
}

// The kernel's Jacobian by the model's column groups equals the one column by
// column bit for bit (a row changes only with its group's column that owns
// it), and both agree with the unit's directional derivatives within the
// accuracy of their difference steps.
TEST_F(UnitInitial, JacobianByGroupsEqualsColumnByColumnAndTheUnits)
{
    UnitValues unit;
    const std::unique_ptr<Record> record = atTheUnitsPoint(&unit);
    if (!record) return;
    ThreadCorvsimSimulator* s = block.get();
    setJacobianPoint(unit);
    double* x = reals(s->xBlock);
    double* u = reals(s->uBlock);
    kxjacSetBlockEntry(keepingEntry);
    // the model's auxiliary variables of the point, which the quotients
    // read and must leave as they are
    const std::vector<double> w(reals(s->wBlock), reals(s->wBlock) + s->NW);
    const Matrix groups = kernelJacobian();
    if (HasFailure()) return;
    EXPECT_EQ(std::memcmp(w.data(), reals(s->wBlock), sizeof(double) * w.size()), 0);
    ASSERT_EQ(seen.X, x);
    ASSERT_EQ(seen.U, u);

    // column by column with the kernel's steps (2^-26 of the value, at
    // least of 1, away from zero first) and its evaluation kind
    const double delta = 1.4901161193847656e-8;
    Matrix columns(groups.size(), NAN);
    std::vector<double> F[2], Y[2];
    for (int side = 0; side < 2; ++side) F[side].assign(kNx, NAN), Y[side].assign(s->NY, NAN);
    kxSetEvaluationKind(s, 1);
    for (int k = 0; k < kColumns; ++k) {
        double& v = k < kNx ? x[k] : u[k - kNx];
        const double v0 = v, sigma = v0 < 0 ? -1.0 : 1.0;
        const double m = std::fabs(v0) >= 1.0 ? std::fabs(v0) : 1.0;
        double step[2];
        for (int side = 0; side < 2; ++side) {
            v = v0 + (side == 0 ? 1 : -1) * sigma * delta * m;
            step[side] = v - v0;
            // each evaluation starts from the value block's auxiliary
            // variables and crossing functions, as the kernel's do
            std::copy(reals(s->wBlock), reals(s->wBlock) + s->NW, seen.W);
            std::copy(reals(s->zBlock), reals(s->zBlock) + s->NZMAX, seen.QZ);
            int demand = seen.demand, call = seen.call, status = 0;
            double t = seen.time;
            kxblock_(&demand, &call, &t, x, seen.XD, u, seen.DP, seen.IP, seen.LP,
                     F[side].data(), Y[side].data(), seen.W, seen.QZ, seen.DUSER, seen.IUSER,
                     seen.CUSER, &status);
            ASSERT_EQ(status, 0) << k;
            v = v0;
        }
        for (int r = 0; r < kRows; ++r) {
            const double plus = r < kNx ? F[0][r] : Y[0][r - kNx];
            const double minus = r < kNx ? F[1][r] : Y[1][r - kNx];
            columns[k * kRows + r] = (plus - minus) / (step[0] - step[1]);
        }
    }
    kxSetEvaluationKind(s, 0);
    int differing = 0;
    for (size_t i = 0; i < groups.size(); ++i)
        if (std::memcmp(&groups[i], &columns[i], sizeof(double)) != 0 && ++differing <= 10)
            ADD_FAILURE() << "row " << i % kRows << " column " << i / kRows << ": "
                          << groups[i] << " by groups, " << columns[i] << " by columns";
    EXPECT_EQ(differing, 0);
    std::vector<double> values(unit.dx);
    values.insert(values.end(), unit.y.begin(), unit.y.end());
    expectSameJacobian(groups, kernelSteps(unit.x), unit.abcd, unitSteps(unit.x), values,
                       1e-4, "kernel and unit");
}

// The linearisation at the record's point is the kernel's Jacobian there
// within difference accuracy, and its file reads back with scipy: the
// matrix of 62 rows and 72 columns and the names of states, inputs and
// outputs.
TEST_F(UnitInitial, LinearisationFileAgreesWithTheKernelsJacobian)
{
    UnitValues unit;
    const std::unique_ptr<Record> record = atTheUnitsPoint(&unit);
    if (!record) return;
    setJacobianPoint(unit);
    const Matrix kernel = kernelJacobian();

    AlinearRecord linear;
    aLinInit(&linear);
    record->r.jac = 0;
    ASSERT_EQ(kxLin(&record->r, &linear), 0) << allPrinted();
    ASSERT_EQ(linear.nx, kNx);
    ASSERT_EQ(linear.nu, kNu);
    ASSERT_EQ(linear.ny, kNy);
    const Matrix abcd(linear.ABCD, linear.ABCD + kernel.size());
    std::vector<double> values(unit.dx);
    values.insert(values.end(), unit.y.begin(), unit.y.end());
    // the pipes' enthalpies' own derivatives (pipeA.h, pipeB.h) differ by
    // 1e-3 between the linearisation's steps and the kernel's
    expectSameJacobian(abcd, linearSteps(unit.x), kernel, kernelSteps(unit.x), values, 2e-3,
                       "linearisation and kernel");

    const std::string file = std::string(VRX_TEST_WORK) + "/kernel_open_kalmo_kxlin.mat";
    std::remove(file.c_str());
    ASSERT_EQ(aLinWrite(file.c_str(), 1, "Generated by Corvsim", &linear), 0);
    const std::string x0 = linear.xuyName[0], u0 = linear.xuyName[kNx],
                      y4 = linear.xuyName[kNx + kNu + kNy - 1];
    // the file's matrix against the record's, to the file's precision
    const std::string check =
        std::string(VRX_PYTHON) +
        " -c \"import scipy.io,sys; m=scipy.io.loadmat(sys.argv[1]); a=m['ABCD']; "
        "assert a.shape==(62,72), a.shape; assert int(m['nx'][0][0])==57, m['nx']; "
        "n=[str(r).rstrip() for r in m['xuyName']]; assert len(n)==77, len(n); "
        "assert n[0]==sys.argv[2] and n[57]==sys.argv[3] and n[76]==sys.argv[4], n; "
        "assert abs(a[0][0]-float(sys.argv[5]))<=1e-12*abs(a[0][0])+1e-300, a[0][0]; "
        "assert abs(a[61][71]-float(sys.argv[6]))<=1e-12*abs(a[61][71])+1e-300, a[61][71]\" " +
        file + " '" + x0 + "' '" + u0 + "' '" + y4 + "' " + exact(abcd[0]) + " " +
        exact(abcd.back());
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
    aLinDelete(&linear);
}

}  // namespace
}  // namespace kxtest

#endif
