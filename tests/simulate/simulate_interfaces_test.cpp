// simulate's two interface types on every unit. Model exchange (this tool's
// CVODE) and the unit's co-simulation (the unit's CVODE), both at one
// tolerance, agree within a bound that follows from it: each solver keeps
// the local error of every step within tol·(|x| + 1) per state (nominal
// values 1), and over these dissipative runs the global error of each stays
// within some tens of that (measured: up to 28 in kalmo's start transient);
// the bound allows 100 · tol, relative to each column's largest magnitude
// plus 1, since an output near 0 is only as accurate as the states it is
// made of. A looser tolerance changes the result of either interface type by
// more than the tighter tolerance itself.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "simulate_test_support.h"

using namespace simtest;

namespace {

constexpr double kBound = 100.0;

struct Unit {
    const char* name;
    std::string table;  // the input table's text; empty: the start values
    double stop, step;  // of the comparison
    double loose, tight;
    double toleranceStop, toleranceStep;  // of the runs at both tolerances
    // Outputs that count the work of a run (processor time, event passes):
    // they differ between interface types by design.
    std::vector<std::string> workCounters;
};

// kalmo at its operating point; brisa as the main job runs it.
const std::string kKalmoPoint =
    "time,Alt,Mach,Tamb,Pamb,U[4],U[9],U[14]\n0,0,0.4,288.15,101300,100000,100000,263.15\n";

std::string example(const char* unit) { return readFile(std::string(VRX_SIMULATE_EXAMPLES) + "/" + unit + "_input.csv"); }

// brisa's first second, and the start alone for the runs at both
// tolerances. The start is stiff: under the sanitizers its first 1e-4 s take
// 13 s a run, its first second minutes, so they take only the first 25 µs.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kBrisaStop = 2.5e-5, kBrisaStep = 5e-6, kBrisaStartStop = 2.5e-5, kBrisaStartStep = 5e-6;
#else
constexpr double kBrisaStop = 1.0, kBrisaStep = 0.1, kBrisaStartStop = 1e-4, kBrisaStartStep = 2.5e-5;
#endif

struct Largest {
    double scaled = 0.0;
    std::string column;
    double time = 0.0;
};

// The largest difference of `a` from `reference`, each column scaled by its
// largest magnitude in the reference plus 1; the work counters left out.
Largest largestDifference(const Csv& a, const Csv& reference, const std::vector<std::string>& skip)
{
    Largest worst;
    EXPECT_EQ(a.names, reference.names);
    EXPECT_EQ(a.rows.size(), reference.rows.size());
    if (a.names != reference.names || a.rows.size() != reference.rows.size()) return worst;
    for (size_t k = 1; k < a.names.size(); ++k) {
        if (std::find(skip.begin(), skip.end(), a.names[k]) != skip.end()) continue;
        double scale = 1.0;
        for (const auto& row : reference.rows) scale = std::max(scale, std::fabs(row[k]) + 1.0);
        for (size_t r = 0; r < a.rows.size(); ++r) {
            EXPECT_EQ(a.rows[r][0], reference.rows[r][0]) << "row " << r;
            const double d = std::fabs(a.rows[r][k] - reference.rows[r][k]) / scale;
            if (!(d <= worst.scaled)) worst = {d, a.names[k], a.rows[r][0]};
        }
    }
    return worst;
}

struct Runs {
    std::string work, folder, table;
    std::vector<Child> children;

    Runs(const Unit& u) : work(workDirectory()), folder(unitFolder(u.name, work))
    {
        if (!u.table.empty()) {
            table = work + "/input.csv";
            writeFile(table, u.table);
        }
    }
    // Starts a run; its result is read by `result` with the same tag.
    void start(const std::string& tag, const char* interface, double tolerance, double stop, double step)
    {
        std::vector<std::string> args{folder, "--interface", interface, "--tolerance", number(tolerance),
                                      "--stop", number(stop), "--step", number(step),
                                      "--output", work + "/" + tag + ".csv"};
        if (!table.empty()) args.insert(args.end(), {"--input", table});
        children.push_back(simtest::start(args, work, tag));
    }
    void waitAll()
    {
        for (const Child& c : children) {
            const Outcome o = wait(c);
            EXPECT_TRUE(o.bounded);
            EXPECT_EQ(o.exitCode, 0) << c.errPath << ":\n" << o.err;
        }
        children.clear();
    }
    Csv result(const std::string& tag) const { return parseCsv(readFile(work + "/" + tag + ".csv")); }

    static std::string number(double x)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", x);
        return text;
    }
};

void checkUnit(const Unit& u)
{
    Runs runs(u);
    const bool shared = u.toleranceStop == u.stop && u.toleranceStep == u.step;
    for (const char* interface : {"cs", "me"}) {
        const std::string i = interface;
        runs.start(i + "-tight", interface, u.tight, u.stop, u.step);
        runs.start(i + "-loose", interface, u.loose, u.toleranceStop, u.toleranceStep);
        if (!shared) runs.start(i + "-tight-short", interface, u.tight, u.toleranceStop, u.toleranceStep);
    }
    runs.waitAll();

    const Largest agreement = largestDifference(runs.result("me-tight"), runs.result("cs-tight"), u.workCounters);
    std::cout << u.name << ": model exchange within " << agreement.scaled / u.tight
              << " tol of co-simulation at tol " << u.tight << " (" << agreement.column << " at "
              << agreement.time << ")\n";
    EXPECT_LE(agreement.scaled, kBound * u.tight)
        << agreement.column << " at " << agreement.time << " differs by " << agreement.scaled;
    for (const char* interface : {"cs", "me"}) {
        const std::string i = interface;
        const Largest change = largestDifference(runs.result(i + "-loose"),
                                                 runs.result(i + (shared ? "-tight" : "-tight-short")), u.workCounters);
        std::cout << u.name << ": " << i << " at tol " << u.loose << " differs by " << change.scaled / u.tight
                  << " tol from tol " << u.tight << "\n";
        EXPECT_GT(change.scaled, u.tight) << i << ": the tolerance " << u.loose << " changes the result by "
                                          << change.scaled << " only";
    }
}

}  // namespace

TEST(SimulateInterfaces, Kalmo)
{
    checkUnit({"kalmo", kKalmoPoint, 10, 0.5, 1e-4, 1e-7, 10, 0.5, {}});
}

TEST(SimulateInterfaces, Velm)
{
    checkUnit({"velm", "", 10, 0.5, 1e-4, 1e-7, 10, 0.5, {"Y[16]", "Y[17]"}});
}

// Across the time event at 5 s.
TEST(SimulateInterfaces, Engine)
{
    checkUnit({"engine", "", 8, 0.5, 1e-4, 1e-7, 8, 0.5, {"Y[5]", "Y[6]"}});
}

TEST(SimulateInterfaces, Pardo)
{
    checkUnit({"pardo", "", 10, 0.5, 1e-4, 1e-7, 10, 0.5, {"Y[4]", "Y[5]"}});
}

// At the main job's tolerance: its co-simulation is far from a tight
// reference at 1e-4 in the stiff start, so the looser tolerance is compared
// over the start only, where both interface types take most of their time.
TEST(SimulateInterfaces, Brisa)
{
    checkUnit({"brisa", example("brisa"), kBrisaStop, kBrisaStep, 1e-4, 1e-6, kBrisaStartStop, kBrisaStartStep,
               {"Y[69]", "Y[70]"}});
}

// An input that jumps between two communication points is an event of the
// model-exchange loop, so the result does not depend on the grid.
TEST(SimulateInterfaces, KalmoInputJumpBetweenPoints)
{
    const std::string jump = kKalmoPoint + "5,0,0.4,288.15,101300,100000,100000,263.15\n"
                                           "5,0,0.6,288.15,101300,100000,100000,263.15\n";
    Runs runs({"kalmo", jump, 0, 0, 0, 0, 0, 0, {}});
    const double tol = 1e-6;
    runs.start("half", "me", tol, 6.5, 0.5);   // 5 s is a point
    runs.start("third", "me", tol, 6.5, 0.3);  // 5 s lies between 4.8 and 5.1
    runs.waitAll();
    const Csv half = runs.result("half"), third = runs.result("third");
    ASSERT_EQ(half.rows.size(), 14u);
    size_t compared = 0;
    for (const auto& a : half.rows)
        for (const auto& b : third.rows) {
            if (std::fabs(a[0] - b[0]) > 1e-12) continue;
            ++compared;
            for (size_t k = 1; k < a.size(); ++k) {
                double scale = 1.0;
                for (const auto& row : half.rows) scale = std::max(scale, std::fabs(row[k]) + 1.0);
                EXPECT_LE(std::fabs(a[k] - b[k]) / scale, kBound * tol) << half.names[k] << " at " << a[0];
            }
        }
    EXPECT_EQ(compared, 6u);  // 0, 1.5, 3, 4.5, 6 and 6.5
}

// tresk has no states: its outputs follow the input table exactly, at any
// tolerance. Co-simulation reads the outputs of a point before the step
// from it makes the event of a changed input, so its rounded output lags a
// step; model exchange makes the event at once.
TEST(SimulateInterfaces, Tresk)
{
    struct Expected {
        double t, y0, y1;
    };
    const Expected expected[] = {{0, 0, 0},   {0.5, 0.5, 0}, {1, 1, 3},     {1.5, 1.5, 3}, {2, 2, -3},
                                 {3, 3, 0},   {4.5, 4.5, 0}, {5, 5, -3},    {5.5, 5.5, -2}, {6.5, 6.5, 0},
                                 {7.5, 7.5, 2}, {8, 8, 3}};
    Runs runs({"tresk", example("tresk"), 0, 0, 0, 0, 0, 0, {}});
    for (const char* interface : {"cs", "me"})
        for (const double tol : {1e-3, 1e-9})
            runs.start(std::string(interface) + Runs::number(tol), interface, tol, 8, 0.5);
    runs.waitAll();
    for (const char* interface : {"cs", "me"}) {
        const std::string i = interface;
        const Csv loose = runs.result(i + Runs::number(1e-3)), tight = runs.result(i + Runs::number(1e-9));
        EXPECT_EQ(loose.rows, tight.rows) << i;
        ASSERT_EQ(tight.rows.size(), 17u) << i;
        for (const Expected& e : expected) {
            const auto& row = tight.rows[static_cast<size_t>(e.t * 2)];
            EXPECT_EQ(row[0], e.t);
            EXPECT_EQ(row[1], e.y0) << i << " at " << e.t;
            if (i == "me") {
                EXPECT_EQ(row[2], e.y1) << "at " << e.t;
            } else if (e.t > 0 && e.t + 0.5 <= 8) {
                EXPECT_EQ(tight.rows[static_cast<size_t>(e.t * 2) + 1][2], e.y1) << "cs at " << e.t;
            }
        }
    }
}
