/* equations_2 (brisa): the rest of the parameter section, the six PWM
 * tables with the Integer parameters between them, the constant start
 * values of the initial section, the start values of the states before a
 * homotopy, the kind-0 check of the structural values and the opening of
 * the initial-equation section. The state starts shared with part 3 live
 * here. */
#include "initial.h"

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "../common/quorlen/quorlen.h"
#include "../common/sections/sections.h"

namespace brisa {

namespace {

/* A state or auxiliary variable that starts from a base pressure. */
struct PressureStart {
    int x;       /* X (or W) */
    int base;    /* DP of the base pressure */
    // Added to DP[base] as it stands, so a negative value starts the point below its base pressure
    // and zero starts it at the base.
    double offset;
};

// The offsets fix the pressure differences the initialisation starts from. The turbine outlet's
// friction call in equations_16 takes X[317] and W[1331], both based on DP[414], so its starting
// difference is -200000 - (-220000) = 20000. Several rows have a twin in kAuxiliaryPressures, such
// as X[22] and W[99], both DP[161] - 30000, and the two should be changed together.
constexpr PressureStart kStatePressures[] = {
    {22, 161, -30000},   {27, 161, -20000},   {50, 161, -10000},  {131, 262, -1000},
    {154, 262, 0},       {189, 313, -10000},  {200, 313, 10000},  {248, 371, -10000},
    {276, 371, -1000},   {299, 371, 0},       {317, 414, -200000}, {322, 414, -220000},
    {343, 414, -5000},   {364, 414, -10000},  {369, 414, -40000}, {404, 414, -60000},
    {418, 414, 0},       {428, 414, -30000},
};

// Both numbers are bare indices, and the caller of copies() decides which arrays they refer to.
// {55, 203} in kStateParameters means X[55] = DP[203], while {90, 203} in kAuxiliaryParameters
// means W[90] = DP[203].
struct Copy {
    int to, from;
};

/* States that start at a parameter. */
constexpr Copy kStateParameters[] = {{55, 203}, {56, 211}, {64, 242}, {227, 354},
                                     {448, 527}, {468, 547}, {551, 638}};

/* States that start at an auxiliary variable: node enthalpies from their
 * start enthalpies, the controllers' integrators and derivative states, the
 * actuator angles. */
constexpr Copy kStateAuxiliaries[] = {
    {107, 480},  {135, 548},  {140, 571},  {148, 600},  {158, 641},  {252, 1070}, {280, 1138},
    {285, 1161}, {293, 1189}, {303, 1230}, {321, 1351}, {326, 1374}, {347, 1467}, {368, 1557},
    {373, 1580}, {408, 1735}, {422, 1781}, {432, 1822}, {577, 2432}, {717, 3012}, {722, 3035},
    {727, 3058}, {732, 3081}, {737, 3104}, {69, 317},   {80, 364},   {163, 666},  {168, 690},
    {188, 786},  {477, 2022}, {482, 2046}, {63, 306},   {205, 886},  {206, 891},  {655, 2773},
    {656, 2778}, {696, 2945}, {697, 2950}, {483, 2074}, {490, 2102}, {497, 2130}, {504, 2158},
    {511, 2186}, {518, 2218}, {566, 2409},
};

/* The enthalpy states of the bleed system, the eTC and the splits. */
constexpr int kEnthalpyStates[] = {6,   12,  19,  23,  28,  33,  37,  38,  42,  47,  51,
                                   59,  175, 180, 190, 196, 201, 209, 214, 219, 224, 228,
                                   435, 440, 445, 449, 455, 460, 465, 469, 526, 531};

/* Auxiliary variables of the guesses before a homotopy. */
constexpr PressureStart kAuxiliaryPressures[] = {
    {88, 161, -10000},    {89, 161, -20000},   {99, 161, -30000},   {412, 262, -1000},
    {621, 262, 0},        {832, 313, 10000},   {896, 371, -10000},  {915, 371, 0},
    {1002, 371, -1000},   {1330, 414, -200000}, {1331, 414, -220000}, {1399, 414, 0},
    {1403, 414, -5000},   {1407, 414, -40000}, {1491, 414, -10000}, {1801, 414, -30000},
};
// Applied from DP to W. Six of the seven parameters also start a state through kStateParameters,
// DP[174] being the exception, so a source changed in one table alone gives a state and its
// auxiliary variable different guesses.
constexpr Copy kAuxiliaryParameters[] = {{90, 203},   {110, 174},  {210, 211}, {212, 354},
                                         {1499, 547}, {1842, 527}, {2141, 638}};
/* Port enthalpies of the heat exchangers and the pack from node starts. */
constexpr Copy kAuxiliaryEnthalpies[] = {
    {413, 548},   {417, 480},   {421, 600},   {425, 571},   {1003, 1138}, {1007, 1070},
    {1011, 1189}, {1015, 1161}, {1400, 1781}, {1404, 1467}, {1408, 1580}, {1492, 1557}};
// Applied from W to Y. Each source also starts a state in kStateAuxiliaries, for example W[3012]
// goes to Y[50] here and to X[717] there, which keeps output and state equal at the start.
constexpr Copy kOutputEnthalpies[] = {{50, 3012}, {54, 3035}, {58, 3058}, {62, 3081}, {66, 3104}};

/* Constant start values of the initial section. */
struct ConstantRun {
    double value;
    // The longest run below fills 59 of the 60 places. Places left out of an initialiser are zero,
    // which is itself a valid index.
    int positions[60];
    // Has to equal the number of positions listed, and the compiler does not check it. A count too
    // high writes the value into element 0 of the target array; one too low leaves the last
    // positions without their start value.
    int count;
};

// The values of one port are spread over several tables. For the secondary exchanger's c2 port,
// W[424] gets its pressure of 95000 here, while its enthalpy W[425] is copied from W[571] through
// kAuxiliaryEnthalpies. No position appears in two runs, so the order of the runs does not matter.
constexpr ConstantRun kAuxiliaryConstants[] = {
    {2, {122, 215, 233, 341, 393, 624, 900, 919, 938, 957, 1213, 1334, 1606, 1625, 1673, 1692,
          1764, 1805, 1847, 1866, 1885, 1935, 1954, 1973, 2305, 2324, 2368, 2386, 2498, 2578,
          2596, 2614, 2663, 2681, 2735, 2824, 2842, 2881, 2959, 2977, 2995}, 41},
    {1.2, {94, 104, 125, 218, 236, 281, 344, 396, 627, 838, 903, 922, 941, 960, 1216, 1337, 1609,
          1628, 1676, 1695, 1767, 1808, 1850, 1869, 1888, 1938, 1957, 1976, 2090, 2118, 2146,
          2174, 2202, 2234, 2308, 2327, 2371, 2389, 2425, 2501, 2544, 2581, 2599, 2617, 2666,
          2684, 2727, 2738, 2789, 2827, 2845, 2884, 2962, 2980, 2998}, 55},
    {100000, {95, 105, 128, 221, 239, 283, 338, 347, 399, 630, 839, 906, 925, 944, 963, 1219,
          1340, 1612, 1631, 1679, 1698, 1770, 1811, 1853, 1872, 1891, 1941, 1960, 1979, 2091,
          2119, 2147, 2175, 2203, 2235, 2311, 2330, 2374, 2392, 2426, 2504, 2539, 2545, 2584,
          2602, 2620, 2669, 2687, 2728, 2741, 2790, 2830, 2848, 2887, 2955, 2965, 2983, 3001}, 58},
    {0.001, {148, 327, 676, 700, 751, 772, 796, 817, 818, 853, 1590, 1745, 1832, 2032, 2056,
          2249, 2270, 2463, 2484, 2639, 2640, 2641, 3022, 3068, 3091}, 25},
    {-0.001, {491, 558, 712, 716, 797, 1148, 1568, 2033, 2057, 2250, 2272, 2524, 2525, 2561,
              3045}, 15},
    {0, {206, 207, 328, 356, 408, 414, 415, 418, 419, 422, 423, 427, 507, 508, 526, 528, 529,
          592, 593, 701, 714, 715, 718, 719, 819, 1004, 1005, 1008, 1009, 1012, 1013, 1017, 1097,
          1098, 1116, 1118, 1119, 1182, 1183, 1401, 1402, 1405, 1406, 1409, 1410, 1412, 1413,
          1414, 1493, 1494, 1501, 1502, 2291, 2292, 2296, 2297, 2442, 2795, 2796}, 59},
    {0.01, {426, 527, 1016, 1117}, 4},
    {1, {594, 1184, 2293, 2298, 2797}, 5},
    {-1, {1385, 1478}, 2},
    {-0.1, {677}, 1},
    {-0.4, {149, 3114}, 2},
    {30, {544, 1134}, 2},
    {293, {1285}, 1},
    {300, {469, 470, 1059, 1060, 1286, 1320, 1456, 1457, 1544, 1545}, 10},
    {1000, {463, 464, 1053, 1054, 1450, 1451, 1538, 1539}, 8},
    {2000, {1270}, 1},
    {20000, {713, 717}, 2},
    {90000, {2575}, 1},
    {95000, {424, 1014}, 2},
    {101000, {2495}, 1},
    {110000, {2364, 2592}, 2},
    {115000, {2382, 2660}, 2},
    {120000, {2611, 2659, 2732}, 3},
    {175000, {1276}, 1},
    {200000, {118, 119}, 2},
    {410000, {1411}, 1},
    {440000, {1601}, 1},
    {600000, {416}, 1},
};

constexpr ConstantRun kOutputConstants[] = {
    {0.001, {26, 28, 35, 38, 41}, 5},
    {0, {44, 46, 48, 51, 52, 55, 56, 59, 60, 63, 64, 67, 68}, 13},
    {0.01, {43, 45, 47}, 3},
    {102000, {53}, 1},
    {105000, {49}, 1},
    {249000, {65}, 1},
    {315000, {57, 61}, 2},
};

void constants(double* v, const ConstantRun* runs, int n)
{
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < runs[r].count; ++i) v[runs[r].positions[i]] = runs[r].value;
}

// Taking the table by reference lets the compiler deduce N, so rows can be added without a
// separate count, unlike in constants(). The target v is X for the states and W for the auxiliary
// variables.
template <std::size_t N> void pressures(double* v, const double* DP, const PressureStart (&rows)[N])
{
    for (const PressureStart& p : rows) v[p.x] = DP[p.base] + p.offset;
}

// Rows are applied in order and both arrays may be the same, as for kAuxiliaryEnthalpies, which
// copies W to W. That works in any row order because none of its sources is also one of its
// targets; a new row should keep this so.
template <std::size_t N> void copies(double* to, const double* from, const Copy (&rows)[N])
{
    for (const Copy& c : rows) to[c.to] = from[c.from];
}

}  // namespace

// Looks up the record whose slot matches, builds its table from DP and keeps the returned ID in W.
// It stops at the first match, and a slot without a record leaves W untouched.
void pwmTableBuild(int slot, const BrisaCall& e)
{
    constexpr int kTableOffset = 3; /* after gain.k, k1 and k2 */
    for (const PwmRecord& c : kPwm) {
        if (c.slot != slot) continue;
        VRXEnterEquationCall(c.constructText);
        const IntegerArray columns = IntegerTemporaryDense(&e.W[c.w + PWM_columns], 1, 1);
        // An 8 by 2 table, hence 16 consecutive parameters, DP[c.dp + 3] to DP[c.dp + 18].
        const RealArray table = RealTemporaryDense(&e.DP[c.dp + kTableOffset], 2, 8, 2);
        e.W[c.w + PWM_tableID] =
            Modelica_Blocks_Types_ExternalCombiTable1D_M("NoName", "NoName", table, columns, 1,
                                                        slot, 1);
        // Comes after the constructor has used both temporary arrays and the ID is stored, and
        // before the early return.
        PopAllMarks();
        return;
    }
}

void fillDensity(const BrisaCall& e)
{
    VRXEnterEquationCall("Quorlen.Med.rho_T(cd.medhot, cd.Tfill)");
    // The medium's index is kept as a double in DP[1], so it is reduced to an integer for the
    // call.
    e.W[12] = Quorlen_Med_rhox_0T(vrxIntegerPart(e.DP[1]), e.DP[15]);
    VRXLeaveEquationCall();
}

void startEnthalpyStates(const BrisaCall& e, double h0)
{
    for (int x : kEnthalpyStates) e.X[x] = h0;
}

// Reads W as it stands at the call. Sources such as W[317] and W[364] are set only in
// initialEquationOpening, so a call made before that copies their earlier contents into the
// states.
void startNodeStates(const BrisaCall& e)
{
    pressures(e.X, e.DP, kStatePressures);
    copies(e.X, e.DP, kStateParameters);
    copies(e.X, e.W, kStateAuxiliaries);
}

// The argument is the table slot just passed, not an actuator number: the rounding of these
// parameters is interleaved with the tables. The last slot never gets here, since equations_2
// sends it to lastParameterSection, and a slot without a case does nothing.
void actuatorFaultModes(const BrisaCall& e, int table)
{
    double* W = e.W;
    const double* DP = e.DP;
    switch (table) {
    case 0: W[83] = roundToInteger(DP[153]); break;
    case 1: W[13] = roundToInteger(DP[152]); break;
    case 2:
        W[86] = roundToInteger(DP[151]);
        W[81] = roundToInteger(DP[155]);
        break;
    case 3: W[84] = roundToInteger(DP[157]); break;
    case 4: W[85] = roundToInteger(DP[156]); break;
    default: break;
    }
}

}  // namespace brisa

namespace {

using namespace brisa;

void parameterSection(const BrisaCall& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    double* scratch = brisaScratch(e.did);
    pidBindSteps(kPidAvg, e, 0, PID_BIND_UMIN, PID_BIND_TRACKING, &scratch[SCRATCH_PID_AVG]);
    bindConsumerAreas(e);
    bindConsumerNodeStarts(e);
    // Needed later by lastParameterSection, which derives W[78] from it.
    W[77] = roundToInteger(DP[158]);
    W[355] = mediumOf(e, 252);
    W[407] = mediumOf(e, 261);
    W[82] = roundToInteger(DP[154]);
}

/* The parameter section after the last table. */
void lastParameterSection(const BrisaCall& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    W[1018] = mediumOf(e, 372);
    W[1019] = mediumOf(e, 373);
    W[1104] = DP[390] - DP[389];
    W[514] = DP[281] - DP[280];
    W[428] = mediumOf(e, 263);
    W[429] = mediumOf(e, 264);
    // This product is stored twice, here and in W[1058] at the end of the function. The pairs
    // W[467] and W[468], W[1454] and W[1455], and W[1542] and W[1543] work the same way, so a
    // changed factor has to be changed in both places.
    W[1057] = 500 * DP[384];
    W[1503] = mediumOf(e, 455);
    W[1504] = mediumOf(e, 456);
    W[1255] = DP[416] / 2;
    W[1253] = DP[415] / 2;
    W[1254] = 0.07 * DP[415];
    // Needs the two lines above it. With DP[415] = 0.2, W[1253] is 0.1 and W[1254] is 0.014,
    // giving 0.1 * 6.28 * 0.014 = 0.008792.
    W[1257] = W[1253] * 6.28 * W[1254];
    W[1415] = mediumOf(e, 439);
    W[1416] = mediumOf(e, 440);
    W[1454] = 500 * DP[451];
    W[1542] = 500 * DP[467];
    W[467] = 500 * DP[275];
    W[1256] = W[1255] * 6.28 * DP[417];
    W[79] = roundToInteger(DP[159]);
    W[80] = roundToInteger(DP[150]);
    fillDensity(e);
    W[1755] = mediumOf(e, 503);
    e.Y[10] = DP[146];
    e.Y[11] = DP[147];
    e.Y[12] = DP[148];
    // Inverts a test on the rounded value: 2 gives 0 and any other mode gives 1.
    W[78] = W[77] == 2 ? 0 : 1;
    W[468] = 500 * DP[275];
    W[1058] = 500 * DP[384];
    W[1455] = 500 * DP[451];
    W[1543] = 500 * DP[467];
}

void initialConstants(const BrisaCall& e)
{
    constants(e.W, kAuxiliaryConstants, sizeof kAuxiliaryConstants / sizeof kAuxiliaryConstants[0]);
    constants(e.Y, kOutputConstants, sizeof kOutputConstants / sizeof kOutputConstants[0]);
}

/* The guesses of the initialisation problem; h0 is what W[87] holds now
 * (zero before the first initial-equation section of the instance). */
void stateGuesses(const BrisaCall& e)
{
    double* W = e.W;
    // Read once, before the writes below, and used for W[1500] as well as for the whole list of
    // enthalpy states.
    const double h0 = W[87];
    pressures(W, e.DP, kAuxiliaryPressures);
    copies(W, e.DP, kAuxiliaryParameters);
    W[1500] = h0;
    startEnthalpyStates(e, h0);
    // Fills only W, from start enthalpies already there, and touches none of the sources
    // startNodeStates reads next.
    copies(W, W, kAuxiliaryEnthalpies);
    startNodeStates(e);
    copies(e.Y, W, kOutputEnthalpies);
}

/* The start enthalpy at ECS.T_start and its copies. */
void startEnthalpy(const BrisaCall& e)
{
    double* W = e.W;
    VRXEnterEquationCall("Quorlen.Med.h_Tx(cd.medhot, ECS.T_start, 0, 0)");
    W[87] = Quorlen_Med_hx_0Tx(vrxIntegerPart(e.DP[1]), e.DP[160], 0, 0);
    VRXLeaveEquationCall();
}

// Sets start temperatures and enthalpies in neighbouring pairs: W[n] takes DP[160] and W[n + 1]
// takes W[87]. The second of each pair written out here is a source in kStateAuxiliaries, for
// example W[317] for X[69] and W[2022] for X[477].
void initialEquationOpening(const BrisaCall& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    transferFunctionBind(e, nullptr);
    bindBleedPipeAreas(e);
    pidBindSteps(kPidBleed, e, PID_BIND_CHECK, PID_BIND_WP, PID_BIND_TRACKING);
    W[316] = DP[160];
    // Has to come before the first copy of W[87] below, or the pairs would receive the enthalpy of
    // an earlier pass.
    startEnthalpy(e);
    W[317] = W[87];
    BRISA_BIND_AREA("ECS.primaryRamIn.pipe");
    W[363] = DP[160];
    W[364] = W[87];
    BRISA_BIND_AREA("ECS.secondaryRamIn.pipe");
    bindSecondaryNodeStarts(e);
    W[665] = DP[160];
    W[666] = W[87];
    W[689] = DP[160];
    W[690] = W[87];
    W[785] = DP[160];
    W[786] = W[87];
    const int quotient = PID_BIND_CHECK | PID_BIND_DT_QUOTIENT;
    pidBindSteps(kPidTemp, e, quotient, PID_BIND_WP, PID_BIND_DX0);
    // The tracking step is bound separately and without the quotient flags of the call above,
    // whereas the bleed controller takes its steps up to tracking in one call.
    pidBindSteps(kPidTemp, e, 0, PID_BIND_TRACKING, PID_BIND_TRACKING);
    bindPackAndSplits(e);
    W[2021] = DP[160];
    W[2022] = W[87];
    W[2045] = DP[160];
    W[2046] = W[87];
    bindActuatorsAndDistribution(e);
    bindCabinInlets(e);
    pidBindSteps(kPidCabin, e, quotient, PID_BIND_WP, PID_BIND_DX0);
}

}  // namespace

// Runs the sections in the model's order, each behind its own test. The guesses are made before
// initialEquationOpening computes W[87], so within one call they use the value left from before.
extern "C" void equations_2(BRISA_EQUATION_ARGS)
{
    const BrisaCall e = BRISA_CALL;
    if (vrxPartMayRun(IUSER, *QiErr)) {
        // The parameter section is already open when this part begins, so the flag is tested here
        // instead of a section query.
        if (did->sectionActive) parameterSection(e);
        // Each turn first builds the slot's table and then handles the Integer parameters that
        // follow it. The two steps have separate conditions, so either can run without the other.
        for (int table = 0; table < BRISA_TABLE_SLOTS; ++table) {
            if (vrxSectionInitialAtHomotopyStart(did)) {
                *icall = 0;
                pwmTableBuild(table, e);
            }
            if (vrxSectionParameter(did)) {
                if (table + 1 < BRISA_TABLE_SLOTS)
                    actuatorFaultModes(e, table);
                else
                    lastParameterSection(e);
            }
        }
        if (vrxSectionInitial(did)) {
            *icall = 0;
            initialConstants(e);
        }
        if (vrxSectionInitial(did)) *icall = 0;
        if (vrxSectionInitialBeforeHomotopy(did)) *icall = 0;
        if (vrxSectionInitialEquationBeforeHomotopy(did, IUSER)) {
            *icall = 0;
            stateGuesses(e);
        }
        if (vrxSectionInitial(did)) *icall = 0;
        vrxSectionAlways(did);
        initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0, 0);
        if (vrxSectionInitial(did)) *icall = 0;
        if (vrxSectionInitialEquation(did, IUSER)) {
            *icall = 0;
            initialEquationOpening(e);
        }
    }
    // Outside the guard, so it runs even when the part was not allowed to.
    vrxPartEpilogue(did, QiErr);
}
