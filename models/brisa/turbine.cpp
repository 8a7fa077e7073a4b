/* turbine: the pack turbine and the shaft it shares with the compressor
 * (see families.h), one instance each. The nozzle's flow function switches
 * to its linear supercritical form only at events of its relation; the
 * direction of the flow enters smoothly through the inlet temperature and
 * by events through the sign. */
#include "families.h"

#include <cmath>

#include "../common/quorlen/quorlen.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "matrixop.h"

namespace brisa {

namespace {

constexpr const char* kPath = "ECS.pack.turb";
constexpr const char* kShaft = "ECS.pack.shaft";
constexpr const char* kInlet = "ECS.pack.node7";
constexpr const char* kOutlet = "ECS.pack.node";
enum Turbine {
    T_m = 307, T_Tut = 308, T_xw = 309, T_xs = 310, T_omega = 311,               /* X */
    In_p = 404, In_xs = 405, In_xw = 406, In_h = 408,                             /* X */
    Out_xs = 318, Out_xw = 319, Out_h = 321,                                      /* X */
    T_z = 1303, T_drop = 1304, T_mClc = 1305, T_sgn = 1306, T_E = 1307,           /* W */
    T_torque = 1308, T_Tinlet = 1309, T_Toutlet = 1310, T_Tin = 1311, T_dP = 1312,
    T_P1 = 1313, T_P2 = 1314, T_TutClc = 1315, T_hOut = 1316, T_dTis = 1317, T_om = 1318,
    T_u = 1319, T_usp = 1320, T_fv = 1321, T_pr = 1322, T_prnoz = 1323, T_X = 1324,
    T_dir = 1325, S_torques = 1327, S_sumtau = 1329, Out_pCopy = 1330, T_omCopy = 1270,
    C_torque = 1299,
    T_D = 423, T_A = 424, T_zmax = 425, S_J = 426                                 /* DP */
};
constexpr int kForward = 216, kSupercritical = 217;

// Reads W[T_dP], so turbineFlow must have stored the pressure difference before any upwind choice,
// including the one in turbineLagXs.
bool forward(const Eval& e)
{
    return relation(e, kForward, e.W[T_dP], 0, "ECS.pack.turb.dP >= 0",
                    "(ECS.pack.turb.dP)-(0)", 1, 1);
}

/* der(state) from the inlet node's member while the flow runs forward, else
 * from the outlet node's. */
double upwind(const Eval& e, int state, const char* member, int inlet, int outlet)
{
    const double v = e.X[state];
    return forward(e) ? lag(e, e.X[inlet], {kInlet, member}, v, {kPath, member})
                      : lag(e, e.X[outlet], {kOutlet, member}, v, {kPath, member});
}

}  // namespace

// With keepFrame the frame opened here is still open on return, and the caller has to close it.
void turbineOutletEnthalpy(const Eval& e, bool keepFrame)
{
    const double* X = e.X;
    enterCall("Quorlen.Med.h_Tx(30, ECS.pack.turb.Tut, ECS.pack.turb.xs, ECS.pack.turb.xw)");
    e.W[T_hOut] = Quorlen_Med_hx_0Tx(30, X[T_Tut], X[T_xs], X[T_xw]);
    if (!keepFrame) leaveCall();
}

void turbineFlow(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    // This comes first because each forward() call below tests W[T_dP]; a stale value would pick
    // the wrong side for xw, P1, P2 and the sign.
    W[T_dP] = X[In_p] - W[Out_pCopy];
    e.F[T_xw] = upwind(e, T_xw, "xw", In_xw, Out_xw);
    W[T_om] = W[T_omCopy];
    // P1 is the upstream pressure and P2 the downstream one, so that P1/P2 is at least 1 in either
    // flow direction.
    W[T_P1] = forward(e) ? X[In_p] : W[Out_pCopy];
    W[T_P2] = forward(e) ? W[Out_pCopy] : X[In_p];
    const double dP = W[T_dP];
    W[T_dir] = guardedDiv(kPath, dP,
                          "@dP", guardedSqrt(kPath, dP * dP + 1000000, "1000000.0+@dP^2"),
                          "sqrt(1000000.0+@dP^2)");
    enterCall("Quorlen.Med.T_hx(30, ECS.pack.node7.h, ECS.pack.node7.xs, ECS.pack.node7.xw)");
    W[T_Tinlet] = Quorlen_Med_Tx_0hx(30, X[In_h], X[In_xs], X[In_xw]);
    leaveCall();
    enterCall("Quorlen.Med.T_hx(30, ECS.pack.node.h, ECS.pack.node.xs, ECS.pack.node.xw)");
    W[T_Toutlet] = Quorlen_Med_Tx_0hx(30, X[Out_h], X[Out_xs], X[Out_xw]);
    leaveCall();
    const double dir = W[T_dir];
    // The weights (dir+1)/2 and (1-dir)/2 add up to 1. At dP = 1000 the inlet side counts about
    // 0.854 and the outlet side 0.146; at dP = 0 both count half.
    W[T_Tin] = ((dir + 1) * W[T_Tinlet] + (1 - dir) * W[T_Toutlet]) * 0.5;
    W[T_sgn] = forward(e) ? 1 : -1;
    W[T_X] = 0;
    W[T_u] = (std::fabs(W[T_om]) * 0.5) * DP[T_D];
    double& pr = W[T_pr];
    pr = guardedDiv(kPath, W[T_P1], "@P1", W[T_P2], "@P2");
    // The ratio is rebuilt as 1 + sqrt((P1/P2-1)^2 + 0.0001), which is never below 1.01. That
    // keeps the temperature drop, and with it the divisor usp, above zero for a positive Tin. A
    // ratio of 2 becomes about 2.00005.
    pr = pr - 1;
    pr = guardedSqrt(kPath, pr * pr + 0.0001, "0.0001+@pr^2");
    pr = pr + 1;
    // With pr = 2, pr^0.2857 is about 1.219, so the bracket is about 0.18 and a Tin of 300 gives a
    // dTis of about 54. The next step turns that into a usp of about 330.
    W[T_dTis] = W[T_Tin] * (1 - guardedDiv(kPath, 1, "1",
                                           guardedPow(kPath, pr, "@pr", 0.2857, "0.2857"),
                                           "@pr^0.2857"));
    W[T_usp] = guardedSqrt(kPath, W[T_dTis] * 2020, "2020.0*@dTis");
    W[T_fv] = guardedDiv(kPath, W[T_u], "@u", W[T_usp], "@usp");
    double& z = W[T_z];
    // The sine peaks at fv = 0.7, where its argument is 1.57 and z is close to zmax. It falls off
    // on both sides and turns negative above fv of about 1.11; the squaring below drops that sign.
    z = DP[T_zmax] * std::sin(guardedPow(kPath, W[T_fv] / 0.7, "@fv/0.7", 1.5, "1.5") * 1.57);
    /* at least 0.1, whatever the speed */
    z = guardedSqrt(kPath, z * z + 0.010000000000000002, "0.010000000000000002+@z^2");
    // Carries the flow sign, so the drop, E and the torque numerator turn negative together when
    // dP is negative.
    W[T_drop] = (W[T_sgn] * z) * W[T_dTis];
    // Only part of the excess ratio falls across the nozzle, and less of it at higher fv: pr = 2
    // with fv = 0.7 gives 1 + 1/4.5, about 1.222.
    W[T_prnoz] = 1 + guardedDiv(kPath, pr - 1, "@pr-1", W[T_fv] / 0.2 + 1, "1+@fv/0.2");
    const double prnoz = W[T_prnoz];
    if (relation(e, kSupercritical, prnoz, 1.65531, "ECS.pack.turb.prnoz > 1.65531",
                 "(ECS.pack.turb.prnoz)-(1.65531)", 0, 0)) {
        // The line starts at 0.676, which the root form below also reaches at prnoz = 1.65531, so
        // the flow does not jump when the relation switches. Changing a constant in one branch
        // alone would break this.
        W[T_X] = (prnoz - 1.65531) * 0.03661 + 0.676;
    } else {
        const double a = guardedPow(kPath, prnoz, "@prnoz", 0.2857, "0.2857");
        const double b = guardedPow(kPath, prnoz, "@prnoz", 1.7143, "1.7143");
        W[T_X] = guardedSqrt(
            kPath, guardedDiv(kPath, 7 * (a - 1), "7*(@prnoz^0.2857-1)", b, "@prnoz^1.7143"),
            "7*(@prnoz^0.2857-1)/@prnoz^1.7143");
    }
    W[T_mClc] = guardedDiv(kPath, ((W[T_sgn] * W[T_P1]) * DP[T_A]) * W[T_X],
                           "@sgn*@P1*@A*@X",
                           guardedSqrt(kPath, W[T_Tin] * 287, "287.0*@Tin"),
                           "sqrt(287.0*@Tin)");
    W[T_E] = (std::fabs(X[T_m]) * 1010) * W[T_drop];
    W[T_torque] = guardedDiv(kPath, W[T_E], "@E", W[T_om], "@om");
    W[T_TutClc] = W[T_Tin] - W[T_drop];
}

// Needs W[T_torque] from turbineFlow and the compressor's torque in W[C_torque] beforehand. The
// two are copied into adjacent slots because the loop reads them as a two-element array, with i
// counting from 1.
void shaftSpeed(const Eval& e)
{
    double* W = e.W;
    W[S_torques] = W[T_torque];
    W[S_torques + 1] = W[C_torque];
    W[S_sumtau] = 0;
    for (int i = 1; i <= 2; ++i) {
        enterCall("");
        // Each pass builds its own array temporary, so the marks are popped within the loop and
        // not after it.
        W[S_sumtau] = W[S_sumtau] + RealElement(RealTemporaryDense(&W[S_torques], 1, 2), i);
        PopAllMarks();
    }
    e.F[T_omega] = guardedDiv(kShaft, W[S_sumtau], "@sumtau", e.DP[S_J], "@J");
}

// Run turbineFlow first: the target TutClc is the last value it computes.
void turbineLagTut(const Eval& e)
{
    e.F[T_Tut] = lag(e, e.W[T_TutClc], {kPath, "TutClc"}, e.X[T_Tut], {kPath, "Tut"});
}

void turbineLagXs(const Eval& e) { e.F[T_xs] = upwind(e, T_xs, "xs", In_xs, Out_xs); }

// The target mClc has the sign of the flow, so the state m can pass through zero and go negative.
void turbineLagM(const Eval& e)
{
    e.F[T_m] = lag(e, e.W[T_mClc], {kPath, "mClc"}, e.X[T_m], {kPath, "m"});
}

}  // namespace brisa
