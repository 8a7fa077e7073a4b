/* declare: the declaration pass a Linux unit makes when the simulator kernel
 * sets its model block up: every parameter, state, state derivative, input,
 * output and auxiliary variable is declared by name through the kernel's
 * block utility interface, named as the unit's model description names it
 * (the model's own name from its description table, else the systematic key
 * such as "X[3]" or "DP[12]"). The kernel itself declares the dummy state of
 * a unit without states and the indicator vector.
 *
 * No state of its own. */
#ifndef VRX_MODELS_COMMON_DECLARE_H
#define VRX_MODELS_COMMON_DECLARE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called from the unit's declaration entry: declares the unit's variables
 * while the kernel's block set-up runs its declaration pass, and does
 * nothing otherwise (instantiation, reset and the internal result file call
 * the same entry for start values only). Referenced weakly: a unit's model
 * code compiled on its own, without this file, keeps its start values and
 * declares nothing; call it through VRX_DECLARE_FOR_KERNEL(). */
__attribute__((weak)) void vrxDeclareForKernel(void);
#define VRX_DECLARE_FOR_KERNEL()                          \
    do {                                                  \
        if (vrxDeclareForKernel) vrxDeclareForKernel();   \
    } while (0)

#ifdef __cplusplus
}
#endif

#endif /* VRX_MODELS_COMMON_DECLARE_H */
