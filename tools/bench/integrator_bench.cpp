// Integrator benchmark and reference program: runs one method on one problem
// of the integrators' problem set the way the kernel's loop does (continuing
// after warnings, restarting after events) and prints the final state, the
// crossing times and the work done; without arguments it runs every method on
// every problem and prints a table with the wall time.
//
//   integrator_bench                      table of all methods and problems
//   integrator_bench METHOD PROBLEM TOL [--roots] [--jac] [--step H] [--tend T]
//   integrator_bench --tableau 5|6        the Butcher tableau of DOPRI5 or DOPRI8
//
// METHOD is 1 (DEABM), 2 or 3 (LSODE), 4 (LSODAR), 5 (DOPRI5), 6 (DOPRI8), 7 (GRK4T),
// 8 (DASSL), 9 (ODASSL), 10 (MEXX, an ODE as NDIM (n, 0, 0)), 15 (IDASSL, its corrector
// solved through the inline Newton solver) or 11 to 14 (fixed step, with --step);
// PROBLEM "pendulum" runs the pendulum in the forms of methods 9 and 10 (with --tend);
// --jac gives DASSL, LSODE and LSODAR
// the model's Jacobian instead of difference quotients.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "dopri.h"
#include "harness.h"
#include "harness_dae.h"

namespace {

using rpdtest::Problem;
using rpdtest::Outcome;

Outcome timed(int method, const Problem& p, double tol, bool roots, double h, double tend,
              bool jac, double* seconds)
{
    rpdtest::Session session;
    session.use(p);
    const auto start = std::chrono::steady_clock::now();
    Outcome r = rpdtest::integrate(method, p, tol, roots, h, tend, jac);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// The pendulum in the overdetermined form of ODASSL (9) or the constrained
// form of MEXX (10), from the horizontal rest position to tend.
Outcome pendulum(int method, double tol, double tend, double* seconds)
{
    rpdtest::Session session;
    session.block.method = method;
    rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
    const auto start = std::chrono::steady_clock::now();
    Outcome r = method == 9 ? rpdtest::integrateOdassl(nullptr, tol, false, tend)
                            : rpdtest::integrateMexx(nullptr, tol, tend);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

int print(const Outcome& r, double seconds)
{
    if (!r.ok) {
        std::printf("failed idid=%d\n", r.lastIdid);
        return 1;
    }
    std::printf("t %.17g\ny", r.t);
    for (double v : r.y) std::printf(" %.17g", v);
    std::printf("\nroots");
    for (double v : r.rootTimes) std::printf(" %.17g", v);
    std::printf("\nsteps %ld\nf %ld\njac %ld\ng %ld\nwall %.6f\n", r.steps, r.fEvals, r.jacEvals,
                r.gEvals, seconds);
    return 0;
}

int table()
{
    std::printf("%-8s %-14s %-6s %10s %10s %8s %8s %12s\n", "method", "problem", "roots",
                "steps", "F/RES", "JAC", "G", "wall [ms]");
    for (const Problem& p : rpdtest::problems()) {
        for (int roots = 0; roots <= (p.ng > 0 ? 1 : 0); ++roots) {
            double s = 0.0;
            Outcome r = timed(8, p, 1e-6, roots != 0, 0.0, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", "DASSL", p.name,
                        roots ? "yes" : "no", r.steps, r.fEvals, r.jacEvals, r.gEvals, 1e3 * s,
                        r.ok ? "" : "  (failed)");
            r = timed(9, p, 1e-6, roots != 0, 0.0, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", "ODASSL", p.name,
                        roots ? "yes" : "no", r.steps, r.fEvals, r.jacEvals, r.gEvals, 1e3 * s,
                        r.ok ? "" : "  (failed)");
            if (roots != 0) continue;
            r = timed(15, p, 1e-6, false, 0.0, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", "IDASSL", p.name,
                        "no", r.steps, r.fEvals, r.jacEvals, r.gEvals, 1e3 * s,
                        r.ok ? "" : "  (failed)");
            if (p.dae || std::strcmp(p.name, "vanderpol") == 0 ||
                std::strcmp(p.name, "robertson") == 0)
                continue;  // an explicit extrapolation method is no match for stiff problems
            r = timed(10, p, 1e-6, false, 0.0, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", "MEXX", p.name,
                        "no", r.steps, r.fEvals, r.jacEvals, r.gEvals, 1e3 * s,
                        r.ok ? "" : "  (failed)");
        }
        static const char* multistep[] = {"", "", "LSODE1", "LSODE2", "LSODAR"};
        const bool stiff =
            std::strcmp(p.name, "vanderpol") == 0 || std::strcmp(p.name, "robertson") == 0;
        for (int m = stiff ? 3 : 2; m <= 4 && !p.dae; ++m) {
            for (int roots = 0; roots <= (m == 4 && p.ng > 0 ? 1 : 0); ++roots) {
                double s = 0.0;
                Outcome r = timed(m, p, 1e-6, roots != 0, 0.0, -1.0, false, &s);
                std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", multistep[m],
                            p.name, roots ? "yes" : "no", r.steps, r.fEvals, r.jacEvals,
                            r.gEvals, 1e3 * s, r.ok ? "" : "  (failed)");
            }
        }
        static const std::pair<int, const char*> variable[] = {
            {1, "DEABM"}, {5, "DOPRI5"}, {6, "DOPRI8"}, {7, "GRK4T"}};
        for (const auto& [m, name] : variable) {
            if (p.dae || (stiff && m != 7)) continue;  // stiff: only the Rosenbrock method
            double s = 0.0;
            Outcome r = timed(m, p, 1e-6, false, 0.0, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", name, p.name, "no",
                        r.steps, r.fEvals, r.jacEvals, r.gEvals, 1e3 * s,
                        r.ok ? "" : "  (failed)");
        }
        if (p.dae || stiff) continue;  // explicit fixed steps are no match for stiff problems
        static const char* names[] = {"EULER", "RKFIX2", "RKFIX3", "RKFIX4"};
        for (int m = 11; m <= 14; ++m) {
            double s = 0.0;
            Outcome r = timed(m, p, 0.0, p.ng > 0, 1e-3, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", names[m - 11],
                        p.name, p.ng > 0 ? "yes" : "no", r.steps, r.fEvals, r.jacEvals, r.gEvals,
                        1e3 * s, r.ok ? "" : "  (failed)");
        }
    }
    for (int m : {9, 10}) {
        double s = 0.0;
        Outcome r = pendulum(m, 1e-6, 3.0, &s);
        std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", m == 9 ? "ODASSL" : "MEXX",
                    "pendulum", "no", r.steps, r.fEvals, r.jacEvals, r.gEvals, 1e3 * s,
                    r.ok ? "" : "  (failed)");
    }
    return 0;
}

}  // namespace

int tableau(const RungeKuttaPair& p)
{
    auto row = [](const char* name, const double* v, int n) {
        std::printf("%s", name);
        for (int i = 0; i < n; ++i) std::printf(" %.17g", v[i]);
        std::printf("\n");
    };
    row("c", p.c, p.stages);
    for (int i = 0; i < p.stages; ++i) row("a", p.a + i * p.stages, p.stages);
    row("b", p.b, p.stages);
    row("bhat", p.bhat, p.stages);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 1) return table();
    if (argc == 3 && std::strcmp(argv[1], "--tableau") == 0)
        return tableau(std::atoi(argv[2]) == 6 ? rpdDormandPrince87 : rpdDormandPrince54);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [METHOD PROBLEM TOL [--roots] [--step H] [--tend T]]\n",
                     argv[0]);
        return 2;
    }
    const int method = std::atoi(argv[1]);
    const Problem* p = rpdtest::findProblem(argv[2]);
    if (std::strcmp(argv[2], "pendulum") == 0 && (method == 9 || method == 10)) {
        double seconds = 0.0;
        Outcome r = pendulum(method, std::atof(argv[3]), argc > 5 ? std::atof(argv[5]) : 3.0,
                             &seconds);
        return print(r, seconds);
    }
    if (!p || !(method >= 1 && method <= 15)) {
        std::fprintf(stderr, "unknown method or problem\n");
        return 2;
    }
    const double tol = std::atof(argv[3]);
    bool roots = false, jac = false;
    double h = 0.0, tend = -1.0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--roots") == 0)
            roots = true;
        else if (std::strcmp(argv[i], "--jac") == 0)
            jac = true;
        else if (std::strcmp(argv[i], "--step") == 0 && i + 1 < argc)
            h = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--tend") == 0 && i + 1 < argc)
            tend = std::atof(argv[++i]);
    }
    double seconds = 0.0;
    Outcome r = timed(method, *p, tol, roots, h, tend, jac, &seconds);
    return print(r, seconds);
}
