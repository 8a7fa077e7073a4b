// Model exchange: the unit's continuous states integrated by this tool with
// CVODE (BDF, Newton iteration, dense linear solver), set up as the units'
// own co-simulation sets up theirs, so that both interface types at one
// tolerance take the same method. The loop is that of an FMI 2.0 model
// exchange host: inputs set at every evaluation, time events at the unit's
// next event time, state events where CVODE's root finding meets a sign
// change of an event indicator, step events when the unit asks for one after
// a completed step, jumps of the input table as events, event iteration with
// fmi2NewDiscreteStates, and the outputs at the communication points
// (interpolated in a step that passes them).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "simulate.h"

namespace simulate {

namespace {

// Without --tolerance and without a default experiment: the tolerance the
// units' co-simulation takes when the host gives none.
constexpr double kDefaultTolerance = 1e-5;
// The solver settings of the units' own co-simulation.
constexpr double kNonlinConvCoef = 0.1;
constexpr int kMaxNonlinIters = 3;
constexpr int kMaxErrTestFails = 15;
// The solver's own steps towards one point of the loop (a stop, an event, a
// communication point), the limit of the units' co-simulation for one call of
// the solver: beyond it the integration is taken to be stuck. The points
// themselves are not counted: a table may have rows, and a model events,
// closer than any step the solver would take.
constexpr long kMaxSteps = 100000;
// Passes of one event iteration before it is taken not to converge.
constexpr int kMaxEventPasses = 100;
// Events that follow a restart of the solver closer than this (relative to
// the time, and absolute near 0) lie within the resolution of the root
// search; a run of kStalledEvents of them is an integration that no longer
// advances.
constexpr double kStallTolerance = 9.094947017729282e-13;  // 2^-40
constexpr int kStalledEvents = 100;

// Below this distance two times are one for the solver: it cannot start over
// a shorter interval (CV_TOO_CLOSE), and near time 0, where its resolution
// relative to the time vanishes, it would try steps no state can follow.
// Absolute near 0, as the units' co-simulation takes it. Tables whose times
// are sums of fractions hold such neighbours (0.1 added ten times is one ulp
// short of 1).
bool belowResolution(double t, double stop)
{
    return std::fabs(stop - t) < std::ldexp(1.0 + std::max(std::fabs(t), std::fabs(stop)), -51);
}

std::string flagName(int flag)
{
    char* name = CVodeGetReturnFlagName(flag);
    std::string s = name ? name : std::to_string(flag);
    std::free(name);
    return s;
}

class Integration {
public:
    Integration(Run& run, double tolerance) : r_(run), tolerance_(tolerance) {}
    Integration(const Integration&) = delete;
    Integration& operator=(const Integration&) = delete;
    ~Integration()
    {
        if (mem_) CVodeFree(&mem_);
        if (solver_) SUNLinSolFree(solver_);
        if (matrix_) SUNMatDestroy(matrix_);
        if (y_) N_VDestroy(y_);
        if (interpolated_) N_VDestroy(interpolated_);
        if (context_) SUNContext_Free(&context_);
    }

    int run();

private:
    // Every call into CVODE whose failure matters is checked here.
    bool solverCall(int flag, const char* name)
    {
        return flag >= 0 || r_.fail(std::string(name) + " failed with " + flagName(flag));
    }
    bool made(const void* p, const char* name) { return p || r_.fail(std::string(name) + " failed"); }

    size_t n() const { return std::max<size_t>(r_.d.states, 1); }
    bool setUp();
    bool at(double t, N_Vector y);
    bool readStates();
    bool eventIteration();
    bool handleEvent();
    bool restart();
    bool terminated(double t);

    static int rhs(realtype t, N_Vector y, N_Vector ydot, void* user);
    static int indicators(realtype t, N_Vector y, realtype* g, void* user);
    static int weights(N_Vector y, N_Vector w, void* user);
    static void report(int code, const char* module, const char* function, char* message, void* user);

    Run& r_;
    const double tolerance_;
    SUNContext context_ = nullptr;
    void* mem_ = nullptr;
    N_Vector y_ = nullptr, interpolated_ = nullptr;
    SUNMatrix matrix_ = nullptr;
    SUNLinearSolver solver_ = nullptr;
    std::vector<double> nominals_;
    fmi2EventInfo info_{};
    double t_ = 0.0;
    // The time from which the inputs take their value after a jump: just
    // after it, the evaluations of a step take the values before the next.
    double segmentStart_ = 0.0;
    bool stopped_ = false;  // a callback met an error, and has said which
    // Where the solver last started from, and the last point of the loop it
    // reached with its step count there (kMaxSteps).
    double restartTime_ = 0.0, pointTime_ = 0.0;
    long pointSteps_ = 0;
    int stalled_ = 0;  // events in a row at the time of the restart before
};

// The unit at time t with the states y and the inputs there. A model without
// states integrates one dummy state, which the unit never sees.
bool Integration::at(double t, N_Vector y)
{
    const fmuhost::Unit& u = r_.unit;
    if (!r_.check(u.fmi2SetTime(r_.c, t), "fmi2SetTime", t) || !r_.setInputs(t, t > segmentStart_)) return false;
    return r_.d.states == 0 || r_.check(u.fmi2SetContinuousStates(r_.c, N_VGetArrayPointer(y), r_.d.states),
                                        "fmi2SetContinuousStates", t);
}

int Integration::rhs(realtype t, N_Vector y, N_Vector ydot, void* user)
{
    Integration* self = static_cast<Integration*>(user);
    Run& r = self->r_;
    if (r.d.states == 0) {
        N_VConst(0.0, ydot);
        return 0;
    }
    if (!self->at(t, y)) return self->stopped_ = true, -1;
    // A point the model cannot evaluate (a trial state outside its range)
    // is one the solver retries with a smaller step.
    const fmi2Status s = r.unit.fmi2GetDerivatives(r.c, N_VGetArrayPointer(ydot), r.d.states);
    if (s == fmi2Discard) return 1;
    if (!r.check(s, "fmi2GetDerivatives", t)) return self->stopped_ = true, -1;
    return 0;
}

int Integration::indicators(realtype t, N_Vector y, realtype* g, void* user)
{
    Integration* self = static_cast<Integration*>(user);
    Run& r = self->r_;
    if (!self->at(t, y) ||
        !r.check(r.unit.fmi2GetEventIndicators(r.c, g, r.d.eventIndicators), "fmi2GetEventIndicators", t))
        return self->stopped_ = true, -1;
    return 0;
}

// The error weights of the units' co-simulation: the nominal value scales
// the absolute tolerance, and a negative nominal asks for a purely absolute
// one.
int Integration::weights(N_Vector y, N_Vector w, void* user)
{
    Integration* self = static_cast<Integration*>(user);
    const double* yv = N_VGetArrayPointer(y);
    double* wv = N_VGetArrayPointer(w);
    const double tol = self->tolerance_;
    for (size_t i = 0; i < self->n(); ++i) {
        const double v = self->nominals_[i];
        const double bound = (v >= 0 ? tol : 0.0) * std::fabs(yv[i]) + tol * std::fabs(v);
        if (!(bound > 0)) return -1;
        wv[i] = 1.0 / bound;
    }
    return 0;
}

void Integration::report(int code, const char* module, const char* function, char* message, void*)
{
    std::cerr << "simulate: " << (module ? module : "") << " " << (function ? function : "") << ": "
              << (message ? message : "") << " (" << flagName(code) << ")\n";
}

bool Integration::readStates()
{
    const fmuhost::Unit& u = r_.unit;
    if (r_.d.states == 0) {
        N_VConst(0.0, y_);
        nominals_.assign(1, 1.0);
        return true;
    }
    nominals_.resize(r_.d.states);
    return r_.check(u.fmi2GetContinuousStates(r_.c, N_VGetArrayPointer(y_), r_.d.states),
                    "fmi2GetContinuousStates") &&
           r_.check(u.fmi2GetNominalsOfContinuousStates(r_.c, nominals_.data(), r_.d.states),
                    "fmi2GetNominalsOfContinuousStates");
}

bool Integration::terminated(double t)
{
    return r_.fail("the model terminated the simulation at t = " + number(t));
}

bool Integration::eventIteration()
{
    for (int pass = 0; pass < kMaxEventPasses; ++pass) {
        info_.newDiscreteStatesNeeded = fmi2False;
        if (!r_.check(r_.unit.fmi2NewDiscreteStates(r_.c, &info_), "fmi2NewDiscreteStates", t_)) return false;
        if (info_.terminateSimulation) return terminated(t_);
        if (!info_.newDiscreteStatesNeeded)
            return r_.check(r_.unit.fmi2EnterContinuousTimeMode(r_.c), "fmi2EnterContinuousTimeMode", t_) &&
                   readStates();
    }
    return r_.fail("the event iteration at t = " + number(t_) + " did not converge in " +
                   std::to_string(kMaxEventPasses) + " passes");
}

// The solver starts over at t_ from the states there.
bool Integration::restart()
{
    restartTime_ = pointTime_ = t_;
    pointSteps_ = 0;
    return solverCall(CVodeReInit(mem_, t_, y_), "CVodeReInit");
}

// An event at t_: the inputs after a jump there, the iteration, and the
// solver restarted from the states the event leaves. Events that keep coming
// without the time advancing are an integration that is stuck.
bool Integration::handleEvent()
{
    stalled_ = t_ - restartTime_ <= kStallTolerance * (1.0 + std::fabs(t_)) ? stalled_ + 1 : 0;
    if (stalled_ >= kStalledEvents)
        return r_.fail("the integration does not advance: " + std::to_string(stalled_) + " events in a row at t = " +
                       number(t_));
    segmentStart_ = t_;
    return r_.check(r_.unit.fmi2EnterEventMode(r_.c), "fmi2EnterEventMode", t_) && r_.setInputs(t_) &&
           eventIteration() && restart();
}

bool Integration::setUp()
{
    const sunindextype size = static_cast<sunindextype>(n());
    if (!solverCall(SUNContext_Create(nullptr, &context_), "SUNContext_Create")) return false;
    y_ = N_VNew_Serial(size, context_);
    interpolated_ = N_VNew_Serial(size, context_);
    if (!made(y_, "N_VNew_Serial") || !made(interpolated_, "N_VNew_Serial") || !readStates()) return false;
    mem_ = CVodeCreate(CV_BDF, context_);
    if (!made(mem_, "CVodeCreate")) return false;
    if (!solverCall(CVodeSetErrHandlerFn(mem_, report, this), "CVodeSetErrHandlerFn") ||
        !solverCall(CVodeInit(mem_, rhs, t_, y_), "CVodeInit") ||
        !solverCall(CVodeSetUserData(mem_, this), "CVodeSetUserData") ||
        !solverCall(CVodeWFtolerances(mem_, weights), "CVodeWFtolerances"))
        return false;
    matrix_ = SUNDenseMatrix(size, size, context_);
    if (!made(matrix_, "SUNDenseMatrix")) return false;
    solver_ = SUNLinSol_Dense(y_, matrix_, context_);
    if (!made(solver_, "SUNLinSol_Dense")) return false;
    return solverCall(CVodeSetLinearSolver(mem_, solver_, matrix_), "CVodeSetLinearSolver") &&
           solverCall(CVodeSetNonlinConvCoef(mem_, kNonlinConvCoef), "CVodeSetNonlinConvCoef") &&
           solverCall(CVodeSetMaxNonlinIters(mem_, kMaxNonlinIters), "CVodeSetMaxNonlinIters") &&
           solverCall(CVodeSetMaxErrTestFails(mem_, kMaxErrTestFails), "CVodeSetMaxErrTestFails") &&
           (r_.d.eventIndicators == 0 ||
            solverCall(CVodeRootInit(mem_, static_cast<int>(r_.d.eventIndicators), indicators), "CVodeRootInit"));
}

int Integration::run()
{
    Run& r = r_;
    const fmuhost::Unit& u = r.unit;
    const Grid& grid = r.grid;
    if (!r.instantiate(fmi2ModelExchange)) return r.finish(1);
    t_ = segmentStart_ = grid.start;
    // The unit takes no tolerance in model exchange: the error control is
    // this tool's.
    if (!r.initialise(false, tolerance_) || !setUp() || !eventIteration() || !restart() || !r.row(t_))
        return r.finish(1);
    int64_t next = 1;  // the next communication point
    while (next <= grid.count) {
        // The solver stops at the end, at the unit's next time event and at
        // every time of the table, where the inputs may bend or jump.
        const double eventTime =
            info_.nextEventTimeDefined && info_.nextEventTime > t_ ? info_.nextEventTime : HUGE_VAL;
        const double stop = std::min({grid.stop, r.table.nextTime(t_), eventTime});
        // A stop closer than the solver can resolve is reached without it:
        // no state changes measurably over the rest.
        const bool bySolver = !belowResolution(t_, stop);
        double reached = stop;
        int flag = CV_TSTOP_RETURN;
        if (bySolver) {
            flag = solverCall(CVodeSetStopTime(mem_, stop), "CVodeSetStopTime")
                       ? CVode(mem_, stop, y_, &reached, CV_ONE_STEP)
                       : CV_ILL_INPUT;
            if (flag < 0) {
                if (!stopped_) r.fail("CVode failed at t = " + number(reached) + " with " + flagName(flag));
                return r.finish(1);
            }
        }
        long steps = 0;
        if (bySolver && !solverCall(CVodeGetNumSteps(mem_, &steps), "CVodeGetNumSteps")) return r.finish(1);
        // The communication points the step passed, from its interpolant.
        for (; next <= grid.count && grid.point(next) < reached; ++next) {
            const double tg = grid.point(next);
            if (bySolver) {
                if (!solverCall(CVodeGetDky(mem_, tg, 0, interpolated_), "CVodeGetDky")) return r.finish(1);
            } else {
                N_VScale(1.0, y_, interpolated_);
            }
            if (!at(tg, interpolated_) || !r.row(tg)) return r.finish(1);
            pointSteps_ = steps;
            pointTime_ = tg;
        }
        if (reached == stop) {
            pointSteps_ = steps;
            pointTime_ = reached;
        }
        if (steps - pointSteps_ >= kMaxSteps) {
            r.fail("CVODE took " + std::to_string(kMaxSteps) + " steps from t = " + number(pointTime_) +
                   " to t = " + number(reached) + " without reaching t = " + number(stop));
            return r.finish(1);
        }
        t_ = reached;
        fmi2Boolean enter = fmi2False, terminate = fmi2False;
        if (!at(t_, y_) || !r.check(u.fmi2CompletedIntegratorStep(r.c, fmi2True, &enter, &terminate),
                                    "fmi2CompletedIntegratorStep", t_))
            return r.finish(1);
        if (terminate) {
            terminated(t_);
            return r.finish(1);
        }
        if (flag == CV_ROOT_RETURN || enter || eventTime <= t_ || r.table.jumpsAt(t_)) {
            if (!handleEvent()) return r.finish(1);
        } else if (!bySolver) {
            // The solver's own time stays where it was: it starts over here.
            if (!restart()) return r.finish(1);
        }
        if (next <= grid.count && grid.point(next) == t_) {
            if (!r.row(t_)) return r.finish(1);
            ++next;
        }
    }
    return r.finish(0);
}

}  // namespace

int Run::modelExchange()
{
    const double tolerance =
        o.tolerance > 0 ? o.tolerance : d.defaultTolerance > 0 ? d.defaultTolerance : kDefaultTolerance;
    Integration integration(*this, tolerance);
    return integration.run();
}

}  // namespace simulate
