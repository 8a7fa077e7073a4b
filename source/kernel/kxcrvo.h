/* kxcrvo: the adapters that turn each kernel request into one call of the
 * model's block entry kxblock_ at the right demand level, and pick the
 * requested part out of the block real work array (F, Y, W, QZ, DUSER; the
 * integer work array holds nx, ny, nw, nqz, then IUSER). Reached only through
 * the block-call wrappers of kxblocks. Process-wide state: the parameter
 * update function (none until installed). */
#ifndef KXCRVO_H
#define KXCRVO_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Demand levels of kxblock_. */
enum {
    KX_DEMAND_INIT = 0,
    KX_DEMAND_OUTPUTS = 1,
    KX_DEMAND_DERIVATIVES = 2,
    KX_DEMAND_OUTPUT_POINT = 3,
    KX_DEMAND_CROSSING = 4,
    KX_DEMAND_EVENT = 5,
    KX_DEMAND_TERMINAL = 7
};

/* The start call: the model's initialisation (level 0, icall -1), its next
 * time event into nextTimeEvent[0] and the crossing signs +1, -1, ... */
int kxblocks_(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
              double* nextTimeEvent, int* crossingSigns, int* ignored, double* RW, int* IW,
              char** CUSER, int* QiErr);
/* The event call (level 5); status 1 event handled, 0 informational, 2
 * error, 3 terminate. */
int kxblockv_(int* icall, void* ignored1, double* time, double* X, double* XD, double* U,
              double* DP, int* IP, int* LP, double* QZ, int* ignored2, double* nextTimeEvent,
              int* crossingSigns, void* ignored3, void* ignored4, double* RW, int* IW,
              char** CUSER, int* status);
int kxblockg_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* Y, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockf_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* out, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockk_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* W, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockh_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* QZ, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockt_(int* terminal, double* time, double* X, double* XD, double* U, double* DP,
              int* IP, int* LP, double* Y, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockjAdvanced_(int* icall, double* time, double* X, double* XD, double* U, double* DP,
                      int* IP, int* LP, double* CJ, double* A, int* nA, double* B, int* nB,
                      double* C, int* nC, double* D, double* RW, int* IW, char** CUSER,
                      int* QiErr);
int kxblockj_(int* icall, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* CJ, double* A, int* nA, double* RW, int* IW, char** CUSER,
              int* QiErr);
int kxblockjSparse_(int* icall, double* time, double* X, double* XD, double* U, double* DP,
                    int* IP, int* LP, double* CJ, double* values, int* rows, int* columns,
                    int* count, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockc_(int* close, double* RW, int* IW, char** CUSER, int* QiErr);
int kxblockp_(double* DP, int* IP, int* LP, void* a1, void* a2, void* a3, void* a4, void* a5,
              double* RW, int* IW);

/* Element 3 of flags := the pending step event IUSER[6], which is cleared. */
int checkStepEvent2(int* flags, int* IW);
/* The model's initial-data routine (kind 1, flags 0 and 0, final flag 1). */
int initializeData0(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    void* spare, double* RW, int* IW, char** CUSER);
/* Splits V by the counts n(1..3) into B, A and C, in this order. */
int get_kxmodel_variables(double* A, double* B, double* C, const double* V, const int* n);

/* The block entry the adapters call: kxblock_ unless another one with its
 * arguments is installed (null restores kxblock_); for tests of the demand
 * and call levels and of the status mappings. */
typedef void (*KxBlockEntry)(int* idemand, int* icall, double* time, double* X, double* XD,
                             double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                             double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                             int* QiErr);
void kxSetBlockEntry(KxBlockEntry entry);

typedef int (*KxUpdateParameters)(double* time, double* X, double* XD, double* U, double* DP);
void setUpdateParametersCB(KxUpdateParameters f);
KxUpdateParameters kxUpdateParametersCB(void);

#ifdef __cplusplus
}
#endif

#endif /* KXCRVO_H */
