// An instance of kalmo driven through the block entry, as the FMI layer's gate
// drives it: the model arrays, the instance data, the run-setting blocks and
// a recording message target.
#ifndef KALMO_FIXTURE_H
#define KALMO_FIXTURE_H

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "../../../models/kalmo/kxmodel.h"
#include "../model_test_support.h"
#include "kxruntime_glue.h"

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

class Kalmo : public vrxtest::BlockModel<KALMO_NX, KALMO_NU, KALMO_NP, KALMO_NY, KALMO_NW,
                                          KALMO_NZ> {
protected:
    void SetUp() override
    {
        openInstance("kalmo");
        ASSERT_EQ(static_cast<size_t>(vrxInstanceDataSize()), vrxInstanceLayout.recordSize);
        allocateRecord(vrxInstanceDataSize());
        declare_(X, DP, U, nullptr, &QiErr);
    }
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/true}); }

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
};

}  // namespace kalmotest

#endif
