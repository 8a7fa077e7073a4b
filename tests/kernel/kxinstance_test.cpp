// Simulator instances of a calling program on the kernel's test block:
// creation, settings, lazy initialisation, the runs and their results, the
// fixed-step messages, snapshots of the input-file record, instance states
// and the end of an instance.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "acorvsim.h"
#include "alin.h"
#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxinstance.h"
#include "kxinstance_shared.h"
#include "kxloop.h"
#include "kxstate.h"
#include "mess_test_support.h"
#include "rsyaux.h"

namespace kxtest {
namespace {

class Instance : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        kxSetLoopDriver(nullptr);
        printed().clear();
    }
    void TearDown() override
    {
        for (ThreadCorvsimSimulator* s : live) CorvsimTerminateAndFree(s, 1, nullptr, 0);
        kernelblockResetControl();
    }
    // A new instance writing no result file unless one is named; messages
    // are recorded.
    ThreadCorvsimSimulator* make(const char* resultFile = nullptr, int embedded = 1)
    {
        ThreadCorvsimSimulator* s =
            CorvsimNew2(nullptr, "kxlog.txt", resultFile, nullptr, nullptr, nullptr, recordPrinted, 0,
                        embedded);
        if (s) live.push_back(s);
        return s;
    }
    // Ends an instance the test made.
    int end(ThreadCorvsimSimulator* s, int ok, const char* finalFile = nullptr)
    {
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i] == s) live.erase(live.begin() + static_cast<long>(i));
        return CorvsimTerminateAndFree(s, ok, finalFile, 0);
    }
    static void experiment(ThreadCorvsimSimulator* s, int method, double start, double stop,
                           double increment, double maxFixedStep = 0.0)
    {
        CorvsimExperiment e = CorvsimGetExperiment(s);
        e.Algorithm = method, e.StartTime = start, e.StopTime = stop, e.Increment = increment;
        e.nInterval = 0, e.Tolerance = 1e-8, e.MaxFixedStep = maxFixedStep;
        CorvsimSetExperiment(s, e);
    }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    OwnDirectory here;
    std::vector<ThreadCorvsimSimulator*> live;
};

TEST_F(Instance, RunsByIncrementsToTheStopTime)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr) << allPrinted();
    experiment(s, 4, 0.0, 0.5, 0.1);
    EXPECT_EQ(CorvsimGetTime(s), 0.0);
    EXPECT_EQ(CorvsimRun(s, 0.2), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 0.2, 1e-12);
    // the stop time caps the request; the point there still counts as reached
    EXPECT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 0.5, 1e-12);
    EXPECT_EQ(CorvsimRun(s, 0.1), CORVSIM_RUN_ENDED) << allPrinted();
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

}  // namespace
}  // namespace kxtest
