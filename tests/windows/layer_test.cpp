// The platform-free half of the Windows layer, run natively: resources folders
// cut from module paths, system errors as errno values, protections as page
// protections and view accesses.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "vrxwin.h"

namespace {

// Runs vrxwinResourcesFolder on a buffer of the given capacity and returns the text it left, empty
// when the path was refused. The capacity must be at least 1; the tests pass null and zero
// arguments to the function directly.
std::string folder(const std::string& path, char separator = '\\', size_t capacity = VRXWIN_PATH_CAPACITY)
{
    // Filled with 'x' so that a call that writes nothing leaves a long non-empty text instead of
    // passing for a refusal. The string's own terminator bounds the read below even then.
    std::string out(capacity, 'x');
    const int ok = vrxwinResourcesFolder(path.c_str(), separator, &out[0], capacity);
    const std::string text = out.c_str();
    // Ties the two results together for each path: exactly 1 with a folder, exactly 0 with an
    // empty text.
    EXPECT_EQ(ok, text.empty() ? 0 : 1) << path;
    return text;
}

TEST(WindowsLayerPaths, ResourcesFolderOfModulePaths)
{
    struct Case {
        const char* path;
        char separator;
        const char* folder;
    };
    // Three cuts take off the file and two folders, and the separator before the last one cut
    // stays as the path wrote it. The separator argument is what ends the result, so
    // "x/binaries/win32/brisa.dll" with '\\' gives "x/resources\\".
    const Case cases[] = {
        {"D:\\fmu\\binaries\\win32\\brisa.dll", '\\', "D:\\fmu\\resources\\"},
        {"C:\\Users\\a b\\x.fmu.d\\binaries\\win64\\velm.dll", '\\', "C:\\Users\\a b\\x.fmu.d\\resources\\"},
        // Mixed separators: each cut takes the later of the two kinds.
        {"C:\\units\\x/binaries/win32/brisa.dll", '\\', "C:\\units\\x/resources\\"},
        {"D:/fmu/binaries\\win64/velm.dll", '\\', "D:/fmu/resources\\"},
        {"\\\\server\\share\\u\\binaries\\win32\\pardo.dll", '\\', "\\\\server\\share\\u\\resources\\"},
        {"/tmp/u/binaries/linux64/kalmo.so", '/', "/tmp/u/resources/"},
        // Fewer than three separators: the cutting stops where none is left.
        {"brisa.dll", '\\', "brisa.dllresources\\"},
        {"win32\\brisa.dll", '\\', "win32resources\\"},
        {"binaries\\win32\\brisa.dll", '\\', "binariesresources\\"},
        {"\\binaries\\win32\\brisa.dll", '\\', "\\resources\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder(c.path, c.separator), c.folder) << c.path;
}

TEST(WindowsLayerPaths, FolderThatDoesNotFitIsRefused)
{
    // "resources\" and the terminator need 11 characters behind the kept text.
    const std::string tail = "binaries\\win64\\velm.dll";
    // The longest name that fits: capacity - 12 characters, 1 for the separator kept after it and
    // 11 for the rest fill the buffer exactly. One more 'd' is one too many.
    const std::string fits(VRXWIN_PATH_CAPACITY - 12, 'd');
    EXPECT_EQ(folder(fits + "\\" + tail), fits + "\\resources\\");
    EXPECT_EQ(folder(fits + "d\\" + tail), "");
    EXPECT_EQ(folder(std::string(5000, 'd') + "\\" + tail), "");
    // The kept text is "a\\", 2 characters, and 2 + 11 = 13.
    EXPECT_EQ(folder("a\\b\\c\\d.dll", '\\', 12), "");  // 13 needed
    EXPECT_EQ(folder("a\\b\\c\\d.dll", '\\', 13), "a\\resources\\");

    // Not empty at first, so the check after the null path shows that a refusal writes the
    // terminator.
    char out[4] = "zzz";
    EXPECT_EQ(vrxwinResourcesFolder(nullptr, '\\', out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(vrxwinResourcesFolder("a\\b", '\\', nullptr, 10), 0);
    EXPECT_EQ(vrxwinResourcesFolder("a\\b", '\\', out, 0), 0);
}

TEST(WindowsLayerErrors, SystemCodesBecomeErrnoValues)
{
    struct Case {
        VrxWinCall call;
        unsigned long code;
        int expected;
    };
    // The call matters as much as the code: 6 gives 9 for a view being mapped but 22 for a mapping
    // being created, and 5 gives 13 for both of these but 22 for a flush.
    const Case cases[] = {
        {VRXWIN_CREATE_MAPPING, 5, 13},  {VRXWIN_CREATE_MAPPING, 12, 13}, {VRXWIN_CREATE_MAPPING, 8, 12},
        {VRXWIN_CREATE_MAPPING, 14, 12}, {VRXWIN_CREATE_MAPPING, 6, 22},  {VRXWIN_CREATE_MAPPING, 0, 22},
        {VRXWIN_CREATE_MAPPING, 1006, 22},
        {VRXWIN_MAP_VIEW, 6, 9},         {VRXWIN_MAP_VIEW, 5, 13},        {VRXWIN_MAP_VIEW, 12, 13},
        {VRXWIN_MAP_VIEW, 8, 22},        {VRXWIN_MAP_VIEW, 29, 22},
        {VRXWIN_UNMAP_VIEW, 487, 22},    {VRXWIN_UNMAP_VIEW, 6, 22},
        {VRXWIN_FLUSH_VIEW, 29, 5},      {VRXWIN_FLUSH_VIEW, 5, 22},      {VRXWIN_FLUSH_VIEW, 6, 22},
    };
    for (const Case& c : cases) EXPECT_EQ(vrxwinErrno(c.call, c.code), c.expected) << c.call << " " << c.code;
    // The numbers the callers see are the C library's own names.
    EXPECT_EQ(vrxwinErrno(VRXWIN_CREATE_MAPPING, 5), EACCES);
    EXPECT_EQ(vrxwinErrno(VRXWIN_CREATE_MAPPING, 8), ENOMEM);
    EXPECT_EQ(vrxwinErrno(VRXWIN_MAP_VIEW, 6), EBADF);
    EXPECT_EQ(vrxwinErrno(VRXWIN_FLUSH_VIEW, 29), EIO);
    // Even code 0 gives an error value, never 0.
    EXPECT_EQ(vrxwinErrno(VRXWIN_UNMAP_VIEW, 0), EINVAL);
}

TEST(WindowsLayerProtections, PosixBitsBecomePageProtectionAndViewAccess)
{
    struct Case {
        int protection;
        unsigned long page, view;
    };
    const unsigned long rx = VRXWIN_FILE_MAP_READ | VRXWIN_FILE_MAP_EXECUTE;
    const unsigned long wx = VRXWIN_FILE_MAP_WRITE | VRXWIN_FILE_MAP_EXECUTE;
    // Bit 2 decides alone whether bit 1 matters: 2 and 3 expect the same pair, as do 6 and 7, and
    // the view then carries no read flag.
    const Case cases[] = {
        {1, 0x02, VRXWIN_FILE_MAP_READ},  {2, 0x04, VRXWIN_FILE_MAP_WRITE}, {3, 0x04, VRXWIN_FILE_MAP_WRITE},
        {4, 0x20, rx},                    {5, 0x20, rx},                    {6, 0x40, wx},
        {7, 0x40, wx},
    };
    for (const Case& c : cases) {
        unsigned long page = 0, view = 0;
        // Ends the test at a failure, since page and view mean nothing then.
        ASSERT_EQ(vrxwinAccess(c.protection, &page, &view), 0) << c.protection;
        EXPECT_EQ(page, c.page) << c.protection;
        EXPECT_EQ(view, c.view) << c.protection;
    }
    // No bits at all, or some bit outside 1, 2 and 4, even beside a valid one as in 9 = 8 + 1. The
    // last value is the smallest int, written as a difference because 2147483648 does not fit an
    // int.
    for (int protection : {0, 8, -1, 9, 0x7fffffff, -2147483647 - 1}) {
        // Two different marks, to show that a refusal leaves both outputs untouched.
        unsigned long page = 99, view = 98;
        EXPECT_EQ(vrxwinAccess(protection, &page, &view), EINVAL) << protection;
        EXPECT_EQ(page, 99u);
        EXPECT_EQ(view, 98u);
    }
}

}  // namespace
