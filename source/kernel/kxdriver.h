/* kxdriver: the command-line simulator. One call runs one action (examples,
 * command summary, input file, linearisation, trim, simulation or a
 * multi-simulation over the lines of a CSV file) on the model block linked
 * into the program, in the current directory, on the default instance
 * block. */
#ifndef KXDRIVER_H
#define KXDRIVER_H

#include <stdio.h>

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A multi-simulation file read line by line (see kxdriver.cpp). */
typedef struct KxMultiInput KxMultiInput;

/* The state of one multi-simulation: its three files, the codes of the input
 * columns (a position in the record's initial-value list, -1 unknown, -2 the
 * "linearize:" column) and the output columns (kind as getVariableAllIndex
 * gives it, -3 "time", -2 "terminal", -1 unknown; position; sign). */
typedef struct MultiSimulation {
    FILE* output;
    int outputByName;
    /* its name as given, for the messages, and whether it refused a write
     * (said once) */
    const char* outputName;
    int outputFailed;
    int* outputKind;
    int* outputIndex;
    int* outputSign;
    int nOutput, outputCapacity;
    int terminal;
    int linearize, linearizeNumber;
    int started;
    KxMultiInput* input;
    KxMultiInput* header;
    int* inputCode;
    int nInput, inputCapacity;
    /* data lines read so far */
    int lines;
    /* start values of the record's output and auxiliary entries, restored
     * before each later line (one per record entry) */
    double* savedStart;
    int nSaved;
} MultiSimulation;

/* Size of the buffer a header item is read into: an item needs at most one
 * character less. */
enum { KX_MULTI_ITEM_SIZE = 900 };

/* Results of the multi-simulation readers besides 0 and 1: a header item
 * too long (reported; the call ends with exit code 1), a control character
 * read (getNextHeaderItemFrom, not reported), a file refused (reported; the
 * call ends with exit code 2). */
enum { KX_MULTI_TOO_LONG = -1, KX_MULTI_CONTROL = -2, KX_MULTI_REFUSED = -3 };

/* The driver; 0 success (also help, examples, multi-simulation input
 * exhausted), 1 the run did not end normally, 2 any error. */
int corvsimMain(int argc, char** argv);
int corvsimMainModel(int argc, char** argv);
/* 1 a data line was read into record, 0 the input ended after at least one
 * line (the output file left open for the end of the call), KX_MULTI_TOO_LONG,
 * KX_MULTI_REFUSED: a file that cannot be opened (or a "#" name that is not
 * "#" and a descriptor number), an input header without a column, no
 * complete first line, a line with a control character, a line of more
 * than 16 MiB (kxMultiSetLongestLine) before its line end, a read of a line
 * that failed (EINTR aside), a "linearize:" value that is not a finite number
 * within the range of int, an output header the output file refuses, no
 * storage for the columns. The first call checks the input and header files
 * whole (when they can be read ahead, as files can but pipes cannot), so
 * that such a file is refused before the first run; a line of a pipe is
 * checked whole before anything of it is used. Waiting for a line of a pipe
 * serves the console, and so does its end, so that a signal ends the
 * wait as it ends a run. */
int startMulti(const char* inputName, const char* headerName, const char* outputName,
               AcorvsimRecord* record, MultiSimulation* multi);
/* One output line, written through to the system; 1 written, 0 for a null
 * record, KX_MULTI_REFUSED when the output file refused it or an earlier
 * line (said once, naming it). */
int writeMulti(int ok, MultiSimulation* multi, int completed);
/* 1 an item was read, 0 end of the line or of the input, KX_MULTI_TOO_LONG
 * the item does not fit into length - 1 characters (reported),
 * KX_MULTI_CONTROL a control character other than a tab or a line end in
 * the line. */
int getNextHeaderItemFrom(KxMultiInput* input, char* buffer, int length, int* quoted);
/* Closes the streams opened by name and frees the column arrays. */
void kxMultiClose(MultiSimulation* multi);
/* Sets the most characters a line of a multi-simulation file may have
 * before its line end (16 MiB), for a test that needs fewer. */
void kxMultiSetLongestLine(size_t characters);

/* The command summary (one %s: the program's short name) and the examples. */
extern const char kxDriverUsage[];
extern const char kxDriverExamples[];

#ifdef __cplusplus
}
#endif

#endif /* KXDRIVER_H */
