// An instance of kalmo driven through the block entry, as the FMI layer's gate
// drives it: the model arrays, the instance data, the run-setting blocks and
// a recording message target.
#ifndef KALMO_FIXTURE_H
#define KALMO_FIXTURE_H

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "../../../models/kalmo/kxmodel.h"
#include "kxaux.h"
#include "kxruntime_glue.h"
#include "runtime_test_support.h"
#include "util.h"

namespace kalmotest {

// A physical operating point: standard ambient at sea level, Mach 0.4, the
// loop ports at the pressures and enthalpies the start values imply, and a
// lowest supply temperature of the cooling air of 263.15 K (the start values
// alone would put the cooling-air inlet at the liquid's temperature, where
// the heat exchanger's effectiveness is undefined).
constexpr double kOperatingInputs[KALMO_NU] = {
    0,        /* Alt */
    0.4,      /* Mach */
    288.15,   /* Tamb */
    101300,   /* Pamb */
    100000,   /* pipeA outlet pressure */
    0,        /* pipeA outlet enthalpy */
    0, 0, 0,  /* pipeA outlet position */
    100000,   /* pipeB inlet pressure */
    0,        /* pipeB inlet enthalpy */
    0, 0, 0,  /* pipeB inlet position */
    263.15};  /* lowest supply temperature */

class Kalmo : public ::testing::Test {
protected:
    void SetUp() override
    {
        vrxtest::logged().clear();
        target.logger = vrxtest::recordingLogger;
        target.instanceName = "kalmo";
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
        VRXResetRunState(did);
        std::free(VRX_delays(did)[0].x);
        std::free(did);
        VRXPropagateDidToThread(nullptr);
        VrxSetMessageTarget(nullptr);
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
    int initialise()
    {
        icall = 0;
        return call(0);
    }
    // Derivatives at the current states, as between events.
    int derivatives(double t = 0.0)
    {
        icall = 0;
        return call(2, t);
    }
    void useOperatingPoint() { std::memcpy(U, kOperatingInputs, sizeof U); }

    VrxMessageTarget target{};
    VRXInstanceData* did = nullptr;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    int idemand = 0, icall = 0, QiErr = 0;
    double time = 0;
    double X[KALMO_NX] = {};
    double F[KALMO_NX] = {};
    double U[KALMO_NU] = {};
    double DP[KALMO_NP] = {};
    double Y[KALMO_NY] = {};
    double W[KALMO_NW] = {};
    double QZ[KALMO_NZ] = {};
};

}  // namespace kalmotest

#endif
