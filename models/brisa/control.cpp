/* control (brisa): the control blocks (see control.h). */
#include "control.h"

#include <cmath>

#include "../common/family/family.h"
#include "../common/sections/sections.h"

namespace brisa {

namespace {

// P must be a string literal, since the texts are built by literal concatenation. The expansion
// fills five fields in order: limit condition, upper relation and its crossing, lower relation and
// its crossing.
#define BRISA_LIMITER_TEXTS(P)                                                                  \
    P ".limiter.uMax >= " P ".limiter.uMin", P ".gainPID.y > " P ".limiter.uMax",              \
        "(" P ".gainPID.y) - (" P ".limiter.uMax)", P ".gainPID.y < " P ".limiter.uMin",       \
        "(" P ".gainPID.y) - (" P ".limiter.uMin)"

// The leading pair holds the upper and lower relation numbers. It must equal the pair near the end
// of the matching PidController, here 3 and 4.
constexpr PidLimiter kLimiterBleed = {3, 4, BRISA_LIMITER_TEXTS("ECS.bleed.PID")};
constexpr PidLimiter kLimiterTemp = {8, 9, BRISA_LIMITER_TEXTS("ECS.eTC.PID_Temp")};
constexpr PidLimiter kLimiterCabin = {14, 15, BRISA_LIMITER_TEXTS("ECS.cabin.PID1")};
constexpr PidLimiter kLimiterAvg = {5, 6, BRISA_LIMITER_TEXTS("ECS.cabin.aVGControl.PID")};

#undef BRISA_LIMITER_TEXTS

}  // namespace

/* Slots: path; X of I.y, D.x; DP of k, Ti, Td, uMax, uMin, wProp, wDer, Ni,
 * Nd, intStart, derStart; DP gains of addProp.k2, P.k, addPID.k1..k3,
 * addD.k2, addInt.k1..k3, addLimDiff.k1, k2; W of limiter.y, control error,
 * addProp.y, wProp, P.y, k, addPID.y, gainPID.y, D.y, uMax, uMin, addD.y,
 * wDer, I.k, intStart, addInt.y, D.k, D.T, derStart, zero-gain flag,
 * gainWindup.y, addLimDiff.y, gainWindup.k; relations; DP of Dzero.k. */
const PidController kPidBleed = {
    "ECS.bleed.PID", 63, -1,
    217, 218, -1, 220, 221, 222, -1, 224, -1, 226, -1,
    229, 230, 231, 232, 233, -1, 235, 236, 237, 238, 239,
    100, -1, 292, 293, 294, 295, 296, 297, -1, 298, 299, -1,
    -1, 304, 306, 307, -1, -1, -1, -1, 308, 309, 310,
    3, 4, 234, &kLimiterBleed};
// Has the derivative part that kPidBleed lacks; a -1 marks a slot the controller does not have.
// Here the control error and Dzero.k are absent, whereas kPidBleed has no D.x, Td or Nd.
const PidController kPidTemp = {
    "ECS.eTC.PID_Temp", 205, 206,
    320, 321, 322, 323, 324, 325, 326, 327, 328, 329, 330,
    332, 333, 334, 335, 336, 337, 339, 340, 341, 342, 343,
    834, -1, 869, 870, 871, 872, 873, 874, 875, 876, 877, 882,
    883, 884, 886, 887, 888, 889, 891, 892, 893, 894, 895,
    8, 9, -1, &kLimiterTemp};
// Laid out like kPidTemp: the DP slots are shifted by 411 and the W slots after limiter.y by 1887,
// so k moves from DP 320 to 731. This is a quick check when slots are renumbered.
const PidController kPidCabin = {
    "ECS.cabin.PID1", 655, 656,
    731, 732, 733, 734, 735, 736, 737, 738, 739, 740, 741,
    743, 744, 745, 746, 747, 748, 750, 751, 752, 753, 754,
    2540, -1, 2756, 2757, 2758, 2759, 2760, 2761, 2762, 2763, 2764, 2769,
    2770, 2771, 2773, 2774, 2775, 2776, 2778, 2779, 2780, 2781, 2782,
    14, 15, -1, &kLimiterCabin};
// Again the same layout, shifted from kPidCabin by 52 in DP and by 172 in W after limiter.y.
const PidController kPidAvg = {
    "ECS.cabin.aVGControl.PID", 696, 697,
    783, 784, 785, 786, 787, 788, 789, 790, 791, 792, 793,
    795, 796, 797, 798, 799, 800, 802, 803, 804, 805, 806,
    2723, -1, 2928, 2929, 2930, 2931, 2932, 2933, 2934, 2935, 2936, 2941,
    2942, 2943, 2945, 2946, 2947, 2948, 2950, 2951, 2952, 2953, 2954,
    5, 6, -1, &kLimiterAvg};

const PidLimiter kBleedLimiter = {
    1, 2, "ECS.bleed.limiter.uMax >= ECS.bleed.limiter.uMin",
    "ECU_HW.pRSOVInterface.u > ECS.bleed.limiter.uMax",
    "(ECU_HW.pRSOVInterface.u) - (ECS.bleed.limiter.uMax)",
    "ECU_HW.pRSOVInterface.u < ECS.bleed.limiter.uMin",
    "(ECU_HW.pRSOVInterface.u) - (ECS.bleed.limiter.uMin)"};

// The first three numbers are DP slots, the last is the state in X.
const FirstOrderRecord kFirstOrder = {"ECS.bleed.firstOrder", 201, 202, 203, 55};
const FirstOrderRecord kFirstOrderApu = {"ECS.bleed.firstOrderAPU", 209, 210, 211, 56};
const FirstOrderRecord kFirstOrderApu1 = {"ECS.bleed.firstOrderAPU1", 240, 241, 242, 64};

const ThresholdRecord kLessThreshold = {
    41, "ECS.bleed.lessThreshold.u < ECS.bleed.lessThreshold.threshold",
    "(ECS.bleed.lessThreshold.u)-(ECS.bleed.lessThreshold.threshold)"};

// Callback for the shared limiter code. The context is cast back without a check, so it must point
// to a live BrisaCall whose idemand and time are valid.
int limiterRelation(void* context, int i, const char* relationText, const char* crossingText,
                    double lhs, double rhs, int a, int b)
{
    const BrisaCall& e = *static_cast<const BrisaCall*>(context);
    return vrxRelationDecided(e.did, e.QZ, e.IUSER, *e.idemand, *e.time, i, lhs, rhs,
                              relationText, crossingText, a, b);
}

void pidBindSteps(const PidController& c, const BrisaCall& e, int form, int first, int last,
                  double* scratch)
{
    pidBind(&c, e.DP, e.W, scratch, form, first, last);
}

void pidOutput(const PidController& c, const BrisaCall& e, double uSet, double uMeas)
{
    pidOutputs(&c, PID_OUTPUT_HOMOTOPY, uSet, uMeas, e.X, e.DP, e.W, limiterRelations(e), e.did);
}

// Needs the same uSet and uMeas as the output call; otherwise the states would integrate a
// different error from the one behind the output.
void pidDerivative(const PidController& c, const BrisaCall& e, double uSet, double uMeas)
{
    pidDerivatives(&c, 0, uSet, uMeas, e.X, e.DP, e.W, e.F);
}

// Tests the same DP pair, 204 and 205, that the limiter output passes on.
void bleedLimiterCheck(const BrisaCall& e)
{
    pidCheckLimits(e.DP[204], e.DP[205], kBleedLimiter.condition);
}

void bleedLimiterOutput(const BrisaCall& e)
{
    e.W[269] = pidLimit(&kBleedLimiter, e.W[76], e.DP[204], e.DP[205], limiterRelations(e), e.did);
}

void firstOrderStart(const FirstOrderRecord& r, const BrisaCall& e) { e.X[r.y] = e.DP[r.yStart]; }

void firstOrderDerivative(const FirstOrderRecord& r, const BrisaCall& e, double u)
{
    // The state settles at k*u. With k 2, u 3, y 4 and T 0.5 the derivative is (6 - 4) / 0.5 = 4.
    e.F[r.y] = vrxPathDivide(r.path, e.DP[r.k] * u - e.X[r.y], "@k*@u-@y", e.DP[r.T], "@T");
}

namespace {
constexpr const char* kTransferFunction = "ECS.bleed.transferFunction";
}

// Must run before the start, output and derivative functions, which read the coefficients it
// leaves in W. The norm goes out only if the caller passes a pointer.
void transferFunctionBind(const BrisaCall& e, double* norm)
{
    const double* DP = e.DP;
    double* W = e.W;
    W[114] = DP[170];
    W[115] = DP[171];
    W[116] = vrxPathDivide(kTransferFunction, DP[170], "@bb[1]", DP[172], "@a[1]");
    const double s = vrxPathSqrt(kTransferFunction, DP[172] * DP[172] + DP[173] * DP[173],
                                 "@a[1]*@a[1]+@a[2]*@a[2]");
    if (norm) *norm = s;
    // Scale of the state. With a = (0.5, 4) it is 4; with a[2] zero or negligible it becomes 1, so
    // the output does not divide by zero and the derivative reduces to u / a[1], a plain
    // integrator.
    W[117] = DP[173] > 1e-13 * s ? DP[173] : 1.0;
}

// The state holds the scaled value, so the start parameter is multiplied by the scale here and
// divided out again in the output.
void transferFunctionStart(const BrisaCall& e) { e.X[16] = e.W[117] * e.DP[174]; }

// The direct share d*u plus the state's share. At rest with a[2] as the scale, x_scaled equals u
// and the sum reduces to bb[2] / a[2] * u.
double transferFunctionOutput(const BrisaCall& e, double u)
{
    const double* W = e.W;
    return W[116] * u + vrxPathDivide(kTransferFunction, (W[115] - W[116] * e.DP[173]) * e.X[16],
                                      "(@bb[2]-@d*@a[2])*@x_scaled[1]", W[117], "@a_end");
}

void transferFunctionDerivative(const BrisaCall& e, double u)
{
    e.F[16] = vrxPathDivide(kTransferFunction, e.W[117] * u - e.DP[173] * e.X[16],
                            "@a_end*ECS.bleed.PIDvalv.put.p-@a[2]*@x_scaled[1]", e.DP[172],
                            "@a[1]");
}

double lessThreshold(const ThresholdRecord& r, const BrisaCall& e, double u, double threshold)
{
    return vrxRelationStored(e.did, e.QZ, e.IUSER, r.relation, u, threshold, r.text,
                             r.crossingText, 1, 0)
               ? 1.0
               : 0.0;
}

// X[2] is the filtered ambient pressure from ambient.cpp, and W[1] the altitude that ambientRecord
// reads too. Each early return leaves the later relations unevaluated, so the order of the tests
// matters.
void cabinPressureReference(const BrisaCall& e)
{
    double* W = e.W;
    const double p = e.X[2];
    W[2793] = W[1] * 3.28084;
    const double alt = W[2793];
    // A canopy signal below 0.5 makes the reference plain ambient pressure at whatever altitude,
    // ahead of the altitude bands.
    if (vrxRelationStored(e.did, e.QZ, e.IUSER, 10, e.U[20], 0.5, "CanopyClosed < 0.5",
                          "(CanopyClosed)-(0.5)", 1, 0)) {
        W[2749] = p;
        return;
    }
    if (vrxRelationStored(e.did, e.QZ, e.IUSER, 11, alt, 5000,
                          "ECS.cabin.cabinPressureControlRef.alt < 5000",
                          "(ECS.cabin.cabinPressureControlRef.alt)-(5000)", 1, 0)) {
        W[2749] = p;
        return;
    }
    // By value, relation 12 holds whenever 11 fails. This branch is therefore left for stored
    // results that disagree, or for an altitude that is not a number.
    if (!vrxRelationStored(e.did, e.QZ, e.IUSER, 12, alt, 5000,
                           "ECS.cabin.cabinPressureControlRef.alt >= 5000",
                           "(ECS.cabin.cabinPressureControlRef.alt)-(5000)", 1, 1)) {
        W[2749] = p + 30000;
        return;
    }
    // Up to and including 40000, a pressure of 30000 gives 50000; above it, 15000 gives 45000. The
    // two formulas agree only at a pressure of 10000.
    W[2749] = vrxRelationStored(e.did, e.QZ, e.IUSER, 13, alt, 40000,
                                "ECS.cabin.cabinPressureControlRef.alt <= 40000",
                                "(ECS.cabin.cabinPressureControlRef.alt)-(40000)", 0, 1)
                  ? 0.5 * p + 35000
                  : p + 30000;
}

}  // namespace brisa

namespace brisa {

// Same as pidOutput but with 0 in place of the homotopy flag; it fills the same W slots.
void pidOutputUnblended(const PidController& c, const BrisaCall& e, double uSet, double uMeas)
{
    pidOutputs(&c, 0, uSet, uMeas, e.X, e.DP, e.W, limiterRelations(e), e.did);
}

// Writes the same W[269] as bleedLimiterOutput, so the later call wins. The instance pointer is
// left out of pidLimit, though the relations still reach it through e.
void bleedLimiterOutputUnblended(const BrisaCall& e)
{
    e.W[269] = pidLimit(&kBleedLimiter, e.W[76], e.DP[204], e.DP[205], limiterRelations(e),
                        nullptr);
}

}  // namespace brisa
