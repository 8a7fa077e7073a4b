// Shared by the table tests: a simulator block with recorded messages, an
// instance current as inside a block entry (its run-setting blocks hold the
// next time event), an empty table pool and file cache around each test, and
// the error text of a call that raises.
#ifndef CRVTABLE_TEST_SUPPORT_H
#define CRVTABLE_TEST_SUPPORT_H

#include <string>

#include "crvtable.h"
#include "kernel_test_support.h"
#include "runtime_test_support.h"

namespace kxtest {

class TableTest : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        crvTableClear();
        did = VRXInstanceData{};
        did.basicD = duser;
        did.basicI = iuser;
        setBasicStruct(duser, iuser);
        VRXPropagateDidToThread(&did);
    }
    void TearDown() override
    {
        crvTableClear();
        VRXPropagateDidToThread(nullptr);
        releaseBasicStruct(duser, iuser);
        KernelBlockTest::TearDown();
    }
    // The runtime error text f raises, "" when it raises none (errors of
    // the user tables are read from the log, the others from amatError).
    template <class F> static std::string errorOf(F&& f)
    {
        amatError[0] = '\0';
        printed().clear();
        const int raised = vrxtest::raises(f);
        if (!raised) return std::string();
        if (amatError[0]) return std::string(amatError);
        return printed().size() > 1 ? printed()[1].text : std::string();
    }
    // The next registered time event (1e100 when none).
    double nextEvent() const { return duser[2]; }
    void clearEvent() { duser[2] = 1e100; }

    VRXInstanceData did{};
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
};

}  // namespace kxtest

#endif
