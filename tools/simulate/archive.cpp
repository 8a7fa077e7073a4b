// An FMU archive given where the unit's folder is expected: a zip file,
// unpacked with zlib into a temporary folder of the tool's own, which goes
// when the run ends, whatever ends it. The archive is outside input: every
// offset, length and count is checked against the file, every entry's name
// against the folder it must stay in and the paths the file system takes,
// and every entry's contents against its size and checksum, before the run
// trusts what it unpacked. The process-wide state of the signal handlers,
// which remove the folder, lives here.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "simulate.h"

namespace simulate {

namespace {

namespace fs = std::filesystem;

// The records of the zip format this reader takes.
constexpr uint32_t kLocalHeader = 0x04034b50, kCentralHeader = 0x02014b50, kEndOfDirectory = 0x06054b50;
constexpr size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;
constexpr unsigned kStored = 0, kDeflated = 8;
constexpr unsigned kEncrypted = 1;  // general-purpose flag
constexpr unsigned kUnixHost = 3;   // high byte of "version made by"

// No unit's files lie anywhere near this deep: a name that does is crafted,
// and refused before anything is made.
constexpr size_t kMaxFolders = 256;

uint32_t read16(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t read32(const unsigned char* p) { return read16(p) | static_cast<uint32_t>(read16(p + 2)) << 16; }

struct Entry {
    std::string name;      // as the archive has it
    std::string path;      // inside the folder, without a trailing slash
    bool directory = false;
    bool executable = false;
    unsigned method = 0;
    uint32_t crc = 0;
    uint64_t packedSize = 0, size = 0;
    uint64_t data = 0;  // offset of the packed contents
    uint32_t node = 0;  // in the tree of what unpacking makes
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
    std::string folder;       // the temporary folder (its pattern until it is made)
    std::string names;
    std::vector<Node> nodes;  // [0]: the folder; parents before what they hold

    void clear(const std::string& root)
    {
        folder = root;
        names.clear();
        nodes.assign(1, Node());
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
// (PATH_MAX bytes): `enter` before what a folder holds (false stops the
// walk), `leave` after it. It allocates nothing: a signal handler walks it.
template <class Enter, class Leave>
bool walk(const Tree& t, char* path, Enter enter, Leave leave)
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
            leave(t.nodes[n], path);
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

// The handlers' state. The tree is built before the folder exists and is
// published, with the folder, while signals wait; after that it does not
// change until the folder is gone.
Tree gTree;
volatile sig_atomic_t gPublished = 0;
char gPath[PATH_MAX];
struct sigaction gPrevious[NSIG];
bool gHandled[NSIG] = {};
bool gInstalled = false, gAtExit = false;
// A stack for the handlers, for when the unit has overflowed the process's.
alignas(16) char gSignalStack[1 << 16];

// Signals whose default does not end the process, or that no handler can
// catch. A closed output (SIGPIPE) is ignored instead: see main.
const int kNotEnding[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGPIPE};
// Faults of an instruction, which repeat when the handler returns.
const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

template <size_t N>
bool among(int signal, const int (&signals)[N])
{
    for (const int s : signals)
        if (s == signal) return true;
    return false;
}

void removeTree()
{
    walk(gTree, gPath, [](const Node&, const char*) { return true; },
         [](const Node& n, const char* path) {
             if (n.directory) rmdir(path);
             else unlink(path);
         });
}

// Removes what the run made, then lets the signal end the process as its
// default does, so that the caller sees which signal it was (and a fault
// its core file, where the fault repeats).
extern "C" void removeAndEnd(int signal, siginfo_t* info, void*)
{
    if (gPublished) removeTree();
    gPublished = 0;
    struct sigaction plain;
    std::memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    if (among(signal, kFaults) && info && info->si_code > 0) return;
    raise(signal);
}

// Removes the folder and what it holds, when the run made it. It stays the
// handlers' until it is gone: a signal that ends the removal finishes it.
std::error_code removeFolder()
{
    std::error_code ec;
    if (!gPublished) return ec;
    fs::remove_all(gTree.folder, ec);
    gPublished = 0;
    return ec;
}

// exit() called by the unit skips the destructor that removes the folder.
extern "C" void removeAtExit() { removeFolder(); }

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

class Reader {
public:
    Reader(const std::string& archive, std::string* error) : archive_(archive), error_(error) {}

    bool read();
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
    std::vector<unsigned char> bytes_;
    // The nodes of the tree by their parent's number and their name.
    std::unordered_map<std::string, uint32_t> index_;
};

bool Reader::read()
{
    std::ifstream in(archive_, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size >= 0) {
        bytes_.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes_.data()), size);
    }
    if (size < 0 || !in) {
        *error_ = "cannot read " + archive_;
        return false;
    }
    return true;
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
    const unsigned char* b = bytes_.data();
    const size_t n = bytes_.size();
    // The directory's end record closes the file, behind at most a comment
    // of 65535 bytes.
    size_t end = n;
    for (size_t at = n >= kEndSize ? n - kEndSize + 1 : 0; at-- > 0 && n - at <= kEndSize + 0xffff;)
        if (read32(b + at) == kEndOfDirectory && at + kEndSize + read16(b + at + 20) == n) {
            end = at;
            break;
        }
    if (end == n) return fail("not an FMU archive (a zip file) nor a folder");
    const uint32_t disk = read16(b + end + 4), directoryDisk = read16(b + end + 6);
    const uint32_t onDisk = read16(b + end + 8), count = read16(b + end + 10);
    const uint32_t directorySize = read32(b + end + 12), directoryAt = read32(b + end + 16);
    if (count == 0xffff || directorySize == 0xffffffffu || directoryAt == 0xffffffffu)
        return fail("a zip64 archive, which simulate does not unpack: give the folder it unpacks to");
    if (disk != 0 || directoryDisk != 0 || onDisk != count)
        return fail("an archive in parts, which simulate does not unpack: give the folder it unpacks to");
    if (directoryAt > end || directorySize > end - directoryAt) return fail("its directory lies outside the file");

    size_t at = directoryAt;
    const size_t directoryEnd = directoryAt + directorySize;
    for (uint32_t k = 0; k < count; ++k) {
        if (directoryEnd - at < kCentralSize || read32(b + at) != kCentralHeader)
            return fail("its directory is damaged at entry " + std::to_string(k + 1));
        const unsigned char* h = b + at;
        const size_t nameSize = read16(h + 28), extraSize = read16(h + 30), commentSize = read16(h + 32);
        if (directoryEnd - at - kCentralSize < nameSize + extraSize + commentSize)
            return fail("its directory is damaged at entry " + std::to_string(k + 1));
        Entry e;
        e.name.assign(reinterpret_cast<const char*>(h + kCentralSize), nameSize);
        at += kCentralSize + nameSize + extraSize + commentSize;
        const unsigned host = read16(h + 4) >> 8, flags = read16(h + 8);
        e.method = read16(h + 10);
        e.crc = read32(h + 16);
        e.packedSize = read32(h + 20);
        e.size = read32(h + 24);
        const uint32_t local = read32(h + 42);
        const uint32_t mode = host == kUnixHost ? read32(h + 38) >> 16 : 0;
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
        if (flags & kEncrypted) return damaged(e, "is encrypted");
        if (e.method != kStored && e.method != kDeflated)
            return damaged(e, "is packed by method " + std::to_string(e.method) + ", which simulate does not unpack");
        if (e.packedSize == 0xffffffffu || e.size == 0xffffffffu || local == 0xffffffffu)
            return fail("a zip64 archive, which simulate does not unpack: give the folder it unpacks to");
        if (e.directory && e.size != 0) return damaged(e, "is a folder with contents");
        // The entry's own header, then its packed contents, both before the
        // directory.
        if (local > directoryAt || directoryAt - local < kLocalSize || read32(b + local) != kLocalHeader)
            return damaged(e, "has no header where the directory places it");
        const size_t localName = read16(b + local + 26), localExtra = read16(b + local + 28);
        if (directoryAt - local - kLocalSize < localName + localExtra ||
            directoryAt - local - kLocalSize - localName - localExtra < e.packedSize)
            return damaged(e, "lies outside the file");
        if (localName != nameSize || std::memcmp(b + local + kLocalSize, e.name.data(), nameSize) != 0)
            return damaged(e, "has another name in its own header");
        e.data = local + kLocalSize + localName + localExtra;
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
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e.executable ? 0700 : 0600);
    if (fd < 0) return fail("cannot unpack to " + to + ": " + std::strerror(errno));
    bool written = true;
    uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    auto put = [&](const unsigned char* p, size_t size) {
        total += size;
        crc = crc32(crc, p, static_cast<uInt>(size));
        while (written && size > 0) {
            const ssize_t w = write(fd, p, size);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) written = false;
            else p += w, size -= static_cast<size_t>(w);
        }
    };
    const unsigned char* packed = bytes_.data() + e.data;
    bool whole = true;
    if (e.method == kStored) {
        whole = e.packedSize == e.size;
        if (whole) put(packed, static_cast<size_t>(e.size));
    } else {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        whole = inflateInit2(&z, -MAX_WBITS) == Z_OK;
        z.next_in = const_cast<unsigned char*>(packed);
        z.avail_in = static_cast<uInt>(e.packedSize);
        unsigned char chunk[1 << 16];
        int status = Z_OK;
        while (whole && written && status == Z_OK) {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = inflate(&z, Z_NO_FLUSH);
            const size_t produced = sizeof chunk - z.avail_out;
            // Never more than the entry says it holds.
            if ((status != Z_OK && status != Z_STREAM_END) || produced > e.size - total) whole = false;
            else put(chunk, produced);
        }
        whole = whole && status == Z_STREAM_END && z.avail_in == 0;
        inflateEnd(&z);
    }
    if (close(fd) != 0) written = false;
    if (!written) return fail("cannot write " + to + ": " + std::strerror(errno));
    if (!whole || total != e.size || crc != e.crc) return damaged(e, "is damaged");
    return true;
}

}  // namespace

bool Unpacked::unpack(const std::string& archive, std::string* error)
{
    // Before anything that makes the folder.
    installHandlers();
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    gTree.clear((ec ? fs::path("/tmp") : temporary) / "simulate-XXXXXX");
    Reader reader(archive, error);
    std::vector<Entry> list;
    if (!reader.read() || !reader.entries(&list, &gTree)) return false;
    bool described = false;
    for (const Entry& e : list) described = described || (e.path == "modelDescription.xml" && !e.directory);
    if (!described) {
        *error = archive + ": no modelDescription.xml in the archive";
        return false;
    }

    // The folder and what it will hold become the handlers' at once.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const bool made = mkdtemp(&gTree.folder[0]) != nullptr;
    const int cause = errno;
    gPublished = made;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!made) {
        *error = "cannot make a temporary folder for " + archive + ": " + std::strerror(cause);
        return false;
    }
    folder_ = gTree.folder;
    // The folders first, each once, made here: never taken from the archive
    // as links.
    std::string path(PATH_MAX, '\0');
    const Node* root = gTree.nodes.data();
    const bool folders = walk(
        gTree, &path[0],
        [&](const Node& n, const char* p) {
            if (&n == root || !n.directory || mkdir(p, 0700) == 0) return true;
            *error = archive + ": cannot unpack to " + p + ": " + std::strerror(errno);
            return false;
        },
        [](const Node&, const char*) {});
    if (!folders) return false;
    for (const Entry& e : list)
        if (!e.directory && !reader.extract(e, folder_ + "/" + e.path)) return false;
    return true;
}

Unpacked::~Unpacked()
{
    const std::error_code ec = removeFolder();
    if (ec) std::cerr << "simulate: cannot remove the temporary folder " << folder_ << ": " << ec.message() << "\n";
    restoreHandlers();
}

}  // namespace simulate
