/* equations (kalmo): the equation entry equations_. The sections that run
 * only at initialisation or after a parameter change: start values of the
 * auxiliaries, the two table objects of the eCS block and their abscissa
 * ranges, the parameter-dependent quantities, the initial values of the
 * filter and pipe states, the first outputs. It ends in the dispatcher,
 * which runs the continuous parts, and hands the instance's error code on.
 *
 * Sections keep their active word in the instance data, so that the last
 * section here continues at the start of equations_1. No state of its own. */
#include "equations.h"

using namespace kalmo;

namespace {

/* S1: start values of auxiliaries that no equation computes. */
void startValues(double* W, VRXInstanceData* did)
{
    W[220] = 1000;
    W[239] = 2;
    W[260] = 2;
    W[535] = 2;
    W[614] = 2;
    for (int i : {77, 80, 83, 86, 90, 93, 96}) W[i] = 4;
    VRXSetAuxString(did, "NoName", 0);
    VRXSetAuxString(did, "NoName", 1);
    W[410] = 1;
    VRXSetAuxString(did, "NoName", 2);
    VRXSetAuxString(did, "NoName", 3);
    W[531] = 1;
    for (int i : {103, 104, 161, 162, 560, 561}) W[i] = 0;
    W[289] = 0;
    W[400] = 1;
    W[401] = 1;
    W[402] = 0;
    W[412] = 0;
    W[523] = 1;
    W[524] = 1;
    W[525] = 0;
}

/* S2: table data, filter parameters, geometry of pipes A and B, media. */
void tablesAndFlightData(const double* DP, double* W)
{
    assignTable(CrvArrays0, W, 290);
    assignTable(CrvArrays1, W, 413);
    /* time constant and start value of each filter, Nx, Ny, Pamb, Nz, Tamb, Ma, Alt */
    const int filters[7][2] = {{76, 33}, {79, 34}, {82, 30}, {85, 35}, {89, 29}, {92, 31}, {95, 32}};
    for (const auto& f : filters) {
        W[f[0]] = DP[22];
        W[f[0] + 2] = DP[f[1]];
    }
    kalmoPipeGeometry(&kalmoPipeA, DP, W);
    kalmoPipeGeometry(&kalmoPipeB, DP, W);
    W[256] = kalmoSelectMedium(DP, DP[77]);
    W[276] = kalmoSelectMedium(DP, DP[81]);
    W[282] = kalmoSelectMedium(DP, DP[85]);
}

/* S4 and S6: abscissa ranges of a table object. */
void abscissaRange(double handle, const char* minText, const char* maxText, double* W, int at)
{
    MemoryMark mark = PushMark();
    kalmoFrameBegin(minText);
    RealArray umin = Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmin_M(
        CrvStruc0_construct(vrxIntegerPart(handle)));
    kalmoFrameEnd();
    RealAssign(RealTemporaryDense(&W[at], 1, 2), umin);
    kalmoFrameBegin(maxText);
    RealArray umax = Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmax_M(
        CrvStruc0_construct(vrxIntegerPart(handle)));
    kalmoFrameEnd();
    RealAssign(RealTemporaryDense(&W[at + 2], 1, 2), umax);
    PopMark(mark);
}

void copy3(double* W, int to, const double* from)
{
    W[to] = from[0];
    W[to + 1] = from[1];
    W[to + 2] = from[2];
}

/* S7: quantities that depend on parameters only. */
void parameterDependent(const double* DP, double* W)
{
    W[88] = DP[71] * DP[44];
    kalmoPipeMedium(&kalmoPipeB, DP, W);
    copy3(W, 171, &DP[127]);
    kalmoPipeVolume(&kalmoPipeB, DP, W);
    fillDensity(DP, W);
    kalmoPipeAout(&kalmoPipeB, DP, W);
    kalmoPipeText(&kalmoPipeB, DP, W);
    W[37] = kalmoSelectMedium(DP, DP[0]);
    W[38] = kalmoSelectMedium(DP, DP[1]);
    W[285] = kalmoSelectMedium(DP, DP[91]);
    W[557] = DP[86];
    phSrcEnthalpy(DP, W);
    kalmoPipeMedium(&kalmoPipeC, DP, W);
    copy3(W, 570, &DP[88]);
    copy3(W, 567, &DP[109]);
    copy3(W, 13, &DP[82]);
    copy3(W, 10, &DP[78]);
    copy3(W, 19, &DP[109]);
    copy3(W, 16, &DP[92]);
    W[67] = DP[12] * 1000;
    kalmoPipeVolume(&kalmoPipeC, DP, W);
    kalmoPipeAout(&kalmoPipeC, DP, W);
    kalmoPipeText(&kalmoPipeC, DP, W);
    kalmoPipeMedium(&kalmoPipeA, DP, W);
    copy3(W, 110, &DP[82]);
    kalmoPipeVolume(&kalmoPipeA, DP, W);
    kalmoPipeAout(&kalmoPipeA, DP, W);
    kalmoPipeText(&kalmoPipeA, DP, W);
    copy3(W, 224, &DP[78]);
    copy3(W, 221, &DP[127]);
    W[617] = DP[13] + W[132] + W[190];
    copy3(W, 633, &DP[127]);
    copy3(W, 640, &DP[127]);
    copy3(W, 540, &DP[109]);
    copy3(W, 547, &DP[109]);
    copy3(W, 265, &DP[82]);
    copy3(W, 272, &DP[82]);
    copy3(W, 244, &DP[78]);
    copy3(W, 251, &DP[78]);
}

/* S8: guesses for what the continuous parts compute, and the first outputs. */
void guesses(double* W, double* Y)
{
    struct Start {
        int w;
        double value;
    };
    static constexpr Start kGuesses[] = {
        {0, 100000}, {1, 0},      {2, 100000},   {4, 0},      {5, 200000},   {6, 0},
        {7, 100000}, {9, 0},      {35, 1000},    {36, 1000},  {57, 1000},    {58, 1000},
        {72, 0},     {73, 0},     {74, 0},       {116, 2},    {120, 1000},   {138, 100000},
        {157, 100000}, {174, 2},  {178, 1000},   {196, 100000}, {198, 0},    {229, 100000},
        {230, 100000}, {544, 0.1}, {546, 0},     {573, 2},    {577, 1000},   {595, 100000},
        {626, 1000}};
    for (const Start& s : kGuesses) W[s.w] = s.value;
    Y[0] = -0.1;
    Y[1] = 0;
    Y[2] = 0.1;
    Y[3] = 0;
}

/* S11: early initial states (Ttot is still that of the previous call). */
void earlyInitialStates(double* X, const double* DP, const double* W)
{
    const int outputs[7][2] = {{10, 78}, {11, 81}, {12, 84}, {13, 87}, {14, 91}, {15, 94}, {16, 97}};
    for (const auto& o : outputs) X[o[0]] = W[o[1]];
    kalmoPipeInitTextFd(&kalmoPipeA, X, DP, W);
    kalmoPipeInitTextFd(&kalmoPipeB, X, DP, W);
    X[43] = DP[99];
    X[44] = DP[103];
    kalmoPipeInitTextFd(&kalmoPipeC, X, DP, W);
}

/* S15: initial equations. Filter outputs from their start values, then each
 * pipe with its parameters again, its ports, its correlations and the
 * initial values of its delay time and lagged outside temperature. */
void initialEquations(double* X, const double* U, const double* DP, double* W)
{
    W[78] = DP[33];
    X[10] = W[78];
    W[81] = DP[34];
    X[11] = W[81];
    W[87] = DP[35];
    X[13] = W[87];
    X[43] = DP[99];
    X[44] = DP[103];
    W[84] = DP[30];
    X[12] = W[84];
    W[91] = DP[29];
    X[14] = W[91];
    W[94] = DP[31];
    X[15] = W[94];
    W[97] = DP[32];
    X[16] = W[97];

    const KalmoPipe* a = &kalmoPipeA;
    kalmoPipeGeometry(a, DP, W);
    kalmoPipeVolume(a, DP, W);
    W[2] = X[37];
    W[98] = W[2];
    W[99] = U[4];
    kalmoPipeDp(a, X, W);
    W[4] = X[39];
    W[139] = W[4];
    W[140] = U[5];
    kalmoPipeMedium(a, DP, W);
    copy3(W, 113, &U[6]);
    copy3(W, 110, &DP[82]);
    W[72] = 9.81 * X[10];
    W[73] = 9.81 * X[11];
    W[74] = 9.81 * X[13];
    fillDensity(DP, W);
    kalmoPipeGeometry(a, DP, W);
    kalmoPipeAout(a, DP, W);
    kalmoPipeText(a, DP, W);
    kalmoPipeCorrelations(a, X, DP, W);
    kalmoPipeInitDelayTime(a, X, DP, W);
    totalTemperature(X, W);
    kalmoPipeInitTextFd(a, X, DP, W);

    const KalmoPipe* b = &kalmoPipeB;
    kalmoPipeGeometry(b, DP, W);
    kalmoPipeVolume(b, DP, W);
    W[156] = U[9];
    W[157] = X[55];
    kalmoPipeDp(b, X, W);
    W[197] = U[10];
    W[198] = X[56];
    kalmoPipeMedium(b, DP, W);
    copy3(W, 171, &DP[127]);
    copy3(W, 168, &U[11]);
    kalmoPipeGeometry(b, DP, W);
    kalmoPipeAout(b, DP, W);
    kalmoPipeText(b, DP, W);
    kalmoPipeCorrelations(b, X, DP, W);
    kalmoPipeInitDelayTime(b, X, DP, W);
    kalmoPipeInitTextFd(b, X, DP, W);

    const KalmoPipe* c = &kalmoPipeC;
    kalmoPipeGeometry(c, DP, W);
    kalmoPipeVolume(c, DP, W);
    W[7] = X[45];
    W[556] = W[7];
    W[557] = DP[86];
    kalmoPipeDp(c, X, W);
    W[9] = X[47];
    W[596] = W[9];
    W[282] = kalmoSelectMedium(DP, DP[85]);
    phSrcEnthalpy(DP, W);
    kalmoPipeMedium(c, DP, W);
    copy3(W, 570, &DP[88]);
    copy3(W, 567, &DP[109]);
    kalmoPipeGeometry(c, DP, W);
    kalmoPipeAout(c, DP, W);
    kalmoPipeText(c, DP, W);
    kalmoPipeCorrelations(c, X, DP, W);
    kalmoPipeInitDelayTime(c, X, DP, W);
    kalmoPipeInitTextFd(c, X, DP, W);
}

/* S17: first outputs and the initial derivatives of three filters. */
void initialOutputs(const double* X, const double* DP, double* W, double* Y, double* F)
{
    Y[0] = -X[17];
    Y[1] = X[21];
    Y[2] = X[24];
    Y[3] = X[28];
    W[276] = kalmoSelectMedium(DP, DP[81]);
    Y[4] = mediumT_h("Quorlen.Med.T_h(nodeHEXToPipeA.medium, nodeHEXToPipeA.h)", W[276], X[39]);
    W[kNxFilt.T] = DP[22];
    filterInitial(kNxFilt, DP[69], X, DP, W, F);
    W[kNyFilt.T] = DP[22];
    filterInitial(kNyFilt, DP[70], X, DP, W, F);
    W[kNzFilt.T] = DP[22];
    W[88] = DP[71] * DP[44];
    filterInitial(kNzFilt, W[88], X, DP, W, F);
}

}  // namespace

extern "C" void equations_(int* idemand, int* icall, double* time, double* X, double* XD,
                           double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                           double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                           VRXInstanceData* did, int* QiErr, int)
{
    int& active = did->sectionActive;
    active = 1;

    if ((active = sectionI(did)) != 0) {
        *icall = 0;
        startValues(W, did);
        if (did->homotopyActive == 0)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1);
    }
    if ((active = sectionP0(did)) != 0) tablesAndFlightData(DP, W);
    if ((active = sectionI0(did)) != 0) {
        *icall = 0;
        kalmoFrameBegin("Modelica.Utilities.Strings.isEmpty(eCS.RelCool.fileName)");
        cached(did, KALMO_MA_RELCOOL_ISEMPTY) = Modelica_Utilities_Strings_isEmpty("NoName");
        kalmoFrameEnd();
        constructTable(kRelCool, DP, W);
    }
    if ((active = sectionP0(did)) != 0)
        abscissaRange(W[407], "Modelica.Blocks.Tables.Internal.getTable2DAbscissaUmin(\neCS.RelCool.tableID)",
                      "Modelica.Blocks.Tables.Internal.getTable2DAbscissaUmax(\neCS.RelCool.tableID)",
                      W, 403);
    if ((active = sectionI0(did)) != 0) {
        *icall = 0;
        kalmoFrameBegin("Modelica.Utilities.Strings.isEmpty(eCS.MaxMassFlow.fileName)");
        cached(did, KALMO_MA_MAXMASSFLOW_ISEMPTY) = Modelica_Utilities_Strings_isEmpty("NoName");
        kalmoFrameEnd();
        constructTable(kMaxMassFlow, DP, W);
    }
    if ((active = sectionP0(did)) != 0) {
        abscissaRange(W[530],
                      "Modelica.Blocks.Tables.Internal.getTable2DAbscissaUmin(\neCS.MaxMassFlow.tableID)",
                      "Modelica.Blocks.Tables.Internal.getTable2DAbscissaUmax(\neCS.MaxMassFlow.tableID)",
                      W, 526);
        W[552] = kalmoSelectMedium(DP, DP[108]);
        kalmoPipeGeometry(&kalmoPipeC, DP, W);
    }
    if ((active = sectionP(did)) != 0) parameterDependent(DP, W);
    if ((active = sectionI(did)) != 0) {
        *icall = 0;
        guesses(W, Y);
    }
    if ((active = sectionI(did)) != 0) *icall = 0;
    if ((active = sectionIPlus(did)) != 0) *icall = 0;
    if ((active = sectionEPlus(did, IUSER)) != 0) {
        *icall = 0;
        earlyInitialStates(X, DP, W);
    }
    if ((active = sectionI(did)) != 0) {
        *icall = 0;
        if (did->homotopyActive == 0)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1);
    }

    active = 1;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0, 0);

    if ((active = sectionI(did)) != 0) *icall = 0;
    if ((active = sectionE(did, IUSER)) != 0) {
        *icall = 0;
        initialEquations(X, U, DP, W);
    }
    if ((active = sectionI(did)) != 0) *icall = 0;
    /* continued at the start of equations_1 */
    if ((active = sectionE(did, IUSER)) != 0) {
        *icall = 0;
        initialOutputs(X, DP, W, Y, F);
    }

    equations_0(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did,
                QiErr);
    if (did->errorCode != 0) *QiErr = did->errorCode;
}
