/* kxinput: the model inputs of a kernel run. */
#include "kxinput.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "amat.h"
#include "aprint.h"
#include "atraj.h"
#include "kxadd.h"
#include "kxaux.h"
#include "kxruntime_text.h"

namespace {

/* The whole text of a message about unread inputs, terminator included. */
const size_t textLimit = 1499;

ThreadCorvsimSimulator* current() { return corvsimGetThreadData(); }

// A reader counts as a source once aarsa1_ has cleared noTrajectory, which it does after
// atrajEvalInit returned 0 or 1. The pointer is tested too, because aarsa_close clears it but
// leaves noTrajectory as it was.
bool trajectoryInUse(const ThreadCorvsimSimulator* s)
{
    return !s->noTrajectory && s->inputTrajectory;
}

/* A signal file that reads, but holds a time or a value that is no finite
 * number, would feed it to the model (or make the search in time
 * meaningless): such a file is refused, not used. */
bool finiteSignals(const AtrajObject* t, const char* file, bool show)
{
    for (int j = 0; j < t->nData && t->data; ++j) {
        const AmatMatrix& m = t->data[j];
        for (int col = 0; col < m.ncol; ++col)
            for (int row = 0; row < m.nrow; ++row) {
                if (std::isfinite(atrajGetDataRowColumn(t, j, row, col))) continue;
                if (show) {
                    char text[700];
                    // The precisions cap the two names at 300 and 100 characters, so the text fits
                    // the buffer. Positions are counted from 1: a bad value at row 0, col 2 is
                    // reported as row 1, column 3.
                    sprintfC(text,
                             "Input signals on file \"%.300s\": matrix \"%.100s\" holds a value that "
                             "is not\na finite number (row %d, column %d); the input signals cannot be "
                             "used.\n",
                             file, m.name ? m.name : "", row + 1, col + 1);
                    aprint(2, text);
                }
                return false;
            }
    }
    return true;
}

}  // namespace

extern "C" {

int aarsa1_(const char* fileName, void*, const double* startTime, void*, int* status,
            const int* print, int* indexAbscissa)
{
    if (!status || !indexAbscissa) return 1;
    ThreadCorvsimSimulator* s = current();
    // Set first, so that an early return leaves the inputs without a file source; it is cleared
    // further down once the trajectory can be evaluated.
    s->noTrajectory = 1;
    *status = 0;
    *indexAbscissa = 0;
    const int nu = aadcs_getNrUname();
    if (nu <= 0) return 0;
    const char** names = static_cast<const char**>(std::calloc(static_cast<size_t>(nu), sizeof(char*)));
    if (!names) return 0;
    for (int i = 0; i < nu; ++i) names[i] = aadcs_getUnamei(i);
    // With grid 5 no file is read: status stays 0 and noTrajectory stays 1.
    if (s->grid == 5) {
        std::free(names);
        return 0;
    }
    const char* file = fileName && fileName[0] ? fileName : "kxu.txt";
    char line[400];
    sprintfC(line, "... \"%.300s\" loading (input signals u)\n", file);
    aprint(0, line);
    const bool show = print && *print;
    // Cleared so that the value saved after a failed read does not stem from an earlier library
    // call.
    errno = 0;
    s->inputTrajectory = atrajRead(file, 1);
    if (s->inputTrajectory && !finiteSignals(s->inputTrajectory, file, show)) {
        atrajDelAll(s->inputTrajectory);
        s->inputTrajectory = nullptr;
        *status = 1;
    }
    else if (s->inputTrajectory) {
        AtrajObject* t = s->inputTrajectory;
        if (atrajGetNsig(t) >= 1) {
            const char* first = atrajGetName(t, 0);
            if (first && std::strcmp(first, "Index") == 0) *indexAbscissa = 1;
        }
        // Result 1 means that some inputs have no signal on the file: amatError then completes the
        // message, and the trajectory is still used for the others.
        const int result = atrajEvalInit(t, names, nu, *startTime);
        if (result == 1) {
            if (show) {
                char* text = static_cast<char*>(std::malloc(textLimit + AMAT_ERROR_SIZE + 400));
                if (text) {
                    sprintfC(text,
                             "The following model input signals are not defined by the trajectory "
                             "on\nfile \"%s\" and are assumed to be at their start-value during "
                             "simulation:\n%s",
                             file, amatError);
                    aprint(1, text);
                    std::free(text);
                }
            }
            s->noTrajectory = 0;
        }
        else if (result != 0) {
            /* a reader that cannot evaluate is dropped: the inputs keep their
             * start values */
            aprint(1, amatError);
            atrajDelAll(t);
            s->inputTrajectory = nullptr;
        }
        else {
            s->noTrajectory = 0;
        }
    }
    else {
        // Saved before the printing and formatting below, which may change errno.
        const int openError = errno;
        char text[textLimit + 1];
        // The 25 characters are the fixed start of the open error. That case is reported with the
        // system's reason; for other read errors amatError is printed first.
        if (std::strncmp(amatError, "Not possible to open file", 25) != 0) {
            aprint(1, amatError);
            sprintfC(text,
                     "The following model input signals are assumed to be at their start-value "
                     "during\nsimulation, since file \"%.300s\" could not be read:\n",
                     file);
        }
        else {
            sprintfC(text,
                     "The following model input signals are assumed to be at their start-value "
                     "during\nsimulation, since file \"%.300s\" could not be opened\n(%.200s):\n",
                     file, std::strerror(openError));
        }
        size_t length = std::strlen(text);
        for (int i = 0; i < nu; ++i) {
            const char* name = names[i] ? names[i] : "";
            const size_t add = 3 + std::strlen(name) + 1;
            // A line needs 3 blanks, the name and a newline, then the terminator. At length 1490 a
            // name of 4 gives 1490 + 8 + 1 = 1499 and still fits; a name of 5 ends the list, so no
            // name is cut in half.
            if (length + add + 1 > textLimit) break;
            std::memcpy(text + length, "   ", 3);
            std::memcpy(text + length + 3, name, std::strlen(name));
            text[length + add - 1] = '\n';
            length += add;
            text[length] = '\0';
        }
        if (show) aprint(1, text);
        *status = -1;
    }
    std::free(names);
    return 0;
}

int aarsa2_(void*, double* next, int* jump)
{
    ThreadCorvsimSimulator* s = current();
    // Without a file source next and jump stay as the caller set them, so both must hold usable
    // values before the call.
    if (!trajectoryInUse(s) || s->grid == 5) return 0;
    int hasJump = *jump;
    *next = atrajEvalNextJump(s->inputTrajectory, &hasJump);
    *jump = hasJump;
    return 0;
}

int aarsa3_(void*)
{
    ThreadCorvsimSimulator* s = current();
    if (trajectoryInUse(s) && s->grid != 5) atrajEvalNextInterval(s->inputTrajectory);
    return 0;
}

void extrapolateInputs(double* u, double t)
{
    ThreadCorvsimSimulator* s = current();
    const int n = s->inputDerivativeOrder, m = s->inputDerivativeCount;
    const double t0 = s->inputDerivativeT0;
    // At or before t0, and when the time equals that of the last extrapolation, u is left as it
    // is; a repeated call thus relies on u still holding the earlier result.
    if (m <= 0 || n <= 0 || !s->inputDerivatives || t <= t0 || t == s->inputExtrapolationTime)
        return;
    s->inputExtrapolationTime = t;
    if (!s->inputExtrapolation) {
        s->inputExtrapolation = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
        if (!s->inputExtrapolation) return;
    }
    double* scratch = s->inputExtrapolation;
    // Row i holds the i-th derivatives of the m inputs, row 0 the values at t0, so n + 1 rows are
    // needed. With m = 1, rows 1, 2, 6 and t - t0 = 0.5 the sum is 1 + 2 * 0.5 + 6 * 0.25 / 2 =
    // 2.75.
    const double* rows = s->inputDerivatives;
    for (int j = 0; j < m; ++j) scratch[j] = rows[j];
    double power = 1.0, factorial = 1.0;
    for (int i = 1; i <= n; ++i) {
        power *= t - t0;
        factorial *= i;
        for (int j = 0; j < m; ++j) scratch[j] += rows[static_cast<size_t>(i) * m + j] * power / factorial;
    }
    for (int j = 0; j < m; ++j) u[j] = scratch[j];
}

int aarsa4_(void*, double* time, double* u)
{
    ThreadCorvsimSimulator* s = current();
    const bool derivatives = s->inputDerivativeOrder > 0;
    if (!trajectoryInUse(s) && !derivatives) return 0;
    if (!u) return 0;
    // The polynomial comes first, so grid 5 or a trajectory in use overwrites its values below.
    if (derivatives) extrapolateInputs(u, *time);
    if (s->grid == 5) {
        for (int j = 0; j < s->NU; ++j) u[j] = 0.0;
        return 0;
    }
    if (!trajectoryInUse(s)) return 0;
    AtrajObject* trajectory = s->inputTrajectory;
    const AtrajEvalData* eval = trajectory->evalData;
    // The matrix type selects the single-precision evaluation; without evalData the double one is
    // taken.
    const bool single = eval && (eval->type == realMatrix || eval->type == realRowMatrix);
    if (single)
        atrajEvalRD(trajectory, u, *time);
    else
        atrajEvalD(trajectory, u, *time);
    return 0;
}

void aarsa_close(void)
{
    ThreadCorvsimSimulator* s = current();
    atrajDelAll(s->inputTrajectory);
    // Makes trajectoryInUse false, so later calls for jumps or values do not touch the released
    // reader.
    s->inputTrajectory = nullptr;
}

}  // extern "C"
