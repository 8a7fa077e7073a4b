// The section conditions of generated equation code: which kinds of section
// run for which pass, the request for another pass that an initial test
// leaves behind, and the end of initialisation during a homotopy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "../../../models/common/sections/sections.h"

namespace {

// One row holds the record fields that describe a pass, followed by the result expected from each
// section test; what appears just in failure traces.
struct Pass {
    const char* what;
    int initial, extra, oneIteration, homotopy;
    double lambda;
    int noInitial;  // IUSER word: the model does not solve its initial equations
    // expected: initial, at homotopy start, before homotopy, initial equation,
    // initial equation before homotopy, end of initialisation, another pass requested
    int I, IH, IB, E, EB, End, again;
};

// During a homotopy, the test for its start needs lambda equal to 0, while the one for before the
// homotopy also accepts values below: -0.5 gives IH 0 and IB 1. NaN fails both comparisons. The
// extra-pass rows leave again at 0, because the request comes from the initial flag and not from
// the extra iteration.
const Pass kPasses[] = {
    {"initial pass", 1, 0, 0, 0, 1.0, 0, 1, 1, 1, 1, 1, 1, 1},
    {"later pass", 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"first extra pass", 0, 1, 0, 0, 1.0, 0, 1, 1, 1, 0, 0, 0, 0},
    {"second extra pass", 0, 2, 0, 0, 1.0, 1, 1, 1, 1, 1, 1, 1, 0},
    {"further one-iteration pass", 1, 0, 3, 0, 1.0, 0, 0, 0, 0, 1, 0, 1, 1},
    {"initial equations left out", 1, 0, 0, 0, 1.0, 1, 1, 1, 1, 0, 0, 1, 1},
    {"homotopy at its start", 1, 0, 0, 1, 0.0, 0, 1, 1, 1, 1, 1, 1, 1},
    {"homotopy step", 1, 0, 0, 1, 0.5, 0, 1, 0, 0, 1, 0, 1, 1},
    {"homotopy below its start", 1, 0, 0, 1, -0.5, 0, 1, 0, 1, 1, 1, 1, 1},
    {"homotopy lambda NaN", 1, 0, 0, 1, NAN, 0, 1, 0, 0, 1, 0, 1, 1},
};

// Value initialisation zeroes the remaining fields, so sectionActive and relationChanged start at
// 0 and whatever a test finds there was set by the calls under test.
VRXInstanceData record(const Pass& p)
{
    VRXInstanceData did{};
    did.initial = p.initial;
    did.extraIteration = p.extra;
    did.oneIteration = p.oneIteration;
    did.homotopyActive = p.homotopy;
    did.lambda = p.lambda;
    return did;
}

}  // namespace

TEST(Sections, InitialKindsByPass)
{
    for (const Pass& p : kPasses) {
        SCOPED_TRACE(p.what);
        int iuser[13] = {};
        iuser[VRX_SECTION_IUSER_NO_INITIAL] = p.noInitial;
        // The six calls share this record. sectionActive is overwritten by each checked test,
        // whereas a request in relationChanged stays, so it is compared once at the end.
        VRXInstanceData did = record(p);
        EXPECT_EQ(vrxSectionInitial(&did), p.I);
        EXPECT_EQ(did.sectionActive, p.I);
        EXPECT_EQ(vrxSectionInitialAtHomotopyStart(&did), p.IH);
        EXPECT_EQ(vrxSectionInitialBeforeHomotopy(&did), p.IB);
        EXPECT_EQ(vrxSectionInitialEquation(&did, iuser), p.E);
        EXPECT_EQ(vrxSectionInitialEquationBeforeHomotopy(&did, iuser), p.EB);
        EXPECT_EQ(vrxSectionEndOfInitialisation(&did), p.End);
        EXPECT_EQ(did.sectionActive, p.End);
        EXPECT_EQ(did.relationChanged, p.again);
    }
}

TEST(Sections, InitialTestRequestsAnotherPassEvenWhenTheSectionIsOff)
{
    // A further one-iteration pass skips the initial section, yet the test
    // found the call initial.
    VRXInstanceData did{};
    did.initial = 1;
    did.oneIteration = 4;
    EXPECT_EQ(vrxSectionInitial(&did), 0);
    EXPECT_EQ(did.relationChanged, 1);
    // Initial equations left out: the initial-equation test requests nothing.
    int iuser[13] = {};
    iuser[VRX_SECTION_IUSER_NO_INITIAL] = 1;
    // The record is cleared because the first half left relationChanged at 1, which would hide
    // whether the initial-equation test sets it.
    did = VRXInstanceData{};
    did.initial = 1;
    EXPECT_EQ(vrxSectionInitialEquation(&did, iuser), 0);
    EXPECT_EQ(did.relationChanged, 0);
}

TEST(Sections, ParameterSection)
{
    // Lambda counts just while a homotopy is active: 0.3 without one still runs the section, but
    // with one 0.5 and NaN stop it and 0 lets it run.
    const struct {
        int changed, homotopy;
        double lambda;
        int runs;
    } cases[] = {{1, 0, 0.3, 1}, {0, 0, 1.0, 0}, {1, 1, 0.0, 1}, {1, 1, 0.5, 0}, {1, 1, NAN, 0}};
    for (const auto& c : cases) {
        VRXInstanceData did{};
        did.parametersChanged = c.changed;
        did.homotopyActive = c.homotopy;
        did.lambda = c.lambda;
        EXPECT_EQ(vrxSectionParameter(&did), c.runs) << c.changed << " " << c.lambda;
    }
}

TEST(Sections, LevelSections)
{
    // Normally level n runs when icall < n <= idemand: with idemand 2 and icall 1, level 2 runs,
    // level 1 is already done and level 3 was not asked for. Demand 4 runs levels 1 and 3 even at
    // icall 3, an event runs level 2 under demand 1, and oneIteration -1 stops a level even in an
    // event.
    const struct {
        int n, idemand, icall, event, oneIteration, runs;
    } cases[] = {
        {1, 1, 0, 0, 0, 1},  {1, 2, 1, 0, 0, 0},  {2, 2, 1, 0, 0, 1},  {3, 2, 1, 0, 0, 0},
        {1, 4, 3, 0, 0, 1},  {3, 4, 3, 0, 0, 1},  {2, 1, 3, 1, 0, 1},  {1, 4, 0, 1, -1, 0},
        {2, 3, 0, 0, -1, 0}, {3, 3, 2, 0, 5, 1},
    };
    for (const auto& c : cases) {
        VRXInstanceData did{};
        did.event = c.event;
        did.oneIteration = c.oneIteration;
        EXPECT_EQ(vrxSectionLevel(&did, c.n, c.idemand, c.icall), c.runs)
            << "level " << c.n << " idemand " << c.idemand << " icall " << c.icall;
    }
}

TEST(Sections, GuardAndEpilogue)
{
    int iuser[13] = {};
    // A part may start with status 0 or -999; an error status such as 1, or the homotopy's -996,
    // keeps it from running.
    EXPECT_TRUE(vrxPartMayRun(iuser, 0));
    EXPECT_TRUE(vrxPartMayRun(iuser, -999));
    EXPECT_FALSE(vrxPartMayRun(iuser, 1));
    EXPECT_FALSE(vrxPartMayRun(iuser, -996));
#if VRX_WINDOWS_BUILD
    // The Windows integer block has no skip word: it is never read.
    int windowsBlock[11] = {};
    EXPECT_TRUE(vrxPartMayRun(windowsBlock, 0));
#else
    // The skip word refuses the part even though status 0 would allow it.
    iuser[VRX_SECTION_IUSER_SKIP] = 1;
    EXPECT_FALSE(vrxPartMayRun(iuser, 0));
#endif

    VRXInstanceData did{};
    // Starting from -999 rather than 0 shows that the epilogue leaves the status alone while
    // errorCode is 0 and copies the code once it is 3.
    int status = -999;
    vrxPartEpilogue(&did, &status);
    EXPECT_EQ(status, -999);
    did.errorCode = 3;
    vrxPartEpilogue(&did, &status);
    EXPECT_EQ(status, 3);
}

namespace {

// -1 means the hook has not been called; no expected value equals it.
int hookKind = -1, hookFlag = -1, hookInitial = -1;

// The parameter list has to match the hook type that vrxEndOfInitialisation takes. The initial
// flag is captured here, during the call, because it is set again by the time the caller can look.
void hook(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*,
          double*, double*, int*, char**, VRXInstanceData* did, int kind, int flag)
{
    hookKind = kind;
    hookFlag = flag;
    hookInitial = did->initial;
}

// Shortens the long call: the arrays are null, which the hook allows by touching none of them, and
// idemand is passed as the address of this local copy. The result is 0 when the part goes on and 1
// when it has to end.
int endOfInitialisation(VRXInstanceData* did, int idemand, int* iuser, int* icall)
{
    return vrxEndOfInitialisation(&idemand, icall, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  iuser, nullptr, did, hook);
}

}  // namespace

TEST(Sections, EndOfInitialisation)
{
    int iuser[13] = {};
    // Starts at 3 so that the reset to 0 is visible; with icall back at 0 the levels count as not
    // yet evaluated.
    int icall = 3;
    VRXInstanceData did{};
    did.initial = 1;
    did.eventOptional = 1;
    iuser[VRX_SECTION_IUSER_OPTIONAL] = 1;
    EXPECT_EQ(endOfInitialisation(&did, 4, iuser, &icall), 0);
    EXPECT_EQ(icall, 0);
    EXPECT_EQ(hookKind, 2);
    EXPECT_EQ(hookFlag, 1);
    EXPECT_EQ(hookInitial, 0) << "the hook runs outside the initial flag";
    EXPECT_EQ(did.initial, 1);
    // The same record with demand 3 instead of 4: the optional flags are still set, yet the hook
    // now gets flag 0.
    EXPECT_EQ(endOfInitialisation(&did, 3, iuser, &icall), 0);
    EXPECT_EQ(hookFlag, 0);

    // A homotopy step below 1 ends the part with -996 unless an error is recorded.
    did.homotopyActive = 1;
    did.lambda = 0.5;
    EXPECT_EQ(endOfInitialisation(&did, 0, iuser, &icall), 1);
    EXPECT_EQ(did.errorCode, -996);
    EXPECT_EQ(did.homotopyActive, 1);
    // An error already recorded must survive: the part still ends, but 7 is not overwritten by
    // -996.
    did.errorCode = 7;
    EXPECT_EQ(endOfInitialisation(&did, 0, iuser, &icall), 1);
    EXPECT_EQ(did.errorCode, 7);
    // At lambda 1 the homotopy ends.
    did.errorCode = 0;
    did.lambda = 1.0;
    EXPECT_EQ(endOfInitialisation(&did, 0, iuser, &icall), 0);
    EXPECT_EQ(did.homotopyActive, 0);
    EXPECT_EQ(did.lambda, 1.0);
    EXPECT_EQ(did.errorCode, 0);
}

// ---- relations ----

// Two relations; the rest of the record as a model without other areas.
VRX_DEFINE_INSTANCE_LAYOUT(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);

namespace {

// Owns a record of the full layout size, because the relation areas are reached through the record
// and a plain VRXInstanceData would have no room for them. The destructor frees it, so did is
// valid just as long as the Record is in scope.
struct Record {
    Record()
    {
        did = static_cast<VRXInstanceData*>(std::calloc(1, vrxInstanceLayout.recordSize));
        did->eventEpsilon = 1e-10;
    }
    ~Record() { std::free(did); }
    VRXInstanceData* did;
};

}  // namespace

TEST(SectionRelations, StoredRelationChangesOnlyInEventPasses)
{
    Record r;
    VRXInstanceData* did = r.did;
    int iuser[13] = {};
    // Two indicators per relation: relation 2 uses qz[2] and qz[3]. The 7s make a write to
    // relation 1's pair visible.
    double qz[4] = {7, 7, 7, 7};
    did->event = 1;
    did->initial = 1;
    // Relation numbers start at 1, so number 2 has its value and scale at index 1 but its
    // evaluated mark at index 2. Here -3 < 5 holds and the stored difference is -3 - 5 = -8.
    EXPECT_EQ(vrxRelationStored(did, qz, iuser, 2, -3.0, 5.0, "a < b", "(a)-(b)", 1, 0), 1);
    EXPECT_EQ(VRX_relationValue(did)[1], -8.0);
    EXPECT_EQ(VRX_relationScale(did)[1], 3.0);
    EXPECT_EQ(VRX_relationEvaluated(did)[2], 1);
    EXPECT_EQ(qz[2], -8.0 - VRX_relationHysteresis(did)[1]);
    EXPECT_EQ(qz[3], qz[2]);
    EXPECT_EQ(qz[0], 7.0) << "another relation's indicators untouched";
    // Outside an event the value word keeps its decision; the indicators move.
    did->event = 0;
    did->initial = 0;
    // 9 < 5 is false, yet the stored decision 1 is returned because this is no event pass. The
    // indicator turns positive, and that sign change is how the crossing can be noticed.
    EXPECT_EQ(vrxRelationStored(did, qz, iuser, 2, 9.0, 5.0, "a < b", "(a)-(b)", 1, 0), 1);
    EXPECT_EQ(VRX_relationScale(did)[1], 9.0);
    EXPECT_GT(qz[2], 0.0);
    did->event = 1;
    // In the event pass the decision is renewed to 0, and because it changed, another pass is
    // requested.
    EXPECT_EQ(vrxRelationStored(did, qz, iuser, 2, 9.0, 5.0, "a < b", "(a)-(b)", 1, 0), 0);
    EXPECT_EQ(did->relationChanged, 1);
}
