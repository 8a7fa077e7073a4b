// The message sink's rules: '#' escaping, length limits, status mapping, the
// logging switch, pending text and dropping without an instance in a call.
#include <string>
#include <vector>

#include "runtime_test_support.h"

using vrxtest::logged;

namespace {

// Sends texts through fmu_logger to a target whose logger appends to the shared logged() list,
// then checks what arrived. A second argument of 1 delivers at once, while 0 keeps the text
// pending until a later immediate call. SetUp empties the list and registers target; TearDown
// unregisters it, so the sink is not left pointing at a destroyed fixture. Pending text survives a
// change of target, so a test has to flush what it leaves there.
class Sink : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged().clear();
        target = VrxMessageTarget{};
        target.logger = vrxtest::recordingLogger;
        target.instanceName = "unit";
        target.loggingOn = 1;
        VrxSetMessageTarget(&target);
    }
    void TearDown() override { VrxSetMessageTarget(nullptr); }
    VrxMessageTarget target{};
};

}  // namespace

TEST_F(Sink, SeverityMapsToStatus)
{
    struct Case {
        int severity;
        fmi2Status status;
    };
    // Severities 0 and 1 have a status of their own; other values, negative ones included, count
    // as errors.
    const Case cases[] = {{0, fmi2OK}, {1, fmi2Warning}, {2, fmi2Error}, {3, fmi2Error},
                          {-1, fmi2Error}, {7, fmi2Error}};
    for (const Case& c : cases) {
        logged().clear();
        fmu_logger("m", 1, c.severity);
        ASSERT_EQ(logged().size(), 1u) << c.severity;
        EXPECT_EQ(logged()[0].status, c.status) << c.severity;
        EXPECT_EQ(logged()[0].instance, "unit");
        EXPECT_EQ(logged()[0].category, "");
    }
}

TEST_F(Sink, HashIsDoubled)
{
    fmu_logger("a#b##", 1, 0);
    fmu_logger("#", 0, 0);
    // The empty immediate message flushes the pending hash, so three calls give two entries.
    fmu_logger("", 1, 1);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0].message, "a##b####");
    EXPECT_EQ(logged()[1].message, "##");
}

TEST_F(Sink, LongMessagesAreCut)
{
    std::string text(5000, 'x');
    fmu_logger(text.c_str(), 1, 2);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(logged()[0].message.size(), 4094u);
#else
    EXPECT_EQ(logged()[0].message.size(), 1022u);
#endif
    // Doubling counts towards the limit.
    std::string hashes(3000, '#');
    // 3000 hashes double to 6000 characters. Both limits are even, so the cut falls after 511 or
    // 2047 whole pairs.
    fmu_logger(hashes.c_str(), 1, 2);
    EXPECT_EQ(logged()[1].message, std::string(logged()[0].message.size(), '#'));
}

TEST_F(Sink, OkMessagesNeedLoggingOn)
{
    target.loggingOn = 0;
    fmu_logger("info", 1, 0);
    fmu_logger("piece ", 0, 0);  // not collected while logging is off
    fmu_logger("warn", 1, 1);
    fmu_logger("err", 1, 2);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0].message, "warn");
    EXPECT_EQ(logged()[1].message, "err");
}

TEST_F(Sink, PendingTextGoesWithTheNextImmediateMessageOnly)
{
    fmu_logger("one ", 0, 0);
    fmu_logger("two ", 0, 0);
    fmu_logger("warning", 1, 1);
    fmu_logger("plain", 1, 0);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0].message, "one two warning");
    EXPECT_EQ(logged()[0].status, fmi2Warning);
    EXPECT_EQ(logged()[1].message, "plain");
}

TEST_F(Sink, PendingTextThatOverflowsIsDiscardedAsAWhole)
{
    std::string piece(100, 'p');
    fmu_logger(piece.c_str(), 0, 0);
    fmu_logger(piece.c_str(), 0, 0);
    fmu_logger(std::string(54, 'q').c_str(), 0, 0);  // 254 characters: still fits
    fmu_logger("!", 1, 0);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].message, piece + piece + std::string(54, 'q') + "!");

    // The message above emptied the pending text, so counting restarts: 100 + 100 + 55 = 255, one
    // more than fits.
    fmu_logger(piece.c_str(), 0, 0);
    fmu_logger(piece.c_str(), 0, 0);
    fmu_logger(std::string(55, 'q').c_str(), 0, 0);  // 255 characters: all of it goes
    fmu_logger("!", 1, 0);
    EXPECT_EQ(logged()[1].message, "!");
}

TEST_F(Sink, MessagesWithoutAnInstanceInACallAreDropped)
{
    fmu_logger("kept ", 0, 0);
    VrxSetMessageTarget(nullptr);
    fmu_logger("lost", 1, 2);
    fmu_logger("lost piece", 0, 0);
    EXPECT_TRUE(logged().empty());
    VrxSetMessageTarget(&target);
    // "kept " waited through the time without a target, but "lost piece" was not added to it.
    fmu_logger("now", 1, 0);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].message, "kept now");
}
