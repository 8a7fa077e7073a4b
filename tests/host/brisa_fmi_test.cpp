// The brisa unit through the test host, as an FMI host drives it: the GUID
// check, the start point that the initialisation leaves, model errors
// reported to the host and the derivatives of a failed evaluation never
// handed out, directional derivatives in event mode that leave no trace,
// snapshots in model exchange, and one co-simulation across the
// APU start switch at 5 s that the co-simulation checks share (the start
// transient makes every run from 0 s costly), and a host's steps of 0.01 s
// over the first 1.5 s, which meet an event at the very end of a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fmi_state_test_support.h"
#include "fmuhost.h"
#include "host_test_support.h"

namespace {

using hosttest::vr;

using Bytes = std::vector<unsigned char>;

const char* const kGuid = "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}";
constexpr unsigned kParameter = 1, kState = 2, kOutput = 4, kInput = 5;
constexpr size_t kStates = 738, kIndicators = 546;
// The APU pressure command, read instead of the built-in 200 kPa from the
// start logic's switch at 5 s on; its declared 200000 reads as Pa.
constexpr fmi2ValueReference kApuCommand = vr(kInput, 18);
constexpr double kApuCommandKPa = 250;
// ECS.bleed.firstOrderAPU1.y (the APU command's lag, kPa) and
// ECS.bleed.firstOrderAPU.y (the APU temperature's lag, K).
constexpr unsigned kApuPressureLag = 64, kApuTemperatureLag = 56;
constexpr unsigned kShaftSpeed = 311;  // ECS.pack.shaft.om

// A snapshot's image, or an empty one when the unit refuses to write it.
Bytes image(const fmuhost::Unit& unit, fmi2Component c, fmi2FMUstate s)
{
    size_t n = 0;
    if (unit.fmi2SerializedFMUstateSize(c, s, &n) != fmi2OK) return {};
    Bytes b(n);
    if (unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(b.data()), n) != fmi2OK)
        return {};
    return b;
}

fmi2Status load(const fmuhost::Unit& unit, fmi2Component c, const Bytes& b, fmi2FMUstate* s)
{
    return unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(b.data()), b.size(),
                                        s);
}

class BrisaHost : public hosttest::UnitHost {
protected:
    BrisaHost() : UnitHost("brisa") {}

    fmi2Component instantiate(fmi2Type type, const char* guid = kGuid)
    {
        return UnitHost::instantiate(type, guid);
    }
    // An instance with the given values (parameters, inputs) set in
    // initialisation mode, after initialisation; null when the
    // initialisation failed.
    fmi2Component initialised(fmi2Type type,
                              const std::vector<std::pair<fmi2ValueReference, double>>& values,
                              fmi2Status* status = nullptr)
    {
        fmi2Component c = instantiate(type);
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (!c) return nullptr;
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
        for (const auto& v : values) set(c, v.first, v.second);
        const fmi2Status s = unit.fmi2ExitInitializationMode(c);
        if (status) *status = s;
        return s == fmi2OK ? c : nullptr;
    }
    // A model-exchange instance at its start point in continuous-time mode.
    fmi2Component continuous()
    {
        fmi2Component c = initialised(fmi2ModelExchange, {});
        if (!c) return nullptr;
        fmi2EventInfo info{};
        info.newDiscreteStatesNeeded = fmi2True;
        for (int k = 0; k < 10 && info.newDiscreteStatesNeeded; ++k)
            EXPECT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << recorder.dump();
        EXPECT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK) << recorder.dump();
        return c;
    }
    // The derivatives, then the event indicators; a failed call leaves NaN.
    std::vector<double> evaluate(fmi2Component c)
    {
        std::vector<double> v(kStates + kIndicators, NAN);
        EXPECT_EQ(unit.fmi2GetDerivatives(c, v.data(), kStates), fmi2OK) << recorder.dump();
        EXPECT_EQ(unit.fmi2GetEventIndicators(c, v.data() + kStates, kIndicators), fmi2OK);
        return v;
    }
    std::vector<double> states(fmi2Component c)
    {
        std::vector<double> x(kStates, NAN);
        EXPECT_EQ(unit.fmi2GetContinuousStates(c, x.data(), kStates), fmi2OK);
        return x;
    }
    static bool finite(const std::vector<double>& v)
    {
        for (double x : v)
            if (!std::isfinite(x)) return false;
        return true;
    }
};

}  // namespace

TEST_F(BrisaHost, RefusesAnotherGuid)
{
    EXPECT_EQ(instantiate(fmi2ModelExchange, "{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_TRUE(recorder.saw(std::string("expected ") + kGuid)) << recorder.dump();
}

TEST_F(BrisaHost, StartPointInModelExchange)
{
    fmi2Component c = initialised(fmi2ModelExchange, {});
    ASSERT_NE(c, nullptr) << recorder.dump();
    EXPECT_NEAR(get(c, vr(kOutput, 1, 1)), -2.8618722, 1e-7);
    EXPECT_EQ(get(c, vr(kState, 6)), 20200.0);
    EXPECT_EQ(get(c, vr(kState, 737)), 20200.0);
    std::vector<double> x(kStates, NAN), dx(kStates, NAN), z(kIndicators, NAN);
    EXPECT_EQ(unit.fmi2GetContinuousStates(c, x.data(), x.size()), fmi2OK);
    EXPECT_EQ(unit.fmi2GetDerivatives(c, dx.data(), dx.size()), fmi2OK) << recorder.dump();
    EXPECT_EQ(unit.fmi2GetEventIndicators(c, z.data(), z.size()), fmi2OK);
    EXPECT_TRUE(finite(x));
    EXPECT_TRUE(finite(dx));
    EXPECT_TRUE(finite(z));
}

TEST_F(BrisaHost, ModelErrorReachesTheHost)
{
    fmi2Status status = fmi2OK;
    // ECS.bleed.limiter with crossed limits.
    EXPECT_EQ(initialised(fmi2ModelExchange, {{vr(kParameter, 204), 1.0}, {vr(kParameter, 205), 2.0}},
                          &status),
              nullptr);
    EXPECT_GE(status, fmi2Error);
    EXPECT_TRUE(recorder.saw("Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"))
        << recorder.dump();
}

// A shaft standing still fails the turbine's power balance in the derivative
// section; the derivatives of that failed evaluation are never handed out,
// not even by a second call with nothing set in between.
TEST_F(BrisaHost, FailedEvaluationLeavesNoDerivativesBehind)
{
    fmi2Component c = continuous();
    ASSERT_NE(c, nullptr) << recorder.dump();
    std::vector<double> x = states(c);
    x[kShaftSpeed] = 0;
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, x.data(), kStates), fmi2OK);
    std::vector<double> dx(kStates, NAN);
    EXPECT_NE(unit.fmi2GetDerivatives(c, dx.data(), kStates), fmi2OK);
    EXPECT_TRUE(recorder.saw("Model error - division by zero: (ECS.pack.turb.E) / "
                             "(ECS.pack.turb.om) = ("))
        << recorder.dump();
    EXPECT_NE(unit.fmi2GetDerivatives(c, dx.data(), kStates), fmi2OK);
}

// In event mode brisa evaluates again for a read that asks for more than its
// event pass gives (a demand level above 5), and counts every such
// evaluation in Y[70], its number of event evaluations. A directional
// derivative whose unknowns ask for that much evaluates for its base point
// too: the instance is kept before that read, so three derivatives leave
// every value as an instance that never asked would have it, the counter
// included, and so does the event iteration after them. Y[69], the processor time the model reads, is no value of the
// model's own.
TEST_F(BrisaHost, DerivativesInEventModeLeaveEveryValueAsItWas)
{
    const struct {
        unsigned category, count, level;
    } kReals[] = {{kParameter, 845, 0}, {kState, 738, 0}, {3, 738, 2},
                  {kOutput, 71, 1},     {kInput, 45, 0},  {6, 3124, 2}};
    std::vector<fmi2ValueReference> every;
    for (const auto& r : kReals)
        for (unsigned i = 0; i < r.count; ++i)
            if (!(r.category == kOutput && i == 69)) every.push_back(vr(r.category, i, r.level));
    auto values = [&](fmi2Component c) {
        std::vector<double> v(every.size(), NAN);
        EXPECT_EQ(unit.fmi2GetReal(c, every.data(), every.size(), v.data()), fmi2OK) << recorder.dump();
        return v;
    };
    auto expectSame = [&](const std::vector<double>& a, const std::vector<double>& b) {
        for (size_t i = 0; i < every.size(); ++i)
            EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0)
                << "#r" << every[i] << "#: " << a[i] << " against " << b[i];
    };
    fmi2Component asked = initialised(fmi2ModelExchange, {});
    fmi2Component never = initialised(fmi2ModelExchange, {});
    ASSERT_TRUE(asked && never) << recorder.dump();
    const fmi2ValueReference unknowns[] = {vr(kOutput, 70, 6), vr(kOutput, 0, 6), vr(3, kShaftSpeed, 6)};
    const fmi2ValueReference knowns[] = {vr(kInput, 0), vr(kState, kShaftSpeed)};
    const double seeds[] = {1.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        double dz[3] = {NAN, NAN, NAN};
        ASSERT_EQ(unit.fmi2GetDirectionalDerivative(asked, unknowns, 3, knowns, 2, seeds, dz), fmi2OK)
            << recorder.dump();
        EXPECT_TRUE(std::isfinite(dz[1]) && std::isfinite(dz[2]));
    }
    expectSame(values(asked), values(never));
    for (fmi2Component c : {asked, never}) {
        fmi2EventInfo info{};
        ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << recorder.dump();
    }
    expectSame(values(asked), values(never));
}

// A snapshot away from the start point, restored into the instance that
// moved on and, through its image, into a second initialised instance:
// derivatives and event indicators come back bit for bit.
TEST_F(BrisaHost, ModelExchangeSnapshotsRestoreBitForBit)
{
    fmi2Component c = continuous();
    ASSERT_NE(c, nullptr) << recorder.dump();
    std::vector<double> x = states(c);
    for (size_t i = 0; i < kStates; ++i) x[i] *= 1 + 1e-4 * std::sin(i + 1.0);
    ASSERT_EQ(unit.fmi2SetTime(c, 0.25), fmi2OK);
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, x.data(), kStates), fmi2OK);
    const std::vector<double> at = evaluate(c);
    ASSERT_TRUE(finite(at));
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << recorder.dump();
    const Bytes bytes = image(unit, c, s);
    ASSERT_FALSE(bytes.empty()) << recorder.dump();

    // moved on: other states, another time
    std::vector<double> y = states(c);
    y[kApuPressureLag] = 230;
    ASSERT_EQ(unit.fmi2SetTime(c, 0.5), fmi2OK);
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, y.data(), kStates), fmi2OK);
    ASSERT_NE(evaluate(c), at);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << recorder.dump();
    EXPECT_EQ(states(c), x);
    EXPECT_EQ(evaluate(c), at);

    fmi2Component other = continuous();
    ASSERT_NE(other, nullptr) << recorder.dump();
    ASSERT_NE(evaluate(other), at);
    fmi2FMUstate t = nullptr;
    ASSERT_EQ(load(unit, other, bytes, &t), fmi2OK) << recorder.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(other, t), fmi2OK) << recorder.dump();
    EXPECT_EQ(states(other), x);
    EXPECT_EQ(evaluate(other), at);
    EXPECT_EQ(unit.fmi2FreeFMUstate(other, &t), fmi2OK);
    EXPECT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
}

// Images cut short, grown, with a damaged header or an instance record of
// another length are refused and leave the snapshot of the instance as it
// was. (This build hands every
// deserialisation a new snapshot, refused ones included; the host frees it.)
TEST_F(BrisaHost, DamagedImagesAreRefused)
{
    fmi2Component c = continuous();
    ASSERT_NE(c, nullptr) << recorder.dump();
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    const Bytes good = image(unit, c, s);
    ASSERT_GT(good.size(), 64u);
    std::vector<Bytes> bad;
    for (size_t n : {size_t(0), size_t(8), good.size() / 2, good.size() - 1})
        bad.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
    bad.push_back(good);
    bad.back().push_back(0);
    for (size_t at : {size_t(0), size_t(4), size_t(8)}) {
        bad.push_back(good);
        bad.back()[at] ^= 0x10;
    }
    // eight bytes fewer in the instance record, its length and the image's
    // length told so
    const statetest::Walk w = statetest::walk(good);
    ASSERT_TRUE(w.ok);
    ASSERT_GT(w.blobLength, 80u);
    bad.push_back(good);
    Bytes& shorter = bad.back();
    shorter.erase(shorter.begin() + static_cast<long>(w.blobAt + 4 + 64),
                  shorter.begin() + static_cast<long>(w.blobAt + 4 + 72));
    const uint32_t blob = w.blobLength - 8, total = static_cast<uint32_t>(shorter.size());
    std::memcpy(shorter.data() + w.blobAt, &blob, 4);
    std::memcpy(shorter.data() + 4, &total, 4);
    const std::vector<double> before = evaluate(c);
    for (size_t k = 0; k < bad.size(); ++k) {
        SCOPED_TRACE(k);
        Bytes b = bad[k];
        if (b.empty()) b.push_back(0);  // a buffer to point at, of length 0
        fmi2FMUstate t = s;
        EXPECT_NE(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(b.data()),
                                               bad[k].size(), &t),
                  fmi2OK);
        EXPECT_TRUE(recorder.saw("fmi2DeSerializeFMUstate: tpl_load failed")) << recorder.dump();
        recorder.messages.clear();
        if (t != s) unit.fmi2FreeFMUstate(c, &t);
    }
    EXPECT_EQ(image(unit, c, s), good) << "a refused image changed the snapshot";
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK);
    EXPECT_EQ(evaluate(c), before);
    EXPECT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
}

namespace {

// The quantities the co-simulation checks read: the two APU lags, the
// by-pass drive's potentiometer and angle, the bleed transfer function's
// state, the cabin pressure and temperature, the shaft speed.
const fmi2ValueReference kRecorded[] = {
    vr(kState, kApuPressureLag), vr(kState, kApuTemperatureLag), vr(kOutput, 1, 1),
    vr(kState, 511), vr(kState, 16), vr(kOutput, 27, 1), vr(kOutput, 34, 1),
    vr(kState, kShaftSpeed)};
enum { kPressureLag, kTemperatureLag, kPotentiometer, kByPassAngle, kTransfer, kCabinPressure,
       kCabinTemperature, kShaft, kColumns };
static_assert(kColumns == sizeof kRecorded / sizeof kRecorded[0], "one column per quantity");

constexpr double kStep = 0.1;
constexpr int kStepsToSnapshot = 40, kSteps = 80;  // 4 s, 8 s
constexpr int kRestoredSteps = 15;                 // from 4 s to 5.5 s

struct Samples {
    fmi2Status worst = fmi2OK;
    std::vector<double> times;
    std::vector<std::vector<double>> rows;
};

// Steps of kStep from the step numbered first, each followed by a sample of
// kRecorded; stops at the first status that is not fmi2OK.
void stepAndSample(const fmuhost::Unit& unit, fmi2Component c, int first, int count,
                   Samples* out)
{
    for (int k = first; k < first + count && out->worst == fmi2OK; ++k) {
        out->worst = unit.fmi2DoStep(c, k * kStep, kStep, fmi2True);
        std::vector<double> row(kColumns, NAN);
        if (out->worst == fmi2OK)
            out->worst = unit.fmi2GetReal(c, kRecorded, kColumns, row.data());
        out->times.push_back((k + 1) * kStep);
        out->rows.push_back(row);
    }
}

}  // namespace

// One co-simulation from 0 to 8 s at U[18] = 250 kPa, with a snapshot at 4 s,
// serves every check of co-simulation, so that the start transient is paid
// for once: finite outputs; the by-pass drive's potentiometer after one
// second; the APU switch at 5 s; the snapshot restored into the same
// instance and, through its image, into a second initialised instance, each
// run on past the switch.
TEST_F(BrisaHost, CoSimulationAcrossTheApuSwitch)
{
    fmi2Component c = initialised(fmi2CoSimulation, {{kApuCommand, kApuCommandKPa}});
    ASSERT_NE(c, nullptr) << recorder.dump();
    Samples run;
    stepAndSample(unit, c, 0, kStepsToSnapshot, &run);
    ASSERT_EQ(run.worst, fmi2OK) << recorder.dump();
    fmi2FMUstate at4 = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &at4), fmi2OK) << recorder.dump();
    const Bytes image4 = image(unit, c, at4);
    ASSERT_FALSE(image4.empty()) << recorder.dump();
    stepAndSample(unit, c, kStepsToSnapshot, kSteps - kStepsToSnapshot, &run);
    ASSERT_EQ(run.worst, fmi2OK) << recorder.dump();
    ASSERT_EQ(run.rows.size(), size_t(kSteps));
    auto sample = [&](int k) -> const std::vector<double>& { return run.rows[k - 1]; };

    for (const std::vector<double>& row : run.rows) EXPECT_TRUE(finite(row));

    {
        SCOPED_TRACE("one second in: the potentiometer reads the angle the drive reached");
        const std::vector<double>& at1 = sample(10);
        EXPECT_NEAR(at1[kPotentiometer],
                    -3.334 + (1.665 - -3.334) * (at1[kByPassAngle] - 0) / (90 - 0), 1e-9);
        EXPECT_NE(at1[kByPassAngle], sample(1)[kByPassAngle]);
    }

    // Until 5 s the APU command's lag holds the built-in 200 kPa and the APU
    // temperature's lag falls toward 293 K; from then on they move toward
    // U[18] = 250 kPa and U[19] = 373 K.
    for (int k = 1; k <= kSteps; ++k) {
        const std::vector<double>& v = sample(k);
        const double t = run.times[k - 1];
        SCOPED_TRACE("the APU switch at " + std::to_string(t) + " s");
        if (t <= 5 + 1e-9) {
            EXPECT_NEAR(v[kPressureLag], 200, 1e-9);
            EXPECT_GT(v[kTemperatureLag], 293);
            if (k > 1) {
                EXPECT_LT(v[kTemperatureLag], sample(k - 1)[kTemperatureLag]);
            }
        } else {
            EXPECT_GT(v[kPressureLag], sample(k - 1)[kPressureLag]);
            EXPECT_LT(v[kPressureLag], kApuCommandKPa);
            EXPECT_GT(v[kTemperatureLag], sample(k - 1)[kTemperatureLag]);
            EXPECT_LT(v[kTemperatureLag], 373);
        }
    }
    EXPECT_GT(sample(kSteps)[kPressureLag], 240);

    // Runs from the snapshot agree with the uninterrupted one within 1e-4 of
    // each quantity's scale over the whole run.
    std::vector<double> scale(kColumns, 0.0);
    for (const std::vector<double>& row : run.rows)
        for (int j = 0; j < kColumns; ++j) scale[j] = std::max(scale[j], std::fabs(row[j]));
    auto expectAgreement = [&](const Samples& restored) {
        ASSERT_EQ(restored.worst, fmi2OK) << recorder.dump();
        ASSERT_EQ(restored.rows.size(), size_t(kRestoredSteps));
        for (int k = 0; k < kRestoredSteps; ++k)
            for (int j = 0; j < kColumns; ++j)
                EXPECT_NEAR(restored.rows[k][j], sample(kStepsToSnapshot + 1 + k)[j],
                            1e-4 * scale[j])
                    << "quantity " << j << " at " << restored.times[k] << " s";
    };
    {
        SCOPED_TRACE("restored into the same instance");
        ASSERT_EQ(unit.fmi2SetFMUstate(c, at4), fmi2OK) << recorder.dump();
        Samples same;
        stepAndSample(unit, c, kStepsToSnapshot, kRestoredSteps, &same);
        expectAgreement(same);
    }
    {
        SCOPED_TRACE("deserialised into a second instance");
        fmi2Component other = initialised(fmi2CoSimulation, {{kApuCommand, kApuCommandKPa}});
        ASSERT_NE(other, nullptr) << recorder.dump();
        fmi2FMUstate s = nullptr;
        ASSERT_EQ(load(unit, other, image4, &s), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2SetFMUstate(other, s), fmi2OK) << recorder.dump();
        Samples fresh;
        stepAndSample(unit, other, kStepsToSnapshot, kRestoredSteps, &fresh);
        expectAgreement(fresh);
        EXPECT_EQ(unit.fmi2FreeFMUstate(other, &s), fmi2OK);
        EXPECT_EQ(unit.fmi2Terminate(other), fmi2OK) << recorder.dump();
    }
    EXPECT_EQ(unit.fmi2FreeFMUstate(c, &at4), fmi2OK);
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK) << recorder.dump();
}

// A host stepping every 0.01 s (each end taken from the grid, as FMPy does)
// from the declared start at U[18] = 250 kPa meets, in the step that ends at
// 1.35 s, an event whose rest of the step lies below the resolution of the
// time: the step ends there without the solver, which could not start over
// it. Every step succeeds and no solver failure text reaches the host.
TEST_F(BrisaHost, CommunicationStepsOfTenMillisecondsReportNoSolverFailure)
{
    fmi2Component c = instantiate(fmi2CoSimulation);
    ASSERT_NE(c, nullptr) << recorder.dump();
    constexpr double kStop = 1.5, kInterval = 0.01;
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, kStop), fmi2OK);
    set(c, kApuCommand, kApuCommandKPa);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    recorder.messages.clear();
    {
        // Under the sanitizers the 150 steps take 35 s of processor time, 46 s
        // with both halves of the suite at once on two cores.
        hosttest::Watchdog watchdog("brisa's steps", 400);
        double t = 0;
        for (int k = 1; k <= 150; ++k) {
            const double next = k * kInterval;
            ASSERT_EQ(unit.fmi2DoStep(c, t, next - t, fmi2True), fmi2OK) << t << recorder.dump();
            t = next;
        }
    }
    for (const fmuhost::Message& m : recorder.messages) EXPECT_LT(m.status, fmi2Warning) << m.text;
    EXPECT_NEAR(get(c, vr(kState, kApuPressureLag)), 200, 1e-9) << "the built-in command until 5 s";
    EXPECT_GT(get(c, vr(kState, kApuTemperatureLag)), 293);
    EXPECT_TRUE(std::isfinite(get(c, vr(kState, kShaftSpeed))));
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK) << recorder.dump();
}
