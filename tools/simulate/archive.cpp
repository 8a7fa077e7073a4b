// An FMU archive given where the unit's folder is expected: a zip file, read
// with libzip and unpacked into a temporary folder of the tool's own, which
// goes when the run ends, whatever ends it. The archive is outside input:
// every entry's name is checked against the folder it must stay in and the
// paths the file system takes, its type and how it is packed, all before
// the folder is made; its contents against its size and checksum while it
// is unpacked. The process-wide state of the signal handlers, which remove
// the folder, lives here.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <zip.h>

#include "kxruntime_nowait.h"
#include "simulate.h"

namespace simulate {

namespace {

namespace fs = std::filesystem;

// No unit's files lie anywhere near this deep: a name that does is crafted,
// and refused before anything is made.
constexpr size_t kMaxFolders = 256;

struct Entry {
    std::string name;      // as the archive has it
    std::string path;      // inside the folder, without a trailing slash
    zip_uint64_t index = 0;
    bool directory = false;
    bool executable = false;
    uint64_t size = 0;
    uint32_t node = 0;     // in the tree of what unpacking makes
};

// What unpacking makes, as a tree: the temporary folder, the folders of the
// entries' paths and the entries themselves, each once. Walking it with one
// buffer for the path costs the length of the names, however deep they lie.
constexpr uint32_t kNone = UINT32_MAX;
struct Node {
    uint32_t parent = kNone, firstChild = kNone, nextSibling = kNone;
    uint32_t nameAt = 0, nameSize = 0;  // in Tree::names
    uint32_t pathSize = 0;              // of its whole path, the folder's included
    bool directory = true;              // a folder unless a file entry names it
    bool named = false;                 // by an entry of the archive
};

struct Tree {
    std::string folder;
    std::string names;
    std::vector<Node> nodes;  // [0]: the folder; parents before what they hold

    explicit Tree(const std::string& root) : folder(root), nodes(1)
    {
        nodes[0].pathSize = static_cast<uint32_t>(root.size());
    }
};

// Writes node n's path into `path` over its parent's, which `path` holds.
void placeName(const Tree& t, uint32_t n, char* path)
{
    const Node& node = t.nodes[n];
    size_t at = t.nodes[node.parent].pathSize;
    path[at++] = '/';
    for (uint32_t k = 0; k < node.nameSize; ++k) path[at++] = t.names[node.nameAt + k];
    path[at] = '\0';
}

// Visits the tree depth first, with each node's whole path in `path`
// (PATH_MAX bytes), before what a folder holds; false from `enter` stops
// the walk.
template <class Enter>
bool walk(const Tree& t, char* path, Enter enter)
{
    size_t k = 0;
    for (; k < t.folder.size(); ++k) path[k] = t.folder[k];
    path[k] = '\0';
    uint32_t n = 0;
    for (;;) {
        if (!enter(t.nodes[n], path)) return false;
        if (t.nodes[n].firstChild != kNone) {
            n = t.nodes[n].firstChild;
            placeName(t, n, path);
            continue;
        }
        for (;;) {
            if (n == 0) return true;
            if (t.nodes[n].nextSibling != kNone) {
                n = t.nodes[n].nextSibling;
                placeName(t, n, path);
                break;
            }
            n = t.nodes[n].parent;
            path[t.nodes[n].pathSize] = '\0';
        }
    }
}

// The handlers' state: the temporary folder and which folder it is (device
// and inode), published while signals wait once it exists, with the
// process that made it (a child the unit forks inherits the handlers, and
// the functions run at exit, but not the folder), and what removing it
// needs, allocated up front.
char gFolder[PATH_MAX];
dev_t gDevice = 0;
ino_t gInode = 0;
volatile sig_atomic_t gPublished = 0;
pid_t gOwner = 0;
struct sigaction gPrevious[NSIG];
bool gHandled[NSIG] = {};
bool gInstalled = false, gAtExit = false;
// A stack for the handlers, for when the unit has overflowed the process's.
alignas(16) char gSignalStack[1 << 16];

template <size_t N>
bool among(int value, const int (&values)[N])
{
    for (const int v : values)
        if (v == value) return true;
    return false;
}

// Per folder level being emptied: which folder it is, where reading it goes
// on, how far this pass over it is, and, while the removal is in a folder
// below, that folder's name and where its entry starts. A path the file
// system takes lies at most this deep.
constexpr size_t kMaxLevels = PATH_MAX / 2;
struct Level {
    dev_t device;
    ino_t inode;
    off_t at;         // where the next read starts
    bool entering;    // this pass enters the folders that are not empty
    bool removed;     // this pass removed something
    bool full;        // this pass met a folder that is not empty
    int passes;       // since the removal entered it
    size_t left;      // gLeft as the removal entered it: more, something stays
    off_t below;      // where the entry of the folder below starts
    char name[NAME_MAX + 1];  // of the folder below
};
Level gLevels[kMaxLevels];
alignas(struct dirent64) char gEntries[1 << 14];
// What this attempt of the removal leaves: how many entries, and the error
// of the first.
size_t gLeft = 0;
int gFailure = 0;

// What an attempt of the removal answers when it meets anything but what it
// left (the unit moved, replaced or refilled a folder meanwhile), and the
// removal when that goes on after starting again from the top this often;
// the errors that say so: a name gone, not a folder (a link or a file in
// its place), a folder not empty.
constexpr int kChanged = -1;
constexpr int kRestarts = 8;
// The passes over a folder, however many of them remove something: a unit
// that keeps filling the folder does not hold the removal there.
constexpr int kPasses = 64;
const int kChangedErrors[] = {ENOENT, ENOTDIR, ELOOP, ENOTEMPTY};
int ended(int error) { return among(error, kChangedErrors) ? kChanged : error; }

// An entry that cannot be removed stays, and the first says why. One that
// changed meanwhile is not left: the folder that holds it cannot be removed
// then, and the way back finds out.
void missed(int error)
{
    if (ended(error) != kChanged && gLeft++ == 0) gFailure = error;
}

// Whether `fd` is open at the folder of `level`; else it is closed.
bool is(int fd, const Level& level)
{
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == level.device && info.st_ino == level.inode) return true;
    if (fd >= 0) close(fd);
    return false;
}

// Level `depth` as the removal enters the folder open at `fd`, for a pass
// that only removes; false (errno set) when it cannot say which folder that
// is.
bool enter(int fd, size_t depth)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    Level& level = gLevels[depth];
    level.device = info.st_dev;
    level.inode = info.st_ino;
    level.at = 0;
    level.entering = level.removed = level.full = false;
    level.passes = 0;
    level.left = gLeft;
    return true;
}

// Empties the folder `root` open at `fd` and removes it:
// one open folder at a time, down into a folder that is not empty and back
// up through its "..", which must be the folder it came down from. A folder
// is read in passes, each opened anew (a file system may keep where its
// reading was across a seek to the start): ones that only remove, again as
// long as one removes something, for what the removals moved; then one that
// enters the folders left, each once, and takes each folder it comes back
// from by its name unless something in it stays, reading on where it was
// (a pass that removes nothing else keeps where every entry lies). So each
// folder is entered once, however deep the tree. 0 back at the top, else
// kChanged or the error that stopped it.
int empty(int fd, const char* root)
{
    size_t depth = 0;
    if (!enter(fd, 0)) {
        const int error = errno;
        close(fd);
        return error;
    }
    for (;;) {
        Level& level = gLevels[depth];
        ssize_t size = getdents64(fd, gEntries, sizeof gEntries);
        if (size < 0) {
            missed(errno);
            size = 0;
        }
        bool descended = false;
        for (ssize_t at = 0; at < size && !descended;) {
            const struct dirent64* d = reinterpret_cast<const struct dirent64*>(gEntries + at);
            at += d->d_reclen;
            const off_t before = level.at;
            level.at = d->d_off;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (unlinkat(fd, name, 0) == 0 || (errno == EISDIR && unlinkat(fd, name, AT_REMOVEDIR) == 0)) {
                level.removed = true;
                continue;
            }
            if (errno != ENOTEMPTY) {
                missed(errno);
                continue;
            }
            level.full = true;
            if (!level.entering) continue;
            if (depth + 1 == kMaxLevels) {
                if (gLeft++ == 0) gFailure = ENOTEMPTY;
                continue;
            }
            const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !enter(child, depth + 1)) {
                missed(errno);
                if (child >= 0) close(child);
                continue;
            }
            level.below = before;
            for (size_t k = 0; (level.name[k] = name[k]) != '\0'; ++k) {
            }
            close(fd);
            fd = child;
            ++depth;
            descended = true;
        }
        if (descended || size > 0) continue;
        // The end of a pass: after one that removed something, one that
        // only removes; after one that only removed and left folders, one
        // that enters them.
        if ((level.removed || (level.full && !level.entering)) && ++level.passes < kPasses) {
            const int again = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int cause = errno;
            close(fd);
            if (again < 0) return ended(cause);
            fd = again;
            level.entering = !level.removed;
            level.at = 0;
            level.removed = level.full = false;
            continue;
        }
        // The end of the folder: back in the one above (the top's: the
        // working folder, `root` being absolute), where it is taken by its
        // name unless something in it stays.
        const int up = depth == 0 ? AT_FDCWD : openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int cause = errno;
        close(fd);
        if (depth > 0 && !is(up, gLevels[depth - 1])) return up < 0 ? ended(cause) : kChanged;
        const bool stays = gLeft != level.left;
        const bool gone = !stays && unlinkat(up, depth > 0 ? gLevels[depth - 1].name : root, AT_REMOVEDIR) == 0;
        const int failed = errno;
        if (!stays && !gone) missed(failed);
        if (!stays && !gone && ended(failed) == kChanged) {
            if (depth > 0) close(up);
            return kChanged;
        }
        if (depth == 0) return 0;
        fd = up;
        Level& back = gLevels[--depth];
        // Where the folder's entry started, when it is gone: a file system
        // that counts where its reading is has moved the entries after it.
        if (gone) back.at = back.below;
        if (lseek(fd, back.at, SEEK_SET) < 0) {
            const int error = errno;
            close(fd);
            return error;
        }
    }
}

// Removes the folder at `root` (an absolute path) and everything in it,
// whoever made it, as long as it is the folder the run made (`device`,
// `inode`), not one put or mounted in its place. Async-signal-safe: only
// system calls, one open folder at a time, the buffers above. A folder
// that keeps an entry it cannot remove is left with it. Whatever else the
// removal meets that is not what it left, it starts again from the top,
// opened anew without following a link, a bounded number of times. 0 when
// the folder is gone, else the error of the first thing left.
int removeTree(const char* root, dev_t device, ino_t inode)
{
    int end = kChanged;
    for (int attempt = 0; end == kChanged && attempt <= kRestarts; ++attempt) {
        const int fd = open(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int cause = errno;
        gLeft = 0;
        gFailure = 0;
        gLevels[0].device = device;
        gLevels[0].inode = inode;
        end = fd < 0 ? (cause == ENOENT ? 0 : ended(cause)) : !is(fd, gLevels[0]) ? kChanged : empty(fd, root);
    }
    // The last start may have found it gone all the same.
    struct stat info;
    if (end == kChanged && lstat(root, &info) != 0 && errno == ENOENT) return 0;
    return end == 0 ? gFailure : end;
}

// Signals whose default does not end the process, or that no handler can
// catch. A closed output (SIGPIPE) is ignored instead: see main.
const int kNotEnding[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGPIPE};
// Faults of an instruction, which repeat when the handler returns.
const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Says that the folder stays, and why, as one line on the standard error
// stream, written with plain system calls: from a handler too. The error's
// text is strerror's in the C locale the tool runs in, taken from the C
// library's own table, which a handler may read. A handler, in which every
// signal waits, writes the line only where the stream has room for it now:
// a pipe, a terminal or a socket whose reader takes nothing must not hold
// the process for ever.
void sayLeft(int failure, bool handler)
{
    const char* why = failure == kChanged ? "it kept changing while it was being removed" : strerrordesc_np(failure);
    const char* const parts[] = {"simulate: cannot remove the temporary folder ", gFolder, ": ",
                                 why ? why : "Unknown error", "\n"};
    char line[PATH_MAX + 256];
    size_t size = 0;
    for (const char* part : parts)
        for (; *part && size < sizeof line; ++part) line[size++] = *part;
    if (handler) {
        kxWriteNoWait(STDERR_FILENO, line, size);
        return;
    }
    for (size_t at = 0; at < size;) {
        const ssize_t w = write(STDERR_FILENO, line + at, size - at);
        if (w > 0) at += static_cast<size_t>(w);
        else if (!(w < 0 && errno == EINTR)) break;
    }
}

// Removes the folder and what it holds, when this process made it, and says
// what stays, whatever ended the run. It stays the handlers' until it is
// gone: a signal that ends the removal does it again from the start.
void removeFolder(bool handler)
{
    if (!gPublished || getpid() != gOwner) return;
    const int failure = removeTree(gFolder, gDevice, gInode);
    gPublished = 0;
    if (failure != 0) sayLeft(failure, handler);
}

// Removes what the run made, then lets the signal end the process as its
// default does, so that the caller sees which signal it was (and a fault
// its core file, where the fault repeats).
extern "C" void removeAndEnd(int signal, siginfo_t* info, void*)
{
    removeFolder(true);
    struct sigaction plain;
    std::memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    if (among(signal, kFaults) && info && info->si_code > 0) return;
    raise(signal);
}

// exit() called by the unit skips the destructor that removes the folder.
extern "C" void removeAtExit() { removeFolder(false); }

// Takes over every signal that would end the process from its default
// action. One the caller ignores stays ignored, and one another part of the
// process handles (a sanitizer's report of a fault) stays its.
void installHandlers()
{
    if (gInstalled) return;
    gInstalled = true;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own;
        std::memset(&own, 0, sizeof own);
        own.ss_sp = gSignalStack;
        own.ss_size = sizeof gSignalStack;
        sigaltstack(&own, nullptr);
    }
    struct sigaction own;
    std::memset(&own, 0, sizeof own);
    own.sa_sigaction = removeAndEnd;
    own.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&own.sa_mask);  // one handler at a time
    for (int s = 1; s < NSIG; ++s)
        gHandled[s] = !among(s, kNotEnding) && sigaction(s, nullptr, &gPrevious[s]) == 0 &&
                      !(gPrevious[s].sa_flags & SA_SIGINFO) && gPrevious[s].sa_handler == SIG_DFL &&
                      sigaction(s, &own, nullptr) == 0;
    if (!gAtExit) gAtExit = std::atexit(removeAtExit) == 0;
}

void restoreHandlers()
{
    if (!gInstalled) return;
    for (int s = 1; s < NSIG; ++s)
        if (gHandled[s]) sigaction(s, &gPrevious[s], nullptr);
    gInstalled = false;
}

// A name that unpacks inside the folder: relative, in plain components
// (no "..", no ".", no empty one), no backslash (a separator elsewhere), no
// control byte. Its path without a directory's trailing slash, or "".
std::string safePath(const std::string& name)
{
    if (name.empty() || name[0] == '/') return "";
    for (const char ch : name) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f || ch == '\\') return "";
    }
    const std::string path = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    for (size_t from = 0;;) {
        const size_t to = std::min(path.find('/', from), path.size());
        const std::string part = path.substr(from, to - from);
        if (part.empty() || part == "." || part == "..") return "";
        if (to == path.size()) return path;
        from = to + 1;
    }
}

// What keeps a safe path from unpacking into a folder whose own path has
// `folderSize` bytes, "" when nothing does: the file system takes no path
// of PATH_MAX bytes or more (the NUL after it counts) and no name of more
// than NAME_MAX.
std::string beyondLimits(const std::string& path, size_t folderSize)
{
    const size_t size = folderSize + 1 + path.size();
    if (size >= PATH_MAX)
        return "unpacks to a path of " + std::to_string(size) + " bytes, longer than the file system takes (" +
               std::to_string(PATH_MAX - 1) + ")";
    size_t folders = 0;
    for (size_t from = 0;;) {
        const size_t to = std::min(path.find('/', from), path.size());
        if (to - from > NAME_MAX)
            return "has a name of " + std::to_string(to - from) + " bytes in its path, longer than the file " +
                   "system takes (" + std::to_string(NAME_MAX) + ")";
        if (to == path.size()) break;
        ++folders;
        from = to + 1;
    }
    if (folders > kMaxFolders)
        return "lies " + std::to_string(folders) + " folders deep, deeper than simulate unpacks (" +
               std::to_string(kMaxFolders) + ")";
    return "";
}

// The message libzip gives for an error code.
std::string zipMessage(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

class Reader {
public:
    Reader(const std::string& archive, std::string* error) : archive_(archive), error_(error) {}

    bool open();
    // The entries, checked, and in `tree` what unpacking them makes.
    bool entries(std::vector<Entry>* list, Tree* tree);
    bool extract(const Entry& e, const std::string& to);

private:
    bool fail(const std::string& what)
    {
        *error_ = archive_ + ": " + what;
        return false;
    }
    bool damaged(const Entry& e, const std::string& what)
    {
        return fail("the entry \"" + printable(e.name) + "\" " + what);
    }
    uint32_t place(const std::string& path, Tree* tree);

    const std::string archive_;
    std::string* error_;
    std::unique_ptr<zip_t, void (*)(zip_t*)> zip_{nullptr, zip_discard};
    // The nodes of the tree by their parent's number and their name.
    std::unordered_map<std::string, uint32_t> index_;
};

bool Reader::open()
{
    int code = 0;
    zip_.reset(zip_open(archive_.c_str(), ZIP_RDONLY, &code));
    if (zip_) return true;
    // libzip reads regular files only: what else is given (a device, a
    // pipe) it does not support. A file that is there is missing only a
    // zip64 extra field that a size or offset of its directory announces.
    struct stat info;
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_OPNOTSUPP)
        return fail("not an FMU archive (a zip file) nor a folder");
    if (code == ZIP_ER_NOENT && stat(archive_.c_str(), &info) == 0)
        return fail("the archive is damaged: a zip64 size or offset without its extra field");
    return fail(zipMessage(code));
}

// The node of a checked path, with the folders it lies in, each made once.
uint32_t Reader::place(const std::string& path, Tree* tree)
{
    uint32_t node = 0;
    for (size_t from = 0;;) {
        const size_t to = std::min(path.find('/', from), path.size());
        std::string key(reinterpret_cast<const char*>(&node), sizeof node);
        key.append(path, from, to - from);
        const auto found = index_.emplace(std::move(key), static_cast<uint32_t>(tree->nodes.size()));
        if (found.second) {
            Node made;
            made.parent = node;
            made.nextSibling = tree->nodes[node].firstChild;
            made.nameAt = static_cast<uint32_t>(tree->names.size());
            made.nameSize = static_cast<uint32_t>(to - from);
            made.pathSize = tree->nodes[node].pathSize + 1 + made.nameSize;
            tree->nodes[node].firstChild = found.first->second;
            tree->names.append(path, from, to - from);
            tree->nodes.push_back(made);
        }
        node = found.first->second;
        if (to == path.size()) return node;
        from = to + 1;
    }
}

bool Reader::entries(std::vector<Entry>* list, Tree* tree)
{
    const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
    for (zip_int64_t k = 0; k < count; ++k) {
        Entry e;
        e.index = static_cast<zip_uint64_t>(k);
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // The name as the archive has it, not recoded.
        if (zip_stat_index(zip_.get(), e.index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            zip_file_get_external_attributes(zip_.get(), e.index, 0, &system, &attributes) != 0)
            return fail(zip_strerror(zip_.get()));
        e.name = stat.name;
        e.size = stat.size;
        const uint32_t mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        e.path = safePath(e.name);
        if (e.path.empty()) return damaged(e, "is not a plain relative path, and could unpack outside its folder");
        const std::string beyond = beyondLimits(e.path, tree->folder.size());
        if (!beyond.empty()) return damaged(e, beyond);
        e.directory = e.name.back() == '/' || S_ISDIR(mode);
        e.executable = (mode & 0111) != 0;
        // Writers that record permissions only (no file type) make files,
        // or folders by the name.
        if ((mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode))
            return damaged(e, "is neither a file nor a folder (a symbolic link, say), which simulate does not unpack");
        e.node = place(e.path, tree);
        Node& node = tree->nodes[e.node];
        if (node.named) return damaged(e, "is in the archive twice");
        node.named = true;
        node.directory = e.directory;
        if (stat.encryption_method != ZIP_EM_NONE) return damaged(e, "is encrypted");
        if (!zip_compression_method_supported(stat.comp_method, 0))
            return damaged(e, "is packed by method " + std::to_string(stat.comp_method) +
                                  ", which simulate does not unpack");
        if (e.directory && e.size != 0) return damaged(e, "is a folder with contents");
        list->push_back(e);
    }
    // A file cannot also be the folder of another entry. Parents come
    // before what they hold.
    const std::vector<Node>& nodes = tree->nodes;
    std::vector<bool> inFile(nodes.size(), false);
    for (size_t k = 1; k < nodes.size(); ++k) inFile[k] = inFile[nodes[k].parent] || !nodes[nodes[k].parent].directory;
    for (const Entry& e : *list)
        if (inFile[e.node]) return damaged(e, "lies in a file");
    return true;
}

// Writes one entry's contents to `to`, unpacked, checked against its size
// and checksum; a file that is there already is not overwritten.
bool Reader::extract(const Entry& e, const std::string& to)
{
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(zip_.get(), e.index, 0), zip_fclose);
    if (!in) return damaged(e, "is damaged: " + std::string(zip_strerror(zip_.get())));
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e.executable ? 0700 : 0600);
    if (fd < 0) return fail("cannot unpack to " + to + ": " + std::strerror(errno));
    std::string problem;
    int cause = 0;
    uint64_t total = 0;
    char chunk[1 << 16];
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), chunk, sizeof chunk);
        if (got < 0) problem = zip_file_strerror(in.get());
        if (got <= 0) break;
        // Never more than the entry says it holds.
        if (static_cast<uint64_t>(got) > e.size - total) {
            problem = "it holds more than its " + std::to_string(e.size) + " bytes";
            break;
        }
        total += static_cast<uint64_t>(got);
        for (const char* p = chunk; cause == 0 && p < chunk + got;) {
            const ssize_t w = write(fd, p, static_cast<size_t>(chunk + got - p));
            if (w > 0) p += w;
            else if (w < 0 && errno != EINTR) cause = errno;
            else if (w == 0) cause = EIO;
        }
        if (cause != 0) break;
    }
    if (close(fd) != 0 && cause == 0) cause = errno;
    if (cause != 0) return fail("cannot write " + to + ": " + std::strerror(cause));
    if (problem.empty() && total != e.size)
        problem = "it holds " + std::to_string(total) + " of its " + std::to_string(e.size) + " bytes";
    if (!problem.empty()) return damaged(e, "is damaged: " + problem);
    return true;
}

// Unpacks the archive into gFolder, which it makes: every entry is checked
// before that, its contents while they are written.
bool unpackInto(const std::string& archive, std::string* error)
{
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) temporary = "/tmp";
    // Absolute, so that the removal does not follow the unit's working
    // folder, nor its resource location.
    const std::string pattern = (fs::absolute(temporary, ec) / "simulate-XXXXXX").string();
    if (ec || pattern.size() >= sizeof gFolder) {
        *error = "cannot make a temporary folder for " + archive + " in " + temporary.string();
        return false;
    }
    Tree tree(pattern);
    Reader reader(archive, error);
    std::vector<Entry> list;
    if (!reader.open() || !reader.entries(&list, &tree)) return false;
    bool described = false;
    for (const Entry& e : list) described = described || (e.path == "modelDescription.xml" && !e.directory);
    if (!described) {
        *error = archive + ": no modelDescription.xml in the archive";
        return false;
    }

    // The folder becomes the handlers' at once.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::memcpy(gFolder, pattern.c_str(), pattern.size() + 1);
    bool made = mkdtemp(gFolder) != nullptr;
    int cause = errno;
    // Which folder it is, so that the removal takes no other one put there.
    struct stat info = {};
    if (made && stat(gFolder, &info) != 0) {
        cause = errno;
        rmdir(gFolder);
        made = false;
    }
    gDevice = info.st_dev;
    gInode = info.st_ino;
    gOwner = getpid();
    gPublished = made;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!made) {
        *error = "cannot make a temporary folder for " + archive + ": " + std::strerror(cause);
        return false;
    }
    tree.folder = gFolder;
    // The folders first, each once, made here: never taken from the archive
    // as links.
    std::string path(PATH_MAX, '\0');
    const Node* root = tree.nodes.data();
    const bool folders = walk(tree, &path[0], [&](const Node& n, const char* p) {
        if (&n == root || !n.directory || mkdir(p, 0700) == 0) return true;
        *error = archive + ": cannot unpack to " + p + ": " + std::strerror(errno);
        return false;
    });
    if (!folders) return false;
    for (const Entry& e : list)
        if (!e.directory && !reader.extract(e, tree.folder + "/" + e.path)) return false;
    return true;
}

}  // namespace

bool Unpacked::unpack(const std::string& archive, std::string* error)
{
    // Before anything that makes the folder.
    installHandlers();
    bool unpacked = false;
    try {
        unpacked = unpackInto(archive, error);
    } catch (const std::bad_alloc&) {
        *error = archive + ": out of memory";
    }
    if (gPublished) folder_ = gFolder;
    return unpacked;
}

Unpacked::~Unpacked()
{
    removeFolder(false);
    restoreHandlers();
}

}  // namespace simulate
