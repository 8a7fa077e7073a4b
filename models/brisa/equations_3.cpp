/* equations_3 (brisa): the rest of the parameter-dependent values of the
 * initialisation problem and the state starts, the six PWM tables again
 * with the fault modes between them, the initialisation of the control
 * layer (relations 1 to 6 and 8 to 15) and the potentiometer outputs. */
#include "initial.h"

#include "../common/sections/sections.h"

namespace {

using namespace brisa;

// Runs before the table loop of equations_3, which matters because the control layer later reads
// W[77] from here. Within the block, derived slots follow their sources.
void initialEquationContinued(const BrisaCall& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    pidBindSteps(kPidCabin, e, 0, PID_BIND_TRACKING, PID_BIND_TRACKING);
    bindCabinOutletAreas(e);
    pidBindSteps(kPidAvg, e, PID_BIND_CHECK | PID_BIND_DT_QUOTIENT, PID_BIND_WP, PID_BIND_DX0);
    pidBindSteps(kPidAvg, e, 0, PID_BIND_TRACKING, PID_BIND_TRACKING);
    bindConsumerAreas(e);
    bindConsumerNodeStarts(e);
    // The cabin and average controllers have their tracking step bound above before this step; the
    // temperature controller gets only this one here.
    for (const PidController* c : {&kPidTemp, &kPidCabin, &kPidAvg})
        pidBindSteps(*c, e, 0, PID_BIND_ZERO_GAIN, PID_BIND_ZERO_GAIN);
    for (int onFileRead : {22, 32, 42, 52, 62, 72}) W[onFileRead] = 1.0;
    W[1104] = DP[390] - DP[389];
    W[514] = DP[281] - DP[280];
    W[1057] = 500 * DP[384];
    W[1255] = DP[416] / 2;
    W[1253] = DP[415] / 2;
    W[1254] = 0.07 * DP[415];
    // Needs W[1253] and W[1254] from the lines above, so it grows with the square of DP[415]: 0.1
    // gives 0.05 * 6.28 * 0.007 = 0.002198.
    W[1257] = W[1253] * 6.28 * W[1254];
    W[1454] = 500 * DP[451];
    W[1542] = 500 * DP[467];
    W[467] = 500 * DP[275];
    W[1256] = W[1255] * 6.28 * DP[417];
    fillDensity(e);
    e.Y[10] = DP[146];
    e.Y[11] = DP[147];
    e.Y[12] = DP[148];
    W[77] = roundToInteger(DP[158]);
    // Only a rounded mode of 2 gives 0; modes 0, 1 and 3 all give 1.
    W[78] = W[77] == 1 ? 1.0 : (W[77] != 2 ? 1.0 : 0.0);
    // These four repeat the products already put in W[467], W[1057], W[1454] and W[1542]; a
    // changed factor has to change in both slots of a pair.
    W[468] = 500 * DP[275];
    W[1058] = 500 * DP[384];
    W[1455] = 500 * DP[451];
    W[1543] = 500 * DP[467];
    startEnthalpyStates(e, W[87]);
    startNodeStates(e);
    transferFunctionStart(e);
    double* X = e.X;
    X[559] = W[2297];
    X[560] = W[2296];
    X[564] = W[2292];
    X[565] = W[2291];
    W[355] = mediumOf(e, 252);
    W[407] = mediumOf(e, 261);
    W[82] = roundToInteger(DP[154]);
}

/* The mixing node between the eTC valve and the temperature sensor; its
 * der(vp) comes later, the block's end clears the frame of its T call. */
void sensorNode(const BrisaCall& e)
{
    static constexpr const NodeRecord& n = node("ECS.eTC.nodeTempPressSens1");
    const double* X = e.X;
    // Inflow counts positive, so the third port's state is negated. Entry i of mx belongs to entry
    // i of streams, and each stream takes its last two states in swapped index order.
    const double mx[3] = {X[207], X[195], -X[506]};
    const NodeStream streams[3] = {{X[209], X[211], X[210]},
                                   {X[196], X[198], X[197]},
                                   {X[507], X[509], X[508]}};
    nodeFlows(n, e, mx);
    nodeMix(n, e, streams);
    leaveCall();
}

void controlLayer(const BrisaCall& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    const double* X = e.X;
    W[1018] = mediumOf(e, 372);
    W[1019] = mediumOf(e, 373);
    W[428] = mediumOf(e, 263);
    W[429] = mediumOf(e, 264);
    W[1503] = mediumOf(e, 455);
    W[1504] = mediumOf(e, 456);
    W[1415] = mediumOf(e, 439);
    W[1416] = mediumOf(e, 440);
    W[79] = roundToInteger(DP[159]);
    W[80] = roundToInteger(DP[150]);
    W[1755] = mediumOf(e, 503);
    // Stored negated because packInlet in part 4 negates it again: X[506] = 0.4 leaves the sensor
    // node as -0.4 and enters the pack inlet node as +0.4.
    W[819] = -X[506];
    W[2495] = X[593];
    W[2592] = X[624];
    W[76] = W[77] == 1 ? DP[149] : e.U[14];
    bleedLimiterOutput(e);
    W[1] = e.U[16];
    W[99] = X[22];
    // The set value rides on X[2]: with X[2] = 100000 it is 800000 when DP[810] exceeds 0.5,
    // otherwise 3100000. Part 5 reuses W[285] and W[108] for the same controller's derivative.
    W[285] = DP[810] > 0.5 ? X[2] + 700000 : X[2] + 3000000;
    W[108] = transferFunctionOutput(e, W[99]);
    pidOutput(kPidBleed, e, W[285], W[108]);
    W[817] = X[207];
    W[2659] = X[639];
    // Reads W[2592], so the copy of X[624] above must come first.
    W[2921] = DP[807] * DP[809] + DP[808] * W[2592];
    pidOutput(kPidAvg, e, W[2921], W[2659]);
    W[818] = X[195];
    sensorNode(e);
    pidOutput(kPidTemp, e, DP[344], W[811]);
    cabinPressureReference(e);
    pidOutput(kPidCabin, e, W[2495], W[2749]);
}

void potentiometers(const BrisaCall& e)
{
    actuatorPotentiometer(actuator("ECS.vByPass.actuator"), e);
    actuatorPotentiometer(actuator("ECS.vCabFlow.actuator"), e);
    actuatorPotentiometer(actuator("ECS.vCabTemp.actuator"), e);
    e.W[1499] = e.X[468];
    e.Y[13] = 0.001 * (e.W[1499] - e.X[2]);
    actuatorPotentiometer(actuator("ECS.vDistrA.actuator"), e);
    actuatorPotentiometer(actuator("ECS.vPackPress.actuator"), e);
    actuatorPotentiometer(actuator("ECS.vEjector.actuator"), e);
}

}  // namespace

extern "C" void equations_3(BRISA_EQUATION_ARGS)
{
    BRISA_EQUATION_ARGS_USED;
    const BrisaCall e = BRISA_CALL;
    if (vrxPartMayRun(IUSER, *QiErr)) {
        if (did->sectionActive) initialEquationContinued(e);
        // With six slots the order is table 0, fault modes 0, table 1 and so on to table 5, after
        // which the control layer takes the place of a fault-mode call. Both section conditions
        // are tested anew in each pass.
        for (int table = 0; table < BRISA_TABLE_SLOTS; ++table) {
            if (vrxSectionInitialAtHomotopyStart(did)) {
                *icall = 0;
                pwmTableBuild(table, e);
            }
            if (vrxSectionInitialEquation(did, IUSER)) {
                *icall = 0;
                if (table + 1 < BRISA_TABLE_SLOTS)
                    actuatorFaultModes(e, table);
                else
                    controlLayer(e);
            }
        }
        if (vrxSectionInitialEquation(did, IUSER)) {
            *icall = 0;
            potentiometers(e);
        }
    }
    // Stands outside the guard, so it runs even when the part may not.
    vrxPartEpilogue(did, QiErr);
}
