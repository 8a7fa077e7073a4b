// A unit's library that writes files of its own into the folder it was
// unpacked to as it is loaded, as units that keep caches do: one into the
// archive's resources/ and a tree of folders beside it, and, when the
// archive carries resources/depth, a chain of as many nested folders, made
// one level at a time (deeper than a path reaches). When the archive
// carries resources/fork, it forks a child that ends by exit() ("exit") or
// by the signal whose number that file holds, waits for it, and says so on
// the standard error stream when its folder has gone with it. When the
// archive carries resources/descriptors, it opens descriptors until none is
// free. When the archive carries resources/signal, it then ends the process
// by the signal whose number that file holds; else it returns, and, being
// no unit, fails to load.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void write(const std::string& path) { std::ofstream(path) << "written by the unit\n"; }

struct WriteAtLoad {
    WriteAtLoad()
    {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&write), &info) == 0 || !info.dli_fname) return;
        std::string folder = info.dli_fname;
        for (int k = 0; k < 3; ++k) folder.erase(folder.rfind('/'));  // <folder>/binaries/linux64/<id>.so
        write(folder + "/resources/written");
        std::string path = folder + "/cache";
        for (int k = 0; k < 20; ++k) {
            mkdir(path.c_str(), 0700);
            write(path + "/entry");
            path += "/level" + std::to_string(k);
        }
        std::ifstream depthFile(folder + "/resources/depth");
        int depth = 0;
        depthFile >> depth;
        int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        for (int k = 0; k < depth && at >= 0; ++k) {
            mkdirat(at, "chain", 0700);
            const int next = openat(at, "chain", O_RDONLY | O_DIRECTORY);
            close(at);
            at = next;
        }
        if (at >= 0) close(at);
        std::ifstream forkFile(folder + "/resources/fork");
        std::string end;
        if (forkFile >> end) {
            const pid_t child = fork();
            if (child == 0) {
                if (end == "exit") std::exit(0);
                raise(std::atoi(end.c_str()));
                _exit(1);
            }
            if (child > 0) waitpid(child, nullptr, 0);
            if (access((folder + "/resources/written").c_str(), F_OK) != 0)
                std::fprintf(stderr, "the unit's folder went with its child\n");
        }
        std::ifstream signalFile(folder + "/resources/signal");
        int signal = 0;
        signalFile >> signal;
        if (access((folder + "/resources/descriptors").c_str(), F_OK) == 0)
            while (open("/dev/null", O_RDONLY) >= 0) {
            }
        if (signal != 0) raise(signal);
    }
} writeAtLoad;

}  // namespace
