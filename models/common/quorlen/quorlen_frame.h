// The bookkeeping every Quorlen function does around its body, as generated
// model functions do: a function-name frame on the thread's stack so that a
// model error lists the active calls, and the thread's count of external
// objects kept across the call. Plain records only: a model error jumps over
// the frames of these functions, so nothing here may need a destructor.
#ifndef QUORLEN_FRAME_H
#define QUORLEN_FRAME_H

#include "kxruntime.h"

namespace quorlen {

struct FunctionFrame {
    VrxThreadData* record;  // null when the thread has no runtime record
    FunctionNameFrame frame;
    int savedCount;
};

inline void enterFunction(FunctionFrame& f, const char* name)
{
    f.record = VRX_GetThreadData();
    f.frame.name = name;
    f.frame.next = nullptr;
    f.savedCount = 0;
    if (!f.record) return;
    f.savedCount = f.record->externalObjectCount;
    f.frame.next = f.record->functionStack;
    f.record->functionStack = &f.frame;
}

inline void leaveFunction(FunctionFrame& f)
{
    if (!f.record) return;
    f.record->functionStack = f.frame.next;
    f.record->externalObjectCount = f.savedCount;
}

}  // namespace quorlen

#endif
