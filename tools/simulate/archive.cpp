// An FMU archive given where the unit's folder is expected: a zip file,
// unpacked with zlib into a temporary folder of the tool's own, which goes
// when the run ends or a signal ends it. The archive is outside input: every
// offset, length and count is checked against the file, every entry's name
// against the folder it must stay in, and every entry's contents against its
// size and checksum, before the run trusts what it unpacked.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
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
};

// What a signal handler removes: the paths of everything the tool may have
// made, deepest last, as plain texts (the handler may call no allocator).
std::vector<std::string> gPaths;
std::vector<const char*> gPathTexts;
volatile sig_atomic_t gPathCount = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];
bool gHandled[3] = {};

extern "C" void removeAndRaise(int signal)
{
    for (sig_atomic_t k = gPathCount; k-- > 0;)
        if (unlink(gPathTexts[static_cast<size_t>(k)]) != 0) rmdir(gPathTexts[static_cast<size_t>(k)]);
    struct sigaction plain;
    std::memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    raise(signal);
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

class Reader {
public:
    Reader(const std::string& archive, std::string* error) : archive_(archive), error_(error) {}

    bool read();
    bool entries(std::vector<Entry>* list);
    bool extract(const Entry& e, const std::string& to);

private:
    bool fail(const std::string& what)
    {
        *error_ = archive_ + ": " + what;
        return false;
    }
    // The entry named as it can be printed.
    bool damaged(const Entry& e, const std::string& what)
    {
        std::string name = e.name;
        for (char& ch : name)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
        return fail("the entry \"" + name + "\" " + what);
    }

    const std::string archive_;
    std::string* error_;
    std::vector<unsigned char> bytes_;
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

bool Reader::entries(std::vector<Entry>* list)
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

    std::set<std::string> paths;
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
        e.directory = e.name.back() == '/' || S_ISDIR(mode);
        e.executable = (mode & 0111) != 0;
        if (mode != 0 && !S_ISREG(mode) && !S_ISDIR(mode))
            return damaged(e, "is neither a file nor a folder (a symbolic link, say), which simulate does not unpack");
        if (!paths.insert(e.path).second) return damaged(e, "is in the archive twice");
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
    // A file cannot also be the folder of another entry.
    for (const Entry& e : *list)
        for (size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1)) {
            const auto parent = paths.find(e.path.substr(0, slash));
            if (parent == paths.end()) continue;
            for (const Entry& other : *list)
                if (other.path == *parent && !other.directory) return damaged(e, "lies in a file");
        }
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
    Reader reader(archive, error);
    std::vector<Entry> list;
    if (!reader.read() || !reader.entries(&list)) return false;
    bool described = false;
    for (const Entry& e : list) described = described || (e.path == "modelDescription.xml" && !e.directory);
    if (!described) {
        *error = archive + ": no modelDescription.xml in the archive";
        return false;
    }

    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    std::string pattern = (ec ? fs::path("/tmp") : temporary) / "simulate-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        *error = "cannot make a temporary folder for " + archive + ": " + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    // Everything the entries may make, parents before what they hold, so
    // that the handler can remove it in the reverse order.
    std::set<std::string> made;
    gPaths.clear();
    gPaths.push_back(folder_);
    for (const Entry& e : list)
        for (size_t slash = e.path.find('/');; slash = e.path.find('/', slash + 1)) {
            const std::string part = e.path.substr(0, slash);
            if (made.insert(part).second) gPaths.push_back(folder_ + "/" + part);
            if (slash == std::string::npos) break;
        }
    gPathTexts.clear();
    for (const std::string& p : gPaths) gPathTexts.push_back(p.c_str());
    gPathCount = static_cast<sig_atomic_t>(gPathTexts.size());
    for (size_t k = 0; k < std::size(kSignals); ++k) {
        struct sigaction own;
        std::memset(&own, 0, sizeof own);
        own.sa_handler = removeAndRaise;
        sigemptyset(&own.sa_mask);
        // A signal the caller has the process ignore stays ignored.
        gHandled[k] = sigaction(kSignals[k], nullptr, &gPrevious[k]) == 0 && gPrevious[k].sa_handler != SIG_IGN &&
                      sigaction(kSignals[k], &own, nullptr) == 0;
    }

    for (const Entry& e : list) {
        // Its folders first: made here, never taken from the archive as links.
        for (size_t slash = e.path.find('/');; slash = e.path.find('/', slash + 1)) {
            const bool last = slash == std::string::npos;
            if (last && !e.directory) break;
            const std::string dir = folder_ + "/" + e.path.substr(0, slash);
            struct stat info;
            if (mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && lstat(dir.c_str(), &info) == 0 &&
                                                    S_ISDIR(info.st_mode))) {
                *error = archive + ": cannot unpack to " + dir + ": " + std::strerror(errno);
                return false;
            }
            if (last) break;
        }
        if (!e.directory && !reader.extract(e, folder_ + "/" + e.path)) return false;
    }
    return true;
}

Unpacked::~Unpacked()
{
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    if (ec) std::cerr << "simulate: cannot remove the temporary folder " << folder_ << ": " << ec.message() << "\n";
    for (size_t k = 0; k < std::size(kSignals); ++k)
        if (gHandled[k]) sigaction(kSignals[k], &gPrevious[k], nullptr);
    gPathCount = 0;
}

}  // namespace simulate
