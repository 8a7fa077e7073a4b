/* The simulator's log printer. All state lives in the current simulator
 * block; in the model units that is the process-wide default block, which has
 * no streams and no callback, so nothing is printed there. */
#include "aprint.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "kxaux.h"
#include "kxruntime.h"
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
  block->infoStream = nullptr;
  block->errorStream = nullptr;
  block->programName = aprintGetFile(programPath ? programPath : "");
  block->logFileName = logName;
  block->logWriteError = 0;
  if (!logName || strcmp(logName, "nolog") == 0) return 0;
  FILE* log = fopen(logName, "w" VRX_FOPEN_OWN);
  if (!log) return 0;
  block->infoStream = log;
  block->errorStream = log;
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
  FILE* err = block->errorStream;
  if (err && block->logFileName && strcmp(block->logFileName, "nolog") != 0) {
    /* The console streams belong to the host; a log stream shared by both
     * severities is given up by both. */
    if (err != stdout && err != stderr) fclose(err);
    else fflush(err);
    if (block->infoStream == err) block->infoStream = nullptr;
    block->errorStream = nullptr;
  }
#endif
  if (mode != 2) fflush(nullptr);
}

void aprintShare(void) { corvsimGetThreadData()->prefixLines = 1; }

const char* aprintGetName(void) { return corvsimGetThreadData()->programName; }

FILE* aprintGetStream(void) { return corvsimGetThreadData()->infoStream; }

int aprintLine(int severity, const char* text)
{
  ThreadCorvsimSimulator* block = corvsimGetThreadData();
  if (!text) text = "";
  if (block->messageCallback) return block->messageCallback(severity, text);
#if !VRX_WINDOWS_BUILD
  if (block->embedded) return block->embedded;
#endif
  FILE* stream = severity == 1 || severity == 2 ? block->errorStream : block->infoStream;
  if (!stream) return 0;
  const char* program = block->programName ? block->programName : "";
  errno = 0;
  int result = 0;
  if (block->prefixLines)
    writeShared(stream, program, text);
  else
    result = writeText(stream, text);
  /* The log file is one of the run's files: the end of the run says when it
   * refused a line. The console is not: what it cannot take is its own. */
  const bool refused = block->prefixLines ? ferror(stream) != 0 : result < 0;
  const bool logRefused = refused && stream != stdout && stream != stderr;
  if (logRefused && !block->logWriteError) block->logWriteError = errno ? errno : EIO;
  FILE* console = severity != 0 ? stderr : stdout;
  if (block->prefixLines) {
    /* Shared mode writes to the log alone; what the log refused goes to the
     * console, where it can still be read (the line saying that the log
     * cannot be written among it). */
    if (logRefused) writeShared(console, program, text);
    return 0;
  }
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
