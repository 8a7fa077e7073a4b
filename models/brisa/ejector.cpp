/* ejector: see ejector.h. */
#include "ejector.h"

#include "../common/quorlen/quorlen.h"

namespace brisa {

namespace {

/* (1/(q^2 + DPlin^2)^0.25) with the branch's texts. */
double smoothing(const EjectorRecord& j, const Eval& e, double q, const char* powerText,
                 const char* rootText)
{
    const double DPlin = e.DP[CD_DPLIN];
    const double r = guardedPow(j.path, q * q + DPlin * DPlin, powerText, 0.25, "0.25");
    return guardedDiv(j.path, 1.0, "1.0", r, rootText);
}

}  // namespace

double ejectorOutletFlow(const EjectorRecord& j, const Eval& e)
{
    double* W = e.W;
    const int q3 = j.q1 + 2, Dp3 = j.Dp1 + 2;
    W[q3] = guardedDiv(j.path, W[Dp3], "@Dp3", e.DP[j.z3] + 1, "@z3+1");
    const double s1 = guardedSqrt(j.path, 2 * W[j.rho], "2*@rho");
    const double ir3 =
        smoothing(j, e, W[q3], "@q3^2+cd.DPlin^2", "(@q3^2+cd.DPlin^2)^0.25");
    W[j.mClc + 2] = ir3 * e.DP[j.A3] * s1 * W[q3];
    return s1;
}

void ejectorSecondaryFlow(const EjectorRecord& j, const Eval& e)
{
    double* W = e.W;
    const int q2 = j.q1 + 1, Dp2 = j.Dp1 + 1;
    W[q2] = guardedDiv(j.path, W[Dp2], "@Dp2", e.DP[j.z2] + 1, "@z2+1");
    const double s2 = guardedSqrt(j.path, 2 * W[j.rho + 1], "2*@rho_secondary");
    const double ir2 =
        smoothing(j, e, W[q2], "@q2^2+cd.DPlin^2", "(@q2^2+cd.DPlin^2)^0.25");
    W[j.mClc + 1] = ir2 * W[j.A2] * s2 * W[q2];
}

void ejectorPrimaryFlow(const EjectorRecord& j, const Eval& e, double rootRho)
{
    double* W = e.W;
    const double ir1 =
        smoothing(j, e, W[j.q1], "@q1^2+cd.DPlin^2", "(@q1^2+cd.DPlin^2)^0.25");
    W[j.mClc] = ir1 * e.DP[j.A1] * rootRho * W[j.q1];
}

void ejectorOutletDensity(const EjectorRecord& j, const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    enterCall(j.rhoThirdText);
    W[j.rho + 2] = Quorlen_Med_rhox_0hpx(mediumCode(W[j.medium]), X[j.h3], W[j.pmean], X[j.xs3],
                                         X[j.xw3]);
    leaveCall();
}

}  // namespace brisa
