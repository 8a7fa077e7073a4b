// The Jacobian kalmo's co-simulation integrator forms from its column groups
// against the one it forms column by column, at points of a run from the
// operating point of the unit's tests: just after the first event (the port
// relations of the accumulator and the pump settle in the first
// milliseconds), after the start transient and late in the run. The two are
// equal entry by entry when the group table lists every dependence: the same
// increments give the same quotients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sunmatrix/sunmatrix_dense.h>

#include "../../../models/kalmo/kxmodel.h"
#include "../../runtime/runtime_test_support.h"
#include "fmiCoSimFunctions_int.h"
#include "fmiCommonFunctions_int.h"
#include "integration.h"
#include "jac.h"
#include "kxblock5.h"

namespace {

void* allocate(size_t n, size_t size) { return calloc(n ? n : 1, size ? size : 1); }

const fmi2CallbackFunctions kCallbacks = {vrxtest::recordingLogger, allocate, free, nullptr,
                                           nullptr};

// Mach 0.4 at sea level, the loop ports at 1 bar and enthalpy 0, the lowest
// supply temperature of the cooling air 263.15 K.
const double kInputs[KALMO_NU] = {0,      0.4, 288.15, 101300, 100000, 0, 0, 0,
                                  0, 100000, 0,      0,      0,      0, 263.15};

class KalmoJacobianAlongARun : public ::testing::Test {
protected:
    void SetUp() override
    {
        vrxtest::logged().clear();
        m = static_cast<ModelInstance*>(fmiInstantiate_("kalmo", fmi2CoSimulation, GUIDString,
                                                        nullptr, &kCallbacks, 0, 0));
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(fmiSetupExperiment_(m, 0, 0, 0, 0, 0), fmi2OK);
        ASSERT_EQ(fmiEnterInitializationMode_(m), fmi2OK);
        for (unsigned i = 0; i < KALMO_NU; ++i) {
            const fmi2ValueReference r = (5u << 24) | i;
            ASSERT_EQ(fmiSetReal_(m, &r, 1, &kInputs[i]), fmi2OK);
        }
        ASSERT_EQ(fmiExitInitializationMode_(m), fmi2OK);
    }
    void TearDown() override
    {
        jac_setup(QJacobianCG_[0]);
        if (!m) return;
        fmiTerminate_(m);
        fmiFreeInstance_(m);
        for (const vrxtest::Logged& l : vrxtest::logged())
            EXPECT_LT(l.status, fmi2Warning) << l.message;
    }

    // The integrator's Jacobian at the instance's point, with the unit's
    // groups or (groups 0) column by column; also the derivatives and the
    // increment of each column.
    struct Jacobian {
        std::vector<double> entries, derivatives, increments;
    };
    Jacobian jacobian(int groups)
    {
        IntegratorData* d = m->integrator;
        const sunindextype n = static_cast<sunindextype>(m->nx);
        N_Vector y = N_VClone(d->states);
        N_VScale(1.0, d->states, y);
        N_Vector fy = N_VClone(y), t1 = N_VClone(y), t2 = N_VClone(y), t3 = N_VClone(y);
        SUNMatrix J = SUNDenseMatrix(n, n, d->context);
        EXPECT_EQ(jac_f(m->time, y, fy, m), 0);
        jac_setup(groups);
        EXPECT_EQ(jac_Jacobian(m->time, y, fy, J, m, t1, t2, t3), 0);
        Jacobian j;
        const double* data = SUNDenseMatrix_Data(J);
        j.entries.assign(data, data + n * n);
        j.derivatives.assign(N_VGetArrayPointer(fy), N_VGetArrayPointer(fy) + n);
        double srur = 0, minInc = 0;
        EXPECT_EQ(compute_Jconf(y, fy, &srur, &minInc, m), 0);
        const double* yd = N_VGetArrayPointer(y);
        const double* wd = N_VGetArrayPointer(d->errorWeights);
        for (sunindextype c = 0; c < n; ++c)
            j.increments.push_back((yd[c] + jac_increment(yd[c], wd[c], srur, minInc)) - yd[c]);
        SUNMatDestroy(J);
        for (N_Vector v : {y, fy, t1, t2, t3}) N_VDestroy(v);
        return j;
    }

    ModelInstance* m = nullptr;
};

TEST_F(KalmoJacobianAlongARun, GroupedEqualsColumnByColumn)
{
    // Communication points and the number of steps that reach each from the
    // one before.
    const struct {
        double t;
        int steps;
    } points[] = {{0.005, 1}, {5, 10}, {1000, 200}};
    const int* relations = VRX_relationState(m->did);
    const std::vector<int> initial(relations, relations + KALMO_NREL + 1);
    for (const auto& p : points) {
        const double h = (p.t - m->time) / p.steps;
        for (int k = 0; k < p.steps; ++k) ASSERT_EQ(fmiDoStep_(m, m->time, h, fmi2True), fmi2OK);
        SCOPED_TRACE("at t = " + std::to_string(m->time));
        if (p.t == points[0].t) {
            EXPECT_NE(std::vector<int>(relations, relations + KALMO_NREL + 1), initial)
                << "no event in the first step";
        }
        const Jacobian grouped = jacobian(QJacobianCG_[0]);
        const Jacobian columns = jacobian(0);
        const size_t n = m->nx;
        int nonzero = 0;
        for (size_t c = 0; c < n; ++c)
            for (size_t r = 0; r < n; ++r) {
                // The column build forms f+/inc - f/inc, the grouped one
                // (f+ - f)/inc: they differ by the rounding of the quotients.
                const double g = grouped.entries[c * n + r], k = columns.entries[c * n + r];
                const double rounding =
                    4e-16 * (2 * std::fabs(columns.derivatives[r] / columns.increments[c]) +
                             std::fabs(k));
                EXPECT_NEAR(g, k, rounding)
                    << "d F[" << r << "] / d X[" << c << "] (column " << c + 1 << ")";
                nonzero += k != 0;
            }
        EXPECT_GT(nonzero, 150);
    }
}

}  // namespace
