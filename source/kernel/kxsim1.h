/* kxsim1: the integration methods as the kernel sees them, and the model
 * evaluations handed to the integrators.
 *
 * The method routine aads11_0_ holds everything the kernel knows about the
 * fifteen methods (names, properties, descriptions, work-array sizes, option
 * vector); its entries aads11_ .. aads19_ act on the current instance. The
 * callbacks convert between the integrators' scaled states y = x / xscale and
 * the model's variables and reach the model only through the block-call
 * wrappers (kxblocks). Process-wide state: none; all of it lives in the
 * current instance block. */
#ifndef KXSIM1_H
#define KXSIM1_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KX_METHODS = 15 };

/* Method names, 8 characters each, blank-padded, method 1 first. */
extern const char kxMethodNames[KX_METHODS * 8 + 1];

/* Properties of method m (1..15) in table order: model form, crossing
 * functions, h0/hmax/ordmax honoured, hmin honoured, Jacobian used, order
 * (negative: variable up to its magnitude), residual form, fixed step. */
typedef struct KxMethodProperties {
    int form, root, mod, smin, jac, order, residual, fixed;
} KxMethodProperties;
const KxMethodProperties* kxMethodProperties(int method);
/* One-line description of method m; m outside 2..15 gives the first. */
const char* kxMethodDescription(int method);
/* Work-array lengths of the current instance's method, without allocating. */
void kxMethodWorkLengths(int* liw, int* lrw);

/* The method routine; entry 0..8 selects aads11_ .. aads19_ (any other acts
 * as 0). iarg: stiffness hint (0), ignored (1), index out (5), method number
 * (7). name, mode and namelen: entry 7 only. */
int aads11_0_(int entry, int* iarg, char* name, int* mode, int* ierr, int namelen);
int aads11_(int* stiff, int* ierr);
int aads12_(int* ignored, int* ierr);
int aads13_(int* ierr);
int aads14_(int* ierr);
int aads15_(void);
int aads16_(KxWorkIndex* index, int* ierr);
int aads17_(void);
int aads18_(int* method, char* name, int* mode, int* ierr, int namelen);
int aads19_(void);

/* Opens the simulation block: block number, a pass-through integer for the
 * block defaults, the block name; ierr 0, or 1 after a failed set-up. */
int aadsbb_(int* IBLOCK, int* passthrough, const char* name, int* ierr, int namelen);
/* The set-up from the block's INFO(3), DIM(20), experiment reals R(8) and
 * method integers M(6). */
int aadsb1_(int* blockInfo, int* DIM, double* R, int* M, int* ierr);
/* Releases the signal vector and its saved copy. */
void asdsbr_Signals(void);
/* Releases what the block set-up and the run preparation allocated. */
int aadsbr_(void);

/* ---- callbacks of the integrators ------------------------------------------ */

int aadsff_(int* A, double* time, double* Y, double* YDOT, double* RPAR, int* IPAR);
int aadsfd_(int* A, double* time, double* Y, double* YPRIME, double* DELTA, int* IRES,
            double* RPAR, int* IPAR);
/* Right-hand side of the extrapolation method: B holds its three requests. */
int aadsfe_(int* A, int* B, double* time, double* Y, double* F, double* RPAR, int* IPAR);
/* Inline integration: X unscaled, XDV and WITER in and out. */
int aadsfi_(int* A, double* time, double* X, double* XDV, double* WITER, int* nwiter, int* IRES,
            double* RPAR, int* IPAR);
/* Sparse Jacobian (mode 0) or iteration matrix (mode 1) in triplets with
 * 0-based rows and columns. */
int aadsjSparse1_0_(int mode, int* NEQ, double* time, double* Y, double* VAL, int* ROW, int* COL,
                    int* NNZ, double* RPAR, int* IPAR, double* YPRIME, double* CJ);
int aadsjSparse2_(int* NEQ, double* time, double* Y, double* YPRIME, double* VAL, int* ROW,
                  int* COL, int* NNZ, double* CJ, double* RPAR, int* IPAR);
int aadsfh_(int* NEQ, double* time, double* Y, double* G, double* RPAR, int* IPAR);
/* mode 0: the Jacobian df/dy; mode 1: the iteration matrix dG/dy + CJ dG/dy'. */
int aadsj1_0_(int mode, int* NEQ, double* time, double* Y, double* YPRIME, double* PD, int* NRPD,
              double* CJ, double* RPAR, int* IPAR);
int aadsj1_(int* NEQ, double* time, double* Y, double* PD, int* NRPD, double* RPAR, int* IPAR);
int aadsj2_(int* NEQ, double* time, double* Y, double* YPRIME, double* PD, int* NRPD, double* CJ,
            double* RPAR, int* IPAR);
/* The model's initial data with the saved derivatives (2) or with xd (3). */
void initializeData2(double time);
void initializeData3(double time);

/* Calls the integration method of the current instance once, from T towards
 * TOUT with its arrays, settings and statistics; the driver's code lands in
 * loop.IDID. Returns 1 when a callback failed inside the driver, else 0. */
int kxCallIntegrator(double* RPAR, int* IPAR);

/* Installs checkStepEvent, initializeData2, initializeData3 and aadsfh_ into
 * the integrators' kernel hooks, keeping the hooks' other entries. */
void kxInstallIntegratorHooks(void);

#ifdef __cplusplus
}
#endif

#endif /* KXSIM1_H */
