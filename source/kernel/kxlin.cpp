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
#include "kxinit.h"
#include "kxjac.h"
#include "rsyaux.h"

namespace {

const double kEpsilon = 1e-6;

// Takes integers only, so every format passed here may use just %d, at most four of them; the
// surplus arguments of a shorter message are ignored, and text beyond 511 characters is cut.
void say(int severity, const char* format, int a, int b, int c, int d = 0)
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    aprint(severity, text);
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
    // Works after a partly failed allocation too, since free accepts null; clearing the members
    // afterwards makes a second call harmless.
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
    // The absolute value keeps the step relative for large values, the scale term keeps it from
    // vanishing at 0: with a scale of 1, value 2 gives h = 2.001 and value 0 gives h = 0.001.
    const double h = 0.001 * acorvsimGetScale(minimum, maximum, nominal) + std::fabs(value);
    *central = 1;
    *step = epsilon * h;
    // Limits count only when they form a range that holds the value and is at least one step wide;
    // otherwise, as with minimum = maximum = 0, the central step stands.
    const bool bounded = maximum > minimum && minimum <= value && value <= maximum &&
                         epsilon * h <= maximum - minimum;
    if (!bounded) return;
    // Half a central step would leave the range, so the step is one-sided and its sign points
    // inwards. At value 0 in 0 .. 1 with h = 0.001 it is +1e-10, at the upper limit it is
    // negative.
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
    // A sole state named "_dummy" is left out of the result: d shifts the first row and column and
    // shortens nx by one.
    const int d = first && std::strcmp(first, "_dummy") == 0 ? 1 : 0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "... linearize\n    (relative precision = %8.2e, relative stepsize=%8.2e)\n",
                  s->Tolerance, kEpsilon);
    aprint(0, text);
    // Comes before the first failure return, and the fields are filled only after the last check,
    // so that a failed call leaves the record empty.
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
    // Zeroed storage matters: a variable without an entry in the record keeps step 0, its
    // quotients are then not finite, and the check at the end rejects the matrix.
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
    // Entries of category 2 fill the states and those of category 5 the inputs, each in the order
    // of the record; surplus and other entries are skipped.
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
    // f0 is the base value for one-sided quotients.
    if (kxEvaluateModel1(x, u, w.f0, w.f0 + nx) != 0) {
        w.release();
        return 1;
    }
    // Set only after the returns above; every path from here passes the reset to 0 below.
    kxSetEvaluationKind(s, 2);
    bool ok = true;
    // The Jacobian is requested with the full nx, so a dummy state rules it out unless there are
    // neither inputs nor outputs, when the result has no entries. If it fails, differences take
    // over.
    if (record->jac != 0 && ((nu == 0 && ny == 0) || d == 0) &&
        kxEvaluateModelJacobian(x, u, w.matrix, nx, nu, ny) == 0) {
        aprint(0, "... used analytic Jacobian\n");
    } else {
        const int ld = rows - d;
        for (int k = d; ok && k < columns; ++k) {
            const double saved = w.z[k];
            double step = w.step[k];
            bool plus = false, minus = false;
            if (w.central[k]) {
                // A second try with a tenth of the step is made only when both sides failed; one
                // good side is enough, paired with f0 over half the step.
                for (int attempt = 0; attempt < 2 && !plus && !minus; ++attempt) {
                    if (attempt) step /= 10;
                    w.z[k] = saved + step / 2;
                    plus = kxEvaluateModel1(x, u, w.fp, w.fp + nx) == 0;
                    w.z[k] = saved - step / 2;
                    minus = kxEvaluateModel1(x, u, w.fm, w.fm + nx) == 0;
                }
            } else {
                w.z[k] = saved + step;
                plus = kxEvaluateModel1(x, u, w.fp, w.fp + nx) == 0;
            }
            // x and u point into z, so the next column needs this variable back at the operating
            // point.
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
                // Stored by columns without the dummy. With nx = 2, nu = 1, ny = 1, the entry for
                // row 2 and k = 2 lands at 2 + 3 * 2 = 8, the last of nine.
                w.matrix[(row - d) + static_cast<size_t>(ld) * (k - d)] = v;
            }
        }
    }
    kxSetEvaluationKind(s, 0);
    /* a matrix with entries that are no finite numbers is no linear system */
    const size_t entries = static_cast<size_t>(rows - d) * static_cast<size_t>(columns - d);
    for (size_t k = 0; ok && k < entries; ++k) {
        if (std::isfinite(w.matrix[k])) continue;
        // Undoes the column storage, counting from 1: with three rows, k = 7 is row 2, column 3.
        const int row = static_cast<int>(k % static_cast<size_t>(rows - d)) + 1;
        const int column = static_cast<int>(k / static_cast<size_t>(rows - d)) + 1;
        say(2, "The linearization gives an entry that is not a finite number\n(row %d, column %d "
               "of [A B;C D]).\n", row, column, 0);
        ok = false;
    }
    if (!ok) {
        w.release();
        return 1;
    }
    linear->nx = nx - d;
    linear->nu = nu;
    linear->ny = ny;
    linear->xuyName = aadcs_getXUYname2(d);
    linear->ABCD = w.matrix;
    // The record owns the matrix now; null keeps release from freeing it.
    w.matrix = nullptr;
    w.release();
    return 0;
}

}  // extern "C"
