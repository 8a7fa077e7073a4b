// The removal of an archive's temporary folder, from inside the tool: this
// file compiles archive.cpp itself, with the removal's reading of a folder
// passed through movingRead below, which moves a folder of the tree as the
// removal starts to read a given one and puts something else in its place,
// as a unit's thread or child process may at any time. Whatever changes,
// the removal takes nothing from folders that are not the tree's: here,
// the folders of `outside`, which lie as deep as those of the tree the
// removal was in. And a child process that keeps writing into the tree,
// and how deep the removal goes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {
ssize_t movingRead(int fd, void* buffer, size_t size);
int leavingOpen(int fd, const char* name, int flags, ...);
}

#define getdents64 movingRead
#define openat leavingOpen
#include "archive.cpp"
#undef openat
#undef getdents64

#include "simulate_test_support.h"

using namespace simtest;

namespace {

// What movingRead moves, and when: `from` to `to` as the removal starts to
// read the folder `when` (its inode), then `put` in its place. Or, instead,
// a file is made in `from` (`when`), each time the removal has read all of
// it, or once, as the removal leaves it (leavingOpen).
enum class Put { Nothing, Link, File, Folder };
enum class Refill { Never, EachRead, AsLeft };
struct Moving {
    std::string from, to, link;  // `link`: where a link put in its place leads
    Put put = Put::Nothing;
    ino_t when = 0;
    bool done = true;
    Refill refill = Refill::Never;
    int refills = 0;
} gMoving;

// Moves `from` to `to` and puts a link, a file or a folder with a file in
// it in its place.
void move(const Moving& m)
{
    EXPECT_EQ(std::rename(m.from.c_str(), m.to.c_str()), 0) << m.from;
    if (m.put == Put::Link) {
        EXPECT_EQ(symlink(m.link.c_str(), m.from.c_str()), 0) << m.from;
    }
    if (m.put == Put::Folder) {
        EXPECT_TRUE(fs::create_directory(m.from)) << m.from;
    }
    if (m.put != Put::Nothing && m.put != Put::Link) writeFile(m.put == Put::File ? m.from : m.from + "/x", "x");
}

bool reading(int fd)
{
    struct stat info;
    return !gMoving.done && fstat(fd, &info) == 0 && info.st_ino == gMoving.when;
}

void refill() { writeFile(gMoving.from + "/w" + std::to_string(++gMoving.refills), "x"); }

ssize_t movingRead(int fd, void* buffer, size_t size)
{
    const bool when = reading(fd);
    if (when && gMoving.refill == Refill::Never) {
        gMoving.done = true;
        move(gMoving);
    }
    const ssize_t got = getdents64(fd, buffer, size);
    if (when && gMoving.refill == Refill::EachRead && got == 0) refill();
    return got;
}

int leavingOpen(int fd, const char* name, int flags, ...)
{
    va_list more;
    va_start(more, flags);
    const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(more, int)) : 0;
    va_end(more);
    if (std::strcmp(name, "..") == 0 && gMoving.refill == Refill::AsLeft && reading(fd)) {
        gMoving.done = true;
        refill();
    }
    return openat(fd, name, flags, mode);
}

struct Case {
    const char* what;
    // As the removal starts to read the folder `when`, the folder `from` is
    // moved to `to` (paths in the work folder) and `put` put in its place;
    // `when` null: that is done before the removal, if anything is moved.
    const char* when;
    const char* from;
    const char* to;
    int failure;                       // what the removal answers
    std::vector<const char*> kept;     // what must be there after it
    std::vector<const char*> removed;  // what must not
    Put put = Put::Nothing;
    Refill refill = Refill::Never;     // `from` (`when`) refilled instead
};

// The tree and what lies beside it, files and (ending with '/') folders.
const char* const kMade[] = {"tree/a/b/c/", "tree/a/b/f", "tree/a/b/c/f", "tree/a/f", "tree/g/f", "tree/f",
                             "outside/o1/o2/", "outside/o1/f", "outside/o1/o2/f"};
const char* const kOutside[] = {"outside/o1/f", "outside/o1/o2/f"};

// Whatever the way back meets that is not what the removal left (a folder
// above that is not the one it came down from, a name gone, not a folder,
// a folder not empty), the removal starts again from the top, and takes
// all that is still in the tree, never through a link. What went outside
// stays there. A top folder that is not the one made is left alone.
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
    {"the folder being read replaced by a link", "tree/a/b/c", "tree/a/b/c", "tree/a/b/c.was", 0, {}, {"tree"},
     Put::Link},
    {"the folder being read replaced by a file", "tree/a/b/c", "tree/a/b/c", "tree/a/b/c.was", 0, {}, {"tree"},
     Put::File},
    {"the folder being read replaced by a folder with a file", "tree/a/b/c", "tree/a/b/c", "tree/a/b/c.was", 0, {},
     {"tree"}, Put::Folder},
    {"the folder above replaced by a link", "tree/a/b/c", "tree/a/b", "tree/a/b.was", 0, {}, {"tree"}, Put::Link},
    {"the folder above replaced by a file", "tree/a/b/c", "tree/a/b", "tree/a/b.was", 0, {}, {"tree"}, Put::File},
    {"the folder above replaced by a folder with a file", "tree/a/b/c", "tree/a/b", "tree/a/b.was", 0, {}, {"tree"},
     Put::Folder},
    {"the folder two above replaced by a link", "tree/a/b/c", "tree/a", "tree/a.was", 0, {}, {"tree"}, Put::Link},
    {"the folder two above replaced by a file", "tree/a/b/c", "tree/a", "tree/a.was", 0, {}, {"tree"}, Put::File},
    {"the folder two above replaced by a folder with a file", "tree/a/b/c", "tree/a", "tree/a.was", 0, {}, {"tree"},
     Put::Folder},
    {"a folder refilled as the removal leaves it", "tree/a/b", "tree/a/b", nullptr, 0, {}, {"tree"}, Put::Nothing,
     Refill::AsLeft},
    {"a folder refilled each time the removal has read it", "tree/a/b", "tree/a/b", nullptr, simulate::kChanged,
     {"tree/a/b"}, {}, Put::Nothing, Refill::EachRead},
    {"the top folder replaced before the removal", nullptr, "tree", "tree.was", simulate::kChanged,
     {"tree/x", "tree.was/a/b/c/f"}, {}, Put::Folder},
};

}  // namespace

TEST(SimulateRemoval, ChangedFolders)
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
        struct stat tree;
        ASSERT_EQ(stat((at + "/tree").c_str(), &tree), 0);
        gMoving = {};
        if (c.from) {
            struct stat info;
            ASSERT_EQ(stat((at + "/" + (c.when ? c.when : c.from)).c_str(), &info), 0);
            gMoving = {at + "/" + c.from, at + "/" + (c.to ? c.to : ""), at + "/outside/o1", c.put, info.st_ino,
                       false, c.refill, 0};
        }
        if (c.from && !c.when) {
            move(gMoving);
            gMoving.done = true;
        }
        EXPECT_EQ(simulate::removeTree((at + "/tree").c_str(), tree.st_dev, tree.st_ino), c.failure);
        EXPECT_TRUE(gMoving.done || gMoving.refills > 0) << "nothing moved";
        for (const char* kept : kOutside) EXPECT_TRUE(fs::exists(at + "/" + kept)) << kept;
        for (const char* kept : c.kept) EXPECT_TRUE(fs::exists(at + "/" + kept)) << kept;
        for (const char* removed : c.removed) {
            EXPECT_EQ(fs::symlink_status(at + "/" + removed).type(), fs::file_type::not_found) << removed;
        }
        EXPECT_TRUE(removeAll(at)) << std::strerror(errno);
    }
}

// A child process of the unit that keeps making files in a folder of the
// tree until that folder is gone, as a unit's logger would, a file every
// 0.1 ms: the removal takes it all the same. (One that makes them faster
// than the removal takes them holds it there as long as it does.)
TEST(SimulateRemoval, AChildThatKeepsWriting)
{
    const std::string work = workDirectory();
    for (const char* folder : {"tree", "tree/a", "tree/a/b"}) {
        SCOPED_TRACE(folder);
        const std::string at = work + "/" + fs::path(folder).filename().string();
        fs::create_directories(at + "/tree/a/b/c");
        writeFile(at + "/tree/a/b/c/f", "x");
        struct stat tree;
        ASSERT_EQ(stat((at + "/tree").c_str(), &tree), 0);
        const int into = open((at + "/" + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(into, 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            for (unsigned long k = 0;; ++k) {
                const std::string name = "w" + std::to_string(k);
                const int fd = openat(into, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0) _exit(0);
                close(fd);
                const struct timespec pause = {0, 100000};
                nanosleep(&pause, nullptr);
            }
        }
        ASSERT_GT(child, 0);
        close(into);
        // Once it writes.
        while (!fs::exists(at + "/" + folder + "/w0")) std::this_thread::yield();
        EXPECT_EQ(simulate::removeTree((at + "/tree").c_str(), tree.st_dev, tree.st_ino), 0);
        kill(child, SIGKILL);
        EXPECT_EQ(waitpid(child, nullptr, 0), child);
        EXPECT_FALSE(fs::exists(at + "/tree"));
        EXPECT_TRUE(removeAll(at)) << std::strerror(errno);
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
        struct stat info;
        ASSERT_EQ(stat(root.c_str(), &info), 0);
        EXPECT_EQ(simulate::removeTree(root.c_str(), info.st_dev, info.st_ino), c.failure);
        EXPECT_EQ(fs::exists(root), c.failure != 0);
        EXPECT_TRUE(removeAll(root)) << std::strerror(errno);
    }
}
