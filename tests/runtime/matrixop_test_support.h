// Test doubles for the array-library tests: a host logger that records what
// reaches it, an instance inside a model call, a block entry that arms the
// jump buffer as the real one does, and small builders of arrays.
#ifndef MATRIXOP_TEST_SUPPORT_H
#define MATRIXOP_TEST_SUPPORT_H

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "matrixop.h"
#include "runtime_test_support.h"
#include "util.h"

namespace mxtest {

inline std::vector<std::string>& logged() {
    static std::vector<std::string> texts;
    return texts;
}

inline void recordingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String,
                            fmi2String message, ...) {
    logged().push_back(message ? message : "");
}

// The block entry's part of the error path: arm the jump buffer and run the
// body. True when the body raised a runtime error. The body must keep no
// object with a destructor alive while it calls the library.
template <class Body> bool raises(const Body& body) { return vrxtest::raises(body) == 1; }

// Whether the last runtime error reported exactly this condition text and
// message, in the form of the build's AssertModelicaF.
inline ::testing::AssertionResult reported(const std::string& condition, const std::string& message) {
    const std::vector<std::string>& t = logged();
#if VRX_WINDOWS_BUILD
    for (size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i] == condition && t[i + 2] == message) return ::testing::AssertionSuccess();
#else
    const std::string text = "  " + message + "\n  Failed condition: " + condition + "\n";
    for (const std::string& s : t)
        if (s == text) return ::testing::AssertionSuccess();
#endif
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "expected [" << condition << "] / [" << message << "]; logged:";
    for (const std::string& s : t) failure << "\n  <" << s << ">";
    return failure;
}

// A call that must raise a runtime error, with the texts of its report.
struct ErrorCase {
    const char* name;
    void (*call)();
    const char* condition;
    const char* message;
};

// Runs every case as the block entry would and checks that it raised its own
// report.
template <size_t N> void expectEachRefused(const ErrorCase (&cases)[N]) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        logged().clear();
        EXPECT_TRUE(raises(c.call));
        EXPECT_TRUE(reported(c.condition, c.message));
    }
}

// An instance inside a model call, with the thread's temporaries released.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        logged().clear();
        vrxtest::installTarget(target, recordingLogger);
        did = VRXInstanceData{};
        did.basicD = duser;
        did.basicI = iuser;
        setBasicStruct(duser, iuser);
        VRXPropagateDidToThread(&did);
        EnsureMarkInitializedFunction();
        VrxThreadData* record = VRX_GetThreadData();
        record->currentMark = record->startMark;
    }
    void TearDown() override {
        vrxtest::leaveCall(duser, iuser);
    }

    VrxMessageTarget target{};
    VRXInstanceData did{};
    double duser[5] = {0, 1, 1e100, 0, 0};
    int iuser[13] = {};
};

inline RealArray realVector(std::initializer_list<double> v) {
    RealArray a = RealTemporaryVector(static_cast<int>(v.size()));
    int i = 0;
    for (double x : v) a.data[i++] = x;
    return a;
}

inline RealArray realMatrix(int r, int c, std::initializer_list<double> v) {
    RealArray a = RealTemporaryMatrix(r, c);
    int i = 0;
    for (double x : v) a.data[i++] = x;
    return a;
}

inline IntegerArray intVector(std::initializer_list<int> v) {
    IntegerArray a = IntegerTemporaryVector(static_cast<int>(v.size()));
    int i = 0;
    for (int x : v) a.data[i++] = x;
    return a;
}

inline IntegerArray intMatrix(int r, int c, std::initializer_list<int> v) {
    IntegerArray a = IntegerTemporaryMatrix(r, c);
    int i = 0;
    for (int x : v) a.data[i++] = x;
    return a;
}

// Sequential values 1, 2, ... in an array of the given sizes.
inline RealArray realIota(std::initializer_list<int> sizes) {
    RealArray a;
    a.ndims = static_cast<int>(sizes.size());
    a.dims = SizeTemp(a.ndims);
    int i = 0;
    for (int d : sizes) a.dims[i++] = d;
    const int n = RealNrElements(a);
    a.data = RealTemp(n);
    for (int k = 0; k < n; ++k) a.data[k] = k + 1;
    return a;
}

template <class A> std::vector<int> sizes(const A& a) { return std::vector<int>(a.dims, a.dims + a.ndims); }
inline std::vector<double> values(const RealArray& a) {
    return std::vector<double>(a.data, a.data + RealNrElements(a));
}
inline std::vector<int> values(const IntegerArray& a) {
    return std::vector<int>(a.data, a.data + IntegerNrElements(a));
}
inline std::vector<String> values(const StringArray& a) {
    return std::vector<String>(a.data, a.data + StringNrElements(a));
}

}  // namespace mxtest

#endif
