// Shared by the kernel tests: a simulator block of the test's own made
// current for the test, with a message callback that records every printed
// piece, and access to the golden files.
#ifndef KERNEL_TEST_SUPPORT_H
#define KERNEL_TEST_SUPPORT_H

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kxadd.h"
#include "kxaux.h"
#include "kxblocks.h"
#include "kxres.h"
#include "kxsim1.h"

namespace kxtest {

struct Printed {
    int severity;
    std::string text;
};

inline std::vector<Printed>& printed()
{
    static std::vector<Printed> pieces;
    return pieces;
}

inline int recordPrinted(int severity, const char* text)
{
    printed().push_back(Printed{severity, text ? text : ""});
    return 0;
}

// Everything printed, pieces joined.
inline std::string allPrinted()
{
    std::string all;
    for (const Printed& p : printed()) all += p.text;
    return all;
}

// A zeroed block of the test's own, current while the test runs, whose
// messages are recorded.
class KernelBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        block.reset(new ThreadCorvsimSimulator{});
        corvsimSetThreadData(block.get());
        initializeThreadCorvsimSimulator2(0);
        block->messageCallback = recordPrinted;
        printed().clear();
    }
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        freeThreadCorvsimSimulator();
        corvsimUnSetThreadData(nullptr);
    }
    std::unique_ptr<ThreadCorvsimSimulator> block;
};

// Releases what opening and preparing a model left in the current block: the
// model's own run (its delay buffers and tables, when it was opened), the
// method's arrays, the initial-value name tables, the block's arrays and the
// error counts.
inline void closeKernelModel(bool opened = true)
{
    aads19_();
    if (opened) {
        int id = 1, close = 3, status = 0;
        aadcbc_(&id, &close, &status);
    }
    kxInitialNameClose();
    aadsbr_();
    errCountDeAllocate();
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares text with the golden file tests/data/kernel/<name>; with
// VRX_UPDATE_GOLDEN set the file is written instead.
inline void expectGolden(const std::string& name, const std::string& text)
{
    const std::string path = std::string(VRX_TEST_DATA) + "/kernel/" + name;
    if (std::getenv("VRX_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, readFile(path)) << "golden file " << path;
}

}  // namespace kxtest

#endif  // KERNEL_TEST_SUPPORT_H
