// Writes 1-D spline tables and their evaluations inside the abscissa range
// for an independent Akima implementation (scipy's Akima1DInterpolator, see
// tests/python/test_crvtable_scipy.py, which runs this test with
// VRX_CRVTABLE_SCIPY_DIR set to a directory of its own). Run by ctest, the
// files go to the working directory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crvtable_test_support.h"

using kxtest::TableTest;

namespace {

struct Data {
    std::vector<double> x;
    std::vector<double> y;
};

std::string outputDir()
{
    const char* dir = std::getenv("VRX_CRVTABLE_SCIPY_DIR");
    return dir && *dir ? std::string(dir) : std::string(".");
}

}  // namespace

TEST_F(TableTest, ScipyProbeWritesSplineEvaluations)
{
    const std::vector<Data> sets = {
        {{0, 1, 2, 3.5, 4, 5.5, 7}, {0, 2, 1, 3, -1, 0.5, 2}},
        {{-2, -1, 0, 1, 2, 3, 4.5, 5}, {0, 0, 0, 1, 2, 3, 3, 3}},   // flat runs, collinear ends
        {{0.5, 1.25, 3}, {4, -2, 7}},
        {{1e-3, 0.2, 0.25, 0.9, 1.7, 1.8, 3.0, 3.3, 5.0},
         {1.0, 0.3, 0.28, -0.5, 0.1, 0.9, 1.1, 0.2, -3.0}},
    };
    const std::string dir = outputDir();
    for (size_t k = 0; k < sets.size(); ++k) {
        const Data& d = sets[k];
        const int n = static_cast<int>(d.x.size());
        // Two ordinate columns stored by columns: y and 10 - 3 y.
        std::vector<double> t(3 * n);
        for (int r = 0; r < n; ++r) {
            t[r] = d.x[r];
            t[n + r] = d.y[r];
            t[2 * n + r] = 10 - 3 * d.y[r];
        }
        const double id = crvTableInit(1, 1, nullptr, nullptr, t.data(), n, 3, 1);
        ASSERT_EQ(id, static_cast<double>(k));
        const std::string base = dir + "/crvtable_akima_" + std::to_string(k);
        FILE* points = std::fopen((base + "_points.csv").c_str(), "w");
        FILE* values = std::fopen((base + "_values.csv").c_str(), "w");
        ASSERT_NE(points, nullptr);
        ASSERT_NE(values, nullptr);
        for (int r = 0; r < n; ++r) std::fprintf(points, "%.17g,%.17g\n", d.x[r], d.y[r]);
        const int steps = 400;
        for (int s = 0; s <= steps; ++s) {
            const double u = d.x[0] + (d.x[n - 1] - d.x[0]) * s / steps;
            for (int column = 2; column <= 3; ++column) {
                std::fprintf(values, "%d,%.17g,%.17g,%.17g,%.17g\n", column, u,
                             crvTableIpo1(id, column, u), crvTableIpo1Der(id, column, u, 1),
                             crvTableIpo1DerDer(id, column, u, 1, 0));
            }
        }
        std::fclose(points);
        std::fclose(values);
    }
}
