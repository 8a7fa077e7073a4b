// The ejector table as an external object (constructor cases of a filled
// slot), the parameter-change hook of the template, and the declarations.
#include "velm_test_support.h"

#include "kxruntime_glue.h"

namespace {

// Counts calls of countingDestructor. It sits at file level because a slot holds a plain function
// pointer, which cannot carry state of its own; a test that checks it resets it first.
int closed = 0;
// Forwards to the real destructor, so a table closed through the counting version is still
// released and the test leaks nothing.
void countingDestructor(void* object)
{
    ++closed;
    Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(object);
}

class VelmTable : public velmtest::Velm {
protected:
    // The constructor takes no record argument, so the instance is bound to the thread first. The
    // table is the 7 by 7 block of parameters DP[105] to DP[153], stored row by row: its second
    // row starts at DP[112]. The result is the handle, 0 for the first slot.
    int construct(int replace)
    {
        VRXPropagateDidToThread(did);
        return Modelica_Blocks_Types_ExternalCombiTable2D_M(
            "NoName", "NoName", RealTemporaryDense(&DP[105], 2, 7, 7), 1, 0, replace);
    }
    ExternalObjectSlot& slot() { return VRX_externalObjects(did)[0]; }
};

}  // namespace

TEST_F(VelmTable, ConstructorOnAFilledSlot)
{
    // SetUp leaves the slot empty, so this first call fills it and the later calls meet a filled
    // slot.
    EXPECT_EQ(construct(1), 0);
    ASSERT_NE(slot().object, nullptr);
    EXPECT_EQ(slot().destructor, Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M);

    // Replace 0 keeps the object.
    void* first = slot().object;
    // The counting destructor makes a close visible: if replace 0 closed the object, closed would
    // become 1.
    slot().destructor = countingDestructor;
    closed = 0;
    EXPECT_EQ(construct(0), 0);
    EXPECT_EQ(slot().object, first);
    EXPECT_EQ(closed, 0);

    // Replace 1 closes it before making the next one.
    slot().destructor = countingDestructor;
    EXPECT_EQ(construct(1), 0);
    EXPECT_EQ(closed, 1);
    EXPECT_NE(slot().object, nullptr);

    // An object without a destructor is dropped, not closed.
    Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(slot().object);
    // Only the address matters. It is no table object, so handing it to the table destructor would
    // be an error.
    static int foreign;
    slot().object = &foreign;
    slot().destructor = nullptr;
    EXPECT_EQ(construct(1), 0);
    EXPECT_NE(slot().object, &foreign);
    EXPECT_NE(slot().object, nullptr);
    EXPECT_EQ(slot().destructor, Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M);
}

TEST_F(VelmTable, LookupInAnEmptySlotIsAnError)
{
    // The lookup gets a handle but no record, so it can find the slots only through the thread's
    // record.
    VRXPropagateDidToThread(did);
    const int raised = vrxtest::raises(
        [] { Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(0, 1.0, 0.5, 1.0); });
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(logged("Table object 0 has not been created.")) << log();
}

TEST_F(VelmTable, FramesAreTakenOffAgain)
{
    EXPECT_EQ(construct(1), 0);
    VrxThreadData* record = VRX_GetThreadData();
    // An arbitrary mark: the lookup has to leave this count as it found it and take its own frame
    // off the function stack.
    record->externalObjectCount = 3;
    EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(0, 3.0, 0.5, 1.0), 3.57,
                1e-12);
    EXPECT_EQ(record->functionStack, nullptr);
    EXPECT_EQ(record->externalObjectCount, 3);
    record->externalObjectCount = 0;
}

TEST(VelmHooks, InitializeDataSetsTheTemplateFlags)
{
    // The template is shared by the whole process, so its two flags are saved here and put back at
    // the end; otherwise later tests would start from changed flags.
    VRXInstanceData* t = &tempData;
    const int initial = t->initial, event = t->event;
    double time = 0;
    initializeData(&time, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 0, 0);
    EXPECT_EQ(t->initial, 1);
    EXPECT_EQ(t->event, 0);
    t->initial = initial;
    t->event = event;
}

TEST(VelmDeclarations, EachArrayAloneAndAgain)
{
    // Each array has one element more than declared. The one behind DP must still hold -7 after
    // the call, which shows that the parameters end at VELM_NP.
    double X[VELM_NX + 1], DP[VELM_NP + 1], U[VELM_NU + 1];
    for (double& v : X) v = -7;
    for (double& v : U) v = -7;
    for (double& v : DP) v = -7;
    declare__0(nullptr, DP, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    for (double v : X) EXPECT_EQ(v, -7);
    for (double v : U) EXPECT_EQ(v, -7);
    EXPECT_EQ(DP[VELM_NP], -7) << "nothing beyond the parameters";
    const struct {
        int i;
        double v;
    } parameters[] = {{0, 0.01},   {1, 35},    {5, 0.9},    {7, -2},    {9, -1},   {20, 0},
                      {21, 0.05},  {22, 45},   {41, 0.01},  {42, 40},   {61, 10},  {62, 20},
                      {81, 5},     {82, 20},   {83, 0.1},   {63, 0},    {100, -1}, {102, 10},
                      {105, 0},    {106, 0},   {107, 0.4},  {111, 2.0}, {112, 0},  {113, 7.14},
                      {115, -7.14}, {147, 16}, {153, -7.14}, {155, 0.001}, {157, 5}, {158, 4},
                      {159, 4},    {160, 343}, {162, -1},   {164, 2},   {166, 1}};
    for (const auto& p : parameters) EXPECT_EQ(DP[p.i], p.v) << "DP[" << p.i << "]";

    declare__0(X, nullptr, U, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    const double states[] = {0, 0, 0, 0, 0, 0, 4, 0};
    for (int i = 0; i < VELM_NX; ++i) EXPECT_EQ(X[i], states[i]);
    const struct {
        int i;
        double v;
    } inputs[] = {{0, 0},    {1, -2},  {12, 1},   {13, 50},    {19, -2},   {21, 293},
                  {25, 273}, {26, 0.001}, {27, 101}, {33, 1}, {34, 0}, {35, 0.3}};
    for (const auto& p : inputs) EXPECT_EQ(U[p.i], p.v) << "U[" << p.i << "]";

    // Again: every value back, whatever was set in between.
    for (double& v : DP) v = 99;
    // No expected parameter is 99, so a value the second call failed to write would show up.
    declare__0(nullptr, DP, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    for (const auto& p : parameters) EXPECT_EQ(DP[p.i], p.v) << "DP[" << p.i << "]";
}
