// The instance life cycle and its modes through the exports, as a host sees
// them: which call each mode accepts (with the exact refusal), instantiation
// checks, reset, logging and the messages that reach the host.
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "fmi_test_support.h"

using namespace fmitest;

namespace {

class Lifecycle : public UnitTest {};

TEST_F(Lifecycle, TypesPlatformAndVersionNeedNoInstance)
{
    EXPECT_STREQ(unit.fmi2GetTypesPlatform(), "default");
    EXPECT_STREQ(unit.fmi2GetVersion(), "2.0");
}

TEST_F(Lifecycle, InstantiateChecksItsArguments)
{
    EXPECT_EQ(unit.fmi2Instantiate("x", static_cast<fmi2Type>(2), kGuid, "", &rec.functions,
                                   fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(rec.messages.empty()) << rec.dump();

    // The GUID is compared character for character: letter case counts.
    std::string upper = kGuid;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(unit.fmi2Instantiate("x", fmi2ModelExchange, upper.c_str(), "", &rec.functions,
                                   fmi2False, fmi2False),
              nullptr);
    ASSERT_EQ(rec.messages.size(), 2u) << rec.dump();
    EXPECT_EQ(rec.messages[0].status, fmi2Error);
    EXPECT_EQ(rec.messages[0].text, "Invalid GUID: " + upper + ", expected " + kGuid);
    EXPECT_EQ(rec.messages[0].instance, "x");
    EXPECT_EQ(rec.messages[1].status, fmi2Fatal);
    EXPECT_EQ(rec.messages[1].text, "Instantiation failed");
    EXPECT_EQ(rec.liveBlocks, 0);

    // Nulls the host must not pass are refused, not dereferenced.
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2Instantiate("x", fmi2ModelExchange, nullptr, "", &rec.functions, fmi2False,
                                   fmi2False),
              nullptr);
    EXPECT_TRUE(rec.saw("fmuGUID is NULL")) << rec.dump();
    EXPECT_EQ(unit.fmi2Instantiate("x", fmi2CoSimulation, kGuid, "", nullptr, fmi2False, fmi2False),
              nullptr);
    fmi2CallbackFunctions noAllocator = rec.functions;
    noAllocator.allocateMemory = nullptr;
    EXPECT_EQ(unit.fmi2Instantiate("x", fmi2ModelExchange, kGuid, "", &noAllocator, fmi2False,
                                   fmi2False),
              nullptr);
    EXPECT_EQ(rec.liveBlocks, 0);
    unit.fmi2FreeInstance(nullptr);
}

TEST_F(Lifecycle, GuidWithFormatDirectivesReachesTheHostVerbatim)
{
    EXPECT_EQ(unit.fmi2Instantiate("%s%n", fmi2ModelExchange, "{%s%n%d}", "", &rec.functions,
                                   fmi2False, fmi2False),
              nullptr);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(rec.messages[0].text, std::string("Invalid GUID: {%s%n%d}, expected ") + kGuid);
}

TEST_F(Lifecycle, LongMessagesAreCutAt1022Characters)
{
    const std::string guid(2000, 'g');
    EXPECT_EQ(unit.fmi2Instantiate("o", fmi2ModelExchange, guid.c_str(), "", &rec.functions,
                                   fmi2False, fmi2False),
              nullptr);
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0].text, ("Invalid GUID: " + guid).substr(0, 1022));
}

TEST_F(Lifecycle, InstanceNames)
{
    c = unit.fmi2Instantiate(nullptr, fmi2ModelExchange, kGuid, "", &rec.functions, fmi2False,
                             fmi2True);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(rec.messages.back().instance, "<NULL>");
    EXPECT_EQ(rec.messages.back().text, "fmi2Instantiate completed");
}

TEST_F(Lifecycle, LongInstanceNameIsCut)
{
    std::string name(2000, 'n');
    ASSERT_NE(instantiate(fmi2ModelExchange, true, name.c_str()), nullptr);
    EXPECT_EQ(rec.messages.back().instance, name.substr(0, 1024));
}

TEST_F(Lifecycle, FileResourceLocationNamesTheResourceFolder)
{
    // The path of a file URI of this machine (no authority, an empty one or
    // localhost; scheme and host in any case), percent-decoded; one that does
    // not decode whole, or does not fit, and a location that names no such
    // path (another scheme or host, a relative path) are warned about and not
    // used (the folder stays the default). None at all (null below, or empty)
    // is no warning.
    const std::string longest = "/" + std::string(1021, 'p');
    struct Case {
        std::string location;
        const char* folder;  // nullptr: the default folder
        bool warned;
    };
    const Case cases[] = {{"file:///opt/unit/resources", "/opt/unit/resources/", false},
                          {"file:///opt/a%20b%23c%25d%2fe/%7e", "/opt/a b#c%d/e/~/", false},
                          {"file://" + longest, nullptr, false},  // checked below: whole
                          {"file://" + longest + "q", nullptr, true},
                          {"file:///opt/50%", nullptr, true},
                          {"file:///opt/50%2", nullptr, true},
                          {"file:///opt/%zz", nullptr, true},
                          {"file:///opt/%00x", nullptr, true},
                          {"file:/opt/unit/resources", "/opt/unit/resources/", false},
                          {"file://localhost/opt/a%20b%23c%25d", "/opt/a b#c%d/", false},
                          {"FILE:///opt/unit/resources", "/opt/unit/resources/", false},
                          {"File://LOCALHOST/opt/a%20b", "/opt/a b/", false},
                          {"file:/opt/%7e%2", nullptr, true},
                          {"file://otherhost/opt/unit/resources", nullptr, true},
                          {"file://localhost.example.org/opt", nullptr, true},
                          {"file://localhost", nullptr, true},
                          {"file:opt/unit/resources", nullptr, true},
                          {"http://example.org/resources", nullptr, true},
                          {"", nullptr, false}};
    std::string defaultFolder;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.location.substr(0, 40));
        rec.messages.clear();
        c = unit.fmi2Instantiate("r", fmi2ModelExchange, kGuid, k.location.c_str(), &rec.functions,
                                 fmi2False, fmi2False);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(rec.saw("fmi2Instantiate: the resource location " + k.location.substr(0, 100)), k.warned)
            << rec.dump();
        driveTo(1);
        ASSERT_EQ(setReal(kCommand, 5.0), fmi2OK);
        fmi2String folder = nullptr;
        ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &folder), fmi2OK);
        if (k.folder) {
            EXPECT_STREQ(folder, k.folder);
        } else if (k.location == "file://" + longest) {
            // 500 characters of it reach the string variable.
            EXPECT_EQ(std::string(folder), longest.substr(0, 500));
        } else if (defaultFolder.empty()) {
            defaultFolder = folder;
            EXPECT_EQ(defaultFolder.find("/opt/"), std::string::npos) << folder;
        } else {
            EXPECT_EQ(std::string(folder), defaultFolder);
        }
        unit.fmi2FreeInstance(c);
        c = nullptr;
    }
    c = unit.fmi2Instantiate("r", fmi2ModelExchange, kGuid, nullptr, &rec.functions, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    driveTo(1);
    ASSERT_EQ(setReal(kCommand, 5.0), fmi2OK);
    fmi2String folder = nullptr;
    ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &folder), fmi2OK);
    EXPECT_EQ(std::string(folder), defaultFolder);
}

TEST_F(Lifecycle, CoSimulationInstanceWarnsAboutStepFinished)
{
    ASSERT_NE(instantiate(fmi2CoSimulation), nullptr);
    EXPECT_TRUE(rec.saw("fmi2Instantiate: Callback function stepFinished != NULL but asynchronous "
                        "fmiDoStep is not supported"))
        << rec.dump();
    EXPECT_EQ(unit.fmi2Reset(c), fmi2OK);
}

// Which call each mode accepts, and the exact refusal of the others.
struct ModeCase {
    int mode;
    const char* call;
    fmi2Status status;
    const char* refusal;  // last warning or error text; "" for none
};

fmi2Status invoke(const fmuhost::Unit& u, fmi2Component c, const std::string& call)
{
    double values[4] = {};
    fmi2EventInfo info{};
    if (call == "EnterInit") return u.fmi2EnterInitializationMode(c);
    if (call == "ExitInit") return u.fmi2ExitInitializationMode(c);
    if (call == "EnterEvent") return u.fmi2EnterEventMode(c);
    if (call == "NewDiscrete") return u.fmi2NewDiscreteStates(c, &info);
    if (call == "EnterCT") return u.fmi2EnterContinuousTimeMode(c);
    if (call == "SetTime") return u.fmi2SetTime(c, 0.25);
    if (call == "GetDer") return u.fmi2GetDerivatives(c, values, 2);
    if (call == "GetInd") return u.fmi2GetEventIndicators(c, values, 2);
    if (call == "GetStates") return u.fmi2GetContinuousStates(c, values, 2);
    if (call == "GetReal") return u.fmi2GetReal(c, &kY0, 1, values);
    if (call == "SetOutput") {
        const fmi2ValueReference r = vr(4, 0);
        values[0] = 7.0;
        return u.fmi2SetReal(c, &r, 1, values);
    }
    if (call == "SetAux") {
        values[0] = 3.0;
        return u.fmi2SetReal(c, &kW0, 1, values);
    }
    if (call == "SetParam") {
        values[0] = 2.0;
        return u.fmi2SetReal(c, &kK, 1, values);
    }
    if (call == "SetStates") {
        values[0] = 0.75;
        values[1] = 0.25;
        return u.fmi2SetContinuousStates(c, values, 2);
    }
    if (call == "Setup") return u.fmi2SetupExperiment(c, fmi2False, 0.0, 0.5, fmi2False, 0.0);
    if (call == "Terminate") return u.fmi2Terminate(c);
    ADD_FAILURE() << "unknown call " << call;
    return fmi2Fatal;
}

const ModeCase kModeCases[] = {
    {0, "EnterInit", fmi2OK, ""},
    {0, "ExitInit", fmi2Warning, "fmi2ExitInitializationMode: may only called in initialization mode"},
    {0, "EnterEvent", fmi2Warning, "fmi2EnterEventMode: may only be called in continuous time mode"},
    {0, "NewDiscrete", fmi2Warning, "fmi2NewDiscreteStates: may only be called in event mode"},
    {0, "EnterCT", fmi2Warning, "fmi2EnterContinuousTimeMode: may only be called when exited event mode"},
    {0, "SetTime", fmi2OK, ""},
    {0, "GetDer", fmi2Warning,
     "fmi2GetDerivatives: fmi2EnterInitializationMode must be called before calling fmi2GetDerivatives"},
    {0, "GetInd", fmi2Warning,
     "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling "
     "fmi2GetEventIndicators"},
    {0, "GetStates", fmi2Warning,
     "fmi2GetContinuousStates: fmiEnterInitializationMode must be called before calling "
     "fmi2GetContinuousStates"},
    {0, "GetReal", fmi2Warning, "fmiGetReal: Not allowed before call of fmi2EnterInitializationMode"},
    {0, "SetOutput", fmi2Warning, "fmiSetReal: cannot set #r67108864#  "},
    {0, "SetAux", fmi2Warning, "fmiSetReal: cannot set #r100663296#  "},
    {0, "SetStates", fmi2Error, "fmi2SetContinuousStates: may only be called in continuous time mode"},
    {0, "Setup", fmi2OK, ""},
    {1, "EnterInit", fmi2Warning, "model cannot be initialized in current state(1)"},
    {1, "ExitInit", fmi2OK, ""},
    {1, "EnterEvent", fmi2Warning, "fmi2EnterEventMode: may only be called in continuous time mode"},
    {1, "NewDiscrete", fmi2Warning, "fmi2NewDiscreteStates: may only be called in event mode"},
    {1, "SetTime", fmi2Warning, "fmi2SetTime: not allowed in this state"},
    {1, "GetDer", fmi2OK, ""},
    {1, "GetInd", fmi2Warning,
     "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling "
     "fmi2GetEventIndicators"},
    {1, "GetStates", fmi2OK, ""},
    {1, "GetReal", fmi2OK, ""},
    {1, "SetOutput", fmi2Warning, "fmiSetReal: cannot set #r67108864#  "},
    {1, "SetAux", fmi2Warning, "fmiSetReal: cannot set #r100663296#  "},
    {1, "SetStates", fmi2Error, "fmi2SetContinuousStates: may only be called in continuous time mode"},
    {1, "Setup", fmi2Error, "fmi2SetupExperiment: may only be called after fmi2Instantiate or fmi2Reset"},
    {1, "Terminate", fmi2OK, ""},
    {3, "EnterInit", fmi2Warning, "model cannot be initialized in current state(3)"},
    {3, "ExitInit", fmi2Warning, "fmi2ExitInitializationMode: may only called in initialization mode"},
    {3, "EnterEvent", fmi2Warning, "fmi2EnterEventMode: may only be called in continuous time mode"},
    {3, "NewDiscrete", fmi2OK, ""},
    {3, "EnterCT", fmi2Warning, "fmi2EnterContinuousTimeMode: may only be called when exited event mode"},
    {3, "SetTime", fmi2Warning, "fmi2SetTime: not allowed in this state"},
    {3, "GetInd", fmi2OK, ""},
    {3, "SetAux", fmi2Warning, "fmiSetReal: cannot set #r100663296#  "},
    {3, "SetParam", fmi2OK, ""},
    {3, "SetStates", fmi2Error, "fmi2SetContinuousStates: may only be called in continuous time mode"},
    {3, "Terminate", fmi2OK, ""},
    {5, "SetTime", fmi2Warning,
     "fmi2SetTime: only allowed for discrete models when not in continuous time mode"},
    {5, "EnterCT", fmi2OK, ""},
    {5, "NewDiscrete", fmi2OK, ""},
    {5, "EnterEvent", fmi2Warning, "fmi2EnterEventMode: may only be called in continuous time mode"},
    {5, "SetStates", fmi2Error, "fmi2SetContinuousStates: may only be called in continuous time mode"},
    {5, "ExitInit", fmi2Warning, "fmi2ExitInitializationMode: may only called in initialization mode"},
    {6, "SetTime", fmi2OK, ""},
    {6, "EnterEvent", fmi2OK, ""},
    {6, "NewDiscrete", fmi2Warning, "fmi2NewDiscreteStates: may only be called in event mode"},
    {6, "EnterCT", fmi2Warning, "fmi2EnterContinuousTimeMode: may only be called when exited event mode"},
    {6, "GetDer", fmi2OK, ""},
    {6, "GetInd", fmi2OK, ""},
    {6, "SetOutput", fmi2Warning, "fmiSetReal: cannot set #r67108864#  "},
    {6, "SetStates", fmi2OK, ""},
    {6, "Setup", fmi2Error, "fmi2SetupExperiment: may only be called after fmi2Instantiate or fmi2Reset"},
    {6, "Terminate", fmi2OK, ""},
    {7, "Terminate", fmi2Warning, "fmi2Terminate: already terminated, ignoring call"},
    {7, "EnterInit", fmi2Warning, "model cannot be initialized in current state(7)"},
    {7, "SetTime", fmi2Warning, "fmi2SetTime: not allowed in this state"},
    {7, "GetReal", fmi2OK, ""},
    {7, "GetDer", fmi2OK, ""},
    {7, "SetParam", fmi2Warning,
     "fmiSetReal: may not change #r16777216# at this stage, setting of variable ignored"},
    {7, "SetStates", fmi2Error, "fmi2SetContinuousStates: may only be called in continuous time mode"},
    {7, "Setup", fmi2Error, "fmi2SetupExperiment: may only be called after fmi2Instantiate or fmi2Reset"},
};

TEST_F(Lifecycle, EachModeAcceptsItsCalls)
{
    for (const ModeCase& mc : kModeCases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(mc.mode) + ", " + mc.call);
        ASSERT_NE(instantiate(), nullptr);
        driveTo(mc.mode);
        // A refused call leaves the states and the time as they were.
        double before[3] = {};
        const fmi2ValueReference traced[3] = {kX0, kX1, kTime};
        if (mc.mode > 0) {
            ASSERT_EQ(unit.fmi2GetReal(c, traced, 3, before), fmi2OK);
        }
        rec.messages.clear();
        EXPECT_EQ(invoke(unit, c, mc.call), mc.status) << rec.dump();
        EXPECT_EQ(lastProblem(), mc.refusal) << rec.dump();
        double after[3] = {};
        if (mc.mode > 0 && mc.status != fmi2OK) {
            ASSERT_EQ(unit.fmi2GetReal(c, traced, 3, after), fmi2OK);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(after[k], before[k]) << "value " << k;
        }
        unit.fmi2FreeInstance(c);
        c = nullptr;
        EXPECT_EQ(rec.liveBlocks, 0);
    }
}

TEST_F(Lifecycle, ResetReturnsToInstantiatedWithStartValues)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    ASSERT_EQ(setReal(kX0, 5.0), fmi2OK);
    const fmi2String longText[] = {"zzz"};
    ASSERT_EQ(unit.fmi2SetString(c, &kText, 1, longText), fmi2OK);
    EXPECT_EQ(unit.fmi2Reset(c), fmi2OK) << rec.dump();
    EXPECT_TRUE(rec.saw("fmi2Reset completed"));
    double x = 0;
    EXPECT_EQ(unit.fmi2GetReal(c, &kX0, 1, &x), fmi2Warning);  // mode 0 again
    driveTo(1);
    EXPECT_EQ(getReal(kX0), 1.0);
    fmi2String text = nullptr;
    ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &text), fmi2OK);
    EXPECT_EQ(std::string(text), std::string(500, 'a'));
    // A reset after termination starts over as well.
    driveTo(0);
    ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(unit.fmi2Reset(c), fmi2OK);
}

// Values a host set before initialisation, also ones no run would survive,
// are start values again after a reset right after instantiation: there is
// no run to undo, but the values are not the instance's own.
TEST_F(Lifecycle, ResetBeforeInitialisationRestoresStartValues)
{
    ASSERT_NE(instantiate(), nullptr);
    ASSERT_EQ(setReal(kK, 5.0), fmi2OK);
    ASSERT_EQ(setReal(kX0, NAN), fmi2OK);
    ASSERT_EQ(setReal(kU0, 3.0), fmi2OK);
    EXPECT_EQ(setReal(vr(4, 0), 7.0), fmi2Warning);  // calculated: not even before initialisation
    const fmi2String text[] = {"zzz"};
    ASSERT_EQ(unit.fmi2SetString(c, &kText, 1, text), fmi2OK);
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2Reset(c), fmi2OK) << rec.dump();
    EXPECT_EQ(lastProblem(), "");
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    driveTo(1);
    EXPECT_EQ(getReal(kK), 1.0);
    EXPECT_EQ(getReal(kX0), 1.0);
    EXPECT_EQ(getReal(kU0), 0.0);
    EXPECT_EQ(getReal(kY0), 2.0);  // 2 * x0 + u0 of the initialisation
    fmi2String back = nullptr;
    ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &back), fmi2OK);
    EXPECT_EQ(std::string(back), std::string(500, 'a'));
}

// A refused exit from initialisation in event mode leaves the event
// iteration where it was: the next pass is a further pass (request 3), not
// the first pass of a new event (request 2).
TEST_F(Lifecycle, RefusedExitLeavesTheEventIterationAlone)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(5);
    EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2Warning);
    fmi2EventInfo info{};
    ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK);
    EXPECT_EQ(getReal(kLastRequest), 3.0);
}

TEST_F(Lifecycle, SetupExperimentOnlyBeforeTheRun)
{
    ASSERT_NE(instantiate(), nullptr);
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2True, 1e-6, 0.5, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(lastProblem(), "fmi2SetupExperiment: tolerance control not supported for fmuType "
                             "fmi2ModelExchange, setting toleranceDefined to fmi2False");
    EXPECT_TRUE(rec.saw("fmi2SetupExperiment: startTime is set to 0.5"));
    driveTo(6);
    EXPECT_EQ(getReal(kTime), 0.5);
    ASSERT_EQ(unit.fmi2SetTime(c, 3.0), fmi2OK);
    // A running instance keeps its time and its mode.
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 1.5, fmi2False, 0.0), fmi2Error);
    EXPECT_EQ(lastProblem(),
              "fmi2SetupExperiment: may only be called after fmi2Instantiate or fmi2Reset");
    EXPECT_EQ(getReal(kTime), 3.0);
    EXPECT_EQ(unit.fmi2SetTime(c, 2.0), fmi2OK);
    ASSERT_EQ(unit.fmi2Reset(c), fmi2OK);
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 1.5, fmi2False, 0.0), fmi2OK);
    driveTo(1);
    EXPECT_EQ(getReal(kTime), 1.5);
}

TEST_F(Lifecycle, FreeWithoutTerminateReleasesEverything)
{
    fmi2Component a = unit.fmi2Instantiate("a", fmi2ModelExchange, kGuid, "", &rec.functions,
                                           fmi2False, fmi2False);
    fmi2Component b = unit.fmi2Instantiate("b", fmi2ModelExchange, kGuid, "", &rec.functions,
                                           fmi2False, fmi2False);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(a), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(b), fmi2OK);
    // The registered run-setting blocks are b's; freeing b while a lives
    // must leave a's evaluations working.
    unit.fmi2FreeInstance(b);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(a), fmi2OK);
    fmi2EventInfo info{};
    EXPECT_EQ(unit.fmi2NewDiscreteStates(a, &info), fmi2OK);
    unit.fmi2FreeInstance(a);
    EXPECT_EQ(rec.liveBlocks, 0);
}

TEST_F(Lifecycle, LoggingSwitchAndPendingText)
{
    ASSERT_NE(instantiate(fmi2ModelExchange, false), nullptr);
    driveTo(1);
    EXPECT_TRUE(rec.messages.empty()) << rec.dump();  // OK messages stay back while logging is off
    // The model issues a piece without a line end, then a warning: with
    // logging off the piece is not collected.
    ASSERT_EQ(setReal(kCommand, 4.0), fmi2OK);
    getReal(kY0);
    ASSERT_EQ(rec.messages.size(), 1u) << rec.dump();
    EXPECT_EQ(rec.messages[0].status, fmi2Warning);
    EXPECT_EQ(rec.messages[0].text, "warn ## 100%");  // '#' doubled for the host, '%' intact

    rec.messages.clear();
    ASSERT_EQ(unit.fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);
    ASSERT_EQ(setReal(kU0, 1.0), fmi2OK);
    getReal(kY0);
    bool found = false;
    for (const fmuhost::Message& m : rec.messages)
        if (m.status == fmi2Warning) {
            EXPECT_EQ(m.text, "piece ##1 warn ## 100%");
            EXPECT_EQ(m.instance, "inst");
            EXPECT_EQ(m.category, "");
            found = true;
        }
    EXPECT_TRUE(found) << rec.dump();
}

TEST_F(Lifecycle, TerminalSectionIsSkippedAfterModelError)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    ASSERT_EQ(setReal(kCommand, 3.0), fmi2OK);  // the model reports error code 7
    double v = 0;
    EXPECT_EQ(unit.fmi2GetReal(c, &kY0, 1, &v), fmi2Error);
    EXPECT_EQ(lastProblem(), "fmiGetReal: kxblock_ failed, QiErr = 7");
    // The error terminated the instance.
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2Warning);
    EXPECT_EQ(unit.fmi2Reset(c), fmi2OK);
}

// The functions of one interface type, each called the way a host would on
// an instance of the other type.
struct ForeignCall {
    const char* name;
    std::function<fmi2Status(const fmuhost::Unit&, fmi2Component)> call;
};

const ForeignCall kModelExchangeOnly[] = {
    {"fmi2EnterEventMode", [](const fmuhost::Unit& u, fmi2Component c) { return u.fmi2EnterEventMode(c); }},
    {"fmi2NewDiscreteStates",
     [](const fmuhost::Unit& u, fmi2Component c) {
         fmi2EventInfo info{};
         return u.fmi2NewDiscreteStates(c, &info);
     }},
    {"fmi2EnterContinuousTimeMode",
     [](const fmuhost::Unit& u, fmi2Component c) { return u.fmi2EnterContinuousTimeMode(c); }},
    {"fmi2CompletedIntegratorStep",
     [](const fmuhost::Unit& u, fmi2Component c) {
         fmi2Boolean enter = fmi2False, stop = fmi2False;
         return u.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &stop);
     }},
    {"fmi2SetTime", [](const fmuhost::Unit& u, fmi2Component c) { return u.fmi2SetTime(c, 0.25); }},
    {"fmi2SetContinuousStates",
     [](const fmuhost::Unit& u, fmi2Component c) {
         const double x[2] = {NAN, NAN};
         return u.fmi2SetContinuousStates(c, x, 2);
     }},
    {"fmi2GetDerivatives",
     [](const fmuhost::Unit& u, fmi2Component c) {
         double v[2];
         return u.fmi2GetDerivatives(c, v, 2);
     }},
    {"fmi2GetEventIndicators",
     [](const fmuhost::Unit& u, fmi2Component c) {
         double v[2];
         return u.fmi2GetEventIndicators(c, v, 2);
     }},
    {"fmi2GetContinuousStates",
     [](const fmuhost::Unit& u, fmi2Component c) {
         double v[2];
         return u.fmi2GetContinuousStates(c, v, 2);
     }},
    {"fmi2GetNominalsOfContinuousStates",
     [](const fmuhost::Unit& u, fmi2Component c) {
         double v[2];
         return u.fmi2GetNominalsOfContinuousStates(c, v, 2);
     }},
};

const ForeignCall kCoSimulationOnly[] = {
    {"fmi2SetRealInputDerivatives",
     [](const fmuhost::Unit& u, fmi2Component c) {
         const fmi2Integer order = 1;
         const double slope = 1.0;
         return u.fmi2SetRealInputDerivatives(c, &kU0, 1, &order, &slope);
     }},
    {"fmi2GetRealOutputDerivatives",
     [](const fmuhost::Unit& u, fmi2Component c) {
         const fmi2Integer order = 1;
         double v = 0;
         return u.fmi2GetRealOutputDerivatives(c, &kY0, 1, &order, &v);
     }},
    {"fmi2DoStep", [](const fmuhost::Unit& u, fmi2Component c) { return u.fmi2DoStep(c, 0.0, 0.5, fmi2True); }},
    {"fmi2CancelStep", [](const fmuhost::Unit& u, fmi2Component c) { return u.fmi2CancelStep(c); }},
    {"fmi2GetStatus",
     [](const fmuhost::Unit& u, fmi2Component c) {
         fmi2Status s = fmi2OK;
         return u.fmi2GetStatus(c, fmi2DoStepStatus, &s);
     }},
    {"fmi2GetRealStatus",
     [](const fmuhost::Unit& u, fmi2Component c) {
         double v = 0;
         return u.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &v);
     }},
    {"fmi2GetIntegerStatus",
     [](const fmuhost::Unit& u, fmi2Component c) {
         fmi2Integer v = 0;
         return u.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &v);
     }},
    {"fmi2GetBooleanStatus",
     [](const fmuhost::Unit& u, fmi2Component c) {
         fmi2Boolean v = fmi2False;
         return u.fmi2GetBooleanStatus(c, fmi2Terminated, &v);
     }},
    {"fmi2GetStringStatus",
     [](const fmuhost::Unit& u, fmi2Component c) {
         fmi2String v = nullptr;
         return u.fmi2GetStringStatus(c, fmi2PendingStatus, &v);
     }},
};

// Refused with an error naming the call and the instance's type, and the
// instance goes on as if the call had not been made: the co-simulation step
// that follows integrates from where it stood (x' = -x from 1), the
// model-exchange instance keeps its time and its mode.
TEST_F(Lifecycle, FunctionsOfTheOtherInterfaceTypeAreRefused)
{
    ASSERT_NE(instantiate(fmi2CoSimulation), nullptr);
    driveTo(3);
    for (const ForeignCall& f : kModelExchangeOnly) {
        SCOPED_TRACE(f.name);
        rec.messages.clear();
        EXPECT_EQ(f.call(unit, c), fmi2Error);
        EXPECT_EQ(lastProblem(), std::string(f.name) +
                                     ": only for fmuType fmi2ModelExchange, not allowed for an "
                                     "instance of fmuType fmi2CoSimulation");
    }
    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK) << rec.dump();
    EXPECT_NEAR(getReal(kX0), std::exp(-0.5), 1e-4);
    EXPECT_EQ(getReal(kTime), 0.5);
    unit.fmi2FreeInstance(c);
    c = nullptr;

    ASSERT_NE(instantiate(fmi2ModelExchange), nullptr);
    driveTo(6);
    for (const ForeignCall& f : kCoSimulationOnly) {
        SCOPED_TRACE(f.name);
        rec.messages.clear();
        EXPECT_EQ(f.call(unit, c), fmi2Error);
        EXPECT_EQ(lastProblem(), std::string(f.name) +
                                     ": only for fmuType fmi2CoSimulation, not allowed for an "
                                     "instance of fmuType fmi2ModelExchange");
    }
    EXPECT_EQ(getReal(kTime), 0.0);
    EXPECT_EQ(getReal(kX0), 1.0);
    EXPECT_EQ(unit.fmi2SetTime(c, 0.5), fmi2OK);  // still in continuous-time mode
}

}  // namespace
