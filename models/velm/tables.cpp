/* tables (velm): the model's parameter-change hooks. The ejector table it
 * reads is the shared 2-D table object (common/tables) in slot 0 of the
 * instance's external-object table. Owns no state. */
#include "kxmodel.h"

#include "kxruntime.h"

extern "C" {

void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                       double*, double*, double*, int*, char**, VRXInstanceData*, int, int)
{
}

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    tempData.initial = initial;
    tempData.event = event;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, &tempData,
                      kind, flag);
}

}  // extern "C"
