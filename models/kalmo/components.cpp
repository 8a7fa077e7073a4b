/* components (kalmo): pipe, heat exchanger, pump, accumulator and sources;
 * see components.h. */
#include "components.h"

extern "C" {

void kalmoFrameBegin(const char*) {}
void kalmoFrameEnd(void) {}
double kalmoSelectMedium(const double* DP, double selector)
{
    return selector == 1 ? DP[14] : selector == 2 ? DP[15] : selector == 3 ? DP[16] : DP[17];
}

const KalmoPipe kalmoPipeA = {};
const KalmoPipe kalmoPipeB = {};
const KalmoPipe kalmoPipeC = {};

void kalmoPipeMedium(const KalmoPipe*, const double*, double*) {}
void kalmoPipeGeometry(const KalmoPipe*, const double*, double*) {}
void kalmoPipeVolume(const KalmoPipe*, const double*, double*) {}
void kalmoPipeAout(const KalmoPipe*, const double*, double*) {}
void kalmoPipeText(const KalmoPipe*, const double*, double*) {}
void kalmoPipeDp(const KalmoPipe*, const double*, double*) {}
void kalmoPipeCorrelations(const KalmoPipe*, const double*, const double*, double*) {}
void kalmoPipeInitDelayTime(const KalmoPipe*, double*, const double*, const double*) {}
void kalmoPipeInitTextFd(const KalmoPipe*, double*, const double*, const double*) {}
void kalmoPipeFlowLaw(const KalmoPipe*, const double*, double*, double*) {}
void kalmoPipeDerM(const KalmoPipe*, const double*, const double*, const double*, double*,
                   const double*) {}
void kalmoPipeDerRe(const KalmoPipe*, const double*, const double*, const double*, double*,
                    const double*) {}
void kalmoPipeDerDpg(const KalmoPipe*, const double*, const double*, const double*, double*,
                     const double*) {}
void kalmoPipeDerDelayTime(const KalmoPipe*, const double*, const double*, const double*,
                           double*, const double*) {}
void kalmoPipeDerTw(const KalmoPipe*, const double*, const double*, const double*, double*,
                    double*, int) {}
void kalmoPipeDerTextFd(const KalmoPipe*, const double*, const double*, double*, double*, double*,
                        int) {}
void kalmoPipeDerH(const KalmoPipe*, const double*, const double*, double*, double, int) {}
void kalmoPipeVelocity(const KalmoPipe*, const double*, const double*, double*) {}

void kalmoHexProperties(const double*, const double*, double*, int) {}
void kalmoHexLag(int, const double*, const double*, const double*, double*, const double*) {}
void kalmoHexEffectiveness(const double*, double*) {}
void kalmoHexTemperatureDerivatives(const double*, const double*, double*, double*, double*, int) {}

void kalmoPumpHydraulics(const double*, const double*, double*, double*) {}
void kalmoPumpEnergy(VRXInstanceData*, const double*, const double*, double*, double*, double*,
                     const int*) {}
void kalmoPumpBodyDerivative(const double*, const double*, double*) {}

void kalmoAccumulator(VRXInstanceData*, const double*, const double*, const double*, double*,
                      double*, double*, const int*, int, const double*) {}

void kalmoCoolinPackAirEnthalpy(double*) {}
void kalmoCoolinPackAirPressure(const double*, const double*, double*, double*, const double*,
                                const double*, double*) {}
void kalmoCoolinPackAirEnthalpyLag(const double*, const double*, const double*, double*,
                                   const double*) {}
void kalmoPhSrcEnthalpyLag(const double*, const double*, const double*, double*, const double*) {}

}  // extern "C"
