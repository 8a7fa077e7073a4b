/* equations_21 (brisa): the last part. In the derivative section the cabin
 * pressure controller with the two cabin valves it drives, the cabin nodes,
 * the cabin outlet and its ram outlet, and the cabin pipe's flow; then the
 * level-3 section with the figures no derivative needs (exchanger
 * effectiveness and heat flows, controller errors, the transfer function's
 * state, the potentiometer voltage, the separator's temperature); then the
 * closing of every call: the section flag back to 1, the check of the
 * structural values and the release of the array temporaries. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/quorlen/quorlen.h"
#include "../common/sections/sections.h"
#include "kxruntime_glue.h"

namespace brisa {

namespace {

constexpr const ValveRecord& kV15 = valve("ECS.cabin.v15HAM");
constexpr const ValveRecord& kV16 = valve("ECS.cabin.v16HAM");
constexpr const ActuatorRecord& kDistrBActuator = actuator("ECS.distribution.vDistrB.actuator");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");

/* ---- the derivative section's block ---------------------------------------- */

void cabin(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    pidOutputs(&kPidCabin, 0, W[2495], W[2749], X, DP, W, limiterRelations(e), e.did);
    valveOpening(kV15, e);
    valveFlowLag(kV15, e);
    /* the second valve takes the same command */
    W[2783] = W[2495];
    W[2784] = W[2539];
    W[2785] = W[2540];
    valveOpening(kV16, e);
    valveFlowLag(kV16, e);
    pidDerivative(kPidCabin, e, W[2495], W[2749]);
    cabinOutletNodes(e);
}

/* ---- the level-3 section ---------------------------------------------------- */

void levelThree(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    W[110] = guardedDiv("ECS.bleed.transferFunction", X[16], "@x_scaled[1]", W[117], "@a_end");
    W[286] = W[285] - W[108];
    hexFigures(kSecHex, e);
    W[863] = DP[344] - W[811];
    hexFigures(kPriHex, e);
    hexFigures(kPackHex, e);
    hexFigures(kCondenser, e);
    enterCall("Quorlen.Med.T_hx(ECS.pack.waterSep2_1.medium, ECS.pack.waterSep2_1.h, "
              "ECS.pack.waterSep2_1.xs, ECS.pack.waterSep2_1.xw)");
    W[1757] = Quorlen_Med_Tx_0hx(vrxIntegerPart(W[1755]), X[410], X[412], X[411]);
    leaveCall();
    actuatorPotentiometer(kDistrBActuator, e);
    W[2750] = W[2495] - W[2749];
    W[2922] = W[2921] - W[2659];
}

}  // namespace

}  // namespace brisa

/* The derivative block only while its section is on; the level-3 section
 * when its condition holds; the closing on every call the guard lets in. */
extern "C" void equations_21(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        if (did->sectionActive) cabin(e);
        if (vrxSectionLevel(did, 3, *idemand, *icall)) {
            *icall = 3;
            levelThree(e);
        }
        vrxEndOfCall(idemand, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did,
                     initializeDataNew);
    }
    vrxPartEpilogue(did, QiErr);
}
