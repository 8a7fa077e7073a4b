// kalmo integrated by the kernel's methods, the model reached through the
// block entry at its operating point: DASSL without and with the crossing
// functions (its difference Jacobian uses kalmo's 34 column groups) and RKFIX4
// at a small step must agree at the end. kalmo is stiff at its start (time
// constants near 1e-6 s), so the explicit fixed-step method is compared over a
// short horizon from the state DASSL reaches past the start transient.
#include <cmath>
#include <cstring>
#include <vector>

#include "kalmo_fixture.h"
#include "dassl.h"
#include "fixed_step.h"

namespace {

class KalmoIntegration;
KalmoIntegration* model = nullptr;

// A whole DASSL integration of kalmo from the state in X.
struct DasslRun {
    int idid = 0, failures = 0, roots = 0, steps = 0;
    double t = 0.0;
    std::vector<double> y;
};

class KalmoIntegration : public kalmotest::Kalmo {
protected:
    void SetUp() override
    {
        Kalmo::SetUp();
        model = this;
        block.basicD = duser;
        block.basicI = iuser;
        block.method = 8;
        corvsimSetThreadData(&block);
        IntegratorKernelHooks hooks{};
        hooks.crossing = crossing;
        rpdInstallKernelHooks(&hooks);
        useOperatingPoint();
        ASSERT_EQ(initialise(), 0);
        std::memcpy(start, X, sizeof start);
    }
    void TearDown() override
    {
        rpdInstallKernelHooks(nullptr);
        corvsimUnSetThreadData(nullptr);
        model = nullptr;
        Kalmo::TearDown();
    }

    static int residual(int* callinfo, double* t, double* y, double* yp, double* delta, int* ires,
                        double*, int*)
    {
        std::memcpy(model->X, y, sizeof model->X);
        callinfo[2] = 0;  // kalmo has no step events
        if (model->derivatives(*t) != 0) {
            *ires = -1;
            return 0;
        }
        for (int i = 0; i < KALMO_NX; ++i) delta[i] = model->F[i] - yp[i];
        *ires = 0;
        return 0;
    }
    static int rhs(int*, double* t, double* y, double* ydot, double*, int*)
    {
        std::memcpy(model->X, y, sizeof model->X);
        if (model->derivatives(*t) != 0) return 1;
        std::memcpy(ydot, model->F, sizeof model->F);
        return 0;
    }
    static int crossing(int*, double* t, double* y, double* g, double*, int*)
    {
        std::memcpy(model->X, y, sizeof model->X);
        model->icall = 0;
        if (model->call(4, *t) != 0) return 1;
        std::memcpy(g, model->QZ, sizeof model->QZ);
        return 0;
    }
    static int noJacobian(int*, double*, double*, double*, double*, int*, double*, double*, int*)
    {
        return 1;
    }

    // DASSL from y0 at t0 to tend, restarting after every crossing as the
    // kernel does (without the model's event update: kalmo's crossings are
    // only located here).
    DasslRun dassl(const double* y0, double t0, double tend, double tol, bool withRoots)
    {
        DasslRun r;
        int neq = KALMO_NX, ng = KALMO_NZ;
        std::vector<double> y(y0, y0 + KALMO_NX), yp(KALMO_NX), rtol(KALMO_NX, tol),
            atol(KALMO_NX, tol);
        int callinfo[3] = {};
        double rpar = 0.0;
        int ipar = 0;
        double t = t0;
        rhs(callinfo, &t, y.data(), yp.data(), &rpar, &ipar);
        int info[25] = {};
        info[1] = 1;
        info[3] = 1;
        double rset[15] = {};
        rset[0] = tend;
        int iset[16] = {};
        int ldum = KALMO_NX * KALMO_NX + 9 * KALMO_NX + 50 + 3 * KALMO_NZ;
        int lidum = KALMO_NX + 20;
        std::vector<double> dum(ldum);
        std::vector<int> idum(lidum), jcross(KALMO_NZ), jroot(KALMO_NZ);
        double tout = tend;
        for (int calls = 0; calls < 100000; ++calls) {
            const int ret =
                withRoots ? rpdab1_(residual, &neq, &t, y.data(), yp.data(), &tout, info,
                                    rtol.data(), atol.data(), rset, iset, &r.idid, dum.data(),
                                    &ldum, idum.data(), &lidum, &rpar, &ipar, noJacobian, crossing,
                                    &ng, jcross.data(), jroot.data())
                          : rpdaa1_(residual, &neq, &t, y.data(), yp.data(), &tout, info,
                                    rtol.data(), atol.data(), rset, iset, &r.idid, dum.data(),
                                    &ldum, idum.data(), &lidum, &rpar, &ipar, noJacobian);
            if (ret != 0) {
                r.idid = -100;
                break;
            }
            if (r.idid == 4 || r.idid == 14) {
                ++r.roots;
                r.steps += iset[10];
                rhs(callinfo, &t, y.data(), yp.data(), &rpar, &ipar);
                info[0] = 0;
                continue;
            }
            if (r.idid == -1 || r.idid == -2) {
                info[0] = 1;
                continue;
            }
            if (r.idid < 0 || t >= tend) break;
        }
        r.steps += iset[10];
        r.t = t;
        r.y = y;
        return r;
    }

    ThreadCorvsimSimulator block{};
    double start[KALMO_NX] = {};
};

// max_i |a_i - b_i| / (|b_i| + 1): the drivers' measure with rtol = atol
double scaledDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::fmax(worst, std::fabs(a[i] - b[i]) / (std::fabs(b[i]) + 1.0));
    return worst;
}

TEST_F(KalmoIntegration, DasslWithAndWithoutCrossingsAndRkfix4Agree)
{
    // one second from the start values: through the start transient
    const double tend = 1.0;
    const DasslRun coarse = dassl(start, 0.0, tend, 1e-6, false);
    ASSERT_EQ(tend, coarse.t) << "idid " << coarse.idid;
    const DasslRun fine = dassl(start, 0.0, tend, 1e-8, false);
    ASSERT_EQ(tend, fine.t) << "idid " << fine.idid;
    const DasslRun roots = dassl(start, 0.0, tend, 1e-6, true);
    ASSERT_EQ(tend, roots.t) << "idid " << roots.idid;
    for (double v : fine.y) ASSERT_TRUE(std::isfinite(v));
    // bound: 20 x the tolerance for the coarse runs against the fine one
    EXPECT_LT(scaledDifference(coarse.y, fine.y), 2e-5);
    EXPECT_LT(scaledDifference(roots.y, fine.y), 2e-5);
    EXPECT_EQ(0, iuser[3]);  // evaluation purpose back to simulation

    // RKFIX4 at h = 1e-6 s over 2 ms from the state DASSL reached, against
    // DASSL over the same horizon at 1e-10 (bound 1e-8 scaled)
    const double horizon = 0.002;
    const DasslRun ref = dassl(fine.y.data(), tend, tend + horizon, 1e-10, false);
    ASSERT_NEAR(tend + horizon, ref.t, 1e-12) << "idid " << ref.idid;
    int neq = KALMO_NX, ng = 0, ngeval = 0, idid = 0, ipar = 0;
    std::vector<double> y = fine.y;
    double t = tend, tout = tend + horizon, tgrid = tend, rpar = 0.0;
    int info[25] = {};
    info[6] = 1;
    info[8] = 1;
    double rset[15] = {};
    rset[1] = 1e-6;
    int iset[16] = {};
    iset[2] = 4;
    int ldum = 7 * KALMO_NX;
    std::vector<double> dum(ldum);
    double gcur[1], gold[1];
    ASSERT_EQ(0, rpdof1_(rhs, &neq, &t, y.data(), &tout, info, rset, iset, &idid, dum.data(),
                         &ldum, &rpar, &ipar, gcur, gold, &ng, &ngeval, &tgrid));
    EXPECT_EQ(2, idid);
    EXPECT_NEAR(tout, t, 1e-9);
    EXPECT_LT(scaledDifference(y, ref.y), 1e-8);
}

}  // namespace
