/* util: the runtime's message sink fmu_logger.
 *
 * Stand-in until the FMI interface exists: the instance inside the model call
 * is represented by a settable message target (process-wide, unlocked), which
 * carries the logger callback, environment, name, logging switch and pending
 * text that the instance record will carry. Messages go out composed in fixed
 * buffers on the stack; nothing is allocated on the message path. */
#include "util.h"

#include <cstdio>
#include <cstring>

namespace {

VrxMessageTarget* messageTarget = nullptr;

/* Status of each severity; any other severity is an error. */
constexpr fmi2Status kStatusOfSeverity[] = {fmi2OK, fmi2Warning, fmi2Error};

/* Characters of the composed message, the last one reserved. */
#if VRX_WINDOWS_BUILD
constexpr int kMessageAreaSize = 4095;
#else
constexpr int kMessageAreaSize = 1023;
#endif

int pendingLength(const VrxMessageTarget* t)
{
    return t->pendingEnd ? static_cast<int>(t->pendingEnd - t->pendingText) : 0;
}

void clearPending(VrxMessageTarget* t)
{
    t->pendingText[0] = '\0';
    t->pendingEnd = t->pendingText;
}

/* Sends the pending text followed by the message, cut to the message area. */
void sendNow(VrxMessageTarget* t, fmi2Status status, const char* message)
{
    if (!t->loggingOn && status == fmi2OK) return;
    char area[kMessageAreaSize + 1];
    int length = pendingLength(t);
    std::memcpy(area, t->pendingText, static_cast<size_t>(length));
    std::snprintf(area + length, static_cast<size_t>(kMessageAreaSize - length), "%s", message);
    if (t->logger)
        t->logger(t->componentEnvironment, t->instanceName, status, "", area);
    clearPending(t);
}

/* Appends to the pending text; a piece that does not fit discards it all. */
void appendPending(VrxMessageTarget* t, fmi2Status status, const char* piece)
{
    if (!t->loggingOn && status == fmi2OK) return;
    int length = pendingLength(t);
    int room = VRX_PENDING_TEXT_SIZE - 1 - length;
    if (room <= 0) {
        clearPending(t);
        return;
    }
    int n = std::snprintf(t->pendingText + length, static_cast<size_t>(room), "%s", piece);
    if (n >= room || n <= 0) {
        clearPending(t);
        return;
    }
    t->pendingEnd = t->pendingText + length + n;
}

}  // namespace

extern "C" void VrxSetMessageTarget(VrxMessageTarget* target) { messageTarget = target; }

extern "C" VrxMessageTarget* VrxGetMessageTarget(void) { return messageTarget; }

extern "C" void fmu_logger(const char* text, int immediate, int severity)
{
    fmi2Status status = severity >= 0 && severity <= 2 ? kStatusOfSeverity[severity] : fmi2Error;
    VrxMessageTarget* target = messageTarget;
    if (!target) return;
    /* The host's logger reads '#' as the start of a value reference; a doubled
     * '#' reaches the user as one. */
    char buffer[4096];
    int out = 0;
    for (const char* s = text; s && *s && out < 4095; ++s) {
        buffer[out++] = *s;
        if (*s == '#' && out < 4095) buffer[out++] = '#';
    }
    buffer[out] = '\0';
    if (immediate)
        sendNow(target, status, buffer);
    else
        appendPending(target, status, buffer);
}
