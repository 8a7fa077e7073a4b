/* dopri5: the Dormand-Prince 5(4) pair of integration method 5 and its stage
 * routine. Seven stages; the seventh is F at the new point and serves as the
 * first stage of the next step, so an attempt costs six evaluations. No
 * state. */
#include "dopri.h"

namespace {

constexpr int kS = 7;
constexpr double kC[kS] = {0.0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1.0, 1.0};
constexpr double kA[kS * kS] = {
    0, 0, 0, 0, 0, 0, 0,
    1.0 / 5, 0, 0, 0, 0, 0, 0,
    3.0 / 40, 9.0 / 40, 0, 0, 0, 0, 0,
    44.0 / 45, -56.0 / 15, 32.0 / 9, 0, 0, 0, 0,
    19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729, 0, 0, 0,
    9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656, 0, 0,
    35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84, 0};
constexpr double kB[kS] = {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84,
                           0};
constexpr double kBhat[kS] = {5179.0 / 57600,     0,           7571.0 / 16695, 393.0 / 640,
                              -92097.0 / 339200, 187.0 / 2100, 1.0 / 40};
/* The error coefficients b - bhat, written as the exact differences. */
constexpr double kE[kS] = {71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200,
                           22.0 / 525, -1.0 / 40};

constexpr double a(int i, int j) { return kA[(i - 1) * kS + (j - 1)]; }

}  // namespace

extern "C" {

const RungeKuttaPair rpdDormandPrince54 = {kS, kC, kA, kB, kBhat};

int rpdol3_(int* callinfo, RpdRhs f, int* neq, double* y, double* t, double* h, double* k1,
            double* stages, double* rpar, int* ipar)
{
    const int n = *neq;
    const double hh = *h;
    double* s1 = stages;
    double* s2 = s1 + n;
    double* s3 = s2 + n;
    double* s4 = s3 + n;
    double* s5 = s4 + n;
    auto eval = [&](int stage, double* out) {
        double ts = *t + kC[stage - 1] * hh;
        return f(callinfo, &ts, s5, out, rpar, ipar);
    };
    for (int i = 0; i < n; ++i) s5[i] = y[i] + hh * a(2, 1) * k1[i];
    if (eval(2, s1)) return 1;
    for (int i = 0; i < n; ++i) s5[i] = y[i] + hh * (a(3, 1) * k1[i] + a(3, 2) * s1[i]);
    if (eval(3, s2)) return 1;
    for (int i = 0; i < n; ++i)
        s5[i] = y[i] + hh * (a(4, 1) * k1[i] + a(4, 2) * s1[i] + a(4, 3) * s2[i]);
    if (eval(4, s3)) return 1;
    for (int i = 0; i < n; ++i)
        s5[i] = y[i] +
                hh * (a(5, 1) * k1[i] + a(5, 2) * s1[i] + a(5, 3) * s2[i] + a(5, 4) * s3[i]);
    if (eval(5, s4)) return 1;
    for (int i = 0; i < n; ++i)
        s5[i] = y[i] + hh * (a(6, 1) * k1[i] + a(6, 2) * s1[i] + a(6, 3) * s2[i] +
                             a(6, 4) * s3[i] + a(6, 5) * s4[i]);
    /* the second stage is no longer needed: the sixth takes its place */
    if (eval(6, s1)) return 1;
    for (int i = 0; i < n; ++i) {
        const double k3 = s2[i], k4 = s3[i], k5 = s4[i], k6 = s1[i];
        s5[i] = y[i] + hh * (kB[0] * k1[i] + kB[2] * k3 + kB[3] * k4 + kB[4] * k5 + kB[5] * k6);
        s3[i] = kE[0] * k1[i] + kE[2] * k3 + kE[3] * k4 + kE[4] * k5 + kE[5] * k6;
    }
    /* F at the new point: the last stage and the next step's first */
    double tn = *t + hh;
    if (f(callinfo, &tn, s5, s2, rpar, ipar)) return 1;
    for (int i = 0; i < n; ++i) s4[i] = s3[i] + kE[6] * s2[i];
    return 0;
}

int rpdol4_(void) { return 0; }

}  // extern "C"
