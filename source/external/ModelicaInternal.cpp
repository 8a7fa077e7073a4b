// Files, directories and the environment for Modelica.Utilities. Files and
// directories are outside input: lines of any length and content are read
// in two passes (measure, then copy into a string of exactly that length), so
// no fixed buffer can overflow, and a line too long for the string buffer is
// a clear error. Errors leave through ModelicaFormatError (longjmp), so every
// file or directory handle is closed before an error is raised.
#include "ModelicaInternal.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kxruntime.h"
#include "kxruntime_strings.h"

namespace {

const char* textOf(const char* s) { return s != nullptr ? s : ""; }

FILE* openForReading(const char* fileName)
{
    FILE* fp = fopen(fileName, "r" VRX_FOPEN_OWN);
    if (fp == nullptr) {
        const int err = errno;
        ModelicaFormatError("Not possible to open file \"%s\" for reading:\n%s\n", fileName, strerror(err));
    }
    return fp;
}

// Reads the line that starts at the current position into a new string.
// Returns null at the end of the file (no character and no line end left);
// the stream is left after the line end. An empty line is an empty string.
const char* readCurrentLine(FILE* fp, const char* fileName, long long lineNumber)
{
    fpos_t start;
    if (fgetpos(fp, &start) != 0) {
        fclose(fp);
        ModelicaFormatError("Not possible to read line %lld of file \"%s\"\n", lineNumber, fileName);
        return nullptr;
    }
    size_t len = 0;
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
        ++len;
    }
    if (len == 0 && c == EOF) {
        return nullptr;
    }
    char* line = ModelicaAllocateStringWithErrorReturn(len);
    if (line == nullptr) {
        fclose(fp);
        ModelicaFormatError("Line %lld of file \"%s\" (%lu characters) does not fit into the string buffer\n",
                            lineNumber, fileName, static_cast<unsigned long>(len));
        return nullptr;
    }
    fsetpos(fp, &start);
    // The file may have changed since it was measured: never copy more than
    // was allocated, and stop at a line end that has moved.
    size_t n = 0;
    while (n < len && (c = getc(fp)) != EOF && c != '\n') {
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    if (n == len) {
        while ((c = getc(fp)) != EOF && c != '\n') {
        }
    }
    return line;
}

int compareNames(const void* a, const void* b)
{
    return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

bool isListed(const char* name)
{
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

DIR* openDirectory(const char* directory)
{
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        const int err = errno;
        ModelicaFormatError("Not possible to open directory \"%s\":\n%s\n", directory, strerror(err));
    }
    return dir;
}

}  // namespace

extern "C" {

const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile)
{
    fileName = textOf(fileName);
    *endOfFile = 0;
    if (lineNumber < 1) {
        ModelicaFormatError("Line number %d of file \"%s\" must be positive\n", lineNumber, fileName);
        return "";
    }
    FILE* fp = openForReading(fileName);
    if (fp == nullptr) {
        return "";
    }
    int line = 1;
    int c;
    while (line < lineNumber && (c = getc(fp)) != EOF) {
        if (c == '\n') {
            ++line;
        }
    }
    const char* text = line == lineNumber ? readCurrentLine(fp, fileName, lineNumber) : nullptr;
    fclose(fp);
    if (text == nullptr) {
        *endOfFile = 1;
        return ModelicaAllocateString(0);
    }
    return text;
}

int ModelicaInternal_countLines(const char* fileName)
{
    fileName = textOf(fileName);
    FILE* fp = openForReading(fileName);
    if (fp == nullptr) {
        return 0;
    }
    long long lines = 0;
    int c;
    int last = '\n';
    while ((c = getc(fp)) != EOF) {
        if (c == '\n') {
            ++lines;
        }
        last = c;
    }
    fclose(fp);
    if (last != '\n') {
        ++lines;
    }
    return lines > 0x7fffffff ? 0x7fffffff : static_cast<int>(lines);
}

void ModelicaInternal_readFile(const char* fileName, const char** string, size_t nLines)
{
    fileName = textOf(fileName);
    FILE* fp = openForReading(fileName);
    if (fp == nullptr) {
        return;
    }
    size_t i = 0;
    for (; i < nLines; ++i) {
        const char* text = readCurrentLine(fp, fileName, static_cast<long long>(i) + 1);
        if (text == nullptr) {
            break;
        }
        string[i] = text;
    }
    fclose(fp);
    // A file that lost lines since it was counted leaves the rest empty.
    for (; i < nLines; ++i) {
        string[i] = ModelicaAllocateString(0);
    }
}

void ModelicaInternal_getenv(const char* name, int convertToSlash, const char** content, int* exist)
{
    const char* value = getenv(textOf(name));
    if (value == nullptr) {
        *content = ModelicaAllocateString(0);
        *exist = 0;
        return;
    }
    const size_t len = strlen(value);
    char* copy = ModelicaAllocateString(len);
    memcpy(copy, value, len + 1);
    if (convertToSlash) {
        for (char* p = copy; *p != '\0'; ++p) {
            if (*p == '\\') {
                *p = '/';
            }
        }
    }
    *content = copy;
    *exist = 1;
}

int ModelicaInternal_getNumberOfFiles(const char* directory)
{
    directory = textOf(directory);
    DIR* dir = openDirectory(directory);
    if (dir == nullptr) {
        return 0;
    }
    int n = 0;
    for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        if (isListed(entry->d_name)) {
            ++n;
        }
    }
    closedir(dir);
    return n;
}

void ModelicaInternal_readDirectory(const char* directory, int nFiles, const char** files)
{
    directory = textOf(directory);
    DIR* dir = openDirectory(directory);
    if (dir == nullptr) {
        return;
    }
    int n = 0;
    for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        if (!isListed(entry->d_name)) {
            continue;
        }
        if (n >= nFiles) {
            closedir(dir);
            ModelicaFormatError("Not possible to get the file names of \"%s\":\n"
                                "it holds more entries than the %d expected\n",
                                directory, nFiles);
            return;
        }
        const size_t len = strlen(entry->d_name);
        char* name = ModelicaAllocateStringWithErrorReturn(len);
        if (name == nullptr) {
            closedir(dir);
            ModelicaFormatError("Not possible to get the file names of \"%s\":\nno room for the string \"%s\"\n",
                                directory, entry->d_name);
            return;
        }
        memcpy(name, entry->d_name, len + 1);
        files[n++] = name;
    }
    closedir(dir);
    if (n != nFiles) {
        ModelicaFormatError("Not possible to get the file names of \"%s\":\n"
                            "it holds %d entries, %d expected\n",
                            directory, n, nFiles);
        return;
    }
    // The system lists entries in no particular order.
    qsort(files, static_cast<size_t>(n), sizeof files[0], compareNames);
}

int ModelicaInternal_stat(const char* name)
{
    struct stat info;
    if (stat(textOf(name), &info) != 0) {
        return 1;
    }
    if (S_ISREG(info.st_mode)) {
        return 2;
    }
    return S_ISDIR(info.st_mode) ? 3 : 4;
}

}  // extern "C"
