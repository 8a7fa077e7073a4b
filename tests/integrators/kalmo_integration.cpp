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
#include "fmuhost.h"
#include "deabm.h"
#include "dopri.h"
#include "grk4t.h"
#include "nordsieck.h"
#include "harness_dae.h"
#include "ode_call.h"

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
    static int mexxRhs(int* callinfo, int* req, double* t, double* y, double* ydot, double* rpar,
                       int* ipar)
    {
        if (req[0] == 0) return 0;  // no constraints
        return rhs(callinfo, t, y, ydot, rpar, ipar);
    }
    static int noJacobian(int*, double*, double*, double*, double*, int*, double*, double*, int*)
    {
        return 1;
    }

    // The arguments of a kalmo integration by DASSL, LSODE or LSODAR from y0 at
    // t0 to tend, not past it.
    struct Args : rpdtest::DriverArgs {
        int neq = KALMO_NX;
        double t, tend;
        std::vector<double> y;
        std::vector<int> jcross, jroot;
        Args(const double* y0, double t0, double tend0, double tol, int ldum0)
            : DriverArgs(KALMO_NX, tol, tol, ldum0, KALMO_NX + 20), t(t0), tend(tend0),
              y(y0, y0 + KALMO_NX), jcross(KALMO_NZ), jroot(KALMO_NZ)
        {
            info[3] = 1;
            rset[0] = tend;
            tout = tend;
        }
    };

    // The kernel's reaction to the returns of DASSL, LSODE and LSODAR: restart
    // after a crossing (`restart` prepares it), continue after -1 and -2, stop
    // at tend or on an error. `call` makes one driver call.
    template <class Call, class Restart>
    static DasslRun drive(Args& a, Call call, Restart restart)
    {
        DasslRun r;
        for (int calls = 0; calls < 100000; ++calls) {
            if (call(&r.idid) != 0) {
                r.idid = -100;
                break;
            }
            if (r.idid == 4 || r.idid == 14) {
                ++r.roots;
                r.steps += a.iset[10];
                restart();
                a.info[0] = 0;
                continue;
            }
            if (r.idid == -1 || r.idid == -2) {
                a.info[0] = 1;
                continue;
            }
            if (r.idid < 0 || a.t >= a.tend) break;
        }
        r.steps += a.iset[10];
        r.t = a.t;
        r.y = a.y;
        return r;
    }

    // DASSL from y0 at t0 to tend, restarting after every crossing as the
    // kernel does (without the model's event update: kalmo's crossings are
    // only located here).
    DasslRun dassl(const double* y0, double t0, double tend, double tol, bool withRoots)
    {
        Args a(y0, t0, tend, tol, KALMO_NX * KALMO_NX + 9 * KALMO_NX + 50 + 3 * KALMO_NZ);
        int ng = KALMO_NZ;
        std::vector<double> yp(KALMO_NX);
        int callinfo[3] = {};
        rhs(callinfo, &a.t, a.y.data(), yp.data(), &a.rpar, &a.ipar);
        const auto call = [&](int* idid) {
            return withRoots
                       ? rpdab1_(residual, &a.neq, &a.t, a.y.data(), yp.data(), &a.tout, a.info,
                                 a.rtol.data(), a.atol.data(), a.rset, a.iset, idid, a.dum.data(),
                                 &a.ldum, a.idum.data(), &a.lidum, &a.rpar, &a.ipar, noJacobian,
                                 crossing, &ng, a.jcross.data(), a.jroot.data())
                       : rpdaa1_(residual, &a.neq, &a.t, a.y.data(), yp.data(), &a.tout, a.info,
                                 a.rtol.data(), a.atol.data(), a.rset, a.iset, idid, a.dum.data(),
                                 &a.ldum, a.idum.data(), &a.lidum, &a.rpar, &a.ipar, noJacobian);
        };
        return drive(a, call, [&] { rhs(callinfo, &a.t, a.y.data(), yp.data(), &a.rpar, &a.ipar); });
    }

    // LSODE (methods 2, 3) or LSODAR (4, its difference matrix from kalmo's
    // column groups) from y0 at t0 to tend, restarting after every crossing.
    DasslRun multistep(int method, const double* y0, double t0, double tend, double tol)
    {
        Args a(y0, t0, tend, tol, KALMO_NX * KALMO_NX + 16 * KALMO_NX + 22 + 3 * KALMO_NZ);
        int ng = method == 4 ? KALMO_NZ : 0;
        a.info[15] = method == 3 ? 1 : 0;
        const auto call = [&](int* idid) {
            return method == 4
                       ? rpdoc1_(rhs, &a.neq, &a.t, a.y.data(), &a.tout, a.info, a.rtol.data(),
                                 a.atol.data(), a.rset, a.iset, idid, a.dum.data(), &a.ldum,
                                 a.idum.data(), &a.lidum, &a.rpar, &a.ipar, nullptr, crossing,
                                 &ng, a.jcross.data(), a.jroot.data())
                       : rpdob1_(rhs, &a.neq, &a.t, a.y.data(), &a.tout, a.info, a.rtol.data(),
                                 a.atol.data(), a.rset, a.iset, idid, a.dum.data(), &a.ldum,
                                 a.idum.data(), &a.lidum, &a.rpar, &a.ipar, nullptr);
        };
        return drive(a, call, [] {});
    }

    // Method 1, 5, 6 or 7 from y0 over [t0, tend], continuing after -1, -2,
    // -4 and -5 as the kernel does.
    DasslRun ode(int method, const double* y0, double t0, double tend, double tol)
    {
        DasslRun r;
        const int n = KALMO_NX;
        // the lengths of the kernel's allocation (more than methods 5 and 6 need)
        rpdtest::OdeCall c(method, n, y0, t0, tol, tol,
                           method == 1 ? 21 * n + 130 : method == 7 ? 2 * n * n + 6 * n + 3 : 8 * n + 4,
                           method == 1 ? 50 : n + 13);
        c.f = rhs;
        c.jac = noOdeJacobian;
        for (int calls = 0; calls < 100000; ++calls) {
            if (c.call(tend) != 0) {
                r.idid = -100;
                break;
            }
            r.idid = c.idid;
            if (r.idid == -1 || r.idid == -2 || r.idid == -4 || r.idid == -5) {
                ++r.failures;
                c.info[0] = 1;
                continue;
            }
            if (r.idid < 0 || c.t >= tend) break;
        }
        r.steps = c.iset[10];
        r.t = c.t;
        r.y = c.y;
        return r;
    }
    static int noOdeJacobian(int*, double*, double*, double*, int*, double*, int*) { return 1; }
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

// The unit's own co-simulation (CVODE at tolerance 1e-8, communication step
// 1e-4 s) reaches the state DASSL reaches at 1e-8, within 1e-5 scaled. The
// horizon, 5e-4 s, ends before kalmo's first crossing at this operating point
// (near 5.6e-4 s): the co-simulation updates the model there, the bare
// integrator only locates it.
TEST_F(KalmoIntegration, DasslAgreesWithTheUnitsCoSimulation)
{
    const double tend = 5e-4;
    const DasslRun dasslRun = dassl(start, 0.0, tend, 1e-8, false);
    ASSERT_EQ(tend, dasslRun.t) << "idid " << dasslRun.idid;

    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(std::string(VRX_UNIT_DIR) + "/kalmo.so", &unit, &error)) << error;
    fmuhost::Recorder recorder;
    fmi2Component c = unit.fmi2Instantiate("kalmo", fmi2CoSimulation,
                                           "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", "",
                                           &recorder.functions, fmi2False, fmi2False);
    ASSERT_NE(nullptr, c) << recorder.dump();
    ASSERT_EQ(fmi2OK, unit.fmi2SetupExperiment(c, fmi2True, 1e-8, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, unit.fmi2EnterInitializationMode(c)) << recorder.dump();
    for (unsigned i = 0; i < KALMO_NU; ++i) {
        const fmi2ValueReference r = (5u << 24) | i;  // inputs
        ASSERT_EQ(fmi2OK, unit.fmi2SetReal(c, &r, 1, &kalmotest::kOperatingInputs[i]));
    }
    ASSERT_EQ(fmi2OK, unit.fmi2ExitInitializationMode(c)) << recorder.dump();
    double t = 0.0;
    for (int step = 0; step < 5; ++step, t += 1e-4)
        ASSERT_EQ(fmi2OK, unit.fmi2DoStep(c, t, 1e-4, fmi2True)) << recorder.dump();
    std::vector<fmi2ValueReference> refs(KALMO_NX);
    for (unsigned i = 0; i < KALMO_NX; ++i) refs[i] = (2u << 24) | i;  // states
    std::vector<double> x(KALMO_NX);
    ASSERT_EQ(fmi2OK, unit.fmi2GetReal(c, refs.data(), refs.size(), x.data()));
    unit.fmi2FreeInstance(c);
    EXPECT_LT(scaledDifference(x, dasslRun.y), 1e-5);
}

TEST_F(KalmoIntegration, MultistepMethodsAgreeWithDassl)
{
    const double tend = 1.0;  // through the start transient
    const DasslRun fine = dassl(start, 0.0, tend, 1e-8, false);
    ASSERT_EQ(tend, fine.t) << "idid " << fine.idid;
    // the stiff methods through the start transient
    for (int method : {3, 4}) {
        const DasslRun r = multistep(method, start, 0.0, tend, 1e-6);
        ASSERT_EQ(tend, r.t) << "method " << method << " idid " << r.idid;
        EXPECT_LT(scaledDifference(r.y, fine.y), 2e-5) << "method " << method;
        EXPECT_EQ(0, iuser[3]);
    }
    // Adams with functional iteration over a short horizon past it
    const double horizon = 0.002;
    const DasslRun ref = dassl(fine.y.data(), tend, tend + horizon, 1e-10, false);
    const DasslRun adams = multistep(2, fine.y.data(), tend, tend + horizon, 1e-8);
    ASSERT_EQ(tend + horizon, adams.t) << "idid " << adams.idid;
    EXPECT_LT(scaledDifference(adams.y, ref.y), 1e-6);
}

TEST_F(KalmoIntegration, AdamsRungeKuttaAndRosenbrockAgreeWithDassl)
{
    // From the state DASSL reaches past the start transient, over 2 ms:
    // kalmo's fast time constants (near 1e-6 s) keep the explicit methods at
    // microsecond steps. Against DASSL at 1e-10, bound 1e-6 scaled for a
    // tolerance of 1e-8.
    const double tend = 1.0, horizon = 0.002;
    const DasslRun fine = dassl(start, 0.0, tend, 1e-8, false);
    ASSERT_EQ(tend, fine.t) << "idid " << fine.idid;
    const DasslRun ref = dassl(fine.y.data(), tend, tend + horizon, 1e-10, false);
    ASSERT_NEAR(tend + horizon, ref.t, 1e-12) << "idid " << ref.idid;
    for (int method : {1, 5, 6, 7}) {
        const DasslRun r = ode(method, fine.y.data(), tend, tend + horizon, 1e-8);
        ASSERT_EQ(tend + horizon, r.t) << "method " << method << " idid " << r.idid;
        EXPECT_LT(scaledDifference(r.y, ref.y), 1e-6) << "method " << method;
    }
}

// The constrained and inline methods on kalmo: ODASSL with NEQ = NY and
// IDASSL (its corrector solved by the inline Newton solver, as an inline model
// would) over the start transient against DASSL; MEXX as an ODE (NDIM
// (57, 0, 0)) over a short horizon past it, where its explicit substeps are
// stable at a small step.
TEST_F(KalmoIntegration, OdasslIdasslAndMexxAgreeWithDassl)
{
    const double tend = 1.0, tol = 1e-6;
    const DasslRun fine = dassl(start, 0.0, tend, 1e-8, false);
    ASSERT_EQ(tend, fine.t) << "idid " << fine.idid;
    int callinfo[3] = {};
    // the kernel's loop over one call sequence: continue after warnings
    auto loop = [](auto& c, double tout) {
        for (int calls = 0; calls < 100000; ++calls) {
            if (c.call(false, tout) != 0) return -100;
            if (c.idid == -1 || c.idid == -2) {
                c.info[0] = 1;
                continue;
            }
            if (c.idid < 0 || c.t >= tout) break;
        }
        return c.idid;
    };
    {
        SCOPED_TRACE("ODASSL");
        block.method = 9;
        rpdtest::OdasslCall c(KALMO_NX, KALMO_NX, 0, residual, tol, false);
        c.jac = noJacobian;
        c.y.assign(start, start + KALMO_NX);
        rhs(callinfo, &c.t, c.y.data(), c.yp.data(), &c.rpar, &c.ipar);
        const int idid = loop(c, tend);
        ASSERT_EQ(tend, c.t) << "idid " << idid;
        EXPECT_LT(scaledDifference(c.y, fine.y), 2e-5);
    }
    {
        SCOPED_TRACE("IDASSL");
        block.method = 15;
        rpdtest::InlineAdapter adapter;
        adapter.residual = residual;
        rpdtest::useInlineAdapter(&adapter);
        rpdtest::IdasslCall c(KALMO_NX, KALMO_NX, tol);
        c.res = residual;
        c.jac = noJacobian;
        c.y.assign(start, start + KALMO_NX);
        rhs(callinfo, &c.t, c.y.data(), c.yp.data(), &c.rpar, &c.ipar);
        const int idid = loop(c, tend);
        rpdtest::useInlineAdapter(nullptr);
        ASSERT_EQ(tend, c.t) << "idid " << idid;
        EXPECT_LT(scaledDifference(c.y, fine.y), 2e-5);
        EXPECT_GT(adapter.calls, 0);
    }
    {
        SCOPED_TRACE("MEXX");
        block.method = 10;
        const double horizon = 1e-4;
        const DasslRun ref = dassl(fine.y.data(), tend, tend + horizon, 1e-10, false);
        ASSERT_NEAR(tend + horizon, ref.t, 1e-12) << "idid " << ref.idid;
        rpdtest::MexxCall c(KALMO_NX, 0, 0, mexxRhs, 1e-8);
        c.jac = nullptr;
        c.y = fine.y;
        c.t = tend;
        const int idid = loop(c, tend + horizon);
        ASSERT_EQ(2, idid);
        EXPECT_LT(scaledDifference(c.y, ref.y), 1e-7);
    }
    EXPECT_EQ(0, iuser[3]);
}

}  // namespace
