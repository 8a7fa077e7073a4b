/* quorlen_standin (pardo): STAND-IN for the model library's medium functions
 * until models/common/quorlen/ is on the branch. Weak definitions of the
 * five functions pardo calls, for the media pardo uses (1 and 30); the model
 * library's own definitions replace them as soon as they are linked in. To be
 * deleted when the model library lands. */
#include <cmath>

#include "kxruntime_math.h"

extern "C" {

__attribute__((weak)) double Quorlen_Med_Tx_0hx(int medium, double h, double xs, double xw)
{
    if (medium == 1) return h / 1005 + 273;
    if (medium == 30) return divGuarded(h - 2500000.0 * xs, "h-2500000.0*xs", 1010 + 4200 * xw,
                                        "1010+4200*xw") + 273;
    return 0;
}

__attribute__((weak)) double Quorlen_Med_hx_0Tx(int medium, double T, double xs, double xw)
{
    const double t = T - 273;
    if (medium == 1) return 1010 * t;
    if (medium == 30) return 1010 * t + 2500000 * xs + 4200 * xw * t;
    return 0;
}

__attribute__((weak)) double Quorlen_Med_myx_0h(int medium, double h)
{
    if (medium != 1 && medium != 30) return 0;
    const double x = h / 1020 + 273;
    return divGuarded(2e-09 * x, "2E-09*x", 0.02524 + 2.422e-05 * x, "0.02524+2.422E-05*x");
}

__attribute__((weak)) double Quorlen_Med_rhox_0hpx(int medium, double h, double p, double xs,
                                                    double xw)
{
    double rho;
    if (medium == 1)
        rho = divGuarded(p, "p", 0.2857 * (h + 274500.0), "0.2857*(h+274500.0)");
    else if (medium == 30)
        rho = divGuarded(p * (1 - 1.6 * xs), "p*(1-1.6*xs)", 287 * Quorlen_Med_Tx_0hx(30, h, xs, xw),
                         "287*T");
    else
        return 0;
    return divGuarded(rho * rho, "rho^2", sqrtGuarded(rho * rho + 0.001, "rho^2+0.001"),
                      "sqrt(rho^2+0.001)");
}

__attribute__((weak)) double Quorlen_Med_rhox_0T(int medium, double T)
{
    if (medium == 1) return divGuarded(100000.0, "100000.0", 287 * T, "287*T");
    return 0;
}

}
