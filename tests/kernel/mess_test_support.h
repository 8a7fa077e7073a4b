// Shared by the tests of files in the working directory (message files,
// table files): a working directory of the test's own, and file helpers.
#ifndef MESS_TEST_SUPPORT_H
#define MESS_TEST_SUPPORT_H

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kernel_test_support.h"

namespace kxtest {

class OwnDirectory {
public:
    OwnDirectory()
    {
        char* here = getcwd(previous, sizeof previous);
        EXPECT_NE(here, nullptr);
        char pattern[] = "mess_XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = std::filesystem::absolute(made ? made : ".").string();
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~OwnDirectory()
    {
        EXPECT_EQ(chdir(previous), 0);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;

private:
    char previous[PATH_MAX] = {};
};

inline void writeText(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

inline bool exists(const std::string& name) { return std::filesystem::exists(name); }

// The whole of a string literal, NUL characters included.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

}  // namespace kxtest

#endif
