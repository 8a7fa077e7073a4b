// Kernel Jacobians (by columns, in column groups, analytic), directional,
// input and output derivatives, string parameters, and the linearisation of
// an instance, on a linear plant with known A, B, C, D that answers through
// the block entry the kernel calls.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alin.h"
#include "evaluation_support.h"
#include "kxblock5.h"
#include "kxcrvo.h"
#include "kxjac.h"
#include "kxlin.h"

// The model's column groups: a test may switch them off with entry 0 = 0.
// States x1, x2 and the input u; x1 and u share the row of y1, so the
// second section groups {x1, x2} and {u}.
extern "C" {
// Entry 0 is the switch that the tests write: the fixture's SetUp sets it to 0, so columns are the
// default, and TearDown puts back the 1 given here. The arrays are global, so a value left behind
// would carry over into later tests.
int QJacobianCG_[] = {1, 2, 1, 2, 2, 2, 1, 2, 1, 3};
// In the second section each group has four entries, one per row f1 f2 y1 y2, and each entry is
// the 1-based column that the row belongs to. Group {x1, x2} gives 1, 2, 1, 2 because A and C are
// diagonal; group {u} gives 3, 3, 3, 0 because D[1] is 0, so u does not reach y2. A change of the
// zero pattern in LinearModel has to be repeated here.
int QJacobianGC_[] = {1, 2,        // first section (states only)
                      1, 2, 1, 2,  // group {x1, x2}: rows f1 f2 y1 y2
                      3, 3, 3, 0}; // group {u}
}

namespace kxtest {
namespace {

// This is 2^-26, the square root of the double precision epsilon. The perturbation test compares
// points exactly, so the constant must have this very value and not a rounded one.
const double kDelta = 1.4901161193847656e-8;

// dx/dt = A x + B u, y = C x + D u (column after column; x1 and x2 touch
// rows of their own, as the column groups say), w = x1 + x2, and
// a failure of the evaluations whose value of one column meets a condition.
struct LinearModel {
    int nx = 2, nu = 1, ny = 2;
    // Stored by columns, so element (r, c) is A[c * nx + r]; here x1 decays with -1.5 and x2 with
    // -2.0, without coupling.
    double A[4] = {-1.5, 0.0, 0.0, -2.0};
    double B[2] = {1.0, -0.5};
    double C[4] = {2.0, 0.0, 0.0, 3.0};
    double D[2] = {1.0, 0.0};
    // The comparisons are strict, so with failValue equal to the unperturbed value Above, Below,
    // Away and Toward each fail one side only, Changed fails both, and the unperturbed point
    // itself can still be evaluated.
    enum When { Never, Above, Below, Away, Toward, Changed };
    When failWhen = Never;
    // Counts the states first and then the inputs: 0 and 1 are x1 and x2, 2 is u.
    int failColumn = 0;
    double failValue = 0.0;
    std::vector<double> seen;  // the failing column's value at each call
    std::vector<int> kinds;    // IUSER[3] at each call
    int calls = 0;
    bool fails(double v) const
    {
        switch (failWhen) {
        case Above: return v > failValue;
        case Below: return v < failValue;
        case Away: return std::fabs(v) > std::fabs(failValue);
        case Toward: return std::fabs(v) < std::fabs(failValue);
        case Changed: return v != failValue;
        default: return false;
        }
    }
};
// The block entry is a plain function without a context argument, so the model it answers for has
// to be a global. Tests reset it by assigning LinearModel{}, which also clears the counters and
// the recorded values.
LinearModel plant;

void linearEntry(int* idemand, int*, double*, double* X, double*, double* U, double*, int*, int*,
                 double* F, double* Y, double* W, double* QZ, double*, int* IUSER, char**,
                 int* QiErr)
{
    const LinearModel& m = plant;
    // Counting and recording come before the early returns, so calls that ask for nothing, ask for
    // matrices or fail show up in calls, kinds and seen as well.
    ++plant.calls;
    if (IUSER) plant.kinds.push_back(IUSER[3]);
    const double v = plant.failColumn < m.nx ? X[plant.failColumn] : U[plant.failColumn - m.nx];
    plant.seen.push_back(v);
    if (*idemand == 0 || *idemand > 2) return;
    VRXInstanceData* did = nullptr;
    uint64_t size = 0;
    fetchTempDataAndSizes(&did, &size);
    // A matrix buffer offered by the caller marks a request for the analytic Jacobian. The model's
    // own numbers are copied and F and Y stay untouched; the failure condition further down is not
    // consulted on this path.
    if (did && did->jacobianA) {
        for (int i = 0; i < m.nx * m.nx; ++i) did->jacobianA[i] = m.A[i];
        if (did->jacobianB) for (int i = 0; i < m.nx * m.nu; ++i) did->jacobianB[i] = m.B[i];
        if (did->jacobianC) for (int i = 0; i < m.ny * m.nx; ++i) did->jacobianC[i] = m.C[i];
        if (did->jacobianD) for (int i = 0; i < m.ny * m.nu; ++i) did->jacobianD[i] = m.D[i];
        return;
    }
    // A failing evaluation returns before F, Y, W or QZ is written, so the caller finds the values
    // of an earlier call there and has to go by QiErr.
    if (plant.fails(v)) {
        *QiErr = 1;
        return;
    }
    for (int r = 0; r < m.nx; ++r) {
        F[r] = 0.0;
        for (int c = 0; c < m.nx; ++c) F[r] += m.A[c * m.nx + r] * X[c];
        for (int c = 0; c < m.nu; ++c) F[r] += m.B[c * m.nx + r] * U[c];
    }
    for (int r = 0; r < m.ny; ++r) {
        Y[r] = 0.0;
        for (int c = 0; c < m.nx; ++c) Y[r] += m.C[c * m.ny + r] * X[c];
        for (int c = 0; c < m.nu; ++c) Y[r] += m.D[c * m.ny + r] * U[c];
    }
    // The auxiliary value and the two QZ values change with the states, so an evaluation that is
    // not undone afterwards shows in the value block.
    if (W) W[0] = X[0] + X[1];
    if (QZ) QZ[0] = QZ[1] = X[0] - 0.5;
}

// The printed messages without the printer's headings, each with its
// severity.
std::vector<Printed> messages()
{
    std::vector<Printed> out;
    for (const Printed& p : printed())
        if (p.text != "\n" && p.text.find("... Warning message from") == std::string::npos &&
            p.text.find("... Error message from") == std::string::npos)
            out.push_back(p);
    return out;
}

std::string messageTexts()
{
    std::string all;
    for (const Printed& p : messages()) all += p.text;
    return all;
}

// The category sits in the top byte and the index below it: ref(5, 0) is 5 * 2^24 = 83886080 and
// ref(4, 2) is 67108866, the numbers that appear in the expected messages.
unsigned ref(int category, int index) { return static_cast<unsigned>(category) << 24 | index; }

// Fixture that puts the plant behind both block entries at the point x = (0.5, -3), u = 2, T =
// 0.25, with the Jacobian marked out of date. The three values differ in size and sign, so tests
// can tell the columns apart by the values recorded in plant.seen.
class Jacobians : public EvaluationBlock {
protected:
    void SetUp() override
    {
        EvaluationBlock::SetUp();
        plant = LinearModel{};
        QJacobianCG_[0] = 0;
        kxSetBlockEntry(linearEntry);
        kxjacSetBlockEntry(linearEntry);
        block->inputFileRecord.nx = 2;
        block->inputFileRecord.nu = 1;
        block->inputFileRecord.ny = 2;
        block->jac = 0;
        // Forces the first updateJacobians to compute; with 0 it would return the matrices it
        // already holds, without a call to the model.
        block->jacOutOfDate = 1;
        x()[0] = 0.5, x()[1] = -3.0, u()[0] = 2.0;
        block->T = 0.25;
    }
    void TearDown() override
    {
        // The derivative calls leave dataNoDllPtr null, so the thread's data are set again before
        // the cleanup.
        corvsimSetThreadData(block.get());
        freeFMIJac(block.get());
        freeInputExtr(block.get());
        QJacobianCG_[0] = 1;
        kxSetBlockEntry(nullptr);
        kxjacSetBlockEntry(nullptr);
        EvaluationBlock::TearDown();
    }
    // [A B; C D] element (row, column) as the instance holds it.
    double element(int row, int column)
    {
        // Rows 0 and 1 are derivatives, 2 and 3 outputs; columns 0 and 1 are states, 2 is the
        // input. For example element(3, 1) reads jacC[1 * 2 + 3 - 2] = jacC[3]. B and D need no
        // column offset because there is one input.
        const KxJacobianData& j = block->kxjac;
        if (row < 2) return column < 2 ? j.jacA[column * 2 + row] : j.jacB[row];
        return column < 2 ? j.jacC[column * 2 + row - 2] : j.jacD[row - 2];
    }
    double exact(int row, int column)
    {
        // Uses the same index arithmetic as element, so exact(3, 1) is plant.C[3] = 3.0 and both
        // can be compared position by position.
        if (row < 2) return column < 2 ? plant.A[column * 2 + row] : plant.B[row];
        return column < 2 ? plant.C[column * 2 + row - 2] : plant.D[row - 2];
    }
    void expectExact(double tolerance)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(element(r, c), exact(r, c), tolerance) << r << "," << c;
    }
    std::vector<double> valueBlock()
    {
        const double* v = at(block->valueBlock);
        // Copies 11 doubles from the start of the block. The sizes are those of this fixture, so a
        // test with other dimensions cannot use it.
        return std::vector<double>(v, v + 1 + 2 + 1 + 2 + 2 + 1 + 2);
    }
    std::vector<double> all()
    {
        std::vector<double> m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) m.push_back(element(r, c));
        return m;
    }
    ThreadCorvsimSimulator* s() { return block.get(); }
};

TEST_F(Jacobians, ByColumnsLeaveTheValueBlockAsItWas)
{
    // Marker values that the plant would not produce: at this point it writes w = -2.5 and 0.0 for
    // both z. Finding 77, 88 and 99 again proves that the block was put back after the
    // evaluations.
    at(block->wBlock)[0] = 77.0;
    at(block->zBlock)[0] = 88.0, at(block->zBlock)[1] = 99.0;
    const std::vector<double> before = valueBlock();
    iuser()[3] = 0;
    ASSERT_EQ(updateJacobians(s()), 0);
    expectExact(1e-7);
    EXPECT_EQ(valueBlock(), before);  // w, z and the point itself
    EXPECT_EQ(block->jacOutOfDate, 0);
    EXPECT_EQ(iuser()[3], 0);
    // IUSER[3] is 1 while the model is called for the differences and has its former value 0 again
    // when the update returns.
    for (int kind : plant.kinds) EXPECT_EQ(kind, 1);
    // current matrices cost no evaluation
    const int calls = plant.calls;
    ASSERT_EQ(updateJacobians(s()), 0);
    EXPECT_EQ(plant.calls, calls);
}

TEST_F(Jacobians, SizesBeyondTheValueBlockAreRefused)
{
    // The value block was laid out for two outputs, so a third would be written past its part. The
    // update answers -3 before it calls the model, and the directional derivative turns that into
    // status 2 with a message.
    block->inputFileRecord.ny = 3;
    EXPECT_EQ(updateJacobians(s()), -3);
    const unsigned r = ref(3, 0), k = ref(2, 0);
    const double seed = 1.0;
    double result = 0;
    printed().clear();
    EXPECT_EQ(CorvsimGetDirectionalDerivatives(s(), &r, 1, &k, 1, &seed, &result), 2);
    EXPECT_EQ(messageTexts(), " Failed to compute values at current point\n");
    EXPECT_EQ(plant.calls, 0);
}

TEST_F(Jacobians, PerturbationsPointAwayFromZeroFirst)
{
    struct Case {
        int column;
        double v0, plus, minus;
    };
    // The step is kDelta at 0.5 but 3 * kDelta at -3, as a scale of max(1, |v|) gives. For the
    // negative value the first point is the smaller one, -3 - 3 * kDelta, since the step takes the
    // sign of the value.
    const Case cases[] = {{0, 0.5, 0.5 + kDelta, 0.5 - kDelta},
                          {1, -3.0, -3.0 - 3 * kDelta, -3.0 + 3 * kDelta}};
    for (const Case& c : cases) {
        plant = LinearModel{};
        plant.failColumn = c.column;
        block->jacOutOfDate = 1;
        ASSERT_EQ(updateJacobians(s()), 0);
        // evaluations 2c and 2c+1 perturb this column
        ASSERT_GE(plant.seen.size(), 6u);
        // Exact comparison is intended: the columns are perturbed in order with two calls each, so
        // x1 is found at seen[0] and seen[1], x2 at seen[2] and seen[3].
        EXPECT_EQ(plant.seen[2 * c.column], c.plus);
        EXPECT_EQ(plant.seen[2 * c.column + 1], c.minus);
        // The perturbed value has to be restored exactly, not by subtracting the step, which could
        // leave a rounding error.
        EXPECT_EQ(x()[c.column], c.v0);
    }
}

TEST_F(Jacobians, OneFailingSideGivesAOneSidedQuotientFromTheUnperturbedPoint)
{
    struct Case {
        bool groups;
        LinearModel::When when;
    };
    const Case cases[] = {{false, LinearModel::Away},
                          {false, LinearModel::Toward},
                          {true, LinearModel::Away},
                          {true, LinearModel::Toward}};
    for (const Case& c : cases) {
        plant = LinearModel{};
        QJacobianCG_[0] = c.groups ? 1 : 0;
        plant.failWhen = c.when;
        plant.failColumn = 0;
        // This is the unperturbed x1. Away rejects 0.5 + kDelta and Toward rejects 0.5 - kDelta,
        // while 0.5 passes in both cases and can serve as the other end of the quotient.
        plant.failValue = 0.5;
        block->jacOutOfDate = 1;
        ASSERT_EQ(updateJacobians(s()), 0) << c.groups;
        // The plant is linear, so a one-sided quotient has no truncation error and the same
        // tolerance holds as for central differences.
        expectExact(1e-7);
    }
}

TEST_F(Jacobians, BothSidesFailingAreReported)
{
    struct Case {
        bool groups;
        int result;
        const char* text;
    };
    // The result code depends on the path, -2 by columns and -4 by groups, and each code has a
    // message of its own.
    const Case cases[] = {{false, -2, " Failed to compute analytical Jacobian\n"},
                          {true, -4, " Failed to compute values at vicinity of states and inputs\n"}};
    for (const Case& c : cases) {
        plant = LinearModel{};
        QJacobianCG_[0] = c.groups ? 1 : 0;
        plant.failWhen = LinearModel::Changed;
        // Column 2 is u at 2.0, and Changed rejects any other value, so both perturbed points fail
        // and no quotient can be formed.
        plant.failColumn = 2;
        plant.failValue = 2.0;
        iuser()[3] = 0;
        block->jacOutOfDate = 1;
        EXPECT_EQ(updateJacobians(s()), c.result);
        // After a failure the matrices stay marked out of date, so the directional derivative
        // below tries the update again and reports it instead of using stale numbers. The input
        // and IUSER[3] must be restored on this path too.
        EXPECT_EQ(block->jacOutOfDate, 1);
        EXPECT_EQ(iuser()[3], 0);
        EXPECT_EQ(u()[0], 2.0);
        printed().clear();
        const unsigned r = ref(3, 0), k = ref(2, 0);
        const double seed = 1.0;
        double result = 5.0;
        EXPECT_EQ(CorvsimGetDirectionalDerivatives(s(), &r, 1, &k, 1, &seed, &result), 2);
        EXPECT_EQ(messageTexts(), c.text);
        EXPECT_EQ(dataNoDllPtr, nullptr);
        // The call before has cleared the thread's data, which the update of the next case needs.
        corvsimSetThreadData(block.get());
    }
}

TEST_F(Jacobians, GroupsEqualColumnsBitForBitAndAnalyticIsTheModels)
{
    ASSERT_EQ(updateJacobians(s()), 0);
    const std::vector<double> columns = all();
    const int columnCalls = plant.calls;
    QJacobianCG_[0] = 1;
    plant.calls = 0;
    block->jacOutOfDate = 1;
    ASSERT_EQ(updateJacobians(s()), 0);
    // Exact equality is possible because x1 and x2 share no row: moving both at once adds only
    // zero products to each row, so every quotient comes out the same as with single columns.
    EXPECT_EQ(all(), columns);
    // Two groups with two sides each give 4 calls; three columns with two sides give 6.
    EXPECT_EQ(plant.calls, 4);
    EXPECT_EQ(columnCalls, 6);
    block->jac = 1;
    block->jacOutOfDate = 1;
    ASSERT_EQ(updateJacobians(s()), 0);
    // Tolerance 0 because the analytic path copies the plant's matrices without arithmetic.
    expectExact(0.0);
}

TEST_F(Jacobians, DirectionalDerivativesAreMatrixProducts)
{
    // Categories 3 and 4 select the rows of [A B; C D], derivatives and outputs; categories 2 and
    // 5 select its columns, states and inputs.
    const unsigned unknown[4] = {ref(3, 0), ref(3, 1), ref(4, 0), ref(4, 1)};
    const unsigned known[3] = {ref(2, 0), ref(2, 1), ref(5, 0)};
    const double seeds[3] = {1.0, -2.0, 0.5};
    double results[4];
    ASSERT_EQ(CorvsimGetDirectionalDerivatives(s(), unknown, 4, known, 3, seeds, results), 0);
    for (int r = 0; r < 4; ++r) {
        double expected = 0;
        // Summed in the order of the seeds, as exact equality with the kernel's result depends on
        // the order of additions. With exact entries the first row gives 1 * -1.5 + -2 * 0 + 0.5 *
        // 1 = -1.
        for (int c = 0; c < 3; ++c) expected += seeds[c] * element(r, c);
        EXPECT_EQ(results[r], expected);
        EXPECT_NEAR(results[r], [&] {
            double e = 0;
            for (int c = 0; c < 3; ++c) e += seeds[c] * exact(r, c);
            return e;
        }(), 1e-6);
    }
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Jacobians, WrongReferencesAreRefused)
{
    struct Case {
        unsigned unknown[2];
        unsigned known;
        unsigned named;
        double first;  // what the first result keeps
    };
    const double seed = 1.0;
    corvsimSetThreadData(block.get());
    // Computed beforehand so that the expected first results can be read from the instance; the
    // calls below then work with the same matrices.
    ASSERT_EQ(updateJacobians(s()), 0);
    const double a00 = element(0, 0);
    // A wrong unknown in second place is found only after the first result is finished, so that
    // one holds its product with seed 1. A wrong known is found while the first result is being
    // summed, which by then has been set from 9 to 0.
    const Case cases[] = {
        {{ref(3, 0), ref(6, 0)}, ref(2, 0), ref(6, 0), a00},  // an auxiliary as result
        {{ref(3, 0), ref(3, 2)}, ref(2, 0), ref(3, 2), a00},  // a third derivative
        {{ref(4, 0), ref(4, 2)}, ref(2, 0), ref(4, 2), element(2, 0)},
        {{ref(3, 0), ref(3, 1)}, ref(2, 2), ref(2, 2), 0.0},  // a third state as seed
        {{ref(3, 0), ref(3, 1)}, ref(5, 1), ref(5, 1), 0.0},  // a second input
        {{ref(3, 0), ref(3, 1)}, ref(4, 0), ref(4, 0), 0.0},  // an output as seed
    };
    for (const Case& c : cases) {
        printed().clear();
        double results[2] = {9.0, 9.0};
        // Status 1 stands for a refused reference, unlike the 2 returned when the Jacobian cannot
        // be computed.
        EXPECT_EQ(CorvsimGetDirectionalDerivatives(s(), c.unknown, 2, &c.known, 1, &seed, results), 1);
        EXPECT_EQ(results[0], c.first);
        char text[128];
        std::snprintf(text, sizeof text,
                      "valueReference: #i%d# does not refere to derivative or output\n",
                      static_cast<int>(c.named));
        ASSERT_EQ(messages().size(), 1u) << allPrinted();
        EXPECT_EQ(messages()[0].text, text);
        EXPECT_EQ(messages()[0].severity, 1);
        corvsimSetThreadData(block.get());
    }
}

TEST_F(Jacobians, InputDerivatives)
{
    const unsigned refs[4] = {ref(5, 0), ref(5, 0), ref(5, 0), ref(4, 0)};
    // Order 12 is the highest one accepted; 13 and 0 lie just outside the range, and the last
    // reference is an output. These three are skipped with a message each, while the call still
    // returns 1.
    const int orders[4] = {12, 13, 0, 1};
    const double values[4] = {7.0, 8.0, 9.0, 10.0};
    EXPECT_EQ(CorvsimSetRealInputDerivatives(s(), refs, 4, orders, values), 1);
    ASSERT_NE(block->inputDerivatives, nullptr);
    EXPECT_EQ(block->inputDerivativeCount, 1);
    EXPECT_EQ(block->inputDerivativeOrder, 12);
    // With a single input the order is the index, so the value of order 12 is in element 12 and
    // element 0 is left for the input itself.
    EXPECT_EQ(block->inputDerivatives[12], 7.0);
    const std::string texts =
        "SetRealInputDerivatives: max order is 12 order of #r83886080# is 13 which is more than "
        "12, no input derivaive will be set for this variable"
        "SetRealInputDerivatives: order of #r83886080# is 0 which is less than 1, no input "
        "derivaive will be set for this variable"
        "SetRealInputDerivatives: variable #r67108864# is not an input, no input derivaive will "
        "be set for this variable";
    EXPECT_EQ(messageTexts(), texts);
    // an index beyond the inputs stops the call
    const unsigned beyond = ref(5, 1);
    const int one = 1;
    EXPECT_EQ(CorvsimSetRealInputDerivatives(s(), &beyond, 1, &one, values), 0);
    // The arguments are order, input index and value: an input index of -1 and an order of 0 are
    // both refused with -1.
    EXPECT_EQ(setIntputDer(s(), 1, -1, 1.0), -1);
    EXPECT_EQ(setIntputDer(s(), 0, 0, 1.0), -1);
    EXPECT_EQ(setIntputDer(s(), 2, 0, 3.0), 0);
    EXPECT_EQ(block->inputDerivatives[2], 3.0);
    corvsimSetThreadData(block.get());
    setT0(s(), 1.5);
    EXPECT_EQ(block->inputDerivativeT0, 1.5);
    // setT0 stores the time and also the current input, u = 2.0, as element 0, the start of the
    // extrapolation.
    EXPECT_EQ(block->inputDerivatives[0], 2.0);
    freeInputExtr(s());
    EXPECT_EQ(block->inputDerivatives, nullptr);
    EXPECT_EQ(block->inputDerivativeOrder, 0);
}

TEST_F(Jacobians, OutputDerivatives)
{
    double* y = at(block->yBlock);
    y[0] = 3.0, y[1] = 5.0;
    // Two valid outputs, then a derivative, an output index beyond the two, and an order other
    // than 1. The last two keep the -1 in their results and print a message; the derivative
    // silently gets 0.
    const unsigned refs[5] = {ref(4, 0), ref(4, 1), ref(3, 0), ref(4, 2), ref(4, 0)};
    const int orders[5] = {1, 1, 1, 1, 2};
    double results[5] = {-1, -1, -1, -1, -1};
    // an instance without output history answers 0
    EXPECT_EQ(CorvsimGetRealOutputDerivatives(s(), refs, 2, orders, results), 1);
    EXPECT_EQ(results[0], 0.0);
    EXPECT_EQ(results[1], 0.0);
    double history[2] = {1.0, 4.0};
    block->prevOutputs = history;
    block->prevOutputCount = 2;
    // A previous time equal to T leaves an interval of zero, for which the answer is 0 and not a
    // division by zero.
    block->prevOutputTime = 0.25;  // = T
    std::fill(results, results + 5, -1.0);
    EXPECT_EQ(CorvsimGetRealOutputDerivatives(s(), refs, 2, orders, results), 1);
    EXPECT_EQ(results[0], 0.0);
    // The interval is now 0.25 + 0.25 = 0.5, so the quotients are (3 - 1) / 0.5 = 4 and (5 - 4) /
    // 0.5 = 2.
    block->prevOutputTime = -0.25;
    printed().clear();
    std::fill(results, results + 5, -1.0);
    EXPECT_EQ(CorvsimGetRealOutputDerivatives(s(), refs, 5, orders, results), 1);
    EXPECT_EQ(results[0], 4.0);
    EXPECT_EQ(results[1], 2.0);
    EXPECT_EQ(results[2], 0.0);
    EXPECT_EQ(results[3], -1.0);
    EXPECT_EQ(results[4], -1.0);
    const std::vector<Printed> m = messages();
    ASSERT_EQ(m.size(), 2u) << allPrinted();
    EXPECT_EQ(m[0].text,
              "GetRealOtuputDerivatives: valuereference #r67108866# is not valid. Ignoring");
    EXPECT_EQ(m[0].severity, 2);
    EXPECT_EQ(m[1].severity, 1);
    EXPECT_EQ(m[1].text,
              "GetRealOtuputDerivatives: order of #r67108864# is 2. Only Order 1 is suported for "
              "output derivatives, no otuput derivaive will be set for this variable");
    // The history is a local array of this test, so the instance must let go of it before the
    // fixture is taken down.
    block->prevOutputs = nullptr;
}

TEST_F(Jacobians, StringParameters)
{
    block->addInfo.nStringParameters = 1;
    // without string copies (not an embedded instance) nothing is read or set
    EXPECT_EQ(CorvsimGetString(s(), 8, 0), nullptr);
    // The Jacobian is marked out of date even when the string cannot be stored and the call
    // answers 0.
    block->jacOutOfDate = 0;
    EXPECT_EQ(CorvsimSetString(s(), 8, 0, "x"), 0);
    EXPECT_EQ(block->jacOutOfDate, 1);
    // Room for 500 characters and the terminating zero; the 600 characters set below are cut to
    // the first 500.
    char buffer[501] = "kernel test";
    char* buffers[2] = {buffer, nullptr};
    block->stringParBuffers = buffers;
    block->stringParCount = 1;
    EXPECT_STREQ(CorvsimGetString(s(), 8, 0), "kernel test");
    EXPECT_EQ(CorvsimGetString(s(), 8, 1), nullptr);
    EXPECT_EQ(CorvsimGetString(s(), 1, 0), nullptr);
    const std::string long600(600, 'a');
    EXPECT_EQ(CorvsimSetString(s(), 8, 0, long600.c_str()), 1);
    EXPECT_EQ(std::string(buffer), long600.substr(0, 500));
    corvsimSetThreadData(block.get());
    // Besides filling the buffer, the call enters its address in the character pointers that the
    // model is given.
    EXPECT_EQ(at<char*>(block->cuserIndex, 4)[0], buffer);
    // before initialisation the initial-value tables list the new value
    AcorvsimInitialEntry rows[2] = {};
    rows[0].category = 1;
    rows[1].category = 8;
    // The second text is heap memory of one byte, too small for the new value, so the call has to
    // put another allocation in its place, which the test frees. The first is a literal of
    // category 1 and must neither be freed nor changed.
    const char* descriptions[2] = {"k", static_cast<char*>(std::calloc(1, 1))};
    block->addInfo.initialData = rows;
    block->addInfo.initialDescriptions = descriptions;
    block->addInfo.nInitial = 2;
    EXPECT_EQ(CorvsimSetString(s(), 8, 0, "listed"), 1);
    EXPECT_STREQ(descriptions[1], "listed");
    EXPECT_STREQ(descriptions[0], "k");
    std::free(const_cast<char*>(descriptions[1]));
    block->addInfo.initialData = nullptr;
    block->addInfo.initialDescriptions = nullptr;
    block->addInfo.nInitial = 0;
    block->jacOutOfDate = 0;
    EXPECT_EQ(CorvsimSetString(s(), 8, 1, "b"), 0);
    EXPECT_EQ(block->jacOutOfDate, 1);
    int iuserBlock[16] = {0};
    block->basicI = iuserBlock;
    // Once the instance is initialised, a successful set also raises element 8 of the basicI
    // block, checked below.
    block->initialized = 1;
    EXPECT_EQ(CorvsimSetString(s(), 8, 0, "c"), 1);
    EXPECT_EQ(iuserBlock[8], 1);
    // These pointers refer to locals of the test and are cleared before the fixture's cleanup sees
    // them.
    block->basicI = nullptr;
    block->stringParBuffers = nullptr;
    block->stringParCount = 0;
    block->addInfo.nStringParameters = 0;
}

TEST_F(Jacobians, CopyOfOneMatrix)
{
    double source[6] = {1, 2, 3, 4, 5, 6};
    double* slot = nullptr;
    // The arguments after the source are the rows and columns held so far and those wanted. From 0
    // x 0 to 2 x 3 the slot is allocated; with unchanged sizes the same memory is filled again; a
    // null source releases it and sets the slot to null.
    EXPECT_EQ(cpyFmiJac(&slot, source, 0, 0, 2, 3), 0);
    ASSERT_NE(slot, nullptr);
    double* kept = slot;
    source[5] = 7;
    EXPECT_EQ(cpyFmiJac(&slot, source, 2, 3, 2, 3), 0);
    EXPECT_EQ(slot, kept);
    EXPECT_EQ(slot[5], 7.0);
    EXPECT_EQ(cpyFmiJac(&slot, nullptr, 2, 3, 2, 3), 0);
    EXPECT_EQ(slot, nullptr);
}

// ---- linearisation -----------------------------------------------------------

class Linearisation : public Jacobians {
protected:
    void SetUp() override
    {
        Jacobians::SetUp();
        block->Tolerance = 1e-4;
        AcorvsimRecord& r = record;
        r = AcorvsimRecord{};
        // ni is the number of initial entries, 2 states + 1 input + 2 outputs = 5, and the entries
        // must follow in that order. Their values repeat the point that the base fixture sets.
        r.nx = 2, r.nu = 1, r.ny = 2, r.ni = 5;
        entries[0] = entry(0.5, 2);
        entries[1] = entry(-3.0, 2);
        entries[2] = entry(2.0, 5);
        entries[3] = entry(0.0, 4);
        entries[4] = entry(0.0, 4);
        r.initialData = entries;
        directory({"x1", "x2"}, {"u"}, {"y1", "y2"});
        aLinInit(&linear);
    }
    void TearDown() override
    {
        aLinDelete(&linear);
        // Drops the pointers into this fixture's vectors and arrays before the base class cleans
        // up the block.
        block->addInfo = KxAddInfo{};
        Jacobians::TearDown();
    }
    static AcorvsimInitialEntry entry(double value, int category)
    {
        AcorvsimInitialEntry e{};
        e.value = value;
        e.category = static_cast<unsigned char>(category);
        return e;
    }
    // A directory of the states, inputs and outputs only.
    void directory(std::vector<const char*> xs, std::vector<const char*> us,
                   std::vector<const char*> ys)
    {
        variables.clear();
        const std::vector<const char*>* kinds[3] = {&xs, &us, &ys};
        const int categories[3] = {2, 5, 4};
        KxAddInfo& a = block->addInfo;
        a = KxAddInfo{};
        for (int k = 0; k < 3; ++k) {
            a.count[k] = a.filled[k] = static_cast<int>(kinds[k]->size());
            for (size_t i = 0; i < kinds[k]->size(); ++i) {
                VariableEntry e{};
                e.category = static_cast<unsigned char>(categories[k]);
                e.name = (*kinds[k])[i];
                e.description = "";
                // The position is taken before the push, so it is the index the new entry is about
                // to get. positions has room for four variables of each kind.
                positions[k][i] = static_cast<int>(variables.size());
                variables.push_back(e);
            }
            a.entryOfKind[k] = positions[k];
        }
        // Taken only after the loop, because push_back may move the vector's storage.
        a.entries = variables.data();
        a.nEntries = static_cast<int>(variables.size());
    }
    AcorvsimRecord record{};
    AcorvsimInitialEntry entries[5];
    AlinearRecord linear{};
    std::vector<VariableEntry> variables;
    int positions[3][4] = {};
    // The columns of ABCD have nx + ny elements, derivatives first and outputs below, so the
    // stride follows the sizes kxLin stored and not those of the plant.
    double abcd(int row, int column) { return linear.ABCD[column * (linear.nx + linear.ny) + row]; }
};

TEST_F(Linearisation, ByDifferencesAndAnalytic)
{
    for (int jac : {0, 1}) {
        printed().clear();
        plant.kinds.clear();
        record.jac = jac;
        // Releases the system of the previous round before kxLin fills the record again.
        aLinDelete(&linear);
        ASSERT_EQ(kxLin(&record, &linear), 0) << allPrinted();
        ASSERT_EQ(linear.nx, 2);
        ASSERT_EQ(linear.nu, 1);
        ASSERT_EQ(linear.ny, 2);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                if (jac) EXPECT_EQ(abcd(r, c), exact(r, c));
                else EXPECT_NEAR(abcd(r, c), exact(r, c), 1e-6 * std::fabs(exact(r, c)) + 1e-9);
        const char* names[5] = {"x1", "x2", "u", "y1", "y2"};
        for (int i = 0; i < 5; ++i) EXPECT_STREQ(linear.xuyName[i], names[i]);
        const std::string head =
            "... linearize\n    (relative precision = 1.00e-04, relative stepsize=1.00e-06)\n";
        // The whole output is compared: the analytic run prints one line more than the run by
        // differences and nothing else.
        EXPECT_EQ(allPrinted(), jac ? head + "... used analytic Jacobian\n" : head);
        EXPECT_EQ(iuser()[3], 0);
        // the operating point at kind 0, the differences at 2
        // (derivatives and outputs: two calls per evaluation)
        ASSERT_GT(plant.kinds.size(), 2u);
        EXPECT_EQ(plant.kinds[0], 0);
        EXPECT_EQ(plant.kinds[1], 0);
        for (size_t i = 2; i < plant.kinds.size(); ++i) EXPECT_EQ(plant.kinds[i], 2);
    }
    const std::string file = std::string(VRX_TEST_WORK) + "/kxjac_kxlin.mat";
    ASSERT_EQ(aLinWrite(file.c_str(), 1, "Generated by Corvsim", &linear), 0);
    // Reads the file back with an independent reader and checks the shape and one entry each of A,
    // C and B. The reader returns scalars as 1 x 1 arrays, hence the double index on nx; a failed
    // assertion makes the command's exit status nonzero.
    const std::string check =
        std::string(VRX_PYTHON) +
        " -c \"import scipy.io,sys; m=scipy.io.loadmat(sys.argv[1]); "
        "a=m['ABCD']; assert a.shape==(4,3), a.shape; assert int(m['nx'][0][0])==2; "
        "assert abs(a[0][0]+1.5)<1e-12 and abs(a[3][1]-3)<1e-12 and abs(a[1][2]+0.5)<1e-12, a\" " +
        file;
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(Linearisation, StepsOfOneVariable)
{
    struct Case {
        double minimum, maximum, nominal, value;
        int central;
        double step;
    };
    // The size of a step is the relative step times |value| + 0.001 * nominal, with 1 in place of
    // a nominal of 0. On a limit the step is one-sided, a tenth as large and directed inwards: at
    // the maximum 1 it is -1e-7 * (0.001 + 1). When the minimum is not below the maximum, the
    // limits are ignored and the step is central, as for -3 with nominal 4, which gives 1e-6 *
    // (0.004 + 3).
    const Case cases[] = {
        {0, 1, 0, 0, 0, 1e-7 * 0.001},
        {0, 1, 0, 1, 0, -1e-7 * 1.001},
        {0, 1, 0, 0.5, 1, 1e-6 * 0.501},
        {1, 1, 0, 0, 1, 1e-6 * 0.001},   // minimum not below maximum
        {2, 1, 4, -3, 1, 1e-6 * (0.004 + 3)},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a call that leaves it unset is noticed.
        int central = -1;
        double step = 0;
        acorvsimGetLinearScale(c.minimum, c.maximum, c.nominal, c.value, 1e-6, &central, &step);
        EXPECT_EQ(central, c.central) << c.value;
        EXPECT_DOUBLE_EQ(step, c.step) << c.value;
    }
}

TEST_F(Linearisation, OneFailingSideTakesHalfAStep)
{
    struct Case {
        LinearModel::When when;
        int result;
    };
    // x1 = 0.5 fails above (s + step/2), then below, then on both sides
    const Case cases[] = {{LinearModel::Above, 0}, {LinearModel::Below, 0}, {LinearModel::Changed, 1}};
    for (const Case& c : cases) {
        plant = LinearModel{};
        plant.failWhen = c.when;
        plant.failColumn = 0;
        plant.failValue = 0.5;
        aLinDelete(&linear);
        iuser()[3] = 0;
        EXPECT_EQ(kxLin(&record, &linear), c.result);
        EXPECT_EQ(iuser()[3], 0);
        if (c.result == 0) {
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(abcd(r, 0), exact(r, 0), 1e-6) << r;
        } else {
            // A failed linearisation must leave no partly filled system behind.
            EXPECT_EQ(linear.ABCD, nullptr);
            EXPECT_EQ(linear.nx, 0);
            // two attempts on both sides, the second with a tenth of the step
            const double h = 1e-6 * (0.001 + 0.5);
            // A failing point costs one call, since the outputs are not asked for once the
            // derivatives have failed; the last four calls are therefore the four points tried.
            // The comparison is exact, so the divisions must stay in this order.
            const std::vector<double> tail(plant.seen.end() - 4, plant.seen.end());
            EXPECT_EQ(tail[0], 0.5 + h / 2);
            EXPECT_EQ(tail[1], 0.5 - h / 2);
            EXPECT_EQ(tail[2], 0.5 + h / 10 / 2);
            EXPECT_EQ(tail[3], 0.5 - h / 10 / 2);
        }
    }
}

TEST_F(Linearisation, RefusalsLeaveTheRecordEmpty)
{
    EXPECT_EQ(kxLin(nullptr, &linear), 1);
    // One state more than the block has; the message names both counts, the record's first.
    record.nx = 3;
    EXPECT_EQ(kxLin(&record, &linear), 1);
    EXPECT_NE(allPrinted().find("internal error due to incompatible dimensions\n(number of states "
                                "= 3 and 2\n number of inputs = 1 and 1\n"),
              std::string::npos)
        << allPrinted();
    // Block and record are set to zero together, so the comparison of sizes passes and the check
    // for an empty system is reached.
    block->NX = 0, block->NU = 0;
    record.nx = record.nu = record.ny = 0;
    printed().clear();
    EXPECT_EQ(kxLin(&record, &linear), 1);
    EXPECT_NE(allPrinted().find("Not possible to linearize due to dimension error\n(number of "
                                "inputs  = 0,\n number of outputs = 0,\n number of states  = 0)\n"),
              std::string::npos)
        << allPrinted();
    EXPECT_EQ(linear.ABCD, nullptr);
    // the operating point itself failing
    block->NX = 2, block->NU = 1;
    record.nx = 2, record.nu = 1, record.ny = 2;
    plant.failWhen = LinearModel::Changed;
    // x1 is 0.5 and never 7, so Changed rejects the operating point itself, before any difference
    // is formed.
    plant.failValue = 7.0;
    printed().clear();
    EXPECT_EQ(kxLin(&record, &linear), 1);
    EXPECT_NE(allPrinted().find("error when evaluating model.\n"), std::string::npos);
}

// A model whose matrix holds a value that is no finite number gives no
// linear system, from its own Jacobian or from differences.
TEST_F(Linearisation, EntriesThatAreNotFiniteAreRefused)
{
    // Element (2, 2) of A. By differences the value spreads: the second derivative always contains
    // A[3] * x2, so its quotient for x1 is not finite either, and column 1 is met first. The
    // expected text therefore ends before the column number.
    plant.A[3] = std::nan("");
    for (int jac : {0, 1}) {
        SCOPED_TRACE(jac);
        printed().clear();
        record.jac = jac;
        aLinDelete(&linear);
        EXPECT_EQ(kxLin(&record, &linear), 1);
        // the second derivative's row (its first column too by differences)
        EXPECT_NE(allPrinted().find("The linearization gives an entry that is not a finite number\n"
                                    "(row 2, column "),
                  std::string::npos)
            << allPrinted();
        EXPECT_EQ(linear.ABCD, nullptr);
        EXPECT_EQ(iuser()[3], 0);
    }
}

TEST_F(Linearisation, OnlyTheDummyState)
{
    // one input and one output: y = 3 u, the dummy state's derivative 0
    plant.nx = 1, plant.nu = 1, plant.ny = 1;
    plant.A[0] = 0, plant.B[0] = 0, plant.C[0] = 0, plant.D[0] = 3;
    block->NX = block->NXMAX = 1;
    block->NY = 1;
    iw()[0] = 1, iw()[1] = 1;
    record.nx = 1, record.ny = 1, record.ni = 3;
    entries[0] = entry(1.0, 2);
    entries[1] = entry(2.0, 5);
    entries[2] = entry(0.0, 4);
    directory({"_dummy"}, {"u"}, {"y"});
    ASSERT_EQ(kxLin(&record, &linear), 0) << allPrinted();
    // The state named _dummy is left out of the result, so ABCD shrinks to the single element D =
    // 3 and the names begin with the input.
    EXPECT_EQ(linear.nx, 0);
    EXPECT_EQ(linear.nu, 1);
    EXPECT_EQ(linear.ny, 1);
    EXPECT_NEAR(linear.ABCD[0], 3.0, 1e-9);
    EXPECT_STREQ(linear.xuyName[0], "u");
    EXPECT_STREQ(linear.xuyName[1], "y");
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

TEST_F(Linearisation, ARecordWithFewerOutputsThanTheModelWrites)
{
    // The plant still writes two outputs while the record asks for one. Unlike a wrong number of
    // states this is accepted, and only the first output is kept.
    record.ny = 1;
    ASSERT_EQ(kxLin(&record, &linear), 0) << allPrinted();
    EXPECT_EQ(linear.ny, 1);
    // Each column now has 2 + 1 = 3 elements, so the output row is element 2 of each: 2, 0 and 1.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(linear.ABCD[c * 3 + 2], exact(2, c), 1e-6);
}

}  // namespace
}  // namespace kxtest
