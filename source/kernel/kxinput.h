/* kxinput: the model inputs of a kernel run. No state of its own; the
 * trajectory reader in use lives in the instance. */
#ifndef KXINPUT_H
#define KXINPUT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the inputs u at time; without a trajectory they keep their values. */
int aarsa4_(void* ignored, double* time, double* u);

#ifdef __cplusplus
}
#endif

#endif /* KXINPUT_H */
