// The variable directory, the block utility's declarations and the variable
// access, driven through the test block's declaration pass and directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernelblock.h"
#include "test_block_support.h"
#include "kxadd.h"
#include "kxblock5.h"
#include "kxuse1.h"
#include "rsyaux.h"

using kxtest::allPrinted;
using kxtest::printed;

namespace {

// The tests on this fixture share one directory of 14 entries: 0 is Time, 1 and 2 the parameters k
// and label, 3 to 9 the signals x1, x2, u, y1, y2, z and w, 10 and 11 the derivatives, 12 and 13
// the aliases. Literal entry numbers below depend on that order.
class TestBlockDeclared : public kxtest::DeclaredTestBlock {};

}  // namespace

TEST_F(TestBlockDeclared, DirectoryInDeclarationOrder)
{
    EXPECT_GE(kernelblockDeclarationPasses(), 1);
    EXPECT_TRUE(printed().empty()) << allPrinted();
    EXPECT_EQ(names(), (std::vector<std::string>{"Time", "k", "label", "x1", "x2", "u", "y1", "y2",
                                                 "z", "w", "der(x1)", "der(x2)", "minus_x1",
                                                 "y1copy"}));
    EXPECT_STREQ(block->addInfo.entries[0].description, "Time in [s]");
    // Kind and zero-based index expected for each name. z is found under kind 0 at index 5, its
    // position after two states, one input and two outputs. The string parameter gives kind -1
    // with index 0, while alias names and unknown names give -1 for both.
    const struct {
        const char* name;
        int kind;
        int index;
    } lookups[] = {{"x1", 0, 0}, {"x2", 0, 1}, {"u", 1, 0}, {"y2", 2, 1}, {"z", 0, 5},
                   {"w", 4, 0},  {"der(x2)", 5, 1}, {"k", 6, 0}, {"label", -1, 0},
                   {"minus_x1", -1, -1}, {"nothing", -1, -1}};
    for (const auto& l : lookups) {
        // 9 is not an expected result, so an output the lookup fails to write shows up as a
        // mismatch.
        int kind = 9;
        int index = 9;
        getVariableIndex(l.name, &kind, &index);
        EXPECT_EQ(kind, l.kind) << l.name;
        EXPECT_EQ(index, l.index) << l.name;
    }
    int kind = 9, index = 9, sign = 9;
    // Unlike getVariableIndex, this lookup ignores blanks and follows aliases: "minus _ x1"
    // resolves to kind 0, index 0, which is x1, with the sign carried separately.
    getVariableAllIndex("minus _ x1", &kind, &index, &sign);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(sign, -1);
    getVariableAllIndex("y1copy", &kind, &index, &sign);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(sign, 1);
    // The argument is the number of leading names to skip: with 1 the list starts at x2, so u is
    // at 1 and y2 at 3. The caller owns the returned array and releases it with free.
    const char** xuy = aadcs_getXUYname2(1);
    ASSERT_NE(xuy, nullptr);
    EXPECT_STREQ(xuy[0], "x2");
    EXPECT_STREQ(xuy[1], "u");
    EXPECT_STREQ(xuy[3], "y2");
    std::free(xuy);
    const char** parameters = aadcp_getPname();
    EXPECT_STREQ(parameters[0], "k");
    std::free(parameters);
    EXPECT_STREQ(aadcs_getXnamei(1), "x2");
    // For this index past the two states a name is made up from the one-based number, 7 giving
    // "x[8]". The input getter returns null past its end instead.
    EXPECT_STREQ(aadcs_getXnamei(7), "x[8]");
    EXPECT_STREQ(aadcs_getUnamei(0), "u");
    EXPECT_EQ(aadcs_getUnamei(1), nullptr);
    EXPECT_EQ(aadcs_getNrUname(), 1);
    const char* name = nullptr;
    int type = -1, stored = -1;
    kxGetVariableData(2, &name, &kind, &type, &index, &sign, &stored);
    EXPECT_STREQ(name, "label");
    // 539 & 3 is 3, so the type reported here is just the low two bits of the number.
    EXPECT_EQ(type, 539 & 3);
    EXPECT_EQ(stored, 1);
    // An entry number past the end leaves the outputs as they were, so a caller cannot detect the
    // failure from the returned name.
    kxGetVariableData(99, &name, &kind, &type, &index, &sign, &stored);
    EXPECT_STREQ(name, "label");  // untouched
    // The parameter arrays exist; the element count is recorded.
    EXPECT_EQ(block->ndp, 1);
    EXPECT_NE(block->dpIndex, 0);
}

TEST_F(TestBlockDeclared, InitialValueTables)
{
    const KxAddInfo& a = block->addInfo;
    // States count twice because each has a start value row and a derivative row: 2 * 2 + 1 + 2 +
    // 1 + 1 + 1 = 10. Time, z and the aliases have no row.
    EXPECT_EQ(a.nInitial, 2 * KERNELBLOCK_NX + KERNELBLOCK_NP + KERNELBLOCK_NY + KERNELBLOCK_NU +
                              KERNELBLOCK_NW + KERNELBLOCK_NSP);
    const std::vector<std::string> expectedNames = {"k", "label", "x1", "x2", "u", "y1",
                                                    "y2", "w", "der(x1)", "der(x2)"};
    // These category codes differ from the kinds returned by getVariableIndex: x1 is category 2
    // here but kind 0 there, and a derivative is category 3 but kind 5.
    const int categories[] = {1, 8, 2, 2, 5, 4, 4, 6, 3, 3};
    const int kinds[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    ASSERT_EQ(a.nInitial, 10);
    for (int i = 0; i < a.nInitial; ++i) {
        EXPECT_EQ(a.initialNames[i], expectedNames[i]);
        EXPECT_EQ(a.initialData[i].category, categories[i]) << i;
        EXPECT_EQ(a.initialData[i].kind, kinds[i]) << i;
    }
    // The category is 2 and the element number is one-based, so this reaches x2. Its row is 3,
    // since k, label and x1 take rows 0 to 2.
    blo3val(2, 2, 2, 0.25, -1, 1, 3);
    EXPECT_EQ(a.initialData[3].value, 0.25);
    EXPECT_EQ(a.initialData[3].kind, 2);
    EXPECT_EQ(a.initialData[3].weight, 1.0);
    EXPECT_EQ(a.initialData[3].nominal, 3);
    blo3val(8, 1, 1, 7, 0, 0, 0);  // string parameters have no kind: refused
    blo3val(7, 1, 1, 7, 0, 0, 0);
    // Row 1 belongs to label; neither refused call may have left its 7 there.
    EXPECT_EQ(a.initialData[1].value, 0.0);
    const double derivatives[2] = {-1.5, 0.5};
    // The two values land in the last rows, 8 and 9, in state order, behind the rows of the other
    // categories.
    kxInitialSetInitialDerivatives(derivatives);
    EXPECT_EQ(a.initialData[8].value, -1.5);
    EXPECT_EQ(a.initialData[9].value, 0.5);
    int np, nx, ny, nu, nw, nsp;
    AcorvsimInitialEntry* data = nullptr;
    // The returned pointers are the block's own tables, not copies, so writing through them
    // changes the block.
    EXPECT_EQ(kxInitialGetName(&np, &nx, &ny, &nu, &nw, &nsp, &data), a.initialNames);
    EXPECT_EQ(data, a.initialData);
    // The sum is 8 and not 10 because the two derivative rows have no count of their own; they are
    // covered by nx.
    EXPECT_EQ(nx + np + ny + nu + nw + nsp, 8);
    // A second build keeps the tables.
    EXPECT_EQ(kxInitialNameInit(), 0);
    EXPECT_EQ(a.initialData[8].value, -1.5);
}

TEST_F(TestBlockDeclared, EnumerationAndSearch)
{
    ThreadCorvsimSimulator* instance = block.get();
    VariableInfo info{};
    int cursor = 0;
    int count = 0;
    while (CorvsimEnumerateVariables(instance, &info, &cursor)) ++count;
    // The 14 directory entries less the two aliases; Time, label and z are included.
    EXPECT_EQ(count, 12);
    cursor = 0;
    const char* alias = nullptr;
    int sign = 0;
    // The cursor goes back to 0 before each new enumeration, since the calls advance it and would
    // otherwise carry on from where the last one ended.
    ASSERT_EQ(CorvsimEnumerateAliases(instance, &info, &alias, &sign, &cursor), 1);
    EXPECT_STREQ(alias, "minus_x1");
    EXPECT_STREQ(info.name, "x1");
    EXPECT_EQ(sign, -1);
    cursor = 0;
    std::vector<std::string> all;
    // The alias pointer doubles as the entry's type: null for a plain variable, otherwise the
    // alias name, with info describing the variable it refers to.
    while (CorvsimEnumerateAll(instance, &info, &alias, &sign, &cursor))
        all.push_back(alias ? std::string(alias) + "->" + info.name : info.name);
    EXPECT_EQ(all.back(), "y1copy->y1");
    EXPECT_EQ(all.size(), 14u);
    ASSERT_EQ(CorvsimFindVariableByName(instance, "y2", &info), 1);
    EXPECT_EQ(info.category, 4);
    EXPECT_EQ(info.index, 1);
    // The search by name covers variables and not aliases, so minus_x1 is not found although it is
    // in the directory.
    EXPECT_EQ(CorvsimFindVariableByName(instance, "minus_x1", &info), 0);
    EXPECT_STREQ(CorvsimVariablesName(instance, 3, 1), "der(x2)");
    EXPECT_EQ(CorvsimVariablesName(instance, 3, 2), nullptr);
    // Indexed by category. Derivatives (3) and string parameters (8) report 0 here even though the
    // directory holds such entries, so these counts do not bound the names that
    // CorvsimVariablesName can return.
    const int nr[] = {0, 1, 2, 0, 2, 1, 1, 0, 0};
    for (int category = 0; category <= 8; ++category)
        EXPECT_EQ(CorvsimVariablesNr(instance, category), nr[category]) << category;
    EXPECT_STREQ(CorvsimVariableDescription(instance, 2, 1), "integral of u");
    // A slot of another category falls back to the n-th of the category.
    EXPECT_STREQ(CorvsimVariableDescription2(instance, 2, 0, 6), "decaying state");
    EXPECT_STREQ(CorvsimVariableDescription2(instance, 5, 0, 6), "input");
    EXPECT_STREQ(CorvsimVariableDescription2(instance, 7, 1, -1), "copy of y1");
    EXPECT_EQ(CorvsimEnumerateVariables(nullptr, &info, &cursor), 0);
}

TEST_F(TestBlockDeclared, ValuesBeforeAndAfterInitialisation)
{
    ThreadCorvsimSimulator* instance = block.get();
    // The value vectors must exist before values() is read and before values are set through the
    // interface.
    allocateValues();
    double* v = values();
    // Before initialisation the start value in the tables follows.
    EXPECT_EQ(CorvsimSetValue(instance, 2, 1, 3.0), 1);
    // x2 is state 1 but sits at v[2], and u follows at v[3], so the states start at position 1 of
    // the signal vector.
    EXPECT_EQ(v[2], 3.0);
    EXPECT_EQ(block->addInfo.initialData[3].value, 3.0);
    EXPECT_EQ(CorvsimGetValue(instance, 2, 1), 3.0);
    EXPECT_EQ(CorvsimSetValue(instance, 1, 0, 2.5), 1);
    EXPECT_EQ(CorvsimGetValue(instance, 1, 0), 2.5);
    // Category 14 reads the same parameter as category 1, and category 10 below reads the same
    // input as category 5.
    EXPECT_EQ(CorvsimGetValue(instance, 14, 0), 2.5);
    EXPECT_EQ(block->addInfo.initialData[0].value, 2.5);
    EXPECT_EQ(CorvsimSetValue(instance, 5, 0, 0.75), 1);
    EXPECT_EQ(CorvsimGetValue(instance, 10, 0), 0.75);
    // Both sides of the valid range 0..1 are refused with a return of 0. Reading out of range
    // gives 0.0, which a caller cannot tell from a real zero.
    for (int index : {-1, 2})
        EXPECT_EQ(CorvsimSetValue(instance, 2, index, 9.0), 0) << index;
    EXPECT_EQ(CorvsimSetValue(instance, 7, 0, 9.0), 0);
    EXPECT_EQ(CorvsimGetValue(instance, 2, 2), 0.0);
    EXPECT_EQ(v[3], 0.75);
    block->T = 0.125;
    // Category 15 yields the block's time with this index, while index 0 gives 0.0.
    EXPECT_EQ(CorvsimGetValue(instance, 15, 16777215), 0.125);
    EXPECT_EQ(CorvsimGetValue(instance, 15, 0), 0.0);
    EXPECT_EQ(CorvsimGetValue(nullptr, 2, 0), 0.0);
    // Sets made before initialisation raise no restart request, because the new start values are
    // taken up from the tables.
    EXPECT_EQ(block->externalChangePending, 0);

    // After initialisation: signal vector, scaled state, restart request.
    int iuser[16] = {0};
    // iuser lives in this function's frame, so the block has to drop the pointer at the end of the
    // test, before TearDown works on the block.
    block->basicI = iuser;
    block->initialized = 1;
    EXPECT_EQ(CorvsimSetValue(instance, 2, 1, 8.0), 1);
    EXPECT_EQ(v[2], 8.0);
    // The solver's copy is scaled: 8.0 appears as 2.0, a scale of 4 for x2. A set that updated v
    // alone would leave the two copies in disagreement.
    EXPECT_EQ(static_cast<double*>(rsyWorkAddress(block->yScaled, 3))[1], 2.0);
    EXPECT_EQ(block->externalChangePending, 1);
    // The start value stays at the 3.0 set earlier; once initialised, a set changes the running
    // state and not the table.
    EXPECT_EQ(block->addInfo.initialData[3].value, 3.0);
    EXPECT_EQ(CorvsimSetValue(instance, 1, 0, 4.0), 1);
    // A parameter change after initialisation is also signalled through the integer work array, at
    // index 8.
    EXPECT_EQ(iuser[8], 1);
    EXPECT_EQ(CorvsimSetValue(instance, 4, 0, 1.0), 1);
    EXPECT_EQ(block->jacOutOfDate, 1);
    block->basicI = nullptr;
}

TEST_F(TestBlockDeclared, CopyOfTheDirectory)
{
    // Value-initialised so that the copy starts from null arrays and zero counts; the copy looks
    // at what the target already holds, as the reuse further down shows.
    ThreadCorvsimSimulator* other = new ThreadCorvsimSimulator{};
    ASSERT_EQ(cpyKxAddInfo(&other->addInfo, &block->addInfo), 0);
    EXPECT_EQ(other->addInfo.nEntries, block->addInfo.nEntries);
    EXPECT_STREQ(other->addInfo.entries[3].name, "x1");
    EXPECT_NE(other->addInfo.entries, block->addInfo.entries);
    EXPECT_EQ(other->addInfo.entryOfKind[2][1], block->addInfo.entryOfKind[2][1]);
    EXPECT_EQ(other->addInfo.initialData[2].category, 2);
    // A second copy into the same sizes reuses the arrays.
    VariableEntry* kept = other->addInfo.entries;
    ASSERT_EQ(cpyKxAddInfo(&other->addInfo, &block->addInfo), 0);
    EXPECT_EQ(other->addInfo.entries, kept);
    VariableInfo info{};
    // The instance is passed explicitly, so the search works on the copy while the fixture's block
    // stays the current one.
    EXPECT_EQ(CorvsimFindVariableByName(other, "w", &info), 1);
    EXPECT_EQ(freeKxAddInfo(&other->addInfo), 0);
    EXPECT_EQ(other->addInfo.entries, nullptr);
    EXPECT_EQ(freeKxAddInfo(nullptr), 0);
    delete other;
}

namespace {

// Starts from a block with nothing declared; each test makes its own opening calls. Tests that
// open parameters and signals with aadcpb_ and aadcsb_ end with aadcpc_ and aadcsc_.
class Declarations : public kxtest::KernelBlockTest {};

// N includes the terminating null, so N - 1 is the name length that the Fortran-style interface
// expects as a trailing argument: "w" has N = 2 and passes 1. The final 0 is the length of the
// empty description.
template <int N> void signalOf(int (*declare)(const char*, const char*, int, int),
                               const char (&name)[N])
{
    declare(name, "", N - 1, 0);
}

}  // namespace

TEST_F(Declarations, TooManyParametersThenASilentClose)
{
    int status = -1;
    aadcc1_(&status);
    int dims[16] = {0};
    dims[0] = 2;
    const int np = 1;
    const int number = 1;
    const int mode = -1;
    // The trailing 8 is the length of the blank-padded name. np = 1 leaves room for p1, which
    // makes p2 the first declaration to be refused.
    aadcpb_("B       ", &number, &np, dims, &mode, &status, 8);
    const int sig[7] = {0, 0, 0, 0, 0, 0, 0};
    aadcsb_(sig, sig, &mode, &status);
    blo3pd_("p1", "", 2, 0);
    blo3pd_("p2", "", 2, 0);
    EXPECT_EQ(allPrinted(),
              "\n... Error message from ?????\nError in KXblock utility subroutine BLO3Px/BLO3Rx:\n"
              "Definition of DOUBLE parameter p2 is rejected, since all\nrequired 1 parameters are "
              "already defined.\nYou have to modify your blockB subroutine correspondingly.\n\n");
    // Cleared so that the next check sees only what follows the first error: p3 prints nothing,
    // and the failure is still reported by the status of aadcp1_.
    printed().clear();
    blo3pd_("p3", "", 2, 0);
    aadcp1_(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(printed().empty());
    aadcpc_();
    aadcsc_();
}

TEST_F(Declarations, SignalChecksAndTheClosingCount)
{
    int status = -1;
    aadcc1_(&status);
    int dims[16] = {0};
    const int np = 0;
    const int number = 1;
    const int mode = -1;
    aadcpb_("B       ", &number, &np, dims, &mode, &status, 8);
    // Required signals by type, with their element counts in dim: position 0 asks for two
    // X-signals, position 3 for one Z-signal of six elements. Declaring just x therefore falls one
    // X-signal short at the close.
    const int sig[7] = {2, 0, 0, 1, 0, 0, 0};
    const int dim[7] = {2, 0, 0, 6, 0, 0, 0};
    aadcsb_(sig, dim, &mode, &status);
    blo3sx_("x", "", 1, 0);
    aadcs1_(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("Not enough X-signals defined\n(number of defined signals : 1,\n "
                                "number of required signals: 2)\n"),
              std::string::npos)
        << allPrinted();
    // A size of 0 is refused with its position; later declarations and the
    // close are then silent.
    printed().clear();
    const int two = 2;
    const int sizes[2] = {2, 0};
    blo3tz_("zz", "", &two, sizes, 2, 0);
    EXPECT_NE(allPrinted().find("Argument DIM(2) = 0 of Z-signal zz is wrong."), std::string::npos)
        << allPrinted();
    printed().clear();
    blo3sx_("x2", "", 2, 0);
    const double one = 1.0;
    blo3co_(&one);
    aadcs1_(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(printed().empty()) << allPrinted();
    aadcpc_();
    aadcsc_();
}

TEST_F(Declarations, SettingsAndBlockLookup)
{
    int status = -1;
    aadcc1_(&status);
    const int expectedInt[4] = {2, 100, 20, 0};
    for (int type = 1; type <= 4; ++type) {
        int value = -1;
        int ierr = -1;
        blosii_(&type, &value, &ierr);
        EXPECT_EQ(value, expectedInt[type - 1]);
        EXPECT_EQ(ierr, 0);
    }
    // 5 is past the integer settings, which end at 4, but is valid for the real settings read by
    // blosid_. There 0 is the refused value, and it yields 0.0 with an error flag.
    const int five = 5;
    int value = -1;
    int ierr = -1;
    blosii_(&five, &value, &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_NE(allPrinted().find("BLO3SII, TYPE = 5."), std::string::npos);
    double tol = 0;
    blosid_(&five, &tol, &ierr);
    EXPECT_EQ(tol, 1e-4);
    const int zero = 0;
    printed().clear();
    blosid_(&zero, &tol, &ierr);
    EXPECT_EQ(tol, 0.0);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(printed().front().severity, 1);
    double r[8];
    int ip[6];
    int gxd = -1, kxd = -1;
    aadcc5_(r, ip, &gxd, &kxd);
    EXPECT_EQ(r[5], 1e-4);
    EXPECT_EQ(ip[3], 3);
    int gu = 0, extra = -1;
    aadcc6_(&gu, &extra);
    EXPECT_EQ(gu, 1);
    const double increment = 0.25;
    blosst_(&increment);
    int flag = 0;
    double got = 0;
    // blosit_ hands back the increment stored by blosst_ and raises the flag to show that one was
    // given.
    blosit_(&flag, &got);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(got, 0.25);
    char name[12];
    int length = 0, kind = -1;
    aadcm2_(name, &length, &kind, 12);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(kind, 0);

    // Two names of eight characters each, blank-padded and without separators; the last argument
    // of the lookups gives that width. "ONE" passed with length 3 still matches its padded entry,
    // and a blank name selects entry 2.
    const char table[] = "ONE     TWO     ";
    const int count = 2;
    int found = 0;
    aadca1_("        ", &found, table, &count, &status, 8, 8);
    EXPECT_EQ(found, 2);
    aadca1_("ONE", &found, table, &count, &status, 3, 8);
    EXPECT_EQ(found, 1);
    printed().clear();
    aadca1_("THREE", &found, table, &count, &status, 5, 8);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("KXblock THREE is not defined.\n"), std::string::npos);
    const int three = 3;
    aadca2_(&three, name, table, &count, &status, 8, 8);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("IDBLO (= 3) is not in the range\n1 <= IDBLO <= 2."),
              std::string::npos);
}

namespace {

// Drives the directory routines directly, without the block utility's checks in between. build
// opens the directory and TearDown closes it while the block still exists.
class Directory : public kxtest::KernelBlockTest {
protected:
    // Opens a directory with the element counts of the seven kinds.
    void build(std::vector<int> counts, int parameters = 0)
    {
        const int zero = 0;
        aadcp_b__(&parameters, &zero, &zero, &zero);
        int total = 1;
        for (int c : counts) total += c;
        int status = -1;
        aadcs_b__(&total, counts.data(), &status);
        // A fatal assertion in a helper returns from the helper alone; the calling test carries on
        // with its next statement.
        ASSERT_EQ(status, 0);
    }
    void TearDown() override
    {
        // The directory is closed in the current block, so the block is made current first, and
        // the close comes before the base class frees the block's data.
        corvsimSetThreadData(block.get());
        aadcs_c__();
        KernelBlockTest::TearDown();
    }
};

}  // namespace

TEST_F(Directory, ElementNamesAliasesAndGroups)
{
    // 1 state, 4 outputs, 3 auxiliaries and 6 aliases, plus Time and one parameter, give 16
    // entries. The declarations below fill them exactly, which is what makes the later overflow
    // check work.
    build({1, 0, 4, 0, 3, 0, 6}, 1);
    int status = -1;
    // Declarations number the kinds from 1, lookups from 0: a state is 1 here but is found as kind
    // 0, and an auxiliary is 5 here but stored as 4.
    const int state = 1;
    aadcs_s__("a.b", "", &state, &status);
    const int aux = 5;
    const int one = 1;
    const int three = 3;
    const int dimsV[1] = {3};
    aadcs_m__("v", "vector", &aux, &one, dimsV, &three, &status);
    const int output = 3;
    const int two = 2;
    const int four = 4;
    const int dimsM[2] = {2, 2};
    aadcs_m__("m", "matrix", &output, &two, dimsM, &four, &status);
    const double constant = 2.0;
    // The constant applies to the whole group declared last: the elements of m, such as entry 6,
    // are marked, while v, declared before it, is not.
    aadcs_k__(&constant, &status);
    EXPECT_EQ(status, 0);
    const int real = 3;
    aadcp_s__("p", "", &real, &status);
    EXPECT_EQ(kxNumberOfVariables(), 10);
    // Matrix elements are listed with the first index running fastest, so m(2,1) comes before
    // m(1,2). The parameter follows the signals declared so far.
    const std::vector<std::string> expected = {"Time", "a.b", "v(1)", "v(2)", "v(3)",
                                               "m(1,1)", "m(2,1)", "m(1,2)", "m(2,2)", "p"};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(block->addInfo.entries[i].name, expected[i].c_str());
    EXPECT_EQ(block->addInfo.entries[6].a.v.constant, 1);
    EXPECT_EQ(block->addInfo.entries[2].a.v.constant, 0);

    int kind = 9, index = 9, sign = 9;
    getVariableAllIndex("a . b", &kind, &index, &sign);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(index, 0);
    getVariableIndex("a . b", &kind, &index);
    EXPECT_EQ(kind, -1);

    // A vector alias ending at the last element of its kind is valid.
    const int start = 1;
    const int plus = 1;
    // Start 1 is a zero-based offset here. The alias takes entries 10 and 11, and the second
    // refers to index 2, which is v(3), the last auxiliary.
    aadcs_ma__("tail", "", &aux, &one, dimsV + 0, &two, &start, &plus, &status);
    EXPECT_TRUE(printed().empty()) << allPrinted();
    EXPECT_EQ(block->addInfo.entries[10].b.r.refKind, 4);
    EXPECT_EQ(block->addInfo.entries[11].a.refIndex, 2);
    // One past it is not, with one message.
    aadcs_ma__("over", "", &aux, &one, dimsV, &two, &two, &plus, &status);
    EXPECT_EQ(allPrinted(), "\n... Warning message from ?????\nIndex (= 2..4) of alias signal "
                            "\"over\" not in\nrange 1..3\n\n");
    // A refused alias is marked with refKind -1 but still uses up its two entries, 12 and 13, so
    // the next alias is entry 14.
    EXPECT_EQ(block->addInfo.entries[12].b.r.refKind, -1);
    // An unknown reference name: exactly one message, an invalid alias.
    printed().clear();
    aadcs_sb__("lost", "", "nowhere", &plus, &status);
    // One message is recorded as three printed pieces, so the size counts pieces and not messages.
    EXPECT_EQ(printed().size(), 3u);
    EXPECT_NE(allPrinted().find("Reference name \"nowhere\" for alias \"lost\" is unknown.\n"),
              std::string::npos);
    EXPECT_EQ(block->addInfo.entries[14].a.refIndex, -1);
    // Kind 7 refers to a parameter element.
    printed().clear();
    const int parameterKind = 7;
    aadcs_sa__("palias", "", &parameterKind, &one, &plus, &status);
    EXPECT_TRUE(printed().empty());
    getVariableAllIndex("palias", &kind, &index, &sign);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(index, 0);
    // Invalid aliases are passed over by the enumeration.
    int cursor = 0;
    int aliases = 0;
    VariableInfo info{};
    while (CorvsimEnumerateAliases(block.get(), &info, nullptr, nullptr, &cursor)) ++aliases;
    // Two elements of tail plus palias. The two of over and the one of lost are invalid, which
    // accounts for the six declared aliases.
    EXPECT_EQ(aliases, 3);
    // The directory is full: one more entry is a counter error.
    printed().clear();
    aadcs_sa__("more", "", &parameterKind, &one, &plus, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("Wrong counters.\ntyp = 7, ndim = 16, idim = 16, name = more"),
              std::string::npos)
        << allPrinted();
    // The states are all declared: one more is refused.
    printed().clear();
    aadcs_s__("extra", "", &state, &status);
    EXPECT_EQ(status, 1);
}

TEST_F(Directory, NothingDeclared)
{
    build({0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(kxNumberOfVariables(), 1);
    EXPECT_STREQ(block->addInfo.entries[0].name, "Time");
    int indices[3];
    const int dims[3] = {2, 3, 4};
    // The element number is one-based. For a 2 by 3 array the order is (1,1), (2,1), (1,2), (2,2),
    // (1,3), so number 5 is (1,3). The print call returns the five characters written.
    array_CalcIndex(dims, 2, 5, indices);
    char text[16];
    EXPECT_EQ(array_PrintIndex(indices, 2, text, sizeof text), 5);
    EXPECT_STREQ(text, "(1,3)");
    array_CalcIndex(dims, 3, 24, indices);
    // Element 24 is (2,3,4), seven characters that do not fit into a size of 4; the result is then
    // 0.
    EXPECT_EQ(array_PrintIndex(indices, 3, text, 4), 0);
}

TEST_F(Directory, ConstantFlagRefusedForStates)
{
    build({2, 0, 0, 0, 0, 0, 0});
    int status = -1;
    const int state = 1;
    aadcs_s__("s", "", &state, &status);
    const double value = 1.5;
    aadcs_k__(&value, &status);
    // The refusal is reported by a message alone: status stays 0 and the state keeps its constant
    // flag at 0.
    EXPECT_EQ(status, 0);
    EXPECT_NE(allPrinted().find("(\"s=1.500000e+00\").\nThis is not possible.\n"),
              std::string::npos)
        << allPrinted();
    EXPECT_EQ(block->addInfo.entries[1].a.v.constant, 0);
}

TEST_F(Declarations, NoSignalElements)
{
    const int zero = 0;
    aadcp_b__(&zero, &zero, &zero, &zero);
    int status = -1;
    const int none = 0;
    const std::vector<int> counts(7, 0);
    // The return value is 0 even though the call fails, so callers have to look at status. No
    // entries are allocated.
    EXPECT_EQ(aadcs_b__(&none, counts.data(), &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("No signal elements defined.\n"), std::string::npos);
    EXPECT_EQ(block->addInfo.entries, nullptr);
}

TEST_F(Directory, LongNamesKeepEveryCharacter)
{
    build({0, 0, 0, 0, 2, 0, 0});
    const std::string name(300, 'n');
    int status = -1;
    const int aux = 5;
    const int one = 1;
    const int two = 2;
    const int dims[1] = {2};
    aadcs_m__(name.c_str(), "", &aux, &one, dims, &two, &status);
    // Entry 2 is the second element, after Time and element 1. The name has 303 characters, the
    // 300 given plus "(2)", and the lookup below needs it untruncated.
    EXPECT_EQ(block->addInfo.entries[2].name, name + "(2)");
    int kind = -1, index = -1;
    getVariableIndex((name + "(2)").c_str(), &kind, &index);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(index, 1);
}

TEST_F(Declarations, CountsThatDoNotFitTheTotalAreRefused)
{
    const int zero = 0;
    aadcp_b__(&zero, &zero, &zero, &zero);
    // Each row is the total followed by the seven counts. The first needs 1 + 2 = 3 but offers 2;
    // the last needs 1 + 1 + 3 = 5 but offers 3.
    const int cases[][8] = {
        {2, 2, 0, 0, 0, 0, 0, 0},   // a total without the time
        {9, -1, 0, 0, 0, 0, 0, 0},  // a negative count
        {3, 1, 0, 0, 0, 0, 0, 3},   // aliases beyond the total
    };
    for (const auto& c : cases) {
        int status = -1;
        aadcs_b__(&c[0], c + 1, &status);
        EXPECT_EQ(status, 1) << c[0];
        EXPECT_EQ(block->addInfo.entries, nullptr);
    }
}

TEST_F(Declarations, ArraySignalsTypeCodesAndConstants)
{
    int status = -1;
    aadcc1_(&status);
    int dims[16] = {0};
    const int np = 0;
    const int number = 1;
    const int mode = -1;
    aadcpb_("B       ", &number, &np, dims, &mode, &status, 8);
    const int sig[7] = {0, 0, 0, 1, 1, 0, 0};
    const int dim[7] = {0, 0, 0, 6, 1, 0, 0};
    aadcsb_(sig, dim, &mode, &status);
    const int two = 2;
    const int sizes[2] = {2, 3};
    // Sizes 2 and 3 give the six elements announced in dim, so g takes entries 1 to 6 and w entry
    // 7; with Time that makes eight.
    blo3tz_("g", "grid", &two, sizes, 1, 4);
    const int code = 2;
    // The type code goes to each element of the signal declared just before it, so the order
    // matters: g gets flags 2, and w, declared afterwards, keeps 0. The constant below reaches w
    // and not g by the same rule.
    blo3st_(&code);
    signalOf(blo3sw_, "w");
    const double value = 4.0;
    blo3co_(&value);
    aadcs1_(&status);
    EXPECT_EQ(status, 0) << allPrinted();
    const KxAddInfo& a = block->addInfo;
    ASSERT_EQ(a.nEntries, 8);
    EXPECT_STREQ(a.entries[6].name, "g(2,3)");
    EXPECT_EQ(a.entries[1].flags, 2u);
    EXPECT_EQ(a.entries[6].flags, 2u);
    EXPECT_EQ(a.entries[7].flags, 0u);
    EXPECT_EQ(a.entries[7].a.v.constant, 1);
    EXPECT_EQ(a.entries[6].a.v.constant, 0);
    aadcpc_();
    aadcsc_();
}
