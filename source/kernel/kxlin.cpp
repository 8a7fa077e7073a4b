/* kxlin: linearisation of the current instance. */
#include "kxlin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acorvsim.h"
#include "aprint.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxjac.h"
#include "rsyaux.h"

namespace {

const double kEpsilon = 1e-6;

void say(int severity, const char* format, int a, int b, int c, int d = 0)
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    aprint(severity, text);
}

double* work(KxWorkIndex index) { return index ? static_cast<double*>(rsyWorkAddress(index, 3)) : nullptr; }

/* Derivatives and outputs of the model at (x, u) at the instance's time; a
 * failing call is reported and gives false. */
bool evaluateModel(double* x, double* u, double* xd, double* y)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    int id = s->IBLOCK, icall[3] = {0, 0, 0}, status = 0;
    double t = s->T;
    double* xdSaved = work(s->savedXd);
    if (s->NX > 0) aadcbf_(&id, icall, &t, x, xdSaved, u, xd, &status);
    if (status == 0 && s->NY > 0) aadcbg_(&id, icall, &t, x, xdSaved, u, y, &status);
    if (status != 0) {
        aprint(2, "error when evaluating model.\n");
        return false;
    }
    return true;
}

/* The model's analytic [A B; C D] at (x, u), column after column with
 * nx + ny rows; false when the model gives none. */
bool evaluateJacobian(double* x, double* u, double* jac, int nx, int nu, int ny)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    if (s->NX <= 0) return true;
    const size_t n = static_cast<size_t>(nx + nu) * static_cast<size_t>(nx + ny);
    double* block = static_cast<double*>(std::calloc(n ? n : 1, sizeof(double)));
    if (!block) return false;
    double *A = block, *B = A + nx * nx, *C = B + nx * nu, *D = C + ny * nx;
    int id = s->IBLOCK, icall[3] = {0, 0, 0}, status = 0;
    double t = s->T, CJ = 0.0;
    aadcbjAdvanced_(&id, icall, &t, x, work(s->savedXd), u, &CJ, A, &nx, B, &nu, C, &ny, D,
                    &status);
    if (status == 0) {
        const int rows = nx + ny;
        for (int i = 0; i < nx + nu; ++i)
            for (int j = 0; j < rows; ++j)
                jac[rows * i + j] = j < nx ? (i < nx ? A[i * nx + j] : B[(i - nx) * nx + j])
                                           : (i < nx ? C[i * ny + j - nx] : D[(i - nx) * ny + j - nx]);
    }
    std::free(block);
    return status == 0;
}

/* The storage of one linearisation, released together. */
struct Work {
    double* matrix;
    double* z0;
    double* z;
    double* f0;
    double* fp;
    double* fm;
    int* central;
    double* step;
    void release()
    {
        std::free(matrix), std::free(z0), std::free(z), std::free(f0), std::free(fp);
        std::free(fm), std::free(central), std::free(step);
        *this = Work{};
    }
};

}  // namespace

extern "C" {

void acorvsimGetLinearScale(double minimum, double maximum, double nominal, double value,
                            double epsilon, int* central, double* step)
{
    const double h = 0.001 * acorvsimGetScale(minimum, maximum, nominal) + std::fabs(value);
    *central = 1;
    *step = epsilon * h;
    const bool bounded = maximum > minimum && minimum <= value && value <= maximum &&
                         epsilon * h <= maximum - minimum;
    if (!bounded) return;
    if (value - epsilon * h / 2 < minimum) {
        *central = 0;
        *step = 1e-7 * h;
    } else if (value + epsilon * h / 2 > maximum) {
        *central = 0;
        *step = -1e-7 * h;
    }
}

int kxLin(AcorvsimRecord* record, AlinearRecord* linear)
{
    if (!record || !linear) return 1;
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    const int nx = record->nx, nu = record->nu, ny = record->ny;
    const char* first = nx == 1 ? aadcs_getXnamei(0) : nullptr;
    const int d = first && std::strcmp(first, "_dummy") == 0 ? 1 : 0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "... linearize\n    (relative precision = %8.2e, relative stepsize=%8.2e)\n",
                  s->Tolerance, kEpsilon);
    aprint(0, text);
    aLinInit(linear);
    if (s->NX != nx || s->NU != nu) {
        say(2, "internal error due to incompatible dimensions\n(number of states = %d and %d\n "
               "number of inputs = %d and %d\n", nx, s->NX, nu, s->NU);
        return 1;
    }
    const int rows = nx + ny, columns = nx + nu;
    if (rows <= 0 || columns <= 0) {
        say(2, "Not possible to linearize due to dimension error\n(number of inputs  = %d,\n "
               "number of outputs = %d,\n number of states  = %d)\n", nu, ny, nx);
        return 1;
    }
    const size_t c = static_cast<size_t>(columns);
    /* the model writes all its outputs behind the derivatives */
    const size_t r = static_cast<size_t>(nx + (ny > s->NY ? ny : s->NY));
    Work w{static_cast<double*>(std::calloc(static_cast<size_t>(rows) * c, sizeof(double))),
           static_cast<double*>(std::calloc(c, sizeof(double))),
           static_cast<double*>(std::calloc(c, sizeof(double))),
           static_cast<double*>(std::calloc(r, sizeof(double))),
           static_cast<double*>(std::calloc(r, sizeof(double))),
           static_cast<double*>(std::calloc(r, sizeof(double))),
           static_cast<int*>(std::calloc(c, sizeof(int))),
           static_cast<double*>(std::calloc(c, sizeof(double)))};
    if (!w.matrix || !w.z0 || !w.z || !w.f0 || !w.fp || !w.fm || !w.central || !w.step) {
        w.release();
        say(2, "Not enough memory for linearization\n(number of inputs  = %d,\n number of "
               "outputs = %d,\n number of states  = %d)\n", nu, ny, nx);
        return 1;
    }
    int ix = 0, iu = 0;
    for (int i = 0; i < record->ni && record->initialData; ++i) {
        const AcorvsimInitialEntry& e = record->initialData[i];
        int k = -1;
        if (e.category == 2 && ix < nx) k = ix++;
        else if (e.category == 5 && iu < nu) k = nx + iu++;
        if (k < 0) continue;
        w.z0[k] = w.z[k] = e.value;
        acorvsimGetLinearScale(e.minimum, e.maximum, e.nominal, e.value, kEpsilon, &w.central[k],
                               &w.step[k]);
    }
    double *x = w.z, *u = w.z + nx;
    if (!evaluateModel(x, u, w.f0, w.f0 + nx)) {
        w.release();
        return 1;
    }
    kxSetEvaluationKind(s, 2);
    bool ok = true;
    if (record->jac != 0 && ((nu == 0 && ny == 0) || d == 0) &&
        evaluateJacobian(x, u, w.matrix, nx, nu, ny)) {
        aprint(0, "... used analytic Jacobian\n");
    } else {
        const int ld = rows - d;
        for (int k = d; ok && k < columns; ++k) {
            const double saved = w.z[k];
            double step = w.step[k];
            bool plus = false, minus = false;
            if (w.central[k]) {
                for (int attempt = 0; attempt < 2 && !plus && !minus; ++attempt) {
                    if (attempt) step /= 10;
                    w.z[k] = saved + step / 2;
                    plus = evaluateModel(x, u, w.fp, w.fp + nx);
                    w.z[k] = saved - step / 2;
                    minus = evaluateModel(x, u, w.fm, w.fm + nx);
                }
            } else {
                w.z[k] = saved + step;
                plus = evaluateModel(x, u, w.fp, w.fp + nx);
            }
            w.z[k] = saved;
            if (!plus && !minus) {
                ok = false;
                break;
            }
            for (int row = d; row < rows; ++row) {
                double v;
                if (!w.central[k]) v = (w.fp[row] - w.f0[row]) / step;
                else if (plus && minus) v = (w.fp[row] - w.fm[row]) / step;
                else if (plus) v = (w.fp[row] - w.f0[row]) / (step / 2);
                else v = (w.f0[row] - w.fm[row]) / (step / 2);
                w.matrix[(row - d) + static_cast<size_t>(ld) * (k - d)] = v;
            }
        }
    }
    kxSetEvaluationKind(s, 0);
    if (!ok) {
        w.release();
        return 1;
    }
    linear->nx = nx - d;
    linear->nu = nu;
    linear->ny = ny;
    linear->xuyName = aadcs_getXUYname2(d);
    linear->ABCD = w.matrix;
    w.matrix = nullptr;
    w.release();
    return 0;
}

}  // extern "C"
