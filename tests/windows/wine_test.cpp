// The Windows units as a Windows host meets them, run under wine: the test
// model's x86_64 DLL loaded with LoadLibraryA, its states saved and
// restored, a runtime error leaving through longjmp, the resources folder
// taken from the DLL's own path (also under another file name), per-thread
// records released with their threads, also in a thread slot beyond the first
// 64, and an unload while a thread that used the unit still lives. Also the
// serialiser's file images through the layer's mappings, steps of velm
// and pardo below the resolution of a large time, ended instances of
// engine and pardo, and sets and derivatives by the states the initial
// equations of velm, engine and pardo compute.
//
// VRX_WIN_UNIT_DIR names the folder of the DLLs and VRX_WIN_WORK_DIR a
// scratch folder, both as Windows paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fmuhost.h"
#include "tpl.h"
#include "vrxwin_mman.h"

namespace {

const char* const kGuid = "{7e57e57e-0000-4000-8000-000000000001}";

constexpr fmi2ValueReference vr(unsigned category, unsigned index, unsigned level = 0)
{
    return (level << 28) | (category << 24) | index;
}
constexpr fmi2ValueReference kY0 = vr(4, 0, 1), kCommand = vr(5, 1), kText = vr(8, 0);

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string unitPath(const char* name) { return environment("VRX_WIN_UNIT_DIR") + "\\" + name + ".dll"; }

// A fresh scratch folder below the work folder.
std::string scratch(const std::string& name)
{
    const std::string dir = environment("VRX_WIN_WORK_DIR") + "\\" + name;
    CreateDirectoryA(environment("VRX_WIN_WORK_DIR").c_str(), nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// One test-model instance driven through the host.
struct Instance {
    explicit Instance(const fmuhost::Unit& u, fmi2Type type = fmi2ModelExchange) : unit(u)
    {
        c = unit.fmi2Instantiate("w", type, kGuid, "", &rec.functions, fmi2False, fmi2False);
    }
    ~Instance()
    {
        if (c) unit.fmi2FreeInstance(c);
    }
    fmi2Status set(fmi2ValueReference r, double v) { return unit.fmi2SetReal(c, &r, 1, &v); }
    double get(fmi2ValueReference r)
    {
        double v = -12345.0;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK) << rec.dump();
        return v;
    }

    const fmuhost::Unit& unit;
    fmuhost::Recorder rec;
    fmi2Component c = nullptr;
};

class TestModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(fmuhost::load(unitPath("testmodelwin"), &unit, &error)) << error;
    }
    void TearDown() override { fmuhost::unload(&unit); }
    fmuhost::Unit unit;
};

TEST_F(TestModel, StateSurvivesSerialisation)
{
    Instance in(unit);
    ASSERT_NE(in.c, nullptr);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(in.c), fmi2OK);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(in.c), fmi2OK);
    fmi2EventInfo info{};
    ASSERT_EQ(unit.fmi2NewDiscreteStates(in.c, &info), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(in.c), fmi2OK);
    const double x[2] = {0.75, 0.25};
    ASSERT_EQ(unit.fmi2SetTime(in.c, 0.5), fmi2OK);
    ASSERT_EQ(unit.fmi2SetContinuousStates(in.c, x, 2), fmi2OK);

    fmi2FMUstate state = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(in.c, &state), fmi2OK) << in.rec.dump();
    size_t size = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(in.c, state, &size), fmi2OK) << in.rec.dump();
    std::vector<fmi2Byte> image(size);
    ASSERT_EQ(unit.fmi2SerializeFMUstate(in.c, state, image.data(), size), fmi2OK) << in.rec.dump();
    ASSERT_EQ(unit.fmi2FreeFMUstate(in.c, &state), fmi2OK);

    const double other[2] = {3.0, 4.0};
    ASSERT_EQ(unit.fmi2SetContinuousStates(in.c, other, 2), fmi2OK);
    fmi2FMUstate restored = nullptr;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(in.c, image.data(), size, &restored), fmi2OK) << in.rec.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(in.c, restored), fmi2OK) << in.rec.dump();
    double back[2] = {};
    ASSERT_EQ(unit.fmi2GetContinuousStates(in.c, back, 2), fmi2OK);
    EXPECT_EQ(back[0], x[0]);
    EXPECT_EQ(back[1], x[1]);
    EXPECT_EQ(in.get(kY0), 1.5);
    ASSERT_EQ(unit.fmi2FreeFMUstate(in.c, &restored), fmi2OK);
}

TEST_F(TestModel, RuntimeErrorLeavesTheModelAndTheInstanceRecovers)
{
    Instance in(unit);
    ASSERT_NE(in.c, nullptr);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(in.c), fmi2OK) << in.rec.dump();
    ASSERT_EQ(in.set(kCommand, 1.0), fmi2OK);  // the model raises a runtime error
    fmi2Integer i = 0;
    EXPECT_EQ(unit.fmi2GetInteger(in.c, &kY0, 1, &i), fmi2Error);
    EXPECT_TRUE(in.rec.saw("test model: runtime error on request")) << in.rec.dump();
    ASSERT_EQ(unit.fmi2Reset(in.c), fmi2OK) << in.rec.dump();
    ASSERT_EQ(in.set(kCommand, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(in.c), fmi2OK) << in.rec.dump();
    EXPECT_EQ(in.get(kY0), 2.0);
    unit.fmi2FreeInstance(in.c);
    in.c = nullptr;
    EXPECT_EQ(in.rec.liveBlocks, 0);
}

// The folder a copy of the test model at <dir>\binaries\win64\<file> names.
std::string resourcesOfCopy(const std::string& dir, const char* file)
{
    CreateDirectoryA((dir + "\\binaries").c_str(), nullptr);
    CreateDirectoryA((dir + "\\binaries\\win64").c_str(), nullptr);
    const std::string copy = dir + "\\binaries\\win64\\" + file;
    EXPECT_TRUE(CopyFileA(unitPath("testmodelwin").c_str(), copy.c_str(), FALSE)) << copy;
    fmuhost::Unit u;
    std::string error;
    EXPECT_TRUE(fmuhost::load(copy, &u, &error)) << error;
    if (!u.library) return "";
    std::string folder;
    {
        Instance in(u);
        EXPECT_NE(in.c, nullptr);
        EXPECT_EQ(u.fmi2EnterInitializationMode(in.c), fmi2OK);
        EXPECT_EQ(in.set(kCommand, 5.0), fmi2OK);
        fmi2String text = nullptr;
        EXPECT_EQ(u.fmi2GetString(in.c, &kText, 1, &text), fmi2OK) << in.rec.dump();
        folder = text ? text : "";
    }
    fmuhost::unload(&u);
    return folder;
}

TEST(Resources, FolderOfTheDllsOwnArchive)
{
    const std::string own = scratch("resources-own");
    EXPECT_EQ(resourcesOfCopy(own, "testmodelwin.dll"), own + "\\resources\\");
    // Found by address, not by the file name the unit was built with.
    const std::string renamed = scratch("resources-renamed");
    EXPECT_EQ(resourcesOfCopy(renamed, "another name.dll"), renamed + "\\resources\\");
}

// Committed private memory of the process, summed over its address space
// (the heap's blocks included).
size_t privateBytes()
{
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* p = nullptr;
         VirtualQuery(p, &region, sizeof region) == sizeof region;
         p = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        if (region.RegionSize == 0) break;
    }
    return total;
}

// A model-exchange run on the calling thread: its record and buffers are made
// there and must go with the thread.
void driveOnThisThread(const fmuhost::Unit& unit)
{
    fmuhost::Recorder rec;
    fmuhost::ModelExchangeOptions o;
    o.stopTime = 0.05;
    o.stepSize = 1e-3;
    o.numberOfStates = 2;
    o.numberOfEventIndicators = 2;
    fmuhost::RunResult r = fmuhost::runModelExchange(unit, rec, kGuid, o, {kY0});
    EXPECT_EQ(r.status, fmi2OK) << r.failedCall << "\n" << rec.dump();
}

// A co-simulation of engine (its x86_64 twin) on the calling thread: the
// thread's record is made there.
void driveEngineOnThisThread(const fmuhost::Unit& unit)
{
    fmuhost::Recorder rec;
    fmuhost::CoSimOptions o;
    o.stopTime = 1.0;
    o.stepSize = 0.5;
    fmuhost::RunResult r = fmuhost::runCoSimulation(unit, rec, "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", o, {});
    EXPECT_EQ(r.status, fmi2OK) << r.failedCall << "\n" << rec.dump();
}

TEST(Threads, SuccessiveThreadsLeaveNoMemoryBehind)
{
    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(unitPath("engine"), &unit, &error)) << error;
    auto threads = [&](int n) {
        for (int k = 0; k < n; ++k) std::thread([&] { driveEngineOnThisThread(unit); }).join();
    };
    threads(5);  // the process settles its own allocations first
    const size_t before = privateBytes();
    threads(200);
    const size_t after = privateBytes();
    // A record left behind per thread would be about 250 kB here.
    EXPECT_LT(after, before + (64u << 10)) << "before " << before << ", after " << after;
    fmuhost::unload(&unit);
}

// A host that already holds the thread's first 64 slots: the unit's slot lies
// in the expansion block, and each thread still finds its own record there.
TEST(Threads, RecordsInASlotBeyondTheFirst64)
{
    std::vector<DWORD> held;
    for (DWORD i = TlsAlloc(); i != TLS_OUT_OF_INDEXES; i = TlsAlloc()) {
        held.push_back(i);
        if (i >= TLS_MINIMUM_AVAILABLE - 1) break;  // the lowest free index comes first
    }
    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(unitPath("testmodelwin"), &unit, &error)) << error;
    driveOnThisThread(unit);
    for (int k = 0; k < 3; ++k) std::thread([&] { driveOnThisThread(unit); }).join();
    driveOnThisThread(unit);
    fmuhost::unload(&unit);
    for (DWORD i : held) TlsFree(i);
}

TEST(Unload, WhileAThreadThatUsedTheUnitLivesThenReload)
{
    fmuhost::Unit unit;
    std::string error;
    ASSERT_TRUE(fmuhost::load(unitPath("testmodelwin"), &unit, &error)) << error;
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE used = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread user([&] {
        driveOnThisThread(unit);
        SetEvent(used);
        WaitForSingleObject(release, INFINITE);
    });  // the thread ends after the unit is gone: no detach reaches the unit
    WaitForSingleObject(used, INFINITE);
    fmuhost::unload(&unit);
    SetEvent(release);
    user.join();
    CloseHandle(release);
    CloseHandle(used);

    ASSERT_TRUE(fmuhost::load(unitPath("testmodelwin"), &unit, &error)) << error;
    driveOnThisThread(unit);
    std::thread([&] { driveOnThisThread(unit); }).join();
    fmuhost::unload(&unit);
}

// Below the resolution of a large time the Windows units answer as their
// Linux libraries do: a step over which the states change by more than their
// tolerance is refused with fmi2Discard and nothing moved; once pardo's start
// transient is over, a step just above the last bits of 1e6 s moves its
// states by one explicit step.
// A co-simulation instance of a loaded unit, initialised at start; null
// when a call fails (the recorder has its messages).
fmi2Component initialised(const fmuhost::Unit& unit, fmuhost::Recorder& rec, const char* guid, double start)
{
    fmi2Component c =
        unit.fmi2Instantiate("w", fmi2CoSimulation, guid, "", &rec.functions, fmi2False, fmi2False);
    if (c && unit.fmi2SetupExperiment(c, fmi2False, 0, start, fmi2False, 0) == fmi2OK &&
        unit.fmi2EnterInitializationMode(c) == fmi2OK && unit.fmi2ExitInitializationMode(c) == fmi2OK)
        return c;
    if (c) unit.fmi2FreeInstance(c);
    return nullptr;
}

TEST(LargeTime, StepsTheTimeCannotResolveMoveTheStatesOrAreRefused)
{
    const struct {
        const char* name;
        const char* guid;
        double start, warmUp, h;
        bool refused;
    } rows[] = {
        {"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", 1e15, 0, 0.375, true},
        {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 1e15, 0, 0.375, true},
        {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 1e6, 30, 1.2e-10, false},
    };
    const fmi2ValueReference state = vr(2, 0), derivative = vr(3, 0, 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " from " << row.start);
        fmuhost::Unit unit;
        std::string error;
        ASSERT_TRUE(fmuhost::load(unitPath(row.name), &unit, &error)) << error;
        {
            fmuhost::Recorder rec;
            fmi2Component c = initialised(unit, rec, row.guid, row.start);
            ASSERT_NE(c, nullptr) << rec.dump();
            double t = row.start;
            if (row.warmUp > 0) {
                ASSERT_EQ(unit.fmi2DoStep(c, t, row.warmUp, fmi2True), fmi2OK) << rec.dump();
                t += row.warmUp;
            }
            double x = NAN, dx = NAN, after = NAN, reached = NAN;
            ASSERT_EQ(unit.fmi2GetReal(c, &state, 1, &x), fmi2OK);
            ASSERT_EQ(unit.fmi2GetReal(c, &derivative, 1, &dx), fmi2OK);
            const fmi2Status status = unit.fmi2DoStep(c, t, row.h, fmi2True);
            ASSERT_EQ(unit.fmi2GetReal(c, &state, 1, &after), fmi2OK);
            ASSERT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &reached), fmi2OK);
            if (row.refused) {
                EXPECT_EQ(status, fmi2Discard) << rec.dump();
                EXPECT_TRUE(rec.saw("fmi2DoStep: cannot step 0.375 s from t = 1.0000000000000000e+15: "
                                    "below the resolution of the time there"))
                    << rec.dump();
                EXPECT_EQ(reached, t);
                EXPECT_EQ(after, x);
            } else {
                EXPECT_EQ(status, fmi2OK) << rec.dump();
                EXPECT_EQ(reached, t + row.h);
                EXPECT_NEAR(after - x, (reached - t) * dx,
                            1e-6 * std::fabs((reached - t) * dx) + 4 * std::ldexp(std::fabs(x), -52));
                EXPECT_NE(after, x);
            }
            unit.fmi2FreeInstance(c);
            EXPECT_EQ(rec.liveBlocks, 0);
        }
        fmuhost::unload(&unit);
    }
}

// An ended instance of a Windows unit: its directional derivative answers
// and leaves its values, a set is refused, and a derivative that is no
// number (engine's output overflows at an input of 1e300) is discarded.
TEST(EndedInstance, DerivativeKeepsTheValuesAndSetsAreRefused)
{
    // With the derivative of the pipe's mass flow by the water contents at
    // its port, which its density takes from the evaluation before.
    const struct {
        const char* name;
        const char* guid;
        fmi2ValueReference pipeFlow, water;
    } rows[] = {
        {"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", vr(3, 8, 2), vr(5, 8)},
        {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", vr(3, 0, 2), vr(5, 2)},
    };
    const fmi2ValueReference state = vr(2, 0), input = vr(5, 0), output = vr(4, 0, 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fmuhost::Unit unit;
        std::string error;
        ASSERT_TRUE(fmuhost::load(unitPath(row.name), &unit, &error)) << error;
        {
            fmuhost::Recorder rec;
            fmi2Component c = initialised(unit, rec, row.guid, 0);
            ASSERT_NE(c, nullptr) << rec.dump();
            ASSERT_EQ(unit.fmi2DoStep(c, 0, 0.1, fmi2True), fmi2OK) << rec.dump();
            double y = NAN, u = NAN, again = NAN, d = NAN, running = NAN, byWater = NAN, ended = NAN;
            const double one = 1.0;
            ASSERT_EQ(unit.fmi2GetReal(c, &output, 1, &y), fmi2OK);
            ASSERT_EQ(unit.fmi2GetReal(c, &input, 1, &u), fmi2OK);
            ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, &output, 1, &state, 1, &one, &running), fmi2OK)
                << rec.dump();
            ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, &row.pipeFlow, 1, &row.water, 1, &one, &byWater),
                      fmi2OK)
                << rec.dump();
            ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK) << rec.dump();
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &output, 1, &state, 1, &one, &d), fmi2OK)
                << rec.dump();
            EXPECT_EQ(d, running);
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &row.pipeFlow, 1, &row.water, 1, &one, &ended),
                      fmi2OK)
                << rec.dump();
            EXPECT_EQ(ended, byWater);
            EXPECT_EQ(unit.fmi2GetReal(c, &output, 1, &again), fmi2OK) << rec.dump();
            EXPECT_EQ(again, y);
            const double other = u + 1;
            EXPECT_EQ(unit.fmi2SetReal(c, &input, 1, &other), fmi2Warning) << rec.dump();
            EXPECT_EQ(unit.fmi2GetReal(c, &input, 1, &again), fmi2OK) << rec.dump();
            EXPECT_EQ(again, u);
            // The next run of the sweep: nothing of the derivative or of the
            // ended run stays behind.
            ASSERT_EQ(unit.fmi2Reset(c), fmi2OK) << rec.dump();
            ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
            ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
            ASSERT_EQ(unit.fmi2DoStep(c, 0, 0.1, fmi2True), fmi2OK) << rec.dump();
            EXPECT_EQ(unit.fmi2GetReal(c, &output, 1, &again), fmi2OK) << rec.dump();
            EXPECT_EQ(again, y);
            unit.fmi2FreeInstance(c);
            EXPECT_EQ(rec.liveBlocks, 0);
        }
        if (std::string(row.name) == "engine") {
            fmuhost::Recorder rec;
            fmi2Component c = initialised(unit, rec, row.guid, 0);
            ASSERT_NE(c, nullptr) << rec.dump();
            const double huge = 1e300, one = 1.0;
            double d = NAN;
            ASSERT_EQ(unit.fmi2SetReal(c, &input, 1, &huge), fmi2OK);
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &output, 1, &input, 1, &one, &d), fmi2Discard)
                << rec.dump();
            EXPECT_EQ(d, 0.0);
            unit.fmi2FreeInstance(c);
            EXPECT_EQ(rec.liveBlocks, 0);
        }
        fmuhost::unload(&unit);
    }
}

// The DLLs take a host's sets and derivatives as the Linux libraries do: a
// state the initial equations compute, set with an input in one call before
// initialisation, is refused and the input takes its value (velm's U[0]
// stayed 0); in initialisation mode a derivative by that state is refused
// with an error naming it, and answered after it.
TEST(CalculatedStates, RefusedWithoutLosingTheRestOfTheCall)
{
    const struct {
        const char* name;
        const char* guid;
        unsigned state;  // the unit's first calculated state
        double input;    // a value of its own for U[0]
    } rows[] = {
        {"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", 0, 0.5},
        {"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", 4, 0.5},
        {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 0, 101888.41509216989},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fmuhost::Unit unit;
        fmuhost::Recorder rec;
        std::string error;
        ASSERT_TRUE(fmuhost::load(unitPath(row.name), &unit, &error)) << error;
        fmi2Component c = unit.fmi2Instantiate("w", fmi2CoSimulation, row.guid, "", &rec.functions,
                                               fmi2False, fmi2False);
        ASSERT_NE(c, nullptr) << rec.dump();
        ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        const fmi2ValueReference refs[2] = {vr(2, row.state), vr(5, 0)};
        const double values[2] = {1, row.input};
        EXPECT_EQ(unit.fmi2SetReal(c, refs, 2, values), fmi2Warning);
        EXPECT_TRUE(rec.saw("fmiSetReal: may not change #r" + std::to_string(refs[0]) +
                            "# at this stage, setting of variable ignored"))
            << rec.dump();
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
        double u = NAN, d = NAN;
        const double one = 1;
        const fmi2ValueReference derivative = vr(3, row.state, 2);
        EXPECT_EQ(unit.fmi2GetReal(c, &refs[1], 1, &u), fmi2OK) << rec.dump();
        EXPECT_EQ(u, row.input);
        EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &derivative, 1, &refs[0], 1, &one, &d),
                  fmi2Error);
        EXPECT_TRUE(rec.saw("fmi2GetDirectionalDerivative: may not change #r" +
                            std::to_string(refs[0]) +
                            "# at this stage, no derivative by it can be measured"))
            << rec.dump();
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
        EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &derivative, 1, &refs[0], 1, &one, &d),
                  fmi2OK)
            << rec.dump();
        unit.fmi2FreeInstance(c);
        EXPECT_EQ(rec.liveBlocks, 0);
        fmuhost::unload(&unit);
    }
}

TEST(SerialiserFiles, ImageDumpedToAFileLoadsBack)
{
    const std::string file = scratch("tpl") + "\\image.tpl";
    double values[3] = {1.5, -2.25, 1e300};
    int counts[2] = {7, -8};
    tpl_node* out = tpl_map("f#i#", values, 3, counts, 2);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(tpl_pack(out, 0), 0);
    ASSERT_EQ(tpl_dump(out, TPL_FILE, file.c_str()), 0);
    tpl_free(out);

    double readValues[3] = {};
    int readCounts[2] = {};
    tpl_node* in = tpl_map("f#i#", readValues, 3, readCounts, 2);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(tpl_load(in, TPL_FILE, file.c_str()), 0);
    ASSERT_GE(tpl_unpack(in, 0), 0);
    tpl_free(in);
    EXPECT_EQ(readValues[0], 1.5);
    EXPECT_EQ(readValues[1], -2.25);
    EXPECT_EQ(readValues[2], 1e300);
    EXPECT_EQ(readCounts[0], 7);
    EXPECT_EQ(readCounts[1], -8);
}

TEST(SerialiserFiles, MappingsOfFiles)
{
    const std::string dir = scratch("mappings");
    const std::string empty = dir + "\\empty.bin", data = dir + "\\data.bin";
    for (const std::string& name : {empty, data}) {
        const int fd = _open(name.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, 0666);
        ASSERT_GE(fd, 0) << name;
        if (name == data) { ASSERT_EQ(_write(fd, "0123456789", 10), 10); }
        _close(fd);
    }
    struct Case {
        const char* what;
        const std::string* file;  // null: no open descriptor
        size_t length;
        int protection, expectedErrno;
    };
    const Case cases[] = {
        {"read view of a file", &data, 10, PROT_READ, 0},
        {"writable view longer than the file grows it", &data, 4096, PROT_READ | PROT_WRITE, 0},
        {"empty file", &empty, 0, PROT_READ, EINVAL},
        {"no access", &data, 10, PROT_NONE, EINVAL},
        {"protection out of range", &data, 10, 8, EINVAL},
        {"descriptor without a file", nullptr, 10, PROT_READ, EBADF},
    };
    for (const Case& c : cases) {
        const int fd = c.file ? _open(c.file->c_str(), _O_RDWR | _O_BINARY) : -1;
        errno = 0;
        void* view = mmap(nullptr, c.length, c.protection, c.protection & PROT_WRITE ? MAP_SHARED : MAP_PRIVATE,
                          fd, 0);
        if (c.expectedErrno == 0) {
            ASSERT_NE(view, MAP_FAILED) << c.what << ": errno " << errno;
            EXPECT_EQ(std::string(static_cast<const char*>(view), 10), "0123456789") << c.what;
            if (c.protection & PROT_WRITE) {
                static_cast<char*>(view)[c.length - 1] = 'z';
                EXPECT_EQ(msync(view, c.length, MS_SYNC), 0) << c.what;
            }
            EXPECT_EQ(munmap(view, c.length), 0) << c.what;
        } else {
            EXPECT_EQ(view, MAP_FAILED) << c.what;
            EXPECT_EQ(errno, c.expectedErrno) << c.what;
        }
        if (fd >= 0) _close(fd);
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExA(data.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(attributes.nFileSizeLow, 4096u);
}

TEST(SerialiserFiles, UnmapOfAnAddressThatIsNoViewFails)
{
    // Heap memory: no view of any file.
    std::vector<char> notAView(1 << 16);
    errno = 0;
    EXPECT_EQ(munmap(notAView.data() + 8, 16), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
