// The command-line simulator of tresk, run as a user runs it, on files that
// store their numbers as integers, floats or text where it takes doubles:
// the input file in both encodings and the input-signal file. Each run is a
// child process in a directory of the test's own, bounded in time and file
// size, so that a reader that loops or runs away fails the test.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "acorvsim.h"
#include "mess_test_support.h"
#include "simulator_process.h"
#include "stored_matrices.h"

namespace kxtest {
namespace {

#ifdef VRX_CORVSIM_TRESK
const char* const kSimulator = VRX_CORVSIM_TRESK;
#else
const char* const kSimulator = nullptr;
#endif

// The value of a variable in a file the simulator wrote (the final states).
double valueIn(const AcorvsimRecord& r, const char* name)
{
    for (int i = 0; i < r.ni; ++i)
        if (std::string(r.initialName[i]) == name) return r.initialData[i].value;
    ADD_FAILURE() << name;
    return NAN;
}

// The matrices of an input file: one second at the inputs' start values
// (Aircraft_State, U[1]), the grid vector when one is given, the result as
// text.
std::vector<StoredMatrix> inputFile(int type, const char* stored, const std::vector<double>& tgrid)
{
    std::vector<StoredMatrix> m = {
        {"experiment", doubleMatrix, 7, 1, {0, 1, 0, 4, 1e-4, 0, 4}, {}},
        {"settings", integerMatrix, 13, 1, {0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0}, {}},
        {"initialName", charMatrix, 2, 0, {}, {"Aircraft_State", "U[1]"}},
        // rows (-1, 2.5, 0, 0, 5, 0) and (-1, 0.25, 0, 0, 5, 0): fixed inputs
        {"initialValue", doubleMatrix, 2, 6, {-1, -1, 2.5, 0.25, 0, 0, 0, 0, 5, 5, 0, 0}, {}},
    };
    if (!tgrid.empty()) {
        m.push_back({"method", doubleMatrix, 1, 1, {2}, {}});
        m.push_back({"tgrid", doubleMatrix, static_cast<int>(tgrid.size()), 1, tgrid, {}});
    }
    for (StoredMatrix& s : m)
        if (s.name == stored) s.type = type;
    return m;
}

// What a run left: its console and log, and whether it presented a result.
struct Outcome {
    int exitCode;
    std::string text;
    AcorvsimRecord* final;  // the final states, or null
    ~Outcome()
    {
        if (final) acorvsimDel(final), std::free(final);
    }
};

void run(Outcome& o, std::vector<std::string> args)
{
    args.insert(args.begin(), kSimulator);
    const SimulatorRun r = runSimulator(kSimulator, args);
    o.exitCode = r.bounded ? r.exitCode : -1;
    o.text = r.console + readFile("kxlog.txt");
    o.final = exists("kxfinal.txt") ? acorvsimRead("kxfinal.txt", nullptr) : nullptr;
}

class CorvsimTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kSimulator) GTEST_SKIP() << "corvsim_tresk is not built";
    }
};

// Numbers stored as integers or floats run as the same numbers stored as
// doubles; text where numbers belong ends the run, naming the matrix, before
// any result. A run on a grid goes from its first time (which the log
// names) to its last.
TEST_F(CorvsimTypes, InputFileNumbersAreTakenAsStored)
{
    const std::vector<double> grid = {1, 2, 3};
    for (const char* stored : {"initialValue", "tgrid"}) {
        const bool gridCase = std::string(stored) == "tgrid";
        for (int type : {integerMatrix, realMatrix, charMatrix}) {
            for (int format : {0, 1}) {
                SCOPED_TRACE(std::string(stored) + " stored as " + typeName(type) + (format ? ", binary" : ", text"));
                OwnDirectory directory;
                const char* file = format ? "kxin.mat" : "kxin.txt";
                ASSERT_TRUE(writeStored(file, format, "Acorvsim", "1.4",
                                        inputFile(type, stored, gridCase ? grid : std::vector<double>())))
                    << amatError;
                Outcome o;
                run(o, {"-s", file});
                if (type == charMatrix) {
                    EXPECT_EQ(o.exitCode, 2) << o.text;
                    EXPECT_NE(o.text.find("Error when reading matrix \"" + std::string(stored) + "("),
                              std::string::npos)
                        << o.text;
                    EXPECT_NE(o.text.find("and not of type \"char\""), std::string::npos) << o.text;
                    EXPECT_EQ(o.final, nullptr);
                    EXPECT_FALSE(exists("kxres.txt") || exists("kxres.mat"));
                    continue;
                }
                ASSERT_EQ(o.exitCode, 0) << o.text;
                ASSERT_NE(o.final, nullptr) << amatError;
                if (gridCase) {
                    EXPECT_EQ(o.final->StartTime, 3.0);  // the run ended at the grid's last point
                    EXPECT_NE(o.text.find("Integration started at T = 1 using"), std::string::npos) << o.text;
                    EXPECT_NE(o.text.find("Number of grid points                   : 3\n"), std::string::npos)
                        << o.text;
                }
                const double state = gridCase ? 2.5 : storedAs(type, 2.5);
                const double input = gridCase ? 0.25 : storedAs(type, 0.25);
                EXPECT_EQ(valueIn(*o.final, "Aircraft_State"), state);
                EXPECT_EQ(valueIn(*o.final, "Y[0]"), input);
                EXPECT_EQ(valueIn(*o.final, "Y[1]"), std::round(state));
            }
        }
    }
}

// The input signals follow the file whatever numbers it stores; text where
// they belong is reported with the matrix's name and the inputs keep their
// start values (a bad signal file only warns).
TEST_F(CorvsimTypes, InputSignalsAreTakenAsStored)
{
    for (int type : {integerMatrix, realMatrix, doubleMatrix, charMatrix}) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(std::string(typeName(type)) + (format ? ", binary" : ", text"));
            OwnDirectory directory;
            ASSERT_TRUE(writeStored("kxin.txt", 0, "Acorvsim", "1.4", inputFile(doubleMatrix, "", {})));
            // time, Aircraft_State and U[1] from 0 to 2 s
            const std::vector<StoredMatrix> signals = {
                {"name", charMatrix, 3, 0, {}, {"time", "Aircraft_State", "U[1]"}},
                {"description", charMatrix, 0, 0, {}, {}},
                {"dataInfo", integerMatrix, 3, 4, {0, 1, 1, 1, 2, 3, 0, 0, 0, -1, 0, 0}, {}},
                {"data_1", type, 2, 3, {0, 2, -3.5, -3.5, 0.75, 0.75}, {}},
            };
            const char* file = format ? "signals.mat" : "signals.txt";
            ASSERT_TRUE(writeStored(file, format, "Atrajectory", "1.1", signals)) << amatError;
            Outcome o;
            run(o, {"-u", file});
            ASSERT_EQ(o.exitCode, 0) << o.text;
            ASSERT_NE(o.final, nullptr) << amatError;
            if (type == charMatrix) {
                EXPECT_NE(o.text.find("Error when reading matrix \"data_1(2,"), std::string::npos) << o.text;
                EXPECT_NE(o.text.find("and not of type \"char\""), std::string::npos) << o.text;
                EXPECT_EQ(valueIn(*o.final, "Y[0]"), 0.25);
                EXPECT_EQ(valueIn(*o.final, "Y[1]"), 3.0);
                continue;
            }
            EXPECT_EQ(valueIn(*o.final, "Y[0]"), storedAs(type, 0.75));
            EXPECT_EQ(valueIn(*o.final, "Y[1]"), std::round(storedAs(type, -3.5)));
        }
    }
}

}  // namespace
}  // namespace kxtest
