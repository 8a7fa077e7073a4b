/* family: what the component families of generated code share, whatever
 * unit carries them: the texts built from an instance's path, the guarded
 * operations whose texts are path templates, and the choice of a medium code
 * from a selector.
 *
 * A path template names an instance's members with '@': "@Dh/@L" is
 * "ECS.pack.pipeH.Dh/ECS.pack.pipeH.L" for the path "ECS.pack.pipeH". '@'
 * followed by an identifier gives the path, a dot and the identifier; a
 * member hook may append a suffix to a member's name (the torn-system copies
 * of the TLM pipe do). Guard texts are expanded only when the guard fails,
 * into plain arrays, because the failure jumps out of the caller's frames.
 *
 * No state of its own. */
#ifndef VRX_MODELS_COMMON_FAMILY_H
#define VRX_MODELS_COMMON_FAMILY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffers the guarded operations expand their texts into. */
enum { VRX_PATH_TEXT_SIZE = 1024 };

/* Appends to out (at most size bytes with the terminating zero) what follows
 * the member name[0..length) in the instance's texts; returns the number of
 * characters written. */
typedef size_t (*VrxMemberSuffix)(const void* context, const char* name, size_t length,
                                  char* out, size_t size);

/* Expands pattern for path into out (size bytes, always terminated; a text
 * that does not fit is cut). suffix may be null. Returns out. */
char* vrxExpandPath(char* out, size_t size, const char* pattern, const char* path,
                    VrxMemberSuffix suffix, const void* context);

/* Guarded operations with path templates for their operand texts; the texts
 * are expanded only when the operation fails (then the runtime's error jumps
 * back to the block entry). */
double vrxPathDivide(const char* path, double numerator, const char* numeratorPattern,
                     double denominator, const char* denominatorPattern);
double vrxPathSqrt(const char* path, double x, const char* argumentPattern);

/* The medium code a selector picks: DP[selector] 1, 2, 3 pick DP[media[0]],
 * DP[media[1]], DP[media[2]] (exact comparisons); any other value, NaN
 * included, DP[media[3]]. */
double vrxSelectMedium(const double* DP, int selector, const int media[4]);

#ifdef __cplusplus
}
#endif

#endif /* VRX_MODELS_COMMON_FAMILY_H */
