// The pipe component of kalmo: derivatives at three operating points (laminar
// forward flow, transition, turbulent reverse flow) against values worked out
// separately from the pipe's equations, the same for all three instances; the
// regime limits, the flow-direction switches, the clamps and the singular
// energy balance.
#include "../../../models/kalmo/components.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../models/kalmo/medium.h"
#include "../model_test_support.h"

namespace {

using vrxtest::anyMessageHolds;
using vrxtest::raises;

// No indicators or integer data are held here, because the pipe functions take neither; its
// switches work without relations.
struct Arrays {
    double X[57] = {};
    double U[15] = {};
    double DP[134] = {};
    double W[643] = {};
    double F[57] = {};
};

// The pipe parameters as the model starts them, for every instance.
void startParameters(const KalmoPipe* p, double* DP)
{
    DP[14] = 14, DP[15] = 1, DP[16] = 1, DP[17] = 1;
    DP[21] = 0.001;  // cd.Timp
    DP[25] = 100;    // cd.DPlin
    const double pipe[12] = {1, 0.01, 1, 2e-5, 1, 273.15, 373.15, 300, 293, 10, 100, 50};
    // Slot i receives value i of the array above, so both lists must keep the same order. The
    // slots come from the descriptor, which lets one function serve all three pipes.
    const int slots[12] = {p->mediumSel, p->Dh, p->L, p->rgh, p->zadd, p->TfdAt0, p->TfdAt100,
                           p->taoTfrict, p->TextParam, p->hext, p->MCp, p->delayMax};
    for (int i = 0; i < 12; ++i) DP[slots[i]] = pipe[i];
}

// One operating point with its expected derivatives. F follows the order of the states array in
// the derivative test, so a change to one needs the same change in the other.
struct Point {
    const char* what;
    double m, Re, Tw, Dpg, h, delayTime, TextFd;
    double pin, put, hinin, hinut;
    // The same axis carries both the height and the gravity component, so their product is never
    // zero. The points use axis 2 and axis 1, which shows that the head is not tied to one
    // direction.
    int up;        // the axis (0..2) of the outlet's height above the inlet, 1 m
    double gUp;    // gravity component along it
    double Ttot;
    // der(m), der(Re), der(Tw), der(Dpg), der(h), der(delayTime), der(Text_fd)
    double F[7];
};

// Some entries can be checked by hand. In the first point der(Dpg) is 1090.9 * 9.81 * 1 / 0.001 =
// 10701729 and der(Text_fd) is 288.15 / 300 = 0.9605. In the reverse point the delay target is
// clamped to 0, so its derivative is (0 - 10) / 0.001 = -10000.
const Point kPoints[] = {
    {"laminar, forward, at the model's start values", 0.1, 100, 273, 0, 0, 0, 0, 100000, 99000, 0, 0,
     2, 9.81, 288.15,
     {-86.462799283021823, 1015430.3674062125, 0.078539816339744828, 10701729.000000002, 0,
      856.79085645027635, 0.96049999999999991}},
    {"transition, forward", 0.3, 5000, 300, 50, 20000, 10, 290, 100000, 98000, 10000, 30000, 1,
     9.81, 300,
     {-225.54939635270128, -838078.33934929292, -17.175281677800871, 10632078.037365345,
      -15027.9970151131, -9714.9274729250774, 0.033333333333333333}},
    {"turbulent, reverse", -0.5, 20000, 300, 50, 20000, 10, 290, 97000, 98000, 10000, 30000, 1,
     9.81, 300,
     {446.84015847093809, -12029291.705440307, -81.656254798500342, 10618522.833553294,
      154108.1632741068, -10000, 0.033333333333333333}},
};

// Sets the states and the inputs a pipe gets from its neighbours and the surroundings. Call it
// before parameterGroup and evaluate, which read these slots.
void setPoint(const KalmoPipe* p, const Point& pt, Arrays& a)
{
    a.X[p->m] = pt.m, a.X[p->Re] = pt.Re, a.X[p->Tw] = pt.Tw, a.X[p->Dpg] = pt.Dpg;
    a.X[p->h] = pt.h, a.X[p->delayTime] = pt.delayTime, a.X[p->TextFd] = pt.TextFd;
    a.W[p->pin] = pt.pin, a.W[p->put] = pt.put, a.W[p->hinin] = pt.hinin, a.W[p->hinut] = pt.hinut;
    for (int i = 0; i < 3; ++i) a.W[p->Xin + i] = 0, a.W[p->Xut + i] = i == pt.up ? 1 : 0;
    // W[72] to W[74] hold the gravity vector; components off the chosen axis are zero, so the head
    // comes from one product.
    for (int i = 0; i < 3; ++i) a.W[72 + i] = i == pt.up ? pt.gUp : 0;
    a.W[71] = Quorlen_Med_rhox_0T(14, 338.15);  // cd.rhofill
    a.W[75] = pt.Ttot;
}

// These steps take no states, just parameters and auxiliaries. They must run before evaluate,
// which relies on the medium code, area and volume they leave in W, and must run again after a
// parameter changes.
void parameterGroup(const KalmoPipe* p, Arrays& a)
{
    kalmoPipeMedium(p, a.DP, a.W);
    kalmoPipeGeometry(p, a.DP, a.W);
    kalmoPipeVolume(p, a.DP, a.W);
    kalmoPipeAout(p, a.DP, a.W);
    kalmoPipeText(p, a.DP, a.W);
}

// The pipe's whole evaluation in the order of the initial evaluation; with
// cache non-null in the derivative-section form over those cached values.
void evaluate(const KalmoPipe* p, Arrays& a, double* cache = nullptr, double start = 0)
{
    // The pressure difference and the correlations come first because the derivatives below read
    // their results from W.
    kalmoPipeDp(p, a.X, a.W);
    kalmoPipeCorrelations(p, a.X, a.DP, a.W);
    // Of the cache, the caller fills slot 0 with 1 / cd.Timp. Slots 1 to 3 are written by the wall
    // temperature, flow law and filtered temperature steps, in that order of use 1, 3, 2.
    const double* recipTimp = cache ? &cache[0] : nullptr;
    kalmoPipeDerTw(p, a.X, a.DP, a.W, a.F, cache ? &cache[1] : nullptr, 1);
    kalmoPipeDerRe(p, a.X, a.DP, a.W, a.F, recipTimp);
    kalmoPipeFlowLaw(p, a.DP, a.W, cache ? &cache[3] : nullptr);
    kalmoPipeDerM(p, a.X, a.DP, a.W, a.F, recipTimp);
    kalmoPipeDerDpg(p, a.X, a.DP, a.W, a.F, recipTimp);
    // The start value is the der(h) to keep when the balance is singular, and the 0 leaves the
    // warning about it switched off.
    kalmoPipeDerH(p, a.X, a.W, a.F, start, 0);
    kalmoPipeDerDelayTime(p, a.X, a.DP, a.W, a.F, recipTimp);
    kalmoPipeDerTextFd(p, a.X, a.DP, a.W, a.F, cache ? &cache[2] : nullptr, 1);
}

// The three descriptors run through the same functions, so a slot wrongly entered in one of them
// shows up as a failure under that pipe's name.
const KalmoPipe* const kPipes[] = {&kalmoPipeA, &kalmoPipeB, &kalmoPipeC};

class KalmoPipeTest : public vrxtest::InstanceFixture {};

TEST_F(KalmoPipeTest, DerivativesAtThreePointsMatchTheHandComputedValues)
{
    for (const KalmoPipe* p : kPipes) {
        for (const Point& pt : kPoints) {
            Arrays a;
            startParameters(p, a.DP);
            setPoint(p, pt, a);
            parameterGroup(p, a);
            evaluate(p, a);
            // Same order as the expected values in Point::F.
            const int states[7] = {p->m, p->Re, p->Tw, p->Dpg, p->h, p->delayTime, p->TextFd};
            // The absolute part of the tolerance is there for expected zeros, such as der(h) in
            // the first point, where a purely relative bound would be 0.
            for (int i = 0; i < 7; ++i)
                EXPECT_NEAR(a.F[states[i]], pt.F[i], 1e-11 * std::fabs(pt.F[i]) + 1e-12)
                    << p->name << ", " << pt.what << ", state " << i;
        }
    }
}

TEST_F(KalmoPipeTest, CachedReciprocalsGiveTheInitialFormsResults)
{
    for (const Point& pt : kPoints) {
        Arrays a, b;
        for (Arrays* x : {&a, &b}) {
            startParameters(&kalmoPipeB, x->DP);
            setPoint(&kalmoPipeB, pt, *x);
            parameterGroup(&kalmoPipeB, *x);
        }
        evaluate(&kalmoPipeB, a);
        // Slot 0 holds 1 / cd.Timp and the rest start at zero, so the checks below prove that the
        // evaluation filled them in.
        double cache[7] = {1 / 0.001};
        evaluate(&kalmoPipeB, b, cache);
        EXPECT_EQ(cache[1], 1 / 100.0);
        EXPECT_EQ(cache[2], 1 / 300.0);
        EXPECT_EQ(cache[3], std::fabs(2 * b.W[kalmoPipeB.rho]));
        // States 24 to 30 are those of pipe B. Multiplying by a reciprocal can round differently
        // from dividing, hence a small tolerance instead of equality.
        for (int i = 24; i <= 30; ++i) EXPECT_NEAR(b.F[i], a.F[i], 1e-13 * std::fabs(a.F[i])) << i;
    }
}

TEST_F(KalmoPipeTest, EachInstanceWritesOnlyItsOwnAuxiliaries)
{
    // First and last auxiliary slot of pipes A, B and C, both ends included, in the order of
    // kPipes.
    const int ranges[3][2] = {{98, 155}, {156, 213}, {556, 612}};
    for (int k = 0; k < 3; ++k) {
        const KalmoPipe* p = kPipes[k];
        Arrays a;
        startParameters(p, a.DP);
        setPoint(p, kPoints[1], a);
        // The snapshot is taken after setPoint, so the inputs written there, some of them outside
        // the pipe's range, do not count as writes by the component.
        std::vector<double> before(a.W, a.W + 643);
        parameterGroup(p, a);
        evaluate(p, a);
        // The velocity is not part of evaluate, so it is called here to have its writes covered
        // too.
        kalmoPipeVelocity(p, a.X, a.DP, a.W);
        for (int i = 0; i < 643; ++i) {
            if (a.W[i] != before[i]) {
                EXPECT_TRUE(i >= ranges[k][0] && i <= ranges[k][1]) << p->name << " wrote W[" << i << "]";
            }
        }
    }
}

// c and Nu just below and above each regime limit.
void regime(double Re, double* c, double* Nu, double* c2)
{
    // The buffers start at zero and just the steps up to the correlations run, so c2 stays 0
    // unless the transition branch sets it. The caller uses that as a sign of the branch taken.
    const KalmoPipe* p = &kalmoPipeA;
    Arrays a;
    startParameters(p, a.DP);
    setPoint(p, kPoints[1], a);
    a.X[p->Re] = Re;
    parameterGroup(p, a);
    kalmoPipeDp(p, a.X, a.W);
    kalmoPipeCorrelations(p, a.X, a.DP, a.W);
    *c = a.W[p->c], *Nu = a.W[p->Nu], *c2 = a.W[p->c2];
}

TEST_F(KalmoPipeTest, FrictionAndNusseltNumberAreContinuousAtTheRegimeLimits)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double limit : {2000.0, 8000.0}) {
        double cBelow, NuBelow, c2Below, cAbove, NuAbove, c2Above;
        regime(limit, &cBelow, &NuBelow, &c2Below);
        // The next representable number above the limit, about 2000.0000000000002 for 2000, so the
        // two evaluations lie on either side of the switch with nothing in between.
        regime(std::nextafter(limit, inf), &cAbove, &NuAbove, &c2Above);
        EXPECT_NEAR(cAbove, cBelow, 1e-9 * cBelow) << limit;
        EXPECT_NEAR(NuAbove, NuBelow, 1e-9 * NuBelow) << limit;
        // 2000 is laminar (no transition values), 8000 still transition.
        EXPECT_EQ(c2Below == 0, limit == 2000.0) << limit;
        EXPECT_EQ(c2Above == 0, limit == 8000.0) << limit;
    }
    double c, Nu, c2;
    // Comparisons with NaN are false, so neither outer regime claims it. The check on c2 would
    // also pass if c2 itself became NaN, since NaN is unequal to 0.
    regime(std::nan(""), &c, &Nu, &c2);
    EXPECT_NE(c2, 0.0);  // a Reynolds number that is not a number takes the transition branch
}

TEST_F(KalmoPipeTest, FlowDirectionPicksTheUpstreamEnthalpy)
{
    const KalmoPipe* p = &kalmoPipeC;
    // Reverse, balanced and forward. The middle case gives 97950 + 50 - 98000 = 0, which has to
    // count as forward.
    for (double pin : {97000.0, 98000.0 - 50.0, 99000.0}) {
        Arrays a;
        startParameters(p, a.DP);
        setPoint(p, kPoints[1], a);  // put 98000, Dpg 50
        a.W[p->pin] = pin;
        parameterGroup(p, a);
        evaluate(p, a);
        const double Dp = a.W[p->Dp];
        const double upstream = Dp >= 0 ? 10000 : 30000;  // hinin : hinut
        // The mean of the pipe's own enthalpy and the upstream one: 15000 in forward flow and
        // 25000 in reverse.
        EXPECT_EQ(a.W[p->hmean], (20000 + upstream) * 0.5) << Dp;
        const double m = std::fabs(a.X[p->m]);
        // Heat given to the wall lowers the enthalpy, and inflow pulls it towards the upstream
        // value. The absolute flow is used because the direction is already in the choice of
        // upstream.
        const double rhs = -(a.W[p->qint] - m * (upstream - 20000));
        EXPECT_NEAR(a.F[p->h], rhs / (a.W[p->rho] * a.W[p->V]), 1e-12 * std::fabs(a.F[p->h])) << Dp;
    }
}

TEST_F(KalmoPipeTest, PrandtlNumberIsAtLeastATenth)
{
    // Medium 17 far above its range has a negative conductivity.
    const KalmoPipe* p = &kalmoPipeA;
    Arrays a;
    startParameters(p, a.DP);
    a.DP[14] = 17;
    setPoint(p, kPoints[0], a);
    // Chosen to give 1500 K with a heat capacity of 2150 counted from 273. All three enthalpies
    // are equal, so the mean has that value whichever way the fluid flows.
    a.X[p->h] = a.W[p->hinin] = a.W[p->hinut] = (1500 - 273) * 2150.0;
    parameterGroup(p, a);
    kalmoPipeDp(p, a.X, a.W);
    kalmoPipeCorrelations(p, a.X, a.DP, a.W);
    // Confirms the premise: with a negative conductivity the plain quotient Cp * my / la would be
    // negative, and the floor of 0.1 takes over.
    EXPECT_LT(a.W[p->la], 0);
    EXPECT_EQ(a.W[p->Pr], 0.1);
}

TEST_F(KalmoPipeTest, DelayTimeTargetIsClampedToItsRange)
{
    const KalmoPipe* p = &kalmoPipeB;
    // The target is rho * V / m held between 0 and delayMax. A flow of 1e-6 would give about 85500
    // and is cut to 50; 0.3 gives about 0.285 and passes unchanged. The -1 marks the case whose
    // expectation is computed.
    const double cases[][2] = {{-0.5, 0}, {1e-6, 50}, {0.3, -1}};
    for (const auto& c : cases) {
        Arrays a;
        startParameters(p, a.DP);
        setPoint(p, kPoints[1], a);
        a.X[p->m] = c[0];
        parameterGroup(p, a);
        kalmoPipeDp(p, a.X, a.W);
        kalmoPipeCorrelations(p, a.X, a.DP, a.W);
        const double expected = c[1] >= 0 ? c[1] : a.W[p->rho] * a.W[p->V] / c[0];
        EXPECT_DOUBLE_EQ(a.W[p->delayTimeClc], expected) << c[0];
        // The initial state is set straight to the clamped target, so the delay starts without a
        // transient.
        kalmoPipeInitDelayTime(p, a.X, a.DP, a.W);
        EXPECT_EQ(a.X[p->delayTime], a.W[p->delayTimeClc]);
    }
}

TEST_F(KalmoPipeTest, EmptyPipeKeepsItsDerivativeOrFailsWhenInconsistent)
{
    // Static because the lambda passed to raises further down captures nothing.
    static Arrays a;
    const KalmoPipe* p = &kalmoPipeB;
    a = Arrays{};
    // With V = 0 the factor before der(h) vanishes, and the zeroed buffers leave no heat or mass
    // flow, so the equation reads 0 * der(h) = 0.
    a.W[p->rho] = 1000, a.W[p->V] = 0, a.W[p->Dp] = 0;
    // No heat flow and no mass flow: any der(h) solves it; the remembered one stays.
    kalmoPipeDerH(p, a.X, a.W, a.F, 7.5, 0);
    EXPECT_EQ(a.F[p->h], 7.5);
    EXPECT_FALSE(anyMessageHolds("Singular scalar system"));
    // The last argument turns on the warning; the value that is kept is the same with or without
    // it.
    kalmoPipeDerH(p, a.X, a.W, a.F, 7.5, 0x1000);
    EXPECT_EQ(a.F[p->h], 7.5);
    EXPECT_TRUE(
        anyMessageHolds("Singular scalar system. Using minimum norm solution for der(pipeB.h)"));
    // With heat flowing the balance has no solution: a runtime error.
    a.W[p->qint] = 2;
    // Now the equation reads 0 * der(h) = -2. The report must name the unknown, its factor and the
    // right-hand side, which the checks below look for in turn.
    EXPECT_EQ(raises([] { kalmoPipeDerH(&kalmoPipeB, a.X, a.W, a.F, 0, 0); }), 1);
    EXPECT_TRUE(anyMessageHolds("der(pipeB.h)"));
    EXPECT_TRUE(anyMessageHolds("pipeB.rho*pipeB.V"));
    EXPECT_TRUE(anyMessageHolds(
        " -(if noEvent(pipeB.Dp >= 0) then pipeB.qint-abs(pipeB.m)*(pipeB.hinin-pipeB.h) "
        "else pipeB.qint-abs(pipeB.m)*(pipeB.hinut-pipeB.h))"));
}

// The prepare step is a plain function pointer, so the rows change the buffers they are handed and
// capture nothing.
struct PipeFailure {
    const char* what;
    void (*prepare)(Arrays&);
    const char* text;
};

// The rows build on the first point, which is laminar at Re 100, so setting Re to 0 stays in the
// branch that divides by it. Medium code 2 is handled by no property function used here, which
// leaves a zero conductivity as the divisor.
const PipeFailure kFailures[] = {
    {"no mass flow", [](Arrays& a) { a.X[kalmoPipeC.m] = 0; },
     "division by zero: (pipeC.V*pipeC.rho) / (pipeC.m)"},
    {"laminar at Re 0", [](Arrays& a) { a.X[kalmoPipeC.Re] = 0; },
     "division by zero: (64+128*(pipeC.Dh/pipeC.L)^0.6) / (pipeC.Re)"},
    {"no length", [](Arrays& a) { a.DP[kalmoPipeC.L] = 0; },
     "division by zero: (pipeC.Dh) / (pipeC.L)"},
    {"unhandled medium", [](Arrays& a) { a.DP[14] = 2; },
     "division by zero: (pipeC.Cp*pipeC.my) / (pipeC.la)"},
};

TEST_F(KalmoPipeTest, GuardedFailuresCarryTheInstanceTexts)
{
    static Arrays a;
    for (const PipeFailure& f : kFailures) {
        vrxtest::logged().clear();
        a = Arrays{};
        startParameters(&kalmoPipeC, a.DP);
        setPoint(&kalmoPipeC, kPoints[0], a);
        // The change goes in before parameterGroup, so an altered length or medium code reaches
        // the derived values as well.
        f.prepare(a);
        EXPECT_EQ(raises([] {
                      parameterGroup(&kalmoPipeC, a);
                      evaluate(&kalmoPipeC, a);
                  }),
                  1)
            << f.what;
        EXPECT_TRUE(anyMessageHolds(f.text)) << f.what;
        // Both the function stack and the error code are reset, so a row does not start with what
        // the previous failure left behind.
        VRX_GetThreadData()->functionStack = nullptr;
        did.errorCode = 0;
    }
}

TEST_F(KalmoPipeTest, MediumCallsRunUnderTheirModelicaText)
{
    // An unhandled medium fails in the correlations after the property calls;
    // one that fails inside a property call lists the call's text.
    static Arrays a;
    a = Arrays{};
    startParameters(&kalmoPipeA, a.DP);
    setPoint(&kalmoPipeA, kPoints[0], a);
    // The pipe's selector is 1, so it takes its medium code from this slot.
    a.DP[14] = 19;
    a.X[kalmoPipeA.h] = -2e6;  // below the root of medium 19's T_h
    EXPECT_EQ(raises([] {
                  parameterGroup(&kalmoPipeA, a);
                  evaluate(&kalmoPipeA, a);
              }),
              1);
    EXPECT_TRUE(anyMessageHolds("Quorlen.Med.T_h(pipeA.medium, pipeA.h)"));
    EXPECT_TRUE(anyMessageHolds("Quorlen.Med.T_h"));
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);  // the report unlinks what it lists
}

}  // namespace

namespace {

TEST(KalmoMediumSelection, ExactSelectorsPickTheirCodeAnythingElseTheLast)
{
    double DP[134] = {};
    // Four different codes, so the result shows which slot was picked.
    DP[14] = 14, DP[15] = 10, DP[16] = 13, DP[17] = 19;
    // Selectors are compared exactly and not rounded: 2.5 gives neither slot 2 nor slot 3 but the
    // last one, as do 0 and -1.
    const double cases[][2] = {{1, 14}, {2, 10}, {3, 13}, {4, 19}, {2.5, 19}, {0, 19}, {-1, 19}};
    for (const auto& c : cases) EXPECT_EQ(kalmoSelectMedium(DP, c[0]), c[1]) << c[0];
    // NaN equals nothing, so it fails the comparisons with 1, 2 and 3 and also ends at the last
    // code.
    EXPECT_EQ(kalmoSelectMedium(DP, std::nan("")), 19);
}

}  // namespace
