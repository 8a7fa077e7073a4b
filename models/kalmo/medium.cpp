/* medium (kalmo): model-library functions; see medium.h. */
#include "medium.h"

extern "C" {

double Quorlen_Med_Cpx_0T(int, double) { return 0; }
double Quorlen_Med_Tx_0h(int, double) { return 0; }
double Quorlen_Med_hx_0T(int, double) { return 0; }
double Quorlen_Med_lax_0T(int, double) { return 0; }
double Quorlen_Med_myx_0T(int, double) { return 0; }
double Quorlen_Med_myx_0h(int, double) { return 0; }
double Quorlen_Med_rhox_0T(int, double) { return 0; }
double Quorlen_Med_rhox_0h(int, double) { return 0; }
double Quorlen_Med_rhox_0hp(int, double, double) { return 0; }
double Quorlen_Med_rhox_0Tp(int, double, double) { return 0; }
double Quorlen_Ma_scprod(RealArray, RealArray) { return 0; }
Quorlen_SS_HxMxCalcx_0CF_Result Quorlen_SS_HxMxCalcx_0CF(double, double, double, double, double,
                                                         double, double, double, double, int, int,
                                                         int, double, double, double, double,
                                                         double, double, double, double, double,
                                                         double, double, double, double, double)
{
    return Quorlen_SS_HxMxCalcx_0CF_Result{};
}

}  // extern "C"
