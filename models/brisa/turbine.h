/* turbine: the air-cycle machine's turbine (ECS.pack.turb) and its shaft in
 * the derivative section. */
#ifndef BRISA_TURBINE_H
#define BRISA_TURBINE_H

#include "families.h"

namespace brisa {

/* The outlet enthalpy h_Tx(30, Tut, xs, xw) into W[1316]; its frame stays. */
void turbineOutletEnthalpy(const Eval& e);

}  // namespace brisa

#endif /* BRISA_TURBINE_H */
