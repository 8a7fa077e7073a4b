// A small model for the tests of the integrator, the difference Jacobian and
// the internal result file, built like generated code and linked into each
// test executable (include once per executable).
//
//   X[0]' = -k*X[0]            start 1; reset to 1 at the event X[0] = 0.5
//   X[1]' = 1                  start 0 (the time)
//   X[2]' = -X[2] + X[0]^2     start 0
//   Y[0] = X[0] + U[0]
//   event indicators QZ[0] = QZ[1] = X[0] - 0.5 while DP[2] != 0
//   step event at the first evaluation with time >= DP[1]: W[1] = 1, W[2] = its time
//   W[0] counts the resets; DP[4] != 0 makes every evaluation with X[2] != DP[3] fail
//   the next DP[6] evaluations of the event indicators at a time after DP[5] fail
//   an evaluation more than DP[7] after the latest one that succeeded (W[3]) fails
// Column groups: {X0, X1} and {X2}.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmiCoSimFunctions_int.h"
#include "fmiCommonFunctions_int.h"
#include "fmiMEFunctions_int.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "util.h"

namespace itm {

enum { NX = 3, NU = 1, NY = 1, NW = 4, NP = 8, NREL = 1 };
enum { kK = 0, kStepEventTime = 1, kRootsOn = 2, kPinned = 3, kPinOn = 4, kIndicatorsFailAfter = 5,
       kIndicatorFailures = 6, kLongestReach = 7 };

inline std::vector<std::string>& messages()
{
    static std::vector<std::string> m;
    return m;
}
inline std::vector<int>& statuses()
{
    static std::vector<int> s;
    return s;
}
// Evaluations made while iuser[3] was set / clear.
inline long& jacobianEvaluations()
{
    static long n = 0;
    return n;
}
inline long& plainEvaluations()
{
    static long n = 0;
    return n;
}
// Allocations still allowed; negative: unlimited.
inline long& allocationsLeft()
{
    static long n = -1;
    return n;
}

inline void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String,
                   fmi2String message, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, message);
    vsnprintf(text, sizeof text, message, ap);
    va_end(ap);
    messages().push_back(text);
    statuses().push_back(status);
}

inline void* allocate(size_t n, size_t size)
{
    if (allocationsLeft() == 0) return nullptr;
    if (allocationsLeft() > 0) --allocationsLeft();
    return calloc(n ? n : 1, size ? size : 1);
}

inline int countMessages(const std::string& part)
{
    int n = 0;
    for (const std::string& s : messages())
        if (s.find(part) != std::string::npos) ++n;
    return n;
}

const fmi2CallbackFunctions kCallbacks = {logger, allocate, free, nullptr, nullptr};
const char* const kGuid = "{1e57a700-0000-4000-8000-000000000012}";

}  // namespace itm

VRX_DEFINE_INSTANCE_LAYOUT(0, 1, 0, 1, 0, 0, 0, 0, 0, 0);

extern "C" {

const char GUIDString[] = "{1e57a700-0000-4000-8000-000000000012}";
const int FMIClockValueReferences_[] = {0};
const int FMIClockFirstValueReferences_[] = {0};
const int fmiClockedStates = 0;
const int QJacobianDefined_ = 0;
const int Buffersize = 100;
const int QNLmax = 0;
int QNLfunc[1];
int QNLjac[1];
int QNLcalls[1];
extern const int QJacobianCG_[] = {2, 2, 1, 2, 1, 3};
extern const int QJacobianGC_[] = {1, 0, 1, /* group 1 */ 0, 0, 3 /* group 2 */};

void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons,
                   int* dae)
{
    *nx = itm::NX, *nx2 = 0, *nu = itm::NU, *ny = itm::NY, *nw = itm::NW, *np = itm::NP;
    *nrel = itm::NREL, *ncons = 0, *dae = 0;
}

void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae)
{
    GetDimensions(nx, nx2, nu, ny, nw, np, nrel, ncons, dae);
    *nsp = 0;
    *nrel2 = itm::NREL;
}

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = itm::NREL, *a2 = *a3 = *a4 = *a5 = *a6 = *a7 = *a8 = *a9 = *a10 = 0;
}

void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae, int* nd1, int* nd2)
{
    GetDimensions2(nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae);
    *nd1 = 0;
    *nd2 = 0;
}

void declare__0(double* x, double* dp, double* u, char**, int*, int, int, int, int, int, int, int,
                void*)
{
    if (x) x[0] = 1.0, x[1] = 0.0, x[2] = 0.0;
    if (dp) dp[0] = 1.0, dp[1] = 1e9, dp[2] = 1.0, dp[3] = 0.0, dp[4] = 0.0, dp[5] = 1e9, dp[6] = 0.0;
    if (dp) dp[7] = 1e9;
    if (u) u[0] = 0.0;
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
}

void equations_(int* idemand, int* icall, double* time, double* X, double*, double* U, double* DP,
                int*, int*, double* F, double* Y, double* W, double* QZ, double*, int* iuser,
                char**, VRXInstanceData* did, int*, int)
{
    if (iuser[3])
        ++itm::jacobianEvaluations();
    else
        ++itm::plainEvaluations();
    if (DP[itm::kPinOn] != 0.0 && X[2] != DP[itm::kPinned]) CorvsimError("test: perturbed X[2]");
    if (*idemand == 4 && *time > DP[itm::kIndicatorsFailAfter] && DP[itm::kIndicatorFailures] > 0.0) {
        DP[itm::kIndicatorFailures] -= 1.0;
        CorvsimError("test: event indicators");
    }
    if (*time > W[3] + DP[itm::kLongestReach]) CorvsimError("test: too far ahead");
    if (*time > W[3]) W[3] = *time;
    if (did->event && !did->initial && DP[itm::kRootsOn] != 0.0 && X[0] <= 0.5 + 1e-6) {
        X[0] = 1.0;
        W[0] += 1.0;
    }
    if (*time >= DP[itm::kStepEventTime] && W[1] == 0.0) {
        if (did->event) {
            W[1] = 1.0;
            W[2] = *time;
        } else {
            iuser[6] = 1;
        }
    }
    F[0] = -DP[itm::kK] * X[0];
    F[1] = 1.0;
    F[2] = -X[2] + X[0] * X[0];
    Y[0] = X[0] + U[0];
    QZ[0] = QZ[1] = DP[itm::kRootsOn] != 0.0 ? X[0] - 0.5 : 1.0;
    if (*idemand > *icall) *icall = *idemand > 3 ? 3 : *idemand;
}

}  // extern "C"

namespace itm {

// A co-simulation instance after initialisation, integrator set up, stepping.
// configure runs before initialisation (parameters, nominal values).
inline ModelInstance* newSlave(const char* name = "slave", double tolerance = 1e-8,
                               bool storeResults = false, double interval = -1.0,
                               void (*configure)(ModelInstance*) = nullptr)
{
    ModelInstance* m = static_cast<ModelInstance*>(
        fmiInstantiate_(name, fmi2CoSimulation, kGuid, nullptr, &kCallbacks, 0, 0));
    if (!m) return nullptr;
    if (configure) configure(m);
    if (storeResults) __enableResultStoring(m);
    if (util_initialize_slave(m, tolerance, 0.0, 0, 0.0) != fmi2OK) return m;
    m->mode = VRX_MODE_INITIALIZATION;
    // The initialisation resets the run-setting blocks, so an output
    // interval goes in afterwards, with the grid restarted at the time.
    // The Windows build's real block has no output-interval word.
#if !VRX_WINDOWS_BUILD
    if (interval >= 0.0) {
        m->DUSER[4] = interval;
        m->nextResultSampleTime = m->time;
    }
#else
    (void)interval;
#endif
    util_exit_model_initialization_mode(m, "exit", VRX_MODE_CONTINUOUS);
    return m;
}

inline void freeSlave(ModelInstance* m)
{
    if (m) fmiFreeInstance_(m);
}

}  // namespace itm
