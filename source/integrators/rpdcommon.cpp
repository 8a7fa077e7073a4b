/* rpdcommon: the constant table, the kernel hooks, the error exit of the
 * drivers and the previous-output record shared by all integration methods.
 * Process-wide: the hook table (installed by the kernel, read-only while
 * integrating). */
#include "rpdcommon.h"

#include <cstring>

extern "C" {
const double rpcbma_[4] = {2.0, 1e-14, 1e30, 0.0};

/* Scratch of the grouped difference quotients for a model that has no column
 * groups (and so never uses it); a model with groups defines its own, one
 * element per state. Kept apart from its user so that no reader sees this
 * bound. */
__attribute__((weak)) double QJacobianCD_[1];
}

namespace {
IntegratorKernelHooks hooks{};
}  // namespace

extern "C" void rpdInstallKernelHooks(const IntegratorKernelHooks* h)
{
    hooks = h ? *h : IntegratorKernelHooks{};
}

extern "C" const IntegratorKernelHooks* rpdKernelHooks(void) { return &hooks; }

extern "C" IntegratorRecords* rpdRecords(void) { return &corvsimGetThreadData()->integrators; }

int rpdInputError(const char* name, int* info, int n, double r1, double r2, int i1, int i2)
{
    double reals[3] = {r1, r2, 0.0};
    int ints[2] = {i1, i2};
    rpderr_(&n, reals, ints);
    rperrn_(name, 6);
    info[0] = -1;
    return 1;
}

int rpdCallbackFailed(const char* name)
{
    rperrn_(name, 6);
    return 1;
}

int rpdBasicI(int k, int fallback)
{
    const BasicICorvsimStruct* block = getBasicICorvsimStruct();
    return block ? block[k - 1] : fallback;
}

void rpdSetBasicI(int k, int value)
{
    BasicICorvsimStruct* block = getBasicICorvsimStruct();
    if (block) block[k - 1] = value;
}

int rpdMethod(void) { return corvsimGetThreadData()->method; }

int rpdQuiet(void) { return corvsimGetThreadData()->quiet; }

extern "C" void storePrevOutputFMI(double t)
{
    if (!hooks.outputHistory) return;
    double* previous = nullptr;
    double* previousTime = nullptr;
    const double* current = nullptr;
    const int n = hooks.outputHistory(&previous, &previousTime, &current);
    if (n <= 0 || !previous || !previousTime || !current) return;
    *previousTime = t;
    std::memcpy(previous, current, sizeof(double) * static_cast<size_t>(n));
}

void rpdStorePrevOutput(double t)
{
    if (!rpdQuiet() || !hooks.outputHistory) return;
    double* previous = nullptr;
    double* previousTime = nullptr;
    const double* current = nullptr;
    if (hooks.outputHistory(&previous, &previousTime, &current) < 1) return;
    storePrevOutputFMI(t);
}
