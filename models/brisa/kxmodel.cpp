/* kxmodel (brisa): model constants and the instance-data layout, the entry
 * equations_ with the start values of the initial pass, and the dispatcher
 * equations_0 over the 21 equation parts.
 *
 * Owns no state: the section word, relation slots, remembered values, table
 * objects, strings and scratch doubles are in the instance data handed in by
 * the block entry. */
#include "kxmodel.h"

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "../common/sections/sections.h"

/* ---- model constants ----------------------------------------------------- */

/* Relations, no delays, no model arrays, no timers, six table objects, twelve
 * auxiliary strings, no sample clocks, the remembered structural values, no
 * derivative group, the scratch doubles. */
VRX_DEFINE_INSTANCE_LAYOUT(BRISA_NREL, 0, 0, 0, BRISA_TABLE_SLOTS, BRISA_AUX_STRINGS, 0,
                           BRISA_REMEMBERED, 0, sizeof(BrisaArea));

extern "C" {

VRX_DEFINE_MODEL_DATA("{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}", 0);
VRX_DEFINE_NO_JACOBIAN_GROUPS();

VRX_DEFINE_DIMENSIONS(BRISA_NX, 0, BRISA_NU, BRISA_NY, BRISA_NW, BRISA_NP, 0, BRISA_NREL)

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = BRISA_NREL, *a2 = 0, *a3 = 0, *a4 = 0, *a5 = 0;
    *a6 = BRISA_SCRATCH, *a7 = 0, *a8 = 0, *a9 = BRISA_REMEMBERED, *a10 = 0;
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
}

int CrvStruc0_construct(int handle) { return handle; }

}  // extern "C"

/* ---- start values of the initial pass ------------------------------------ */

namespace {

/* A node's port record: medium a, pressure 100000 and start enthalpy c at
 * p, p+1, p+2. */
struct PortTriple {
    double medium, enthalpy;
    int positions[27];
    int count;
};

constexpr PortTriple kPortTriples[] = {
    {2, 1000, {162, 183, 247, 740, 761, 842, 2238, 2452, 2473, 2799, 2856}, 11},
    {2, 1005, {313,  477,  545,  568,  597,  638,  686,  782,  1067, 1135, 1158, 1186, 1227, 1348,
               1464, 1577, 1732, 1778, 1819, 2018, 2042, 2429, 3009, 3032, 3055, 3078, 3101},
     27},
    {3, 1000, {136, 806, 1641, 1706, 2338, 2512, 2548, 2695, 2895}, 9},
    {3, 1005, {360, 1371}, 2},
    {4, 1000, {971, 1899, 1987, 2259, 2628}, 5},
};

struct Single {
    int position;
    double value;
};

constexpr Single kSingles[] = {
    {0, 287},      {16, 1},      {26, 1},      {36, 1},      {46, 1},      {56, 1},
    {66, 1},       {19, 2},      {29, 2},      {39, 2},      {49, 2},      {59, 2},
    {69, 2},       {109, 3},     {111, 2},     {112, 2},     {113, 1},     {268, 3},
    {270, 0},      {271, 1},     {274, 4},     {287, 2},     {288, 3},     {289, 1},
    {290, 0},      {291, 1},     {300, 0},     {301, 1},     {302, 1},     {303, 0},
    {305, 3},      {311, 4},     {358, 0.7},   {359, 1.4},   {410, 0.7},   {411, 1.4},
    {513, 1},      {661, 2},     {663, 100000}, {664, 1005}, {710, 30},    {711, 2},
    {864, 4},      {865, 3},     {866, 1},     {867, 0},     {868, 1},     {878, 0},
    {879, 1},      {880, 1},     {881, 1},     {885, 3},     {1103, 1},    {1250, 1010},
    {1251, 287},   {1252, 30},   {1262, 30},   {1300, 1010}, {1301, 287},  {1302, 30},
    {1326, 2},     {1552, 2},    {1555, 100000}, {1556, 1005}, {2206, 0.09207},
    {2207, 0.001}, {2208, 0.09207}, {2209, 0.001}, {2751, 4}, {2755, 1},   {2767, 1},
    {2768, 1},     {2923, 4},    {2927, 1},    {2939, 1},    {2940, 1},
};

void initialStartValues(double* W, VRXInstanceData* did)
{
    for (const PortTriple& t : kPortTriples)
        for (int i = 0; i < t.count; ++i) {
            const int p = t.positions[i];
            W[p] = t.medium;
            W[p + 1] = 100000;
            W[p + 2] = t.enthalpy;
        }
    for (const Single& s : kSingles) W[s.position] = s.value;
    for (int i = 0; i < BRISA_AUX_STRINGS; ++i) VRXSetAuxString(did, "NoName", i);
}

}  // namespace

/* ---- entry and dispatcher ------------------------------------------------ */

extern "C" {

void equations_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                double* DUSER, int* IUSER, char** CUSER, VRXInstanceData* did, int* QiErr, int)
{
    vrxSectionAlways(did);
    Y[69] = MyCPUTime();
    if (did->event != 0) Y[70] = Y[70] + 1.0;
    if (vrxSectionInitial(did)) {
        *icall = 0;
        initialStartValues(W, did);
    }
    equations_0(BRISA_EQUATION_PASS);
    vrxPartEpilogue(did, QiErr);
}

typedef void (*BrisaPart)(BRISA_EQUATION_ARGS);

static const BrisaPart kParts[BRISA_PARTS] = {
    equations_1,  equations_2,  equations_3,  equations_4,  equations_5,  equations_6,
    equations_7,  equations_8,  equations_9,  equations_10, equations_11, equations_12,
    equations_13, equations_14, equations_15, equations_16, equations_17, equations_18,
    equations_19, equations_20, equations_21};

/* Nothing is tested between two parts: each guards itself. */
void equations_0(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr))
        for (BrisaPart part : kParts) part(BRISA_EQUATION_PASS);
    vrxPartEpilogue(did, QiErr);
}

}  // extern "C"
