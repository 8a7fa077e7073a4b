/* compressor: see compressor.h. */
#include "compressor.h"

#include <cmath>

#include "transport.h"

namespace brisa {

namespace {

// Passed with each guarded operation; the operand texts write this component's own members with a
// leading @.
constexpr const char* kComp = "ECS.pack.comp";
/* X */
enum { COMP_m = 304, COMP_xw = 305, COMP_xs = 306, NODE_p = 159, NODE_xs = 160, NODE_xw = 161,
       SHEX6_xs = 155, SHEX6_xw = 156 };
/* W */
enum { COMP_A1 = 1256, COMP_uc = 1258, COMP_bet1fl = 1259, COMP_Zin = 1260, COMP_eff = 1261,
       COMP_eff1 = 1263, COMP_eff2 = 1264, COMP_dT = 1265, COMP_mClc = 1266, COMP_mcorr = 1267,
       COMP_rho1 = 1268, COMP_rho2 = 1269, COMP_E = 1271, COMP_P1 = 1273, COMP_P2 = 1274,
       COMP_dPc = 1275, COMP_Pc = 1276, COMP_Po = 1277, COMP_qdyn = 1278, COMP_Tin = 1279,
       COMP_Tis = 1284, COMP_Tc = 1285, COMP_Tout = 1286, COMP_dTis = 1287, COMP_ratio = 1290,
       COMP_u1 = 1291, COMP_c1 = 1292, COMP_cdivu = 1293, COMP_stall = 1294, COMP_PR = 1298 };
/* DP */
enum { COMP_beta1 = 418, COMP_k0 = 420, COMP_k1 = 421, COMP_eta = 422 };

// Zero flow counts as forward: m = 0 takes the ECS.node value, m = -0.1 the one from
// ECS.sHEX.node6. The member text only labels the values, so it has to agree with the two indices
// passed alongside.
void contentLag(const Eval& e, int state, const char* member, int fromNode, int fromShex)
{
    const double* X = e.X;
    e.F[state] = X[COMP_m] < 0
                     ? lag(e, X[fromShex], {"ECS.sHEX.node6", member}, X[state], {kComp, member})
                     : lag(e, X[fromNode], {"ECS.node", member}, X[state], {kComp, member});
}

constexpr const char* kSep = "ECS.pack.waterSep2_1";
// Shared by the three separator lags, so xw, xs and h switch source on the same relation.
constexpr FlowDirection kSepDp{224, "ECS.pack.waterSep2_1.Dp >= 0",
                               "(ECS.pack.waterSep2_1.Dp)-(0)"};
enum { SEP_m = 409, SEP_h = 410, SEP_xw = 411, SEP_xs = 412, SEP_Dp = 1756, SEP_mClc = 1759,
       SEP_dpdm = 505, SPLIT_h = 385, SPLIT_xs = 386, SPLIT_xw = 387 };
constexpr const char* kSplit = "ECS.pack.splitTwoOutlets1.node";
constexpr const char* kCondenserH2 = "ECS.pack.Condenser.h2";

}  // namespace

void compressorLagXw(const Eval& e) { contentLag(e, COMP_xw, "xw", NODE_xw, SHEX6_xw); }

void compressorLagXs(const Eval& e) { contentLag(e, COMP_xs, "xs", NODE_xs, SHEX6_xs); }

// Expects Tc, dT, P2, Tin, A1, u1, ratio, rho2 and E in W already. Pressures give the loss-driven
// flow mClc, and the state m is only drawn towards it; c1, the flow angle and the efficiencies use
// the current m.
void compressor(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    W[COMP_P1] = X[NODE_p];
    /* efficiency falls off quadratically away from 0.9 of the design speed */
    const double off = (W[COMP_ratio] - 0.9) * 1.1111111111111112;
    // At a ratio of 0.9 the full eta applies; at 0.45, off is -0.5 and the result is 0.975 of eta.
    W[COMP_eff] = DP[COMP_eta] * (1 - off * off * 0.1);
    W[COMP_Tis] = W[COMP_Tc] + W[COMP_eff] * W[COMP_dT];
    W[COMP_Pc] = W[COMP_P1];
    // Works back from the outlet pressure to the pressure behind the inlet loss. With Tc 300, dT
    // 50 and efficiency 0.8, Tis is 340 and Po about 0.645 of P2. A higher P2 thus leaves less
    // drop to drive the flow.
    W[COMP_Po] = W[COMP_P2] *
                 guardedPow(kComp, guardedDiv(kComp, W[COMP_Tc], "@Tc", W[COMP_Tis], "@Tis"),
                            "@Tc/@Tis", 3.5, "3.5");
    W[COMP_rho1] = guardedDiv(kComp, 0.5 * (W[COMP_Pc] + W[COMP_Po]), "0.5*(@Pc+@Po)",
                              W[COMP_Tc] * 287, "287.0*@Tc");
    W[COMP_c1] =
        guardedDiv(kComp, X[COMP_m], "@m", W[COMP_rho1] * W[COMP_A1], "@rho1*@A1");
    W[COMP_uc] = guardedDiv(kComp, W[COMP_u1], "@u1", W[COMP_c1], "@c1");
    W[COMP_bet1fl] = std::atan(W[COMP_uc]);
    W[COMP_cdivu] = guardedDiv(kComp, W[COMP_c1], "@c1", W[COMP_u1], "@u1");
    W[COMP_stall] = relation(e, 231, W[COMP_cdivu], 0.6, "ECS.pack.comp.cdivu < 0.6",
                             "(ECS.pack.comp.cdivu)-(0.6)", 1, 0)
                        ? 1
                        : 0;
    W[COMP_dPc] = W[COMP_Pc] - W[COMP_Po];
    // The absolute value is needed because a negative base has no real power of 1.6. An angle
    // mismatch of 0.1 adds about 0.025 times k1.
    W[COMP_Zin] = DP[COMP_k0] + DP[COMP_k1] * guardedPow(kComp,
                                                         std::fabs(W[COMP_bet1fl] -
                                                                   DP[COMP_beta1]),
                                                         "abs(@bet1fl-@beta1)", 1.6, "1.6");
    W[COMP_qdyn] = guardedDiv(kComp, W[COMP_Pc] - W[COMP_Po], "@Pc-@Po", W[COMP_Zin], "@Zin");
    const double root = guardedSqrt(kComp, 2 * W[COMP_rho1], "2*@rho1");
    // Smooths the square-root law near zero. At qdyn 0 the scale is about 44.7, so the slope stays
    // finite; at 20000 it is about 141.8 and qdyn / scale gives 141.1, against a true root of
    // 141.4. The scale ignores the sign of qdyn, so a negative drop yields a negative flow.
    const double scale = guardedPow(kComp, W[COMP_qdyn] * W[COMP_qdyn] + 4000000,
                                    "4000000.0+@qdyn^2", 0.25, "0.25");
    W[COMP_mClc] = guardedDiv(kComp, W[COMP_A1] * root * W[COMP_qdyn], "@A1*sqrt(2*@rho1)*@qdyn",
                              scale, "(4000000.0+@qdyn^2)^0.25");
    const double corrected = guardedSqrt(kComp, W[COMP_Tc] / 288, "@Tc/288");
    // Refers the flow to 288 K and 101325 Pa: 1 at 288 K and half that pressure becomes 2.
    W[COMP_mcorr] = guardedDiv(kComp, 101325 * (X[COMP_m] * corrected),
                               "101325*(@m*sqrt(@Tc/288))", W[COMP_Pc], "@Pc");
    W[COMP_PR] = guardedDiv(kComp, W[COMP_P2], "@P2", W[COMP_P1], "@P1");
    // The floor applies only to the power's base; the stored PR stays as computed. PR 2 with Tin
    // 300 gives about 366.
    W[COMP_Tout] = W[COMP_Tin] * guardedPow(kComp, maxOf(W[COMP_PR], 0.1), "max(@PR, 0.1)",
                                            0.2857, "0.2857");
    W[COMP_dTis] = W[COMP_Tout] - W[COMP_Tin];
    // Below a rise of 1 the quotients would divide by nearly nothing, so both efficiencies fall
    // back to the design value.
    if (relation(e, 232, std::fabs(W[COMP_dT]), 1, "abs(ECS.pack.comp.dT) < 1",
                 "(abs(ECS.pack.comp.dT))-(1)", 1, 0)) {
        W[COMP_eff1] = W[COMP_eff];
        W[COMP_eff2] = W[COMP_eff];
    } else {
        W[COMP_eff1] = guardedDiv(kComp, W[COMP_dTis], "@dTis", W[COMP_dT], "@dT");
        const double work =
            guardedDiv(kComp, 2.0 * (X[COMP_m] * (W[COMP_P2] - W[COMP_P1])), "2.0*(@m*(@P2-@P1))",
                       W[COMP_rho1] + W[COMP_rho2], "@rho1+@rho2");
        W[COMP_eff2] = guardedDiv(kComp, work, "2.0*(@m*(@P2-@P1))/(@rho1+@rho2)", W[COMP_E], "@E");
    }
    // The factor 20 makes the flow follow twenty times more slowly than cd.Timp alone would.
    e.F[COMP_m] = guardedDiv(kComp, W[COMP_mClc] - X[COMP_m], "@mClc-@m", e.DP[CD_TIMP] * 20,
                             "20*cd.Timp");
}

// Must run before the three separator lags, which read Dp from W. A Dp of 500 with dpdm 1000 gives
// a target flow of 0.5.
void separatorFlow(const Eval& e)
{
    double* W = e.W;
    W[SEP_Dp] = W[1491] - W[1601];
    W[SEP_mClc] = guardedDiv(kSep, W[SEP_Dp], "@Dp", e.DP[SEP_dpdm], "@dpdm");
    e.F[SEP_m] = lag(e, W[SEP_mClc], {kSep, "mClc"}, e.X[SEP_m], {kSep, "m"});
}

void separatorLagXw(const Eval& e)
{
    // A forward Dp draws from the condenser outlet, a reverse one from the split node.
    upwindLag(e, kSepDp, e.W[SEP_Dp], SEP_xw, {kSep, "xw"}, e.W[1494], {kCondenserH2, "xw"},
              e.X[SPLIT_xw], {kSplit, "xw"});
}

void separatorLagXs(const Eval& e)
{
    upwindLag(e, kSepDp, e.W[SEP_Dp], SEP_xs, {kSep, "xs"}, e.W[1493], {kCondenserH2, "xs"},
              e.X[SPLIT_xs], {kSplit, "xs"});
}

void separatorLagH(const Eval& e)
{
    upwindLag(e, kSepDp, e.W[SEP_Dp], SEP_h, {kSep, "h"}, e.W[1492], {kCondenserH2, "h"},
              e.X[SPLIT_h], {kSplit, "h"});
}

}  // namespace brisa
