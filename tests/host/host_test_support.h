// What the host-level tests share: value references built from category,
// index and demand level, and units loaded once for the whole process, as a
// host keeps a library loaded while it has instances (the process-wide state
// of a unit, such as the instance-data template, lives as long as the library).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "fmuhost.h"

// Sanitizer build: LeakSanitizer follows the dynamic TLS that threads take
// through __tls_get_addr, and reads a block that starts 16 bytes into a page
// as one of glibc 2.19, with a size and start from whatever precedes it. The
// block libgnutls (loaded with the matrix-file library's dependencies) takes
// in its destructor at exit can land there, and the leak check then ends in
// a fatal error instead of a report. The units reach their own TLS through
// TLS descriptors, which that tracking never sees, so it is switched off;
// leaks are reported as before (a leaked integrator is, with it off).
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace hosttest {

constexpr fmi2ValueReference vr(unsigned category, unsigned index, unsigned level = 0)
{
    return (level << 28) | (category << 24) | index;
}

inline std::string unitPath(const char* name)
{
    return std::string(VRX_UNIT_DIR) + "/" + name + ".so";
}

// The unit named `name`, loaded on first use; fails the current test when it
// cannot be loaded and leaves `unit` untouched then.
inline void loadShared(const char* name, fmuhost::Unit* unit)
{
    static std::map<std::string, fmuhost::Unit> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        fmuhost::Unit u;
        std::string error;
        ASSERT_TRUE(fmuhost::load(unitPath(name), &u, &error)) << error;
        it = loaded.emplace(name, u).first;
    }
    *unit = it->second;
}

// Ends the test program when the calls of one scope have taken more than a
// generous limit of processor time: a step that never ends fails the test
// instead of stalling the suite. Processor time, the work the calls do, not
// the clock's: a loaded machine stretches a scope of seconds into minutes,
// not its work.
class Watchdog {
public:
    explicit Watchdog(const char* what, int seconds = 120)
        : clock_(callerClock()), start_(cpuSeconds(clock_)), thread_([this, what, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!done_.wait_for(lock, std::chrono::seconds(1), [this] { return over_; }))
                  if (cpuSeconds(clock_) - start_ > seconds) {
                      std::fprintf(stderr, "%s did not return within %d s of processor time\n", what, seconds);
                      std::abort();
                  }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    static clockid_t callerClock()
    {
        clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
        pthread_getcpuclockid(pthread_self(), &clock);
        return clock;
    }
    static double cpuSeconds(clockid_t clock)
    {
        timespec now = {};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }

    const clockid_t clock_;  // the processor time of the thread that made it
    const double start_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    std::thread thread_;
};

// A fixture around one unit: loaded in SetUp, every instance it made freed
// in TearDown, and then no block of the host's allocator may still be live.
class UnitHost : public ::testing::Test {
protected:
    explicit UnitHost(const char* name) : name_(name) {}
    void SetUp() override { loadShared(name_, &unit); }
    void TearDown() override
    {
        for (fmi2Component c : instances) unit.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    // An instance under the unit's name; null when the unit refuses it.
    fmi2Component instantiate(fmi2Type type, const char* guid)
    {
        fmi2Component c = unit.fmi2Instantiate(name_, type, guid, "", &recorder.functions,
                                               fmi2False, fmi2False);
        if (c) instances.push_back(c);
        return c;
    }
    void set(fmi2Component c, fmi2ValueReference r, double v)
    {
        EXPECT_EQ(unit.fmi2SetReal(c, &r, 1, &v), fmi2OK) << recorder.dump();
    }
    double get(fmi2Component c, fmi2ValueReference r)
    {
        double v = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK) << recorder.dump();
        return v;
    }

    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    std::vector<fmi2Component> instances;

private:
    const char* name_;
};

}  // namespace hosttest
