/* kxcrvo: the adapters that turn each kernel request into one call of the
 * model's block entry kxblock_ at the right demand level, and pick the
 * requested part out of the block real work array (F, Y, W, QZ, DUSER; the
 * integer work array holds nx, ny, nw, nqz, then IUSER). Reached only through
 * the block-call wrappers of kxblocks. Process-wide state: the parameter
 * update function (none until installed). */
#ifndef KXCRVO_H
#define KXCRVO_H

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

/* The interactive console's poll; answers 0 while no console is enabled. */
int kx_res_int_poll(int nfev, int n, const double* x, const char* const* names);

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

typedef int (*KxUpdateParameters)(double* time, double* X, double* XD, double* U, double* DP);
void setUpdateParametersCB(KxUpdateParameters f);
KxUpdateParameters kxUpdateParametersCB(void);

#ifdef __cplusplus
}
#endif

#endif /* KXCRVO_H */
