/* kxerr: the simulator kernel's numbered messages and its error services.
 *
 * Four reporters pick a message format by number from their fixed tables:
 * integrator input errors (rpderr_), simulator set-up and run (kxerrs_),
 * block utility (kxerru_, codes 1001 to 1053) and storage management with
 * plain line output (kxerrr_). kx_error_val fills the values into a format
 * and hands the text to the log printer aprint. The f2c-callable error
 * services of the kernel's numerical code (rperot_, rperrn_ and their
 * siblings) record the last failure code in the current simulator block.
 *
 * Severity: 0 plain output, 1 warning, 2 error. Texts from f2c callers come
 * as address plus length. Owns no state of its own but the message tables. */
#ifndef KXERR_H
#define KXERR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer a message is expanded into, terminator included. */
enum { KX_MESSAGE_SIZE = 2048 };

/* Expands format into message (at most size - 1 characters, terminated):
 * "%e" takes the next double, "%d" the next int, "%s" the next piece of text;
 * the three sequences are consumed independently. With step 0 the text is a
 * sequence of NUL-terminated pieces; with step > 0 a piece is the next step
 * characters without their trailing white space (its first character always
 * kept). A negative count means the caller vouches for as many values as the
 * format asks; a conversion without a value (count used up, or a null array)
 * prints 0 or nothing. textlen < 0 leaves the text bounded by its pieces'
 * terminators only. "%" with any other character is copied unchanged.
 * Returns the length of the message. */
int kxErrorExpand(char* message, int size, const char* format, const double* reals, int nreals,
                  const int* ints, int nints, const char* text, int textlen, int step);

/* Expands format with the values and prints it with aprint(severity, ...);
 * returns what aprint returns. routine names the caller and is not printed. */
int kx_error_val(int severity, const char* routine, const char* format, const double* reals,
                 const int* ints, const char* text, int step);
/* kx_error_val with the counts and the text length of kxErrorExpand. */
int kx_error_valn(int severity, const char* routine, const char* format, const double* reals,
                  int nreals, const int* ints, int nints, const char* text, int textlen,
                  int step);

/* Integrator input error *ierr (1 to 50): warning for 34, 36 and 50, error
 * otherwise; any other number prints entry 0 with the number. Returns 1. */
int rpderr_(const int* ierr, const double* rpar, const int* ipar);
/* Set-up and run message *ierr (1 to 79) at *severity. Returns 0. */
int kxerrs_(const int* severity, const int* ierr, const double* rpar, const int* ipar,
            const char* text, int textlen);
/* Block-utility message *code (1001 to 1053) at *severity. Returns 0. */
int kxerru_(const int* severity, const int* code, const double* rpar, const int* ipar,
            const char* text, int textlen);
/* Storage-management message (1 to 5) or line output (6 an empty line, 7 the
 * text and a line break) at *severity. Returns 0. */
int kxerrr_(const int* severity, const int* ierr, const double* rpar, const int* ipar,
            const char* text, int textlen);

/* The format a reporter would print for a number (entry 0 outside its
 * table). table: 0 rpderr_, 1 kxerrs_, 2 kxerru_ (by code), 3 kxerrr_. */
const char* kxMessageFormat(int table, int number);

/* Prints the first textlen characters of text (at most 998) and a line
 * break, as plain output (severity 0). Returns 0. */
int disstr_(const char* text, long textlen);
/* aprint(severity, text). */
int kxPrint(int severity, const char* text);

/* ---- the integration methods --------------------------------------------- */

/* One row of the overview of integration methods: name, number and the
 * properties the overview shows (model type, stiffness, order, dense output,
 * state events). The set-up message of an undefined method and the comment of
 * the input file's method row both print from this one table. */
typedef struct KxMethodOverview {
    const char* name;
    int number;
    const char* modelType;
    const char* stiff;
    const char* order;
    const char* denseOutput;
    const char* stateEvent;
} KxMethodOverview;

enum { KX_METHOD_OVERVIEW_COUNT = 14 };
extern const KxMethodOverview kxMethodOverview[KX_METHOD_OVERVIEW_COUNT];

/* ---- f2c-callable error services ------------------------------------------ */

/* Record *code as the last error code of the current simulator block;
 * return 1. The routine name of rperot_ is not used. */
int rperrs_(const int* code);
int rperot_(const int* code, const char* routine, int routinelen);
/* Mode 1: *code = the last recorded code; else 0. The routine name is
 * blanked. Returns 0. */
int rperrq_(const int* mode, int* code, char* routine, int routinelen);
/* Hooks of the numerical routines' error exits and of the simulation loop;
 * they do nothing and return 0. */
int rperrn_(const char* routine, int routinelen);
int rperrb_(const int* value);
int rperrp_(const int* value);
/* Error report of the constrained least-squares optimiser: the text goes into
 * the matrix-file error text (reported later by the caller) and the code into
 * the block's optimiser code. Returns 0. */
int rperrt_(const int* code, const char* text, int textlen);

#ifdef __cplusplus
}
#endif

#endif /* KXERR_H */
