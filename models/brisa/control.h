/* control (brisa): the control blocks of the environmental-control model,
 * each family written once over an instance record: the four PID
 * controllers with limiter (models/common/pid), the stand-alone limiter,
 * the first-order lags, the transfer function, the less-than threshold, the
 * switch and the cabin-pressure reference schedule.
 *
 * Texts of relations are ready-made literals of the instance records, so
 * they outlive every statement; texts of guarded divisions are path
 * templates expanded only when the guard fails. The equation parts place
 * the calls; nothing here keeps state, and a failing guard leaves by the
 * runtime's model error. */
#ifndef BRISA_CONTROL_H
#define BRISA_CONTROL_H

#include "kxmodel.h"
#include "../common/pid/pid.h"

namespace brisa {

/* ---- gains and sums ---------------------------------------------------- */

inline double gain(double k, double u) { return k * u; }
inline double sum2(double k1, double u1, double k2, double u2) { return k1 * u1 + k2 * u2; }
inline double sum3(double k1, double u1, double k2, double u2, double k3, double u3)
{
    return k1 * u1 + k2 * u2 + k3 * u3;
}

/* ---- PID controllers and the limiter ----------------------------------- */

extern const PidController kPidBleed;  /* ECS.bleed.PID, without derivative action */
extern const PidController kPidTemp;   /* ECS.eTC.PID_Temp */
extern const PidController kPidCabin;  /* ECS.cabin.PID1 */
extern const PidController kPidAvg;    /* ECS.cabin.aVGControl.PID */

/* The relation pattern of the limiters: the runtime decides the relation at
 * every call and writes its indicators. Context: the part's BrisaCall. */
int limiterRelation(void* context, int i, const char* relationText, const char* crossingText,
                    double lhs, double rhs, int a, int b);
inline PidRelation limiterRelations(const BrisaCall& e)
{
    return PidRelation{nullptr, const_cast<BrisaCall*>(&e), limiterRelation};
}

/* Binding steps first to last (PidBindStep) of a controller in a form
 * (PID_BIND_CHECK, PID_BIND_DT_QUOTIENT); scratch receives 1/Nd and |D.k|. */
void pidBindSteps(const PidController& c, const BrisaCall& e, int form, int first, int last,
                  double* scratch = nullptr);
/* Steps 1 to 6 of the output: the limiter through the homotopy operator. */
void pidOutput(const PidController& c, const BrisaCall& e, double uSet, double uMeas);
/* Steps 7 to 9: tracking, integrator input, der(I.y) and der(D.x). */
void pidDerivative(const PidController& c, const BrisaCall& e, double uSet, double uMeas);

/* ECS.bleed.limiter: the consistency check of its parameters and its output. */
extern const PidLimiter kBleedLimiter;
void bleedLimiterCheck(const BrisaCall& e);
/* Output W[269] from the input W[76]. */
void bleedLimiterOutput(const BrisaCall& e);

/* ---- first order -------------------------------------------------------- */

struct FirstOrderRecord {
    const char* path;
    int k, T, yStart; /* DP */
    int y;            /* X and F */
};
extern const FirstOrderRecord kFirstOrder;     /* ECS.bleed.firstOrder */
extern const FirstOrderRecord kFirstOrderApu;  /* ECS.bleed.firstOrderAPU */
extern const FirstOrderRecord kFirstOrderApu1; /* ECS.bleed.firstOrderAPU1 */

/* y = yStart. */
void firstOrderStart(const FirstOrderRecord& r, const BrisaCall& e);
/* der(y) = (k*u - y)/T. */
void firstOrderDerivative(const FirstOrderRecord& r, const BrisaCall& e, double u);

/* ---- transfer function (ECS.bleed.transferFunction) ---------------------- */

/* bb[1], bb[2], d and a_end; norm (may be null) receives sqrt(a1^2 + a2^2). */
void transferFunctionBind(const BrisaCall& e, double* norm);
/* x_scaled[1] = a_end*xStart. */
void transferFunctionStart(const BrisaCall& e);
/* The output for the input u (W[99], ECS.bleed.PIDvalv.put.p). */
double transferFunctionOutput(const BrisaCall& e, double u);
/* der(x_scaled[1]) for the input u. */
void transferFunctionDerivative(const BrisaCall& e, double u);

/* ---- threshold, switch, cabin-pressure reference ----------------------- */

struct ThresholdRecord {
    int relation;
    const char* text;
    const char* crossingText;
};
extern const ThresholdRecord kLessThreshold; /* ECS.bleed.lessThreshold, relation 41 */

/* u < threshold, decided at events: 1.0 or 0.0. */
double lessThreshold(const ThresholdRecord& r, const BrisaCall& e, double u, double threshold);

/* The first input when the control is non-zero, else the second. */
inline double switchValue(double control, double whenTrue, double whenFalse)
{
    return control != 0.0 ? whenTrue : whenFalse;
}

/* ECS.cabin.cabinPressureControlRef: alt W[2793] from the altitude W[1],
 * relations 10 to 13 on the canopy U[20] and alt, output W[2749] from the
 * ambient pressure X[2]. */
void cabinPressureReference(const BrisaCall& e);

}  // namespace brisa

/* ---- added for the derivative section ----------------------------------- */

namespace brisa {

/* Steps 1 to 6 of the output without the homotopy blend (derivative
 * section). */
void pidOutputUnblended(const PidController& c, const BrisaCall& e, double uSet, double uMeas);
/* ECS.bleed.limiter's output W[269] from W[76], without the homotopy
 * blend. */
void bleedLimiterOutputUnblended(const BrisaCall& e);

}  // namespace brisa

#endif /* BRISA_CONTROL_H */
