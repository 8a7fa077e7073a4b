/* kxblocks: the block-call wrappers. */
#include "kxblocks.h"

#include <cstring>

#include "kxaux.h"
#include "kxblock5.h"
#include "kxblocksetup.h"
#include "kxcrvo.h"
#include "kxerr.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace {

// Blank-padded to the eight characters that aadcai_ and aadcan_ pass as the table width; another
// width would make the lookup read across names.
const char blockNames[] = "kxblock ";

/* The model's arrays in the current instance. */
struct ModelArrays {
    double* DP;
    int* IP;
    int* LP;
    double* RW;
    int* IW;
    char** CUSER;
};

// Index 0 means that no array exists and yields null, which checkStepEvent and initializeData1
// test for. The type code (1 integers, 3 doubles, 4 pointer slots) must be the one the array was
// allocated with.
template <typename T> T* work(KxWorkIndex index, int type)
{
    return index ? static_cast<T*>(rsyWorkAddress(index, type)) : nullptr;
}

// Resolves all six addresses afresh on each call and caches none, so a wrapper follows a change of
// the current instance and sees an array as soon as aadcei_ has stored its index. Early in the
// set-up the indices are still 0 and the model gets null pointers.
ModelArrays arrays()
{
    const ThreadCorvsimSimulator* instance = corvsimGetThreadData();
    return ModelArrays{work<double>(instance->dpIndex, 3), work<int>(instance->ipIndex, 1),
                       work<int>(instance->lpIndex, 1),   work<double>(instance->rwIndex, 3),
                       work<int>(instance->iwIndex, 1),   work<char*>(instance->cuserIndex, 4)};
}

/* Only block 1 exists; anything else never reaches the model. */
bool known(const int* IDBLO, int* status)
{
    *status = 0;
    if (*IDBLO == 1) return true;
    // The refused number goes into the message. The wrappers return 0 in this case too, so a
    // caller learns of the refusal from status 999 alone.
    const int ints[1] = {*IDBLO};
    kx_error_valn(2, "KXBLOCK", "Desired KXblock number doesn't exist.\nKXBLOCK %d\n", nullptr, 0,
                  ints, 1, nullptr, 0, 0);
    *status = 999;
    return false;
}

typedef int (*Evaluation)(int*, double*, double*, double*, double*, double*, int*, int*, double*,
                          double*, int*, char**, int*);

// Shared path of routines F, G, H, K and T, whose adapters have one signature and differ in what
// they write to out. On an unknown block out stays untouched.
int forward(Evaluation adapter, int* IDBLO, int* icall, double* time, double* X, double* XD,
            double* U, double* out, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    const ModelArrays m = arrays();
    adapter(icall, time, X, XD, U, m.DP, m.IP, m.LP, out, m.RW, m.IW, m.CUSER, QiErr);
    return 0;
}

}  // namespace

extern "C" {

int aadcbc_(int* IDBLO, int* close, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    const ModelArrays m = arrays();
    kxblockc_(close, m.RW, m.IW, m.CUSER, QiErr);
    return 0;
}

int aadcbf_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* F,
            int* QiErr)
{
    return forward(kxblockf_, IDBLO, icall, time, X, XD, U, F, QiErr);
}

int aadcbg_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* Y,
            int* QiErr)
{
    return forward(kxblockg_, IDBLO, icall, time, X, XD, U, Y, QiErr);
}

int aadcbh_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* QZ,
            int* QiErr)
{
    return forward(kxblockh_, IDBLO, icall, time, X, XD, U, QZ, QiErr);
}

int aadcbk_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* W,
            int* QiErr)
{
    return forward(kxblockk_, IDBLO, icall, time, X, XD, U, W, QiErr);
}

int aadcbt_(int* IDBLO, int* terminal, double* time, double* X, double* XD, double* U, double* Y,
            int* QiErr)
{
    // The terminal flag travels in the icall position of the common signature.
    return forward(kxblockt_, IDBLO, terminal, time, X, XD, U, Y, QiErr);
}

int aadcbjAdvanced_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U,
                    double* CJ, double* A, int* nA, double* B, int* nB, double* C, int* nC,
                    double* D, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    const ModelArrays m = arrays();
    // The matrices and their sizes sit between the parameter arrays and the work arrays, an order
    // that forward's signature cannot express.
    kxblockjAdvanced_(icall, time, X, XD, U, m.DP, m.IP, m.LP, CJ, A, nA, B, nB, C, nC, D, m.RW,
                      m.IW, m.CUSER, QiErr);
    return 0;
}

int aadcbj_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* CJ,
            double* A, int* nA, int* QiErr)
{
    // One zero serves as the size of both B and C, which go in as null together with D, so that
    // this call asks for CJ and A alone.
    int none = 0;
    return aadcbjAdvanced_(IDBLO, icall, time, X, XD, U, CJ, A, nA, nullptr, &none, nullptr,
                           &none, nullptr, QiErr);
}

int aadcbjSparse_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U,
                  double* CJ, double* values, int* rows, int* columns, int* count, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    const ModelArrays m = arrays();
    kxblockjSparse_(icall, time, X, XD, U, m.DP, m.IP, m.LP, CJ, values, rows, columns, count,
                    m.RW, m.IW, m.CUSER, QiErr);
    return 0;
}

int aadcbb_(int* IDBLO, int* iopt, int* INFO, int* sizes, int* DIM, int* passthrough,
            double* x0, double* second, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    // Has to precede the adapter call so that routine B finds the flag on entry. aadcei_ zeroes
    // INFO just before its option 2 call, so the flag cannot be set by that caller.
    if (*iopt == 2 && corvsimGetThreadData()->hostSettings.stepEventFunction) INFO[1] = 1;
    const ModelArrays m = arrays();
    kxblockb_(iopt, INFO, sizes, DIM, passthrough, x0, second, m.DP, m.IP, m.LP, m.RW, m.IW,
              m.CUSER, QiErr);
    return 0;
}

int aadcbs_(int* IDBLO, double* time, double* X, double* XD, double* U, double* nextTimeEvent,
            int* crossingSigns, int* ignored, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    const ModelArrays m = arrays();
    kxblocks_(time, X, XD, U, m.DP, m.IP, m.LP, nextTimeEvent, crossingSigns, ignored, m.RW, m.IW,
              m.CUSER, QiErr);
    return 0;
}

int aadcbv_(int* IDBLO, int* icall, void* ignored1, double* time, double* X, double* XD,
            double* U, double* QZ, int* ignored2, double* nextTimeEvent, int* crossingSigns,
            void* ignored3, void* ignored4, int* status)
{
    if (!known(IDBLO, status)) return 0;
    const ModelArrays m = arrays();
    kxblockv_(icall, ignored1, time, X, XD, U, m.DP, m.IP, m.LP, QZ, ignored2, nextTimeEvent,
              crossingSigns, ignored3, ignored4, m.RW, m.IW, m.CUSER, status);
    return 0;
}

int aadcbp_(int* IDBLO, void* a1, void* a2, void* a3, void* a4, void* a5, int* QiErr)
{
    if (!known(IDBLO, QiErr)) return 0;
    const ModelArrays m = arrays();
    // This adapter takes neither a status nor the slot array, so QiErr carries just the result of
    // the block check.
    kxblockp_(m.DP, m.IP, m.LP, a1, a2, a3, a4, a5, m.RW, m.IW);
    return 0;
}

int aadcai_(const char* name, int* IDBLO, int* error, int namelen)
{
    const int count = 1;
    // The final 8 is the width of one entry in blockNames, while namelen is the caller's own
    // width.
    aadca1_(name, IDBLO, blockNames, &count, error, namelen, 8);
    return 0;
}

int aadcad_(void*, void*, char* name, int* IDBLO, int* error, int namelen)
{
    // The answer is a blank name and block 0. The length test matters because a negative length
    // converted to size_t would become a huge count.
    if (namelen > 0) std::memset(name, ' ', static_cast<size_t>(namelen));
    *IDBLO = 0;
    *error = 0;
    return 0;
}

int aadcan_(const int* IDBLO, char* name, int* error, int namelen)
{
    const int count = 1;
    aadca2_(IDBLO, name, blockNames, &count, error, namelen, 8);
    return 0;
}

int aadcas_(const int* IDBLO, char* names, const int* count, int* error, int namelen)
{
    // Names of eight characters run together without separators; routine k (from 0) starts at 8*k,
    // so k = 2 gives offset 16, "kxblockF". A new name needs the same width and a matching change
    // of the routines count below.
    static const char routineNames[] =
        "kxblockBkxblockCkxblockFkxblockGkxblockHkxblockJkxblockKkxblockPkxblockSkxblockTkxblockV";
    const int blocks = 1, routines = 11;
    aadca3_(IDBLO, names, count, &blocks, routineNames, &routines, error, namelen, 8);
    return 0;
}

int checkStepEvent(int* flags)
{
    // Without an integer work array flags is left as the caller set it, so the caller must
    // initialise it.
    int* IW = arrays().IW;
    if (IW) checkStepEvent2(flags, IW);
    return 0;
}

int initializeData1(double* time, double* X, double* XD, double* U, void*)
{
    const ModelArrays m = arrays();
    // IW[0] holds the state count. A missing array returns 0, and a count of zero or less is
    // returned unchanged without calling the model.
    if (!m.IW || m.IW[0] <= 0) return m.IW ? m.IW[0] : 0;
    // This is entry 4 of the part that basicI addresses, since aadcei_ sets basicI four integers
    // into IW. It is set before initializeData0 receives the same array.
    m.IW[4 + 4] = 1;
    return initializeData0(time, X, XD, U, m.DP, m.IP, m.LP, nullptr, m.RW, m.IW, m.CUSER);
}

}  // extern "C"
