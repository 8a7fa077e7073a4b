// Forced failures of the component families: for each guarded operation a
// case that makes it fail, with the exact error line and the function stack
// that the report lists (the call frame a family leaves installed).
#include <cstdio>
#include <functional>
#include <string>

#include "families_test_support.h"

using namespace brisa;

namespace {

// Builds the division report from text and value pairs, but prints both texts before both values.
// With ("1.4", 1.4, "287.0*fd.Tamb", 0) it gives "(1.4) / (287.0*fd.Tamb) = (1.4) / (0)". The
// leading and trailing newlines are part of the string that expectReport searches for, so the
// logged message has to contain them too.
std::string divisionError(const char* n, double a, const char* d, double b)
{
    char text[2048];
    // %g keeps six significant digits, so an expected value computed here has to agree with the
    // model's to that precision, not bit for bit.
    std::snprintf(text, sizeof text,
                  "\nModel error - division by zero: (%s) / (%s) = (%g) / (%g)\n", n, d, a, b);
    return text;
}

// The function name is printed twice, first around the argument's text and then around its value,
// as in "sqrt (1.4/(287.0*fd.Tamb)) = sqrt (-0.000487805)".
std::string guardError(const char* function, const char* argument, double x)
{
    char text[2048];
    std::snprintf(text, sizeof text, "\nModel error - %s (%s) = %s (%g)\n", function, argument,
                  function, x);
    return text;
}

// Same layout as divisionError with ^ between the operands. The parameters come in text and value
// pairs, while the format wants both texts first.
std::string powerError(const char* base, double b, const char* exponent, double e)
{
    char text[2048];
    std::snprintf(text, sizeof text, "\nModel error - power: (%s) ^ (%s) = (%g) ^ (%g)\n", base,
                  exponent, b, e);
    return text;
}

// A test sets the model arrays, passes failure() a body that must fail, and hands the returned
// messages to expectReport(). Neither helper restores W, X or DP, so the cases of one test build
// on each other's settings and their order matters.
class FamilyFailures : public brisatest::Family {
protected:
    // Runs body, which must fail; returns the report from the error line on.
    std::vector<std::string> failure(const std::function<void(const Eval&)>& body)
    {
        // Without this, the messages of an earlier case would still be in the log, and
        // expectReport could match one of those.
        vrxtest::logged().clear();
        const Eval c = call();
        // This has to be an EXPECT: the ASSERT macros return without a value and would not compile
        // in a function that returns a vector. When the status is wrong, the messages still reach
        // the caller.
        EXPECT_EQ(run([&] { body(c); }), 1);
        return vrxtest::messages();
    }
    // The report holds line, then the stack (no stack when frame is null).
    void expectReport(const std::vector<std::string>& got, const std::string& line,
                      const char* frame)
    {
        // Finds the first message that contains the line. Messages logged before it are skipped,
        // so the position of the error in the log is not fixed.
        size_t at = 0;
        while (at < got.size() && got[at].find(line) == std::string::npos) ++at;
        // A failed ASSERT leaves expectReport but not the test that called it, so the following
        // cases still run. The check also keeps the indexing below inside the vector.
        ASSERT_LT(at, got.size()) << line << "\n" << ::testing::PrintToString(got);
        if (frame) {
            ASSERT_LT(at + 2, got.size() + 1);
            // The two entries after the error line are read next. With the error at index 0 the
            // log needs at least three messages.
            ASSERT_GE(got.size(), at + 3);
            EXPECT_EQ(got[at + 1], "The stack of functions is:");
            EXPECT_EQ(got[at + 2], frame);
        } else {
            // With no frame installed the heading must be missing from everything after the error
            // line, not just from the next message.
            for (size_t k = at + 1; k < got.size(); ++k)
                EXPECT_EQ(got[k].find("The stack of functions is:"), std::string::npos);
        }
    }
};

}  // namespace

TEST_F(FamilyFailures, PipeGuardsNameTheirInstance)
{
    const PipeRecord& b4 = pipe("ECS.splitEjector.pipeB4");
    // With these two values the numerator is 64 + 128 * 0.5^0.6, about 148.4. It is finite and
    // nonzero, so the zero Reynolds number alone makes the division fail.
    W[pipeDhSlot(b4)] = 0.05;
    DP[b4.dp + 1] = 0.1;
    X[b4.x + PIPE_Re] = 0;
    const double numerator = 64 + 128 * std::pow(0.05 / 0.1, 0.6);
    expectReport(failure([&](const Eval& c) { pipeFriction(b4, c, 1e5, 1e5, true); }),
                 divisionError("64+128*(ECS.splitEjector.pipeB4.Dh/ECS.splitEjector.pipeB4.L)^0.6",
                               numerator, "ECS.splitEjector.pipeB4.Re", 0),
                 nullptr);

    // a relative roughness that drives the turbulent argument below zero
    const PipeRecord& p = pipe("ECS.bleed.pipe");
    // The -1 gives -1 / (3.7 * 0.05) = -5.405, and the Reynolds term at 9000 adds just 0.0016, so
    // the argument of log10 stays negative.
    DP[p.dp] = 1, DP[p.dp + 1] = 0.05, DP[p.dp + 2] = 1, DP[p.dp + 3] = -1, DP[p.dp + 5] = 0;
    X[p.x + PIPE_Re] = 9000;
    const double argument = -1 / (3.7 * 0.05) + 5.74 / std::pow(9000, 0.9);
    expectReport(failure([&](const Eval& c) { pipeFriction(p, c, 1e5, 1e5, false); }),
                 guardError("Modelica.Math.log10", "ECS.bleed.pipe.c", argument), nullptr);
    // At 5000 the report names c8 instead of c. The expected argument has a fixed addend here and
    // does not depend on the Reynolds number.
    X[p.x + PIPE_Re] = 5000;
    expectReport(failure([&](const Eval& c) { pipeFriction(p, c, 1e5, 1e5, false); }),
                 guardError("Modelica.Math.log10", "ECS.bleed.pipe.c8",
                            -1 / (3.7 * 0.05) + 0.001762507217476159),
                 nullptr);

    // ztot 0 after the properties: the viscosity call is still the frame
    DP[p.dp + 3] = 2e-5;
    X[p.x + PIPE_h] = 20200;
    // Run outside failure() as preparation: its result has to be in place before the body
    // evaluates friction and flow.
    pipeArea(p, call());
    expectReport(failure([&](const Eval& c) {
                     pipeFriction(p, c, 1.2e5, 1e5, false);
                     pipeProperties(p, c);
                     // Zeroed between the calls, so that friction and properties have finished and
                     // the failure comes from pipeFlow. The expected numerator 2e4 is 1.2e5 - 1e5,
                     // the two pressures given to pipeFriction.
                     c.W[pipeW(p, PIPE_ztot)] = 0;
                     pipeFlow(p, c, false);
                 }),
                 divisionError("ECS.bleed.pipe.Dp", 2e4, "ECS.bleed.pipe.ztot", 0), p.myText);

    // the lag of the mass flow with cd.Timp 0
    DP[CD_TIMP] = 0;
    expectReport(failure([&](const Eval& c) { pipeReLag(p, c); }),
                 divisionError("ECS.bleed.pipe.ReClc-ECS.bleed.pipe.Re",
                               W[pipeW(p, PIPE_ReClc)] - X[p.x + PIPE_Re], "cd.Timp", 0),
                 nullptr);
    // The stored relation decides which neighbour the lag follows: the first one with 0.01 when it
    // is true, otherwise the second one with 0. The expected text reads the same relation, so the
    // case holds for either direction. cd.Timp is still 0 from the case before.
    expectReport(failure([&](const Eval& c) {
                     pipeUpwind(p, c, PIPE_xs, 0.01, {"ECS.bleed.nodeTempPressSens", "xs"}, 0,
                                {"ECS.splitEjector.nodeTempPressSens", "xs"});
                 }),
                 divisionError(relationValue(p.relDp)
                                   ? "ECS.bleed.nodeTempPressSens.xs-ECS.bleed.pipe.xs"
                                   : "ECS.splitEjector.nodeTempPressSens.xs-ECS.bleed.pipe.xs",
                               relationValue(p.relDp) ? 0.01 - X[p.x + PIPE_xs]
                                                      : 0 - X[p.x + PIPE_xs],
                               "cd.Timp", 0),
                 nullptr);
}

TEST_F(FamilyFailures, NodeGuardsNameTheirInstance)
{
    const NodeRecord& n = node("ECS.bleed.APUnode");
    const double mx[2] = {0.01, 0.02};
    const NodeStream in[2] = {{20000, 0, 0}, {20000, 0, 0}};
    X[n.vp] = 2;
    DP[CD_TIMP] = 0;
    // A zero here makes the pressure equation divide by the common cd.mnode. The net flow is 0.01
    // + 0.02 = 0.03, and the 2 in the damping term is the vp set above.
    DP[n.mnodex] = 0;
    const double mnet = 0.03;
    const double force = mnet * DP[CD_P0] / DP[CD_MNODE] - DP[CD_DAMP] * 2;
    expectReport(failure([&](const Eval& c) {
                     // nodeFlows has to come first, because nodeMix works with the flows it
                     // leaves. The expected frame is the node's temperature call, which is still
                     // installed when the pressure equation divides.
                     nodeFlows(n, c, mx);
                     nodeMix(n, c, in);
                 }),
                 divisionError("ECS.bleed.APUnode.mnet*cd.P0/cd.mnode-cd.damp*ECS.bleed.APUnode.vp",
                               force, "cd.Timp", 0),
                 n.TText);
    // A nonzero value replaces cd.mnode both in the number and in the reported text, so the same
    // failure now names the node's own parameter.
    DP[n.mnodex] = 0.02;
    expectReport(failure([&](const Eval& c) {
                     nodeFlows(n, c, mx);
                     nodeMix(n, c, in);
                 }),
                 divisionError("ECS.bleed.APUnode.mnet*cd.P0/ECS.bleed.APUnode.mnodex-cd.damp*"
                               "ECS.bleed.APUnode.vp",
                               mnet * DP[CD_P0] / 0.02 - DP[CD_DAMP] * 2, "cd.Timp", 0),
                 n.TText);
    // Uses the mixture that the previous bodies left in W. The divisor is reported as 10*cd.Timp,
    // and no frame is expected although the case before ended with one.
    expectReport(failure([&](const Eval& c) { nodeLagXw(n, c); }),
                 divisionError("ECS.bleed.APUnode.xwmix-ECS.bleed.APUnode.xw",
                               W[nodeXwmix(n)] - X[n.xw], "10*cd.Timp", 0),
                 nullptr);
    // The time constant is made nonzero again so that the zero cd.mnode is what fails. mnodex must
    // go back to 0, or cd.mnode would not be used.
    DP[CD_TIMP] = 0.001;
    DP[n.mnodex] = 0;
    DP[CD_MNODE] = 0;
    expectReport(failure([&](const Eval& c) {
                     nodeFlows(n, c, mx);
                     nodeMix(n, c, in);
                 }),
                 divisionError("ECS.bleed.APUnode.mnet*cd.P0", mnet * DP[CD_P0], "cd.mnode", 0),
                 n.TText);
    // no flow and no minimum: the mixing divisor is 0
    DP[CD_MMIN] = 0;
    // No stream enters, so with cd.mmin at 0 the maximum is 0 as well. cd.mnode is also still 0,
    // yet the mixing division is reported: it comes before the pressure equation and before the
    // temperature call, hence no frame.
    const double none[2] = {0, -0.1};
    expectReport(failure([&](const Eval& c) {
                     nodeFlows(n, c, none);
                     nodeMix(n, c, in);
                 }),
                 divisionError("ECS.bleed.APUnode.qmix", 0,
                               "max(ECS.bleed.APUnode.mthrgh, cd.mmin)", 0),
                 nullptr);
}

TEST_F(FamilyFailures, SprayNodeGuardsNameTheirInstance)
{
    const SprayNodeRecord& n = kSprayNode;
    W[n.port] = -0.01, W[n.port + 4] = 0.02;
    X[n.vp] = 1;
    DP[CD_MNODE] = 0;
    expectReport(failure([&](const Eval& c) { sprayNodeMain(n, c); }),
                 divisionError("ECS.nodeHumSpray.mnet*cd.P0", -0.01 * DP[CD_P0], "cd.mnode", 0),
                 nullptr);
    // The mass is nonzero again and the time constant 0. The condensation call must succeed with
    // the pressure and enthalpy set below, so that the lag after it is what fails.
    DP[CD_MNODE] = 0.005;
    DP[CD_TIMP] = 0;
    X[n.p] = 1e5, X[n.h] = 20000;
    // the lags fail under the condensation call's frame
    expectReport(failure([&](const Eval& c) {
                     sprayNodeCondensation(n, c);
                     sprayNodeLagXw(n, c);
                 }),
                 divisionError("ECS.nodeHumSpray.xwmix+ECS.nodeHumSpray.xcond-ECS.nodeHumSpray.xw",
                               W[729] + W[724] - X[n.xw], "cd.Timp", 0),
                 n.xcondText);
}

TEST_F(FamilyFailures, ValveAndActuatorGuardsNameTheirInstance)
{
    const ValveRecord& v = valve("ECS.bleed.valve");
    // The difference 2e5 - 1.5e5 is the 5e4 expected as numerator. The density is evaluated before
    // this division, which is why rhoText is the frame.
    W[valveW(v, VALVE_pa)] = 2e5, W[valveW(v, VALVE_pb)] = 1.5e5;
    X[v.x + VALVE_h] = 20200;
    DP[v.dp + 2] = 0;
    expectReport(failure([&](const Eval& c) { valveOpening(v, c); }),
                 divisionError("ECS.bleed.valve.Dp", 5e4, "ECS.bleed.valve.z", 0), v.rhoText);
    DP[v.dp + 2] = 1;
    DP[CD_TIMP] = 0;
    // With vAR at 0 the damping term vanishes whatever cd.damp is, and the numerator is 0.25 - 0.5
    // = -0.25.
    X[v.x + VALVE_AR] = 0.5, X[v.x + VALVE_vAR] = 0, W[valveW(v, VALVE_u)] = 0.25;
    expectReport(
        failure([&](const Eval& c) { valveOpening(v, c); }),
        divisionError("ECS.bleed.valve.ARClc-ECS.bleed.valve.AR-0.02*(cd.damp*ECS.bleed.valve.vAR)",
                      0.25 - 0.5, "cd.Timp", 0),
        v.rhoText);
    DP[CD_TIMP] = 0.001;
    // q = 0 with no linear range: the power of the orifice law refuses 0^0.25? no, its division
    DP[CD_DPLIN] = 0;
    // Equal pressures give Dp = 0 and so q = 0. With cd.DPlin also 0 the root is 0^0.25 = 0, which
    // passes the power guard, and the report is the division 0 / 0.
    W[valveW(v, VALVE_pb)] = 2e5;
    expectReport(failure([&](const Eval& c) { valveOpening(v, c); }),
                 divisionError("ECS.bleed.valve.AR*ECS.bleed.valve.A*sqrt(2*ECS.bleed.valve.rho)*"
                               "ECS.bleed.valve.q",
                               0, "(ECS.bleed.valve.q^2+cd.DPlin^2)^0.25", 0),
                 v.rhoText);

    const ActuatorRecord& a = actuator("ECS.vCabFlow.actuator");
    DP[a.dp] = 10, DP[a.dp + 1] = 10; // posHigh = posLow
    // The expected numerator is (5 - 0) * (20 - 10) = 50, so the failure is a nonzero voltage over
    // an empty position range.
    DP[a.dp + 2] = 0, DP[a.dp + 3] = 5;
    X[a.y] = 20;
    expectReport(failure([&](const Eval& c) { actuatorPotentiometer(a, c); }),
                 divisionError("(ECS.vCabFlow.actuator.potentiometer.UHigh-ECS.vCabFlow.actuator."
                               "potentiometer.ULow)*(ECS.vCabFlow.actuator.fault_Potentiometer."
                               "V_POS_MEAS-ECS.vCabFlow.actuator.potentiometer.posLow)",
                               50, "ECS.vCabFlow.actuator.potentiometer.posHigh-ECS.vCabFlow."
                               "actuator.potentiometer.posLow",
                               0),
                 nullptr);
    // The numerator 20 is the actuator position set for the potentiometer case above.
    W[a.w + ACT_maxOpening] = 0;
    expectReport(failure([&](const Eval& c) { actuatorOpening(a, c); }),
                 divisionError("ECS.vCabFlow.actuator.limIntegrator.y", 20,
                               "ECS.vCabFlow.actuator.degToOpenRatio.ValveMaxOpening.k", 0),
                 nullptr);
}

TEST_F(FamilyFailures, AmbientGuards)
{
    X[0] = 0;
    expectReport(failure([&](const Eval& c) { ambientRecord(c); }),
                 divisionError("1.4", 1.4, "287.0*fd.Tamb", 0), nullptr);
    // A negative temperature gets past the division, since 287.0 * -10 = -2870 is not zero, and
    // fails one step later at the square root of -0.000487805.
    X[0] = -10;
    expectReport(failure([&](const Eval& c) { ambientRecord(c); }),
                 guardError("sqrt", "1.4/(287.0*fd.Tamb)", 1.4 / (287.0 * -10)), nullptr);
    X[0] = 288;
    // Tx becomes 288.15 - 1256 = -967.85, so the base is -3.35884, and a negative base has no real
    // power with the exponent 5.2561.
    W[1] = 1e6; // an altitude far above the standard atmosphere
    const double Tx = 288.15 - 1e6 * 0.001256;
    expectReport(failure([&](const Eval& c) { ambientRecord(c); }),
                 powerError("fd.Tx/288.15", Tx / 288.15, "5.2561", 5.2561), nullptr);
    W[1] = 0;
    // Making the saturation pressure equal to the ambient pressure turns the humidity divisor into
    // 0. The altitude was reset first, because the power would otherwise fail again.
    X[3] = X[2];
    expectReport(failure([&](const Eval& c) { ambientRecord(c); }),
                 divisionError("0.622*fd.Psat", 0.622 * X[3], "fd.Pamb-fd.Psat", 0), nullptr);
    DP[CD_TIMP] = 0;
    const RamOutletRecord& out = kRamOutlets[1];
    expectReport(failure([&](const Eval& c) { ramOutletPressure(out, c); }),
                 divisionError("fd.Pamb-ECS.pHEX.ramOutlet.put", X[2] - X[out.x + 2], "cd.Timp", 0),
                 nullptr);
    // The value 5 comes with its name in two pieces, which the report joins with a dot to
    // ECS.pHEX.ejector.p3.hn.
    expectReport(failure([&](const Eval& c) {
                     ramOutletState(out, c, 5, {"ECS.pHEX.ejector", "p3.hn"}, 0, 0);
                 }),
                 divisionError("ECS.pHEX.ejector.p3.hn-ECS.pHEX.ramOutlet.hut", 5 - X[out.x + 1],
                               "cd.Timp", 0),
                 nullptr);
    const RamInletRecord& in = kRamInlets[0];
    W[in.medium] = 30;
    // These are the inputs of the enthalpy computed below: temperature 280 and the two humidity
    // values 0.001 and 0. The model has to arrive at the same h0 from W for the numerators to
    // agree.
    X[3] = 1000, W[3] = 280, W[7] = 0.001, W[9] = 0;
    const double h0 = Quorlen_Med_hx_0Tx(30, 280, 0.001, 0);
    expectReport(failure([&](const Eval& c) { ramInlet(in, c); }),
                 divisionError("ECS.primaryRamIn.ramInlet3_1.h0amb-ECS.primaryRamIn.ramInlet3_1.h",
                               h0 - X[in.h], "cd.Timp", 0),
                 nullptr);
    W[209] = 1;
    expectReport(failure([&](const Eval& c) { apuPressure(c); }),
                 divisionError("ECS.bleed.APU.u-ECS.bleed.APU.put", 1 - X[39], "cd.Timp", 0),
                 nullptr);
    // The medium is looked up in two steps: DP[185] holds an index into DP, and the entry there is
    // the medium number.
    const double hinClc = Quorlen_Med_hx_0Tx(static_cast<int>(DP[static_cast<int>(DP[185])]),
                                             X[56], DP[186], DP[187]);
    expectReport(failure([&](const Eval& c) { apuSource(c); }),
                 divisionError("ECS.bleed.APU.hinClc-ECS.bleed.APU.hin", hinClc - X[37], "cd.Timp",
                               0),
                 "Quorlen.Med.T_hx(ECS.bleed.APU.medium, ECS.bleed.APU.hut, ECS.bleed.APU.xsut, "
                 "ECS.bleed.APU.xwut)");
}

TEST_F(FamilyFailures, AFailureInsideTheExchangerListsItsCall)
{
    for (const HexRecord& x : kHexes) {
        SCOPED_TRACE(x.path);
        W[x.flh] = 30, W[x.flc] = 30;
        // Fills the four ports in groups of four: 1e5, 20000, 0, 0, so indices 0, 4, 8 and 12 hold
        // the pressures.
        for (int i = 0; i < 16; ++i) W[x.port + i] = i % 4 == 0 ? 1e5 : (i % 4 == 1 ? 20000 : 0);
        X[x.Reh] = 3000, X[x.Rec] = 3000, X[x.mh] = 0.2, X[x.mc] = 0.2;
        X[x.Tmh] = 300, X[x.Tmc] = 280;
        X[x.Reh] = 0; // no hot-side Reynolds number
        // No particular error line is expected here. The test asks that some message equals the
        // exchanger's stored call text exactly.
        const std::vector<std::string> got =
            failure([&](const Eval& c) { hexProperties(x, c); });
        // whatever fails inside the calculation lists its stored (cut) text
        // below its own frame
        bool listed = false;
        for (const std::string& m : got) listed = listed || m == x.callText;
        EXPECT_TRUE(listed) << ::testing::PrintToString(got);
        // The stored text is 390 characters long for each exchanger, whatever the length of its
        // path, so a changed cut length shows up here.
        EXPECT_EQ(std::string(x.callText).size(), 390u);
    }
}

// Lags that name a port member or a neighbour's member, of the families the
// later equation parts add.
TEST_F(FamilyFailures, LagsNamePortsAndNeighbours)
{
    DP[CD_TIMP] = 0;
    const HexRecord& x = hex("ECS.sHEX.hexPFA2A");
    W[x.w + 25] = 1; // dpc, evaluated outside an event: the stored value 0 holds
    expectReport(failure([&](const Eval& c) { hexDerivatives(x, c, false); }),
                 divisionError("ECS.sHEX.hexPFA2A.c2.xw-ECS.sHEX.hexPFA2A.xwc",
                               W[x.w + 15] - X[x.x + 6], "cd.Timp", 0),
                 nullptr);
    // Called by itself because hexDerivatives stops at the xw lag above and would not report this
    // one.
    expectReport(failure([&](const Eval& c) { hexLagXsc(x, c); }),
                 divisionError("ECS.sHEX.hexPFA2A.c2.xs-ECS.sHEX.hexPFA2A.xsc",
                               W[x.w + 14] - X[x.x + 7], "cd.Timp", 0),
                 nullptr);
    const PipeRecord& ram = pipe("ECS.primaryRamIn.pipe");
    W[1013] = 0.003;
    // The expected name is the second neighbour, so this relies on the pipe's relation being false
    // as the fixture leaves it. The first neighbour would be reported as fd.xw.
    expectReport(failure([&](const Eval& c) {
                     pipeUpwind(ram, c, PIPE_xw, W[9], {"fd", "xw"}, W[1013],
                                {"ECS.pHEX.hexPFA2A", "c1.xw"});
                 }),
                 divisionError("ECS.pHEX.hexPFA2A.c1.xw-ECS.primaryRamIn.pipe.xw",
                               0.003 - X[ram.x + PIPE_xw], "cd.Timp", 0),
                 nullptr);
    const EjectorRecord& j = ejector("ECS.sHEX.ejector");
    // Two sources are offered, the ram outlet's xw and the ejector's own mixture. The expected
    // text takes the mixture, so the name has no neighbour in it.
    expectReport(failure([&](const Eval& c) {
                     ejectorLag(j, c, 3, EJ_xw3, DP[292], {"ECS.sHEX.ramOutlet", "xw"}, EJ_xwmx);
                 }),
                 divisionError("ECS.sHEX.ejector.xwmx-ECS.sHEX.ejector.xw3",
                               X[j.x + EJ_xwmx] - X[j.x + EJ_xw3], "cd.Timp", 0),
                 nullptr);
    expectReport(failure([&](const Eval& c) {
                     ramOutletState(kRamOutlets[0], c, W[506], {"ECS.sHEX.ejector", "p3.hn"},
                                    W[507], W[508]);
                 }),
                 divisionError("ECS.sHEX.ejector.p3.hn-ECS.sHEX.ramOutlet.hut",
                               W[506] - X[142], "cd.Timp", 0),
                 nullptr);
}

// The exchanger's transfer units divide by |m|*Cp; the compressor's
// weights by the regularised flow.
TEST_F(FamilyFailures, ZeroFlowsOfExchangerAndCompressor)
{
    const HexRecord& x = hex("ECS.sHEX.hexPFA2A");
    X[x.x + 1] = 0;
    // The heat capacity is nonzero, so 2.0 * (|0| * 1000) is 0 because of the flow alone.
    W[x.w + 52] = 1000;
    expectReport(failure([&](const Eval& c) { hexDerivatives(x, c, false); }),
                 divisionError("ECS.sHEX.hexPFA2A.hac",
                               X[x.x + 13], "2.0*(abs(ECS.sHEX.hexPFA2A.mc)*ECS.sHEX.hexPFA2A.Cpc)",
                               0),
                 nullptr);
    // the compressor at standstill without a minimum flow
    X[304] = 0;
    // Both the flow and cd.mmin have to be 0: the root sqrt(m^2 + mmin^2) is otherwise at least as
    // large as cd.mmin and the division succeeds.
    DP[CD_MMIN] = 0;
    W[1257] = 0.01;
    X[158] = X[163] = 300000;
    X[154] = 1e5;
    expectReport(failure([&](const Eval& c) { compressorMain(c); }),
                 divisionError("0.5*ECS.pack.comp.m", 0, "sqrt(ECS.pack.comp.m^2+cd.mmin^2)", 0),
                 "Quorlen.Med.T_hx(30, ECS.node.h, ECS.node.xs, ECS.node.xw)");
}

// A split's node read through the port of the exchanger it hangs on.
TEST_F(FamilyFailures, ASplitBranchLagNamesTheExchangerPort)
{
    DP[CD_TIMP] = 0;
    const PipeRecord& p = pipe("ECS.pack.splitTwoOutlets2.pipe2");
    // Sets the relation by hand so that the lag follows the first neighbour, the exchanger port
    // with 0.002, and not the node behind X[177].
    VRX_relationState(did)[p.relDp] = 1;
    W[1414] = 0.002;
    expectReport(failure([&](const Eval& c) {
                     pipeUpwind(p, c, PIPE_xw, W[1414], {"ECS.pack.HEX", "c2.xw"}, X[177],
                                {"ECS.nodeTempPressSens", "xw"});
                 }),
                 divisionError("ECS.pack.HEX.c2.xw-ECS.pack.splitTwoOutlets2.pipe2.xw",
                               0.002 - X[p.x + PIPE_xw], "cd.Timp", 0),
                 nullptr);
}
