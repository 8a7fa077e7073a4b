// Test helpers of the serialiser tests: a fixture that records the
// serialiser's messages instead of printing them, a scratch directory, image
// helpers and the shared data of the image exchange with the independent
// reader (tools/tplcheck).
#ifndef TPL_TEST_SUPPORT_H
#define TPL_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tpl.h"

namespace tpltest {

inline std::string& messages()
{
    static std::string text;
    return text;
}

inline int recordOops(const char* fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    messages() += buf;
    return n;
}

using Bytes = std::vector<unsigned char>;

// Records the serialiser's messages; restores the hooks afterwards.
class Tpl : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = tpl_hook;
        tpl_hook.oops = recordOops;
        messages().clear();
    }
    void TearDown() override { tpl_hook = saved_; }
    static std::string msgs() { return messages(); }
    static void clearMsgs() { messages().clear(); }

    // The image of a packed map, written into a new block.
    static Bytes dumpMem(tpl_node* tn)
    {
        void* img = nullptr;
        size_t sz = 0;
        EXPECT_EQ(tpl_dump(tn, TPL_MEM, &img, &sz), 0);
        Bytes b(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz);
        free(img);
        return b;
    }
    static int loadMem(tpl_node* tn, const Bytes& b, int extra = 0)
    {
        return tpl_load(tn, TPL_MEM | extra, static_cast<const void*>(b.data()), b.size());
    }

    // A directory of this test alone under the scratch directory.
    std::string scratch()
    {
        if (dir_.empty()) {
            const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
            dir_ = std::string(VRX_TEST_WORK) + "/tpl_" + (VRX_WINDOWS_BUILD ? "win_" : "lin_") +
                   t->test_suite_name() + "_" + t->name() + "_" + std::to_string(getpid());
            mkdir(dir_.c_str(), 0775);
        }
        return dir_;
    }
    ~Tpl() override
    {
        if (!dir_.empty()) {
            std::string cmd = "rm -rf '" + dir_ + "'";
            if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
        }
    }

private:
    tpl_hook_t saved_{};
    std::string dir_;
};

inline uint32_t u32At(const Bytes& b, size_t off)
{
    uint32_t v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

// Writes big-endian integers, for images made on a big-endian processor.
struct BigEndianWriter {
    Bytes b;
    void raw(const void* p, size_t n)
    {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + n);
    }
    template <class T>
    void num(T v)
    {
        unsigned char tmp[sizeof(T)];
        memcpy(tmp, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) b.push_back(tmp[sizeof(T) - 1 - i]);
    }
    void str(const char* s) { raw(s, strlen(s) + 1); }
    void patchLength()
    {
        uint32_t n = static_cast<uint32_t>(b.size());
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    }
};

}  // namespace tpltest

#endif
