// The Jacobian column groups of kalmo against the model's equations: at
// several states (both flow directions, all three friction regimes), the
// grouped difference Jacobian that the integrator forms from QJacobianCG_ and
// QJacobianGC_ equals the column-by-column one, and no row depends on a
// column of a group that the table leaves out.
//
// With KALMO_PRINT_GC set, the test prints the group-to-column table that the
// dependencies found at its states give, in the form of
// models/kalmo/kalmo_jacobian_gc.inc.
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
        const std::vector<std::vector<Change>> variants = {
            {{17, 0.05}, {18, 1000}, {24, 0.2}, {25, 5000}, {48, 0.3}, {49, 20000}},
            {{17, -0.05}, {18, 20000}, {24, -0.1}, {25, 1500}, {48, -0.2}, {49, 4000}},
            {{31, -0.05}, {6, 0.4}, {7, 0.8}, {55, 120000}, {21, 20000}, {28, 15000}},
            {{34, 130000}, {37, 90000}, {45, 95000}, {41, 150000}, {36, 30000}, {39, 40000},
             {47, 10000}, {52, 5000}, {56, 25000}, {20, 100}, {27, -50}, {51, 30}},
            {{2, 320}, {3, 280}, {4, 3000}, {5, 9000}, {8, 150}, {9, 60}, {0, 500}, {1, -20},
             {10, 0.1}, {11, -0.2}, {13, 1.2}, {14, 250}, {15, 0.8}, {43, 0.5}, {44, 0.05}},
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
};

TEST_F(KalmoJacobian, GroupedDifferencesEqualColumnByColumnDifferences)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    // dependencies found: dep[block][row] = set of columns
    std::vector<std::set<int>> dep(kRows2);
    int visited = 0;
    for (const auto& x : states()) {
        setStates(x);
        std::vector<double> base;
        if (!evaluate(&base)) continue;  // a state outside the model's domain
        ++visited;
        std::vector<std::vector<double>> byColumn(kColumns2);
        for (int c = 0; c < kColumns2; ++c) {
            ASSERT_TRUE(perturbed({c}, 1.0, &byColumn[c])) << "column " << c;
            for (double scale : {1e3, -1e5}) {
                std::vector<double> big;
                if (!perturbed({c}, scale, &big)) continue;
                for (int r = 0; r < kRows2; ++r)
                    if (big[r] != base[r]) dep[r].insert(c);
            }
            for (int r = 0; r < kRows2; ++r)
                if (byColumn[c][r] != base[r]) dep[r].insert(c);
        }
        for (int block = 0; block < 2; ++block) {
            const int rows = block == 0 ? KALMO_NX : kRows2;
            const auto gs = groups(block);
            const int* gc = gcBlock(block);
            for (size_t g = 0; g < gs.size(); ++g) {
                std::vector<double> grouped;
                ASSERT_TRUE(perturbed(gs[g].columns, 1.0, &grouped));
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
    }
    EXPECT_GE(visited, 4);

    if (std::getenv("KALMO_PRINT_GC") == nullptr) return;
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

}  // namespace
