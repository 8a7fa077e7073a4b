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
#include "../model_test_support.h"

namespace velmtest {

class Velm
    : public vrxtest::BlockModel<VELM_NX, VELM_NU, VELM_NP, VELM_NY, VELM_NW, VELM_NZ> {
protected:
    void SetUp() override
    {
        openInstance("velm");
        ASSERT_EQ(static_cast<size_t>(vrxInstanceDataSize()), vrxInstanceLayout.recordSize);
        allocateRecord(vrxInstanceDataSize());
        declare_(X, DP, U, nullptr, &QiErr);
    }
    // The reset closes the table object.
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/false}); }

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

    static inline Velm* current = nullptr;
};

}  // namespace velmtest
