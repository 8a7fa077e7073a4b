/* mess: the message files shared with a controlling program, the request
 * handler for "set" requests, the output-point hook and the end-of-run
 * report. Request lines come from another program: every field is bounded
 * before it is used, and a "set" writes only inside the vector its kind
 * names. */
#include "mess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "kxadd.h"
#include "kxaux.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

namespace {

/* Output points between two looks at the clock. */
constexpr int kInterval = 10;
/* Longest line of a message file a handler sees, and of "stop." / status. */
constexpr int kRequestLine = 2000;
constexpr int kMessageLine = 100;
/* Longest variable name and value text a "set" request may carry. */
constexpr size_t kNameMax = 1023;
constexpr size_t kValueMax = 99;

KxRequestHandler handleRequest = nullptr;
KxProcessorClock clockSource = nullptr;
bool markSet = false;
clock_t mark = 0;

clock_t processorClock() { return clockSource ? clockSource() : std::clock(); }

#if !defined(_WIN32)
/* A message file opened without waiting (safe in a signal handler): for
 * writing, replaced, and a FIFO nobody reads not waited for (it cannot be
 * opened) nor one whose reader does not take the text (it cannot be
 * written); for reading, a FIFO nobody writes to reads as empty. -1 with
 * errno set when it cannot be opened. */
int openMessageFile(const char* fileName, bool writing)
{
    const int mode = writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    return open(fileName, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}
#endif

/* fileName as a stream, opened as openMessageFile opens it; null when it
 * cannot be. */
FILE* openMessage(const char* fileName, bool writing)
{
#if defined(_WIN32)
    return std::fopen(fileName, writing ? "w" : "r");
#else
    const int fd = openMessageFile(fileName, writing);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, writing ? "w" : "r");
    if (!file) close(fd);
    return file;
#endif
}

/* The backup name of a message file: at most 190 characters of the name and
 * "bak". Returns false when there is no message (the move failed). */
bool moveToBackup(const char* fileName, char* backup, size_t size)
{
    std::snprintf(backup, size, "%.190sbak", fileName);
    std::remove(backup);
    return std::rename(fileName, backup) == 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/* One "set <id>l <name> <value>" request in [p, end). Fills the fields and
 * returns true when it has that form with fields within their bounds. */
bool parseSet(const char* p, const char* end, unsigned int* id, char* name, char* value)
{
    if (end - p < 3 || std::strncmp(p, "set", 3) != 0) return false;
    p += 3;
    while (p < end && isSpace(*p)) ++p;
    if (p == end || *p < '0' || *p > '9') return false;
    unsigned long long number = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        if (number > UINT_MAX) return false;
        ++p;
    }
    if (p == end || *p != 'l') return false;
    ++p;
    char* fields[2] = {name, value};
    const size_t limits[2] = {kNameMax, kValueMax};
    for (int f = 0; f < 2; ++f) {
        while (p < end && isSpace(*p)) ++p;
        const char* start = p;
        while (p < end && !isSpace(*p)) ++p;
        const size_t n = static_cast<size_t>(p - start);
        if (n == 0 || n > limits[f]) return false;
        std::memcpy(fields[f], start, n);
        fields[f][n] = '\0';
    }
    *id = static_cast<unsigned int>(number);
    return true;
}

/* The vector of a kind that a request may change, and its length: states
 * (0), auxiliary variables (4) and parameters (6). */
double* target(int kind, double* states, double* parameters, double* auxiliaries, int* count)
{
    const KxAddInfo& a = corvsimGetThreadData()->addInfo;
    switch (kind) {
    case 0:
        *count = a.count[0];
        return states;
    case 4:
        *count = a.count[4];
        return auxiliaries;
    case 6:
        *count = a.count[6];
        return parameters;
    default:
        *count = 0;
        return nullptr;
    }
}

}  // namespace

extern "C" int DeliverMessage(const char* fileName, const char* text)
{
    FILE* file = nullptr;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) file = openMessage(fileName, true);
    if (!file) return 0;
    fprintfC(file, "%s\n", text ? text : "");
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed ? 1 : 0;
}

extern "C" int ReceiveMessage(const char* fileName, char* line)
{
    char backup[200];
    if (line) line[0] = '\0';
    if (!moveToBackup(fileName, backup, sizeof backup)) return 0;
    FILE* file = openMessage(backup, false);
    if (!file) return 1; /* vanished after the move: taken all the same */
    char buffer[kMessageLine];
    if (!std::fgets(buffer, sizeof buffer, file)) buffer[0] = '\0';
    if (line) std::memcpy(line, buffer, sizeof buffer);
    std::fclose(file);
    std::remove(backup);
    return 1;
}

extern "C" int ReceiveMessageAndHandleRequest(const char* fileName, double* a, double* b,
                                              double* c, double* d, KxRequestHandler handler,
                                              KxRequestLineHandler lineHandler)
{
    char backup[200];
    if (!moveToBackup(fileName, backup, sizeof backup)) return 0;
    FILE* file = openMessage(backup, false);
    if (!file) return 1;
    char line[kRequestLine];
    while (std::fgets(line, sizeof line, file)) {
        if (handler) handler(line, a, b, c, d);
        if (lineHandler) lineHandler(line);
    }
    std::fclose(file);
    std::remove(backup);
    return 1;
}

extern "C" int ReceiveAndHandleRequest(double* a, double* b, double* c, double* d)
{
    ReceiveMessageAndHandleRequest("request.", a, b, c, d, handleRequest, HandleRequestStop);
    return corvsimGetThreadData()->stopRequest;
}

extern "C" void HandleRequestStop(const char* line)
{
    if (line && (std::strcmp(line, "Stop\n") == 0 || std::strcmp(line, "Stop") == 0))
        corvsimGetThreadData()->stopRequest = 1;
}

extern "C" void setHandleRequest(KxRequestHandler handler) { handleRequest = handler; }

extern "C" void MyHandleRequest(const char* text, double* time, double* states,
                                double* parameters, double* auxiliaries)
{
    if (!text) return;
    if (!time) {
        char message[kRequestLine + 64];
        std::snprintf(message, sizeof message, "Ignoring message %.1999s since no vectors\n", text);
        CorvsimMessage(message);
        return;
    }
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    bool setSeen = false;
    bool separatorSeen = false;
    int changed = 0;
    char name[kNameMax + 1];
    char value[kValueMax + 1];
    /* Requests are separated by ";"; "tscale_=" and "realtime_=" requests
     * are accepted and have no effect, like any other text. */
    for (const char* p = text;;) {
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        unsigned int id = 0;
        if (parseSet(p, end, &id, name, value)) {
            setSeen = true;
            int kind = -1;
            int index = -1;
            int sign = 1;
            getVariableAllIndex(name, &kind, &index, &sign);
            int count = 0;
            double* vector = target(kind, states, parameters, auxiliaries, &count);
            double x = 0.0;
            if (vector && index >= 0 && index < count && sscanfClg(value, &x) == 1) {
                ++changed;
                if (id > block->requestId) block->requestId = id;
                vector[index] = sign * x;
            }
        }
        if (*end != ';') break;
        separatorSeen = true;
        p = end + 1;
    }
    if (setSeen || separatorSeen) block->requestPolling = 1;
    if (changed) {
        /* Without a registered integer block the next evaluation cannot be
         * told; the values are set all the same. */
        if (BasicICorvsimStruct* iuser = getBasicICorvsimStruct()) ++iuser[8];
    }
}

extern "C" int atoutputpoint_(const double* time)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    ++block->outputPointCount;
    if (!markSet) {
        mark = processorClock();
        markSet = true;
    }
    if (!block->requestPolling) {
        const BasicICorvsimStruct* iuser = getBasicICorvsimStruct();
        if (block->outputPointCount < kInterval || block->multiRun ||
            (iuser && iuser[5] && block->inverseFixedStep > 10))
            return 0;
    }
    bool due = false;
    if (block->outputPointCount >= kInterval) {
        const clock_t t = processorClock();
        due = t == static_cast<clock_t>(-1) || t - mark >= static_cast<clock_t>(CLOCKS_PER_SEC) ||
              t < mark;
        if (due) mark = t;
        block->outputPointCount = 0;
    }
    if (!due && !block->requestPolling) return 0;
    const double t = time ? *time : 0.0;
    char line[kMessageLine];
    if (block->requestId)
        sprintfC(line, "%ul Simulating: Time= %-10.4g\n", block->requestId, t);
    else
        sprintfC(line, "Simulating: Time= %-10.4g\n", t);
    if (block->resultRowWritten) DeliverMessage("status.", line);
    if (ReceiveAndHandleRequest(nullptr, nullptr, nullptr, nullptr)) return 1;
    char stop[kMessageLine];
    return due && ReceiveMessage("stop.", stop) ? 1 : 0;
}

extern "C" void clearFinalStatus(void)
{
    std::remove("success.");
    std::remove("failure.");
}

namespace {

/* An embedded instance of this build reports no final status; one of the
 * Windows build does. */
bool reportsFinalStatus()
{
#if !VRX_WINDOWS_BUILD
    return !corvsimGetThreadData()->embedded;
#else
    return true;
#endif
}

/* A final status: its own file and the text it and "status." get. */
struct FinalStatus {
    const char* file;
    const char* text;
};
const FinalStatus kFinished = {"success.", "Finished\n"};
const FinalStatus kFailed = {"failure.", "Failed\n"};
const char kStatusFile[] = "status.";

/* Writes status to its own file, then to "status."; each file that cannot
 * be written goes to failed (when given) with the reason. Returns the
 * result of the delivery to "status.", and in *both whether both files were
 * written. */
int deliverFinal(const FinalStatus& status, KxStatusFileFailed failed, bool* both)
{
    *both = true;
    int delivered = 0;
    for (const char* file : {status.file, kStatusFile}) {
        errno = 0;
        delivered = DeliverMessage(file, status.text);
        if (delivered) continue;
        *both = false;
        if (failed) failed(file, errno ? errno : EIO);
    }
    return delivered;
}

}  // namespace

extern "C" int terminating_(const int* status)
{
    if (!reportsFinalStatus()) return 0;
    bool both = false;
    return deliverFinal(status && *status == 1 ? kFinished : kFailed, nullptr, &both);
}

extern "C" int kxReportFinalStatus(int ok, KxStatusFileFailed failed)
{
    if (!reportsFinalStatus()) return 1;
    bool both = false;
    if (ok) {
        deliverFinal(kFinished, failed, &both);
        if (both) return 1;
        /* a success that a controlling program cannot read whole is none */
        std::remove(kFinished.file);
    }
    deliverFinal(kFailed, failed, &both);
    return !ok && both ? 1 : 0;
}

extern "C" void terminatingFromHandler(void)
{
#if !defined(_WIN32)
    if (!reportsFinalStatus()) return;
    /* as DeliverMessage writes it: the text and a line end; and a success
     * reported before is one no longer */
    static const char failed[] = "Failed\n\n";
    unlink(kFinished.file);
    for (const char* name : {kFailed.file, kStatusFile}) {
        const int fd = openMessageFile(name, true);
        if (fd < 0) continue;
        const ssize_t ignored = write(fd, failed, sizeof failed - 1);
        (void)ignored;
        close(fd);
    }
#endif
}

extern "C" void kxSetProcessorClock(KxProcessorClock source) { clockSource = source; }

extern "C" void kxResetProgressClock(void) { markSet = false; }
