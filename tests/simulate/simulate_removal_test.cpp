// The removal of an archive's temporary folder, from inside the tool: this
// file compiles archive.cpp itself, with the removal's reading of a folder
// passed through movingRead below, which moves a folder of the tree as the
// removal starts to read a given one, as a unit's thread or child process
// may at any time. Whatever moves, the removal takes nothing from folders
// that are not the tree's: here, the folders of `outside`, which lie as
// deep as those of the tree the removal was in. And how deep it goes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {
ssize_t movingRead(int fd, void* buffer, size_t size);
}

#define getdents64 movingRead
#include "archive.cpp"
#undef getdents64

#include "simulate_test_support.h"

using namespace simtest;

namespace {

// What movingRead moves, and when: `from` to `to` as the removal starts to
// read the folder `when` (its inode).
struct Moving {
    std::string from, to;
    ino_t when = 0;
    bool done = true;
} gMoving;

ssize_t movingRead(int fd, void* buffer, size_t size)
{
    struct stat info;
    if (!gMoving.done && fstat(fd, &info) == 0 && info.st_ino == gMoving.when) {
        gMoving.done = true;
        EXPECT_EQ(std::rename(gMoving.from.c_str(), gMoving.to.c_str()), 0) << gMoving.from;
    }
    return getdents64(fd, buffer, size);
}

struct Case {
    const char* what;
    // As the removal starts to read the folder `when`, the folder `from` is
    // moved to `to` (paths in the work folder); none: nothing moves.
    const char* when;
    const char* from;
    const char* to;
    int failure;                       // what the removal answers
    std::vector<const char*> kept;     // what must be there after it
    std::vector<const char*> removed;  // what must not
};

// The tree and what lies beside it, files and (ending with '/') folders.
const char* const kMade[] = {"tree/a/b/c/", "tree/a/b/f", "tree/a/b/c/f", "tree/a/f", "tree/g/f", "tree/f",
                             "outside/o1/o2/", "outside/o1/f", "outside/o1/o2/f"};
const char* const kOutside[] = {"outside/o1/f", "outside/o1/o2/f"};

// A way up that is not the way down takes the removal no further than the
// folder it is in: it starts again from the top, and takes all that is
// still in the tree. What went outside stays there.
const Case kCases[] = {
    {"nothing moved", nullptr, nullptr, nullptr, 0, {}, {"tree"}},
    {"the folder being read moved outside", "tree/a/b", "tree/a/b", "outside/o1/o2/b", 0, {"outside/o1/o2/b"},
     {"tree"}},
    {"the folder above it moved outside", "tree/a/b", "tree/a", "outside/o1/a", 0, {"outside/o1/a"}, {"tree"}},
    {"the folder being read moved to another folder of the tree", "tree/a/b", "tree/a/b", "tree/b", 0, {},
     {"tree"}},
    {"the folder above the one being read moved to another folder of the tree", "tree/a/b/c", "tree/a/b", "tree/b",
     0, {}, {"tree"}},
    {"a folder moved within the folder above", "tree/a/b", "tree/a/b", "tree/a/b2", 0, {}, {"tree"}},
};

}  // namespace

TEST(SimulateRemoval, MovedFolders)
{
    const std::string work = workDirectory();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string at = work + "/" + std::to_string(&c - kCases);
        for (const char* made : kMade) {
            const std::string path = at + "/" + made;
            if (path.back() == '/') {
                fs::create_directories(path);
            } else {
                fs::create_directories(fs::path(path).parent_path());
                writeFile(path, "x");
            }
        }
        gMoving.done = c.when == nullptr;
        if (c.when) {
            struct stat info;
            ASSERT_EQ(stat((at + "/" + c.when).c_str(), &info), 0);
            gMoving = {at + "/" + c.from, at + "/" + c.to, info.st_ino, false};
        }
        EXPECT_EQ(simulate::removeTree((at + "/tree").c_str()), c.failure);
        EXPECT_TRUE(gMoving.done) << "nothing moved";
        for (const char* kept : kOutside) EXPECT_TRUE(fs::exists(at + "/" + kept)) << kept;
        for (const char* kept : c.kept) EXPECT_TRUE(fs::exists(at + "/" + kept)) << kept;
        for (const char* removed : c.removed) EXPECT_FALSE(fs::exists(at + "/" + removed)) << removed;
    }
}

// A chain of nested folders, made one level at a time (deeper than a path
// reaches): the removal enters folders down to 2,047 levels below the one
// it removes, and takes an empty one below the last; what lies deeper stays.
// Each folder is entered once, files along the chain or not.
TEST(SimulateRemoval, DeepChains)
{
    const std::string work = workDirectory();
    const struct {
        int levels;
        bool files;  // one in each folder of the chain, beside the next
        int failure;
    } kChains[] = {{2048, false, 0}, {2049, false, ENOTEMPTY}, {2048, true, 0}, {2100, true, ENOTEMPTY}};
    for (const auto& c : kChains) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.files ? " with files" : ""));
        const std::string root = work + "/" + std::to_string(&c - kChains);
        fs::create_directories(root);
        int at = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int k = 0; k < c.levels && at >= 0; ++k) {
            if (c.files) close(openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            EXPECT_EQ(mkdirat(at, "c", 0700), 0);
            const int next = openat(at, "c", O_RDONLY | O_DIRECTORY);
            close(at);
            at = next;
        }
        ASSERT_GE(at, 0);
        close(at);
        EXPECT_EQ(simulate::removeTree(root.c_str()), c.failure);
        EXPECT_EQ(fs::exists(root), c.failure != 0);
        EXPECT_TRUE(removeAll(root)) << std::strerror(errno);
    }
}
