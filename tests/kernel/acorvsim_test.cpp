// The simulator input file: reading the five versions into a record filled
// from the test block, the writers, refusals and the column classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "acorvsim.h"
#include "amat.h"
#include "stored_matrices.h"
#include "test_block_support.h"

using kxtest::allPrinted;
using kxtest::printed;

namespace {

// Checks how simulator input files are read into a record, written back, copied and refused. Tests
// on the fixture start from a record filled with the test block's variables and read stored files
// over it; the others write small files to the work directory and read them at once. A read into a
// given record returns that same pointer, while a read with null allocates a record that the test
// must release. A refused read returns null and leaves its reason in amatError, which the
// assertions print or search.
std::string input(const char* name) { return std::string(VRX_TEST_DATA) + "/kernel/input/" + name; }

std::string work(const std::string& name) { return std::string(VRX_TEST_WORK) + "/" + name; }

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before a reader opens it. Binary mode keeps the line feeds as they are.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A record filled from the declared block, as an instance fills it.
class InputFile : public kxtest::DeclaredTestBlock {
protected:
    // The base class goes first because it provides the block used below, and acorvsimInit goes
    // before the assignments because it would overwrite them.
    void SetUp() override
    {
        DeclaredTestBlock::SetUp();
        acorvsimInit(&record);
        int np, nx, ny, nu, nw, nsp;
        AcorvsimInitialEntry* data = nullptr;
        // The names are returned and the counts and entries come back through the pointers. The
        // cast only fits the record's non-const member type; the arrays stay the kernel's.
        record.initialName = const_cast<char**>(kxInitialGetName(&np, &nx, &ny, &nu, &nw, &nsp, &data));
        record.initialDescription = const_cast<char**>(kxInitialGetDesc());
        record.initialData = data;
        record.np = record.ndp = np;
        record.nx = nx;
        record.ny = ny;
        record.nu = nu;
        record.nw = nw;
        record.ni = block->addInfo.nInitial;
        // Messages printed during the set-up are dropped, so that the tests can compare the whole
        // printed text with what their own read produced.
        printed().clear();
    }
    void TearDown() override
    {
        // Only the time grid is freed. The names, descriptions and entries were borrowed from the
        // kernel in SetUp(), so acorvsimDel is not used on this record.
        std::free(record.tgrid);
        DeclaredTestBlock::TearDown();
    }
    // Looks a variable up by name and gives a reference into the live record, so a call after a
    // further read sees the new values.
    const AcorvsimInitialEntry& entry(const char* name)
    {
        for (int i = 0; i < record.ni; ++i)
            if (std::string(record.initialName[i]) == name) return record.initialData[i];
        ADD_FAILURE() << name;
        // ADD_FAILURE marks the test as failed but does not end it, so a valid reference is still
        // needed; the first entry serves.
        return record.initialData[0];
    }
    AcorvsimRecord record;
};

}  // namespace

TEST_F(InputFile, Version10)
{
    // These values are set by hand before the read so that the checks below can tell a kept value
    // from one the reader put there.
    record.fexcep = 0;
    record.tscale = 3;
    record.shared = 2;
    record.memkey = 5;
    record.la = 0;
    record.lres = 0;
    record.lshare = 1;
    // The same pointer must come back, which shows that the given record was filled and no new one
    // allocated.
    ASSERT_EQ(acorvsimRead(input("kxin10.txt").c_str(), &record), &record) << amatError;
    EXPECT_EQ(record.StartTime, 0.5);
    EXPECT_EQ(record.nInterval, 30);
    EXPECT_EQ(record.Algorithm, 4);
    EXPECT_EQ(record.MaxFixedStep, 0.0);
    EXPECT_EQ(record.grid, 3);
    EXPECT_EQ(record.teps, 1e-13);
    EXPECT_EQ(record.delaym, 1e-5);
    // rows a version-1.0 file does not have keep the record's values
    EXPECT_EQ(record.fexcep, 0);
    EXPECT_EQ(record.tscale, 3.0);
    EXPECT_EQ(record.shared, 2);
    EXPECT_EQ(record.memkey, 5);
    EXPECT_EQ(record.la, 0);
    EXPECT_EQ(record.lres, 0);
    EXPECT_EQ(record.lshare, 1);
    EXPECT_EQ(record.lprec, 1);
    EXPECT_EQ(record.lperf, 1);
    EXPECT_EQ(record.levent, 1);
    EXPECT_EQ(record.lform, 0);
    EXPECT_EQ(entry("k").value, 2.0);
    EXPECT_EQ(entry("x1").value, 0.5);
    EXPECT_EQ(entry("x2").value, 0.25);
    EXPECT_EQ(entry("x2").kind, 0);
    // A file whose names all belong to the model must be read without a message.
    EXPECT_TRUE(printed().empty()) << allPrinted();
}

TEST_F(InputFile, Version11)
{
    // The three switches are preset to show both outcomes: la stays 0, while lres goes from 0 to 1
    // and levent from 1 to 0 through the file.
    record.la = 0;
    record.lres = 0;
    record.levent = 1;
    ASSERT_EQ(acorvsimRead(input("kxin11.txt").c_str(), &record), &record) << amatError;
    // A name that the model does not have is skipped with a message and does not make the read
    // fail. The whole text is compared, so a second message would fail the test.
    EXPECT_EQ(allPrinted(), "... parameter \"zz\" in file \"" + input("kxin11.txt") +
                                "\" ignored (not in model).\n");
    EXPECT_EQ(entry("k").value, 3.0);
    EXPECT_EQ(entry("x2").value, 7.0);
    EXPECT_EQ(record.fexcep, 0);
    EXPECT_EQ(record.tscale, 2.0);
    EXPECT_EQ(record.shared, 5);
    EXPECT_EQ(record.memkey, 77);
    EXPECT_EQ(record.la, 0);
    EXPECT_EQ(record.lperf, 1);
    EXPECT_EQ(record.levent, 0);
    EXPECT_EQ(record.lres, 1);
    EXPECT_EQ(record.lform, 0);
}

TEST_F(InputFile, Versions12And13)
{
    ASSERT_EQ(acorvsimRead(input("kxin12.txt").c_str(), &record), &record) << amatError;
    EXPECT_EQ(entry("x2").value, 1.5);
    EXPECT_EQ(entry("x2").kind, 2);
    EXPECT_EQ(entry("x2").weight, 0.5);
    EXPECT_EQ(entry("x2").maximum, 2.0);
    EXPECT_EQ(entry("x2").category, 2);
    EXPECT_EQ(entry("u").value, 0.75);
    EXPECT_EQ(entry("u").category, 5);  // category stays the record's
    EXPECT_NE(allPrinted().find("... initial variable \"nothere\""), std::string::npos);
    // This read goes over the record that the 1.2 file has already changed, not over a fresh one.
    ASSERT_EQ(acorvsimRead(input("kxin13.txt").c_str(), &record), &record) << amatError;
    EXPECT_EQ(record.MaxFixedStep, 0.01);
    EXPECT_EQ(record.Algorithm, 11);
    EXPECT_EQ(entry("y1").kind, 1);
    EXPECT_EQ(entry("y1").value, 4.0);
    EXPECT_EQ(entry("der(x1)").kind, 3);
}

TEST_F(InputFile, Version14AndItsRoundTrip)
{
    ASSERT_EQ(acorvsimRead(input("kxin14.txt").c_str(), &record), &record) << amatError;
    EXPECT_EQ(record.StopTime, 5.0);
    EXPECT_EQ(record.Tolerance, 1e-6);
    EXPECT_EQ(record.grid, 2);
    EXPECT_EQ(record.hmax, 0.1);
    EXPECT_EQ(record.lprec, 1);
    EXPECT_EQ(record.la, 0);
    EXPECT_EQ(record.lform, 0);
    // Asserted rather than expected, because the next line indexes the grid and must not run on a
    // shorter one.
    ASSERT_EQ(record.ntgrid, 3);
    EXPECT_EQ(record.tgrid[2], 5.0);
    EXPECT_EQ(entry("k").value, 4.0);
    EXPECT_EQ(entry("k").kind, 3);
    EXPECT_EQ(entry("k").minimum, 1.0);
    EXPECT_STREQ(record.initialDescription[1], "from the file");
    EXPECT_STREQ(record.initialDescription[0], "decay rate [1/s]");  // not a string parameter

    // Format 0 writes text and 1 writes binary; both must give the same record back.
    for (int format : {0, 1}) {
        const std::string path = work(format ? "kernel_round.mat" : "kernel_round.txt");
        ASSERT_EQ(acorvsimWrite(path.c_str(), format, "Generated by Corvsim", &record), 0)
            << amatError;
        // Read with null, so names and values can come only from the written file and not from the
        // block.
        AcorvsimRecord* back = acorvsimRead(path.c_str(), nullptr);
        ASSERT_NE(back, nullptr) << amatError;
        EXPECT_EQ(back->StopTime, record.StopTime);
        EXPECT_EQ(back->hmax, record.hmax);
        EXPECT_EQ(back->memkey, record.memkey);
        EXPECT_EQ(back->lprec, record.lprec);
        EXPECT_EQ(back->la, record.la);
        // Asserted because the loop below indexes both records with this count.
        ASSERT_EQ(back->ni, record.ni);
        for (int i = 0; i < back->ni; ++i) {
            EXPECT_STREQ(back->initialName[i], record.initialName[i]);
            EXPECT_EQ(back->initialData[i].value, record.initialData[i].value);
            EXPECT_EQ(back->initialData[i].kind, record.initialData[i].kind);
            EXPECT_EQ(back->initialData[i].category, record.initialData[i].category);
            EXPECT_EQ(back->initialData[i].baseType, record.initialData[i].baseType);
            // an empty text comes back as none
            const char* d = back->initialDescription[i];
            EXPECT_STREQ(d ? d : "", record.initialDescription[i]);
        }
        // One parameter, two states and two outputs must be found again without a model to supply
        // the counts.
        EXPECT_EQ(back->np, 1);
        EXPECT_EQ(back->nx, 2);
        EXPECT_EQ(back->ny, 2);
        AcorvsimRecord* copy = acorvsimCopy(back);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->initialName[3], back->initialName[3]);
        // Equal text at a different address: the copy owns its own strings, which is why both
        // records can be released separately below.
        EXPECT_NE(copy->initialName[3], back->initialName[3]);
        // Preset to 0, so that the 1.0 expected below must have been written by the call.
        double scales[2] = {0, 0};
        acorvsimXscale(copy, scales);
        EXPECT_EQ(scales[0], 1.0);
        for (AcorvsimRecord* r : {back, copy}) {
            // acorvsimDel releases what the record holds but not the record itself, so free
            // follows it; the other order would read freed memory.
            acorvsimDel(r);
            std::free(r);
        }
    }
    // The text form carries the comments.
    const std::string text = kxtest::readFile(work("kernel_round.txt"));
    // The text is searched for exact line breaks and padding, so a change to the writer's comment
    // layout shows up here even when the numbers still read back.
    EXPECT_NE(text.find("\n#    Experiment parameters\ndouble experiment(7,1)\n"), std::string::npos);
    EXPECT_NE(text.find("   # Time at which integration starts\n" + std::string(27, ' ') +
                        "# (and linearization and trimming time)\n"),
              std::string::npos);
    EXPECT_NE(text.find("# Integration algorithm as integer (1...28)"), std::string::npos);
    EXPECT_NE(text.find(std::string(27, ' ') + "#  1 | deabm  |  ode |   no  |  1-12  |  yes  |   no  |"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string(27, ' ') + "#>=14| others |  ode |yes/no |  2-5   |   yes |  yes  |"),
              std::string::npos);
    EXPECT_NE(text.find(std::string(25, ' ') + "# 0/1 do not/store a  (alias     signals)"),
              std::string::npos);
    EXPECT_NE(text.find("   # der(x2)\n"), std::string::npos);
    EXPECT_NE(text.find("# Matrix with 6 columns defining the initial value calculation\n"),
              std::string::npos);
    // An independent reader takes the binary form.
    const std::string check = std::string(VRX_PYTHON) + " -c \"import scipy.io as s; m = "
                              "s.loadmat('" + work("kernel_round.mat") + "'); "
                              "assert m['experiment'].shape == (7, 1); "
                              "assert m['initialValue'].shape == (10, 6); "
                              "assert m['experiment'][1][0] == 5.0\"";
    // The first command succeeds only where Python can import scipy; elsewhere the check is
    // skipped and does not fail. The shapes in the check would expose swapped rows and columns.
    if (std::system((std::string(VRX_PYTHON) + " -c 'import scipy' 2>/dev/null").c_str()) == 0) {
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
}

TEST_F(InputFile, OldWriterSelectsParametersAndStatesByCategory)
{
    // Used for its side effect alone: it fails the test if the block has no x1.
    entry("x1");
    const std::string path = work("kernel_old.txt");
    ASSERT_EQ(acorvsimWriteOld(path.c_str(), 0, "Generated by Corvsim", &record), 0) << amatError;
    const std::string text = kxtest::readFile(path);
    EXPECT_NE(text.find("char Aclass(3,20)\nAcorvsim\n1.1\n"), std::string::npos) << text;
    // The old layout has 6 experiment rows where the 1.4 writer above produces 7.
    EXPECT_NE(text.find("double experiment(6,1)"), std::string::npos);
    EXPECT_NE(text.find("int settings(12,1)"), std::string::npos);
    // The dimensions show the selection: one row for the parameter k, and below it two rows for
    // the states x1 and x2, out of all the record's variables.
    EXPECT_NE(text.find("char param_names(1,1)\nk\n"), std::string::npos);
    EXPECT_NE(text.find("char x_names(2,2)\nx1\nx2\n"), std::string::npos);
    EXPECT_NE(text.find("# nx       number of state variables"), std::string::npos);
    EXPECT_NE(text.find("(1...14)"), std::string::npos);
    // The algorithm table of the old form ends at 14, so the ">=14| others" row checked for the
    // 1.4 writer must be absent.
    EXPECT_EQ(text.find("others"), std::string::npos);
    EXPECT_NE(text.find("0/1 do not/store protected signals"), std::string::npos);
    AcorvsimRecord* back = acorvsimRead(path.c_str(), nullptr);
    ASSERT_NE(back, nullptr) << amatError;
    EXPECT_EQ(back->ni, 5);  // k, x1, x2 and two unnamed derivatives
    // Entry 3 is the first after k, x1 and x2, so it is the first derivative; it has a category
    // but an empty name.
    EXPECT_EQ(back->initialData[3].category, 3);
    EXPECT_STREQ(back->initialName[3], "");
    // Written as 1.4, the unnamed derivatives are left out.
    ASSERT_EQ(acorvsimWrite(work("kernel_old14.txt").c_str(), 0, "x", back), 0);
    AcorvsimRecord* again = acorvsimRead(work("kernel_old14.txt").c_str(), nullptr);
    ASSERT_EQ(again, nullptr);  // three states' worth without derivatives is refused
    EXPECT_NE(std::string(amatError).find("number of states (=2) is not equal to number of state "
                                          "derivatives (=0)"),
              std::string::npos)
        << amatError;
    // Only this record needs releasing, since the second read was refused and returned null.
    acorvsimDel(back);
    std::free(back);
}

namespace {

// Builds the header that the small files share: a class matrix of three rows, 8 characters wide to
// fit "Acorvsim", with the version in its second row. The blank line separates it from the
// matrices in body.
std::string file(const std::string& version, const std::string& body)
{
    return "#1\nchar Aclass(3,8)\nAcorvsim\n" + version + "\nx\n\n" + body;
}

// Builds a name matrix v0, v1, ... and the value matrix that goes with it. The width of 2 holds
// names up to v9, so n may be at most 10, and rows must contain n rows of six numbers.
std::string initial(const std::string& rows, int n)
{
    std::string names;
    for (int i = 0; i < n; ++i) names += "v" + std::to_string(i) + "\n";
    return "char initialName(" + std::to_string(n) + ",2)\n" + names + "\ndouble initialValue(" +
           std::to_string(n) + ",6)\n" + rows;
}

}  // namespace

TEST(InputFileRefusals, VersionsRowsAndColumns)
{
    // Each case pairs a file with a fragment of the message it must cause. The type columns are
    // rounded before they are checked: -0.5 is reported as -1 and refused, whereas the test of the
    // columns below has -0.4 accepted as 0.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {file("1.5", ""), "Wrong version number \"1.5\""},
        {file("1.40", ""), "Wrong version number \"1.40\""},
        {file("1.2", "double experiment(7,1)\n0\n1\n0\n1\n1\n0\n8\n"),
         "has 7 instead of 6 rows (file version number < 1.3)"},
        {file("1.4", initial("1 0 0 0 7 0\n", 1)), "wrong variable type (= 7) in row 1"},
        {file("1.4", initial("1 0 0 0 0 0\n", 1)), "wrong variable type (= 0) in row 1"},
        {file("1.4", initial("1 0 0 0 -0.5 0\n", 1)), "wrong variable type (= -1) in row 1"},
        {file("1.4", initial("1 0 0 0 1 -0.5\n", 1)), "wrong variable base type (= -1) in row 1"},
        {file("1.4", initial("1 0 0 0 nan 0\n", 1)), "wrong variable type"},
        {file("1.4", "double initialValue(1,6)\n1 0 0 0 1 0\n"), "initialName"},
        {file("1.4", "double other(1,1)\n1\n"), "Matrix \"other\" is not expected"},
        {file("1.1", "char param_names(2,1)\na\nb\n\ndouble param(1,1)\n1\n"),
         "row dimension does not agree"},
    };
    for (const auto& c : cases) {
        // The cases share one path, so each file replaces the one before.
        const std::string path = work("kernel_refused.txt");
        writeText(path, c.text);
        AcorvsimRecord* r = acorvsimRead(path.c_str(), nullptr);
        EXPECT_EQ(r, nullptr) << c.text;
        EXPECT_NE(std::string(amatError).find(c.message), std::string::npos)
            << c.text << "\n" << amatError;
        // Reached with a record only if a file was wrongly accepted; the expectations above do not
        // stop the loop, so it is released here.
        if (r) acorvsimDel(r), std::free(r);
    }
}

TEST(InputFileColumns, WeightsCategoriesAndBaseTypes)
{
    // Each row probes one boundary. In the first column both tiny values count as zero and give
    // kind 1, 0.5 is a weight and gives kind 2, -1 and -1.5 give kind 0, and -1.6 and -2 give kind
    // 3. In the fifth column 2.4 becomes category 2 and 2.5 becomes 3.
    const std::string rows =
        "1e-15  1 0 0 1 0\n"
        "-1e-15 1 0 0 1 0\n"
        "0.5    1 0 0 1 0\n"
        "-1     1 0 0 1 0\n"
        "-1.5   1 0 0 1 0\n"
        "-1.6   1 0 0 1 0\n"
        "-2     1 0 0 1 0\n"
        "0      1 0 0 2.4 -0.4\n"
        "0      1 0 0 2.5 2\n"
        "0      1 0 0 8 539\n";
    const std::string path = work("kernel_columns.txt");
    writeText(path, file("1.4", initial(rows, 10)));
    AcorvsimRecord* r = acorvsimRead(path.c_str(), nullptr);
    ASSERT_NE(r, nullptr) << amatError;
    const int kinds[] = {1, 1, 2, 0, 0, 3, 3, 1, 1, 1};
    const int categories[] = {1, 1, 1, 1, 1, 1, 1, 2, 3, 8};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r->initialData[i].kind, kinds[i]) << i;
        EXPECT_EQ(r->initialData[i].category, categories[i]) << i;
    }
    // A positive first column does two jobs: it selects kind 2 and is itself kept as the weight.
    EXPECT_EQ(r->initialData[2].weight, 0.5);
    EXPECT_EQ(r->initialData[7].baseType, 0);
    EXPECT_EQ(r->initialData[9].baseType, 539);
    // The counts follow the categories: the first seven rows have category 1 and are parameters,
    // and only the row with 2.4 counts as a state.
    EXPECT_EQ(r->np, 7);
    EXPECT_EQ(r->nx, 1);
    // The file has no description matrix, so the pointer stays null instead of naming empty texts.
    EXPECT_EQ(r->initialDescription, nullptr);
    acorvsimDel(r);
    std::free(r);
    // A file of only the class matrix: the defaults, or a record unchanged.
    writeText(path, file("1.4", ""));
    r = acorvsimRead(path.c_str(), nullptr);
    ASSERT_NE(r, nullptr) << amatError;
    EXPECT_EQ(r->nInterval, 100);
    EXPECT_EQ(r->Tolerance, 1e-4);
    EXPECT_EQ(r->Algorithm, 8);
    EXPECT_EQ(r->dense, 3);
    EXPECT_EQ(r->eviter, 20);
    EXPECT_EQ(r->memkey, 2473);
    EXPECT_EQ(r->eveps, 1e-10);
    EXPECT_EQ(r->delaym, 1e-6);
    EXPECT_EQ(r->teps, 2e-14);
    EXPECT_EQ(r->pdebug, 100);
    EXPECT_EQ(r->lform, 1);
    // A value that differs from the default, so the next read would show if defaults were applied
    // to a given record.
    r->StopTime = 9;
    EXPECT_EQ(acorvsimRead(path.c_str(), r), r);
    EXPECT_EQ(r->StopTime, 9.0);
    acorvsimDel(r);
    std::free(r);
    EXPECT_EQ(acorvsimGetScale(5, 1, 0), 1.0);
    // A negative third argument comes back as its magnitude, here -3 as 3, and a positive one
    // unchanged.
    EXPECT_EQ(acorvsimGetScale(0, 0, -3), 3.0);
    EXPECT_EQ(acorvsimGetScale(0, 0, 2.5), 2.5);
    // The three calls must accept null; a crash here would be the failure.
    acorvsimInit(nullptr);
    acorvsimDel(nullptr);
    EXPECT_EQ(acorvsimCopy(nullptr), nullptr);
}

TEST(InputFileShared, HardwareClockWithSharedMemoryStoresTheShareFile)
{
    std::string method = "double method(27,1)\n";
    // One number per row: 5 in row 1, 2 in row 26 and 0 in the other 25.
    for (int i = 1; i <= 27; ++i) method += i == 1 ? "5\n" : i == 26 ? "2\n" : "0\n";
    const std::string path = work("kernel_shared.txt");
    for (const char* version : {"1.0", "1.1"}) {
        writeText(path, file(version, method));
        AcorvsimRecord r;
        acorvsimInit(&r);
        // Cleared first, so a 1 afterwards can only come from the read.
        r.lshare = 0;
        ASSERT_EQ(acorvsimRead(path.c_str(), &r), &r) << amatError;
        // The same method matrix sets lshare in a 1.1 file and leaves it alone in a 1.0 file.
        EXPECT_EQ(r.lshare, std::string(version) == "1.1" ? 1 : 0) << version;
        // This record lives on the stack, so its contents are released but the record itself is
        // not freed.
        acorvsimDel(&r);
    }
}

namespace {

// One group of matrices of an input file and where its numbers land.
struct StoredGroup {
    // The matrix name as it appears in the trace and in the expected error text, so it must equal
    // the name in numbers.
    const char* what;
    const char* version;
    std::vector<kxtest::StoredMatrix> names;  // the matrices of names it needs
    kxtest::StoredMatrix numbers;
    // Collects the numbers from the record in the order in which the file stores them, so that the
    // two lists can be compared directly.
    std::vector<double> (*read)(const AcorvsimRecord&);
    int unread;  // leading numbers that read() does not give back
};

// Integer members are widened to double so that the seven rows fit one list; their order is that
// of the matrix rows.
std::vector<double> experimentOf(const AcorvsimRecord& r)
{
    return {r.StartTime, r.StopTime, r.Increment, static_cast<double>(r.nInterval), r.Tolerance,
            r.MaxFixedStep, static_cast<double>(r.Algorithm)};
}

std::vector<double> settingsOf(const AcorvsimRecord& r)
{
    return {static_cast<double>(r.lprec), static_cast<double>(r.lx), static_cast<double>(r.lxd)};
}

std::vector<double> tgridOf(const AcorvsimRecord& r) { return std::vector<double>(r.tgrid, r.tgrid + r.ntgrid); }

// Columns 2 to 6 of the initial values (column 1 gives the kind and the
// weight).
std::vector<double> initialOf(const AcorvsimRecord& r)
{
    std::vector<double> out;
    // The outer loop runs over the members and the inner one over the rows, which gives column
    // order: for the two rows used below, 1.25 and -7.5 come first, then -1 and 0, then 3 and
    // 0.75.
    for (double AcorvsimInitialEntry::*field :
         {&AcorvsimInitialEntry::value, &AcorvsimInitialEntry::minimum, &AcorvsimInitialEntry::maximum})
        for (int i = 0; i < r.ni; ++i) out.push_back(r.initialData[i].*field);
    for (int i = 0; i < r.ni; ++i) out.push_back(r.initialData[i].category);
    for (int i = 0; i < r.ni; ++i) out.push_back(r.initialData[i].baseType);
    return out;
}

std::vector<double> parametersOf(const AcorvsimRecord& r)
{
    std::vector<double> out;
    // Relies on the parameters being the first np entries of the record.
    for (int i = 0; i < r.np; ++i) out.push_back(r.initialData[i].value);
    return out;
}

}  // namespace

// The record is read as doubles whatever numbers the file stores: integers
// and floats are converted, and a matrix of text where numbers belong is
// refused with its name, in both encodings. Settings, read as integers, take
// any numbers as well.
TEST(InputFileTypes, NumbersAreTakenAsTheFileStoresThem)
{
    using kxtest::StoredMatrix;
    const StoredMatrix names{"initialName", charMatrix, 2, 0, {}, {"p", "y"}};
    // rows (0.5, 1.25, -1, 3, 1, 0) and (-1, -7.5, 0, 0.75, 4, 2), column by column
    const std::vector<double> initial = {0.5, -1, 1.25, -7.5, -1, 0, 3, 0.75, 1, 4, 0, 2};
    // The initial values need a name matrix beside them, and param belongs to the 1.1 layout with
    // its own names. Only the initial values skip numbers: the first column of their two rows, 0.5
    // and -1.
    const StoredGroup groups[] = {
        {"experiment", "1.4", {}, {"experiment", 0, 7, 1, {0.5, 2.5, 0.25, 4, 0.125, 0.0625, 8}, {}}, experimentOf, 0},
        {"settings", "1.4", {}, {"settings", 0, 3, 1, {1, 0, 1}, {}}, settingsOf, 0},
        {"tgrid", "1.4", {}, {"tgrid", 0, 3, 1, {0, 0.75, 2.5}, {}}, tgridOf, 0},
        {"initialValue", "1.4", {names}, {"initialValue", 0, 2, 6, initial, {}}, initialOf, 2},
        {"param", "1.1", {{"param_names", charMatrix, 2, 0, {}, {"a", "b"}}}, {"param", 0, 2, 1, {1.5, -3.25}, {}},
         parametersOf, 0},
    };
    const std::string path = work("kernel_types.mat");
    for (const StoredGroup& g : groups) {
        for (int type : {integerMatrix, realMatrix, doubleMatrix, charMatrix}) {
            for (int format : {0, 1}) {
                SCOPED_TRACE(std::string(g.what) + " stored as " + kxtest::typeName(type) +
                             (format ? ", binary" : ", text"));
                // Copied, because the type is changed below and the group is used again for the
                // other types and formats.
                std::vector<StoredMatrix> matrices = g.names;
                matrices.push_back(g.numbers);
                // Only the matrix of numbers, which is the last, changes its type; the matrices of
                // names stay text.
                matrices.back().type = type;
                ASSERT_TRUE(kxtest::writeStored(path, format, "Acorvsim", g.version, matrices)) << amatError;
                AcorvsimRecord* r = acorvsimRead(path.c_str(), nullptr);
                if (type == charMatrix) {
                    EXPECT_EQ(r, nullptr);
                    const std::string text = amatError;
                    // The opening parenthesis ends the name, so a longer matrix name starting the
                    // same way would not match.
                    EXPECT_NE(text.find("Error when reading matrix \"" + std::string(g.what) + "("),
                              std::string::npos)
                        << text;
                    EXPECT_NE(text.find("and not of type \"char\""), std::string::npos) << text;
                }
                else {
                    ASSERT_NE(r, nullptr) << amatError;
                    // The expected numbers go through the same storage conversion, since an
                    // integer matrix cannot hold 0.5. The fractions in the groups are exact in
                    // binary, so float storage loses nothing and plain equality is enough.
                    std::vector<double> expected = kxtest::storedAs(type, g.numbers.values);
                    // For the initial values this drops 2 of 12 numbers and leaves the 10 that
                    // initialOf() returns.
                    expected.erase(expected.begin(), expected.begin() + g.unread);
                    EXPECT_EQ(g.read(*r), expected);
                }
                if (r) acorvsimDel(r), std::free(r);
            }
        }
    }
}
