/* kxprepare: preparing a run of an instance, starting its model block and
 * listing its initial conditions. No state of its own beyond an optional
 * test seam. */
#ifndef KXPREPARE_H
#define KXPREPARE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fixes the communication grid and the fixed step, sets the integrator up,
 * resets time, tolerances and loop counters, and finds the first event;
 * status 0, or 1 after the integrator set-up was released. */
int aadsbi_(int* status);
/* Hands the run settings to the block and starts it; status 0 or 1. */
int aadsbj_(int* status);
/* Prints the block's initial conditions: states, DAE derivatives and state
 * scales, the input line, the time grid heading. */
int aadsla_(void);

/* Called after a block start with the state and indicator counts and the
 * crossing signs the block answered, when installed (null removes it); the
 * block may change them there as a block that lowers its counts would. */
typedef void (*KxBlockStartSeam)(int* nx, int* nz, int* crossingSigns);
void kxSetBlockStartSeam(KxBlockStartSeam seam);

#ifdef __cplusplus
}
#endif

#endif /* KXPREPARE_H */
