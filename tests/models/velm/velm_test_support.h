// A velm instance driven the way the FMI layer drives it: a full record from
// the template, the run-setting blocks, the block-interface vectors with the
// declared start values, and calls through the block entry (or straight into
// equations_ where a test sets the pass flags itself).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "../../../models/velm/kxmodel.h"
#include "kxaux.h"
#include "runtime_test_support.h"
#include "util.h"

namespace velmtest {

class Velm : public ::testing::Test {
protected:
    void SetUp() override
    {
        vrxtest::logged().clear();
        target.logger = vrxtest::recordingLogger;
        target.instanceName = "velm";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
        ASSERT_EQ(static_cast<size_t>(vrxInstanceDataSize()), vrxInstanceLayout.recordSize);
        did = static_cast<VRXInstanceData*>(std::calloc(1, vrxInstanceDataSize()));
        VRXInitializeDid(did);
        did->basicD = duser;
        did->basicI = iuser;
        setBasicStruct(duser, iuser);
        declare_(X, DP, U, nullptr, &QiErr);
    }
    void TearDown() override
    {
        VrxSetMessageTarget(nullptr);
        if (!did) return;
        VRXPropagateDidToThread(did);
        VRXResetRunState(did);  // closes the table object
        std::free(did);
        VRXPropagateDidToThread(nullptr);
        releaseBasicStruct(duser, iuser);
    }

    // One block call at the given demand level; returns QiErr.
    int call(int demand, double t = 0.0)
    {
        idemand = demand;
        time = t;
        QiErr = 0;
        kxblock_tid(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ,
                    duser, iuser, nullptr, did, &QiErr, 0);
        return QiErr;
    }
    int initialise(double t = 0.0)
    {
        icall = 0;
        return call(0, t);
    }
    // equations_ itself, with the pass flags as the test left them; a runtime
    // error comes back as 1.
    int equations(int demand, int status = 0)
    {
        idemand = demand;
        QiErr = status;
        VRXPropagateDidToThread(did);
        current = this;
        const int raised = vrxtest::raises([] {
            Velm* v = current;
            equations_(&v->idemand, &v->icall, &v->time, v->X, nullptr, v->U, v->DP, nullptr,
                       nullptr, v->F, v->Y, v->W, v->QZ, v->duser, v->iuser, nullptr, v->did,
                       &v->QiErr, 0);
        });
        return raised ? 1 : QiErr;
    }
    // Whether some log line holds the text.
    static bool logged(const std::string& text)
    {
        for (const std::string& m : vrxtest::messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    static std::string log()
    {
        std::string all;
        for (const std::string& m : vrxtest::messages()) all += m + "\n";
        return all;
    }

    static inline Velm* current = nullptr;
    VrxMessageTarget target{};
    VRXInstanceData* did = nullptr;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    int idemand = 0, icall = 0, QiErr = 0;
    double time = 0;
    double X[VELM_NX] = {};
    double U[VELM_NU] = {};
    double DP[VELM_NP] = {};
    double F[VELM_NX] = {};
    double Y[VELM_NY] = {};
    double W[VELM_NW] = {};
    double QZ[VELM_NZ] = {};
};

}  // namespace velmtest
