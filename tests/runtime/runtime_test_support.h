// Test doubles shared by the runtime tests: a host logger that records what
// reaches it, a message target standing for the instance inside a model call,
// and a block entry that arms the jump buffer the way the real one does.
#ifndef RUNTIME_TEST_SUPPORT_H
#define RUNTIME_TEST_SUPPORT_H

#include <csetjmp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "util.h"

namespace vrxtest {

struct Logged {
    std::string instance;
    fmi2Status status;
    std::string category;
    std::string message;
};

inline std::vector<Logged>& logged()
{
    static std::vector<Logged> entries;
    return entries;
}

inline void recordingLogger(fmi2ComponentEnvironment, fmi2String instance, fmi2Status status,
                            fmi2String category, fmi2String message, ...)
{
    logged().push_back(Logged{instance ? instance : "", status, category ? category : "",
                              message ? message : ""});
}

inline std::vector<std::string> messages()
{
    std::vector<std::string> texts;
    for (const Logged& l : logged()) texts.push_back(l.message);
    return texts;
}

// Runs f with the recovery point armed, as the block entry does, and restores
// the armed state found. Returns 1 when f raised a runtime error. f must keep
// no object with a destructor alive across the error.
template <class F> int raises(F&& f)
{
    VrxThreadData* record = VRX_GetThreadData();
    const int outer = VRXSetRecoveryArmed(1);
    if (setjmp(record->errorJump) == 0) {
        f();
        VRXSetRecoveryArmed(outer);
        return 0;
    }
    VRXSetRecoveryArmed(outer);
    return 1;
}

// Whether the host received both parts of an assertion report.
inline bool reported(const char* condition, const char* message)
{
    bool sawCondition = false;
    bool sawMessage = false;
    for (const Logged& l : logged()) {
        sawCondition = sawCondition || l.message.find(condition) != std::string::npos;
        sawMessage = sawMessage || l.message.find(message) != std::string::npos;
    }
    return sawCondition && sawMessage;
}

using ModelBody = void (*)();

// The block entry's part in the error path: make the instance current, arm the
// jump buffer, run the body; a runtime error comes back here with value 1.
// Returns 1 when the body raised an error, else 0.
inline int runInBlock(VRXInstanceData* did, ModelBody body)
{
    VRXPropagateDidToThread(did);
    return raises(body);
}

// Makes target the current message target, as for instance "inst" with
// logging on, its messages going to logger.
inline void installTarget(VrxMessageTarget& target, fmi2CallbackLogger logger = recordingLogger)
{
    target = VrxMessageTarget{};
    target.logger = logger;
    target.instanceName = "inst";
    target.loggingOn = 1;
    VrxSetMessageTarget(&target);
}

// Ends the model call of a fixture: no current instance, message target or
// function stack, and the run-setting blocks released.
inline void leaveCall(double* duser, int* iuser)
{
    VRXPropagateDidToThread(nullptr);
    VrxSetMessageTarget(nullptr);
    releaseBasicStruct(duser, iuser);
    VrxThreadData* record = VRX_GetThreadData();
    if (record) record->functionStack = nullptr;
}

// An instance inside a model call: its message target, run-setting blocks and
// instance data, registered for the duration of a test.
class InstanceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged().clear();
        installTarget(target);
        did = VRXInstanceData{};
        did.time = 1.5;
        did.basicD = duser;
        did.basicI = iuser;
        setBasicStruct(duser, iuser);
        VRXPropagateDidToThread(&did);
    }
    void TearDown() override
    {
        leaveCall(duser, iuser);
    }

    VrxMessageTarget target{};
    VRXInstanceData did{};
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
};

}  // namespace vrxtest

#endif
