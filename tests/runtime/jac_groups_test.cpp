// The difference Jacobian: grouped and column-by-column builds agree, the
// increment rule, and the retries of a column whose evaluations fail.
#include "integration_test_model.h"

#include <cvode/cvode.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "integration.h"
#include "jac.h"

namespace {

void rootsOff(ModelInstance* m) { m->DP[itm::kRootsOn] = 0.0; }

struct Work {
    ModelInstance* m = nullptr;
    N_Vector y = nullptr, fy = nullptr, t1 = nullptr, t2 = nullptr, t3 = nullptr;
    SUNMatrix J = nullptr;
    double t = 0.0;

    explicit Work(const char* name)
    {
        m = itm::newSlave(name, 1e-8, false, -1.0, rootsOff);
        if (!m) return;
        // A Jacobian is asked for inside a solver run: error weights and a
        // step size exist then.
        integration_step(m, 0.2);
        fmiSetTime_(m, 0.2);
        t = 0.2;
        SUNContext ctx = m->integrator->context;
        y = N_VClone(m->integrator->states);
        N_VScale(1.0, m->integrator->states, y);
        NV_Ith_S(y, 2) = -0.25;  // a negative state
        fy = N_VClone(y), t1 = N_VClone(y), t2 = N_VClone(y), t3 = N_VClone(y);
        J = SUNDenseMatrix(3, 3, ctx);
        jac_f(t, y, fy, m);
    }
    ~Work()
    {
        for (N_Vector v : {y, fy, t1, t2, t3})
            if (v) N_VDestroy(v);
        if (J) SUNMatDestroy(J);
        itm::freeSlave(m);
    }
};

TEST(JacGroups, GroupedBuildEqualsColumnByColumnBuild)
{
    Work w("groups");
    ASSERT_NE(w.m, nullptr);
    const double y0 = NV_Ith_S(w.y, 0), y2 = NV_Ith_S(w.y, 2);

    jac_setup(QJacobianCG_[0]);
    itm::jacobianEvaluations() = 0;
    const long plain = itm::plainEvaluations();
    ASSERT_EQ(jac_Jacobian(w.t, w.y, w.fy, w.J, w.m, w.t1, w.t2, w.t3), 0);
    EXPECT_EQ(itm::jacobianEvaluations(), 2) << "one evaluation per group";
    EXPECT_EQ(itm::plainEvaluations(), plain);
    EXPECT_EQ(w.m->IUSER[VRX_IUSER_JACOBIAN], 0);
    double grouped[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) grouped[i][j] = SM_ELEMENT_D(w.J, i, j);

    jac_setup(0);
    itm::jacobianEvaluations() = 0;
    double* tmp2Data = N_VGetArrayPointer(w.t2);
    ASSERT_EQ(jac_Jacobian(w.t, w.y, w.fy, w.J, w.m, w.t1, w.t2, w.t3), 0);
    EXPECT_EQ(itm::jacobianEvaluations(), 3) << "one evaluation per column";
    EXPECT_EQ(N_VGetArrayPointer(w.t2), tmp2Data);
    EXPECT_EQ(NV_Ith_S(w.y, 0), y0);
    EXPECT_EQ(NV_Ith_S(w.y, 2), y2);

    const double exact[3][3] = {{-1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {2.0 * y0, 0.0, -1.0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double column = SM_ELEMENT_D(w.J, i, j);
            // Same increments and quotients; only the division by the
            // increment is rounded differently from the scaled difference.
            EXPECT_NEAR(grouped[i][j], column, 1e-14 * (1.0 + std::fabs(column))) << i << "," << j;
            EXPECT_NEAR(column, exact[i][j], 1e-5) << i << "," << j;
        }
    jac_setup(QJacobianCG_[0]);
}

TEST(JacGroups, IncrementRule)
{
    const double srur = 1.4901161193847656e-08;
    struct Case {
        double y, w, minInc, inc;
    } cases[] = {
        {0.0, 4.0, 2.0, 0.5},              // zero state: minInc / w
        {-3.0, 4.0, 2.0, 0.5},             // negative state: positive all the same
        {-1e-30, 4.0, 2.0, 0.5},           // just below 0: across it
        {1e9, 1.0, 1e-3, srur * 1e9},      // large state: relative increment
        {-1e9, 1.0, 1e-3, srur * 1e9},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(jac_increment(c.y, c.w, srur, c.minInc), c.inc) << c.y;

    Work w("conf");
    ASSERT_NE(w.m, nullptr);
    double s = 0.0, minInc = 0.0;
    N_VConst(0.0, w.t1);
    ASSERT_EQ(compute_Jconf(w.y, w.t1, &s, &minInc, w.m), 0);
    EXPECT_EQ(s, srur);
    EXPECT_EQ(minInc, 1.0) << "f = 0 gives a minimum increment of 1";
    ASSERT_EQ(compute_Jconf(w.y, w.fy, &s, &minInc, w.m), 0);
    // The step size is that of the step being taken, h = gamma * l1, here
    // the solver's last one.
    double tcur, gamma, rl1;
    N_Vector a, b, c, e;
    void* user;
    CVodeGetNonlinearSystemData(w.m->integrator->solver, &tcur, &a, &b, &c, &gamma, &rl1, &e, &user);
    double last = 0.0;
    CVodeGetLastStep(w.m->integrator->solver, &last);
    EXPECT_DOUBLE_EQ(gamma / rl1, last);
    const double fnorm = N_VWrmsNorm(w.fy, w.m->integrator->errorWeights);
    EXPECT_EQ(minInc, 1000.0 * std::fabs(gamma / rl1) * 2.220446049250313e-16 * 3.0 * fnorm);
}

TEST(JacGroups, FailingColumnIsRetriedFiveTimesThenTheJacobianFails)
{
    Work w("retry");
    ASSERT_NE(w.m, nullptr);
    const double y2 = NV_Ith_S(w.y, 2);
    w.m->DP[itm::kPinned] = y2;
    w.m->DP[itm::kPinOn] = 1.0;
    jac_setup(QJacobianCG_[0]);
    itm::jacobianEvaluations() = 0;
    EXPECT_EQ(jac_Jacobian(w.t, w.y, w.fy, w.J, w.m, w.t1, w.t2, w.t3), 1);
    // Group 1 succeeds, group 2 fails; then columns 1 and 2 once each and
    // column 3 five times.
    EXPECT_EQ(itm::jacobianEvaluations(), 2 + 2 + 5);
    EXPECT_EQ(NV_Ith_S(w.y, 2), y2);
    EXPECT_EQ(w.m->IUSER[VRX_IUSER_JACOBIAN], 0);
    w.m->DP[itm::kPinOn] = 0.0;
}

}  // namespace
