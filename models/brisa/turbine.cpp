/* turbine: see turbine.h. */
#include "turbine.h"

#include <cmath>

#include "../common/quorlen/quorlen.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "matrixop.h"
#include "transport.h"

namespace brisa {

namespace {

constexpr const char* kTurb = "ECS.pack.turb";
constexpr const char* kShaft = "ECS.pack.shaft";
constexpr const char* kNode7 = "ECS.pack.node7";
constexpr const char* kNode = "ECS.pack.node";

/* X */
enum { TURB_m = 307, TURB_Tut = 308, TURB_xw = 309, TURB_xs = 310, SHAFT_speed = 311,
       NODE7_p = 404, NODE7_xs = 405, NODE7_xw = 406, NODE7_h = 408, NODE_xs = 318,
       NODE_xw = 319, NODE_h = 321 };
/* W */
enum { TURB_z = 1303, TURB_drop = 1304, TURB_mClc = 1305, TURB_sgn = 1306, TURB_E = 1307,
       TURB_torque = 1308, TURB_T7 = 1309, TURB_T = 1310, TURB_Tin = 1311, TURB_dP = 1312,
       TURB_P1 = 1313, TURB_P2 = 1314, TURB_TutClc = 1315, TURB_hOut = 1316, TURB_dTis = 1317,
       TURB_om = 1318, TURB_u = 1319, TURB_usp = 1320, TURB_fv = 1321, TURB_pr = 1322,
       TURB_prnoz = 1323, TURB_X = 1324, TURB_weight = 1325, SHAFT_tau = 1327,
       SHAFT_sumtau = 1329, NODE_pCopy = 1330, SHAFT_speedCopy = 1270, COMP_torque = 1299 };
/* DP */
enum { TURB_D = 423, TURB_A = 424, TURB_zmax = 425, SHAFT_J = 426 };

constexpr FlowDirection kTurbineDp{216, "ECS.pack.turb.dP >= 0", "(ECS.pack.turb.dP)-(0)"};

bool forward(const Eval& e)
{
    return relation(e, kTurbineDp.rel, e.W[TURB_dP], 0, kTurbineDp.text, kTurbineDp.crossText, 1,
                    1);
}

double sideTemperature(const char* text, double h, double xs, double xw)
{
    enterCall(text);
    const double T = Quorlen_Med_Tx_0hx(30, h, xs, xw);
    leaveCall();
    return T;
}

}  // namespace

void turbineOutletEnthalpy(const Eval& e)
{
    const double* X = e.X;
    enterCall("Quorlen.Med.h_Tx(30, ECS.pack.turb.Tut, ECS.pack.turb.xs, ECS.pack.turb.xw)");
    e.W[TURB_hOut] = Quorlen_Med_hx_0Tx(30, X[TURB_Tut], X[TURB_xs], X[TURB_xw]);
}

void turbineAndShaft(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    W[TURB_dP] = X[NODE7_p] - W[NODE_pCopy];
    upwindLag(e, kTurbineDp, W[TURB_dP], TURB_xw, {kTurb, "xw"}, X[NODE7_xw], {kNode7, "xw"},
              X[NODE_xw], {kNode, "xw"});
    W[TURB_om] = W[SHAFT_speedCopy];
    W[TURB_P1] = forward(e) ? X[NODE7_p] : W[NODE_pCopy];
    W[TURB_P2] = forward(e) ? W[NODE_pCopy] : X[NODE7_p];
    /* a smooth blend of the two sides' temperatures by the flow direction */
    const double r = guardedSqrt(kTurb, W[TURB_dP] * W[TURB_dP] + 1000000.0, "1000000.0+@dP^2");
    const double ir = guardedDiv(kTurb, 1.0, "1.0", r, "sqrt(1000000.0+@dP^2)");
    W[TURB_weight] = ir * W[TURB_dP];
    W[TURB_T7] = sideTemperature("Quorlen.Med.T_hx(30, ECS.pack.node7.h, ECS.pack.node7.xs, "
                                 "ECS.pack.node7.xw)",
                                 X[NODE7_h], X[NODE7_xs], X[NODE7_xw]);
    W[TURB_T] = sideTemperature("Quorlen.Med.T_hx(30, ECS.pack.node.h, ECS.pack.node.xs, "
                                "ECS.pack.node.xw)",
                                X[NODE_h], X[NODE_xs], X[NODE_xw]);
    W[TURB_Tin] =
        ((W[TURB_weight] + 1) * W[TURB_T7] + (1 - W[TURB_weight]) * W[TURB_T]) * 0.5;
    W[TURB_sgn] = forward(e) ? 1 : -1;
    W[TURB_u] = std::fabs(W[TURB_om]) * 0.5 * DP[TURB_D];
    /* the pressure ratio never falls below 1.01 */
    W[TURB_pr] = guardedDiv(kTurb, W[TURB_P1], "@P1", W[TURB_P2], "@P2");
    W[TURB_pr] = W[TURB_pr] - 1;
    W[TURB_pr] = guardedSqrt(kTurb, W[TURB_pr] * W[TURB_pr] + 0.0001, "0.0001+@pr^2");
    W[TURB_pr] = W[TURB_pr] + 1;
    const double expansion = guardedPow(kTurb, W[TURB_pr], "@pr", 0.2857, "0.2857");
    W[TURB_dTis] = W[TURB_Tin] * (1 - guardedDiv(kTurb, 1, "1", expansion, "@pr^0.2857"));
    W[TURB_usp] = guardedSqrt(kTurb, 2020.0 * W[TURB_dTis], "2020.0*@dTis");
    W[TURB_fv] = guardedDiv(kTurb, W[TURB_u], "@u", W[TURB_usp], "@usp");
    W[TURB_z] = DP[TURB_zmax] *
                std::sin(1.57 * guardedPow(kTurb, W[TURB_fv] / 0.7, "@fv/0.7", 1.5, "1.5"));
    W[TURB_z] = guardedSqrt(kTurb, W[TURB_z] * W[TURB_z] + 0.010000000000000002,
                            "0.010000000000000002+@z^2");
    W[TURB_drop] = W[TURB_sgn] * W[TURB_z] * W[TURB_dTis];
    W[TURB_prnoz] =
        1 + guardedDiv(kTurb, W[TURB_pr] - 1, "@pr-1", W[TURB_fv] / 0.2 + 1, "1+@fv/0.2");
    if (relation(e, 217, W[TURB_prnoz], 1.65531, "ECS.pack.turb.prnoz > 1.65531",
                 "(ECS.pack.turb.prnoz)-(1.65531)", 0, 0)) {
        W[TURB_X] = (W[TURB_prnoz] - 1.65531) * 0.03661 + 0.676;
    } else {
        const double a = guardedPow(kTurb, W[TURB_prnoz], "@prnoz", 0.2857, "0.2857");
        const double b = guardedPow(kTurb, W[TURB_prnoz], "@prnoz", 1.7143, "1.7143");
        W[TURB_X] = guardedSqrt(
            kTurb, guardedDiv(kTurb, 7 * (a - 1), "7*(@prnoz^0.2857-1)", b, "@prnoz^1.7143"),
            "7*(@prnoz^0.2857-1)/@prnoz^1.7143");
    }
    const double root = guardedSqrt(kTurb, 287.0 * W[TURB_Tin], "287.0*@Tin");
    W[TURB_mClc] = guardedDiv(kTurb, W[TURB_sgn] * W[TURB_P1] * DP[TURB_A] * W[TURB_X],
                              "@sgn*@P1*@A*@X", root, "sqrt(287.0*@Tin)");
    W[TURB_E] = std::fabs(X[TURB_m]) * 1010 * W[TURB_drop];
    W[TURB_torque] = guardedDiv(kTurb, W[TURB_E], "@E", W[TURB_om], "@om");
    W[TURB_TutClc] = W[TURB_Tin] - W[TURB_drop];
    /* the shaft: the turbine's torque and the compressor's */
    W[SHAFT_tau] = W[TURB_torque];
    W[SHAFT_tau + 1] = W[COMP_torque];
    W[SHAFT_sumtau] = 0;
    for (int i = 1; i <= 2; ++i) {
        enterCall("");
        W[SHAFT_sumtau] = W[SHAFT_sumtau] + RealElement(RealTemporaryDense(&W[SHAFT_tau], 1, 2), i);
        PopAllMarks();
    }
    e.F[SHAFT_speed] = guardedDiv(kShaft, W[SHAFT_sumtau], "@sumtau", DP[SHAFT_J], "@J");
    e.F[TURB_Tut] = lag(e, W[TURB_TutClc], {kTurb, "TutClc"}, X[TURB_Tut], {kTurb, "Tut"});
    upwindLag(e, kTurbineDp, W[TURB_dP], TURB_xs, {kTurb, "xs"}, X[NODE7_xs], {kNode7, "xs"},
              X[NODE_xs], {kNode, "xs"});
}

void turbineFlowLag(const Eval& e)
{
    e.F[TURB_m] = lag(e, e.W[TURB_mClc], {kTurb, "mClc"}, e.X[TURB_m], {kTurb, "m"});
}

}  // namespace brisa
