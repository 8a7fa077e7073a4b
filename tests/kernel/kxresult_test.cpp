// The kernel's result file on the test block: opened for the selected
// variables, rows at output points and events, the stop-time correction, read
// back with the trajectory reader and SciPy; the real-time hook; the
// summaries' text.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "atraj.h"
#include "kxresult.h"
#include "kxselect.h"
#include "test_block_support.h"

namespace kxtest {
namespace {

std::string work(const std::string& name) { return std::string(VRX_TEST_WORK) + "/kxresult_" + name; }

// Opens for reading and closes again, so a file that is there but cannot be read counts as
// missing.
bool exists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The value block of the test block: time, x1, x2, u, y1, y2, z, w, der(x1),
// der(x2).
class ResultFile : public DeclaredTestBlock {
protected:
    // The base class prepares the block first, because the allocation and settings below go into
    // it. The saved value block is a second work array of ten doubles, and TearDown has to hand
    // back the same length, count and kind.
    void SetUp() override
    {
        DeclaredTestBlock::SetUp();
        allocateValues();
        const int one = 1, doubles = 3, length = 10;
        int ierr = -1;
        rsyspg_(&block->savedValueBlock, &length, &one, &doubles, &ierr);
        ASSERT_EQ(ierr, 0);
        // This parameter value comes back as the constant k in data_1, so the checks for 1.5 there
        // depend on it.
        ASSERT_NE(block->dpIndex, 0);  // the parameter declarations' array
        *static_cast<double*>(rsyWorkAddress(block->dpIndex, 3)) = 1.5;
        block->basicI = iuser;
        block->StartTime = 0, block->StopTime = 1;
        block->lres = block->lprec = block->lform = 1;
        block->lx = block->lxd = block->lu = block->ly = block->lw = block->la = 1;
        block->lz = block->lperf = 0;
    }
    // The block is made the thread's current one before the closing call, which has no argument to
    // name it. A test stopped by an assertion can leave its file open, and SetUp can stop before
    // the saved block is allocated, hence the two conditions.
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        if (block->result.resultFileOpen) kx_res_close();
        const int one = 1, doubles = 3, length = 10;
        if (block->savedValueBlock) rsyspf_(&block->savedValueBlock, &length, &one, &doubles);
        // The array iuser ends with the fixture, so the pointer to it is cleared before the base
        // class takes the block down.
        block->basicI = nullptr;
        DeclaredTestBlock::TearDown();
    }
    double* saved() { return static_cast<double*>(rsyWorkAddress(block->savedValueBlock, 3)); }
    // Every element of the value block from a base: base + position.
    void fill(double* v, double base)
    {
        // The value tells both base and position: 151 is position 1 of a fill from 150, so a
        // swapped row or column shows up.
        for (int i = 0; i < 10; ++i) v[i] = base + i;
    }
    // One point at time t: rows 1 from the value block, 2 also from the saved
    // one.
    int point(double t, int rows, double base, double savedBase = 0)
    {
        // Row times come from T. Position 0 of the value block holds the plain base here and is
        // not what the file's first column shows.
        block->T = t;
        block->resultRows = rows;
        fill(values(), base);
        fill(saved(), savedBase);
        return kx_res_write();
    }
    int iuser[16] = {0};
};

TEST_F(ResultFile, BinaryFileReadsBackWithRowsAtAJumpAndTheActualEndTime)
{
    const std::string path = work("jump.mat");
    ASSERT_EQ(kx_res_init(path.c_str(), 0), 0) << allPrinted();
    EXPECT_EQ(block->result.resultFileOpen, 1);
    EXPECT_EQ(iuser[7], 1);  // auxiliary signals stored (lw)
    EXPECT_EQ(point(0.0, 1, 100), 0);
    EXPECT_EQ(point(0.5, 2, 200, 150), 0);  // an event: left limit, then right limit
    EXPECT_EQ(point(0.75, 1, 300), 0);
    EXPECT_EQ(block->resultRowWritten, 1);
    kx_res_close2(1, 0.75);  // the run ended before its stop time 1
    EXPECT_EQ(block->result.resultFileOpen, 0);
    EXPECT_EQ(block->result.resultRowDouble, nullptr);

    AtrajObject* t = atrajRead(path.c_str(), 1);
    ASSERT_NE(t, nullptr) << amatError;
    const int n = atrajGetNsig(t);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(atrajGetName(t, i));
    EXPECT_EQ(names, (std::vector<std::string>{"Time", "k", "x1", "x2", "u", "y1", "y2", "w",
                                                "der(x1)", "der(x2)", "minus_x1", "y1copy"}));
    EXPECT_STREQ(atrajGetDescription(t, 1), "decay rate [1/s]");
    EXPECT_STREQ(atrajGetDescription(t, 5), "2*x1 + u");
    ASSERT_EQ(t->nData, 2);
    // data_1: the constant k over start and actual end time
    EXPECT_EQ(atrajGetDataRowColumn(t, 0, 0, 0), 0.0);
    EXPECT_EQ(atrajGetDataRowColumn(t, 0, 1, 0), 0.75);
    EXPECT_EQ(atrajGetDataRowColumn(t, 0, 0, 1), 1.5);
    // data_2: time and the stored columns from their value-block positions
    // (x1 1, x2 2, u 3, y1 4, y2 5, w 7, der(x1) 8, der(x2) 9)
    const AmatMatrix& d = t->data[1];
    // One row, two at the event and one more make 4. Of the 12 names, k lives in data_1 and the
    // two aliases reuse columns, which leaves 9.
    ASSERT_EQ(d.nrow, 4);
    ASSERT_EQ(d.ncol, 9);
    const double times[4] = {0.0, 0.5, 0.5, 0.75};
    // The second call wrote two rows for time 0.5, the saved block's (150) before the current
    // one's (200).
    const double bases[4] = {100, 150, 200, 300};
    // Position 6 has no column because lz is 0, so column and position differ from there on: c = 5
    // reads column 6 and expects position 7, in the first row 107.
    const int positions[8] = {1, 2, 3, 4, 5, 7, 8, 9};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(atrajGetDataRowColumn(t, 1, r, 0), times[r]) << "row " << r;
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(atrajGetDataRowColumn(t, 1, r, c + 1), bases[r] + positions[c]) << r << "," << c;
    }
    atrajDelAll(t);

    const std::string python = VRX_PYTHON;
    if (std::system((python + " -c 'import scipy' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no scipy for the independent reader";
    // In loadmat's view variables are rows and points are columns, hence the shape (9, 4) and
    // d[1][1] for x1 at the second point, 150 + 1. Texts lie with one character per row, so zip
    // turns them round before joining. The dataInfo column [2, -2, 0, -1] makes minus_x1 the
    // negated second column of data_2. A failed assertion gives a nonzero exit status. The path
    // stands in single quotes inside a double-quoted shell argument, so neither quote may occur in
    // it.
    const std::string check =
        python + " -c \"import scipy.io as s; m = s.loadmat('" + path + "'); "
        "assert [x.strip() for x in m['Aclass']][:2] == ['Atrajectory', '1.1']; "
        "text = lambda a: [''.join(c).strip() for c in zip(*a)]; "
        "assert text(m['name'])[2] == 'x1' and text(m['name'])[11] == 'y1copy'; "
        "assert text(m['description'])[5] == '2*x1 + u'; "
        "i = m['dataInfo']; assert i.shape == (4, 12) and list(i[:, 0]) == [0, 1, 0, -1]; "
        "assert list(i[:, 10]) == [2, -2, 0, -1]; "
        "d = m['data_2']; assert d.shape == (9, 4) and d.dtype.name == 'float64'; "
        "assert list(d[0]) == [0.0, 0.5, 0.5, 0.75] and d[1][1] == 151.0 and d[8][2] == 209.0; "
        "assert list(m['data_1'][0]) == [0.0, 0.75] and list(m['data_1'][1]) == [1.5, 1.5]\"";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(ResultFile, TextFileKeepsTheStopTimeAndSinglePrecisionIsClamped)
{
    block->lform = 0;
    block->lprec = 0;
    const std::string path = work("single.txt");
    ASSERT_EQ(kx_res_init(path.c_str(), 0), 0) << allPrinted();
    block->T = 0.25;
    block->resultRows = 1;
    fill(values(), 0);
    // FLT_MAX is about 3.4e38, so 1e39 and -1e39 lie outside float and come back as its limits.
    // NaN stays NaN, and 0.1 comes back as the nearest float.
    values()[1] = 1e39;
    values()[2] = -1e39;
    values()[3] = std::nan("");
    values()[4] = 0.1;
    ASSERT_EQ(kx_res_write(), 0);
    kx_res_close2(1, 0.25);
    expectGolden("kxres.txt", readFile(path));

    AtrajObject* t = atrajRead(path.c_str(), 0);
    ASSERT_NE(t, nullptr) << amatError;
    EXPECT_EQ(atrajGetDataRowColumn(t, 0, 1, 0), 1.0);  // the text form is not patched
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 0, 1), FLT_MAX);
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 0, 2), -FLT_MAX);
    EXPECT_TRUE(std::isnan(atrajGetDataRowColumn(t, 1, 0, 3)));
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 0, 4), static_cast<double>(0.1f));
    atrajDelAll(t);
}

TEST_F(ResultFile, NoResultsWriteNoFile)
{
    block->lres = 0;
    // A nonzero start value shows that kx_res_init itself writes the 0 checked below.
    iuser[7] = 5;
    const std::string path = work("none.mat");
    // A file left by an earlier run would make the checks for absence fail.
    std::remove(path.c_str());
    ASSERT_EQ(kx_res_init(path.c_str(), 0), 0);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(block->resultRowWritten, 1);
    EXPECT_EQ(iuser[7], 0);
    EXPECT_EQ(point(0.0, 1, 0), 0);
    kx_res_close2(1, 0.0);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(allPrinted(), "");
}

TEST_F(ResultFile, OnlyTheTerminalSectionWritesWithLres2)
{
    // With 2 the file is opened, but these points return 0 without adding a row until lres is set
    // to 1. The file ends up with the one row at time 1, where x1 is 10 + 1.
    block->lres = 2;
    const std::string path = work("final.mat");
    ASSERT_EQ(kx_res_init(path.c_str(), 0), 0);
    EXPECT_EQ(point(0.0, 1, 0), 0);
    EXPECT_EQ(point(0.5, 2, 0), 0);
    block->lres = 1;  // as the terminal evaluation does for its row
    EXPECT_EQ(point(1.0, 1, 10), 0);
    block->lres = 2;
    kx_res_close2(1, 1.0);
    AtrajObject* t = atrajRead(path.c_str(), 1);
    ASSERT_NE(t, nullptr) << amatError;
    ASSERT_EQ(t->data[1].nrow, 1);
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 0, 0), 1.0);
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 0, 1), 11.0);
    atrajDelAll(t);
}

TEST_F(ResultFile, IndexAbscissaNamesTheFirstColumn)
{
    const std::string path = work("index.mat");
    ASSERT_EQ(kx_res_init(path.c_str(), 1), 0);
    EXPECT_EQ(point(0.0, 1, 0), 0);
    kx_res_close();
    AtrajObject* t = atrajRead(path.c_str(), 1);
    ASSERT_NE(t, nullptr) << amatError;
    EXPECT_STREQ(atrajGetName(t, 0), "Index");
    atrajDelAll(t);
}

TEST_F(ResultFile, AnUnopenableFileIsReportedAndLeavesNoBuffers)
{
    // The directory is missing, so opening fails with 1. The flag must be 0 and the row pointers
    // null, because writing and closing are still called afterwards.
    ASSERT_EQ(kx_res_init(work("missing/dir/x.mat").c_str(), 0), 1);
    EXPECT_EQ(block->result.resultFileOpen, 0);
    EXPECT_EQ(block->result.resultRowDouble, nullptr);
    EXPECT_EQ(block->result.resultRowFloat, nullptr);
    ASSERT_FALSE(printed().empty());
    EXPECT_EQ(printed()[0].severity, 2);
    EXPECT_NE(allPrinted().find("missing/dir/x.mat"), std::string::npos) << allPrinted();
    EXPECT_EQ(point(0.0, 1, 0), 0);  // nothing to write to
    kx_res_close2(1, 0.0);
}

TEST_F(ResultFile, AFailedAppendIsReportedOnceAndEndsTheRows)
{
    const std::string path = work("broken.mat");
    ASSERT_EQ(kx_res_init(path.c_str(), 0), 0);
    EXPECT_EQ(point(0.0, 1, 0), 0);
    // the stream stops taking rows (a full disk)
    FILE* good = block->result.resultFile->file;
    // A stream opened for reading refuses writes, so the next append fails without a full disk
    // being needed.
    block->result.resultFile->file = std::fopen("/dev/null", "rb");
    // Starting from an empty list, the count of 3 belongs to the failing call alone. The later
    // point returns 1 again but adds no message.
    printed().clear();
    EXPECT_EQ(point(0.5, 2, 10, 20), 1);
    EXPECT_EQ(printed().size(), 3u);  // header, text, line end: one message
    EXPECT_EQ(printed()[1].severity, 2);
    EXPECT_EQ(point(0.75, 1, 30), 1);
    EXPECT_EQ(printed().size(), 3u);
    // The real stream goes back before closing, so that the file can be completed and read with
    // its one good row.
    std::fclose(block->result.resultFile->file);
    block->result.resultFile->file = good;
    kx_res_close();
    AtrajObject* t = atrajRead(path.c_str(), 1);
    ASSERT_NE(t, nullptr) << amatError;
    EXPECT_EQ(t->data[1].nrow, 1);
    atrajDelAll(t);
}

TEST_F(ResultFile, RealTimeHook)
{
    int state = 7;
    double tShared = 0;
    const int start = 0, run = 1;
    EXPECT_EQ(kxshared_(&start, &tShared, nullptr), 0);
    // no result file: no row to hand the timer
    EXPECT_EQ(kxshared_(&start, &tShared, &state), 2);
    ASSERT_EQ(kx_res_init(work("shared.mat").c_str(), 0), 0);
    // this build's timer does not start
    EXPECT_EQ(kxshared_(&start, &tShared, &state), 2);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(kxshared_(&run, &tShared, &state), 0);
    EXPECT_EQ(state, 1);
}

TEST_F(ResultFile, Summaries)
{
    // The entries cover a plain tag, a missing one and one of 120 characters. The last points into
    // longTag, which has to outlive the call.
    const char* tags[3] = {"torn.system1", nullptr, nullptr};
    const std::string longTag(120, 't');
    tags[2] = longTag.c_str();
    const int func[3] = {12, 5, 123456789};
    const int jac[3] = {3, -2, -4};
    const int calls[3] = {2, 1, 40};
    kxPrintNonlinearSummaryOf(3, tags, func, jac, calls, 0);
    // Zeroing leaves timers[1] with no calls and no name; it is passed by itself further down,
    // where nothing may be printed.
    ProfilingTimer timers[3] = {};
    timers[0].calls = 4, timers[0].minTime = 1e-6, timers[0].maxTime = 4e-6, timers[0].totalTime = 1e-5;
    timers[0].blockName = "equations";
    timers[2].calls = 2, timers[2].minTime = 3e-6, timers[2].maxTime = 5e-6, timers[2].totalTime = 8e-6;
    timers[2].blockName = "a block with a long name";
    kxPrintTimersOf(timers, 3);
    expectGolden("kxsummaries.txt", allPrinted());
    printed().clear();
    kxPrintTimersOf(timers + 1, 1);  // no calls: nothing
    VrxPrintNonlinearSolverSummary();  // no tags collected: nothing
    EXPECT_EQ(allPrinted(), "");
}

}  // namespace
}  // namespace kxtest
