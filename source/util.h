/* util: the message sink of the runtime, fmu_logger.
 *
 * Stand-in until the FMI interface exists: instead of the instance inside the
 * model call, the sink writes to a settable message target that carries what
 * the instance record will carry (logger callback, environment, name, logging
 * switch and the pending text). Process-wide state: the current target. */
#ifndef UTIL_H
#define UTIL_H

#include "fmi2.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VRX_PENDING_TEXT_SIZE = 256 };

typedef struct VrxMessageTarget {
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment componentEnvironment;
    const char* instanceName;
    int loggingOn;
    char pendingText[VRX_PENDING_TEXT_SIZE];
    char* pendingEnd; /* null or equal to pendingText: empty */
} VrxMessageTarget;

/* The instance that is inside a model call; null when none is. */
void VrxSetMessageTarget(VrxMessageTarget* target);
VrxMessageTarget* VrxGetMessageTarget(void);

/* The runtime's message sink. Severity 0 is fmi2OK, 1 fmi2Warning, anything
 * else fmi2Error. Immediate text goes to the host after the pending text;
 * other text is appended to the pending text. */
void fmu_logger(const char* text, int immediate, int severity);

#ifdef __cplusplus
}
#endif

#endif /* UTIL_H */
