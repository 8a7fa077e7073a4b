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

/* The description pass of routine B (iopt 2 to 5); with iopt 2 and a
 * step-event function in the host settings INFO(2) is 1 on entry. */
int aadcbb_(int* IDBLO, int* iopt, int* INFO, int* sizes, int* DIM, int* passthrough,
            double* x0, double* second, int* QiErr);
int aadcbs_(int* IDBLO, double* time, double* X, double* XD, double* U, double* nextTimeEvent,
            int* crossingSigns, int* ignored, int* QiErr);
int aadcbv_(int* IDBLO, int* icall, void* ignored1, double* time, double* X, double* XD,
            double* U, double* QZ, int* ignored2, double* nextTimeEvent, int* crossingSigns,
            void* ignored3, void* ignored4, int* status);
int aadcbp_(int* IDBLO, void* a1, void* a2, void* a3, void* a4, void* a5, int* QiErr);

/* Block names: the one block is "kxblock ". */
int aadcai_(const char* name, int* IDBLO, int* error, int namelen);
int aadcad_(void* a, void* b, char* name, int* IDBLO, int* error, int namelen);
int aadcan_(const int* IDBLO, char* name, int* error, int namelen);
/* The eleven routine names of the block into names (count entries). */
int aadcas_(const int* IDBLO, char* names, const int* count, int* error, int namelen);

/* The integrators' step-event query: flags(3) := the pending step event. */
int checkStepEvent(int* flags);
/* The model's initial data at time with these vectors; nx <= 0 does nothing
 * and returns nx. */
int initializeData1(double* time, double* X, double* XD, double* U, void* spare);

#ifdef __cplusplus
}
#endif

#endif /* KXBLOCKS_H */
