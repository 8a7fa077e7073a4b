/* kxblocksetup: the model block's set-up for an instance. */
#include "kxblocksetup.h"

#include <cmath>
#include <cstring>

#include "kxadd.h"
#include "kxblock5.h"
#include "kxblocks.h"
#include "kxerr.h"
#include "kxuse1.h"
#include "rsyaux.h"

/* The per-state error statistics of the equation solvers (kxres.h, whose
 * declarations clash with the block interface's). */
extern "C" void errCountAllocate(int n);

namespace {

// Element type codes of the work storage; an array must be allocated and addressed with the same
// code.
enum { INTEGERS = 1, DOUBLES = 3, SLOTS = 4 };

// One hook for the whole program, not one per instance; it stays in force until replaced or set to
// null.
KxBlockAnswerSeam answerSeam = nullptr;

/* Non-zero while routine B's declaration pass runs. The units' declaration
 * entry also serves instantiation, reset and their result file, where it
 * must declare nothing; set-ups never overlap (one current instance). */
int declarationPass = 0;

/* A block-utility error about the block's answers. */
void refuse(int code, const char* blockName, int a, int b = 0, int c = 0)
{
    // Always three integers are passed, with zeros for those a message does not use, so codes with
    // one, two or three values share this path.
    const int severity = 2;
    const int ints[3] = {a, b, c};
    kxerru_(&severity, &code, nullptr, ints, blockName, 8);
}

/* The checks of the sizes pass, in order; false after the first refusal. */
bool accepted(const int* INFO, const int* SIG, const int* DIM, const char* name)
{
    // refuse returns nothing, so the comma expression supplies the false result after reporting.
    if (INFO[0] < 0 || INFO[0] > 3) return refuse(1001, name, INFO[0]), false;
    if (INFO[1] < 0 || INFO[1] > 1) return refuse(1002, name, INFO[1]), false;
    if (INFO[2] < 0) return refuse(1008, name, INFO[2]), false;
    // Positions are reported from 1: SIG[3] = -2 gives the values 4 and -2.
    for (int i = 0; i < 8; ++i)
        if (SIG[i] < 0) return refuse(1003, name, i + 1, SIG[i]), false;
    for (int i = 0; i < 20; ++i)
        if (DIM[i] < 0) return refuse(1004, name, i + 1, DIM[i]), false;
    // For type 2 the two parts must add up to the state count: with DIM[0] = 5, parts 3 and 2
    // pass, 3 and 1 are refused.
    if (INFO[0] == 2 && DIM[11] + DIM[12] != DIM[0])
        return refuse(1007, name, DIM[0], DIM[11], DIM[12]), false;
    return true;
}

// Requests a single array and returns the error code, which aadcei_ passes on as its status.
int allocate(KxWorkIndex* index, int length, int type)
{
    const int one = 1;
    int ierr = 0;
    rsyspg_(index, &length, &one, &type, &ierr);
    return ierr;
}

template <typename T> T* work(KxWorkIndex index, int type)
{
    return index ? static_cast<T*>(rsyWorkAddress(index, type)) : nullptr;
}

}  // namespace

/* The finer of an increment and an interval count, 100 intervals when
 * neither is given. */
extern "C" void kxDefaultGrid(double t0, double* rpar, int* ipar)
{
    // A stop time before the start is raised to the start, giving an empty interval rather than a
    // negative one.
    rpar[0] = std::fmax(rpar[0], t0);
    const double tE = rpar[0], h = rpar[1];
    const int n = ipar[5];
    // Without a count a positive increment rules alone, marked by count 0.
    if (n <= 0) {
        if (h <= 0) {
            ipar[5] = 100;
            rpar[1] = 0.0;
        }
        else {
            ipar[5] = 0;
        }
        return;
    }
    if (h <= 0) {
        rpar[1] = 0.0;
        return;
    }
    if (tE <= t0) return;
    // With both given, the finer one wins and the other is adapted. From 0 to 10 with n = 5 and h
    // = 0.5, the width 2 exceeds 0.5, so n becomes 20. With h = 4 it does not, so h becomes 2 and
    // n stays 5.
    if ((tE - t0) / n > h) {
        /* counts beyond the integer range are clamped; the checks refuse
         * such a grid later */
        const double count = std::nearbyint((tE - t0) / h);
        ipar[5] = count >= 2147483647.0 ? 2147483647 : static_cast<int>(count);
    }
    else {
        rpar[1] = (tE - t0) / n;
    }
}

extern "C" {

void kxSetBlockAnswerSeam(KxBlockAnswerSeam seam) { answerSeam = seam; }

int kxBlockDeclarationPass(void) { return declarationPass; }

int aadca3_(const int* number, char* names, const int* count, const int* blocks,
            const char* table, const int* routines, int* status, int namewidth, int tablewidth)
{
    *status = 0;
    const int severity = 1;
    // Both refusals come before the first copy, so names is unchanged when status is 1.
    if (*count < *routines) {
        const int ints[2] = {*count, *routines}, code = 1009;
        kxerru_(&severity, &code, nullptr, ints, " ", 1);
        *status = 1;
        return 0;
    }
    if (*number < 1 || *number > *blocks) {
        const int ints[2] = {*number, *blocks}, code = 1010;
        kxerru_(&severity, &code, nullptr, ints, " ", 1);
        *status = 1;
        return 0;
    }
    for (int k = 0; k < *routines; ++k) {
        // A block's names are contiguous: block 2 of a table with 11 routines begins at entry 11,
        // byte 88 for width 8.
        const char* from = table + (static_cast<long>(*number - 1) * *routines + k) * tablewidth;
        char* to = names + static_cast<long>(k) * namewidth;
        const int n = namewidth < tablewidth ? namewidth : tablewidth;
        // Longer names are cut and shorter ones blank-filled; no terminating zero is written.
        std::memcpy(to, from, static_cast<size_t>(n));
        if (namewidth > n) std::memset(to + n, ' ', static_cast<size_t>(namewidth - n));
    }
    return 0;
}

int aadccp_(int* IDBLO, int* INFO, int* status)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    // Zeroed before the block is asked, so the wrappers pass null instead of arrays from an
    // earlier set-up.
    s->dpIndex = s->ipIndex = s->lpIndex = s->rwIndex = s->iwIndex = s->cuserIndex = 0;
    aadcc1_(status);
    if (*status != 0) return 0;
    INFO[0] = 0;
    int option = 1, pass = 0;
    // Scratch for the call's signature; of the answers just INFO goes back to the caller.
    int SIG[8] = {0}, DIM[20] = {0};
    aadcbb_(IDBLO, &option, INFO, SIG, DIM, &pass, nullptr, nullptr, status);
    return 0;
}

// Runs routine B with options 1 to 4: instantiation type, sizes, declarations, initial values.
// Arrays are allocated between sizes and declarations, because the later passes write into them.
// Most failures give status 1, a failed allocation its own error code; indices already stored
// remain set on such an exit.
int aadcei_(int* IDBLO, int* mode, int* INFO, int* DIM, double* startTime, KxWorkIndex* x,
            KxWorkIndex* xd, KxWorkIndex* xscale, double* rpar, int* ipar, int* gxd, int* kxd,
            int* status)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    *status = 0;
    s->dpIndex = s->ipIndex = s->lpIndex = s->rwIndex = s->iwIndex = s->cuserIndex = 0;
    aadcc1_(status);
    if (*status != 0) return *status = 1, 0;
    char name[8];
    int error = 0;
    aadcan_(IDBLO, name, &error, 8);

    int SIG[8] = {0};
    int pass = 0, qiErr = 0;
    INFO[0] = 0;
    {
        int option = 1;
        int scratchSig[8] = {0}, scratchDim[20] = {0};
        aadcbb_(IDBLO, &option, INFO, scratchSig, scratchDim, &pass, nullptr, nullptr, &qiErr);
    }
    // Kept aside because INFO is cleared for the sizes pass; aadclb_ needs it at the end.
    const int instantiation = INFO[0];
    INFO[0] = INFO[1] = INFO[2] = 0;
    std::memset(DIM, 0, 20 * sizeof(int));
    {
        int option = 2;
        aadcbb_(IDBLO, &option, INFO, SIG, DIM, &pass, nullptr, nullptr, &qiErr);
        if (qiErr != 0) return *status = 1, 0;
    }
    // Placed ahead of the adjustments below, so replaced answers go through the same derivation
    // and checks as the block's own.
    if (answerSeam) answerSeam(INFO, SIG, DIM);

    // Turns a length per indicator signal into a total: 2 signals of 3 elements give 6.
    DIM[3] *= SIG[3];
    DIM[6] = DIM[7] = 0;
    // The integer work array has a fixed length whatever the block answered; it must cover IW[8],
    // which initializeData1 writes.
    DIM[9] = 17;
    DIM[10] = 0;
    // The slot count moves to DIM[13] before its source is cleared; the reverse order would lose
    // it.
    DIM[13] = DIM[15];
    DIM[14] = DIM[15] = 0;
    if (!accepted(INFO, SIG, DIM, name)) return *status = 1, 0;

    *x = *xd = *xscale = 0;
    const int nx = DIM[0];
    if (nx > 0) {
        // The derivative array may need DIM[16] extra elements beyond the states, while the state
        // and scale arrays have nx each.
        const int xdLength = DIM[16] > 0 ? nx + DIM[16] : nx;
        const int lengths[3] = {nx, xdLength, nx};
        KxWorkIndex indices[3] = {0, 0, 0};
        const int three = 3, doubles = DOUBLES;
        int ierr = 0;
        rsyspg_(indices, lengths, &three, &doubles, &ierr);
        *x = indices[0], *xd = indices[1], *xscale = indices[2];
        if (ierr != 0) return *status = ierr, 0;
        s->x0Length = nx;
        s->xd0Length = xdLength;
        errCountAllocate(nx);
    }
    if (DIM[8] > 0) {
        if ((*status = allocate(&s->rwIndex, DIM[8], DOUBLES)) != 0) return 0;
        s->rwLength = DIM[8];
    }
    if (DIM[9] > 0) {
        if ((*status = allocate(&s->iwIndex, DIM[9], INTEGERS)) != 0) return 0;
        // The first four integers are lengths of parts of the real work array, so the basic
        // integers begin after them.
        s->basicI = work<int>(s->iwIndex, INTEGERS) + 4;
        s->iwLength = DIM[9];
    }
    if (DIM[13] > 0) {
        if ((*status = allocate(&s->cuserIndex, DIM[13], SLOTS)) != 0) return 0;
    }

    /* The units report no slot array (DIM(16) 0), which would leave no room
     * for the string parameters their declarations make: those count from
     * the model's own dimensions. */
    int parameterDims[15];
    // The copy starts at DIM[5], so its entry 8 is DIM[13], the slot count. Raising it in the copy
    // leaves DIM as later passes and aadclb_ expect it.
    std::memcpy(parameterDims, DIM + 5, sizeof parameterDims);
    {
        int nx0, nx2, nu, ny, nw, npar, nsp = 0, nrel2, nrel, ncons, dae;
        GetDimensions2(&nx0, &nx2, &nu, &ny, &nw, &npar, &nsp, &nrel2, &nrel, &ncons, &dae);
        if (parameterDims[8] < nsp) parameterDims[8] = nsp;
    }
    int np = SIG[5];
    aadcpb_(name, IDBLO, &np, parameterDims, mode, status, 8);
    if (*status != 0) return *status = 1, 0;
    // Order X U Y Z W D A: the sixth entry repeats the first, as there is one derivative per
    // state.
    const int sig[7] = {SIG[0], SIG[1], SIG[2], SIG[3], SIG[4], SIG[0], SIG[6]};
    const int dim[7] = {DIM[0], DIM[1], DIM[2], DIM[3], DIM[4], DIM[0], SIG[7]};
    aadcsb_(sig, dim, mode, status);
    if (*status != 0) return *status = 1, 0;

    aadcc4_(&nx, xscale);
    double* xv = work<double>(*x, DOUBLES);
    double* xdv = work<double>(*xd, DOUBLES);
    double* scale = work<double>(*xscale, DOUBLES);
    // Gives each element a defined value before the block declares its own; for nx = 0 the
    // pointers are null and the loop does not run.
    for (int i = 0; i < nx; ++i) xv[i] = 0.0, xdv[i] = 0.0, scale[i] = 1.0;
    *startTime = 0.0;
    // A block without states still gets one named state and derivative in the directory. The array
    // may be absent then, hence the test before writing.
    if (DIM[11] + DIM[12] == 0) {
        blo3sx_("_dummy", "dummy", 6, 5);
        if (xv) xv[0] = 1.0;
        blo3sd_("_derdummy", "derdummy", 9, 8);
    }
    if (DIM[3] > 0) {
        const int one = 1;
        blo3tz_("Z", "Indicator signals", &one, &DIM[3], 1, 17);
    }
    int option = 3;
    int optionStatus = 0;
    // Raised for this one call and lowered before its status is examined, so a failing pass cannot
    // leave it set.
    declarationPass = 1;
    aadcbb_(IDBLO, &option, INFO, SIG, DIM, &pass, xv, xdv, &optionStatus);
    declarationPass = 0;
    // Option 3 is the first pass with IW allocated, so the four lengths can be summed only after
    // it.
    if (int* IW = work<int>(s->iwIndex, INTEGERS))
        s->basicD = work<double>(s->rwIndex, DOUBLES) + IW[0] + IW[1] + IW[2] + IW[3];
    // The second part of the states is declared without names, after those the block named itself.
    for (int k = 0; k < DIM[12]; ++k) blo3sx_("", "", 0, 0);
    if (optionStatus != 0) return *status = 1, 0;
    int closed = 0;
    // Parameters are closed first, then signals; the name tables further down are built from the
    // closed directory.
    aadcp1_(&closed);
    if (closed != 0) return *status = 1, 0;
    aadcs1_(&closed);
    if (closed != 0) return *status = 1, 0;

    aadclb_(name, &instantiation, &INFO[0], &INFO[1], &INFO[2], SIG, DIM, 8);
    aadcc5_(rpar, ipar, gxd, kxd);
    // Adjusts the settings aadcc5_ has just fetched, so it must follow that call.
    kxDefaultGrid(*startTime, rpar, ipar);
    if (kxInitialNameInit() != 0) return *status = 1, 0;
    option = 4;
    aadcbb_(IDBLO, &option, INFO, SIG, DIM, &pass, xv, xdv, &optionStatus);
    if (optionStatus != 0) return *status = 1, 0;
    // Comes last because it needs both the tables of kxInitialNameInit and the derivatives left in
    // xdv by option 4.
    kxInitialSetInitialDerivatives(xdv);
    return 0;
}

}  // extern "C"
