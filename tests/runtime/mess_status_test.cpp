// The final status report to a controlling program, in both runtime
// flavours: the Windows units report even for an embedded instance.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kxaux.h"
#include "mess.h"

namespace {

std::string contents(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(MessStatus, EndOfRunFiles)
{
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    char pattern[] = "mess_status_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // absolute() resolves against the current directory, so the path has to be fixed before chdir
    // moves into the new one.
    const std::string dir = std::filesystem::absolute(pattern).string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    const int savedEmbedded = block->embedded;
    const int failed = 2;
    block->embedded = 0;
    EXPECT_EQ(terminating_(&failed), 1);
    EXPECT_EQ(contents("failure."), "Failed\n\n");
    EXPECT_EQ(contents("status."), "Failed\n\n");
    // The first call's status. must go, or the existence check after the embedded call would find
    // that file and not what the second call wrote.
    std::remove("status.");
    block->embedded = 1;
    const int ok = 1;
    EXPECT_EQ(terminating_(&ok), VRX_WINDOWS_BUILD ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists("success."), VRX_WINDOWS_BUILD != 0);
    EXPECT_EQ(std::filesystem::exists("status."), VRX_WINDOWS_BUILD != 0);
    block->embedded = savedEmbedded;
    // In the Windows units status. still exists here from the embedded run, so reading back just x
    // and a newline shows that the earlier text is replaced, not appended to.
    EXPECT_EQ(DeliverMessage("status.", "x"), 1);
    EXPECT_EQ(contents("status."), "x\n");
    ASSERT_EQ(chdir(previous), 0);
    std::filesystem::remove_all(dir);
}
