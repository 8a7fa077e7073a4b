/* Quorlen: the model library that the units engine, pardo and brisa compile
 * into themselves, each unit its own copy from these sources. It holds the
 * medium-property functions and the vector sum (quorlen_medium.cpp), the
 * compact heat-exchanger calculation (quorlen_hx.cpp) and the wrappers of the
 * one-dimensional interpolation tables (quorlen_tables.cpp).
 *
 * Every function is a generated model function: it pushes a function-name
 * frame of its own for error reports, keeps the thread's count of external
 * objects across the call, and leaves by a model error (a jump back to the
 * block entry) when a guarded operation fails. No state of its own.
 *
 * Media are chosen by an Integer selector: 1 dry air, 30 moist air with vapour
 * content xs and liquid water xw, 50 a liquid carrying a gas fraction, 10 to 17
 * liquids. A selector a function does not know gives 0. Temperatures in K,
 * enthalpies in J/kg with their zero at 273 K, pressures in Pa. */
#ifndef QUORLEN_H
#define QUORLEN_H

#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- vector sum and medium properties (quorlen_medium.cpp) ------------- */

double Quorlen_Ma_sumvec(int n, RealArray x);
double Quorlen_Med_Cpx_0T(int medium, double T);
double Quorlen_Med_Tx_0h(int medium, double h);
double Quorlen_Med_Tx_0hx(int medium, double h, double xs, double xw);
double Quorlen_Med_hx_0Tx(int medium, double T, double xs, double xw);
double Quorlen_Med_lax_0T(int medium, double T);
double Quorlen_Med_myx_0T(int medium, double T);
double Quorlen_Med_myx_0h(int medium, double h);
double Quorlen_Med_rhox_0T(int medium, double T);
double Quorlen_Med_rhox_0Tp(int medium, double T, double p);
double Quorlen_Med_rhox_0hpx(int medium, double h, double p, double xs, double xw);
double Quorlen_Med_xcndsatx_0pTx(int medium, double p, double T, double xs, double xw);

/* ---- heat-exchanger calculation (quorlen_hx.cpp) ----------------------- */

/* Side h is the hot side, side c the cold side. */
typedef struct HxMxCalc2Result {
    double effh;     /* effectiveness referred to the hot side's capacity rate */
    double dpdmh;    /* pressure-drop slopes: pressure drop / slope = flow */
    double dpdmc;
    double Cph;      /* specific heat capacities */
    double Cpc;
    double hah;      /* heat-transfer conductances (coefficient times area) */
    double hac;
    double RehClc;   /* Reynolds numbers recomputed from the flows */
    double RecClc;
    double fh;       /* friction factors */
    double fc;
    double zdph;     /* pressure-loss coefficients */
    double zdpc;
    double myh;      /* dynamic viscosities */
    double myc;
    double ah;       /* free-flow areas */
    double ac;
    double stpr23h;  /* Stanton terms St*Pr^0.67 */
    double stpr23c;
} HxMxCalc2Result;

HxMxCalc2Result Quorlen_SS_HxMxCalc2(double Kst, double Kexp, double fgst, double h, double b,
                                     double l, double hotrat, double Dhh, double Dhc, int typ,
                                     int flh, int flc, double Reh, double Rec, double mh,
                                     double mc, double ph1, double ph2, double pc1, double pc2,
                                     double dph0, double dpc0, double Tmh, double Tmc,
                                     double mmin, double DPlin);

/* ---- one-dimensional tables (quorlen_tables.cpp) ----------------------- */

/* Builds (or keeps, with replace 0) the table of external-object slot `slot`
 * and returns the slot number as the table's handle. */
int Modelica_Blocks_Types_ExternalCombiTable1D_M(const char* tableName, const char* fileName,
                                                 RealArray table, IntegerArray columns,
                                                 int smoothness, int slot, int replace);
double Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(int tableID, int icol, double u);
void Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M(void* object);

#ifdef __cplusplus
}
#endif

#endif /* QUORLEN_H */
