/* kxinput: the model inputs of a kernel run, from the input-signal file's
 * trajectory, or left at their start values when there is none. */
#include "kxinput.h"

#include "amat.h"
#include "atraj.h"
#include "kxaux.h"

extern "C" int aarsa4_(void*, double* time, double* u)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    AtrajObject* trajectory = s->inputTrajectory;
    if (s->noTrajectory || !trajectory || !u) return 0;
    if (s->grid == 5) {
        for (int j = 0; j < s->NU; ++j) u[j] = 0.0;
        return 0;
    }
    const AtrajEvalData* eval = trajectory->evalData;
    const bool single = eval && (eval->type == realMatrix || eval->type == realRowMatrix);
    if (single)
        atrajEvalRD(trajectory, u, *time);
    else
        atrajEvalD(trajectory, u, *time);
    return 0;
}
