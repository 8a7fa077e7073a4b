// Integrator benchmark and reference program: runs one method on one problem
// of the integrators' problem set the way the kernel's loop does (continuing
// after warnings, restarting after events) and prints the final state, the
// crossing times and the work done; without arguments it runs every method on
// every problem and prints a table with the wall time.
//
//   integrator_bench                      table of all methods and problems
//   integrator_bench METHOD PROBLEM TOL [--roots] [--jac] [--step H] [--tend T]
//
// METHOD is 8 (DASSL) or 11 to 14 (fixed step, with --step); --jac gives DASSL
// the model's Jacobian instead of difference quotients.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"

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
        }
        if (p.dae || std::strcmp(p.name, "vanderpol") == 0 ||
            std::strcmp(p.name, "robertson") == 0)
            continue;  // explicit fixed steps are no match for stiff problems
        static const char* names[] = {"EULER", "RKFIX2", "RKFIX3", "RKFIX4"};
        for (int m = 11; m <= 14; ++m) {
            double s = 0.0;
            Outcome r = timed(m, p, 0.0, p.ng > 0, 1e-3, -1.0, false, &s);
            std::printf("%-8s %-14s %-6s %10ld %10ld %8ld %8ld %12.3f%s\n", names[m - 11],
                        p.name, p.ng > 0 ? "yes" : "no", r.steps, r.fEvals, r.jacEvals, r.gEvals,
                        1e3 * s, r.ok ? "" : "  (failed)");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) return table();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [METHOD PROBLEM TOL [--roots] [--step H] [--tend T]]\n",
                     argv[0]);
        return 2;
    }
    const int method = std::atoi(argv[1]);
    const Problem* p = rpdtest::findProblem(argv[2]);
    if (!p || !(method == 8 || (method >= 11 && method <= 14))) {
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
