// A small hand-written model unit for the block-interface tests: two states,
// one input, one output, two relations (u > 0 and x0 >= 1.5), one sample clock,
// one delay record, written the way generated code is. Tests replace the
// equation body with a scripted one to drive the block entry through its
// paths. Include in exactly one test source of a test executable.
#ifndef BLOCK_TEST_MODEL_H
#define BLOCK_TEST_MODEL_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "kxruntime_math.h"
#include "runtime_test_support.h"
#include "util.h"

namespace testmodel {

struct Area {
    double lastU;
    int evaluations;
};

struct Args {
    int* idemand;
    int* icall;
    double* time;
    double* X;
    double* U;
    double* F;
    double* Y;
    double* QZ;
    double* duser;
    int* iuser;
    VRXInstanceData* did;
    int* QiErr;
};

using Body = void (*)(const Args&);

inline Body& body()
{
    static Body b = nullptr;
    return b;
}
inline int& relations()
{
    static int n = 2;
    return n;
}
inline int& evaluations()
{
    static int n = 0;
    return n;
}
// Off: the dispatcher leaves a code of the error word for the block entry to
// pass on (as a request made outside the guarded equation parts does).
inline bool& copyErrorCode()
{
    static bool on = true;
    return on;
}
inline int& updateInitVarsCalls()
{
    static int n = 0;
    return n;
}

// The model's own equations: relation protocol of generated code.
inline void standardBody(const Args& a)
{
    VRXInstanceData* did = a.did;
    double* value = VRX_relationValue(did);
    double* scale = VRX_relationScale(did);
    value[0] = ScaledCross(a.U[0], 0, 1.0, &scale[0]);
    if (did->event) handleevent4func(did, "u > 0", "(u)-(0)", 1, a.iuser[1], 0, 0);
    a.QZ[0] = a.QZ[1] = value[0] - VRX_relationHysteresis(did)[0];
    VRX_relationEvaluated(did)[1] = 1;
    value[1] = ScaledCross(a.X[0] - 1.5, 0, 1.0, &scale[1]);
    if (did->event) handleevent4func(did, "x0 >= 1.5", "(x0)-(1.5)", 2, a.iuser[1], 1, 1);
    a.QZ[2] = a.QZ[3] = value[1] - VRX_relationHysteresis(did)[1];
    VRX_relationEvaluated(did)[2] = 1;
    a.F[0] = VRX_relationState(did)[1] ? 1.0 : -1.0;
    a.F[1] = VRX_relationState(did)[2] ? -a.X[1] : a.X[1];
    a.Y[0] = a.X[0];
    static_cast<Area*>(VRX_generated(did))->lastU = a.U[0];
}

}  // namespace testmodel

extern "C" {

VRX_DEFINE_INSTANCE_LAYOUT(2, 1, 4, 1, 2, 2, 1, 2, 3, sizeof(testmodel::Area));

const int Buffersize = 64;
const int QNLmax = 2;
int QNLfunc[2];
int QNLjac[2];
int QNLcalls[2];

void equations_(int* idemand, int* icall, double* time, double* X, double*, double* U, double*,
                int*, int*, double* F, double* Y, double*, double* QZ, double* duser, int* iuser,
                char**, VRXInstanceData* did, int* QiErr, int)
{
    ++testmodel::evaluations();
    static_cast<testmodel::Area*>(VRX_generated(did))->evaluations++;
    const testmodel::Args a{idemand, icall, time, X, U, F, Y, QZ, duser, iuser, did, QiErr};
    if (testmodel::body())
        testmodel::body()(a);
    else
        testmodel::standardBody(a);
    if (testmodel::copyErrorCode() && did->errorCode != 0) *QiErr = did->errorCode;
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
    ++testmodel::updateInitVarsCalls();
}

void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae)
{
    *nx = 2;
    *nx2 = 0;
    *nu = 1;
    *ny = 1;
    *nw = 0;
    *np = 0;
    *nsp = 0;
    *nrel2 = *nrel = testmodel::relations();
    *ncons = 0;
    *dae = 0;
}

void declare__0(double* x, double* dp, double* u, char**, int*, int, int, int, int, int, int, int,
                void*)
{
    if (x) {
        x[0] = 1.0;
        x[1] = 2.0;
    }
    (void)dp;
    if (u) u[0] = 0.0;
}

}  // extern "C"

namespace testmodel {

// One instance of the test model with its run-setting blocks and message sink.
class Instance : public ::testing::Test {
protected:
    void SetUp() override
    {
        body() = nullptr;
        relations() = 2;
        copyErrorCode() = true;
        evaluations() = 0;
        updateInitVarsCalls() = 0;
        vrxtest::logged().clear();
        target.logger = vrxtest::recordingLogger;
        target.instanceName = "inst";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
        did = newRecord();
        setBasicStruct(duser, iuser);
    }
    void TearDown() override
    {
        for (VRXInstanceData* d : records) {
            std::free(VRX_delays(d)[0].x);
            std::free(d);
        }
        records.clear();
        VRXPropagateDidToThread(nullptr);
        VrxSetMessageTarget(nullptr);
        releaseBasicStruct(duser, iuser);
        body() = nullptr;
    }

    VRXInstanceData* newRecord()
    {
        auto* d = static_cast<VRXInstanceData*>(std::calloc(1, vrxInstanceDataSize()));
        VRXInitializeDid(d);
        d->basicD = duser;
        d->basicI = iuser;
        records.push_back(d);
        return d;
    }

    // One block call at the given demand level; returns QiErr.
    int call(int demand, double t, VRXInstanceData* on = nullptr)
    {
        idemand = demand;
        time = t;
        QiErr = 0;
        kxblock_tid(&idemand, &icall, &time, X, nullptr, U, nullptr, nullptr, nullptr, F, Y, W, QZ,
                    duser, iuser, nullptr, on ? on : did, &QiErr, 0);
        return QiErr;
    }

    std::vector<std::string> messages() const { return vrxtest::messages(); }

    VrxMessageTarget target{};
    VRXInstanceData* did = nullptr;
    std::vector<VRXInstanceData*> records;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    int idemand = 0, icall = 0, QiErr = 0;
    double time = 0;
    double X[2] = {1.0, 2.0};
    double U[1] = {1.0};
    double F[2] = {};
    double Y[1] = {};
    double W[1] = {};
    double QZ[4] = {};
};

}  // namespace testmodel

#endif
