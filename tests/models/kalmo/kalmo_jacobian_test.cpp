// The Jacobian column groups of kalmo against the model's equations: at
// many states the grouped difference Jacobian that the integrator forms from
// QJacobianCG_ and QJacobianGC_ equals the column-by-column one, and no row
// depends on a column of a group that the table leaves out. The states are
// hand-made variants that move the states across the branches of the
// equations (both flow directions, all three friction regimes, every
// combination of the port relations), and states drawn at random from a wide
// box around the operating point with inputs over the flight envelope. A
// dependence counts when any of a set of perturbations, from the integrator's
// own increment to a change of the value's size, changes the row: a
// dependence through a branch condition (such as the cooling air's supply
// temperature, the larger of a demand and the lowest allowed value) shows
// only where a perturbation crosses it.
//
// The group-to-column table models/kalmo/kalmo_jacobian_gc.inc is what this
// search prints with KALMO_PRINT_GC set, over KALMO_GC_SAMPLES random states
// (the table in the tree: 200000, seeds 1 and 2 finding the same; the test
// itself draws a few dozen).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "kalmo_fixture.h"

namespace {

using kalmotest::Kalmo;

constexpr int kRows2 = KALMO_NX + KALMO_NY;      // block 2: derivatives and outputs
constexpr int kColumns2 = KALMO_NX + KALMO_NU;   // block 2: states and inputs

struct Group {
    std::vector<int> columns;  // 0-based
};

std::vector<Group> groups(int block)
{
    const int* entry = QJacobianCG_;
    std::vector<Group> out;
    for (int b = 0; b <= block; ++b) {
        const int n = *entry++;
        for (int g = 0; g < n; ++g) {
            Group group;
            const int size = *entry++;
            for (int i = 0; i < size; ++i) group.columns.push_back(*entry++ - 1);
            if (b == block) out.push_back(group);
        }
    }
    return out;
}

const int* gcBlock(int block)
{
    return block == 0 ? QJacobianGC_ : QJacobianGC_ + KALMO_CG_GROUPS * KALMO_NX;
}

class KalmoJacobian : public Kalmo {
protected:
    // The variable of column c: a state or an input.
    double& column(int c) { return c < KALMO_NX ? X[c] : U[c - KALMO_NX]; }
    // The rows of block 2: derivatives, then outputs.
    double row(int r) const { return r < KALMO_NX ? F[r] : Y[r - KALMO_NX]; }

    // Derivatives and outputs at the current states and inputs, evaluated the
    // way the integrator's difference Jacobian evaluates them.
    bool evaluate(std::vector<double>* rows)
    {
        iuser[3] = 1;
        const int err = derivatives();
        iuser[3] = 0;
        if (err != 0) return false;
        rows->assign(kRows2, 0.0);
        for (int r = 0; r < kRows2; ++r) (*rows)[r] = row(r);
        return true;
    }

    static double increment(double x) { return 1.4901161193847656e-08 * std::fmax(std::fabs(x), 1.0); }

    // Rows that change when the columns are moved by their increments.
    bool perturbed(const std::vector<int>& columns, double scale, std::vector<double>* rows)
    {
        std::vector<double> saved;
        for (int c : columns) {
            saved.push_back(column(c));
            column(c) += scale * increment(column(c));
        }
        const bool ok = evaluate(rows);
        for (size_t i = 0; i < columns.size(); ++i) column(columns[i]) = saved[i];
        return ok;
    }

    // The states the test visits, from the initialised operating point.
    std::vector<std::vector<double>> states()
    {
        std::vector<std::vector<double>> out;
        const std::vector<double> x0(X, X + KALMO_NX);
        out.push_back(x0);
        struct Change {
            int i;
            double v;
        };
        // Each variant moves the states across a branch of the equations:
        // flow directions of pipes, nodes and pump, the friction regimes, the
        // pressure-difference signs that pick inlet temperatures and port
        // enthalpies, the linear range of the heat exchanger's pressure drop,
        // the minimum side of its capacity rates, the pump's inlet-pressure
        // limits.
        const std::vector<std::vector<Change>> variants = {
            {{17, 0.05}, {18, 1000}, {24, 0.2}, {25, 5000}, {48, 0.3}, {49, 20000}},
            {{17, -0.05}, {18, 20000}, {24, -0.1}, {25, 1500}, {48, -0.2}, {49, 4000}},
            {{31, -0.05}, {6, 0.4}, {7, 0.8}, {55, 120000}, {21, 20000}, {28, 15000}},
            {{34, 130000}, {37, 90000}, {45, 95000}, {41, 150000}, {36, 30000}, {39, 40000},
             {47, 10000}, {52, 5000}, {56, 25000}, {20, 100}, {27, -50}, {51, 30}},
            {{2, 320}, {3, 280}, {4, 3000}, {5, 9000}, {8, 150}, {9, 60}, {0, 500}, {1, -20},
             {10, 0.1}, {11, -0.2}, {13, 1.2}, {14, 250}, {15, 0.8}, {43, 0.5}, {44, 0.05}},
            {{34, 90000}, {37, 130000}, {41, 90000}, {45, 120000}, {6, -0.2}, {7, -0.3},
             {55, 40000}, {36, 20000}, {39, 30000}},
            {{34, 100000}, {37, 100000}, {0, 50}, {41, 100000}, {45, 100000}, {1, 20}, {6, 0.1},
             {55, 10000}},
        };
        for (const auto& v : variants) {
            std::vector<double> x = x0;
            for (const Change& c : v) x[c.i] = c.v;
            out.push_back(x);
        }
        return out;
    }

    void setStates(const std::vector<double>& x)
    {
        for (int i = 0; i < KALMO_NX; ++i) X[i] = x[i];
    }

    // The pump's flow direction and the accumulator's port directions as the
    // last event left them: combination k of the three.
    void setRelations(int k)
    {
        VRX_relationState(did)[3] = k & 1;
        VRX_relationState(did)[4] = (k >> 1) & 1;
        VRX_relationState(did)[5] = (k >> 2) & 1;
    }

    // A state and inputs drawn from a wide box around the operating point
    // x0: every state within 60 % of its value (some with the sign turned),
    // altitude, Mach number and ambient conditions over the flight envelope,
    // the lowest supply temperature of the cooling air around its demand.
    void drawPoint(std::mt19937& random, const std::vector<double>& x0)
    {
        std::uniform_real_distribution<double> u(-1, 1);
        for (int i = 0; i < KALMO_NX; ++i) {
            X[i] = x0[i] * (1 + 0.6 * u(random)) + 0.05 * u(random) * (std::fabs(x0[i]) + 1);
            if (random() % 4 == 0) X[i] = -X[i];
        }
        for (int i = 0; i < KALMO_NU; ++i) {
            const double v = kalmotest::kOperatingInputs[i];
            U[i] = v * (1 + 0.5 * u(random)) + (std::fabs(v) < 1 ? 0.5 * u(random) : 0);
        }
        U[0] = 6000 + 6000 * u(random);
        U[1] = 0.45 + 0.45 * u(random);
        U[2] = 270 + 50 * u(random);
        U[3] = 60000 + 40000 * u(random);
        U[14] = 250 + 60 * u(random);
        setRelations(static_cast<int>(random() % 8));
    }

    // At the current states and inputs: the dependences that the integrator's
    // increment (scale 1) and the given further moves of each column show, and
    // the check of every group against the column-by-column differences. A
    // move is a multiple of the increment (`scales`) or a change of the value
    // v to v * (1 + a) + b (`changes`). False when the point, or a point an
    // increment away, lies outside the model's domain.
    bool visit(std::vector<std::set<int>>* dep, const std::vector<double>& scales,
               const std::vector<std::pair<double, double>>& changes, bool check = true)
    {
        std::vector<double> base;
        if (!evaluate(&base)) return false;
        auto note = [&](int c, const std::vector<double>& rows) {
            for (int r = 0; r < kRows2; ++r)
                if (rows[r] != base[r] && !(std::isnan(rows[r]) && std::isnan(base[r])))
                    (*dep)[r].insert(c);
        };
        std::vector<std::vector<double>> byColumn(kColumns2);
        for (int c = 0; c < kColumns2; ++c)
            if (!perturbed({c}, 1.0, &byColumn[c])) return false;  // at the domain's edge
        for (int c = 0; c < kColumns2; ++c) {
            note(c, byColumn[c]);
            std::vector<double> moved;
            for (double scale : scales)
                if (perturbed({c}, scale, &moved)) note(c, moved);
            for (const auto& k : changes) {
                const double v = column(c);
                column(c) = v * (1 + k.first) + k.second;
                const bool ok = evaluate(&moved);
                column(c) = v;
                if (ok) note(c, moved);
            }
        }
        for (int block = 0; block < 2 && check; ++block) {
            const int rows = block == 0 ? KALMO_NX : kRows2;
            const auto gs = groups(block);
            const int* gc = gcBlock(block);
            for (size_t g = 0; g < gs.size(); ++g) {
                std::vector<double> grouped;
                if (!perturbed(gs[g].columns, 1.0, &grouped)) return false;
                for (int r = 0; r < rows; ++r) {
                    const int listed = gc[g * rows + r] - 1;
                    for (int c : gs[g].columns) {
                        const double single = byColumn[c][r] - base[r];
                        if (c == listed)
                            EXPECT_EQ(grouped[r] - base[r], single)
                                << "block " << block + 1 << " group " << g + 1 << " row " << r
                                << " column " << c + 1;
                        else
                            EXPECT_EQ(single, 0.0)
                                << "block " << block + 1 << " row " << r << " depends on column "
                                << c + 1 << " of group " << g + 1 << ", which the table leaves out";
                    }
                }
            }
        }
        return true;
    }
};

// Every dependence found is the one the table lists for its row in the
// column's group, and no row depends on two columns of one group.
void expectListed(const std::vector<std::set<int>>& dep)
{
    for (int block = 0; block < 2; ++block) {
        const int rows = block == 0 ? KALMO_NX : kRows2;
        const auto gs = groups(block);
        const int* gc = gcBlock(block);
        for (size_t g = 0; g < gs.size(); ++g)
            for (int r = 0; r < rows; ++r)
                for (int c : gs[g].columns)
                    if (dep[r].count(c)) {
                        EXPECT_EQ(gc[g * rows + r], c + 1)
                            << "block " << block + 1 << ": row " << r << " depends on column "
                            << c + 1 << " of group " << g + 1;
                    }
    }
}

// The group-to-column table the dependences give, in the form of
// models/kalmo/kalmo_jacobian_gc.inc.
void printTable(const std::vector<std::set<int>>& dep)
{
    for (int block = 0; block < 2; ++block) {
        const int rows = block == 0 ? KALMO_NX : kRows2;
        const auto gs = groups(block);
        std::printf("/* block %d: %zu groups of %d rows */\n", block + 1, gs.size(), rows);
        for (size_t g = 0; g < gs.size(); ++g) {
            std::printf("/* %2zu */", g + 1);
            for (int r = 0; r < rows; ++r) {
                int found = 0;
                for (int c : gs[g].columns) {
                    if (dep[r].count(c) == 0) continue;
                    if (found != 0)
                        std::printf("\n#error row %d depends on columns %d and %d of one group\n", r,
                                    found, c + 1);
                    found = c + 1;
                }
                std::printf(" %d,", found);
            }
            std::printf("\n");
        }
    }
    std::printf("0\n");
}

TEST_F(KalmoJacobian, GroupedDifferencesEqualColumnByColumnDifferences)
{
    // dependencies found: dep[row] = set of columns
    std::vector<std::set<int>> dep(kRows2);
    int visited = 0;
    // Twice: at the start values of the parameters, and with the ports at
    // different heights and non-zero load factors, where the hydrostatic terms
    // make the gravity vector and the densities count.
    for (int pass = 0; pass < 2; ++pass) {
        useOperatingPoint();
        if (pass == 1) {
            const double heights[][2] = {{78, 0.1},   {79, -0.2},  {80, 0.3},   {82, 0.5},
                                         {83, 0.1},   {84, -0.4},  {88, 0.2},   {89, 0.6},
                                         {90, -0.1},  {92, -0.3},  {93, 0.2},   {94, 0.7},
                                         {109, 0.4},  {110, -0.5}, {111, 0.2},  {127, -0.2},
                                         {128, 0.3},  {129, 0.9},  {69, 0.1},   {70, -0.2},
                                         {71, 1.1},   {33, 0.1},   {34, -0.1}};
            for (const auto& h : heights) DP[static_cast<int>(h[0])] = h[1];
            const double inputs[][2] = {{6, 0.5}, {7, -0.3}, {8, 1.0}, {11, 0.2}, {12, 0.4}, {13, -0.6}};
            for (const auto& u : inputs) U[static_cast<int>(u[0])] = u[1];
        }
        ASSERT_EQ(initialise(), 0);
        for (const auto& x : states())
            for (int relations = 0; relations < 8; ++relations) {
                setStates(x);
                setRelations(relations);
                // a state outside the model's domain is passed over
                visited += visit(&dep, {1e3, -1e5}, {});
            }
    }
    EXPECT_GE(visited, 80);

    // Random points with moves large enough to cross the branches that other
    // quantities decide.
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    const std::vector<double> x0(X, X + KALMO_NX);
    const char* samples = std::getenv("KALMO_GC_SAMPLES");
    const char* seed = std::getenv("KALMO_GC_SEED");
    const bool print = std::getenv("KALMO_PRINT_GC") != nullptr;
    const int n = samples ? std::atoi(samples) : 24;
    std::mt19937 random(seed ? static_cast<unsigned>(std::atoi(seed)) : 1u);
    int drawn = 0;
    for (int k = 0; k < n && !(HasFailure() && !print); ++k) {
        drawPoint(random, x0);
        drawn += visit(&dep, {1e3, -1e5},
                       {{0.01, 1e-3}, {-0.05, -1e-2}, {0.3, 0.1}, {-0.5, -1}, {1, 10}, {-3, -10},
                        {0, 1e3}, {0, -1e3}, {0, 1e5}, {0, -1e5}},
                       !print);
    }
    EXPECT_GE(drawn, n / 2);
    if (print) {
        printTable(dep);
        return;
    }
    expectListed(dep);
}

}  // namespace
