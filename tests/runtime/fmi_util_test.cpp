// The interface's message functions and helpers on an instance record of the
// test's own: length caps, pending text, the logging switch, '%' and '#'
// handling as a host's printf-style logger sees them, the name copy, the
// integrator-result check, the error transition and demand levels.
#include <cvode/cvode.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fmiCommonFunctions_int.h"
#include "util.h"

namespace {

struct Received {
    fmi2Status status;
    std::string instance;
    std::string text;
};

std::vector<Received>& received()
{
    static std::vector<Received> r;
    return r;
}

// Formats the message as a host does: it is the format.
void hostLogger(fmi2ComponentEnvironment, fmi2String instance, fmi2Status status, fmi2String,
                fmi2String message, ...)
{
    char text[16384];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    received().push_back({status, instance ? instance : "", text});
}

void* hostAllocate(size_t n, size_t size) { return std::calloc(n, size); }
void hostFree(void* p) { std::free(p); }

class Util : public ::testing::Test {
protected:
    void SetUp() override
    {
        received().clear();
        m.functions = &functions;
        m.instanceName = name;
        m.loggingOn = 1;
        m.pendingEnd = m.pendingText;
    }
    fmi2CallbackFunctions functions = {hostLogger, hostAllocate, hostFree, nullptr, nullptr};
    char name[5] = "inst";
    ModelInstance m{};
};

#if VRX_WINDOWS_BUILD
constexpr size_t kLongest = 4094;
#else
constexpr size_t kLongest = 1022;
#endif

TEST_F(Util, MessagesAreCutAndReachTheHostVerbatim)
{
    const std::string longText(5000, 'x');
    util_logger(&m, m.instanceName, fmi2Error, "", "%s", longText.c_str());
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].text, std::string(kLongest, 'x'));
    // A cut that falls on a '%' still gives back exactly the composed text.
    const std::string percents(5000, '%');
    util_logger(&m, m.instanceName, fmi2Error, "", "%s", percents.c_str());
    EXPECT_EQ(received()[1].text, std::string(kLongest, '%'));
    util_logger(&m, m.instanceName, fmi2Warning, "", "%s = %d%%", "%s%n", 5);
    EXPECT_EQ(received()[2].text, "%s%n = 5%");
}

TEST_F(Util, LoggingSwitchAndPendingText)
{
    m.loggingOn = 0;
    util_buflogger(&m, m.instanceName, fmi2OK, "", "piece ");
    util_logger(&m, m.instanceName, fmi2OK, "", "dropped");
    util_logger(&m, m.instanceName, fmi2Warning, "", "warning");
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].text, "warning");

    m.loggingOn = 1;
    util_buflogger(&m, m.instanceName, fmi2OK, "", "one %d ", 1);
    util_buflogger(&m, m.instanceName, fmi2OK, "", "two ");
    util_logger(&m, m.instanceName, fmi2Error, "", "end");
    EXPECT_EQ(received()[1].text, "one 1 two end");
    EXPECT_EQ(received()[1].status, fmi2Error);

    // Pieces beyond 254 characters are discarded as a whole.
    const std::string piece(200, 'p');
    util_buflogger(&m, m.instanceName, fmi2OK, "", "%s", piece.c_str());
    util_buflogger(&m, m.instanceName, fmi2OK, "", "%s", piece.c_str());
    util_logger(&m, m.instanceName, fmi2OK, "", "alone");
    EXPECT_EQ(received()[2].text, "alone");
}

TEST_F(Util, RuntimeMessagesGoToTheInstanceInsideTheModel)
{
    VrxSetMessageTarget(nullptr);
    fmu_logger("lost", 1, 2);  // no instance inside the model
    EXPECT_TRUE(received().empty());
    globalComponent2 = &m;
    fmu_logger("a # b %d", 0, 0);
    fmu_logger("c", 1, 1);
    globalComponent2 = nullptr;
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].text, "a ## b %dc");
    EXPECT_EQ(received()[0].status, fmi2Warning);
    EXPECT_EQ(received()[0].instance, "inst");
}

// Inside an evaluation whose failure may still be recovered from, failures
// reach the host as warnings, from the interface and the runtime alike; the
// scopes nest, and a fatal message or one outside every scope keeps its status.
TEST_F(Util, TentativeEvaluationsReportFailuresAsWarnings)
{
    struct Case {
        int depth;  // scopes open when the message is sent
        fmi2Status sent, received;
    };
    const Case cases[] = {
        {1, fmi2Error, fmi2Warning},   {1, fmi2Discard, fmi2Warning}, {1, fmi2Warning, fmi2Warning},
        {1, fmi2OK, fmi2OK},           {1, fmi2Fatal, fmi2Fatal},     {2, fmi2Error, fmi2Warning},
        {0, fmi2Error, fmi2Error},     {0, fmi2Discard, fmi2Discard},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.depth) + " " + std::to_string(k.sent));
        for (int i = 0; i < k.depth; ++i) util_tentative_begin(&m);
        received().clear();
        util_logger(&m, m.instanceName, k.sent, "", "own");
        for (int i = 0; i < k.depth; ++i) util_tentative_end(&m);
        ASSERT_EQ(received().size(), 1u);
        EXPECT_EQ(received()[0].status, k.received);
    }
    // The runtime's errors, any severity above a warning, alike.
    received().clear();
    util_tentative_begin(&m);
    globalComponent2 = &m;
    fmu_logger("division by zero", 1, 2);
    fmu_logger("unknown severity", 1, 7);
    globalComponent2 = nullptr;
    util_tentative_end(&m);
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[0].status, fmi2Warning);
    EXPECT_EQ(received()[1].status, fmi2Warning);
    EXPECT_EQ(m.tentative, 0);
    util_tentative_end(&m);  // an end without a begin does not go below 0
    EXPECT_EQ(m.tentative, 0);
}

TEST_F(Util, NameCopies)
{
    char* copy = util_strdup(&functions, nullptr);
    EXPECT_STREQ(copy, "<NULL>");
    std::free(copy);
    const std::string longName(2000, 'n');
    copy = util_strdup(&functions, longName.c_str());
    EXPECT_EQ(std::string(copy), longName.substr(0, 1024));
    std::free(copy);
}

TEST_F(Util, IntegratorResultsAreChecked)
{
    int dummy = 0;
    EXPECT_EQ(util_check_flag(&dummy, "CVodeCreate", 0, &m), 0);
    EXPECT_EQ(util_check_flag(nullptr, "CVodeCreate", 0, &m), 1);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].text, "SUNDIALS_ERROR: CVodeCreate() failed - returned NULL pointer");
    EXPECT_EQ(received()[0].status, fmi2Error);
    int flag = 0;
    EXPECT_EQ(util_check_flag(&flag, "CVode", 1, &m), 0);
    flag = 5;
    EXPECT_EQ(util_check_flag(&flag, "CVode", 1, &m), 0);
    EXPECT_EQ(received().size(), 1u);
    flag = CV_TOO_MUCH_WORK;
    EXPECT_EQ(util_check_flag(&flag, "CVode", 1, &m), 1);
    EXPECT_EQ(received().back().text, "SUNDIALS_ERROR: CVode() failed with flag = CV_TOO_MUCH_WORK");
}

TEST_F(Util, ErrorTransitionWithoutModelCall)
{
    m.mode = VRX_MODE_INSTANTIATED;
    EXPECT_EQ(util_error(&m), fmi2Error);
    EXPECT_EQ(m.mode, VRX_MODE_TERMINATED);
    EXPECT_EQ(util_error(&m), fmi2Error);
    EXPECT_EQ(m.mode, VRX_MODE_TERMINATED);
    EXPECT_TRUE(received().empty());
}

TEST_F(Util, LargestDemandLevel)
{
    const fmi2ValueReference refs[] = {0x10000001u, 0x30000000u, 0x02000000u};
    EXPECT_EQ(getLargestIdemand(refs, 3), 3);
    EXPECT_EQ(getLargestIdemand(refs, 0), 0);
    const fmi2ValueReference time = 0xFFFFFFFFu;
    EXPECT_EQ(getLargestIdemand(&time, 1), 15);
}

}  // namespace
