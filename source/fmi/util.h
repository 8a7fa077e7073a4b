/* util: the interface's messages and its door into the model.
 *
 * util_logger formats the interface's own messages; fmu_logger is the sink of
 * the runtime's messages and sends them through the instance inside the model
 * (globalComponent2). util_refresh_cache is the gate through which every
 * model evaluation but the terminal section passes; util_error is the error
 * transition. Process-wide state: the test seam VrxSetMessageTarget. */
#ifndef UTIL_H
#define UTIL_H

#include <stdarg.h>

#include "fmi2.h"
#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VRX_PENDING_TEXT_SIZE = VRX_INSTANCE_PENDING_SIZE };

/* ---- messages -------------------------------------------------------------- */

/* Formats a message and sends it, after the pending text, to the instance's
 * logger. OK messages are dropped while logging is off. */
void util_logger(ModelInstance* instance, fmi2String instanceName, fmi2Status status,
                 fmi2String category, fmi2String message, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
/* Collects a piece of a line in the instance's pending text. */
void util_buflogger(ModelInstance* instance, fmi2String instanceName, fmi2Status status,
                    fmi2String category, fmi2String message, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;

/* A null array with a non-zero count: refused with an error message naming
 * the argument (1), before anything is read. 0 for anything else. */
int util_refuse_null(ModelInstance* instance, const char* name, const void* p, size_t count,
                     const char* what);

/* The runtime's message sink. Severity 0 is fmi2OK, 1 fmi2Warning, anything
 * else fmi2Error. Immediate text goes to the host after the pending text;
 * other text is appended to the pending text. */
void fmu_logger(const char* text, int immediate, int severity);

/* A copy of text (at most 1024 characters) from the host's allocator;
 * "<NULL>" for a null text; null when the allocation fails. */
char* util_strdup(const fmi2CallbackFunctions* functions, const char* text);

/* Checks a result of the integrator library: kind 0 a returned pointer, kind 1
 * the address of a returned int flag. 1 (after a message) on failure. */
int util_check_flag(void* result, const char* functionName, int kind, ModelInstance* instance);

/* Prints the instance's profiling table. */
void util_print_corvane_timers(ModelInstance* instance);

/* Evaluations whose failure the caller may still recover from (a perturbed
 * point of a difference quotient, a right-hand side the integrator retries
 * with a smaller step). Between begin and end, which nest, every message of
 * the instance with status fmi2Discard or fmi2Error, the runtime's and the
 * interface's alike, reaches the host as fmi2Warning: the caller's own status
 * is the truth, and a caller whose failure stands reports it itself after
 * the scope. */
void util_tentative_begin(ModelInstance* instance);
void util_tentative_end(ModelInstance* instance);

/* ---- the gate into the model ------------------------------------------------ */

/* The second discrete-state array in the form the block interface's
 * discrete-state hooks take (they do not touch it). */
static inline double* discreteB(ModelInstance* m) { return m->disc2; }

/* Evaluates the model at a demand level; returns 0 or the non-zero model
 * status. With a name a failure is logged; with a converged address 1 is
 * stored there when the event iteration converged. */
int util_refresh_cache(ModelInstance* instance, int idemand, const char* name, int* converged);
/* The terminal section: one model call at demand level 7, made like the
 * gate's but without preparing or clearing the one-iteration request;
 * returns the model status with its informational values cleared. */
int util_terminal_section(ModelInstance* instance);
/* Terminates the instance (mode 7); always fmi2Error. */
fmi2Status util_error(ModelInstance* instance);
fmi2Status util_initialize_model(ModelInstance* instance);
fmi2Status util_exit_model_initialization_mode(ModelInstance* instance, const char* name,
                                               int newMode);
fmi2Status util_event_update(ModelInstance* instance, int* terminate);

/* ---- test seam ------------------------------------------------------------- */

/* A stand-in for an instance, for tests of the runtime's messages that run
 * without a model: while set, and no instance is inside the model, the sink
 * sends there. */
typedef struct VrxMessageTarget {
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment componentEnvironment;
    const char* instanceName;
    int loggingOn;
    char pendingText[VRX_PENDING_TEXT_SIZE];
    char* pendingEnd; /* null or equal to pendingText: empty */
} VrxMessageTarget;

void VrxSetMessageTarget(VrxMessageTarget* target);
VrxMessageTarget* VrxGetMessageTarget(void);

#ifdef __cplusplus
}
#endif

#endif /* UTIL_H */
