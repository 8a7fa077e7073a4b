// simulate run as a user runs it: child processes with their standard
// output and error in files, under a time bound that ends a run that hangs;
// the units' folders as simulate takes them; and the CSV results read back.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

namespace fs = std::filesystem;

// A run not ended by then hangs: 4 times what the longest runs take
// (brisa's first second, six at once: 113 s) with both halves of the suite
// at once on two cores, 12 times the longest case of the table (36 s), and
// within what ctest allows a test of the normal half (600 s), so that the
// guard, not ctest, ends a hung run and names it.
constexpr int kSecondsLimit = 450;

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Removes `path` and everything in it, however deep (a chain of folders
// deeper than a path reaches), with one folder open at a time: down into a
// folder that is not empty, back up through "..", and the folder above read
// again from its start. False, errno set, when something cannot be removed.
inline bool removeAll(const std::string& path)
{
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (size_t depth = 0; fd >= 0;) {
        DIR* dir = fdopendir(fd);
        if (!dir) break;
        fd = -1;
        bool down = false;
        while (const dirent* e = readdir(dir)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (unlinkat(dirfd(dir), name, 0) == 0 ||
                (errno == EISDIR && unlinkat(dirfd(dir), name, AT_REMOVEDIR) == 0))
                continue;
            if (errno == ENOTEMPTY) fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            down = true;
            break;
        }
        if (!down && depth == 0) {
            closedir(dir);
            return rmdir(path.c_str()) == 0;
        }
        if (!down) fd = openat(dirfd(dir), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int cause = errno;
        closedir(dir);
        errno = cause;
        depth = down ? depth + 1 : depth - 1;
    }
    return false;
}

// A directory of its own for the current test, empty.
inline std::string workDirectory()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(VRX_TEST_WORK) / "simulate" / name;
    EXPECT_TRUE(removeAll(dir.string())) << dir.string() << ": " << std::strerror(errno);
    fs::create_directories(dir);
    return dir.string();
}

// The folder simulate runs `unit` from: its unpacked archive, or, in a build
// that packs none, one made of its description and library in `work`.
inline std::string unitFolder(const std::string& unit, const std::string& work)
{
    const fs::path packed = fs::path(VRX_FMU_DIR) / unit;
    if (fs::exists(packed / "binaries" / "linux64" / (unit + ".so"))) return packed.string();
    const fs::path made = fs::path(work) / "units" / unit;
    if (fs::exists(made / "modelDescription.xml")) return made.string();
    fs::create_directories(made / "binaries" / "linux64");
    fs::copy_file(fs::path(VRX_FMU_DIR) / (unit + ".modelDescription.xml"), made / "modelDescription.xml",
                  fs::copy_options::overwrite_existing);
    fs::create_symlink(fs::path(VRX_UNIT_DIR) / (unit + ".so"), made / "binaries" / "linux64" / (unit + ".so"));
    return made.string();
}

struct Outcome {
    int exitCode = -1;  // 1000 + signal when a signal ended it
    std::string out, err;
    bool bounded = true;  // ended within the time bound
    long long writes = -1;  // the write calls the run made, as the kernel counts them; -1: not known
};

struct Child {
    pid_t pid = -1;
    std::string outPath, errPath;
    int errReader = -1;  // the reading end of a standard error that is a pipe of the test's
    int outReader = -1;  // the reading end of a standard output that is a pipe of the test's
};

// What a run's standard error is: a file, a full pipe that nobody reads, or
// an empty pipe that the test reads once the run has ended.
enum class Stderr { File, FullPipe, EmptyPipe };

// As the standard output of a run: a pipe whose reader has gone; a pipe
// that the test reads as the run writes it; one that the test reads up to
// the end of the first line, as `head -1` does, and then closes.
const char kClosedPipe[] = "<a pipe no one reads>";
const char kReadPipe[] = "<a pipe the test reads>";
const char kOneLinePipe[] = "<a pipe the test reads one line of>";

// Takes the identity of `user`, in its own group and no other; false where
// it cannot.
inline bool becomeUser(uid_t user) { return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0; }

// Whether `user` reaches each path with its access(2) mode (X_OK, R_OK,
// ...), as a process of that user finds: not where a folder on the way is
// closed to others (a clone in root's home folder, a build made under umask
// 077).
inline bool reaches(uid_t user, const std::vector<std::pair<std::string, int>>& paths)
{
    std::fflush(nullptr);
    const pid_t probe = fork();
    if (probe == 0) {
        bool all = becomeUser(user);
        for (const auto& [path, mode] : paths) all = all && access(path.c_str(), mode) == 0;
        _exit(all ? 0 : 1);
    }
    int status = 0;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts simulate with args; its standard output goes to stdoutPath when
// given (a device, say, or kClosedPipe), else to a file beside its standard
// error, which is what `error` says; with `temporary`, its temporary files
// go there; with `addressSpace`, it has that many bytes of address space;
// with `user`, when the test runs as root, it runs as that user, its
// standard streams still the test's. A run that a test ends by a signal
// leaves no core file.
inline Child start(const std::vector<std::string>& args, const std::string& work, const std::string& tag,
                   const std::string& stdoutPath = "", const std::string& temporary = "", rlim_t addressSpace = 0,
                   Stderr error = Stderr::File, uid_t user = 0)
{
    Child c;
    c.outPath = stdoutPath.empty() ? work + "/" + tag + ".stdout" : stdoutPath;
    c.errPath = work + "/" + tag + ".stderr";
    std::vector<std::string> own{VRX_SIMULATE};
    own.insert(own.end(), args.begin(), args.end());
    int errEnds[2] = {-1, -1}, outEnds[2] = {-1, -1};
    if (error == Stderr::EmptyPipe && pipe2(errEnds, O_CLOEXEC) != 0) ADD_FAILURE() << std::strerror(errno);
    const bool read = c.outPath == kReadPipe || c.outPath == kOneLinePipe;
    if (read && pipe2(outEnds, O_CLOEXEC) != 0) ADD_FAILURE() << std::strerror(errno);
    std::fflush(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        int out = -1, ends[2];
        if (c.outPath == kClosedPipe) {
            if (pipe(ends) == 0) close(ends[0]), out = ends[1];
        } else if (read) {
            out = outEnds[1];
        } else {
            out = open(c.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        int err = errEnds[1];
        if (error == Stderr::File) {
            err = open(c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else if (error == Stderr::FullPipe && pipe(ends) == 0) {
            // Filled without waiting, then left to wait as a pipe does; the
            // run itself holds its reader, which never reads.
            const int mode = fcntl(ends[1], F_GETFL);
            fcntl(ends[1], F_SETFL, mode | O_NONBLOCK);
            const std::string filler(1 << 16, 'x');
            for (size_t size = filler.size(); size > 0; size /= 2)
                while (write(ends[1], filler.data(), size) > 0) {
                }
            fcntl(ends[1], F_SETFL, mode);
            err = ends[1];
        }
        if (out < 0 || err < 0) _exit(97);
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit space = {addressSpace, addressSpace};
        if (addressSpace != 0) setrlimit(RLIMIT_AS, &space);
        dup2(out, 1);
        dup2(err, 2);
        if (user != 0 && geteuid() == 0 && !becomeUser(user)) _exit(96);
        if (!temporary.empty()) setenv("TMPDIR", temporary.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : own) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    }
    if (errEnds[1] >= 0) close(errEnds[1]);
    if (outEnds[1] >= 0) close(outEnds[1]);
    c.errReader = errEnds[0];
    c.outReader = outEnds[0];
    return c;
}

// What a descriptor has to read now, within `milliseconds`, appended to
// `text`; false at its end.
inline bool readSome(int fd, std::string* text, int milliseconds)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return true;
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) text->append(chunk, static_cast<size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

// The write calls a process that has ended but is not yet waited for made.
inline long long writeCalls(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; in >> key;) {
        long long value = -1;
        in >> value;
        if (key == "syscw:") return value;
    }
    return -1;
}

// Waits for the run to end, within `seconds`; with a signal, sends it as
// soon as `ready` holds.
inline Outcome wait(const Child& c, bool readOut = true, int seconds = kSecondsLimit, int signal = 0,
                    const std::function<bool()>& ready = nullptr)
{
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    int outReader = c.outReader;
    for (;;) {
        // Left to be waited for, the ended run's counts can still be read.
        siginfo_t info = {};
        if (waitid(P_PID, c.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) break;
        if (info.si_pid == c.pid) {
            o.writes = writeCalls(c.pid);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            o.bounded = false;
            kill(c.pid, SIGKILL);
            break;
        }
        if (signal && ready()) {
            kill(c.pid, signal);
            signal = 0;
        }
        const int pause = signal ? 1 : 20;
        if (outReader < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        } else if (!readSome(outReader, &o.out, pause) ||
                   (c.outPath == kOneLinePipe && o.out.find('\n') != std::string::npos)) {
            close(outReader);
            outReader = -1;
        }
    }
    waitpid(c.pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (outReader >= 0) {
        // All that the run wrote, to the end, when every writer has gone
        // with it.
        while (std::chrono::steady_clock::now() < deadline && readSome(outReader, &o.out, 20)) {
        }
        close(outReader);
    } else if (readOut && c.outReader < 0) {
        o.out = readFile(c.outPath);
    }
    if (c.errReader < 0) {
        o.err = readFile(c.errPath);
        return o;
    }
    // All that the run wrote, to the end: every writer has gone with it.
    char chunk[4096];
    for (ssize_t n; (n = read(c.errReader, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) o.err.append(chunk, static_cast<size_t>(n));
    close(c.errReader);
    return o;
}

inline Outcome run(const std::vector<std::string>& args, const std::string& work, const std::string& tag = "run",
                   const std::string& stdoutPath = "", const std::string& temporary = "")
{
    return wait(start(args, work, tag, stdoutPath, temporary), stdoutPath.empty());
}

// The last line of a text, without its line end.
inline std::string lastLine(std::string text)
{
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t from = text.rfind('\n');
    return from == std::string::npos ? text : text.substr(from + 1);
}

// The unit's FMU archive: the one the build packs, or, where it packs none
// (the sanitizer build), one packed here the same way from its description
// and library.
inline std::string unitArchive(const std::string& unit, const std::string& work)
{
    const fs::path packed = fs::path(VRX_FMU_DIR) / (unit + ".fmu");
    if (fs::exists(packed)) return packed.string();
    const fs::path made = fs::path(work) / (unit + ".fmu");
    if (fs::exists(made)) return made.string();
    const fs::path staging = fs::path(work) / "staging" / unit;
    fs::create_directories(staging / "binaries" / "linux64");
    fs::copy_file(fs::path(VRX_FMU_DIR) / (unit + ".modelDescription.xml"), staging / "modelDescription.xml",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(VRX_UNIT_DIR) / (unit + ".so"), staging / "binaries" / "linux64" / (unit + ".so"),
                  fs::copy_options::overwrite_existing);
    const std::string command = "cd '" + staging.string() + "' && '" VRX_CMAKE "' -E tar cf '" + made.string() +
                                "' --format=zip modelDescription.xml binaries";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return made.string();
}

// A zip archive made entry by entry, stored unpacked, for archives no packer
// would make: names that leave their folder, links, damaged contents.
struct ZipEntry {
    std::string name, data;
    unsigned mode = 0100644;  // of the file system that made it (a Unix one)
    bool badChecksum = false;
    // Its directory record gives its size as zip64's marker (0xffffffff)
    // without the extra field that would hold it.
    bool zip64Marker = false;
};

// The files and folders of a unit's folder as entries, with the modes given.
inline std::vector<ZipEntry> folderEntries(const std::string& folder, unsigned fileMode = 0100644,
                                           unsigned folderMode = 040755)
{
    std::vector<ZipEntry> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().lexically_relative(folder).generic_string();
        if (item.is_directory()) entries.push_back({name + "/", "", folderMode});
        else entries.push_back({name, readFile(item.path().string()), fileMode});
    }
    return entries;
}

inline std::string zipOf(const std::vector<ZipEntry>& entries)
{
    std::string out, directory;
    auto put = [](std::string* s, uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) s->push_back(static_cast<char>(value >> (8 * k) & 0xff));
    };
    for (const ZipEntry& e : entries) {
        uint32_t crc = 0xffffffffu;
        for (const unsigned char byte : e.data) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        crc = ~crc ^ (e.badChecksum ? 1u : 0u);
        const uint32_t at = static_cast<uint32_t>(out.size()), size = static_cast<uint32_t>(e.data.size());
        const uint32_t nameSize = static_cast<uint32_t>(e.name.size());
        put(&out, 0x04034b50, 4), put(&out, 20, 2), put(&out, 0, 2), put(&out, 0, 2), put(&out, 0, 4);
        put(&out, crc, 4), put(&out, size, 4), put(&out, size, 4), put(&out, nameSize, 2), put(&out, 0, 2);
        out += e.name + e.data;
        put(&directory, 0x02014b50, 4), put(&directory, 3 << 8 | 20, 2), put(&directory, 20, 2);
        put(&directory, 0, 2), put(&directory, 0, 2), put(&directory, 0, 4), put(&directory, crc, 4);
        put(&directory, size, 4), put(&directory, e.zip64Marker ? 0xffffffffu : size, 4);
        put(&directory, nameSize, 2), put(&directory, 0, 4);
        put(&directory, 0, 4), put(&directory, e.mode << 16, 4), put(&directory, at, 4);
        directory += e.name;
    }
    const uint32_t directoryAt = static_cast<uint32_t>(out.size());
    out += directory;
    put(&out, 0x06054b50, 4), put(&out, 0, 4), put(&out, static_cast<uint32_t>(entries.size()), 2);
    put(&out, static_cast<uint32_t>(entries.size()), 2), put(&out, static_cast<uint32_t>(directory.size()), 4);
    put(&out, directoryAt, 4), put(&out, 0, 2);
    return out;
}

// A CSV result: its header and its rows of numbers.
struct Csv {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;

    size_t column(const std::string& name) const
    {
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == name) return k;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

inline Csv parseCsv(const std::string& text)
{
    Csv csv;
    std::istringstream in(text);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream fields(line);
        while (std::getline(fields, cell, ',')) cells.push_back(cell);
        if (header) {
            csv.names = cells;
            header = false;
            continue;
        }
        std::vector<double> row;
        for (const std::string& c : cells) row.push_back(std::strtod(c.c_str(), nullptr));
        EXPECT_EQ(row.size(), csv.names.size()) << line;
        csv.rows.push_back(row);
    }
    return csv;
}

}  // namespace simtest
