// The control equations of velm: the start point, the start-up holds, the
// avionics set point, the limiters, and the errors of the guarded
// operations, the scalar start equations and the limit check.
#include "velm_test_support.h"

using velmtest::Velm;

TEST_F(Velm, StartPointWithDeclaredValues)
{
    ASSERT_EQ(initialise(), 0) << log();
    // Every controller starts at the output -2 with its integrator there.
    const double states[] = {-200, -40, -200, -(4.0 / 343 - 0.001 + 0.2), -0.399, 0, 4, 0};
    for (int i = 0; i < VELM_NX; ++i) EXPECT_NEAR(X[i], states[i], 1e-12) << "X[" << i << "]";
    EXPECT_EQ(W[14], 0.0);     // P.y of valve_ctrl.PID_CAB_TEMP
    EXPECT_EQ(W[16], -200.0);  // addPID.y
    EXPECT_DOUBLE_EQ(W[138], 4.0 / 343);
    const double derivatives[] = {0, 0, 0, (4.0 / 343 - 0.001) / 20, -0.001 / 20, 0.002, 0.628,
                                  136.5};
    for (int i = 0; i < VELM_NX; ++i)
        EXPECT_NEAR(F[i], derivatives[i], 1e-12) << "F[" << i << "]";
    const double outputs[] = {-2, 1, -2, 1, -2, 1, -2, 1, 4, 1, -2, 1, 1, 0, 1, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(Y[i], outputs[i], 1e-12) << "Y[" << i << "]";
    EXPECT_GE(Y[17], 2.0) << "one count per event pass of the initial call";
    EXPECT_EQ(W[33], 0.0) << "0 is not below the threshold 0";
    EXPECT_EQ(W[172], 0.02);
    EXPECT_EQ(W[175], 7.14);
    EXPECT_EQ(W[183], 1.0);
    EXPECT_EQ(W[182], 0.0) << "the table object's handle";
    EXPECT_STREQ(VRXGetAuxStr(did, 0), "NoName");
    EXPECT_STREQ(VRXGetAuxStr(did, 1), "NoName");
    // Constant auxiliaries: every controller's limits are 2 and -4.
    EXPECT_EQ(W[4], 2.0);
    EXPECT_EQ(W[5], -4.0);
    EXPECT_EQ(W[157], 2.0);
    EXPECT_EQ(W[158], -4.0);
    EXPECT_EQ(W[173], -1.1);
    EXPECT_EQ(W[190], 1.0);
    EXPECT_EQ(icall, 0);
}

TEST_F(Velm, StartUpHoldsUntilTheirThresholds)
{
    DP[20] = 5;
    DP[104] = 5;
    ASSERT_EQ(initialise(), 0) << log();
    const int commands[] = {0, 2, 4, 6, 10};
    const double held[] = {-1.9, -1.9, -0.15, 0.0, -1.9};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Y[commands[k]], held[k]) << "Y[" << commands[k] << "]";
    EXPECT_EQ(W[176], -1.1);
    EXPECT_DOUBLE_EQ(F[6], (-1.1 - 4.0) / 5);

    // Between events the relations keep their values; the event at time 5
    // releases both holds.
    EXPECT_EQ(call(2, 6.0), 0);
    EXPECT_EQ(Y[0], -1.9);
    iuser[1] = 2;  // log relation changes
    EXPECT_EQ(call(5, 6.0), 0);
    EXPECT_TRUE(logged("valve_ctrl.lessThreshold.u < valve_ctrl.lessThreshold.threshold")) << log();
    EXPECT_TRUE(logged("(valve_ctrl.ejector_Ctrl.lessThreshold.u)-"
                       "(valve_ctrl.ejector_Ctrl.lessThreshold.threshold)"))
        << log();
    EXPECT_EQ(W[33], 0.0);
    EXPECT_EQ(W[174], 0.0);
    EXPECT_NEAR(Y[0], -2.0, 1e-12);
    EXPECT_EQ(W[176], 7.14);
}

TEST_F(Velm, AvionicsSetPointLowerBound)
{
    ASSERT_EQ(initialise(), 0);
    X[7] = 342.5;
    icall = 0;
    EXPECT_EQ(call(1, 1.0), 0);
    EXPECT_EQ(W[188], 1.0);
    EXPECT_EQ(W[138], 4.0);
}

TEST_F(Velm, LimitersReachTheirBounds)
{
    ASSERT_EQ(initialise(), 0);
    // Measurements far from the set points drive the controllers out of range.
    U[23] = 600;   // valve_ctrl.PID_CAB_TEMP: 0.01 * (273 - 600 - 200) < -4
    U[28] = -0.5;  // valve_ctrl.PID_AVIO_FLOW: 10 * (4/343 + 0.5 - 0.21) > 2
    EXPECT_EQ(call(5, 1.0), 0) << log();
    EXPECT_EQ(Y[0], -4.0);
    EXPECT_EQ(Y[2], 2.0);
    // Anti-windup: the integrator input carries the clipped part back.
    EXPECT_DOUBLE_EQ(W[30], -4.0 - W[17]);
    EXPECT_EQ(VRX_relationState(did)[5] & 1, 1);
    EXPECT_EQ(VRX_relationState(did)[6] & 1, 1);
}

TEST_F(Velm, GainAtTheLimitIsNotBeyondIt)
{
    // Initial equations left out: the states stay where the test put them,
    // and the initial call decides the limiter relations afresh.
    iuser[10] = 1;
    X[0] = 200;  // 0.01 * (0 + 200) = 2
    ASSERT_EQ(initialise(), 0) << log();
    EXPECT_EQ(X[0], 200.0);
    EXPECT_EQ(W[17], 2.0);
    EXPECT_EQ(VRX_relationState(did)[4] & 1, 0);
    EXPECT_EQ(Y[0], 2.0);
    EXPECT_EQ(W[2], 0.0) << "the level sections still run";
}

TEST_F(Velm, EjectorCommandFromTheTable)
{
    U[34] = 3000;  // u1 = 3
    U[35] = 0.5;
    ASSERT_EQ(initialise(), 0);
    EXPECT_DOUBLE_EQ(W[179], 3.0);
    EXPECT_NEAR(W[175], 3.57, 1e-12) << "half way between 7.14 and -7.14 rows and columns";
    // The wrapper itself: grid points and between them.
    VRXPropagateDidToThread(did);
    const struct {
        double u1, mach, value;
    } cases[] = {{4.0, 0.6, 7.14}, {8.0, 0.0, -7.14}, {2.0, 0.5, 0.0}, {3.0, 0.5, 3.57},
                 {6.0, 0.8, 7.14}, {7.0, 0.8, 0.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(0, c.u1, c.mach, 1.0),
                    c.value, 1e-12)
            << c.u1 << ", " << c.mach;
}

TEST_F(Velm, GuardedDivisionsNameTheirOperands)
{
    const struct {
        int position;
        double value;
        const char* message;
    } cases[] = {
        {0, 0.0, "(1) / (valve_ctrl.PID_CAB_TEMP.k*valve_ctrl.PID_CAB_TEMP.Ni) = (1) / (0)"},
        {42, 0.0, "(1) / (valve_ctrl.PID_PACK_PRESS.Ti) = (1) / (0)"},
        {164, 0.0, "(req_AvioFlowCalc.LP.k*Meas_PACK_TEMP-req_AvioFlowCalc.LP.y) / "
                   "(req_AvioFlowCalc.LP.T) = (273) / (0)"},
        {102, 0.0, "(valve_ctrl.cabFlow_ctrl.LP.k*valve_ctrl.cabFlow_ctrl.LP.u-"
                   "valve_ctrl.cabFlow_ctrl.LP.y) / (valve_ctrl.cabFlow_ctrl.LP.T) = (0.02) / (0)"},
        {157, 0.0, "(valve_ctrl.ejector_Ctrl.LP.k*valve_ctrl.ejector_Ctrl.switch2.y-"
                   "valve_ctrl.ejector_Ctrl.LP.y) / (valve_ctrl.ejector_Ctrl.LP.T) = (3.14) / (0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        declare_(X, DP, U, nullptr, &QiErr);
        DP[c.position] = c.value;
        vrxtest::logged().clear();
        EXPECT_EQ(initialise(), 1);
        EXPECT_TRUE(logged("Model error - division by zero: " + std::string(c.message))) << log();
    }
}

TEST_F(Velm, AvionicsSetPointDivisionByZero)
{
    ASSERT_EQ(initialise(), 0);
    DP[166] = 0;
    X[7] = 343;
    icall = 0;
    EXPECT_EQ(call(1, 1.0), 1);
    EXPECT_TRUE(logged("(REQ_QA.k) / (req_AvioFlowCalc.division.u2) = (4) / (0)")) << log();
}

TEST_F(Velm, SingularStartEquation)
{
    DP[13] = 0;  // addPID.k3 of valve_ctrl.PID_CAB_TEMP
    EXPECT_EQ(initialise(), 1);
    EXPECT_TRUE(logged("Error: Scalar system is always singular for valve_ctrl.PID_CAB_TEMP.I.y = "
                       "(valve_ctrl.PID_CAB_TEMP.addPID.k1*valve_ctrl.PID_CAB_TEMP.P.y+"
                       "valve_ctrl.PID_CAB_TEMP.addPID.k2*valve_ctrl.PID_CAB_TEMP.Dzero.k-"
                       "valve_ctrl.PID_CAB_TEMP.gainPID.u)/( -valve_ctrl.PID_CAB_TEMP.addPID.k3)"))
        << log();
}

TEST_F(Velm, InconsistentLimitsStopTheInitialEquations)
{
    // A further one-iteration pass skips the initial sections, so the limits
    // the test sets reach the check.
    ASSERT_EQ(initialise(), 0);
    did->initial = 1;
    did->oneIteration = 3;
    W[4] = 1.0;
    W[5] = 2.0;
    EXPECT_EQ(equations(0), 1);
    EXPECT_TRUE(logged("Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"))
        << log();
    EXPECT_TRUE(logged("valve_ctrl.PID_CAB_TEMP.limiter.uMax >= valve_ctrl.PID_CAB_TEMP.limiter.uMin"));
    // Equal limits pass.
    W[5] = 1.0;
    did->errorCode = 0;  // the block entry clears it before every call
    vrxtest::logged().clear();
    EXPECT_EQ(equations(0), 0) << log();
}

// A handle of no slot is refused by the slot check, a Real without an
// Integer already by the runtime's conversion, which names it; both under
// the frame of the table call.
TEST_F(Velm, BadTableHandleIsAnError)
{
    ASSERT_EQ(initialise(), 0);
    const struct {
        double handle;
        const char* says;
    } cases[] = {
        {1.0, "Table handle 1 is not an external object of the model (1 slots)."},
        {-1.0, "Table handle -1 is not an external object of the model (1 slots)."},
        {NAN, "integer(nan) is outside the range of Integer"},
        {1e300, "integer(1e+300) is outside the range of Integer"},
    };
    for (const auto& c : cases) {
        W[182] = c.handle;
        icall = 0;
        vrxtest::logged().clear();
        EXPECT_EQ(call(2, 1.0), 1) << c.handle;
        EXPECT_TRUE(logged(c.says)) << log();
        EXPECT_TRUE(logged("Modelica.Blocks.Tables.CombiTable2D.getTableValue")) << log();
    }
    // A handle just below the next slot still names slot 0.
    W[182] = 0.9;
    icall = 0;
    EXPECT_EQ(call(2, 1.0), 0);
}

TEST_F(Velm, TableErrorsShowTheCallStack)
{
    DP[107] = 0.0;  // Mach abscissae 0, 0: not strictly increasing
    EXPECT_EQ(initialise(), 1);
    const std::string all = log();
    const size_t stack = all.find("The stack of functions is:");
    ASSERT_NE(stack, std::string::npos) << all;
    const size_t frame = all.find("Modelica.Blocks.Types.ExternalCombiTable2D\n", stack);
    const size_t call = all.find("Modelica.Blocks.Types.ExternalCombiTable2D(\"NoName\", \"NoName\", "
                                 "valve_ctrl.ejector_Ctrl.combiTable2D.table, "
                                 "Modelica.Blocks.Types.Smoothness.LinearSegments, 0, 1)",
                                 stack);
    EXPECT_NE(frame, std::string::npos) << all;
    EXPECT_NE(call, std::string::npos) << all;
    EXPECT_LT(frame, call) << "the function's own frame above the call text";
}

// The unit's table of calculated states, which its interface refuses to take
// from a host before initialisation and its model description declares
// calculated, is what the initial call computes: every state it replaces is
// in the table, and every state in the table is replaced.
TEST_F(Velm, TableOfCalculatedStatesIsWhatTheInitialCallReplaces)
{
    const std::vector<double> given = moveStates();
    ASSERT_EQ(initialise(), 0) << ::testing::PrintToString(vrxtest::messages());
    EXPECT_EQ(replacedStates(given), vrxtest::calculatedStateTable());
}
