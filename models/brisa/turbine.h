/* turbine: the air-cycle machine's turbine (ECS.pack.turb) and its shaft in
 * the derivative section. The turbine's inlet temperature blends the two
 * sides' temperatures smoothly through the pressure difference; its flow
 * follows a nozzle law above and below the critical pressure ratio. */
#ifndef BRISA_TURBINE_H
#define BRISA_TURBINE_H

#include "families.h"

namespace brisa {

/* The outlet enthalpy h_Tx(30, Tut, xs, xw) into W[1316]; its frame stays. */
void turbineOutletEnthalpy(const Eval& e);

/* The turbine from dP to TutClc with its xw lag first, the shaft's torque
 * sum and der(speed), der(Tut) and the xs lag. */
void turbineAndShaft(const Eval& e);

/* der(m) towards mClc. */
void turbineFlowLag(const Eval& e);

}  // namespace brisa

#endif /* BRISA_TURBINE_H */
