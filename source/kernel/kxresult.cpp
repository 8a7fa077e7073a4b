/* kxresult: the kernel's result file, the real-time hook and the summaries.
 * The open file, its trajectory object and row buffers live in the current
 * instance block (field result); the selection of the stored variables is
 * kxselect's. */
#include "kxresult.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "amat.h"
#include "aprint.h"
#include "atraj.h"
#include "kxblock5.h"
#include "kxconsole.h"
#include "kxruntime_text.h"
#include "kxselect.h"
#include "rsyaux.h"
#include "ukxtimer.h"

namespace {

using Fields = decltype(ThreadCorvsimSimulator::result);

/* Word 8 of the integer run-setting block tells the model whether auxiliary
 * signals are stored. */
constexpr int kAuxiliaryStoredWord = 7;

// Does nothing when the instance has no integer run-setting block, so callers need not check for
// one first.
void setAuxiliaryStored(int value)
{
    BasicICorvsimStruct* iuser = corvsimGetThreadData()->basicI;
    if (iuser) iuser[kAuxiliaryStoredWord] = value;
}

// Nulling both pointers makes a second call harmless and lets kx_res_write and kxshared_ see that
// there is no row to fill.
void releaseRows(Fields& r)
{
    std::free(r.resultRowFloat);
    std::free(r.resultRowDouble);
    r.resultRowFloat = nullptr;
    r.resultRowDouble = nullptr;
}

// Frees only the handle's memory and closes nothing, so an opened file must go through atrajWclose
// first, as in kx_res_close2.
void releaseHandle(Fields& r)
{
    std::free(r.resultFile);
    r.resultFile = nullptr;
}

// Index 0 means the instance has no such block and gives null; kind 3 asks for the work area as
// doubles.
const double* valueBlock(KxWorkIndex index)
{
    return index ? static_cast<const double*>(rsyWorkAddress(index, 3)) : nullptr;
}

/* One result row of block (time and the stored columns) into the double
 * buffer, or converted into the single-precision one. */
void fillRow(const ThreadCorvsimSimulator* s, const double* block, double* rowD, float* rowF)
{
    const Fields& r = s->result;
    if (rowD) rowD[0] = s->T;
    if (rowF) rowF[0] = kx_convertToReal(s->T);
    // Column 0 is the time and comes from the instance, not from the block, so the loop starts at
    // 1 and columnValueIndex[0] is not read here.
    for (int k = 1; k < r.nTimeColumns; ++k) {
        const double v = block[r.columnValueIndex[k]];
        if (rowD) rowD[k] = v;
        if (rowF) rowF[k] = kx_convertToReal(v);
    }
}

// Decimal digits without the sign: 0 gives 1 and -120 gives 3. The value is widened before it is
// negated, because the smallest int has no positive counterpart in an int.
int digits(int value)
{
    int n = 1;
    for (long long v = value < 0 ? -static_cast<long long>(value) : value; v >= 10; v /= 10) ++n;
    return n;
}

int clampWidth(int width, int least, int most) { return width < least ? least : width > most ? most : width; }

/* The result file is written in place (its counts are filled in when a
 * row is added, its stop time at the close): a name that leads to a FIFO
 * or a socket, which cannot go back, is refused before anything is written
 * to it, naming it. */
bool refusedResultFile(const char* fileName)
{
#if !defined(_WIN32)
    struct stat st;
    // A name that stat cannot resolve, such as a file yet to be created, is not refused here;
    // opening it decides later.
    if (!fileName || stat(fileName, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
    kxPrintf(2, "The result file \"%.400s\" is not a regular file: a result file is written in place.\n",
             fileName);
    return true;
#else
    (void)fileName;
    return false;
#endif
}

// Starts from 0, so a list of negative values, or an empty one, gives 0 and thereby a width of one
// digit.
int largest(const int* values, int n)
{
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (values[i] > m) m = values[i];
    return m;
}

}  // namespace

extern "C" {

void kxPrintf(int severity, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintfC(text, sizeof text, format, args);
    va_end(args);
    aprint(severity, text);
}

// Returns 0 when the file is open or when no result is wanted (lres 0), and 1 on failure. Each
// failure after the trajectory was set up releases the row buffers and removes the trajectory
// again.
int kx_res_init(const char* fileName, int indexAbscissa)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    Fields& r = s->result;
    // The pointers are overwritten without being freed, so buffers of an earlier run must already
    // have been released by kx_res_close2.
    r.resultRowFloat = nullptr;
    r.resultRowDouble = nullptr;
    r.resultFileOpen = 0;
    r.resultFileFailed = 0;
    r.runStarted = 0;
    if (s->lres == 0) {
        setAuxiliaryStored(0);
        s->resultRowWritten = 1;
        aadcs_TrajRemoveStatic();
        return 0;
    }
    if (refusedResultFile(fileName)) return 1;
    r.resultTraj = aadcs_setTraj(&r.nTimeColumns, &r.columnValueIndex, indexAbscissa);
    if (!r.resultTraj) return 1;
    // At least one element is requested, because malloc of zero bytes may return null and would
    // then be taken for lack of storage.
    const size_t n = r.nTimeColumns > 0 ? static_cast<size_t>(r.nTimeColumns) : 1;
    r.resultRowFloat = static_cast<float*>(std::malloc(n * sizeof(float)));
    r.resultRowDouble = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (!r.resultRowFloat || !r.resultRowDouble) {
        releaseRows(r);
        aprint(2, "Not enough storage for work arrays\n");
        aadcs_TrajRemoveStatic();
        return 1;
    }
    setAuxiliaryStored(s->lw);
    // The second matrix gets its width and number type here, before the file is opened; they must
    // agree with the rows kx_res_write puts later.
    r.resultTraj->data[1].ncol = r.nTimeColumns;
    r.resultTraj->data[1].type = s->lprec ? doubleMatrix : realMatrix;
    // A handle that is still present is reused; a new one starts zeroed.
    if (!r.resultFile) r.resultFile = static_cast<AmatPutFile*>(std::calloc(1, sizeof(AmatPutFile)));
    if (!r.resultFile) {
        releaseRows(r);
        aprint(2, "Not enough storage for work arrays\n");
        aadcs_TrajRemoveStatic();
        return 1;
    }
    kxConsoleHold();
    const int opened = atrajWinit(fileName, r.resultTraj, 1, s->lform != 0, r.resultFile);
    kxConsoleRelease();
    if (opened != 0) {
        aprint(2, amatError);
        releaseRows(r);
        releaseHandle(r);
        aadcs_TrajRemoveStatic();
        return 1;
    }
    r.resultFileOpen = 1;
    return 0;
}

void kx_res_start(void)
{
    corvsimGetThreadData()->result.runStarted = 1;
}

// Returns 0 when the rows were written or none were due, and 1 once the file has failed.
// resultRowWritten is set only after all requested rows went out.
int kx_res_write(void)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    Fields& r = s->result;
    if (s->lres != 1 || s->resultRows == 0) return 0;
    /* A file that could not take a row is not written further: later rows
     * would leave a gap in time the reader cannot see. */
    if (r.resultFileFailed) return 1;
    const bool wide = s->lprec == 1;
    if (wide ? !r.resultRowDouble : !r.resultRowFloat) return 0;
    const KxWorkIndex blocks[2] = {s->savedValueBlock, s->valueBlock};
    // With resultRows 2 the saved block goes first and the current block second, and both rows
    // carry the same time s->T. Any other nonzero count writes the current block alone.
    for (int i = s->resultRows == 2 ? 0 : 1; i < 2; ++i) {
        const double* block = valueBlock(blocks[i]);
        if (!block) continue;
        fillRow(s, block, wide ? r.resultRowDouble : nullptr, wide ? nullptr : r.resultRowFloat);
        /* the row and the count that names it go together */
        kxConsoleHold();
        const int failed = wide ? amatPutRdouble(r.resultFile, r.resultRowDouble)
                                : amatPutRreal(r.resultFile, r.resultRowFloat);
        kxConsoleRelease();
        if (failed) {
            aprint(2, amatError);
            // The mark stays until the next kx_res_init, so later calls return 1 without writing
            // and kx_res_close2 reports the failure too.
            r.resultFileFailed = 1;
            return 1;
        }
    }
    s->resultRowWritten = 1;
    return 0;
}

// Ends the result file and frees all that kx_res_init set up. Returns 1 when a row was lost or the
// close failed. A repeated call finds the file marked as not open and closes nothing again.
int kx_res_close2(int patch, double t)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    Fields& r = s->result;
    releaseRows(r);
    if (s->lres == 0 && !r.resultFileOpen) return 0;
    /* a file that lost a row is incomplete however it closes (said when the
     * row was refused) */
    int failed = r.resultFileOpen && r.resultFileFailed;
    if (r.resultFileOpen && r.resultFile) {
        // The time t is taken over only if the handle is in patch state 2; it must be set before
        // atrajWclose, which is the last to use the handle.
        if (patch && r.resultFile->patchState == 2) {
            r.resultFile->patchValue = t;
            r.resultFile->patchState = 3;
        }
        kxConsoleHold();
        const int closed = atrajWclose(r.resultFile, r.resultTraj, 1);
        kxConsoleRelease();
        if (closed != 0) {
            aprint(2, amatError);
            failed = 1;
        }
    }
    // Done even after a failed close, so that no later call works on a handle that has been freed.
    r.resultFileOpen = 0;
    releaseHandle(r);
    aadcs_TrajRemoveStatic();
    return failed;
}

int kx_res_close(void) { return kx_res_close2(0, 0.0); }

// Fills the double row with the current values and passes it to the timer: flag 0 starts it, any
// other flag runs it. The row is shared with kx_res_write, which refills it before each put, so
// nothing is lost by overwriting it.
int kxshared_(const int* flag, double* tShared, int* sharedState)
{
    if (!sharedState) return 0;
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    Fields& r = s->result;
    const double* block = valueBlock(s->valueBlock);
    /* Without a result file there is no row to hand the timer. */
    if (!r.resultRowDouble || !block) return 2;
    fillRow(s, block, r.resultRowDouble, nullptr);
    if (*flag == 0) {
        *sharedState = 0;
        return ukxTimerStart(r.resultRowDouble, tShared) != 0 ? 2 : 0;
    }
    const double* dp = s->dpIndex ? static_cast<const double*>(rsyWorkAddress(s->dpIndex, 3)) : nullptr;
    *sharedState = ukxTimerRun(r.resultRowDouble, dp, tShared);
    return 0;
}

void VrxPrintNonlinearSolverSummary(void)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    if (!s->nonlinearTags || !s->nonlinearTagsCollected) return;
    int n = 0, timers = 0;
    int *func = nullptr, *jac = nullptr, *calls = nullptr;
    GetNonlinearSolverStatistics(&n, &func, &jac, &calls, &timers);
    // The tags and the three count arrays are walked with the same n, so a differing tag count
    // drops the summary instead of reading past the shorter one.
    if (n <= 0 || !func || !jac || !calls || s->nonlinearTagCount != n) return;
    kxPrintNonlinearSummaryOf(n, s->nonlinearTags, func, jac, calls, timers);
}

void kxPrintNonlinearSummaryOf(int n, const char* const* tags, const int* func, const int* jac,
                               const int* calls, int timersGenerated)
{
    // Four is the least width, so the heading's padding of tagWidth - 3 stays positive; tags
    // beyond 100 characters are cut by the precision in the row format.
    int tagWidth = 4;
    for (int i = 0; i < n; ++i)
        if (tags[i]) {
            const size_t len = std::strlen(tags[i]);
            if (len > static_cast<size_t>(tagWidth)) tagWidth = len > 100 ? 100 : static_cast<int>(len);
        }
    // Each least width is the length of its heading word (Residues 8, Jacobians 9, Calls 5), so
    // the padding computed below cannot become negative, which printf would read as left
    // alignment.
    const int resWidth = clampWidth(digits(largest(func, n)), 8, 20);
    const int jacWidth = clampWidth(digits(largest(jac, n)), 9, 20);
    const int callWidth = clampWidth(digits(largest(calls, n)), 5, 20);
    const int iterWidth = resWidth > 10 ? resWidth : 10;
    aprint(0, "\nNonlinear solver summary, accumulated amounts:\n");
    kxPrintf(0, " Tag%*s, %*sCalls, %*sResidues, %*sIterations, %*sJacobians\n", tagWidth - 3, "",
              callWidth - 5, "", resWidth - 8, "", resWidth > 10 ? resWidth - 10 : 0, "",
              jacWidth - 9, "");
    for (int i = 0; i < n; ++i) {
        if (!tags[i]) continue;
        // A negative Jacobian count is taken off the residue count and shown as 0: func 50 with
        // jac -8 prints 42 iterations and 0 Jacobians. Otherwise the iterations equal the
        // residues.
        const int iterations = jac[i] < 0 ? func[i] + jac[i] : func[i];
        kxPrintf(0, " %-*.*s: %*d, %*d, %*d, %*d\n", tagWidth, tagWidth, tags[i], callWidth,
                  calls[i], resWidth, func[i], iterWidth, iterations, jacWidth, jac[i] > 0 ? jac[i] : 0);
    }
    if (!timersGenerated) aprint(0, "To also log used CPU-times enable Advanced.GenerateBlockTimers.\n");
    aprint(0, "\n");
}

void VrxPrintCorvaneTimers(void)
{
    int count = 0;
    const ProfilingTimer* timers = GetCorvaneTimers(nullptr, &count);
    kxPrintTimersOf(timers, count);
}

// Two passes: the first finds the overhead, the call total and the name width, the second prints
// the blocks that were called.
void kxPrintTimersOf(const ProfilingTimer* timers, int count)
{
    if (!timers || count <= 0) return;
    long long totalCalls = 0;
    double overhead = 0.0;
    bool first = true;
    int nameWidth = 14;
    for (int i = 0; i < count; ++i) {
        const ProfilingTimer& t = timers[i];
        if (t.calls <= 0) continue;
        totalCalls += t.calls;
        // The smallest minimum time among the called blocks serves as the overhead of one call, so
        // the block that has it shows a Min of 0.
        if (first || t.minTime < overhead) overhead = t.minTime;
        first = false;
        const size_t len = t.blockName ? std::strlen(t.blockName) : 0;
        if (len > static_cast<size_t>(nameWidth)) nameWidth = len > 100 ? 100 : static_cast<int>(len);
    }
    // Without a single call there is no overhead estimate, and not even the heading is printed.
    if (totalCalls == 0) return;
    kxPrintf(0,
              "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] "
              "total %12.3f[s]\nthe estimated overhead has been subtracted below.\nName of "
              "block%*s, Block, Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n",
              overhead * 1e6, overhead * static_cast<double>(totalCalls), nameWidth - 13, "");
    for (int i = 0; i < count; ++i) {
        const ProfilingTimer& t = timers[i];
        if (t.calls <= 0) continue;
        // With 1000 calls, a total of 0.010 s and an overhead of 2 us, net is 0.008 s and the mean
        // 8 us. Skipping blocks without calls also keeps the division below from having a zero
        // divisor.
        const double net = t.totalTime - t.calls * overhead;
        // The block number is the position in the timer array, so skipped blocks leave gaps in the
        // numbering.
        kxPrintf(0, "%-*.*s: %5d, %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", nameWidth, nameWidth,
                  t.blockName ? t.blockName : "", i, net, net / t.calls * 1e6,
                  (t.minTime - overhead) * 1e6, (t.maxTime - overhead) * 1e6, t.calls);
    }
}

}  // extern "C"
