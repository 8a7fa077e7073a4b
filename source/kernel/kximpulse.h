/* kximpulse: impulses of models with impulsive behaviour. The impulse
 * functions that generated equations call record what the model asks for
 * while a start or event call is in progress; HandleImpulses then computes
 * the jump of the states from repeated derivative evaluations with one
 * impulse switched on at a time. All state lives in the current instance
 * block; the storage belongs to the model. */
#ifndef KXIMPULSE_H
#define KXIMPULSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reals the model hands to InitI2 for n impulses and nx states. */
#define KX_IMPULSE_REALS(n, nx) (5 * (n) + (3 * (n) + 4) * (nx) + 2 * (n) * (n))
#define KX_IMPULSE_INTEGERS(n) (4 * (n))

void InitI2(int n, int verbose, double* realStorage, int* intStorage);
double PositiveImpulse(int condition, double v1, double v2, int impulseNr);
double SymmetricImpulse(int condition, double v1, int impulseNr);
double DiracImpulse(int condition, double a, double b, int impulseNr);
double DiracIntegral(int condition, double a, double b, int impulseNr);
double HeaviSide(int condition, double a, double b, int impulseNr);
void DiracUpdateState(void);
int HandleImpulses(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                   double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                   char** CUSER, int* QiErr, int start);

#ifdef __cplusplus
}
#endif

#endif /* KXIMPULSE_H */
