// The simulator block: current-block selection, defaults of a used block, and
// the routing of the runtime's messages outside and inside a model call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "aprint.h"
#include "kernel_test_support.h"
#include "kxaux.h"
#include "kxruntime.h"
#include "util.h"

using kxtest::allPrinted;
using kxtest::printed;

// Selection is a single slot and not a stack: the second set call replaces the first, and
// unsetting goes straight back to dataNoDll. The test therefore also relies on earlier tests
// having unselected their blocks.
TEST(SimulatorBlockSelection, DefaultBlockUnlessOneIsSelected)
{
    ThreadCorvsimSimulator a{};
    ThreadCorvsimSimulator b{};
    EXPECT_EQ(corvsimGetThreadData(), &dataNoDll);
    corvsimSetThreadData(&a);
    corvsimSetThreadData(&b);
    EXPECT_EQ(corvsimGetThreadData(), &b);
    corvsimUnSetThreadData(nullptr);
    // The earlier selection is not restored.
    EXPECT_EQ(corvsimGetThreadData(), &dataNoDll);
    // The default block carries the block-utility reset values from the start.
    const double expected[5] = {0, 0, 0, 1e-10, 1e-4};
    // The type code counts from 1 while expected counts from 0, so type 4 must give expected[3] =
    // 1e-10. The arguments go by address, Fortran style.
    for (int type = 1; type <= 5; ++type) {
        // Starting from -1, which is no expected value, makes a call that writes nothing fail even
        // for the three zeros.
        double value = -1;
        int ierr = -1;
        blosid_(&type, &value, &ierr);
        EXPECT_EQ(value, expected[type - 1]);
    }
}

TEST(SimulatorBlockDefaults, OnlyTheListedFieldsSurviveTheReset)
{
    ThreadCorvsimSimulator* used = new ThreadCorvsimSimulator;
    // The fill gives each byte a nonzero value, so a field that the initialisation misses shows up
    // in the byte count below.
    std::memset(used, 0x5a, sizeof *used);
    corvsimSetThreadData(used);
    // The fill has turned this pointer into garbage; null keeps it from being taken for an
    // allocated buffer.
    used->errorCountBuffer = nullptr;
    // The argument ends up in embedded; the variant without argument used further down leaves 0
    // there.
    initializeThreadCorvsimSimulator2(1);
    EXPECT_STREQ(used->logFileName, "?????");
    EXPECT_STREQ(used->programName, "?????");
    EXPECT_STREQ(used->finalStateFile, "kxfinal.txt");
    EXPECT_EQ(used->embedded, 1);
    EXPECT_EQ(used->inputSignalFirstCall, 1);
    EXPECT_EQ(used->impulseProbe, -1);
    EXPECT_EQ(used->addInfo.groupKind, -1);
    // Clear the listed fields; every byte left must then be zero.
    ThreadCorvsimSimulator expected{};
    used->logFileName = nullptr;
    used->programName = nullptr;
    used->finalStateFile = nullptr;
    used->embedded = 0;
    used->inputSignalFirstCall = 0;
    used->impulseProbe = 0;
    used->addInfo.groupKind = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(used);
    const unsigned char* zero = reinterpret_cast<const unsigned char*>(&expected);
    size_t differing = 0;
    // Comparing bytes reaches fields nobody named here: one four-byte int left at -1 would count
    // 4. A new field with a nonzero default has to be checked and cleared above as well.
    for (size_t i = 0; i < sizeof *used; ++i) differing += bytes[i] != zero[i];
    EXPECT_EQ(differing, 0u);
    initializeThreadCorvsimSimulator();
    EXPECT_EQ(used->embedded, 0);
    used->errorCountBuffer = static_cast<ErrCountEntry*>(std::calloc(3, 12));
    freeThreadCorvsimSimulator();
    EXPECT_EQ(used->errorCountBuffer, nullptr);
    // A second release finds the pointer already null and must do nothing.
    freeThreadCorvsimSimulator();
    // Unselect before the delete, or the current-block pointer would dangle into later tests.
    corvsimUnSetThreadData(nullptr);
    delete used;
}

namespace {

class MessageRouting : public kxtest::KernelBlockTest {};

// The logger records into this function-local static, which keeps its contents between rounds and
// tests and so has to be cleared before use.
std::vector<std::pair<int, std::string>>& hostHeard()
{
    static std::vector<std::pair<int, std::string>> heard;
    return heard;
}

void vrxtestLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String,
                   fmi2String message, ...)
{
    // The trailing arguments are not expanded, so the host must receive finished text rather than
    // a format. Null becomes an empty string because std::string cannot be built from a null
    // pointer.
    hostHeard().emplace_back(static_cast<int>(status), message ? message : "");
}

}  // namespace

// Callback or not x severity x model call or not. Inside a model call the
// host hears the message; outside, the block's callback, else the log
// printer (plain line, or header, text and line break).
TEST_F(MessageRouting, CallbackSeverityAndModelCall)
{
    VrxMessageTarget host{};
    host.logger = vrxtestLogger;
    host.instanceName = "inst";
    host.loggingOn = 1;
    const std::string header[3] = {"", "\n... Warning message from prog\n",
                                   "\n... Error message from prog\n"};
    for (int inModel = 0; inModel <= 1; ++inModel) {
        for (int callback = 0; callback <= 1; ++callback) {
            for (int severity = 0; severity <= 2; ++severity) {
                SCOPED_TRACE(std::to_string(inModel) + std::to_string(callback) +
                             std::to_string(severity));
                printed().clear();
                hostHeard().clear();
                VrxSetMessageTarget(inModel ? &host : nullptr);
                block->messageCallback = callback ? kxtest::recordPrinted : nullptr;
                // One file serves both streams, so the check sees the text whichever of them the
                // severity selects.
                std::FILE* log = std::tmpfile();
                block->infoStream = log;
                block->errorStream = log;
                block->programName = "prog";
                block->embedded = 0;
                CorvsimMessageCorvsimSev(severity, "text");
                // Cleared before the first assertion: an ASSERT that fails leaves the function,
                // and host is a local that must not stay the target.
                VrxSetMessageTarget(nullptr);
                std::fflush(log);
                std::rewind(log);
                char buffer[256] = "";
                const size_t n = std::fread(buffer, 1, sizeof buffer - 1, log);
                buffer[n] = '\0';
                std::fclose(log);
                block->infoStream = nullptr;
                block->errorStream = nullptr;
                if (inModel) {
                    ASSERT_EQ(hostHeard().size(), 1u);
                    EXPECT_EQ(hostHeard()[0].second, "text");
                    // FMI numbers fmi2Error 3, with fmi2Discard at 2, so severity 2 has to be
                    // mapped and cannot simply be cast.
                    const fmi2Status status[3] = {fmi2OK, fmi2Warning, fmi2Error};
                    EXPECT_EQ(hostHeard()[0].first, static_cast<int>(status[severity]));
                    EXPECT_TRUE(printed().empty());
                    EXPECT_STREQ(buffer, "");
                } else if (callback) {
                    EXPECT_TRUE(hostHeard().empty());
                    ASSERT_EQ(printed().size(), 1u);
                    EXPECT_EQ(printed()[0].severity, severity);
                    EXPECT_EQ(printed()[0].text, "text");
                    EXPECT_STREQ(buffer, "");
                } else {
                    EXPECT_TRUE(hostHeard().empty());
                    EXPECT_EQ(std::string(buffer), header[severity] + "text\n");
                }
            }
        }
    }
}

TEST_F(MessageRouting, PlainMessagesAreTheRouterAtSeverityZero)
{
    CorvsimMessage("one");
    CorvsimMessageCorvsim("two");
    ASSERT_EQ(printed().size(), 2u);
    EXPECT_EQ(printed()[0].severity, 0);
    EXPECT_EQ(printed()[1].text, "two");
    // Without callback a plain message is one line of at most 998 characters.
    block->messageCallback = nullptr;
    std::FILE* log = std::tmpfile();
    block->infoStream = log;
    const std::string longText(1500, 'y');
    CorvsimMessage(longText.c_str());
    std::rewind(log);
    // Larger than the 1500 characters sent, so an uncut message would be read in full and fail the
    // comparison with 998 characters and a line break.
    std::string read(2000, '\0');
    read.resize(std::fread(&read[0], 1, read.size(), log));
    std::fclose(log);
    block->infoStream = nullptr;
    EXPECT_EQ(read, std::string(998, 'y') + "\n");
}

TEST(MessageRoutingDefaultBlock, PrintsNothingWithoutCallbackOrStreams)
{
    // The units' default block: no callback, no streams; nothing to see and
    // nothing to crash.
    ASSERT_EQ(corvsimGetThreadData(), &dataNoDll);
    for (int severity = 0; severity <= 2; ++severity)
        CorvsimMessageCorvsimSev(severity, "nobody listens");
    CorvsimMessage(nullptr);
    SUCCEED();
}
