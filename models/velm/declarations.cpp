/* declarations (velm): the start values of the states, parameters and
 * inputs, written by declare__0 into whichever of the three arrays the
 * runtime hands over. Owns no state. */
#include "kxmodel.h"

namespace {

/* Start values that are not zero, by position; every other position of the
 * array starts at 0. */
struct Start {
    int index;
    double value;
};

constexpr Start kStateStarts[] = {{6, 4.0}};

constexpr Start kInputStarts[] = {
    {1, -2.0},  {4, -2.0},   {9, -2.0},   {14, -2.0},  {16, -2.0},   {19, -2.0},
    {12, 1.0},  {33, 1.0},   {13, 50.0},  {21, 293.0}, {22, 273.0},  {23, 273.0},
    {24, 273.0}, {25, 273.0}, {26, 0.001}, {28, 0.001}, {27, 101.0}, {35, 0.3},
};

/* One controller's 20 parameters: k, Ti, then the fixed gains and settings. */
constexpr double kControllerBlock[20] = {0.0, 0.0, 0.0, 1.0, 0.0, 0.9,  10.0, -2.0, 0.0, -1.0,
                                         1.0, 1.0, 1.0, 1.0, 0.0, 1.0, -1.0, 1.0,  1.0, -1.0};

struct ControllerStart {
    int base;
    double k, Ti, third;
};

constexpr ControllerStart kControllers[] = {
    {0, 0.01, 35.0, 0.0},  /* valve_ctrl.PID_CAB_TEMP */
    {21, 0.05, 45.0, 0.0}, /* valve_ctrl.PID_PACK_TEMP */
    {41, 0.01, 40.0, 0.0}, /* valve_ctrl.PID_PACK_PRESS */
    {61, 10.0, 20.0, 0.0}, /* valve_ctrl.PID_AVIO_FLOW */
    {81, 5.0, 20.0, 0.1},  /* valve_ctrl.PID_CAB_FLOW */
};

/* valve_ctrl.ejector_Ctrl.combiTable2D.table: first row Mach, first column u1. */
constexpr double kEjectorTable[49] = {
    0.0,  0.0,   0.4,   0.6,   0.8,   1.0,   2.0,
    0.0,  7.14,  7.14,  -7.14, -7.14, -7.14, -7.14,
    2.0,  7.14,  7.14,  -7.14, -7.14, -7.14, -7.14,
    4.0,  7.14,  7.14,  7.14,  -7.14, -7.14, -7.14,
    6.0,  7.14,  7.14,  7.14,  7.14,  -7.14, -7.14,
    8.0,  -7.14, -7.14, -7.14, -7.14, -7.14, -7.14,
    16.0, -7.14, -7.14, -7.14, -7.14, -7.14, -7.14,
};

constexpr Start kParameterStarts[] = {
    {20, 0.0},    /* valve_ctrl.lessThreshold.threshold */
    {101, 1.0},   {102, 10.0}, {103, 0.0}, /* valve_ctrl.cabFlow_ctrl.LP */
    {104, 0.0},   /* valve_ctrl.ejector_Ctrl.lessThreshold.threshold */
    {154, 1.0},   {155, 0.001},            /* gain of the table's first abscissa */
    {156, 1.0},   {157, 5.0},  {158, 4.0}, /* valve_ctrl.ejector_Ctrl.LP */
    {159, 4.0},   /* REQ_QA.k */
    {160, 343.0}, {161, 1.0},  {162, -1.0},
    {163, 1.0},   {164, 2.0},  {165, 0.0}, /* req_AvioFlowCalc.LP */
    {166, 1.0},   /* lower bound of req_AvioFlowCalc.division.u2 */
};

template <size_t N> void fill(double* v, int n, const Start (&starts)[N])
{
    for (int i = 0; i < n; ++i) v[i] = 0.0;
    for (const Start& s : starts) v[s.index] = s.value;
}

void declareParameters(double* dp)
{
    fill(dp, VELM_NP, kParameterStarts);
    for (const ControllerStart& c : kControllers) {
        for (int i = 0; i < 20; ++i) dp[c.base + i] = kControllerBlock[i];
        dp[c.base] = c.k;
        dp[c.base + 1] = c.Ti;
        dp[c.base + 2] = c.third;
    }
    for (int i = 0; i < 49; ++i) dp[105 + i] = kEjectorTable[i];
}

}  // namespace

extern "C" void declare__0(double* X, double* DP, double* U, char**, int*, int, int, int, int,
                           int, int, int, void*)
{
    if (X) fill(X, VELM_NX, kStateStarts);
    if (DP) declareParameters(DP);
    if (U) fill(U, VELM_NU, kInputStarts);
}
