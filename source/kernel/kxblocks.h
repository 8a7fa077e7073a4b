/* kxblocks: the block-call wrappers through which all kernel code reaches the
 * model. A wrapper checks the block identifier (the kernel knows one block,
 * 1, "kxblock "), adds the model's parameter and work arrays of the current
 * instance and forwards to the adapter of kxcrvo. Also the step-event query
 * of the integrators and the model-data initialisation. No state. */
#ifndef KXBLOCKS_H
#define KXBLOCKS_H

#ifdef __cplusplus
extern "C" {
#endif

int aadcbc_(int* IDBLO, int* close, int* QiErr);
int aadcbf_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* F,
            int* QiErr);
int aadcbg_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* Y,
            int* QiErr);
int aadcbh_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* QZ,
            int* QiErr);
int aadcbk_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* W,
            int* QiErr);
int aadcbt_(int* IDBLO, int* terminal, double* time, double* X, double* XD, double* U, double* Y,
            int* QiErr);
int aadcbjAdvanced_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U,
                    double* CJ, double* A, int* nA, double* B, int* nB, double* C, int* nC,
                    double* D, int* QiErr);
int aadcbj_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U, double* CJ,
            double* A, int* nA, int* QiErr);
int aadcbjSparse_(int* IDBLO, int* icall, double* time, double* X, double* XD, double* U,
                  double* CJ, double* values, int* rows, int* columns, int* count, int* QiErr);

/* The integrators' step-event query: flags(3) := the pending step event. */
int checkStepEvent(int* flags);
/* The model's initial data at time with these vectors; nx <= 0 does nothing
 * and returns nx. */
int initializeData1(double* time, double* X, double* XD, double* U, void* spare);

#ifdef __cplusplus
}
#endif

#endif /* KXBLOCKS_H */
