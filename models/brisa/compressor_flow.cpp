/* compressor_flow: the flow and efficiency block of the pack compressor (see
 * families.h), one instance. The inlet loss grows with the mismatch of flow
 * and blade angle; the flow it lets through is linear in the dynamic
 * pressure below about 2000 Pa and follows its square root above. The
 * carried contents choose their side by the plain sign of the flow (no
 * event), the efficiencies by an event relation on the temperature rise. */
#include "families.h"

#include <cmath>

namespace brisa {

namespace {

constexpr const char* kPath = "ECS.pack.comp";
enum CompressorFlow {
    C_m = 304, C_xw = 305, C_xs = 306,                                         /* X */
    In_p = 159, In_xs = 160, In_xw = 161, Out_xs = 155, Out_xw = 156,          /* X */
    C_A1 = 1256, C_ratio = 1258, C_beta1 = 1259, C_Zin = 1260, C_effDesign = 1261, /* W */
    C_effIs = 1263, C_effFlow = 1264, C_dT = 1265, C_mClc = 1266, C_mCorr = 1267,
    C_rho1 = 1268, C_rho2 = 1269, C_E = 1271, C_P1 = 1273, C_P2 = 1274, C_drop = 1275,
    C_Pc = 1276, C_Po = 1277, C_qdyn = 1278, C_T1 = 1279, C_Tis = 1284, C_Tc = 1285,
    C_T2is = 1286, C_dTis = 1287, C_Mu2 = 1290, C_u1 = 1291, C_c1 = 1292, C_cdivu = 1293,
    C_lowFlow = 1294, C_PR = 1298,
    C_bet1fl = 418, C_Zbase = 420, C_Zfactor = 421, C_effPeak = 422             /* DP */
};

/* der(state) from the outlet node's member while the flow runs backward,
 * else (zero included) from the inlet node's. */
double bySign(const Eval& e, int state, const char* member, int inlet, int outlet)
{
    const double v = e.X[state];
    if (e.X[C_m] < 0) return lag(e, e.X[outlet], {"ECS.sHEX.node6", member}, v, {kPath, member});
    return lag(e, e.X[inlet], {"ECS.node", member}, v, {kPath, member});
}

}  // namespace

void compressorFlow(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    e.F[C_xw] = bySign(e, C_xw, "xw", In_xw, Out_xw);
    W[C_P1] = X[In_p];
    const double mach = (W[C_Mu2] - 0.9) * 1.1111111111111112; /* 1/0.9 */
    W[C_effDesign] = DP[C_effPeak] * (1 - 0.1 * (mach * mach));
    W[C_Tis] = W[C_Tc] + W[C_effDesign] * W[C_dT];
    W[C_Pc] = W[C_P1];
    W[C_Po] = W[C_P2] * guardedPow(kPath, guardedDiv(kPath, W[C_Tc], "@Tc", W[C_Tis], "@Tis"),
                                   "@Tc/@Tis", 3.5, "3.5");
    W[C_rho1] = guardedDiv(kPath, (W[C_Pc] + W[C_Po]) * 0.5, "0.5*(@Pc+@Po)",
                           W[C_Tc] * 287.0, "287.0*@Tc");
    const double m = X[C_m];
    W[C_c1] = guardedDiv(kPath, m, "@m", W[C_rho1] * W[C_A1], "@rho1*@A1");
    W[C_ratio] = guardedDiv(kPath, W[C_u1], "@u1", W[C_c1], "@c1");
    W[C_beta1] = std::atan(W[C_ratio]);
    W[C_cdivu] = guardedDiv(kPath, W[C_c1], "@c1", W[C_u1], "@u1");
    W[C_lowFlow] = relation(e, 231, W[C_cdivu], 0.6, "ECS.pack.comp.cdivu < 0.6",
                            "(ECS.pack.comp.cdivu)-(0.6)", 1, 0)
                       ? 1.0
                       : 0.0;
    W[C_drop] = W[C_Pc] - W[C_Po];
    W[C_Zin] = DP[C_Zbase] + DP[C_Zfactor] * guardedPow(kPath, std::fabs(W[C_beta1] - DP[C_bet1fl]),
                                                        "abs(@bet1fl-@beta1)", 1.6, "1.6");
    W[C_qdyn] = guardedDiv(kPath, W[C_Pc] - W[C_Po], "@Pc-@Po", W[C_Zin], "@Zin");
    const double qdyn = W[C_qdyn];
    const double spread =
        guardedPow(kPath, qdyn * qdyn + 4000000.0, "4000000.0+@qdyn^2", 0.25, "0.25");
    const double root = guardedSqrt(kPath, W[C_rho1] * 2.0, "2*@rho1");
    W[C_mClc] = guardedDiv(kPath, (W[C_A1] * root) * qdyn, "@A1*sqrt(2*@rho1)*@qdyn", spread,
                           "(4000000.0+@qdyn^2)^0.25");
    W[C_mCorr] = guardedDiv(kPath,
                            (m * 101325.0) * guardedSqrt(kPath, W[C_Tc] / 288.0, "@Tc/288"),
                            "101325*(@m*sqrt(@Tc/288))", W[C_Pc], "@Pc");
    W[C_PR] = guardedDiv(kPath, W[C_P2], "@P2", W[C_P1], "@P1");
    W[C_T2is] = W[C_T1] * guardedPow(kPath, maxOf(W[C_PR], 0.1), "max(@PR, 0.1)", 0.2857,
                                     "0.2857");
    W[C_dTis] = W[C_T2is] - W[C_T1];
    if (relation(e, 232, std::fabs(W[C_dT]), 1, "abs(ECS.pack.comp.dT) < 1",
                 "(abs(ECS.pack.comp.dT))-(1)", 1, 0)) {
        W[C_effIs] = W[C_effDesign];
        W[C_effFlow] = W[C_effDesign];
    } else {
        W[C_effIs] = guardedDiv(kPath, W[C_dTis], "@dTis", W[C_dT], "@dT");
        W[C_effFlow] = guardedDiv(
            kPath,
            guardedDiv(kPath, (m * 2.0) * (W[C_P2] - W[C_P1]), "2.0*(@m*(@P2-@P1))",
                       W[C_rho1] + W[C_rho2], "@rho1+@rho2"),
            "2.0*(@m*(@P2-@P1))/(@rho1+@rho2)", W[C_E], "@E");
    }
    e.F[C_m] = lag20(e, W[C_mClc], {kPath, "mClc"}, m, {kPath, "m"});
}

void compressorLagXs(const Eval& e) { e.F[C_xs] = bySign(e, C_xs, "xs", In_xs, Out_xs); }

}  // namespace brisa
