/* kxaux: the simulator instance block and the holder of the run-setting blocks.
 *
 * Process-wide, unlocked state: the default block dataNoDll (cleared at load,
 * log names "?????", block-utility reset values), the current-block pointer
 * dataNoDllPtr, the registry of the run-setting pairs of live instances, and
 * the reporter of blosid_'s warning. */
#include "kxaux.h"

#include <cstdlib>
#include <cstring>

namespace {
/* Cleared at load; the log printer's names read "?????" until a kernel sets
 * them. The default block also carries the block-utility reset values, which
 * the model units' equation solvers read through blosid_. */
constexpr ThreadCorvsimSimulator defaultBlock()
{
    ThreadCorvsimSimulator block{};
    block.logFileName = "?????";
    block.programName = "?????";
    block.blockSettings.real[3] = 1e-10;
    block.blockSettings.real[4] = 1e-4;
    return block;
}
}  // namespace

extern "C" {
ThreadCorvsimSimulator dataNoDll = defaultBlock();
ThreadCorvsimSimulator* dataNoDllPtr = nullptr;
}

namespace {

/* Run-setting pairs of the instances alive, oldest first. When the registered
 * instance is released the newest remaining pair takes its place, so that the
 * holder never hands out released blocks. Beyond the capacity the oldest pairs
 * are forgotten: they can no longer step in, but are never handed out stale. */
struct RegisteredPair {
    BasicDCorvsimStruct* d;
    BasicICorvsimStruct* i;
};
constexpr int kRegistryCapacity = 256;
RegisteredPair registry[kRegistryCapacity];
int registryCount = 0;

void forget(BasicDCorvsimStruct* d, BasicICorvsimStruct* i)
{
    int kept = 0;
    for (int k = 0; k < registryCount; ++k) {
        if (registry[k].d == d && registry[k].i == i) continue;
        registry[kept++] = registry[k];
    }
    registryCount = kept;
}

}  // namespace

extern "C" ThreadCorvsimSimulator* corvsimGetThreadData(void)
{
    return dataNoDllPtr ? dataNoDllPtr : &dataNoDll;
}

extern "C" void corvsimSetThreadData(ThreadCorvsimSimulator* block) { dataNoDllPtr = block; }

extern "C" void corvsimUnSetThreadData(void*) { dataNoDllPtr = nullptr; }

extern "C" void initializeThreadCorvsimSimulator2(int embedded)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    block->logFileName = "?????";
    block->programName = "?????";
    block->addInfo.groupKind = -1;
    block->finalStateFile = "kxfinal.txt";
    block->embedded = embedded;
    block->inputSignalFirstCall = 1;
    block->impulseProbe = -1;
}

extern "C" void initializeThreadCorvsimSimulator(void) { initializeThreadCorvsimSimulator2(0); }

extern "C" void freeThreadCorvsimSimulator(void)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    std::free(block->errorCountBuffer);
    block->errorCountBuffer = nullptr;
    block->errCountSize = 0;
}

extern "C" void setBasicStruct(BasicDCorvsimStruct* d, BasicICorvsimStruct* i)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    block->basicI = i;
    block->basicD = d;
    if (!d && !i) return;
    forget(d, i);
    if (registryCount == kRegistryCapacity) {
        for (int k = 1; k < registryCount; ++k) registry[k - 1] = registry[k];
        --registryCount;
    }
    registry[registryCount++] = RegisteredPair{d, i};
}

extern "C" void releaseBasicStruct(BasicDCorvsimStruct* d, BasicICorvsimStruct* i)
{
    forget(d, i);
    ThreadCorvsimSimulator* blocks[2] = {&dataNoDll, dataNoDllPtr};
    for (ThreadCorvsimSimulator* block : blocks) {
        if (!block) continue;
        if ((d && block->basicD == d) || (i && block->basicI == i)) {
            RegisteredPair next = registryCount > 0 ? registry[registryCount - 1]
                                                    : RegisteredPair{nullptr, nullptr};
            block->basicI = next.i;
            block->basicD = next.d;
        }
    }
}

extern "C" BasicICorvsimStruct* getBasicICorvsimStruct(void)
{
    return corvsimGetThreadData()->basicI;
}

extern "C" BasicDCorvsimStruct* getBasicDCorvsimStruct(void)
{
    return corvsimGetThreadData()->basicD;
}

namespace {
KxBlockUtilityWarning blockUtilityWarning = nullptr;
}  // namespace

extern "C" void kxSetBlockUtilityWarning(KxBlockUtilityWarning warning)
{
    blockUtilityWarning = warning;
}

extern "C" void blosid_(const int* type, double* value, int* ierr)
{
    const int t = *type;
    if (t >= 1 && t <= 5) {
        *value = corvsimGetThreadData()->blockSettings.real[t - 1];
        *ierr = 0;
        return;
    }
    if (blockUtilityWarning) blockUtilityWarning(1034, t);
    *value = 0.0;
    *ierr = 1;
}

namespace {
KxSolverPoll solverPoll = nullptr;
}

extern "C" void kxSetSolverPoll(KxSolverPoll poll) { solverPoll = poll; }

extern "C" int kxSolverPoll(int nfev, int n, const double* x, const char* const* names)
{
    return solverPoll ? solverPoll(nfev, n, x, names) : 0;
}
