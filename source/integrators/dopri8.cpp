/* dopri8: the Prince-Dormand RK8(7)13M pair of integration method 6 and its
 * stage routine. Thirteen stages in seven vectors: the stage sums that the
 * last stages and both solutions need are folded in as soon as the stages
 * they use are known, so the vectors of spent stages can be reused. Twelve
 * evaluations per attempt; the caller evaluates F at the accepted point. No
 * state. */
#include "dopri.h"

namespace {

// A single attempted step of the thirteen-stage pair is computed here from the constant tableau.
// The step routine turns the state, its known derivative and the step size into stage values by
// calling the right-hand side at intermediate points, then combines them into two solutions and
// their difference. The caller supplies all working storage, and its vectors change roles as the
// attempt proceeds, so the order of the evaluations and loops is part of the algorithm. The same
// tableau is also exported as a structure.
constexpr int kS = 13;
// Each node equals the sum of its row in kA: row 3 gives 1/48 + 1/16 = 4/48 = 1/12, which is
// kC[2]. A change to one table needs the matching change in the other.
constexpr double kC[kS] = {0.0,
                           1.0 / 18,
                           1.0 / 12,
                           1.0 / 8,
                           5.0 / 16,
                           3.0 / 8,
                           59.0 / 400,
                           93.0 / 200,
                           5490023248.0 / 9719169821,
                           13.0 / 20,
                           1201146811.0 / 1299019798,
                           1.0,
                           1.0};
// Stage-major, with zeros on and above the diagonal, so that a stage uses earlier ones only. The
// step routine leaves out the terms whose coefficient is zero here; giving such an entry a value
// has no effect there until the term is added to the sums. Numerators are written as doubles
// because an integer 1 / 18 would be 0.
constexpr double kA[kS * kS] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1.0 / 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1.0 / 48, 1.0 / 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1.0 / 32, 0, 3.0 / 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    5.0 / 16, 0, -75.0 / 64, 75.0 / 64, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    3.0 / 80, 0, 0, 3.0 / 16, 3.0 / 20, 0, 0, 0, 0, 0, 0, 0, 0,
    29443841.0 / 614563906, 0, 0, 77736538.0 / 692538347, -28693883.0 / 1125000000, 23124283.0 / 1800000000, 0, 0, 0, 0, 0, 0, 0,
    16016141.0 / 946692911, 0, 0, 61564180.0 / 158732637, 22789713.0 / 633445777, 545815736.0 / 2771057229, -180193667.0 / 1043307555, 0, 0, 0, 0, 0, 0,
    39632708.0 / 573591083, 0, 0, -433636366.0 / 683701615, -421739975.0 / 2616292301, 100302831.0 / 723423059, 790204164.0 / 839813087, 800635310.0 / 3783071287, 0, 0, 0, 0, 0,
    246121993.0 / 1340847787, 0, 0, -37695042795.0 / 15268766246, -309121744.0 / 1061227803, -12992083.0 / 490766935, 6005943493.0 / 2108947869, 393006217.0 / 1396673457, 123872331.0 / 1001029789, 0, 0, 0, 0,
    -1028468189.0 / 846180014, 0, 0, 8478235783.0 / 508512852, 1311729495.0 / 1432422823, -10304129995.0 / 1701304382, -48777925059.0 / 3047939560, 15336726248.0 / 1032824649, -45442868181.0 / 3398467696, 3065993473.0 / 597172653, 0, 0, 0,
    185892177.0 / 718116043, 0, 0, -3185094517.0 / 667107341, -477755414.0 / 1098053517, -703635378.0 / 230739211, 5731566787.0 / 1027545527, 5232866602.0 / 850066563, -4093664535.0 / 808688257, 3962137247.0 / 1805957418, 65686358.0 / 487910083, 0, 0,
    403863854.0 / 491063109, 0, 0, -5068492393.0 / 434740067, -411421997.0 / 543043805, 652783627.0 / 914296604, 11173962825.0 / 925320556, -13158990841.0 / 6184727034, 3936647629.0 / 1978049680, -160528059.0 / 685178525, 248638103.0 / 1413531060, 0, 0};
constexpr double kB[kS] = {14005451.0 / 335480064, 0, 0, 0, 0, -59238493.0 / 1068277825, 181606767.0 / 758867731, 561292985.0 / 797845732, -1041891430.0 / 1371343529, 760417239.0 / 1151165299, 118820643.0 / 751138087, -528747749.0 / 2220607170, 1.0 / 4};
// The last weight is zero, so stage 13 enters only the propagated solution, where its weight is
// 1/4.
constexpr double kBhat[kS] = {13451932.0 / 455176623, 0, 0, 0, 0, -808719846.0 / 976000145, 1757004468.0 / 5645159321, 656045339.0 / 265891186, -3867574721.0 / 1518517206, 465885868.0 / 322736535, 53011238.0 / 667516719, 2.0 / 45, 0};

// Indices count from 1 as in the usual tableau notation: a(3, 2) reads kA[2 * 13 + 1] = kA[27] =
// 1/16.
constexpr double a(int i, int j) { return kA[(i - 1) * kS + (j - 1)]; }
constexpr double b(int j) { return kB[j - 1]; }
constexpr double bh(int j) { return kBhat[j - 1]; }

}  // namespace

extern "C" {

const RungeKuttaPair rpdDormandPrince87 = {kS, kC, kA, kB, kBhat};

// Y and K1 are only read, so after a failed evaluation or a rejected step the caller still holds
// the starting point; the stage vectors are then partly overwritten. K1 must already hold F at (T,
// Y), since stage 1 is not evaluated here.
int rpdom3_(int* callinfo, RpdRhs f, int* neq, double* y, double* t, double* h, double* k1,
            double* stages, double* rpar, int* ipar)
{
    const int n = *neq;
    const double hh = *h;
    double* v[7];
    for (int k = 0; k < 7; ++k) v[k] = stages + static_cast<long>(k) * n;
    // The seventh vector holds the argument of every evaluation and takes the error only after the
    // last one.
    double* arg = v[6];
    auto eval = [&](int stage, double* out) {
        // F gets the address of a local copy, so it cannot alter T through that argument.
        double ts = *t + kC[stage - 1] * hh;
        return f(callinfo, &ts, arg, out, rpar, ipar);
    };
    /* stages 2 to 7 into V1 to V6 */
    for (int i = 0; i < n; ++i) arg[i] = y[i] + hh * a(2, 1) * k1[i];
    if (eval(2, v[0])) return 1;
    for (int i = 0; i < n; ++i) arg[i] = y[i] + hh * (a(3, 1) * k1[i] + a(3, 2) * v[0][i]);
    if (eval(3, v[1])) return 1;
    for (int i = 0; i < n; ++i) arg[i] = y[i] + hh * (a(4, 1) * k1[i] + a(4, 3) * v[1][i]);
    if (eval(4, v[2])) return 1;
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (a(5, 1) * k1[i] + a(5, 3) * v[1][i] + a(5, 4) * v[2][i]);
    if (eval(5, v[3])) return 1;
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (a(6, 1) * k1[i] + a(6, 4) * v[2][i] + a(6, 5) * v[3][i]);
    if (eval(6, v[4])) return 1;
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (a(7, 1) * k1[i] + a(7, 4) * v[2][i] + a(7, 5) * v[3][i] +
                              a(7, 6) * v[4][i]);
    if (eval(7, v[5])) return 1;
    /* k4..k7 stay in V3..V6; k8 and k9 take the places of k2 and k3 */
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (a(8, 1) * k1[i] + a(8, 4) * v[2][i] + a(8, 5) * v[3][i] +
                              a(8, 6) * v[4][i] + a(8, 7) * v[5][i]);
    // Columns 2 and 3 of the tableau are zero from row 6 on: k2 is spent after stage 3 and k3
    // after stage 5, which frees these two vectors.
    if (eval(8, v[0])) return 1;
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (a(9, 1) * k1[i] + a(9, 4) * v[2][i] + a(9, 5) * v[3][i] +
                              a(9, 6) * v[4][i] + a(9, 7) * v[5][i] + a(9, 8) * v[0][i]);
    if (eval(9, v[1])) return 1;
    for (int i = 0; i < n; ++i) {
        // The copies are needed because the assignments below overwrite V1 to V5 at the same index
        // while later sums still use the old stage values.
        const double q1 = k1[i], q4 = v[2][i], q5 = v[3][i], q6 = v[4][i], q7 = v[5][i],
                     q8 = v[0][i], q9 = v[1][i];
        arg[i] = y[i] + hh * (a(10, 1) * q1 + a(10, 4) * q4 + a(10, 5) * q5 + a(10, 6) * q6 +
                              a(10, 7) * q7 + a(10, 8) * q8 + a(10, 9) * q9);
        /* the sums over the first nine stages of rows 11 to 13 and of both
         * weight vectors; after this k2..k9 are no longer needed */
        v[0][i] = a(11, 1) * q1 + a(11, 4) * q4 + a(11, 5) * q5 + a(11, 6) * q6 +
                  a(11, 7) * q7 + a(11, 8) * q8 + a(11, 9) * q9;
        v[1][i] = a(12, 1) * q1 + a(12, 4) * q4 + a(12, 5) * q5 + a(12, 6) * q6 +
                  a(12, 7) * q7 + a(12, 8) * q8 + a(12, 9) * q9;
        v[2][i] = a(13, 1) * q1 + a(13, 4) * q4 + a(13, 5) * q5 + a(13, 6) * q6 +
                  a(13, 7) * q7 + a(13, 8) * q8 + a(13, 9) * q9;
        v[3][i] = b(1) * q1 + b(6) * q6 + b(7) * q7 + b(8) * q8 + b(9) * q9;
        v[4][i] = bh(1) * q1 + bh(6) * q6 + bh(7) * q7 + bh(8) * q8 + bh(9) * q9;
    }
    // k7 is already contained in the five sums, so its vector can take k10.
    if (eval(10, v[5])) return 1;
    for (int i = 0; i < n; ++i) arg[i] = y[i] + hh * (v[0][i] + a(11, 10) * v[5][i]);
    // The row 11 sum was consumed in building this argument, so k11 may replace it. Stages 12 and
    // 13 overwrite their own row sums in the same way; evaluating earlier would destroy a sum
    // still in use.
    if (eval(11, v[0])) return 1;
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (v[1][i] + a(12, 10) * v[5][i] + a(12, 11) * v[0][i]);
    if (eval(12, v[1])) return 1;
    for (int i = 0; i < n; ++i)
        arg[i] = y[i] + hh * (v[2][i] + a(13, 10) * v[5][i] + a(13, 11) * v[0][i]);
    // k12 is absent from this argument because a(13, 12) is zero. Row 13 also differs from the
    // weights b, so this stage is not F at the new point.
    if (eval(13, v[2])) return 1;
    for (int i = 0; i < n; ++i) {
        const double k10 = v[5][i], k11 = v[0][i], k12 = v[1][i], k13 = v[2][i];
        const double s8 = v[3][i] + b(10) * k10 + b(11) * k11 + b(12) * k12 + b(13) * k13;
        const double s7 = v[4][i] + bh(10) * k10 + bh(11) * k11 + bh(12) * k12;
        // Taken from the weighted sums, not from the two finished solutions, which avoids the
        // cancellation of subtracting two nearly equal values that both contain Y. The caller has
        // to multiply by H.
        arg[i] = s8 - s7;
        v[3][i] = y[i] + hh * s8;
        v[4][i] = y[i] + hh * s7;
    }
    return 0;
}

int rpdom4_(void) { return 0; }

}  // extern "C"
