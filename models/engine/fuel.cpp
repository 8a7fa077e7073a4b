/* fuel (engine): the generated functions of the fuel-consumption sub-model:
 * the record constructor of the table handle and the air-density function of
 * the model's own library. The 2-D table object it reads (common/tables) lives
 * in external-object slot 0 of the instance; its handle, the slot number, is
 * kept in a Real model variable. No state of its own. */
#include "kxmodel.h"

#include "../common/quorlen/quorlen_frame.h"

#include "kxruntime.h"
#include "kxruntime_math.h"

namespace {

/* Every generated function below keeps a frame of its own on the thread's
 * function-name stack while it runs (quorlen_frame.h). */
using quorlen::FunctionFrame;
using quorlen::enterFunction;
using quorlen::leaveFunction;

}  // namespace

extern "C" {

int CrvStruc0_construct(int handle)
{
    FunctionFrame f;
    enterFunction(f, "CrvStruc0_construct");
    leaveFunction(f);
    return handle;
}

double Vestra_PhysicalSystem_SubModels_BleedPackage_FuelConsumption_Functions_rhox_0T(
    double, double Tamb, double Pamb)
{
    FunctionFrame f;
    enterFunction(f, "Vestra.PhysicalSystem.SubModels.BleedPackage.FuelConsumption.Functions.rho_T");
    const double Rspec = 287;
    const double rho = divGuarded(Pamb, "Pamb", Rspec * Tamb, "Rspec*Tamb");
    leaveFunction(f);
    return rho;
}

}  // extern "C"
