/* kxprepare: preparing a run of an instance and starting its model block.
 * No state of its own. */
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

#ifdef __cplusplus
}
#endif

#endif /* KXPREPARE_H */
