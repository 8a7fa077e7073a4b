/* valve: the valve, the check valve, the valve actuator and its PWM
 * controller (see families.h). The opening follows its target through a
 * damped second-order lag and is not clamped itself; only the target is. */
#include "families.h"

#include <cmath>

#include "../common/quorlen/quorlen.h"

namespace brisa {

namespace {

// Offsets from the record's dp. PAR_damp is read only for check valves; a commanded valve takes
// its damping from the shared cd.damp.
enum ValveParameter { PAR_mediumIndex, PAR_A, PAR_z, PAR_ARmin, PAR_damp };

/* AR*A*sqrt(2*rho)*q/(q^2+DPlin^2)^0.25: the orifice law, linear near q = 0.
 * The root is taken before the power. */
double orificeFlow(const ValveRecord& v, const Eval& e, double rho, double q)
{
    // For q far above DPlin the quotient tends to sqrt(|q|) with the sign of q, so q = 10000 gives
    // about 100. Near zero it tends to q/sqrt(DPlin), whose finite slope avoids the infinite one
    // of a plain root. DPlin must not be zero, or q = 0 would divide by zero.
    const double DPlin = e.DP[CD_DPLIN];
    const double numerator =
        e.X[v.x + VALVE_AR] * e.DP[v.dp + PAR_A] * guardedSqrt(v.path, 2 * rho, "2*@rho") * q;
    const double denominator =
        guardedPow(v.path, q * q + DPlin * DPlin, "@q^2+cd.DPlin^2", 0.25, "0.25");
    return guardedDiv(v.path, numerator, "@AR*@A*sqrt(2*@rho)*@q", denominator,
                      "(@q^2+cd.DPlin^2)^0.25");
}

// Opens a call frame and leaves it open; both opening functions close it only after der(vAR). The
// medium and pmean slots must be filled before this call.
void density(const ValveRecord& v, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    enterCall(v.rhoText);
    W[valveW(v, VALVE_rho)] =
        Quorlen_Med_rhox_0hpx(vrxIntegerPart(W[valveW(v, VALVE_medium)]), X[v.x + VALVE_h],
                              W[valveW(v, VALVE_pmean)], X[v.x + VALVE_xs], X[v.x + VALVE_xw]);
}

void checkValveOpening(const ValveRecord& v, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    const double pa = W[valveW(v, VALVE_pa)], pb = W[valveW(v, VALVE_pb)];
    const int ARClc = valveW(v, VALVE_ARClc), Dp = valveW(v, VALVE_Dp), q = valveW(v, VALVE_q);
    W[ARClc] = 0;
    W[valveW(v, VALVE_medium)] = mediumEntry(DP, v.dp + PAR_mediumIndex);
    W[valveW(v, VALVE_pmean)] = (pa + pb) * 0.5;
    density(v, e);
    W[Dp] = pa - pb;
    // The target is either 1 or ARmin, with nothing between. The second-order lag below turns this
    // step into a gradual movement of AR.
    W[ARClc] = relation(e, v.relOpen, W[Dp], DP[CD_DPLIN], v.relOpenText, v.crossOpenText, 0, 0)
                   ? 1
                   : DP[v.dp + PAR_ARmin];
    W[q] = guardedDiv(v.path, W[Dp], "@Dp", DP[v.dp + PAR_z], "@z");
    W[valveW(v, VALVE_mClc)] = orificeFlow(v, e, W[valveW(v, VALVE_rho)], W[q]);
    // Together with der(AR) = vAR this settles at AR = ARClc and vAR = 0. From AR = 0.4 at rest
    // with a target of 1, vAR starts to grow at 0.6/Timp.
    e.F[v.x + VALVE_vAR] =
        guardedDiv(v.path, W[ARClc] - X[v.x + VALVE_AR] - DP[v.dp + PAR_damp] * X[v.x + VALVE_vAR],
                   "@ARClc-@AR-@damp*@vAR", DP[CD_TIMP], "cd.Timp");
    leaveCall();
    e.F[v.x + VALVE_AR] = X[v.x + VALVE_vAR];
}

}  // namespace

// Maps a slot to its index in W. A commanded valve stores its slots in enum order, while a check
// valve uses the table: slot 3, for example, lies at v.w + 2. The slot with no place in a check
// valve gives -1, which must never be used to index W. Adding or reordering slots means changing
// the table too.
int valveW(const ValveRecord& v, ValveSlot s)
{
    if (!v.check) return v.w + s;
    /* pa, pb, medium, q, Dp, rho, ARClc, pmean, mClc */
    static const int kCheck[] = {0, 1, -1, 2, 3, 4, 5, 7, 8, 6};
    return kCheck[s] < 0 ? -1 : v.w + kCheck[s];
}

// Needs pa and pb in W, and for a commanded valve the opening command u as well. Everything the
// flow lag and valveUpwind read, mClc and Dp, is stored here, so this runs before them.
void valveOpening(const ValveRecord& v, const Eval& e)
{
    if (v.check) {
        checkValveOpening(v, e);
        return;
    }
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    const double pa = W[valveW(v, VALVE_pa)], pb = W[valveW(v, VALVE_pb)];
    W[valveW(v, VALVE_medium)] = mediumEntry(DP, v.dp + PAR_mediumIndex);
    W[valveW(v, VALVE_pmean)] = (pa + pb) * 0.5;
    density(v, e);
    /* min(max(u, ARmin), 1): a NaN command gives ARmin. */
    const double u = W[valveW(v, VALVE_u)], ARmin = DP[v.dp + PAR_ARmin];
    // The order of the operands matters: with ARmin > u ? ARmin : u a NaN would pass through, and
    // the next clamp would turn it into 1, fully open. For ordinary values, u = 1.3 gives 1 and u
    // below ARmin gives ARmin.
    const double bounded = u > ARmin ? u : ARmin;
    const int ARClc = valveW(v, VALVE_ARClc), Dp = valveW(v, VALVE_Dp), q = valveW(v, VALVE_q);
    W[ARClc] = 1 > bounded ? bounded : 1;
    W[Dp] = pa - pb;
    W[q] = guardedDiv(v.path, W[Dp], "@Dp", DP[v.dp + PAR_z], "@z");
    W[valveW(v, VALVE_mClc)] = orificeFlow(v, e, W[valveW(v, VALVE_rho)], W[q]);
    e.F[v.x + VALVE_vAR] =
        guardedDiv(v.path, W[ARClc] - X[v.x + VALVE_AR] - DP[CD_DAMP] * 0.02 * X[v.x + VALVE_vAR],
                   "@ARClc-@AR-0.02*(cd.damp*@vAR)", DP[CD_TIMP], "cd.Timp");
    // Closes the frame that density() opened.
    leaveCall();
    e.F[v.x + VALVE_AR] = X[v.x + VALVE_vAR];
}

// Uses the mClc stored by valveOpening, so it must come after it in the same evaluation.
void valveFlowLag(const ValveRecord& v, const Eval& e)
{
    e.F[v.x + VALVE_m] = lag(e, e.W[valveW(v, VALVE_mClc)], {v.path, "mClc"}, e.X[v.x + VALVE_m],
                             {v.path, "m"});
}

void valveUpwind(const ValveRecord& v, const Eval& e, ValveState s, double a, Ref aName,
                 double b, Ref bName)
{
    // The enum value s picks both the state and its name here, so this list has to stay in the
    // order of ValveState. A mismatch would leave the derivative right but give the lag the wrong
    // name.
    static const char* const kMember[] = {"AR", "m", "h", "xw", "xs", "vAR"};
    const bool fromA =
        relation(e, v.rel, e.W[valveW(v, VALVE_Dp)], 0, v.relText, v.crossText, 1, 1);
    e.F[v.x + s] = fromA ? lag(e, a, aName, e.X[v.x + s], {v.path, kMember[s]})
                         : lag(e, b, bName, e.X[v.x + s], {v.path, kMember[s]});
}

/* ---- PWM controller and actuator ----------------------------------------- */

void pwmController(const PwmRecord& c, const Eval& e, double potentiometer)
{
    double* W = e.W;
    const double* DP = e.DP;
    // The command and the potentiometer reading are weighted by the second and third parameters,
    // and the sum is scaled by the first before it enters the table. The table's ID must already
    // be in W.
    W[c.w + PWM_sum] = DP[c.dp + 1] * e.U[c.command] + DP[c.dp + 2] * potentiometer;
    W[c.w + PWM_gain] = DP[c.dp] * W[c.w + PWM_sum];
    enterCall(c.lookupText);
    W[c.w + PWM_value] = Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(
        CrvStruc0_construct(vrxIntegerPart(W[c.w + PWM_tableID])), 1, W[c.w + PWM_gain]);
    leaveCall();
    W[c.w + PWM_product] = W[c.w + PWM_value] * e.U[c.factor];
}

namespace {

enum ActuatorParameter { PAR_posLow, PAR_posHigh, PAR_ULow, PAR_UHigh, PAR_k };

}  // namespace

void actuatorDrive(const ActuatorRecord& a, const Eval& e, double product)
{
    double* W = e.W;
    const double y = e.X[a.y];
    double v = product;
    // The fault mode is a single number that the functions below also test: 1 overrides the drive,
    // 2 the potentiometer, 3 the open switch and 4 the closed switch. At most one of these faults
    // is active per actuator.
    if (W[a.faultMode] == 1) {
        /* The drive runs to the override angle, clamped to its range, at
         * most at full speed. */
        const double lower = W[a.w + ACT_targetMin], upper = W[a.w + ACT_targetMax];
        const double overrideAngle = e.DP[a.override_];
        double t = lower > overrideAngle ? lower : overrideAngle;
        t = t > upper ? upper : t;
        // Proportional within 0.1 of the target and saturated beyond it: y = 50 with t = 50.05
        // gives 0.5, while t = 40 gives -100, cut to -1.
        v = -10 * (y - t);
        v = -1 > v ? -1 : v;
        v = v > 1 ? 1 : v;
    }
    const double request = W[a.w + ACT_request] = v;
    double& dy = e.F[a.y];
    // Motion stops only when the angle is at the end and the request points further outward; a
    // request back into the range falls through and moves the drive. The request's relation is
    // evaluated only if the angle's relation holds, so merging or reordering the tests changes
    // which relations are evaluated.
    if (relation(e, a.rel, y, W[a.w + ACT_lower], a.relTexts[0], a.crossTexts[0], 1, 0) &&
        relation(e, a.rel + 1, request, 0, a.relTexts[1], a.crossTexts[1], 1, 0)) {
        dy = 0;
        return;
    }
    if (relation(e, a.rel + 2, y, W[a.w + ACT_upper], a.relTexts[2], a.crossTexts[2], 0, 0) &&
        relation(e, a.rel + 3, request, 0, a.relTexts[3], a.crossTexts[3], 0, 0)) {
        dy = 0;
        return;
    }
    dy = W[a.w + ACT_k] * request;
}

void actuatorPotentiometer(const ActuatorRecord& a, const Eval& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    // Fault mode 2 replaces only the measured angle; the real angle y and its derivative are left
    // alone.
    const double measured = W[a.w + ACT_measured] =
        W[a.faultMode] == 2 ? DP[a.override_] : e.X[a.y];
    const double ULow = DP[a.dp + PAR_ULow], UHigh = DP[a.dp + PAR_UHigh];
    const double posLow = DP[a.dp + PAR_posLow], posHigh = DP[a.dp + PAR_posHigh];
    // A linear map that is not clamped, so an angle outside posLow to posHigh gives a voltage
    // outside the range. With angles 0 to 90 and voltages 1 to 5, a measured 45 gives 3.
    const double voltage =
        ULow + guardedDiv(a.path, (UHigh - ULow) * (measured - posLow),
                          "(@potentiometer.UHigh-@potentiometer.ULow)*(@fault_Potentiometer."
                          "V_POS_MEAS-@potentiometer.posLow)",
                          posHigh - posLow, "@potentiometer.posHigh-@potentiometer.posLow");
    (a.voltageInW ? W : e.Y)[a.voltage] = voltage;
}

namespace {

bool openRelation(const ActuatorRecord& a, const Eval& e)
{
    return relation(e, a.relOpen, e.X[a.y], a.openThreshold, a.openText, a.openCross, 0, 0);
}

}  // namespace

// W keeps the switch's real state, and fault mode 3 changes only the output.
void actuatorOpenSwitch(const ActuatorRecord& a, const Eval& e)
{
    double* W = e.W;
    W[a.w + ACT_open] = openRelation(a, e) ? 1 : 0;
    e.Y[a.openOut] = W[a.faultMode] == 3 ? e.DP[a.override_] : W[a.w + ACT_open];
}

void actuatorClosedSwitch(const ActuatorRecord& a, const Eval& e)
{
    double* W = e.W;
    // The open relation is tested first, and the closed one is evaluated only when it fails, so
    // the two stored states are never both 1. The outputs can still both be set under a fault.
    if (openRelation(a, e))
        W[a.w + ACT_closed] = 0;
    else
        W[a.w + ACT_closed] = relation(e, a.relClosed, e.X[a.y], a.closedThreshold, a.closedText,
                                       a.closedCross, 1, 0)
                                  ? 1
                                  : 0;
    e.Y[a.closedOut] = W[a.faultMode] == 4 ? e.DP[a.override_] : W[a.w + ACT_closed];
}

// Must run before actuatorBind, which reads the two angle limits from W.
void actuatorConstants(const ActuatorRecord& a, const Eval& e)
{
    double* W = e.W;
    W[a.w + ACT_four] = 4;
    W[a.w + ACT_one] = 1;
    W[a.w + ACT_angleMin] = a.angleMin;
    W[a.w + ACT_angleMax] = a.angleMax;
}

// Spreads the limits and the gain to the slots that actuatorDrive and actuatorOpening read, so it
// has to run before them. With limits 0 and 90 the start angle is 9, and the thresholds are 89 for
// open and 1 for closed. The switch functions take their thresholds from the record, not from
// these slots.
void actuatorBind(const ActuatorRecord& a, const Eval& e)
{
    double* W = e.W;
    const double L = W[a.w + ACT_angleMin], U = W[a.w + ACT_angleMax];
    W[a.w + ACT_targetMax] = U;
    W[a.w + ACT_targetMin] = L;
    W[a.w + ACT_k] = e.DP[a.dp + PAR_k];
    W[a.w + ACT_lower] = L;
    W[a.w + ACT_upper] = U;
    W[a.w + ACT_start] = L + 0.1 * U;
    W[a.w + ACT_openThreshold] = U - 1;
    W[a.w + ACT_closedThreshold] = L + 1;
    W[a.w + ACT_maxOpening] = U;
    W[a.w + ACT_angleMaxCopy] = U;
}

// Turns the angle into a fraction of the largest opening, 45 of 90 giving 0.5. It is not bounded
// here; valveOpening does that.
double actuatorOpening(const ActuatorRecord& a, const Eval& e)
{
    return guardedDiv(a.path, e.X[a.y], "@limIntegrator.y", e.W[a.w + ACT_maxOpening],
                      "@degToOpenRatio.ValveMaxOpening.k");
}

// The order is fixed: the command u feeds the opening, and the opening's mClc feeds the flow lag.
// It suits only a valve whose block has a place for u.
void valveCore(const ValveRecord& v, const ActuatorRecord& a, const Eval& e)
{
    e.W[valveW(v, VALVE_u)] = actuatorOpening(a, e);
    valveOpening(v, e);
    valveFlowLag(v, e);
}

}  // namespace brisa
