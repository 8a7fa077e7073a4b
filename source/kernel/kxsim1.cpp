/* kxsim1: the method table and the integrator callbacks. */
#include "kxsim1.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kxblocks.h"
#include "kxblocksetup.h"
#include "kxerr.h"
#include "kxruntime.h"
#include "rpdcommon.h"
#include "rsyaux.h"

#include "kxinput.h"
#include "kxuse1.h"

namespace {

// Element type codes passed to the work storage routines; an array is released with the same code
// it was requested with.
enum { DOUBLES = 3, INTEGERS = 1 };

// Row k belongs to method number k + 1. The descriptions, kxMethodNames and methodCalls use the
// same order, so a method must be added or moved in all four together.
const KxMethodProperties methods[KX_METHODS] = {
    /* form root mod smin jac order residual fixed */
    {0, 0, 0, 0, 0, -12, 0, 0}, /* DEABM */
    {0, 0, 1, 1, 0, -5, 0, 0},  /* LSODE1 */
    {0, 0, 1, 1, 1, -5, 0, 0},  /* LSODE2 */
    {0, 1, 1, 1, 1, -12, 0, 0}, /* LSODAR */
    {0, 0, 0, 0, 0, 5, 0, 0},   /* DOPRI5 */
    {0, 0, 0, 0, 0, 8, 0, 0},   /* DOPRI8 */
    {0, 0, 1, 0, 1, 4, 0, 0},   /* GRK4T */
    {1, 1, 1, 0, 1, -5, 1, 0},  /* DASSL */
    {2, 1, 1, 0, 1, -5, 1, 0},  /* ODASSL */
    {2, 0, 1, 0, 0, -24, 0, 0}, /* MEXX: its driver has no crossing functions */
    {0, 1, 0, 0, 0, 1, 0, 1},   /* EULER */
    {0, 1, 0, 0, 0, 2, 0, 1},   /* RKFIX2 */
    {0, 1, 0, 0, 0, 3, 0, 1},   /* RKFIX3 */
    {0, 1, 0, 0, 0, 4, 0, 1},   /* RKFIX4 */
    {3, 0, 1, 0, 1, -5, 1, 0},  /* IDASSL */
};

const char* const descriptions[KX_METHODS] = {
    "Multi-step solver for non-stiff ODE's (deabm of Feldric/Hosk/Pimble)",
    "Multi-step solver for non-stiff ODE's (lsode of ODEPACK)",
    "Multi-step solver for stiff ODE's (lsode of ODEPACK)",
    "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)",
    "One-step solver. Runge-Kutta method with 4/5 order formulae of Prince-Dormand.",
    "One-step solver. Runge-Kutta method with 7/8 order formulae of Prince-Dormand.",
    "One-step solver for stiff and oscillating ODEs. Generalized Runge-Kutta of order 3/4 "
    "(grk4t of Orvel/Tallenby)",
    "DAE multi-step solver (dassl/dasslrt of Varnik modified by Morvenne)",
    "HDAE multi-step solver (odassl of Oskell based on dassl of Varnik)",
    "HDAE extrapolation solver (mexx-variant of Trandel)",
    "One-step solver with fixed stepsize and order 1",
    "One-step solver with fixed stepsize and order 2",
    "One-step solver with fixed stepsize and order 3",
    "One-step solver with fixed stepsize and order 4",
    "DAE multi-step solver with inline integration (inline dassl)",
};

ThreadCorvsimSimulator* current() { return corvsimGetThreadData(); }

// Turns a work index into an address. Index 0 stands for an array that was not allocated and gives
// a null pointer.
double* reals(KxWorkIndex index)
{
    return index ? static_cast<double*>(rsyWorkAddress(index, DOUBLES)) : nullptr;
}

// Fills a fixed-length field without a terminator: longer text is cut, shorter text is followed by
// blanks. EULER in a field of 8 gets three blanks.
void padded(char* to, int length, const char* from)
{
    const int n = std::min<int>(length, static_cast<int>(std::strlen(from)));
    std::memcpy(to, from, static_cast<size_t>(n));
    std::memset(to + n, ' ', static_cast<size_t>(length - n));
}

// Spreads the method's table row over the instance fields. Algorithm must already lie in 1 to
// KX_METHODS, as the row is indexed without a check.
void copyProperties(ThreadCorvsimSimulator* s)
{
    const KxMethodProperties& p = methods[s->Algorithm - 1];
    s->iintm = p.form, s->iroot = p.root, s->iimod = p.mod, s->iismin = p.smin;
    s->iijac = p.jac, s->iiord = p.order, s->iires = p.residual, s->iifix = p.fixed;
}

// Sets number, name and properties together so that they cannot disagree. The name is 8 bytes
// without a terminator; method 8 takes the bytes from offset 56, DASSL and three blanks.
void selectMethod(ThreadCorvsimSimulator* s, int method)
{
    s->Algorithm = method;
    std::memcpy(s->methodName, kxMethodNames + 8 * (method - 1), 8);
    copyProperties(s);
}

/* The order limit m: ordmax capped at cap, the cap itself when ordmax is 0. */
int orderLimit(int ordmax, int cap) { return ordmax == 0 ? cap : std::min(ordmax, cap); }

/* The HDAE groups an integrator sees: for HDAE models the declared groups 3
 * to 5 that f3, f4, f5 switch on, else n states as the one group. */
void activeGroups(ThreadCorvsimSimulator* s, int n)
{
    int* active = s->activeDIM12to20;
    const int* declared = s->DIM12to20;
    // In the HDAE form the first two groups are not written here and keep the declared sizes
    // aadsb1_ copied. A group that is switched off counts 0, so NEQH can be smaller than the
    // declared sum.
    if (s->ftype == 2) {
        active[2] = s->f3 == 1 ? declared[2] : 0;
        active[3] = s->f4 == 1 ? declared[3] : 0;
        active[4] = s->f5 == 1 ? declared[4] : 0;
    }
    else {
        active[0] = n;
        active[1] = active[2] = active[3] = active[4] = 0;
    }
    s->NEQH = active[0] + active[1] + active[2] + active[3] + active[4];
}

/* Model evaluations: count them, and those of the dynamics proper. */
void countEvaluation(ThreadCorvsimSimulator* s)
{
    ++s->nF;
    const BasicICorvsimStruct* basic = getBasicICorvsimStruct();
    if (!basic || basic[3] == 0) ++s->nFDynamics;
}

/* What every evaluating callback does first: inputs at time, a fresh model
 * evaluation, and (unless inline) the unscaled states. */
void prepare(ThreadCorvsimSimulator* s, const int* A, double* time, const double* Y)
{
    // The inputs are loaded for this time before the model runs, because the evaluation reads them
    // from the value block.
    aarsa4_(nullptr, time, reals(s->uBlock));
    // A[2] equal to 1 marks a step-event query, which evaluates nothing and is therefore not
    // counted.
    if (A[2] != 1) countEvaluation(s);
    // The crossing and Jacobian callbacks compare their time with tInputs to tell whether this
    // evaluation can still serve them. A zero ICALL[0] requests the fresh evaluation.
    s->tInputs = *time;
    s->ICALL[0] = 0, s->ICALL[1] = A[1], s->ICALL[2] = A[2];
    s->crossingEvaluated = 0;
    if (Y) {
        // The integrator works on states divided by their scale, so they are multiplied back here:
        // a scale of 1000 turns 0.5 into 500. The inline callback passes a null Y and skips this.
        double* x = reals(s->xBlock);
        const double* scale = reals(s->xscale);
        for (int i = 0; i < s->NX; ++i) x[i] = scale[i] * Y[i];
    }
}

// The model may change the call flags, so they are copied back for the integrator to see.
void handBack(const ThreadCorvsimSimulator* s, int* A)
{
    A[0] = s->ICALL[0], A[1] = s->ICALL[1], A[2] = s->ICALL[2];
}

// Passes on an error code and the callback's name and gives 1, so a callback can report and return
// in one statement.
int modelFailed(const char* name)
{
    static const int code = 12345;
    rperot_(&code, " ", 1);
    rperrn_(name, static_cast<int>(std::strlen(name)));
    return 1;
}

// The comparison is exact on purpose: results kept for one time must not be reused for another one
// close to it.
bool sameTime(double a, double b) { return a == b; }

}  // namespace

extern "C" {

// Each name fills exactly 8 characters, since selectMethod and the name search step through the
// table by that width.
const char kxMethodNames[KX_METHODS * 8 + 1] =
    "DEABM   LSODE1  LSODE2  LSODAR  DOPRI5  DOPRI8  GRK4T   DASSL   ODASSL  MEXX    EULER   "
    "RKFIX2  RKFIX3  RKFIX4  IDASSL  ";

const KxMethodProperties* kxMethodProperties(int method)
{
    return method >= 1 && method <= KX_METHODS ? &methods[method - 1] : nullptr;
}

// Numbers outside the table get the first description, so the result is not null.
const char* kxMethodDescription(int method)
{
    return descriptions[method >= 2 && method <= KX_METHODS ? method - 1 : 0];
}

void kxMethodWorkLengths(int* liw, int* lrw)
{
    ThreadCorvsimSimulator* s = current();
    // NEQH must be current before it is used below. The lengths are based on the maximum number of
    // states, while aads14_ later sets the groups for the actual number.
    activeGroups(s, s->NXMAX);
    const int n = s->NXMAX;
    const int nz = s->NZ, nzmax = s->NZMAX;
    const bool sparse = false; /* the runtime offers no sparse linear solver */
    const int m5 = orderLimit(s->ordmax, 5);
    const int m12 = orderLimit(s->ordmax, 12);
    // Crossing functions need a larger fixed part with three reals for each: four of them give 50
    // + 12 = 62 instead of 40.
    const int daeBase = nzmax >= 1 ? 50 + 3 * nzmax : 40;
    switch (s->Algorithm) {
    // With 10 states and ordmax 0 the order limit is 12, which gives 10 * 16 + 20 = 180 reals.
    case 2:
        *liw = 20, *lrw = n * (m12 + 4) + 20;
        break;
    case 3:
        *liw = n + 20, *lrw = n * n + n * (m5 + 4) + 22;
        break;
    // The method can switch between its non-stiff and stiff parts, so the larger need counts. For
    // 10 states, 2 crossing functions and ordmax 0 these are 186 and 318, and 318 is taken.
    case 4: {
        const int b = sparse ? n * (m5 + 4) : n * n + n * (m5 + n + 4);
        *liw = n + 20, *lrw = std::max(3 * nz + n * (m12 + 4) + 20, 3 * nz + b + 22);
        break;
    }
    case 5:
    case 6:
        *liw = 6, *lrw = 12 * n + 3;
        break;
    case 7:
        *liw = n + 13, *lrw = n * (2 * n + 6) + 3;
        break;
    case 8:
        *liw = n + 20, *lrw = (sparse ? n * (m5 + 4) : n * (m5 + 4 + n)) + daeBase;
        break;
    case 9:
        *liw = s->NEQH + 22, *lrw = n * (m5 + 3) + daeBase + (s->NEQH + 3) * s->NEQH;
        break;
    case 10: {
        const int a = s->activeDIM12to20[0], b = s->activeDIM12to20[3];
        const int c = s->activeDIM12to20[4];
        int m = orderLimit(s->ordmax, 24);
        // An order limit of 1 or 2 is sized as 2, in line with the minimum of 2 that aads14_ hands
        // this method.
        if (m < 3) m = 2;
        *liw = a + b + c;
        *lrw = (c + b) * a + (m + *liw + 5) * *liw + b * b + 1;
        break;
    }
    // The need grows by two vectors for each order: one vector for method 11, three for 12, five
    // for 13 and seven for 14. There is no integer array.
    case 11:
    case 12:
    case 13:
    case 14:
        *liw = 0, *lrw = (2 * (s->Algorithm - 11) + 1) * n;
        break;
    case 15:
        *liw = n + 20, *lrw = 5 * n + n * (m5 + 5 + n) + 41;
        break;
    default:
        *liw = 50, *lrw = 21 * n + 130;
        break;
    }
}

// Picks the default method from the model's form and leaves it selected in the instance. A
// non-zero basicI[5] takes precedence over the form and leads to MEXX.
int aads11_(int* stiff, int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    const BasicICorvsimStruct* basicI = getBasicICorvsimStruct();
    const BasicDCorvsimStruct* basicD = getBasicDCorvsimStruct();
    int method;
    if (basicI && basicI[5] != 0) {
        method = 10;
        if (basicD && basicD[0] > 0) s->MaxFixedStep = basicD[0];
    }
    else if (s->ftype == 0) {
        // Crossing functions need the method with a root finder, whatever the stiffness flag says.
        // Without them the flag decides between LSODE2 and DEABM.
        method = s->NZ >= 1 ? 4 : (*stiff != 0 ? 3 : 1);
    }
    else {
        // Forms 1, 2 and 3 lead to DASSL, ODASSL and IDASSL. Element 0 only fills the place of
        // form 0, which was handled above.
        static const int byForm[4] = {1, 8, 9, 15};
        method = s->ftype >= 1 && s->ftype <= 3 ? byForm[s->ftype] : 1;
    }
    selectMethod(s, method);
    return 0;
}

int aads12_(int*, int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    padded(s->methodDescription, sizeof s->methodDescription, kxMethodDescription(s->Algorithm));
    return 0;
}

// Gives the work arrays back with the lengths recorded at allocation. The indices and lengths are
// zeroed afterwards, so a repeated call releases nothing.
int aads19_(void)
{
    ThreadCorvsimSimulator* s = current();
    const int one = 1;
    if (s->IWORK) {
        const int type = INTEGERS;
        rsyspf_(&s->IWORK, &s->LIW, &one, &type);
    }
    if (s->RWORK) {
        const int type = DOUBLES;
        rsyspf_(&s->RWORK, &s->LRW, &one, &type);
    }
    s->IWORK = s->RWORK = 0;
    s->LIW = s->LRW = 0;
    return 0;
}

int aads13_(int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    // The previous method's arrays go first, while LIW and LRW still hold their lengths.
    aads19_();
    int liw = 0, lrw = 0;
    kxMethodWorkLengths(&liw, &lrw);
    const int one = 1;
    // The fixed-step methods ask for no integers. IWORK then stays 0, and kxCallIntegrator passes
    // a one-element stand-by array.
    if (liw >= 1) {
        const int type = INTEGERS;
        rsyspg_(&s->IWORK, &liw, &one, &type, ierr);
        if (*ierr != 0) {
            s->IWORK = 0;
            return 0;
        }
        // The length is recorded only after the request succeeded, so aads19_ finds an index and
        // its length in agreement.
        s->LIW = liw;
    }
    const int type = DOUBLES;
    rsyspg_(&s->RWORK, &lrw, &one, &type, ierr);
    if (*ierr != 0) {
        s->RWORK = 0;
        return 0;
    }
    s->LRW = lrw;
    return 0;
}

// Puts the integrator back to its state before the first step. INFO[0] equal to 0 is the
// first-call setting of the DASSL family, and the cleared values are those aads17_ reports from.
int aads15_(void)
{
    ThreadCorvsimSimulator* s = current();
    s->INFO[0] = 0;
    s->nFAtLastPerf = 0;
    s->ICONT[4] = s->ICONT[6] = s->ICONT[7] = 0;
    s->RCONT[3] = 0;
    s->RCONT[6] = s->StartTime;
    s->RCONT[8] = s->RCONT[9] = 0;
    return 0;
}

// Translates the instance's settings into the option arrays of the integrators. It must run again
// after a setting or the method changes, since the drivers read INFO, RCONT and ICONT.
int aads14_(int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    int* info = s->INFO;
    // Everything is cleared first so that an option switched off since the last call does not
    // linger.
    std::fill(info, info + 25, 0);
    info[1] = 1;
    const bool fixed = s->Algorithm >= 11 && s->Algorithm <= 14;
    // Grid 3 becomes 1 for a fixed-step method before the next test looks at it, so INFO[2] stays
    // 0 for these methods.
    if (fixed && s->grid == 3) s->grid = 1;
    if (s->grid == 3 && s->noRestartEvent == 0) info[2] = 1;
    if (s->grid < 4 || s->dense < 3) info[3] = 1;
    // A limit and its flag go together: the value is stored only when it is positive, and the flag
    // tells the integrator to read it.
    if (s->hmax > 0) info[6] = 1, s->RCONT[1] = s->hmax;
    if (s->hmin > 0) info[18] = 1, s->RCONT[14] = s->hmin;
    if (s->h0 > 0) info[7] = 1, s->RCONT[2] = s->h0;
    if (s->ordmax > 0) {
        info[8] = 1;
        s->ICONT[2] = s->Algorithm == 10 ? std::max(s->ordmax, 2) : s->ordmax;
        if (s->Algorithm == 4) s->ICONT[3] = s->ordmax;
    }
    // This comes after the general options because it replaces hmax and ordmax. The step is
    // MaxFixedStep, or Increment when that is not positive, and the order follows from the number:
    // method 13 has order 3.
    if (fixed) {
        s->RCONT[1] = s->MaxFixedStep > 0 ? s->MaxFixedStep : s->Increment;
        info[6] = 1;
        s->ICONT[2] = s->Algorithm - 10;
        info[8] = 1;
    }
    if (s->jac != 0) info[4] = 1;
    if (s->Algorithm == 3) info[15] = 1;
    if (s->stepEventsDeclared == 1) info[17] = 1;
    if (s->ftype == 3) info[19] = 1;
    s->ICALL[0] = s->ICALL[1] = s->ICALL[2] = 0;
    int* active = s->activeDIM12to20;
    if (s->ftype == 2) {
        s->ICALL[10] = 1;
        s->ICALL[11] = s->DIM12to20[1] >= 1;
        s->ICALL[12] = s->f3, s->ICALL[13] = s->f4, s->ICALL[14] = s->f5;
        activeGroups(s, s->NX);
    }
    else {
        std::fill(s->ICALL + 10, s->ICALL + 15, 0);
        activeGroups(s, s->NX);
    }
    // The drivers of these two methods take an array of dimensions where the others take the
    // number of states; kxCallIntegrator hands methodDims to them.
    if (s->Algorithm == 10) {
        s->methodDims[0] = active[0], s->methodDims[1] = active[3], s->methodDims[2] = active[4];
    }
    else if (s->Algorithm == 15) {
        s->methodDims[0] = s->NX;
        s->methodDims[1] = s->ftype != 0 ? s->NX - s->DIM12to20[0] : s->NX;
        s->methodDims[2] = 0;
    }
    aads15_();
    return 0;
}

// Evaluates the model once at the current time for the derivatives of the scaled states. The
// answer is the index of the array holding them: F, or ypScaled when there are no states.
int aads16_(KxWorkIndex* index, int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    *index = s->ypScaled;
    if (s->NXMAX < 1) return 0;
    double* x = reals(s->xBlock);
    const double* y = reals(s->yScaled);
    const double* scale = reals(s->xscale);
    double* xdSaved = reals(s->savedXd);
    /* The derivative block answers F - XD on the first part of the DAE and
     * inline forms: a zero XD leaves F itself. A left limit saved at an
     * event would otherwise be subtracted from every later derivative. */
    const bool descriptor = s->ftype == 1 || s->ftype == 3;
    for (int i = 0; i < s->NX; ++i) {
        x[i] = scale[i] * y[i];
        if (descriptor) xdSaved[i] = 0.0;
    }
    s->ICALL[2] = 0;
    double* F = reals(s->F);
    aadcbf_(&s->IBLOCK, s->ICALL, &s->T, x, xdSaved, reals(s->uBlock), F, ierr);
    *index = s->F;
    // The derivative is scaled like its state: with a scale of 1000, a derivative of 50 becomes
    // 0.05.
    for (int i = 0; i < s->NX; ++i) F[i] /= scale[i];
    return 0;
}

// Takes a snapshot of the integrator's progress. One-step methods report their fixed order from
// the table, the others the order found in ICONT[4].
int aads17_(void)
{
    ThreadCorvsimSimulator* s = current();
    const int m = s->Algorithm;
    const bool oneStep = m == 5 || m == 6 || m == 7 || (m >= 11 && m <= 14);
    s->perfTime = oneStep || m == 10 ? s->T : s->RCONT[6];
    s->perfOrder = oneStep ? s->iiord : s->ICONT[4];
    // Evaluations are counted since the previous snapshot: 340 now and 300 then give 40. The mark
    // must move only after this subtraction.
    s->perfFEvals = s->nF - s->nFAtLastPerf;
    s->perfStep = s->RCONT[3];
    s->nFAtLastPerf = s->nF;
    return 0;
}

// Selects a method by number and returns its name, or, with number 0 and a non-zero mode, by name.
// Number 0 with mode 0 leaves the selection alone, and a number above the table gives error 2.
int aads18_(int* method, char* name, int* mode, int* ierr, int namelen)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    if (*method != 0) {
        if (*method > KX_METHODS) {
            *ierr = 2;
            return 0;
        }
        selectMethod(s, *method);
        // The table's names run into each other without terminators, so the 8 characters are
        // copied out before padded measures their length.
        std::string entry(kxMethodNames + 8 * (*method - 1), 8);
        padded(name, namelen, entry.c_str());
        return 0;
    }
    if (*mode == 0) return 0;
    const int count = KX_METHODS;
    int position = 0;
    aautts_(name, mode, kxMethodNames, &count, &position, ierr, namelen, 8);
    // A name that is not resolved leaves the previous method selected.
    if (*ierr != 0) return 0;
    selectMethod(s, position);
    return 0;
}

// One entry point for the whole group: entries 1 to 8 lead to the routines below, and any other
// number, such as 0, runs the default choice.
int aads11_0_(int entry, int* iarg, char* name, int* mode, int* ierr, int namelen)
{
    switch (entry) {
    case 1:
        return aads12_(iarg, ierr);
    case 2:
        return aads13_(ierr);
    case 3:
        return aads14_(ierr);
    case 4:
        return aads15_();
    case 5: {
        KxWorkIndex index = 0;
        aads16_(&index, ierr);
        if (iarg) *iarg = static_cast<int>(index);
        return 0;
    }
    case 6:
        return aads17_();
    case 7:
        return aads18_(iarg, name, mode, ierr, namelen);
    case 8:
        return aads19_();
    default:
        return aads11_(iarg, ierr);
    }
}

// Releases both signal blocks. xBlock, savedX and the other part indices lie inside them, so they
// are usable only until this call and must be set again after a new allocation.
void asdsbr_Signals(void)
{
    ThreadCorvsimSimulator* s = current();
    const int one = 1, type = DOUBLES;
    if (s->valueBlock && s->blockLength > 0) {
        // The value block carries the inline iteration area at its end and the saved block does
        // not, so their lengths differ here as they do at allocation.
        const int length = s->blockLength + s->inlineIterationLength;
        rsyspf_(&s->valueBlock, &length, &one, &type);
    }
    if (s->savedValueBlock && s->blockLength > 0) rsyspf_(&s->savedValueBlock, &s->blockLength, &one, &type);
    s->valueBlock = s->savedValueBlock = 0;
}

int aadsbr_(void)
{
    ThreadCorvsimSimulator* s = current();
    asdsbr_Signals();
    const int one = 1;
    // The index is zeroed in every case, so releasing the same array again does nothing.
    auto release = [&](KxWorkIndex* index, int length, int type) {
        if (*index) rsyspf_(index, &length, &one, &type);
        *index = 0;
    };
    if (s->NXMAX > 0) {
        release(&s->x0, s->NXMAX, DOUBLES);
        release(&s->xd0, s->NXMAX, DOUBLES);
        release(&s->xscale, s->NXMAX, DOUBLES);
        // The lengths must repeat those of aadsb1_: in the HDAE form F holds all declared
        // equations, and each tolerance array has twice the number of states.
        release(&s->F, s->ftype == 2 ? s->NFSUM : s->NXMAX, DOUBLES);
        release(&s->yScaled, s->NXMAX, DOUBLES);
        release(&s->ypScaled, s->NXMAX, DOUBLES);
        release(&s->TolRel, 2 * s->NXMAX, DOUBLES);
        release(&s->TolAbs, 2 * s->NXMAX, DOUBLES);
    }
    if (s->NZMAX > 0) {
        release(&s->HCROSS, s->NZMAX, INTEGERS);
        release(&s->JROOT, s->NZMAX, INTEGERS);
    }
    aadcpc_();
    aadcsc_();
    release(&s->rwIndex, static_cast<int>(s->rwLength), DOUBLES);
    release(&s->iwIndex, static_cast<int>(s->iwLength), INTEGERS);
    release(&s->cuserIndex, 1, 4);
    s->basicD = nullptr;
    s->basicI = nullptr;
    return 0;
}

// Sizes the instance from the block's declaration, allocates its signals and work vectors, and
// sets the default options and method. The dimensions come first because every length below
// derives from them.
int aadsb1_(int* blockInfo, int* DIM, double* R, int* M, int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    // A block that declares nothing in the first two groups is handled in the ODE form, whatever
    // form it announces.
    s->ftype = DIM[11] + DIM[12] == 0 ? 0 : blockInfo[0];
    s->stepEventsDeclared = blockInfo[1];
    s->analyticJac = blockInfo[2] != 0;
    s->analyticJacNonZeros = blockInfo[2];
    int hook = 0;
    aadcub_(&hook);

    s->NXMAX = s->NX = DIM[0];
    s->NU = DIM[1];
    s->NY = DIM[2];
    s->NZMAX = s->NZ = DIM[3];
    s->NW = DIM[4];
    for (int k = 0; k < 3; ++k) s->DIM9to11[k] = DIM[8 + k];
    for (int k = 0; k < 9; ++k) s->DIM12to20[k] = s->activeDIM12to20[k] = DIM[11 + k];
    s->NFSUM = s->NEQH = DIM[11] + DIM[12] + DIM[13] + DIM[14] + DIM[15];
    // The parts are one leading element, x, u, y, z, w and xd. With 2 states, 1 input, 1 output,
    // no crossing functions and 3 auxiliaries this makes 2 + 1 + 1 + 1 + 0 + 3 + 2 = 10.
    s->blockLength = s->NXMAX + 1 + s->NU + s->NY + s->NZMAX + s->NW + s->NXMAX;
    s->inlineIterationLength = 5 * s->NXMAX + 1;

    asdsbr_Signals();
    const int one = 1;
    {
        const int type = DOUBLES;
        const int lengths[2] = {s->blockLength + s->inlineIterationLength, s->blockLength};
        rsyspg_(&s->valueBlock, &lengths[0], &one, &type, ierr);
        if (*ierr == 0) rsyspg_(&s->savedValueBlock, &lengths[1], &one, &type, ierr);
        if (*ierr != 0) return *ierr = 1, 0;
    }
    // Both blocks share one layout, so a signal and its saved value have the same offset. The two
    // index lists and the sizes must keep the same order.
    KxWorkIndex* named[7] = {&s->xBlock, &s->uBlock, &s->yBlock, &s->zBlock, &s->wBlock,
                             &s->xdBlock, nullptr};
    KxWorkIndex* saved[7] = {&s->savedX, &s->savedU, &s->savedY, &s->savedZ, &s->savedW,
                             &s->savedXd, nullptr};
    const int sizes[6] = {s->NXMAX, s->NU, s->NY, s->NZMAX, s->NW, s->NXMAX};
    // Offset 0 is the leading element. In the example with a length of 10, x starts at 1, u at 3,
    // y at 4, z and w at 5 because z is empty, and xd at 8.
    KxWorkIndex offset = 1;
    for (int k = 0; k < 6; ++k) {
        *named[k] = s->valueBlock + offset;
        *saved[k] = s->savedValueBlock + offset;
        offset += sizes[k];
    }
    s->inlineIterationArea = s->valueBlock + s->blockLength;
    /* rsyspg_ hands out zeroed arrays. Each tolerance vector is followed by
     * the loop's copy of it as it stood before the integrator's last call,
     * against which the loop tells what a call raised. */
    if (s->NXMAX > 0) {
        KxWorkIndex* arrays[5] = {&s->F, &s->yScaled, &s->ypScaled, &s->TolRel, &s->TolAbs};
        const int type = DOUBLES;
        // The loop stops at the first failed request, so a later success cannot hide the error.
        for (int k = 0; k < 5 && *ierr == 0; ++k) {
            const int length = k == 0 && s->ftype == 2 ? s->NFSUM : k >= 3 ? 2 * s->NXMAX : s->NXMAX;
            rsyspg_(arrays[k], &length, &one, &type, ierr);
        }
    }
    if (*ierr == 0 && s->NZMAX > 0) {
        const int type = INTEGERS;
        rsyspg_(&s->JROOT, &s->NZMAX, &one, &type, ierr);
        if (*ierr == 0) rsyspg_(&s->HCROSS, &s->NZMAX, &one, &type, ierr);
    }
    if (*ierr != 0) return *ierr = 1, 0;

    s->StopTime = R[0], s->Increment = R[1], s->nInterval = M[5], s->Tolerance = R[5];
    // This must precede aads11_, which replaces the value when the basic data holds a positive
    // step.
    s->MaxFixedStep = R[7];
    s->grid = 1, s->nt = 1, s->dense = M[3], s->evgrid = 1, s->error = 0, s->jac = s->analyticJac;
    s->xd0c = 0, s->evu = 1, s->evuord = 0;
    s->f3 = DIM[13] >= 1, s->f4 = DIM[14] >= 1, s->f5 = DIM[15] >= 1;
    s->debug = 0, s->pdebug = 100, s->fmax = M[0], s->ordmax = M[1], s->eviter = 20;
    // teps follows from eps, which aadsbb_ sets before calling: 100 * 1e-14 gives 1e-12.
    s->hmax = R[4], s->hmin = R[3], s->h0 = R[2], s->teps = 100.0 * s->eps, s->eveps = 1e-10;
    s->delaym = R[6], s->fexcep = 1, s->tscale = 1.0, s->shared = 1, s->memkey = 2473;

    aads11_(&M[2], ierr);
    if (*ierr != 0) return *ierr = 1, 0;
    // The analytic Jacobian is not used in the HDAE form, even when the block declares one;
    // analyticJac still records the declaration.
    if (s->jac && s->ftype == 2) s->jac = 0;
    aads12_(nullptr, ierr);

    // Single precision is used only when M[4] is 2; the result file's matrices take their type
    // from lprec.
    s->lprec = M[4] == 2 ? 0 : 1;
    s->lx = s->lxd = s->lu = s->ly = 1;
    s->lz = 0, s->lw = 1, s->la = 1, s->lperf = 0, s->levent = 0, s->lres = 1, s->lshare = 0;
    s->lform = 1;
    return 0;
}

int aadsbb_(int* IBLOCK, int* passthrough, const char* name, int* ierr, int namelen)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    s->IBLOCK = *IBLOCK;
    std::memset(s->blockName, ' ', sizeof s->blockName);
    // At most 8 characters are taken, and the blanks set before fill the rest of a shorter name.
    std::memcpy(s->blockName, name, static_cast<size_t>(std::min<int>(namelen, 8)));
    // eps must be set before aadsb1_ runs, because a tolerance is derived from it there.
    s->eps = 1e-14;
    int blockInfo[3] = {0, 0, 0};
    int DIM[20] = {0};
    double R[8] = {0};
    int M[6] = {0};
    aadcei_(IBLOCK, passthrough, blockInfo, DIM, &s->StartTime, &s->x0, &s->xd0, &s->xscale, R,
            M, &s->declarationFlags[0], &s->declarationFlags[1], ierr);
    if (*ierr != 0) return *ierr = 1, 0;
    aadsb1_(blockInfo, DIM, R, M, ierr);
    if (*ierr != 0) {
        // The block was already opened for its declaration, so it is closed again when the setup
        // fails. A separate status keeps the result of closing from replacing the error.
        int close = 3, status = 0;
        aadcbc_(IBLOCK, &close, &status);
        *ierr = 1;
    }
    return 0;
}

/* ---- callbacks ---------------------------------------------------------------- */

int aadsff_(int* A, double* time, double* Y, double* YDOT, double*, int*)
{
    ThreadCorvsimSimulator* s = current();
    prepare(s, A, time, Y);
    double* x = reals(s->xBlock);
    // The ODE form writes straight into the integrator's array. The other forms may deliver more
    // than the states' derivatives, so they go through F first.
    double* out = s->ftype == 0 ? YDOT : reals(s->F);
    int status = 0;
    aadcbf_(&s->IBLOCK, s->ICALL, time, x, reals(s->savedXd), reals(s->uBlock), out, &status);
    // The query flag is read before handBack, which may overwrite A[2] with the model's answer.
    const bool query = A[2] == 1;
    handBack(s, A);
    if (status != 0) return modelFailed("aadsff");
    /* A step-event query evaluates nothing: YDOT keeps what the integrator
     * holds there (rescaling it again would corrupt it). */
    if (query) return 0;
    const double* scale = reals(s->xscale);
    // In the ODE form out and YDOT are the same array, so this divides in place.
    for (int i = 0; i < s->NX; ++i) YDOT[i] = out[i] / scale[i];
    return 0;
}

int aadsfe_(int* A, int* B, double* time, double* Y, double* F, double* RPAR, int* IPAR)
{
    ThreadCorvsimSimulator* s = current();
    if (s->ftype == 0) {
        const int result = aadsff_(A, time, Y, F, RPAR, IPAR);
        return result;
    }
    prepare(s, A, time, Y);
    // B tells which groups the integrator wants. A request of 2 for the first group is passed to
    // the model as 1.
    s->ICALL[10] = B[0] == 2 ? 1 : B[0];
    s->ICALL[13] = B[1];
    s->ICALL[14] = B[2];
    double* rhs = reals(s->F);
    int status = 0;
    aadcbf_(&s->IBLOCK, s->ICALL, time, reals(s->xBlock), reals(s->savedXd), reals(s->uBlock), rhs,
            &status);
    handBack(s, A);
    if (status != 0) return modelFailed("aadsff");
    const int* active = s->activeDIM12to20;
    const int* nf = s->DIM12to20;
    const double* scale = reals(s->xscale);
    // The model leaves gaps for groups that MEXX does not take, while F is packed. With declared
    // sizes 4, 2, 1, 3, 2 the fourth group starts at rhs[7] and the fifth at rhs[10]; if both are
    // active they go to F[4] and F[7].
    const int s3 = nf[0] + nf[1] + nf[2];
    if (B[0] != 0)
        for (int i = 0; i < active[0]; ++i) F[i] = rhs[i] / scale[i];
    if (B[1] != 0)
        for (int i = 0; i < active[3]; ++i) F[active[0] + i] = rhs[s3 + i];
    if (B[2] != 0)
        for (int i = 0; i < active[4]; ++i) F[active[0] + active[3] + i] = rhs[s3 + nf[3] + i];
    return 0;
}

// The residual callback of the inline form. Here the model may change the derivatives and the
// iteration values, so both are copied into the value block before the call and back after it.
int aadsfi_(int* A, double* time, double* X, double* XDV, double* WITER, int* nwiter, int* IRES,
            double*, int*)
{
    ThreadCorvsimSimulator* s = current();
    if (s->ftype != 3) {
        const int ints[1] = {s->ftype};
        kx_error_valn(2, "AADSFI", "Error should never occur: ftype must be  3. (ftype = %d)\n",
                      nullptr, 0, ints, 1, nullptr, 0, 0);
        static const int code = -99;
        rperot_(&code, " ", 1);
        *IRES = -2;
        return 1;
    }
    // The check keeps the copy below inside the iteration area, which holds 21 values for 4
    // states. IRES -2 tells the DASSL family to stop instead of trying a smaller step.
    if (*nwiter > s->inlineIterationLength) {
        const int ints[2] = {*nwiter, s->inlineIterationLength};
        const int severity = 2, number = 76;
        kxerrs_(&severity, &number, nullptr, ints, " ", 1);
        *IRES = -2;
        return 0;
    }
    // The states arrive unscaled and go to the model directly from X, so there is no Y to convert.
    prepare(s, A, time, nullptr);
    double* xd = reals(s->xdBlock);
    double* witer = reals(s->inlineIterationArea);
    for (int i = 0; i < s->NX; ++i) xd[i] = XDV[i];
    for (int i = 0; i < *nwiter; ++i) witer[i] = WITER[i];
    int status = 0;
    aadcbf_(&s->IBLOCK, s->ICALL, time, X, xd, reals(s->uBlock), reals(s->F), &status);
    // Both arrays are copied back before the status is looked at, so the integrator gets them
    // after a failure too.
    for (int i = 0; i < s->NX; ++i) XDV[i] = xd[i];
    for (int i = 0; i < *nwiter; ++i) WITER[i] = witer[i];
    handBack(s, A);
    if (status != 0) {
        modelFailed("AADSFI");
        *IRES = -2;
        return 1;
    }
    *IRES = 0;
    return 0;
}

// The residual callback of the DASSL and ODASSL drivers. Each form delivers something different,
// which is brought to a residual in scaled states here.
int aadsfd_(int* A, double* time, double* Y, double* YPRIME, double* DELTA, int* IRES, double*,
            int*)
{
    ThreadCorvsimSimulator* s = current();
    if (s->ftype < 0 || s->ftype > 2) {
        const int ints[1] = {s->ftype};
        kx_error_valn(2, "AADSFD", "Error should never occur: ftype must be  0, 1 or 2. (ftype = %d)\n",
                      nullptr, 0, ints, 1, nullptr, 0, 0);
        static const int code = -99;
        rperot_(&code, " ", 1);
        *IRES = -2;
        return 1;
    }
    prepare(s, A, time, Y);
    const double* scale = reals(s->xscale);
    double* x = reals(s->xBlock);
    double* u = reals(s->uBlock);
    int status = 0;
    if (s->ftype == 0) {
        aadcbf_(&s->IBLOCK, s->ICALL, time, x, reals(s->savedXd), u, DELTA, &status);
        // The model gives the derivative itself, so the residual is its scaled value minus YPRIME:
        // with a scale of 10, a derivative of 30 and a YPRIME of 2.5 it is 3 - 2.5 = 0.5.
        if (status == 0)
            for (int i = 0; i < s->NX; ++i) DELTA[i] = DELTA[i] / scale[i] - YPRIME[i];
    }
    else if (s->ftype == 1) {
        double* xd = reals(s->xdBlock);
        // In this form the model needs the derivatives in its own units and forms the residual
        // itself; only the scaling is left to do afterwards.
        for (int i = 0; i < s->NX; ++i) xd[i] = scale[i] * YPRIME[i];
        aadcbf_(&s->IBLOCK, s->ICALL, time, x, xd, u, DELTA, &status);
        if (status == 0)
            for (int i = 0; i < s->NX; ++i) DELTA[i] /= scale[i];
    }
    else {
        const double* F = reals(s->F);
        aadcbf_(&s->IBLOCK, s->ICALL, time, x, reals(s->savedXd), u, reals(s->F), &status);
        if (status == 0) {
            const int* active = s->activeDIM12to20;
            const int* nf = s->DIM12to20;
            // k fills DELTA without gaps while start steps over the declared sizes. With declared
            // sizes 4, 2, 1 and the third group off, DELTA[6] takes its value from F[7].
            int k = 0;
            for (int i = 0; i < active[0]; ++i, ++k) DELTA[k] = F[i] / scale[i] - YPRIME[i];
            int start = nf[0];
            for (int group = 1; group < 5; ++group) {
                for (int i = 0; i < active[group]; ++i, ++k) DELTA[k] = F[start + i];
                start += nf[group];
            }
        }
    }
    handBack(s, A);
    if (status != 0) {
        // A failure here need not end the run: IRES -1 lets the integrator retry, usually with a
        // smaller step. That is why modelFailed is not used.
        CorvsimMessage("Solver will attempt to handle this problem.\n");
        *IRES = -1;
        return 0;
    }
    *IRES = 0;
    return 0;
}

// Evaluates the crossing functions, saving a model evaluation where the last one was made at the
// same time. A new time also needs new inputs.
int aadsfh_(int*, double* time, double* Y, double* G, double*, int*)
{
    ThreadCorvsimSimulator* s = current();
    if (!sameTime(*time, s->tInputs)) {
        s->ICALL[0] = 0;
        s->crossingEvaluated = 1;
        s->tInputs = *time;
        aarsa4_(nullptr, time, reals(s->uBlock));
    }
    else if (s->crossingEvaluated) {
        // The evaluation at this time has already served one crossing call, and the states may
        // differ now, so a fresh one is requested.
        s->ICALL[0] = 0;
    }
    else {
        // The first crossing call after an evaluation at the same time leaves ICALL as the model
        // set it, which lets the model build on that evaluation.
        s->crossingEvaluated = 1;
    }
    s->tCrossing = *time;
    double* x = reals(s->xBlock);
    const double* scale = reals(s->xscale);
    double* xdSaved = reals(s->savedXd);
    const double* xd = reals(s->xdBlock);
    for (int i = 0; i < s->NX; ++i) {
        x[i] = scale[i] * Y[i];
        // The DAE form hands the current derivatives to the model through the saved block's array.
        if (s->ftype == 1) xdSaved[i] = xd[i];
    }
    int status = 0;
    aadcbh_(&s->IBLOCK, s->ICALL, time, x, xdSaved, reals(s->uBlock), G, &status);
    return status != 0 ? modelFailed("AADSFH") : 0;
}

// The dense Jacobian for both conventions: mode 0 differentiates the right-hand side, mode 1 the
// residual, for which YPRIME and CJ are needed. The result is brought to scaled states at the end.
int aadsj1_0_(int mode, int*, double* time, double* Y, double* YPRIME, double* PD, int* NRPD,
              double* CJ, double*, int*)
{
    ThreadCorvsimSimulator* s = current();
    if (!sameTime(*time, s->tInputs)) {
        s->ICALL[0] = 0;
        s->crossingEvaluated = 0;
        s->tInputs = *time;
    }
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    const double* scale = reals(s->xscale);
    const int n = s->NX;
    for (int i = 0; i < n; ++i) {
        x[i] = scale[i] * Y[i];
        if (mode == 1) xd[i] = scale[i] * YPRIME[i];
    }
    int status = 0;
    aadcbj_(&s->IBLOCK, s->ICALL, time, x, mode == 1 ? xd : reals(s->savedXd), reals(s->uBlock),
            CJ, PD, NRPD, &status);
    if (status != 0) return modelFailed(mode == 1 ? "AADSJ2" : "AADSJ1");
    // The widened leading dimension makes the index arithmetic below run in 64 bits.
    const long long ld = *NRPD;
    // The ODE residual of aadsfd_ is the derivative minus YPRIME, so CJ is taken off the diagonal.
    // This may precede the scaling because the diagonal factor is 1.
    if (mode == 1 && s->ftype == 0)
        for (int i = 0; i < n; ++i) PD[i + i * ld] -= *CJ;
    // The column's state multiplies and the row's state divides: with scales of 100 for the column
    // and 10 for the row, an entry of 0.2 becomes 2. PD is stored by columns.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) PD[i + j * ld] *= scale[j] / scale[i];
    return 0;
}

// The sparse counterpart of aadsj1_0_, with the same modes and scaling applied to a list of
// entries whose row and column numbers start at 0.
int aadsjSparse1_0_(int mode, int*, double* time, double* Y, double* VAL, int* ROW, int* COL,
                    int* NNZ, double*, int*, double* YPRIME, double* CJ)
{
    ThreadCorvsimSimulator* s = current();
    if (!sameTime(*time, s->tInputs)) {
        s->ICALL[0] = 0;
        s->crossingEvaluated = 0;
        s->tInputs = *time;
    }
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    const double* scale = reals(s->xscale);
    const int n = s->NX;
    for (int i = 0; i < n; ++i) {
        x[i] = scale[i] * Y[i];
        if (mode == 1) xd[i] = scale[i] * YPRIME[i];
    }
    int status = 0;
    aadcbjSparse_(&s->IBLOCK, s->ICALL, time, x, mode == 1 ? xd : reals(s->savedXd),
                  reals(s->uBlock), CJ, VAL, ROW, COL, NNZ, &status);
    if (status != 0) return modelFailed(mode == 1 ? "AADSJ2" : "AADSJ1");
    for (int k = 0; k < *NNZ; ++k) {
        /* entries outside the states are the model's fault; leave them */
        if (ROW[k] < 0 || ROW[k] >= n || COL[k] < 0 || COL[k] >= n) continue;
        // CJ reaches only the diagonal entries in the list, so the pattern must contain each
        // diagonal position once, even where the model's own value is zero.
        if (mode == 1 && s->ftype == 0 && ROW[k] == COL[k]) VAL[k] -= *CJ;
        VAL[k] *= scale[COL[k]] / scale[ROW[k]];
    }
    return 0;
}

int aadsjSparse2_(int* NEQ, double* time, double* Y, double* YPRIME, double* VAL, int* ROW,
                  int* COL, int* NNZ, double* CJ, double* RPAR, int* IPAR)
{
    return aadsjSparse1_0_(1, NEQ, time, Y, VAL, ROW, COL, NNZ, RPAR, IPAR, YPRIME, CJ);
}

int aadsj1_(int* NEQ, double* time, double* Y, double* PD, int* NRPD, double* RPAR, int* IPAR)
{
    // Mode 0 reads neither YPRIME nor CJ in aadsj1_0_, so both may be null; the null CJ is passed
    // on to the model call.
    return aadsj1_0_(0, NEQ, time, Y, nullptr, PD, NRPD, nullptr, RPAR, IPAR);
}

// The form the DAE drivers take, with YPRIME and CJ in the argument list.
int aadsj2_(int* NEQ, double* time, double* Y, double* YPRIME, double* PD, int* NRPD, double* CJ,
            double* RPAR, int* IPAR)
{
    return aadsj1_0_(1, NEQ, time, Y, YPRIME, PD, NRPD, CJ, RPAR, IPAR);
}

// Uses the saved derivatives, whereas initializeData3 uses those of the value block; otherwise the
// two are alike.
void initializeData2(double time)
{
    ThreadCorvsimSimulator* s = current();
    initializeData1(&time, reals(s->xBlock), reals(s->savedXd), reals(s->uBlock), nullptr);
}

void initializeData3(double time)
{
    ThreadCorvsimSimulator* s = current();
    initializeData1(&time, reals(s->xBlock), reals(s->xdBlock), reals(s->uBlock), nullptr);
}

void kxInstallIntegratorHooks(void)
{
    // The installed hooks are copied and only four of them replaced, so hooks set elsewhere
    // survive.
    IntegratorKernelHooks hooks = *rpdKernelHooks();
    hooks.checkStepEvent = checkStepEvent;
    hooks.initializeData2 = initializeData2;
    hooks.initializeData3 = initializeData3;
    hooks.crossing = aadsfh_;
    rpdInstallKernelHooks(&hooks);
}

}  // extern "C"

/* ---- the integrators' calls: one row per method ------------------------------ */

#include "dassl.h"
#include "deabm.h"
#include "dopri.h"
#include "fixed_step.h"
#include "grk4t.h"
#include "idassl.h"
#include "mexx.h"
#include "nordsieck.h"
#include "odassl.h"

namespace {

/* The arrays of the current instance a driver call takes. */
struct DriverCall {
    ThreadCorvsimSimulator* s;
    double *y, *yp, *rtol, *atol, *rwork;
    int *iwork, *hcross, *jroot;
    double* rpar;
    int* ipar;
};

// Unlike reals, this gives the caller's substitute for an absent array, so a driver receives a
// valid address.
int* ints(KxWorkIndex index, int* none)
{
    return index ? static_cast<int*>(rsyWorkAddress(index, INTEGERS)) : none;
}

typedef int (*MethodCall)(DriverCall&);

// The argument run shared by the drivers. Time, return code and option arrays are those of the
// instance itself, so what an integrator writes to them is seen by the kernel directly.
#define KX_ODE_ARGS(c)                                                                         \
    &c.s->NX, &c.s->T, c.y, &c.s->TOUT, c.s->INFO, c.rtol, c.atol, c.s->RCONT, c.s->ICONT,    \
        &c.s->loop.IDID, c.rwork, &c.s->LRW, c.iwork, &c.s->LIW, c.rpar, c.ipar
#define KX_DAE_ARGS(c, neq)                                                                    \
    neq, &c.s->T, c.y, c.yp, &c.s->TOUT, c.s->INFO, c.rtol, c.atol, c.s->RCONT, c.s->ICONT,   \
        &c.s->loop.IDID, c.rwork, &c.s->LRW, c.iwork, &c.s->LIW, c.rpar, c.ipar
#define KX_ROOTS(c) aadsfh_, &c.s->NZ, c.hcross, c.jroot

int callDeabm(DriverCall& c) { return rpdoa1_(aadsff_, KX_ODE_ARGS(c)); }
// Serves both LSODE rows; INFO[15], set by aads14_ for method 3, tells them apart.
int callLsode(DriverCall& c) { return rpdob1_(aadsff_, KX_ODE_ARGS(c), aadsj1_); }
int callLsodar(DriverCall& c) { return rpdoc1_(aadsff_, KX_ODE_ARGS(c), aadsj1_, KX_ROOTS(c)); }
int callDopri5(DriverCall& c) { return rpdol1_(aadsff_, KX_ODE_ARGS(c)); }
int callDopri8(DriverCall& c) { return rpdom1_(aadsff_, KX_ODE_ARGS(c)); }
int callGrk4t(DriverCall& c) { return rpdor1_(aadsff_, KX_ODE_ARGS(c), aadsj1_); }
int callDassl(DriverCall& c)
{
    // The driver with a root finder is used only for models that declare crossing functions.
    if (c.s->NZMAX == 0) return rpdaa1_(aadsfd_, KX_DAE_ARGS(c, &c.s->NX), aadsj2_);
    return rpdab1_(aadsfd_, KX_DAE_ARGS(c, &c.s->NX), aadsj2_, KX_ROOTS(c));
}
// Takes the number of equations besides the number of states, since in this form the two can
// differ.
int callOdassl(DriverCall& c)
{
    if (c.s->NZMAX == 0) return rpdac1_(aadsfd_, &c.s->NEQH, KX_DAE_ARGS(c, &c.s->NX), aadsj2_);
    return rpdad1_(aadsfd_, &c.s->NEQH, KX_DAE_ARGS(c, &c.s->NX), aadsj2_, KX_ROOTS(c));
}
int callMexx(DriverCall& c) { return rpdae1_(aadsfe_, KX_DAE_ARGS(c, c.s->methodDims), aadsj1_); }
// Serves all four fixed-step rows, with the order taken from ICONT[2]. It receives the current and
// saved crossing values directly instead of the aadsfh_ callback.
int callFixedStep(DriverCall& c)
{
    ThreadCorvsimSimulator* s = c.s;
    return rpdof1_(aadsff_, &s->NX, &s->T, c.y, &s->TOUT, s->INFO, s->RCONT, s->ICONT, &s->loop.IDID,
                   c.rwork, &s->LRW, c.rpar, c.ipar, reals(s->zBlock), reals(s->savedZ), &s->NZ,
                   &s->nCrossing, &s->T0);
}
// Passes both residual callbacks, the ordinary one and the inline one.
int callIdassl(DriverCall& c)
{
    return d_rpdaa1__(aadsfd_, aadsfi_, KX_DAE_ARGS(c, c.s->methodDims), aadsj2_);
}

#undef KX_ODE_ARGS
#undef KX_DAE_ARGS
#undef KX_ROOTS

/* Method number - 1 to its driver call; numbers outside the table take the
 * first row. */
const MethodCall methodCalls[KX_METHODS] = {
    callDeabm,     callLsode,     callLsode,     callLsodar, callDopri5,
    callDopri8,    callGrk4t,     callDassl,     callOdassl, callMexx,
    callFixedStep, callFixedStep, callFixedStep, callFixedStep, callIdassl,
};

}  // namespace

// Runs the selected method on the instance's current arrays. aads13_ must have allocated its work
// arrays and aads14_ set its options before.
extern "C" int kxCallIntegrator(double* RPAR, int* IPAR)
{
    ThreadCorvsimSimulator* s = current();
    /* what the integrators read of the model and of the output-point logic */
    IntegratorModelForm& form = s->integrators.form;
    // These copies are renewed on every call, because the active groups and the event times can
    // change between calls.
    form.ftype = s->ftype;
    form.daeStateEquations = s->activeDIM12to20[0];
    form.daeGroupOffset = s->daeGroupOffset;
    form.daeColumnOffset = s->daeValueOffset;
    form.outputStopMode = s->eventState;
    form.outputStopTime[0] = s->tEvent;
    form.outputStopTime[1] = s->tEventStop;
    // Takes the place of absent integer arrays and has to live until the driver returns.
    int none[1] = {0};
    DriverCall c{s,
                 reals(s->yScaled),
                 reals(s->ypScaled),
                 reals(s->TolRel),
                 reals(s->TolAbs),
                 reals(s->RWORK),
                 ints(s->IWORK, none),
                 ints(s->HCROSS, none),
                 ints(s->JROOT, none),
                 RPAR,
                 IPAR};
    const int m = s->Algorithm;
    // A number outside the table falls back to the first row, as the table's comment says, so the
    // index stays in range.
    return methodCalls[m >= 1 && m <= KX_METHODS ? m - 1 : 0](c);
}
