/* kxjac: kernel Jacobians, directional and input/output derivatives, string
 * parameters. */
#include "kxjac.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aprint.h"
#include "kxblock5.h"
#include "kxblocks.h"
#include "rsyaux.h"

/* The model's column groups (weak defaults of the runtime: none). */
extern "C" const int QJacobianCG_[];
extern "C" const int QJacobianGC_[];

namespace {

KxBlockEntry blockEntry = kxblock_;

/* 2^-26: half the digits of a double, the usual central-difference step. */
const double kDelta = 1.4901161193847656e-8;
const int kMaxOrder = 12;
const size_t kStringLength = 500;

enum Category { kState = 2, kDerivative = 3, kOutput = 4, kInput = 5, kString = 8 };

unsigned category(unsigned ref) { return (ref >> KX_VR_CATEGORY_SHIFT) & 0xFu; }
long long indexOf(unsigned ref) { return static_cast<long long>(ref & KX_VR_INDEX_MASK); }

void say(int severity, const char* format, int a = 0, int b = 0, int c = 0)
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c);
    aprint(severity, text);
}

/* A work array of the instance, which is current whenever this is called. */
template <typename T> T* work(const ThreadCorvsimSimulator*, KxWorkIndex index, int type)
{
    return index ? static_cast<T*>(rsyWorkAddress(index, type)) : nullptr;
}

/* Replaces *p by n zeroed doubles when it is missing or its size changed. */
bool renew(ThreadCorvsimSimulator* s, double** p, bool changed, long long n)
{
    if (n <= 0 || (*p && !changed)) return true;
    std::free(*p);
    *p = static_cast<double*>(std::calloc(static_cast<size_t>(n), sizeof(double)));
    s->jacOutOfDate = 1;
    return *p != nullptr;
}

/* The run-setting blocks the model sees: the instance's, else the registered
 * ones, else those inside the block work arrays. */
struct RunSettings {
    double* DUSER;
    int* IUSER;
};

RunSettings runSettings(const ThreadCorvsimSimulator* s)
{
    RunSettings r{s->basicD ? s->basicD : getBasicDCorvsimStruct(),
                  s->basicI ? s->basicI : getBasicICorvsimStruct()};
    double* RW = work<double>(s, s->rwIndex, 3);
    int* IW = work<int>(s, s->iwIndex, 1);
    if (RW && IW) {
        if (!r.DUSER) r.DUSER = RW + IW[0] + IW[1] + IW[2] + IW[3];
        if (!r.IUSER) r.IUSER = IW + 4;
    }
    return r;
}

/* The evaluation kind the model reads in IUSER[3] (0 simulation, 1 Jacobian,
 * 2 linearisation). */
void setEvaluationKind(const ThreadCorvsimSimulator* s, int kind)
{
    const RunSettings r = runSettings(s);
    if (r.IUSER) r.IUSER[3] = kind;
}

/* The values a difference quotient evaluates at and writes into. */
struct Point {
    double* x;
    double* xd;
    double* u;
    long long nx, nu, ny;
};

Point pointOf(const ThreadCorvsimSimulator* s)
{
    const AcorvsimRecord& r = s->inputFileRecord;
    return Point{work<double>(s, s->xBlock, 3), work<double>(s, s->xdBlock, 3),
                 work<double>(s, s->uBlock, 3), r.nx, r.nu, r.ny};
}

double& valueOf(const Point& p, long long column)
{
    return column < p.nx ? p.x[column] : p.u[column - p.nx];
}

/* One model evaluation of the derivatives and outputs at the value block's
 * point into F and Y; auxiliary variables and crossing functions go to the
 * instance's scratch arrays, so the value block keeps its own. The scratch
 * arrays start as copies of the value block's: a model reads auxiliary
 * variables it computes only at its start or at events, and every
 * evaluation of a quotient must see the same ones. */
bool evaluate(ThreadCorvsimSimulator* s, const Point& p, double* F, double* Y)
{
    KxJacobianData& j = s->kxjac;
    const double* W = work<double>(s, s->wBlock, 3);
    const double* Z = work<double>(s, s->zBlock, 3);
    if (W && s->NW > 0 && s->NW <= j.jacScratchW)
        std::memcpy(j.jacWScratch, W, sizeof(double) * static_cast<size_t>(s->NW));
    if (Z && s->NZMAX > 0 && s->NZMAX <= j.jacScratchZ)
        std::memcpy(j.jacZScratch, Z, sizeof(double) * static_cast<size_t>(s->NZMAX));
    const RunSettings r = runSettings(s);
    int demand = KX_DEMAND_DERIVATIVES, icall = 0, status = 0;
    double t = s->T;
    blockEntry(&demand, &icall, &t, p.x, p.xd, p.u, work<double>(s, s->dpIndex, 3),
               work<int>(s, s->ipIndex, 1), work<int>(s, s->lpIndex, 1), F, Y, j.jacWScratch,
               j.jacZScratch, r.DUSER, r.IUSER, work<char*>(s, s->cuserIndex, 4), &status);
    return status == 0;
}

bool ensureScratch(ThreadCorvsimSimulator* s)
{
    KxJacobianData& j = s->kxjac;
    const long long nw = s->NW > 0 ? s->NW : 1, nz = s->NZMAX > 0 ? s->NZMAX : 1;
    if (!renew(s, &j.jacWScratch, j.jacScratchW != nw, nw)) return false;
    j.jacScratchW = nw;
    if (!renew(s, &j.jacZScratch, j.jacScratchZ != nz, nz)) return false;
    j.jacScratchZ = nz;
    return true;
}

/* The sides of one column or group: perturbed values of both evaluations and
 * the unperturbed point, evaluated once per update when a side fails (a
 * one-sided quotient needs it). */
struct Quotients {
    ThreadCorvsimSimulator* s;
    Point p;
    bool baseDone;
    bool baseOk;
    bool base()
    {
        if (!baseDone) {
            baseDone = true;
            baseOk = evaluate(s, p, s->kxjac.jacFBase, s->kxjac.jacYBase);
        }
        return baseOk;
    }
};

/* The element (row, column) of [A B; C D]: rows the derivatives then the
 * outputs, columns the states then the inputs. */
double& element(KxJacobianData& j, long long row, long long column)
{
    const long long nx = j.jacNx, ny = j.jacNy;
    if (row < nx) return column < nx ? j.jacA[column * nx + row] : j.jacB[(column - nx) * nx + row];
    row -= nx;
    return column < nx ? j.jacC[column * ny + row] : j.jacD[(column - nx) * ny + row];
}

/* Perturbs column c of the point away from zero (sign +1) or towards it
 * (-1); the step actually applied comes back. */
double perturb(const Point& p, long long c, double v0, int side)
{
    const double sigma = v0 < 0 ? -1.0 : 1.0;
    const double m = std::fabs(v0) >= 1.0 ? std::fabs(v0) : 1.0;
    double& v = valueOf(p, c);
    v = v0 + side * sigma * kDelta * m;
    return v - v0;
}

/* Column by column: two evaluations per state and input. */
int byColumns(Quotients& q)
{
    ThreadCorvsimSimulator* s = q.s;
    KxJacobianData& j = s->kxjac;
    const Point& p = q.p;
    for (long long k = 0; k < p.nx + p.nu; ++k) {
        double& v = valueOf(p, k);
        const double v0 = v;
        const double dp = perturb(p, k, v0, +1);
        const bool plus = evaluate(s, p, j.jacFPlus, j.jacYPlus);
        v = v0;
        const double dm = perturb(p, k, v0, -1);
        const bool minus = evaluate(s, p, j.jacFMinus, j.jacYMinus);
        v = v0;
        if (!plus && !minus) return -2;
        if (!(plus && minus) && !q.base()) return -2;
        const double* fp = plus ? j.jacFPlus : j.jacFBase;
        const double* yp = plus ? j.jacYPlus : j.jacYBase;
        const double* fm = minus ? j.jacFMinus : j.jacFBase;
        const double* ym = minus ? j.jacYMinus : j.jacYBase;
        const double step = (plus ? dp : 0.0) - (minus ? dm : 0.0);
        for (long long r = 0; r < p.nx; ++r) element(j, r, k) = (fp[r] - fm[r]) / step;
        for (long long r = 0; r < p.ny; ++r) element(j, p.nx + r, k) = (yp[r] - ym[r]) / step;
    }
    return 0;
}

/* The second section of the column groups: its group count and the offset of
 * its first group in QJacobianCG_, and the offset of its rows in
 * QJacobianGC_; false when the table is not usable for these sizes. */
struct GroupTable {
    int groups;
    const int* first;
    long long rowsOffset;
};

bool groupTable(const Point& p, GroupTable* t)
{
    const int* e = QJacobianCG_;
    const int n1 = e[0];
    if (n1 < 1) return false;
    ++e;
    for (int g = 0; g < n1; ++g) e += 1 + (e[0] > 0 ? e[0] : 0);
    t->groups = e[0];
    t->first = e + 1;
    t->rowsOffset = p.nx * static_cast<long long>(n1);
    return t->groups >= 1;
}

/* In column groups: one evaluation per side and group. */
int byGroups(Quotients& q, const GroupTable& t)
{
    ThreadCorvsimSimulator* s = q.s;
    KxJacobianData& j = s->kxjac;
    const Point& p = q.p;
    const long long columns = p.nx + p.nu, rows = p.nx + p.ny;
    for (long long c = 0; c < columns; ++c) j.jacSaved[c] = valueOf(p, c);
    const int* group = t.first;
    for (int g = 0; g < t.groups; ++g, group += 1 + group[0]) {
        const int size = group[0];
        bool ok[2];
        for (int pass = 0; pass < 2; ++pass) {
            const int side = pass == 0 ? +1 : -1;
            double* steps = pass == 0 ? j.jacStepPlus : j.jacStepMinus;
            for (int i = 1; i <= size; ++i) {
                const long long c = group[i] - 1;
                if (c >= 0 && c < columns) steps[c] = perturb(p, c, j.jacSaved[c], side);
            }
            ok[pass] = pass == 0 ? evaluate(s, p, j.jacFPlus, j.jacYPlus)
                                 : evaluate(s, p, j.jacFMinus, j.jacYMinus);
            for (int i = 1; i <= size; ++i) {
                const long long c = group[i] - 1;
                if (c >= 0 && c < columns) valueOf(p, c) = j.jacSaved[c];
            }
        }
        if (!ok[0] && !ok[1]) return -4;
        if (!(ok[0] && ok[1]) && !q.base()) return -4;
        const double* F[2] = {ok[0] ? j.jacFPlus : j.jacFBase, ok[1] ? j.jacFMinus : j.jacFBase};
        const double* Y[2] = {ok[0] ? j.jacYPlus : j.jacYBase, ok[1] ? j.jacYMinus : j.jacYBase};
        const int* owner = QJacobianGC_ + t.rowsOffset + rows * g;
        for (long long r = 0; r < rows; ++r) {
            const long long c = owner[r] - 1;
            if (c < 0 || c >= columns) continue;
            const double step = (ok[0] ? j.jacStepPlus[c] : 0.0) - (ok[1] ? j.jacStepMinus[c] : 0.0);
            const double plus = r < p.nx ? F[0][r] : Y[0][r - p.nx];
            const double minus = r < p.nx ? F[1][r] : Y[1][r - p.nx];
            element(j, r, c) = (plus - minus) / step;
        }
    }
    return 0;
}

int analytic(ThreadCorvsimSimulator* s, const Point& p)
{
    KxJacobianData& j = s->kxjac;
    int id = 1, icall[3] = {0, 0, 0}, status = 0;
    int nA = static_cast<int>(p.nx), nB = static_cast<int>(p.nu), nC = static_cast<int>(p.ny);
    double t = s->T, CJ = 0.0;
    aadcbjAdvanced_(&id, icall, &t, p.x, p.xd, p.u, &CJ, j.jacA, &nA, j.jacB, &nB, j.jacC, &nC,
                    j.jacD, &status);
    return status == 0 ? 0 : -2;
}

void printText(int severity, const char* text) { aprint(severity, text); }

/* The instance current while an interface call runs; cleared after it. */
struct Current {
    explicit Current(ThreadCorvsimSimulator* s) { corvsimSetThreadData(s); }
    ~Current() { corvsimUnSetThreadData(nullptr); }
};

/* The instance current for one internal step, the selection before it put
 * back afterwards (the work arrays are addressed from the current one). */
struct Selected {
    ThreadCorvsimSimulator* before;
    explicit Selected(ThreadCorvsimSimulator* s) : before(dataNoDllPtr) { corvsimSetThreadData(s); }
    ~Selected() { corvsimSetThreadData(before); }
};

}  // namespace

extern "C" {

void kxSetEvaluationKind(ThreadCorvsimSimulator* instance, int kind)
{
    setEvaluationKind(instance, kind);
}

void kxjacSetBlockEntry(KxBlockEntry entry) { blockEntry = entry ? entry : kxblock_; }

int ensureJacAllocation(ThreadCorvsimSimulator* s, long long nx, long long nu, long long ny)
{
    KxJacobianData& j = s->kxjac;
    const bool dx = nx != j.jacNx, du = nu != j.jacNu, dy = ny != j.jacNy;
    const bool ok =
        (nx <= 0 || renew(s, &j.jacA, dx, nx * nx)) &&
        (nx <= 0 || nu <= 0 || renew(s, &j.jacB, dx || du, nx * nu)) &&
        (nx <= 0 || ny <= 0 || renew(s, &j.jacC, dx || dy, ny * nx)) &&
        (nu <= 0 || ny <= 0 || renew(s, &j.jacD, du || dy, ny * nu)) &&
        (s->jac != 0 ||
         ((nx <= 0 || (renew(s, &j.jacFPlus, dx, nx) && renew(s, &j.jacFMinus, dx, nx) &&
                       renew(s, &j.jacFBase, dx, nx))) &&
          (ny <= 0 || (renew(s, &j.jacYPlus, dy, ny) && renew(s, &j.jacYMinus, dy, ny) &&
                       renew(s, &j.jacYBase, dy, ny))) &&
          (nx + nu <= 0 ||
           (renew(s, &j.jacStepPlus, dx || du, nx + nu) &&
            renew(s, &j.jacStepMinus, dx || du, nx + nu) &&
            renew(s, &j.jacSaved, dx || du, nx + nu)))));
    if (!ok) return -1;
    j.jacNx = nx, j.jacNu = nu, j.jacNy = ny;
    return 0;
}

void freeFMIJac(ThreadCorvsimSimulator* s)
{
    if (!s) return;
    KxJacobianData& j = s->kxjac;
    double** all[] = {&j.jacA,       &j.jacB,       &j.jacC,      &j.jacD,       &j.jacFPlus,
                      &j.jacFMinus,  &j.jacYPlus,   &j.jacYMinus, &j.jacFBase,   &j.jacYBase,
                      &j.jacStepPlus, &j.jacStepMinus, &j.jacSaved, &j.jacWScratch,
                      &j.jacZScratch};
    for (double** p : all) std::free(*p), *p = nullptr;
    j.jacNx = j.jacNu = j.jacNy = 0;
    j.jacScratchW = j.jacScratchZ = 0;
}

int updateJacobians(ThreadCorvsimSimulator* s)
{
    if (!s) return -3;
    const AcorvsimRecord& r = s->inputFileRecord;
    if (ensureJacAllocation(s, r.nx, r.nu, r.ny) != 0) return -1;
    if (s->jacOutOfDate == 0) return 0;
    Selected selected(s);
    const Point p = pointOf(s);
    /* the record's sizes index the value block: they must fit it */
    if ((p.nx > 0 && !p.x) || (p.nu > 0 && !p.u) || p.nx > s->NXMAX || p.nu > s->NU ||
        p.ny > s->NY)
        return -3;
    int result = 0;
    if (s->jac != 0) {
        result = analytic(s, p);
    } else {
        if (!ensureScratch(s)) return -1;
        /* the model learns that these evaluations serve a Jacobian */
        setEvaluationKind(s, 1);
        Quotients q{s, p, false, false};
        GroupTable t;
        result = groupTable(p, &t) ? byGroups(q, t) : byColumns(q);
        setEvaluationKind(s, 0);
    }
    if (result != 0) return result;
    s->jacOutOfDate = 0;
    return 0;
}

int CorvsimGetDirectionalDerivatives(ThreadCorvsimSimulator* s, const unsigned int* unknownRefs,
                                     size_t nUnknown, const unsigned int* knownRefs,
                                     size_t nKnown, const double* seeds, double* results)
{
    Current current(s);
    const int update = updateJacobians(s);
    if (update != 0) {
        static const char* const texts[] = {
            " Failed to allocate memory for Jacobian calculation \n",
            " Failed to compute analytical Jacobian\n", " Failed to compute values at current point\n",
            " Failed to compute values at vicinity of states and inputs\n"};
        printText(2, update >= -4 && update <= -1 ? texts[-update - 1] : " Unexpected error\n");
        return 2;
    }
    KxJacobianData& j = s->kxjac;
    const char* const wrong = "valueReference: #i%d# does not refere to derivative or output\n";
    for (size_t i = 0; i < nUnknown; ++i) {
        results[i] = 0.0;
        const unsigned ri = unknownRefs[i];
        const unsigned ci = category(ri);
        const long long row = indexOf(ri);
        /* a host-given index is checked against its kind's count like its
         * category: both name an element of the matrices */
        if (!((ci == kDerivative && row < j.jacNx) || (ci == kOutput && row < j.jacNy))) {
            say(1, wrong, static_cast<int>(ri));
            return 1;
        }
        for (size_t k = 0; k < nKnown; ++k) {
            const unsigned rk = knownRefs[k];
            const unsigned ck = category(rk);
            const long long column = indexOf(rk);
            if (!((ck == kState && column < j.jacNx) || (ck == kInput && column < j.jacNu))) {
                say(1, wrong, static_cast<int>(rk));
                return 1;
            }
            const long long rr = ci == kDerivative ? row : j.jacNx + row;
            const long long cc = ck == kState ? column : j.jacNx + column;
            results[i] += seeds[k] * element(j, rr, cc);
        }
    }
    return 0;
}

int setIntputDer(ThreadCorvsimSimulator* s, int order, long long index, double value)
{
    const long long nu = s->inputFileRecord.nu;
    if (order < 1 || order > kMaxOrder || index < 0 || index >= nu) return -1;
    if (!s->inputDerivatives) {
        s->inputDerivatives = static_cast<double*>(
            std::calloc(static_cast<size_t>(kMaxOrder + 1) * static_cast<size_t>(nu), sizeof(double)));
        if (!s->inputDerivatives) return -1;
        s->inputDerivativeCount = static_cast<int>(nu);
    }
    /* a table made for another input count is not written past its end */
    if (index >= s->inputDerivativeCount) return -1;
    if (order > s->inputDerivativeOrder) s->inputDerivativeOrder = order;
    s->inputDerivatives[static_cast<size_t>(order) * s->inputDerivativeCount + index] = value;
    return 0;
}

int CorvsimSetRealInputDerivatives(ThreadCorvsimSimulator* s, const unsigned int* refs,
                                   size_t count, const int* orders, const double* values)
{
    Current current(s);
    for (size_t i = 0; i < count; ++i) {
        const int o = orders[i];
        const int ref = static_cast<int>(refs[i]);
        if (o <= 0) {
            say(1, "SetRealInputDerivatives: order of #r%d# is %d which is less than 1, no input "
                   "derivaive will be set for this variable", ref, o);
        } else if (o > kMaxOrder) {
            say(1, "SetRealInputDerivatives: max order is %d order of #r%d# is %d which is more "
                   "than 12, no input derivaive will be set for this variable", kMaxOrder, ref, o);
        } else if (category(refs[i]) != kInput) {
            say(1, "SetRealInputDerivatives: variable #r%d# is not an input, no input derivaive "
                   "will be set for this variable", ref);
        } else if (setIntputDer(s, o, indexOf(refs[i]), values[i]) != 0) {
            return 0;
        }
    }
    return 1;
}

void setT0(ThreadCorvsimSimulator* s, double t0)
{
    if (s->inputDerivativeOrder <= 0 || !s->inputDerivatives) return;
    s->inputDerivativeT0 = t0;
    const double* u = work<double>(s, s->uBlock, 3);
    for (int k = 0; u && k < s->inputDerivativeCount && k < s->inputFileRecord.nu; ++k)
        s->inputDerivatives[k] = u[k];
}

void freeInputExtr(ThreadCorvsimSimulator* s)
{
    s->inputDerivativeOrder = 0;
    s->inputDerivativeT0 = 0.0;
    s->inputExtrapolationTime = 0.0;
    std::free(s->inputDerivatives);
    std::free(s->inputExtrapolation);
    s->inputDerivatives = s->inputExtrapolation = nullptr;
}

int CorvsimGetRealOutputDerivatives(ThreadCorvsimSimulator* s, const unsigned int* refs,
                                    size_t count, const int* orders, double* results)
{
    Current current(s);
    const double dt = s->T - s->prevOutputTime;
    const double* y = work<double>(s, s->yBlock, 3);
    for (size_t i = 0; i < count; ++i) {
        const int ref = static_cast<int>(refs[i]);
        const long long index = indexOf(refs[i]);
        if (orders[i] != 1) {
            say(1, "GetRealOtuputDerivatives: order of #r%d# is %d. Only Order 1 is suported for "
                   "output derivatives, no otuput derivaive will be set for this variable",
                ref, orders[i]);
        } else if (category(refs[i]) != kOutput) {
            results[i] = 0.0;
        } else if (index >= s->NY) {
            say(2, "GetRealOtuputDerivatives: valuereference #r%d# is not valid. Ignoring", ref);
        } else if (std::fabs(dt) < 2.220446049250313e-16 || !s->prevOutputs || !y ||
                   index >= s->prevOutputCount) {
            /* no history (an instance without output history): no derivative */
            results[i] = 0.0;
        } else {
            results[i] = (y[index] - s->prevOutputs[index]) / dt;
        }
    }
    return 1;
}

const char* CorvsimGetString(ThreadCorvsimSimulator* s, int category, int index)
{
    if (!s) return nullptr;
    Current current(s);
    if ( category != kString || index < 0 || index >= s->addInfo.nStringParameters) return nullptr;
    /* an instance without string copies has nothing to give */
    if (!s->stringParBuffers || index >= s->stringParCount) return nullptr;
    return s->stringParBuffers[index];
}

int CorvsimSetString(ThreadCorvsimSimulator* s, int category, int index, const char* text)
{
    if (!s) return 0;
    Current current(s);
    s->jacOutOfDate = 1;
    if (category != kString || index < 0 || index >= s->addInfo.nStringParameters) return 0;
    if (!s->stringParBuffers || index >= s->stringParCount || !s->stringParBuffers[index] || !text)
        return 0;
    if (s->initialized && s->basicI) ++s->basicI[8];
    char* buffer = s->stringParBuffers[index];
    std::strncpy(buffer, text, kStringLength);
    buffer[kStringLength] = '\0';
    char** CUSER = work<char*>(s, s->cuserIndex, 4);
    if (CUSER) CUSER[index] = buffer;
    KxAddInfo& a = s->addInfo;
    if (!s->initialized && a.initialData && a.initialDescriptions) {
        /* the tables own their string values: the row gets a copy */
        int k = 0;
        for (int i = 0; i < a.nInitial; ++i) {
            if (a.initialData[i].category != kString) continue;
            if (k++ != index) continue;
            const size_t n = std::strlen(buffer) + 1;
            char* copy = static_cast<char*>(std::malloc(n));
            if (copy) {
                std::memcpy(copy, buffer, n);
                std::free(const_cast<char*>(a.initialDescriptions[i]));
                a.initialDescriptions[i] = copy;
            }
            break;
        }
    }
    return 1;
}

int cpyFmiJac(double** slot, const double* source, long long rows0, long long cols0, long long rows,
              long long cols)
{
    if (!source) {
        std::free(*slot);
        *slot = nullptr;
        return 0;
    }
    const size_t n = static_cast<size_t>(rows > 0 && cols > 0 ? rows * cols : 0);
    if (!*slot || rows0 != rows || cols0 != cols) {
        std::free(*slot);
        *slot = n ? static_cast<double*>(std::malloc(n * sizeof(double))) : nullptr;
        if (n && !*slot) return 1;
    }
    if (n) std::memcpy(*slot, source, n * sizeof(double));
    return 0;
}

}  // extern "C"
