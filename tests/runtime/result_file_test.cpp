// The internal result file: names, the file read back with the trajectory
// reader, the ring (take-back, duplicates, full buffer), the sampling grid and
// set-up failures that switch recording off instead of ending the process.
#include "integration_test_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include "atraj.h"
#include "integration.h"
#include "result.h"

// Drives result recording through whole model instances: they are created, sampled at chosen times
// and torn down, and the file is read back from a directory private to the test. The process-wide
// counter declared here numbers the files, so a test notes it before creating an instance and
// looks for the file of the next value. Tear-down comes before reading, because samples wait in a
// ring in memory until they are written.
extern "C" int cnt;

namespace {

// Passed to newSlave to keep the model's event out of the first part of the grid test; that caller
// is compiled out of the Windows build, hence the attribute.
[[maybe_unused]] void rootsOff(ModelInstance* m) { m->DP[itm::kRootsOn] = 0.0; }

// Each test writes its files in a directory of its own.
class ResultFile : public ::testing::Test {
protected:
    // The directory name joins test name, build kind and process id, so parallel runs do not share
    // files.
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::string(VRX_TEST_WORK) + "/h12_result_" + info->name() + "_" +
               std::to_string(VRX_WINDOWS_BUILD) + "_" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0777);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        itm::messages().clear();
    }
    // Frees the instance held in m; a test that creates further ones frees them itself. The old
    // working directory is restored so the next test starts from the same place.
    void TearDown() override
    {
        if (m) itm::freeSlave(m);
        EXPECT_EQ(chdir(saved_), 0);
    }

    static std::string nameFor(const char* instance, int counter)
    {
        char name[RESULT_NAME_SIZE];
        EXPECT_EQ(result_file_name(instance, counter, 1, name, sizeof name), 0);
        return name;
    }

    // Times of the rows of "data_2" (column 1), or nothing when unreadable.
    // The file records the time alone, which the trajectory reader refuses
    // (it wants a signal besides the abscissa), so the matrices are read one
    // by one.
    static std::vector<double> times(const std::string& file)
    {
        std::vector<double> t;
        AmatGetFile in;
        // An unreadable file records a failure and yields an empty vector, so callers check the
        // size before indexing.
        if (amatGetOpen(file.c_str(), "Atrajectory", "1.1", &in) != 0) {
            ADD_FAILURE() << amatError;
            return t;
        }
        const char* order[] = {"name", "description", "dataInfo", "data_1", "data_2"};
        for (const char* expected : order) {
            AmatMatrix mat;
            amatInit(&mat);
            if (amatGetMatrixP(&in, &mat, 1) != 0) {
                ADD_FAILURE() << expected << ": " << amatError;
                break;
            }
            EXPECT_STREQ(mat.name, expected);
            const std::string name = mat.name ? mat.name : "";
            if (name == "name") {
                EXPECT_STREQ(static_cast<char**>(mat.data)[0], "Time");
            }
            if (name == "description") {
                EXPECT_STREQ(static_cast<char**>(mat.data)[0], "Time in seconds");
            }
            if (name == "dataInfo") {
                const int* info = static_cast<const int*>(mat.data);
                EXPECT_EQ(mat.nrow * mat.ncol, 4);
                const std::vector<int> row(info, info + 4);
                EXPECT_EQ(row, (std::vector<int>{0, 1, 0, -1}));
            }
            if (name == "data_1" || name == "data_2") {
                std::vector<double> v;
                // Both storage types are widened to double; callers compare with float tolerance
                // because single precision rounds 0.1.
                for (int k = 0; k < mat.nrow * mat.ncol; ++k)
                    v.push_back(mat.type == doubleMatrix ? static_cast<double*>(mat.data)[k]
                                                         : static_cast<float*>(mat.data)[k]);
                if (name == "data_1") {
                    EXPECT_EQ(v.size(), 2u);
                    if (v.size() == 2) {
                        EXPECT_FLOAT_EQ(v[1], 1e-9f);
                    }
                } else {
                    // Time is the single recorded signal, so the whole matrix is the time column.
                    t = v;
                }
            }
            amatDel(&mat);
        }
        amatGetClose(&in);
        return t;
    }

    // Moves the clock without integrating and offers a sample; whether it is kept depends on the
    // grid and the samples already held.
    void sampleAt(double t, int force = 0)
    {
        m->time = t;
        result_sample(m, force);
    }

    ModelInstance* m = nullptr;
    char saved_[4096];
    std::string dir_;
};

// The number appears when the counter exceeds 1 and data is stored: "unit" with 3 gives
// unit_internal3.mat, but unit_internal.mat when withData is 0. An empty name becomes dres.
TEST_F(ResultFile, NamesFollowTheInstanceName)
{
    struct Case {
        const char* instance;
        int counter, withData;
        const char* expected;
    } cases[] = {
#if VRX_WINDOWS_BUILD
        {"a b(1).x", 1, 1, "a b(1).x_internal.mat"},
        {"a\\b:c/d", 2, 1, "a_b_c_d_internal2.mat"},
#else
        {"a b(1).x", 1, 1, "a_b_1__x_internal.mat"},
        {"a b(1).x", 2, 1, "a_b_1__x_internal2.mat"},
        {"q\"*,/:;<=>?[]\\|", 1, 1, "q_______________internal.mat"},
#endif
        {"", 1, 1, "dres_internal.mat"},
        {"unit", 3, 0, "unit_internal.mat"},
        {"unit", 3, 1, "unit_internal3.mat"},
    };
    for (const Case& c : cases) {
        char name[RESULT_NAME_SIZE];
        ASSERT_EQ(result_file_name(c.instance, c.counter, c.withData, name, sizeof name), 0);
        EXPECT_STREQ(name, c.expected) << c.instance;
    }
    char name[RESULT_NAME_SIZE];
    EXPECT_EQ(result_file_name(std::string(300, 'n').c_str(), 1, 1, name, sizeof name), 1);
    // The suffix _internal.mat takes 13 characters: 243 + 13 = 256 leaves no room for the
    // terminator, while 242 + 13 = 255 fits.
    EXPECT_EQ(result_file_name(std::string(243, 'n').c_str(), 1, 1, name, sizeof name), 1)
        << "256 characters with the suffix";
    EXPECT_EQ(result_file_name(std::string(242, 'n').c_str(), 1, 1, name, sizeof name), 0);
}

TEST_F(ResultFile, EverySetUpMakesAFileAndTheSecondIsNumbered)
{
    const int before = cnt;
    m = itm::newSlave("a b(1).x", 1e-8, true, 0.1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->resultStoring, 1);
    ASSERT_NE(m->resultContext, nullptr);
    result_teardown(m);
    EXPECT_EQ(m->resultContext, nullptr);
    EXPECT_EQ(m->resultStoring, 1) << "a reset instance records again";
    ModelInstance* second = itm::newSlave("a b(1).x", 1e-8, true, 0.1);
    ASSERT_NE(second, nullptr);
    result_teardown(second);
    itm::freeSlave(second);
    EXPECT_EQ(cnt, before + 2);
    struct stat st;
    EXPECT_EQ(stat(nameFor("a b(1).x", before + 1).c_str(), &st), 0);
    EXPECT_EQ(stat(nameFor("a b(1).x", before + 2).c_str(), &st), 0);
    // The literal names hold only if no earlier test in this process has advanced the counter.
    if (before == 0 && !VRX_WINDOWS_BUILD) {
        EXPECT_EQ(stat("a_b_1__x_internal.mat", &st), 0);
        EXPECT_EQ(stat("a_b_1__x_internal2.mat", &st), 0);
    }
}

#if !VRX_WINDOWS_BUILD
TEST_F(ResultFile, CommunicationPointsOnTheGridAreSampledAndReadBack)
{
    const int before = cnt;
    m = itm::newSlave("grid", 1e-8, true, 0.1, rootsOff);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nextResultSampleTime, 0.1);
    for (int i = 1; i <= 10; ++i) {
        // Between the grid points nothing is taken.
        sampleAt((i - 1) * 0.1 + 0.05);
        ASSERT_EQ(integration_step(m, i * 0.1), VRX_STEP_REACHED);
        sampleAt(i * 0.1);
        // Strictly ahead: a target equal to the present time through rounding of i * 0.1 would be
        // sampled twice.
        EXPECT_GT(m->nextResultSampleTime, m->time);
    }
    // An event inside a segment is recorded before and after its update.
    m->DP[itm::kRootsOn] = 1.0;
    // Restarting from 1.0 at t = 1 puts the crossing of 0.5 at 1 + ln 2, about 1.693, inside the
    // step to 2.0.
    m->X[0] = 1.0;
    ASSERT_EQ(integration_reinit(m, 1), 0);
    ASSERT_EQ(integration_step(m, 2.0), VRX_STEP_REACHED);
    // Time moves to 2.0 without a sample there, so tear-down has a final one to add.
    fmiSetTime_(m, 2.0);
    EXPECT_EQ(m->W[0], 1.0);
    result_teardown(m);
    const std::vector<double> t = times(nameFor("grid", before + 1));
    // The set-up sample and the forced one at the end of initialisation, the
    // grid, two at the event (X0 = 0.5 again at 1 + ln 2) and the final one.
    ASSERT_EQ(t.size(), 15u);
    // Index map of the 15 rows: 0 and 1 at the start, 2 to 11 the grid, 12 and 13 the event, 14
    // the end.
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 0.0);
    for (int i = 1; i <= 10; ++i) EXPECT_FLOAT_EQ(t[i + 1], static_cast<float>(i * 0.1)) << i;
    EXPECT_NEAR(t[12], 1.0 + std::log(2.0), 1e-5);
    EXPECT_EQ(t[12], t[13]);
    EXPECT_FLOAT_EQ(t[14], 2.0f);
}

TEST_F(ResultFile, WithoutAnOutputIntervalNoSampleTimeIsATargetAndEveryPointIsSampled)
{
    const int before = cnt;
    m = itm::newSlave("nointerval", 1e-8, true, 0.0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nextResultSampleTime, 1e100);
    sampleAt(0.013);
    sampleAt(0.02);
    EXPECT_EQ(m->nextResultSampleTime, 1e100);
    result_teardown(m);
    // Two rows from initialisation and two from the calls above; tear-down adds none, as the last
    // time is already recorded.
    EXPECT_EQ(times(nameFor("nointerval", before + 1)).size(), 4u);
}

TEST_F(ResultFile, NextSampleTimeAlwaysLiesAhead)
{
    m = itm::newSlave("ahead", 1e-8, true, 0.1);
    ASSERT_NE(m, nullptr);
    m->nextResultSampleTime = 0.0;  // far behind the time
    // Skips the missed grid points in one go: the target becomes 10.1, not 0.1.
    sampleAt(10.05);
    EXPECT_FLOAT_EQ(m->nextResultSampleTime, 10.1);
    // Sampling exactly on the target must move it to 10.2, or the same point would stay due.
    sampleAt(m->nextResultSampleTime);
    EXPECT_GT(m->nextResultSampleTime, m->time);
    EXPECT_FLOAT_EQ(m->nextResultSampleTime, 10.2);
    result_teardown(m);
}

TEST_F(ResultFile, TakeBackDropsOnlyLaterUnwrittenSamples)
{
    const int before = cnt;
    m = itm::newSlave("takeback", 1e-8, true, 0.0);
    ASSERT_NE(m, nullptr);
    for (double t : {0.1, 0.2, 0.3, 0.4, 0.5}) sampleAt(t);
    // Going back to 0.25 drops 0.3, 0.4 and 0.5, which are still in the ring, and keeps 0.1 and
    // 0.2.
    sampleAt(0.25);
    EXPECT_EQ(m->resultContext->lastSampleTime, 0.25);
    sampleAt(0.35);
    result_teardown(m);
    const std::vector<double> t = times(nameFor("takeback", before + 1));
    const std::vector<float> expected = {0.0f, 0.0f, 0.1f, 0.2f, 0.25f, 0.35f};
    ASSERT_EQ(t.size(), expected.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_FLOAT_EQ(t[i], expected[i]) << i;
}

TEST_F(ResultFile, SamplesBeforeTheLastWrittenTimeWarnOnce)
{
    m = itm::newSlave("dup", 1e-8, true, 0.0);
    ASSERT_NE(m, nullptr);
    sampleAt(0.5);
    // Once written, 0.5 can no longer be taken back, so it becomes the limit for later samples.
    result_flush(m);
    EXPECT_EQ(m->resultContext->unwritten, 0);
    itm::messages().clear();
    sampleAt(0.3);
    sampleAt(0.4);
    // A time equal to the last written one is refused too.
    sampleAt(0.5);
    // The text names the first refused time and the limit; the two further refusals stay silent.
    EXPECT_EQ(itm::countMessages("Result generation:: duplicate sample point at t = 0.3000 (and others at t < 0.500000) neglected."), 1);
    EXPECT_EQ(itm::messages().size(), 1u);
    EXPECT_EQ(m->resultContext->unwritten, 0);
    sampleAt(0.6);
    EXPECT_EQ(m->resultContext->unwritten, 1);
    result_teardown(m);
}

TEST_F(ResultFile, FullRingWarnsOnceAndWritesSixtyFourAtATime)
{
    const int before = cnt;
    m = itm::newSlave("full", 1e-8, true, 0.0);
    ASSERT_NE(m, nullptr);
    ResultContext* c = m->resultContext;
    const int initial = c->unwritten;  // set-up and end of initialisation
    int i = 1;
    for (; c->unwritten < RESULT_SLOTS; ++i) sampleAt(i * 0.001);
    EXPECT_EQ(c->slotsWithStorage, RESULT_SLOTS);
    EXPECT_EQ(c->lastWrittenTime, -1.0);
    itm::messages().clear();
    // One sample too many: a chunk is written to the file and its slots freed, then this one is
    // stored, which gives the + 1 below.
    sampleAt(i++ * 0.001);
    EXPECT_EQ(itm::countMessages("Result generation:: buffer full at t = "), 1);
    EXPECT_EQ(c->unwritten, RESULT_SLOTS - RESULT_CHUNK + 1);
    EXPECT_EQ(c->oldest, RESULT_CHUNK);
    // At 64 to a chunk the ring fills again after 63 samples, so these 200 overflow it three more
    // times.
    for (int k = 0; k < 200; ++k) sampleAt(i++ * 0.001);
    EXPECT_EQ(itm::countMessages("buffer full"), 1) << "warned once per instance";
    // i started at 1, so i - 1 samples were offered; an equal row count shows that overflow loses
    // none.
    const int total = initial + (i - 1);
    result_teardown(m);
    const std::vector<double> t = times(nameFor("full", before + 1));
    ASSERT_EQ(static_cast<int>(t.size()), total);
    for (size_t k = 1; k < t.size(); ++k) EXPECT_LE(t[k - 1], t[k]);
}
#endif

TEST_F(ResultFile, UnopenableFileSwitchesRecordingOffWithAWarning)
{
    const int before = cnt;
    mkdir(nameFor("blocked", before + 1).c_str(), 0777);  // a directory where the file goes
    m = itm::newSlave("blocked", 1e-8, true, 0.0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->resultStoring, 0);
    EXPECT_EQ(m->resultContext, nullptr);
    EXPECT_EQ(itm::countMessages("Failed to open result " + nameFor("blocked", before + 1)), 1);
    EXPECT_EQ(itm::countMessages("Failed to setup result generation, skipping it"), 1);
    result_sample(m, 1);  // nothing to record into, nothing breaks
    result_teardown(m);
}

TEST_F(ResultFile, FailedAllocationsSwitchRecordingOff)
{
    // Context, slot table, sample records, first chunk of value copies.
    for (long budget : {0L, 1L, 2L, 200L, 386L, 400L, 700L}) {
        ModelInstance* s = static_cast<ModelInstance*>(fmiInstantiate_(
            "alloc", fmi2CoSimulation, itm::kGuid, nullptr, &itm::kCallbacks, 0, 0));
        ASSERT_NE(s, nullptr);
        s->resultStoring = 1;
        itm::messages().clear();
        itm::allocationsLeft() = budget;
        result_setup(s);
        itm::allocationsLeft() = -1;
        EXPECT_EQ(s->resultStoring, 0) << budget;
        EXPECT_EQ(s->resultContext, nullptr) << budget;
        EXPECT_EQ(itm::countMessages("Failed to setup result generation, skipping it"), 1);
        itm::freeSlave(s);
    }
}

TEST_F(ResultFile, DeclarationFailuresAreReportedNotFatal)
{
    m = itm::newSlave("phases", 1e-8, false);
    ASSERT_NE(m, nullptr);
    // Zeroed memory gives null pointers and zero counts, the state from which the phases start. It
    // is not attached to m, so the test frees it.
    ResultContext* c = static_cast<ResultContext*>(calloc(1, sizeof(ResultContext)));
    c->owner = m;
    ASSERT_EQ(DeclarePhase1(c), 0);
    // No file name set: the open phase refuses.
    EXPECT_EQ(SetDeclarePhase(6, c, m->DP, m->X, m->F, m->Y, 0.0, 1e-9, m->U, m->W), 1);
    EXPECT_EQ(itm::countMessages("Result file path is NULL"), 1);
    // Names entered differ from the names counted.
    c->nextName = 5;
    EXPECT_EQ(SetDeclarePhase(4, c, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, nullptr, nullptr), 1);
    EXPECT_EQ(itm::countMessages("Internal error"), 1);
    // Closing after a failed open must cope with no file and leave the trajectory marked not
    // ready.
    DeclarePhase9(c);
    EXPECT_EQ(c->trajectoryReady, 0);
    // Release what phases 11 and 1 allocated.
    free(c->flagsAuxiliaries), free(c->flagsStates), free(c->flagsDerivatives), free(c->flagsParameters);
    // Entries 1 to 6 are released here; the context goes last because it holds these pointers.
    for (int i = 1; i < 7; ++i) free(c->maps[i]);
    free(c);
}

TEST_F(ResultFile, SetUpLeavesStatesAndParametersAlone)
{
    m = static_cast<ModelInstance*>(
        fmiInstantiate_("untouched", fmi2CoSimulation, itm::kGuid, nullptr, &itm::kCallbacks, 0, 0));
    ASSERT_NE(m, nullptr);
    m->resultStoring = 1;
    // Set before recording starts, so a set-up that reset the model would show in the checks
    // below.
    m->X[0] = 0.75;
    m->DP[0] = 3.0;
    result_setup(m);
    EXPECT_EQ(m->resultStoring, 1);
    EXPECT_EQ(m->X[0], 0.75);
    EXPECT_EQ(m->DP[0], 3.0);
    result_teardown(m);
}

}  // namespace
