/* medium (kalmo): the model library that kalmo's equations call for fluid
 * properties and the cross-flow heat-exchanger characteristics. Ten medium
 * correlations picked by an Integer selector (1 and 30 air, 10 to 19
 * liquids; any other selector gives 0), the scalar product of two
 * 3-vectors, and the heat-exchanger calculation.
 *
 * Pure functions: no state of their own. Each pushes its Modelica path on the
 * calling thread's function-name stack while it runs, so that a guarded
 * operation failing inside names it; such a failure jumps back to the block
 * entry and leaves the frame on the stack for the error report.
 *
 * The same names exist in the model library of the other units with other
 * constants; this copy belongs to kalmo alone. */
#ifndef KALMO_MEDIUM_H
#define KALMO_MEDIUM_H

#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Quorlen.Med: temperatures in K, enthalpy in J/kg (0 at 273 K), pressure in Pa. */
double Quorlen_Med_Cpx_0T(int medium, double T);
double Quorlen_Med_Tx_0h(int medium, double h);
double Quorlen_Med_hx_0T(int medium, double T);
double Quorlen_Med_lax_0T(int medium, double T);
double Quorlen_Med_myx_0T(int medium, double T);
double Quorlen_Med_myx_0h(int medium, double h);
double Quorlen_Med_rhox_0T(int medium, double T);
double Quorlen_Med_rhox_0h(int medium, double h);
double Quorlen_Med_rhox_0hp(int medium, double h, double p);
double Quorlen_Med_rhox_0Tp(int medium, double T, double p);

/* Quorlen.Ma.scprod: x·y of two 3-vectors; another size is an assertion
 * failure (a runtime error). */
double Quorlen_Ma_scprod(RealArray x, RealArray y);

/* The record of Quorlen.SS.HxMxCalc_CF, fields in record order (1 to 19). */
typedef struct Quorlen_SS_HxMxCalcx_0CF_Result {
    double eps;      /* 1: hot-side effectiveness */
    double dpdmh;    /* 2, 3: pressure-drop slopes d(dp)/dm */
    double dpdmc;
    double cph;      /* 4, 5: heat capacities */
    double cpc;
    double hah;      /* 6, 7: heat-transfer coefficient times area */
    double hac;
    double reh;      /* 8, 9: Reynolds numbers that follow from the flows */
    double rec;
    double fh;       /* 10, 11: friction factors */
    double fc;
    double zdph;     /* 12, 13: pressure-loss coefficients */
    double zdpc;
    double myh;      /* 14, 15: viscosities */
    double myc;
    double ah;       /* 16, 17: flow cross-sections */
    double ac;
    double stpr23h;  /* 18, 19: Stanton number times Pr^(2/3) */
    double stpr23c;
} Quorlen_SS_HxMxCalcx_0CF_Result;

/* Quorlen.SS.HxMxCalc_CF: hot side h (side 1), cold side c (side 2). */
Quorlen_SS_HxMxCalcx_0CF_Result Quorlen_SS_HxMxCalcx_0CF(
    double Kst, double Kexp, double fgst, double h, double b, double l, double hotrat, double Dhh,
    double Dhc, int typ, int flh, int flc, double Reh, double Rec, double mh, double mc,
    double h1p, double h2p, double c1p, double c2p, double Dpgh, double Dpgc, double Th,
    double Tc, double mmin, double DPlin);

#ifdef __cplusplus
}
#endif

#endif /* KALMO_MEDIUM_H */
