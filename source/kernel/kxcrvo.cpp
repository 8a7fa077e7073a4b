/* kxcrvo: adapters from the kernel's requests onto the model's block entry. */
#include "kxcrvo.h"

#include <cstddef>

#include "delay.h"
#include "kxaux.h"
#include "kxblock5.h"
#include "kxconsole.h"
#include "kximpulse.h"
#include "kxruntime.h"
#include "mess.h"

// Adapts each kind of kernel request to a single entry function that computes a model up to a
// requested demand level. The adapters locate the model's arrays inside the caller's real and
// integer work arrays, run the entry, and copy the requested part out. Outputs, derivatives and
// crossing functions skip the run when icall[0] shows that their level has already been reached,
// so those results must stay in the work array between requests. Start and event requests also
// exchange the next time event through DUSER[2] and handle impulses. The entry pointer and the
// parameter update function are shared by the whole process, while simulator state is fetched per
// thread.
extern "C" void initializeData(double* time, double* X, double* XD, double* U, double* DP,
                               int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                               double* DUSER, int* IUSER, char** CUSER, int kind, int initial,
                               int event, int flag);

namespace {

// While this is null, the event adapter serves pending requests itself; once set, the function
// replaces that path completely.
KxUpdateParameters updateParametersCallBack_ = nullptr;
// Must never be null, because call() uses it unchecked; kxSetBlockEntry keeps this true by turning
// null into kxblock_.
KxBlockEntry blockEntry = kxblock_;

/* DUSER[2] when the model has no next time event. */
const double noTimeEvent = 1e37;

/* The five parts of the block real work array and IUSER, from the counts at
 * the head of the integer work array. */
struct BlockParts {
    // Lengths of F, Y, W and QZ, in elements. DUSER has no count here, so nothing in this struct
    // bounds it.
    int nx, ny, nw, nqz;
    double *F, *Y, *W, *QZ, *DUSER;
    int* IUSER;
};

// Computes views only: nothing is copied or allocated, so the pointers last as long as RW and IW.
// With counts 2, 3, 4 and 2, F starts at RW[0], Y at RW[2], W at RW[5], QZ at RW[9] and DUSER at
// RW[11]; IUSER follows the four counts at IW[4].
BlockParts parts(double* RW, int* IW)
{
    BlockParts p;
    p.nx = IW[0], p.ny = IW[1], p.nw = IW[2], p.nqz = IW[3];
    p.F = RW;
    p.Y = p.F + p.nx;
    p.W = p.Y + p.ny;
    p.QZ = p.W + p.nw;
    p.DUSER = p.QZ + p.nqz;
    p.IUSER = IW + 4;
    return p;
}

/* The run-setting blocks as registered, else the block's own. */
double* registeredD(const BlockParts& p)
{
    double* d = getBasicDCorvsimStruct();
    return d ? d : p.DUSER;
}

int* registeredI(const BlockParts& p)
{
    int* i = getBasicICorvsimStruct();
    return i ? i : p.IUSER;
}

// Takes demand by value and passes the address of that copy, so the entry cannot change the
// caller's demand. In contrast, icall is the caller's own and may come back changed.
void call(int demand, int* icall, double* time, double* X, double* XD, double* U, double* DP,
          int* IP, int* LP, const BlockParts& p, char** CUSER, int* QiErr)
{
    blockEntry(&demand, icall, time, X, XD, U, DP, IP, LP, p.F, p.Y, p.W, p.QZ, p.DUSER, p.IUSER,
               CUSER, QiErr);
}

void copy(double* to, const double* from, int n)
{
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

void poll() { kx_res_int_poll(-1, 0, nullptr, nullptr); }

/* The Jacobian evaluations: the model fills the buffers installed in the
 * template while it evaluates the derivatives from scratch. */
void jacobianCall(double* A, double* B, double* C, double* D, int nA, int nB, int nC,
                  double* values, int* rows, int* columns, int count, double* time, double* X,
                  double* XD, double* U, double* DP, int* IP, int* LP, double* RW, int* IW,
                  char** CUSER, int* QiErr)
{
    const BlockParts p = parts(RW, IW);
    SetCorvaneJacobianPointers(nullptr, A, B, C, D, nA, nB, nC, values, rows, columns, count);
    // A local level of 0 forces a new evaluation whatever the caller has already computed;
    // otherwise the installed buffers might not be filled.
    int fresh = 0;
    call(KX_DEMAND_DERIVATIVES, &fresh, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
    // The buffers belong to the caller, so they are taken out before returning; a later ordinary
    // derivative call would otherwise still find them installed.
    SetCorvaneJacobianPointers(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                               nullptr, nullptr, 0);
    poll();
}

}  // namespace

extern "C" {

int kxblocks_(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
              double* nextTimeEvent, int* crossingSigns, int*, double* RW, int* IW,
              char** CUSER, int* QiErr)
{
    ThreadCorvsimSimulator* instance = corvsimGetThreadData();
    const BlockParts p = parts(RW, IW);
    // Set before the model runs, so that a model which schedules nothing reports 1e37 when the
    // value is read back below.
    registeredD(p)[2] = noTimeEvent;
    poll();
    instance->impulseActive = 1;
    // The model's initialisation starts with F holding the caller's XD.
    copy(p.F, XD, p.nx);
    int icall = -1;
    call(KX_DEMAND_INIT, &icall, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
    // These codes do not count as a failed start: -998 and -993 become 0, while -996 stays and is
    // reported below. -999 is handled separately.
    if (*QiErr == -998 || (*QiErr >= -995 && *QiErr <= -990)) *QiErr = 0;
    if (*QiErr == -999) {
        // A nonzero element 10 lets the run go on despite a terminate at the start; otherwise -999
        // is left for the caller.
        if (registeredI(p)[10] != 0) {
            CorvsimMessage("Ignoring terminate at starting point and continuing simulating.");
            *QiErr = 0;
        }
        else {
            CorvsimMessage("Error: Terminate command at starting point.");
        }
    }
    else if (*QiErr != 0) {
        CorvsimMessage("Error: Integrator failed to start model.");
    }
    nextTimeEvent[0] = registeredD(p)[2];
    // Fills the signs in pairs: nqz = 4 gives 1, -1, 1, -1. With an odd nqz the last element is
    // not written.
    for (int k = 1; k <= p.nqz / 2; ++k) crossingSigns[2 * k - 2] = 1, crossingSigns[2 * k - 1] = -1;
    poll();
    if (instance->Corvane_totalImpulses != 0)
        HandleImpulses(time, X, XD, U, DP, IP, LP, p.F, p.Y, p.W, p.QZ, p.DUSER, p.IUSER, CUSER,
                       QiErr, 1);
    instance->impulseActive = 0;
    return 0;
}

// Runs the model at event level, at most twice: a first -998 leads to one pass of initialisation,
// and a second -998 is taken as a handled event. The last code then becomes the status: 0 and
// -994, -992, -991, -990 give 1, -995 and -993 give 0, -999 gives 3, and other codes give 2.
int kxblockv_(int* icall, void*, double* time, double* X, double* XD, double* U, double* DP,
              int* IP, int* LP, double*, int*, double* nextTimeEvent, int*, void*, void*,
              double* RW, int* IW, char** CUSER, int* status)
{
    ThreadCorvsimSimulator* instance = corvsimGetThreadData();
    const BlockParts p = parts(RW, IW);
    icall[0] = 0;
    int demand = KX_DEMAND_EVENT;
    int local = 0;
    for (bool restarted = false;;) {
        registeredD(p)[2] = noTimeEvent;
        instance->impulseActive = 1;
        if (updateParametersCallBack_) {
            // A nonzero result from the update function is recorded by counting up IUSER[8].
            if (updateParametersCallBack_(time, X, XD, U, DP) != 0) ++p.IUSER[8];
        }
        else if (instance->requestState > 1) {
            // The state is 0 while the request is handled and 1 afterwards, so the same request
            // does not pass the test above again on the restart pass.
            instance->requestState = 0;
            ReceiveAndHandleRequest(time, X, DP, p.W);
            instance->requestState = 1;
        }
        local = 0;
        call(demand, icall, time, X, XD, U, DP, IP, LP, p, CUSER, &local);
        // Read after each pass, so after a restart the time event comes from the initialisation
        // pass.
        nextTimeEvent[0] = registeredD(p)[2];
        *status = 1;
        if (local != -998) break;
        local = 0;
        /* the model asked to reset its states: start it once more, once */
        if (restarted) break;
        restarted = true;
        // The same pair as in kxblocks_: demand 0 with icall -1 marks a start.
        icall[0] = -1;
        demand = KX_DEMAND_INIT;
    }
    if (local == -995 || local == -993) {
        *status = 0;
        // Only for grid 1: -995 stores 2 and -993 stores 1.
        if (instance->grid == 1) instance->noRestartEvent = local == -995 ? 2 : 1;
    }
    else if (local == -999) {
        *status = 3;
    }
    else if (local != 0 && !(local >= -995 && local <= -990)) {
        *status = 2;
    }
    // Also reached after a second -998, since local was cleared before leaving the loop.
    if (local == 0 && instance->Corvane_totalImpulses != 0)
        HandleImpulses(time, X, XD, U, DP, IP, LP, p.F, p.Y, p.W, p.QZ, p.DUSER, p.IUSER, CUSER,
                       &local, 0);
    registeredI(p)[6] = 0;
    instance->impulseActive = 0;
    return 0;
}

// Copies Y whether or not the model had to run; with no outputs, neither happens and QiErr is left
// untouched.
int kxblockg_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* Y, double* RW, int* IW, char** CUSER, int* QiErr)
{
    const BlockParts p = parts(RW, IW);
    if (p.ny > 0 && icall[0] < KX_DEMAND_OUTPUTS) {
        call(KX_DEMAND_OUTPUTS, icall, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
        copy(Y, p.Y, p.ny);
    }
    else if (p.ny > 0) {
        copy(Y, p.Y, p.ny);
    }
    poll();
    return 0;
}

int kxblockf_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* out, double* RW, int* IW, char** CUSER, int* QiErr)
{
    const BlockParts p = parts(RW, IW);
    // A nonzero icall[2] makes this a step event query: the answer replaces icall[2], and neither
    // out nor the derivatives are touched.
    if (icall[2] != 0) {
        checkStepEvent2(icall, IW);
        return 0;
    }
    if (p.nx > 0) {
        if (icall[0] < KX_DEMAND_DERIVATIVES)
            call(KX_DEMAND_DERIVATIVES, icall, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
        const ThreadCorvsimSimulator* instance = corvsimGetThreadData();
        /* descriptor forms: the first part of F is the residual F - XD */
        const int nf1 = instance->ftype != 0 ? instance->DIM12to20[0] : 0;
        // With ftype set, DIM12to20[0] = 2 and nx = 3, out becomes F[0] - XD[0], F[1] - XD[1],
        // F[2].
        for (int i = 0; i < p.nx; ++i) out[i] = i < nf1 ? p.F[i] - XD[i] : p.F[i];
    }
    else if (p.nqz > 0) {
        // A model without states but with crossing functions still gets one defined value, so out
        // needs room for one element.
        out[0] = 0.0;
    }
    poll();
    return 0;
}

// Runs the model on every request, without looking at icall first. The controlling program is
// asked only if the model reported no error and the simulator is not embedded, so a model error is
// never replaced by -999.
int kxblockk_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* W, double* RW, int* IW, char** CUSER, int* QiErr)
{
    const BlockParts p = parts(RW, IW);
    call(KX_DEMAND_OUTPUT_POINT, icall, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
    copy(W, p.W, p.nw);
    /* A stop asked for by the controlling program ends the run as the model's
     * own terminate would, not as a runtime error. */
    if (*QiErr == 0 && !corvsimGetThreadData()->embedded && atoutputpoint_(time) != 0)
        *QiErr = -999;
    poll();
    return 0;
}

int kxblockh_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* QZ, double* RW, int* IW, char** CUSER, int* QiErr)
{
    const BlockParts p = parts(RW, IW);
    // A nonzero IUSER[5] requests the evaluation even when there are no crossing functions to
    // copy.
    if ((p.nqz > 0 || p.IUSER[5] != 0) && icall[0] < KX_DEMAND_CROSSING)
        call(KX_DEMAND_CROSSING, icall, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
    copy(QZ, p.QZ, p.nqz);
    poll();
    return 0;
}

int kxblockt_(int* terminal, double* time, double* X, double* XD, double* U, double* DP,
              int* IP, int* LP, double* Y, double* RW, int* IW, char** CUSER, int* QiErr)
{
    const BlockParts p = parts(RW, IW);
    if (*terminal == 1) {
        // There is no icall among the arguments, so a local 0 makes the model evaluate from the
        // beginning.
        int fresh = 0;
        call(KX_DEMAND_TERMINAL, &fresh, time, X, XD, U, DP, IP, LP, p, CUSER, QiErr);
        copy(Y, p.Y, p.ny);
    }
    poll();
    return 0;
}

int kxblockjAdvanced_(int*, double* time, double* X, double* XD, double* U, double* DP, int* IP,
                      int* LP, double*, double* A, int* nA, double* B, int* nB, double* C,
                      int* nC, double* D, double* RW, int* IW, char** CUSER, int* QiErr)
{
    // A null count pointer is passed on as size 0.
    jacobianCall(A, B, C, D, nA ? *nA : 0, nB ? *nB : 0, nC ? *nC : 0, nullptr, nullptr, nullptr,
                 0, time, X, XD, U, DP, IP, LP, RW, IW, CUSER, QiErr);
    return 0;
}

int kxblockj_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* CJ, double* A, int* nA, double* RW, int* IW, char** CUSER,
              int* QiErr)
{
    // Only A is wanted: B, C and D go as null with size 0.
    int none = 0;
    return kxblockjAdvanced_(icall, time, X, XD, U, DP, IP, LP, CJ, A, nA, nullptr, &none,
                             nullptr, &none, nullptr, RW, IW, CUSER, QiErr);
}

int kxblockjSparse_(int*, double* time, double* X, double* XD, double* U, double* DP, int* IP,
                    int* LP, double*, double* values, int* rows, int* columns, int* count,
                    double* RW, int* IW, char** CUSER, int* QiErr)
{
    // Unlike the dense counts, count is read without a null test and must point to a value.
    jacobianCall(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, values, rows, columns, *count, time,
                 X, XD, U, DP, IP, LP, RW, IW, CUSER, QiErr);
    return 0;
}

int kxblockc_(int*, double*, int*, char**, int*)
{
    const CorvsimHostSettings& settings = corvsimGetThreadData()->hostSettings;
    // Above level 1 closing is left to the host, and without a closeFunction nothing is closed
    // here.
    if (settings.level > 1) {
        if (settings.closeFunction) settings.closeFunction();
    }
    else {
        delayBuffersClose();
    }
    return 0;
}

int kxblockp_(double*, int*, int*, void*, void*, void*, void*, void*, double*, int*) { return 0; }

int checkStepEvent2(int* flags, int* IW)
{
    // Must match the IUSER offset in parts().
    int* IUSER = IW + 4;
    flags[2] = IUSER[6];
    // Cleared once read, so a pending event is reported a single time.
    IUSER[6] = 0;
    return 0;
}

int initializeData0(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    void*, double* RW, int* IW, char** CUSER)
{
    const BlockParts p = parts(RW, IW);
    // Calls the routine directly, so an entry installed with kxSetBlockEntry is not used here.
    initializeData(time, X, XD, U, DP, IP, LP, p.F, p.Y, p.W, p.QZ, p.DUSER, p.IUSER, CUSER, 1, 0,
                   0, 1);
    return 0;
}

// The order in V differs from the argument order: with n = 2, 1, 3, B takes V[0] and V[1], A takes
// V[2], and C takes V[3] to V[5].
int get_kxmodel_variables(double* A, double* B, double* C, const double* V, const int* n)
{
    for (int i = 0; i < n[0]; ++i) B[i] = V[i];
    for (int i = 0; i < n[1]; ++i) A[i] = V[n[0] + i];
    for (int i = 0; i < n[2]; ++i) C[i] = V[n[0] + n[1] + i];
    return 0;
}

void kxSetBlockEntry(KxBlockEntry entry) { blockEntry = entry ? entry : kxblock_; }

void setUpdateParametersCB(KxUpdateParameters f) { updateParametersCallBack_ = f; }
KxUpdateParameters kxUpdateParametersCB(void) { return updateParametersCallBack_; }

}  // extern "C"
