/* The simulator's log printer. All state lives in the current simulator
 * block; in the model units that is the process-wide default block, which has
 * no streams and no callback, so nothing is printed there. */
#include "aprint.h"

#include <cstring>
#include <ctime>

#include "kxaux.h"
#include "kxruntime_text.h"

#ifndef VRX_WINDOWS_BUILD
#define VRX_WINDOWS_BUILD 0
#endif

namespace {

int writeText(FILE* stream, const char* text) { return fprintfC(stream, "%s", text); }

/* Shared mode: several programs write one log, so every line carries the
 * program name. */
void writeShared(FILE* stream, const char* program, const char* text)
{
  fprintfC(stream, "%s | ", program);
  for (const char* c = text; *c; ++c) {
    putc(*c, stream);
    if (*c == '\n' && c[1] != '\0') fprintfC(stream, "%s | ", program);
  }
}

}  // namespace

extern "C" {

const char* aprintGetFile(const char* path)
{
  if (!path) return path;
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

int aprintInit(const char* programPath, const char* logName)
{
  ThreadCorvsimSimulator* block = corvsimGetThreadData();
  block->logStream = nullptr;
  block->errorLogStream = nullptr;
  block->programName = aprintGetFile(programPath ? programPath : "");
  block->logFileName = logName;
  if (!logName || strcmp(logName, "nolog") == 0) return 0;
  FILE* log = fopen(logName, "w");
  if (!log) return 0;
  block->logStream = log;
  block->errorLogStream = log;
  time_t now = time(nullptr);
  char stamp[64] = "";
  const char* text = ctime(&now);
  if (text) {
    strncpy(stamp, text, sizeof stamp - 2);
    char* end = strchr(stamp, '\n');
    if (end) *end = ')';
  }
  fprintfC(log, "Log-file of program %s\n(generated: %s\n\n", programPath ? programPath : "", stamp);
  return 1;
}

void aprintClose(int mode)
{
#if VRX_WINDOWS_BUILD
  ThreadCorvsimSimulator* block = corvsimGetThreadData();
  FILE* err = block->errorLogStream;
  if (err && block->logFileName && strcmp(block->logFileName, "nolog") != 0) {
    /* The console streams belong to the host; a log stream shared by both
     * severities is given up by both. */
    if (err != stdout && err != stderr) fclose(err);
    else fflush(err);
    if (block->logStream == err) block->logStream = nullptr;
    block->errorLogStream = nullptr;
  }
#endif
  if (mode != 2) fflush(nullptr);
}

void aprintShare(void) { corvsimGetThreadData()->shared = 1; }

const char* aprintGetName(void) { return corvsimGetThreadData()->programName; }

FILE* aprintGetStream(void) { return corvsimGetThreadData()->logStream; }

int aprintLine(int severity, const char* text)
{
  ThreadCorvsimSimulator* block = corvsimGetThreadData();
  if (!text) text = "";
  if (block->messageCallback) return block->messageCallback(severity, text);
#if !VRX_WINDOWS_BUILD
  if (block->quiet) return block->quiet;
#endif
  FILE* stream = severity == 1 || severity == 2 ? block->errorLogStream : block->logStream;
  if (!stream) return 0;
  const char* program = block->programName ? block->programName : "";
  if (block->shared) {
    writeShared(stream, program, text);
    return 0;
  }
  int result = writeText(stream, text);
  FILE* console = severity != 0 ? stderr : stdout;
  if (stream != console) result = writeText(console, text);
  return result;
}

int aprint(int severity, const char* text)
{
  if (severity == 1 || severity == 2) {
    /* Bounded: a long program name is cut rather than overrunning the header. */
    char header[500];
    const char* program = aprintGetName();
    snprintf(header, sizeof header, "%s", severity == 1 ? "\n... Warning message from " : "\n... Error message from ");
    size_t used = strlen(header);
    snprintf(header + used, sizeof header - used, "%s\n", program ? program : "");
    aprintLine(severity, header);
  }
  int result = aprintLine(severity, text);
  if (severity != 0) result = aprintLine(severity, "\n");
  return result;
}

void aprintf77_(const int* severity, const char* text, int len)
{
  char buffer[1000];
  if (len > 998) len = 998;
  if (len < 0) len = 0;
  strncpy(buffer, text ? text : "", static_cast<size_t>(len));
  buffer[len] = '\n';
  buffer[len + 1] = '\0';
  aprint(severity ? *severity : 0, buffer);
}

}  // extern "C"
