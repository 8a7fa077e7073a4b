/* kxinput: the model inputs of a kernel run: from input derivatives a host
 * set (a Taylor polynomial), from the input-signal file, or left at their
 * start values. No state of its own; the trajectory reader and the
 * derivative data live in the instance. */
#ifndef KXINPUT_H
#define KXINPUT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the input-signal file (null or empty: "kxu.txt") for the inputs of
 * the directory. status: 0 read or nothing to read, -1 not readable (the
 * inputs keep their start values; a warning), 1 read but refused: a time or
 * value that is no finite number (an error when print is set);
 * indexAbscissa: 1 when the file's first signal is "Index". Returns 1 when
 * an output is missing. */
int aarsa1_(const char* fileName, void* ignored1, const double* startTime, void* ignored2,
            int* status, const int* print, int* indexAbscissa);
/* The next discontinuity of the input signals and its jump index. */
int aarsa2_(void* ignored, double* next, int* jump);
/* Moves the evaluation past the current discontinuity. */
int aarsa3_(void* ignored);
/* Sets the inputs u at time; without a source they keep their values. */
int aarsa4_(void* ignored, double* time, double* u);
/* u := the Taylor polynomial of the host's input derivatives at time. */
void extrapolateInputs(double* u, double time);
/* Releases the trajectory reader. */
void aarsa_close(void);

#ifdef __cplusplus
}
#endif

#endif /* KXINPUT_H */
