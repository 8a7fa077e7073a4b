// Fixture of the diagnostics tests: a simulator block of its own, an instance
// whose integer run-setting block carries the log-flag word, and a scratch
// directory made the current one, since the diagnostics files are always
// written into the current directory under their fixed names.
#ifndef KXRES_TEST_SUPPORT_H
#define KXRES_TEST_SUPPORT_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "kxres.h"
#include "kxruntime.h"
#include "util.h"

namespace kxrestest {

// What reaches the host's logger through the runtime's message sink.
inline std::vector<std::string>& hostMessages()
{
    static std::vector<std::string> texts;
    return texts;
}

inline void recordingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String,
                            fmi2String message, ...)
{
    hostMessages().push_back(message ? message : "");
}

// Lines the log printer hands to the block's message callback.
inline std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

inline int recordPrinted(int, const char* text)
{
    printed().push_back(text ? text : "");
    return 0;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string golden(const std::string& name)
{
    return readFile(std::string(VRX_TEST_DATA) + "/kxres/" + name);
}

inline bool exists(const char* name) { return std::filesystem::exists(name); }

// An instance inside a model call (its messages reach the host) whose
// run-setting blocks are registered in a simulator block of the test's own.
class DiagnosticsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        block = ThreadCorvsimSimulator{};
        block.logFileName = "?????";
        block.programName = "?????";
        block.messageCallback = recordPrinted;
        printed().clear();
        hostMessages().clear();
        corvsimSetThreadData(&block);
        target = VrxMessageTarget{};
        target.logger = recordingLogger;
        target.instanceName = "inst";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
        setBasicStruct(duser, iuser);

        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = std::filesystem::path(VRX_TEST_WORK) /
                  (std::string("kxres_") + info->test_suite_name() + "_" + info->name() + "_" +
                   std::to_string(::getpid()));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        saved = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
    }

    void TearDown() override
    {
        errCountDeAllocate();
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(scratch);
        VrxSetMessageTarget(nullptr);
        releaseBasicStruct(duser, iuser);
        corvsimUnSetThreadData(nullptr);
    }

    int& logFlags() { return iuser[1]; }

    ThreadCorvsimSimulator block{};
    VrxMessageTarget target{};
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
    std::filesystem::path scratch;
    std::filesystem::path saved;
};

}  // namespace kxrestest

#endif
