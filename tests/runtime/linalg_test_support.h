// Message capture for the linear-algebra and state-selection tests: severity-0
// messages arrive through the FMI message sink, the others through the
// simulator block's message callback; both land in one ordered list.
#ifndef LINALG_TEST_SUPPORT_H
#define LINALG_TEST_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "util.h"

// Stand-in until aprint lands: the log printer hands every line to the block's
// callback when one is installed.
extern "C" __attribute__((weak)) int aprintLine(int severity, const char* text) {
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    return block->messageCallback ? block->messageCallback(severity, text) : 0;
}

namespace linalgtest {

struct Message {
    int severity;
    std::string text;
};

inline std::vector<Message>& captured() {
    static std::vector<Message> list;
    return list;
}

inline void sinkLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String,
                       fmi2String message, ...) {
    captured().push_back({status == fmi2OK ? 0 : status == fmi2Warning ? 1 : 2, message});
}

inline int logCallback(int severity, const char* text) {
    if (std::strcmp(text, "\n") != 0) captured().push_back({severity, text});
    return 0;
}

inline std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Message& m : captured()) out.push_back(m.text);
    return out;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        captured().clear();
        target = VrxMessageTarget{};
        target.logger = sinkLogger;
        target.instanceName = "inst";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
        corvsimGetThreadData()->messageCallback = logCallback;
    }
    void TearDown() override {
        VrxSetMessageTarget(nullptr);
        corvsimGetThreadData()->messageCallback = nullptr;
    }
    VrxMessageTarget target{};
};

} // namespace linalgtest

#endif
