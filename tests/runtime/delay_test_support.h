// Test doubles of the delay tests: an instance inside a model call (message
// target, run-setting blocks, a full-size instance record made current), a
// delay table that frees itself, and a guard that catches runtime errors the
// way the block entry's recovery does.
#ifndef DELAY_TEST_SUPPORT_H
#define DELAY_TEST_SUPPORT_H

#include <cstdlib>
#include <string>
#include <vector>

#include "delay.h"
#include "runtime_test_support.h"

namespace delaytest {

using vrxtest::raises;

// The text of the last message that reached the host, or "".
inline std::string lastMessage()
{
    return vrxtest::logged().empty() ? std::string() : vrxtest::logged().back().message;
}

// The abscissae of record d along its ring, oldest first.
inline std::vector<double> pointsAlongRing(const DelayStruct& d)
{
    std::vector<double> x;
    for (int k = d.first;; k = (k + 1) % d.size) {
        x.push_back(d.x[k]);
        if (k == d.last) break;
    }
    return x;
}

// A table of n delay records with blocks of `size` points.
struct Table {
    Table(int n, int size) : records(static_cast<size_t>(n))
    {
        EXPECT_EQ(allocDelayBuffers(records.data(), n, size), 0);
    }
    ~Table() { freeDelay(records.data(), records.size()); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    DelayStruct* data() { return records.data(); }
    DelayStruct& operator[](int i) { return records[static_cast<size_t>(i)]; }
    std::vector<DelayStruct> records;
};

// An instance inside a model call with a full-size record.
class InstanceInCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        vrxtest::logged().clear();
        vrxtest::installTarget(target);
        did = static_cast<VRXInstanceData*>(std::calloc(1, static_cast<size_t>(vrxInstanceDataSize())));
        VRXInitializeDid(did);
        did->time = 1.5;
        did->basicD = duser;
        did->basicI = iuser;
        setBasicStruct(duser, iuser);
        VRXPropagateDidToThread(did);
    }
    void TearDown() override
    {
        vrxtest::leaveCall(duser, iuser);
        std::free(did);
    }

    VrxMessageTarget target{};
    VRXInstanceData* did = nullptr;
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
};

}  // namespace delaytest

#endif
