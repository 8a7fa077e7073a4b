/* compressor: the pack compressor (see families.h), one instance. The flow
 * takes the work of the outlet velocity triangle as a temperature rise; a
 * smooth weight of the flow direction decides which port the heated air
 * leaves by, so a flow reversal needs no event. */
#include "families.h"

#include <cmath>

#include "../common/quorlen/quorlen.h"

namespace brisa {

namespace {

constexpr const char* kPath = "ECS.pack.comp";
enum Compressor {
    C_m = 304, C_xw = 305, C_xs = 306, C_omega = 311,                   /* X */
    C_inH = 163, C_inXs = 160, C_inXw = 161,                            /* X of ECS.node */
    C_outP = 154, C_outH = 158, C_outXs = 155, C_outXw = 156,           /* X of ECS.sHEX.node6 */
    C_beta2 = 419,                                                      /* DP */
    C_r2 = 1253, C_r1 = 1255, C_A2 = 1257, C_dT = 1265, C_rho2 = 1269,  /* W */
    C_om = 1270, C_E = 1271, C_tau = 1272, C_P2 = 1274, C_T1 = 1279, C_T2 = 1280,
    C_wdir = 1281, C_T1ut = 1282, C_T2ut = 1283, C_Tc = 1285, C_u2 = 1288, C_a = 1289,
    C_Mu2 = 1290, C_u1 = 1291, C_cm2 = 1295, C_cu2 = 1296, C_r2cu2 = 1297, C_tauShaft = 1299,
    C_hIn = 662, C_hOut = 596, C_outPCopy = 621
};

}  // namespace

void compressorMain(const Eval& e, bool clearFrames)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    W[C_om] = X[C_omega];
    enterCall("Quorlen.Med.T_hx(30, ECS.sHEX.node6.h, ECS.sHEX.node6.xs, ECS.sHEX.node6.xw)");
    W[C_T2] = Quorlen_Med_Tx_0hx(30, X[C_outH], X[C_outXs], X[C_outXw]);
    if (clearFrames) leaveCall();
    W[C_outPCopy] = X[C_outP];
    W[C_P2] = W[C_outPCopy];
    enterCall("Quorlen.Med.T_hx(30, ECS.node.h, ECS.node.xs, ECS.node.xw)");
    W[C_T1] = Quorlen_Med_Tx_0hx(30, X[C_inH], X[C_inXs], X[C_inXw]);
    if (clearFrames) leaveCall();
    W[C_u1] = W[C_om] * W[C_r1];
    W[C_u2] = W[C_om] * W[C_r2];
    W[C_a] = guardedSqrt(kPath, 401.79999999999995 * W[C_T2], "401.79999999999995*@T2");
    W[C_Mu2] = guardedDiv(kPath, W[C_u2], "@u2", W[C_a], "@a");
    W[C_rho2] = guardedDiv(kPath, W[C_P2], "@P2", 287.0 * W[C_T2], "287.0*@T2");
    const double m = X[C_m];
    W[C_cm2] = guardedDiv(kPath, m, "@m", W[C_A2] * W[C_rho2], "@A2*@rho2");
    W[C_cu2] = W[C_u2] - W[C_cm2] * std::tan(DP[C_beta2]);
    W[C_r2cu2] = W[C_r2] * W[C_cu2];
    W[C_tau] = m * W[C_r2cu2];
    W[C_tauShaft] = -W[C_tau];
    W[C_E] = W[C_om] * W[C_tau];
    W[C_dT] = W[C_om] * 0.0009900990099009901 * W[C_r2cu2];
    const double mmin = DP[CD_MMIN];
    /* the weight of forward flow: 1 forward, 0 backward */
    W[C_wdir] = 0.5 + guardedDiv(kPath, 0.5 * m, "0.5*@m",
                                 guardedSqrt(kPath, m * m + mmin * mmin, "@m^2+cd.mmin^2"),
                                 "sqrt(@m^2+cd.mmin^2)");
    const double T1 = W[C_T1], T2 = W[C_T2], dT = W[C_dT];
    W[C_T1ut] = (1 - W[C_wdir]) * T1 + W[C_wdir] * (T2 - dT);
    W[C_T2ut] = W[C_wdir] * (T1 + dT) + (1 - W[C_wdir]) * T2;
    /* the slot now holds the smooth sign of the flow, which later readers see */
    W[C_wdir] = guardedDiv(kPath, m, "@m",
                           guardedSqrt(kPath, m * m + 10 * (mmin * mmin), "@m^2+10*cd.mmin^2"),
                           "sqrt(@m^2+10*cd.mmin^2)");
    W[C_Tc] = ((W[C_wdir] + 1) * T1 + (1 - W[C_wdir]) * T2) * 0.5;
    enterCall("Quorlen.Med.h_Tx(30, ECS.pack.comp.T1ut, ECS.pack.comp.xs, ECS.pack.comp.xw)");
    W[C_hIn] = Quorlen_Med_hx_0Tx(30, W[C_T1ut], X[C_xs], X[C_xw]);
}

void compressorOutletEnthalpy(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    enterCall("Quorlen.Med.h_Tx(30, ECS.pack.comp.T2ut, ECS.pack.comp.xs, ECS.pack.comp.xw)");
    W[C_hOut] = Quorlen_Med_hx_0Tx(30, W[C_T2ut], X[C_xs], X[C_xw]);
}

}  // namespace brisa
