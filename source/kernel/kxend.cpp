/* kxend: ending a kernel run and reporting it (integration log, terminal
 * evaluation, corvsimClose with the final-state file), the input signals at
 * the start of a run and the small text services of the kernel's f2c code.
 * It also gives the console (kxconsole) what only a kernel program can do:
 * the status report of a probe and the close-down after a terminating
 * signal. No state of its own. */
#include "kxend.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acorvsim.h"
#include "amat.h"
#include "aprint.h"
#include "crvtable.h"
#include "kxadd.h"
#include "kxblocks.h"
#include "kxconsole.h"
#include "kxinstance_shared.h"
#include "kxinput.h"
#include "kxpoints.h"
#include "kxres.h"
#include "kxresult.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "kxsim1.h"
#include "kxuse1.h"
#include "mess.h"
#include "rsyaux.h"
#include "ukxtimer.h"

namespace {

/* Log flags of the integer run-setting block's second word read here. */
constexpr int kNoStateListAfterFailure = 0x400;
constexpr int kNonlinearSummary = 0x20000;

int formatC(char* buffer, size_t size, const char* format, ...) VRX_PRINTF_LIKE(3, 4);
int formatC(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintfC(buffer, size, format, args);
    va_end(args);
    return n;
}

double* reals(KxWorkIndex index)
{
    return index ? static_cast<double*>(rsyWorkAddress(index, 3)) : nullptr;
}

int logFlags(const ThreadCorvsimSimulator* s) { return s->basicI ? s->basicI[1] : 0; }

/* The clock lines of the statistics name the node the block ran on, unless
 * the block name is a placeholder. */
struct CpuLine {
    const char* plain;
    const char* onNode;
};
const CpuLine kIntegrationLine = {
    "   CPU-time for integration                : %.3g seconds\n",
    "   CPU-time for integration                : %.3g seconds on node %s\n"};
const CpuLine kInitializationLine = {
    "   CPU-time for initialization             : %.3g seconds\n",
    "   CPU-time for initialization             : %.3g seconds on node %s\n"};

void printCpuLine(const ThreadCorvsimSimulator* s, const CpuLine& line, double seconds)
{
    if (s->blockName[0] != ' ' && s->blockName[0] != '\0' && std::strncmp(s->blockName, "++++", 4) != 0) {
        char node[9];
        corvsimStrCopy(node, s->blockName, 8);
        kxPrintf(0, line.onNode, seconds, node);
    }
    else
        kxPrintf(0, line.plain, seconds);
}

void printStates(const ThreadCorvsimSimulator* s)
{
    const int n = s->addInfo.count[0] < s->NXMAX ? s->addInfo.count[0] : s->NXMAX;
    const double* x = reals(s->xBlock);
    const double* xd = reals(s->xdBlock);
    if (n <= 0 || !x || !xd) return;
    aprint(0, "States and derivatives:\n");
    for (int i = 0; i < n; ++i) {
        const char* name = s->ftype == 1 ? getXnameiWithDAEVars(i) : aadcs_getXnamei(i);
        kxPrintf(0, "%.400s=%lg %lg\n", name ? name : "", x[i], xd[i]);
    }
}

/* Warnings about events that made the integration slow, with the hint how to
 * see them. */
void printEventWarnings(const ThreadCorvsimSimulator* s, bool probe)
{
    const char* hint = probe ? "Enable logging of events by pressing ctrl-c twice and then: log "
                               "event true\ncontinue"
                             : "Enable logging of event in Simulation/Setup/Debug/Events during "
                               "simulation";
    const int steps = s->nSteps;
    if (steps <= 20) return;
    if (s->nStateEvents > 0.1 * steps) {
        kxPrintf(0, "  WARNING: You have many state events. It might be due to chattering.\n  %s\n",
                  hint);
        return;
    }
    if (s->iifix != 0) return;
    if (s->nTimeEvents > 0.091 * steps)
        kxPrintf(0, "  WARNING: You have many time events. This is probably due to fast "
                     "sampling.\n  %s\n",
                  hint);
    else if (s->nInputEvents > 0.091 * steps)
        aprint(0, "  WARNING: You have many input events. This is probably due to fast sampling "
                  "of input.\n  If you have smooth input please contact Velsora.\n");
}

void printStatistics(ThreadCorvsimSimulator* s)
{
    printCpuLine(s, kIntegrationLine, s->cpuIntegration);
    if (s->gridIndex > 0)
        kxPrintf(0, "   CPU-time for one grid interval          : %.3g milliseconds\n",
                  1000.0 * s->cpuIntegration / s->gridIndex);
    printCpuLine(s, kInitializationLine, s->cpuInitialization);
    kxPrintf(0, "   Number of result points                 : %d\n", s->nResultPoints);
    kxPrintf(0, "   Number of grid points                   : %d\n", s->gridIndex + 1);
    kxPrintf(0, "   Number of accepted steps                : %d\n", s->nSteps);
    if (s->NXMAX > 0)
        kxPrintf(0, "   Number of f-evaluations (dynamics)      : %d\n", s->nFDynamics);
    if (s->NZ > 0)
        kxPrintf(0, "   Number of crossing function evaluations : %d\n", s->nCrossing);
    if (s->NXMAX > 0)
        kxPrintf(0, "   Number of Jacobian-evaluations          : %d\n", s->nJacobian);
    kxPrintf(0, "   Number of model time events             : %d\n", s->nTimeEvents);
    kxPrintf(0, "   Number of input time events             : %d\n", s->nInputEvents);
    kxPrintf(0, "   Number of state events                  : %d\n", s->nStateEvents);
    kxPrintf(0, "   Number of step events                   : %d\n", s->nStepEvents);
    /* a minimum never below its start value means no step was taken */
    if (!(s->hMinUsed < s->hminInitial)) s->hMinUsed = 0.0;
    kxPrintf(0, "   Minimum integration stepsize            : %.3g\n", s->hMinUsed);
    kxPrintf(0, "   Maximum integration stepsize            : %.3g\n", s->hMaxUsed);
    kxPrintf(0, "   Maximum integration order               : %d\n", s->maxOrder);
}

/* Closes the model block: mode 3 after its start routine, 0 before. */
void closeBlock(ThreadCorvsimSimulator* s, int mode)
{
    int qiErr = 0;
    aadcbc_(&s->IBLOCK, &mode, &qiErr);
    s->blockStarted = 0;
}

/* The console's status report of a probe. */
void consoleReport()
{
    const int probe = 3;
    aadsbl_(&probe);
    VrxPrintCorvaneTimers();
    if (logFlags(corvsimGetThreadData()) & kNonlinearSummary) VrxPrintNonlinearSolverSummary();
}

void statusFileFailed(const char* file, int error)
{
    kxPrintf(2, "The status file \"%s\" could not be written: %s\n", file, std::strerror(error));
}

/* The final status for a controlling program, which waits for these files:
 * one that cannot be written is said (an embedded instance of the Linux
 * build writes none). False when the status asked for is not on file
 * whole. */
bool reportFinalStatus(int ok)
{
    return kxReportFinalStatus(ok, statusFileFailed) != 0;
}

/* The log file is one of the run's files: a write it refused (recorded by
 * the log printer) or a flush that fails now is said on the console,
 * naming it. True when the log is whole or there is none. */
bool logWritten(ThreadCorvsimSimulator* s)
{
    FILE* log = s->errorStream;
    if (!log || log == stdout || log == stderr) return true;
    int error = s->logWriteError;
    errno = 0;
    if (std::fflush(log) != 0 && !error) error = errno ? errno : EIO;
    if (!error && std::ferror(log)) error = EIO;
    if (!error) return true;
    kxPrintf(2, "The log file \"%.400s\" could not be written: %s\n", s->logFileName ? s->logFileName : "",
             std::strerror(error));
    return false;
}

/* The console's close-down of a run after a terminating signal, in two
 * halves around the termination text. First the files that matter: the
 * result file, whole up to its last row, and the end of the integration
 * log. */
void consoleCloseFiles()
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    if (s->result.resultFileOpen) kx_res_close();
    kxConsoleProgress();
    if (s->result.runStarted) {
        const int failed = 2;
        aadsbl_(&failed);
    }
}

/* Then, the run being abandoned, its final status as a failure, and what
 * only this process sees: the timer and the model block. */
void consoleCloseRest()
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    reportFinalStatus(0);
    kxConsoleProgress();
    ukxTimerClose();
    closeBlock(s, s->blockStarted ? 3 : 0);
}

/* Wherever the end of a run is linked in, the console can report and close
 * down a run, however the program installed the handlers. */
struct ConsoleHooksInstaller {
    ConsoleHooksInstaller() { kxConsoleSetHooks(consoleReport, consoleCloseFiles, consoleCloseRest); }
} consoleHooksInstaller;

}  // namespace

extern "C" {

void kxConsoleEnable(void)
{
    corvsimGetThreadData()->consoleEnabled = 1;
    kxConsoleSetHooks(consoleReport, consoleCloseFiles, consoleCloseRest);
    kxConsoleInstallHandlers();
}

double corvsimtime2_(int flag, double* mark)
{
    if (!mark) return 0.0;
    if (flag == 0) {
        *mark = myclock();
        return 0.0;
    }
    return (myclock() - *mark) / 1e6;
}

void kxStartRun(void)
{
    corvsimtime2_(0, &corvsimGetThreadData()->cpuClockStart);
    kx_res_start();
}

int aadsbl_(const int* status)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    const int code = *status;
    if (code == 0) {
        char name[9], description[133];
        corvsimStrCopy(name, s->methodName, 8);
        corvsimStrCopy(description, s->methodDescription, 132);
        /* the run's own start: a time grid's first time, not StartTime */
        kxPrintf(0, "\nIntegration started at T = %.10g using integration method %s\n(%s)\n",
                  s->T0, name, description);
        if (s->grid == 4) aprint(0, "   Integration runs forever under control of model (grid = 4)\n");
        if (s->grid == 5) {
            aprint(0, "   Integration runs forever under control of\n   realtime interface (grid = 5)\n");
            if (s->shared == 0)
                aprint(0, "   There is no process communication/shared memory (shared = 0)\n");
            else if (s->shared == 1)
                aprint(0, "   Using hardware clock, but no process communication (shared = 1)\n");
            else
                kxPrintf(0, "   Process communication takes place via shared memory (memkey = %d)\n",
                          s->memkey);
        }
        kxStartRun();
        return 0;
    }
    const bool probe = code == 3;
    if (probe) {
        kxPrintf(0, "Integration status probed at T = %.10g\n", s->T);
    }
    else {
        /* A run under control of the model or a real-time interface has no
         * stop time, but a failure there is still a failure. */
        s->runStatus = code == 1 ? 1 : 2;
        s->nCrossing += s->ICONT[7];
        s->nJacobian += s->ICONT[8];
        s->nSteps += s->ICONT[10];
        if (code == 1) kxPrintf(0, "Integration terminated successfully at T = %.10g\n", s->T);
        else {
            kxPrintf(0, "Integration terminated before reaching \"StopTime\" at T = %.3g\n", s->T);
            if (s->basicI && !(s->basicI[1] & kNoStateListAfterFailure)) printStates(s);
        }
    }
    printEventWarnings(s, probe);
    statisticsErrCount(s->T);
    /* a run that ends before its start was logged has integrated nothing */
    s->cpuIntegration = s->result.runStarted ? corvsimtime2_(1, &s->cpuClockStart) : 0.0;
    printStatistics(s);
    return 0;
}

void evaluateTerminalSection(int* flag, int action)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    double* u = reals(s->uBlock);
    double* y = reals(s->yBlock);
    if (s->NY > 0 && (action != 5 || !flag) && y) {
        int qiErr = 0;
        aadcbg_(&s->IBLOCK, s->ICALL, &s->T, x, xd, u, y, &qiErr);
    }
    if (action != 5) return;
    const bool onlyFinalRow = s->lres == 2;
    aprint(0, "Calling terminal section\n");
    if (flag && *flag) *flag = aadsbt_(y);
    int mode = 1, status = 0, pointStatus = 0;
    aadsbv_(&mode, &status, &pointStatus);
    s->resultRows = 1;
    if (onlyFinalRow) s->lres = 1;
    if (s->evgrid == 1 || onlyFinalRow) kx_res_write();
    if (onlyFinalRow) s->lres = 2;
}

void finalCom2acorvsim(AcorvsimRecord* record)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    record->StopTime = record->StopTime - record->StartTime + s->T;
    record->StartTime = s->T;
    AcorvsimInitialEntry* data = attachInitialValues(record);
    if (!data) return;
    /* value from the block and role, per category 1 to 6 */
    static const unsigned char kKind[7] = {0, 0, 3, 3, 3, 0, 3};
    int next[7] = {0};
    for (int i = 0; i < record->ni && i < s->addInfo.nInitial; ++i) {
        AcorvsimInitialEntry& e = data[i];
        if (e.category < 1 || e.category > 6) continue;
        e.value = CorvsimGetValue(s, e.category, next[e.category]++);
        e.kind = kKind[e.category];
    }
}

int corvsimClose(int ok, int action, int doCommand, const char* command, AcorvsimRecord record)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    /* from here the close reports the run's end, whatever signal comes */
    kxConsoleClosing();
    /* every output file written whole: else the run has failed, whatever
     * the loop said */
    bool filesWritten = true;
    const bool summary = (logFlags(s) & kNonlinearSummary) != 0;
    if (s->runStatus != 0) {
        if (s->initialized) {
            if (s->finalStateFile) {
                evaluateTerminalSection(&ok, action);
                kxConsoleProgress();
                if (!ok) aads19_();
                finalCom2acorvsim(&record);
                kxPrintf(0, "... \"%.400s\" creating (final states)\n", s->finalStateFile);
                const char* heading = "Final state generated by Corvsim";
                const int failed = s->oldFormat
                                       ? acorvsimWriteOld(s->finalStateFile, s->finalStateBinary, heading, &record)
                                       : acorvsimWrite(s->finalStateFile, s->finalStateBinary, heading, &record);
                /* A run whose end state is lost has not done what was asked. */
                if (failed) {
                    aprint(2, amatError);
                    filesWritten = false;
                }
            }
            else
                aads19_();
        }
        kxConsoleProgress();
        if (action == 5) {
            if (kx_res_close2(ok && filesWritten, s->T)) filesWritten = false;
            aadsbr_();
        }
        kxConsoleProgress();
        closeBlock(s, 3);
        kxInitialNameClose();
        crvTableClear();
        if (s->hostSettings.closeFunction) s->hostSettings.closeFunction();
    }
    else {
        s->runStatus = 0;
        /* Without the run's arrays (help, examples, an option error) the
         * model block was never started and has no terminal section to run. */
        if (ok && s->valueBlock) ok = aadsbt_(reals(s->yBlock));
        if (action == 5) aadsbr_();
        closeBlock(s, 0);
        kxInitialNameClose();
    }
    kxConsoleProgress();
    VrxPrintCorvaneTimers();
    if (summary) VrxPrintNonlinearSolverSummary();
    if (action == 5 && s->grid == 5 && ok) ukxTimerClose();
    aarsa_close();
    aprintClose(0);
    if (!logWritten(s)) filesWritten = false;
    if (!reportFinalStatus(ok && filesWritten)) filesWritten = false;
    kxConsoleProgress();
    /* the command's end is its own: the status stays the run's */
    if (doCommand && command) kxConsoleRunCommand(command);
    kxConsoleDeliver();
    return filesWritten ? ok : -1;
}

int readInputSignals(const char* file, AcorvsimRecord* record, int printFlag, int* indexAbscissa)
{
    if (!record || !record->initialData) return 1;
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    s->inputEventsPending = 0;
    s->tInputEvent = s->T;
    if (s->NU <= 0) return 0;
    double* u = reals(s->uBlock);
    if (!u) return 1;
    /* the record may list fewer or more inputs than the model has */
    int k = 0;
    for (int i = 0; i < record->ni && k < s->NU; ++i)
        if (record->initialData[i].category == 5) u[k++] = record->initialData[i].value;
    int status = 0;
    int unusedAbscissa = 0;
    const int order = s->evu == 1 ? s->evuord : -1;
    (void)order;
    /* a run after another one (multi-simulation) opens its own reader */
    aarsa_close();
    aarsa1_(file, nullptr, &s->T, nullptr, &status, &printFlag,
            indexAbscissa ? indexAbscissa : &unusedAbscissa);
    if (status != 0) return status;
    /* the first discontinuity is the run's first input event */
    aarsa2_(nullptr, &s->tInputEvent, &s->inputEventsPending);
    if (s->inputEventsPending && !(s->T < s->tInputEvent)) {
        kxPrintf(2, "Next discontinuous point (=%e) of input signals before\ncurrent time instant =%e\n",
                  s->tInputEvent, s->T);
        return 1;
    }
    aarsa4_(nullptr, &s->T, u);
    k = 0;
    for (int i = 0; i < record->ni && k < s->NU; ++i)
        if (record->initialData[i].category == 5) record->initialData[i].value = u[k++];
    return 0;
}

/* Formats into a scratch field first: the caller's field has exactly length
 * characters and no room for a terminator. */
namespace {
void putField(char* text, int length, const char* formatted, int written)
{
    if (!text || length <= 0) return;
    if (written < 0 || written > length) {
        std::memset(text, '*', static_cast<size_t>(length));
        return;
    }
    std::memcpy(text, formatted, static_cast<size_t>(written));
    std::memset(text + written, ' ', static_cast<size_t>(length - written));
}
}  // namespace

int aads_i2c__(const int* value, char* text, int length)
{
    char field[32];
    const int written = formatC(field, sizeof field, "%d", *value);
    putField(text, length, field, written);
    return 0;
}

int aads_d2c__(const double* value, const void* ignored, const int* digits, char* text, int length)
{
    (void)ignored;
    char field[400];
    const int precision = *digits < 0 ? 0 : *digits > 340 ? 340 : *digits;
    const int written = formatC(field, sizeof field, "%.*e", precision, *value);
    putField(text, length, field, written);
    return 0;
}

double increment(double x)
{
    blosst_(&x);
    return x;
}

void corvsimStrCopy(char* destination, const char* source, int length)
{
    int n = 0;
    while (source && n < length && source[n] != '\0') ++n;
    while (n > 0 && source[n - 1] == ' ') --n;
    if (n > 0) std::memcpy(destination, source, static_cast<size_t>(n));
    destination[n] = '\0';
}

}  // extern "C"
