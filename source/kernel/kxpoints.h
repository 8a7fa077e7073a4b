/* kxpoints: where the simulation loop stops integrating. An output point is
 * evaluated so that the value block holds one complete, consistent result row;
 * an event point keeps its left limit, moves the inputs past their
 * discontinuity, asks the model's event block, restarts the integrator when
 * needed and decides how many rows the point yields; the terminal call ends a
 * run in the model. No state of its own: all of it lives in the current
 * instance block. */
#ifndef KXPOINTS_H
#define KXPOINTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of a point for the loop: 0 write the point, 1 the run ends or the
 * point is skipped, 2 failure, 3 termination requested by the model, -1
 * nothing to write. The point's own status: 0 good, 1 the run ended at this
 * point, 2 the point failed (the loop fails at its next call). */
enum {
    KX_POINT_WRITE = 0,
    KX_POINT_END = 1,
    KX_POINT_FAILED = 2,
    KX_POINT_TERMINATED = 3,
    KX_POINT_NOTHING = -1
};

/* Evaluates the current point: mode 1 the start point or the right limit of
 * an event, mode 2 an output point (with fresh derivatives). */
int aadsbv_(const int* mode, int* status, int* pointStatus);
/* Handles the event point at T. forceRestart 1 makes a no-restart answer of
 * the event block count as a restart; embedded 1 keeps the handling from
 * ending the run at the stop time. */
int aadss2_(int* status, int* pointStatus, const int* forceRestart, const int* embedded);
/* Calls the model's terminal section with the output vector Y; 1 success
 * (also a terminate request or an informational status), 0 failure. After
 * an ended run the integrator's work arrays are released. */
int aadsbt_(double* Y);

#ifdef __cplusplus
}
#endif

#endif /* KXPOINTS_H */
