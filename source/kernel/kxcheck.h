/* kxcheck: the checks of an instance's experiment, method and output settings
 * before a run, with the repairs they announce. No state. */
#ifndef KXCHECK_H
#define KXCHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* All checks in their order; ierr 1 at the first refusal, else 0. */
int aadsbc_(int* ierr);
/* One item of the experiment and method (0 to 7), of the method settings (1
 * to 27), of the output settings (1 to 13); ierr 0 or 2. */
int aadsb2_(const int* item, int* ierr);
int aadsb3_(const int* item, int* ierr);
int aadsb5_(const int* item, int* ierr);
/* The communication time grid vector; never refuses. */
int aadsb4_(void);
/* Whether a fixed step h divides a time span into no more steps than the
 * fixed-step methods and the loop count (in an int); 0 (said, naming
 * MaxFixedStep) when it does not. */
int kxFixedStepsFit(double h, double span);

#ifdef __cplusplus
}
#endif

#endif /* KXCHECK_H */
