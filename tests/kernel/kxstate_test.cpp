// Snapshots of a kernel instance on the test block: get, change, set gives
// every byte back; images round trip, and a damaged or foreign image is
// refused with nothing changed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "delay.h"
#include "evaluation_support.h"
#include "kxblock5.h"
#include "kxjac.h"
#include "kxstate.h"

// Identifies the model inside an image. The test of damaged images alters one character of it to
// obtain the image of another model.
extern "C" const char GUIDString[];

// Allocations counted while a test asks for it (not under the sanitizers,
// whose allocator this would bypass).
#if !defined(__SANITIZE_ADDRESS__)
#define KX_COUNT_ALLOCATIONS 1
// The allocator entries of glibc itself. The replacements below have to forward to these, as a
// call to malloc from within malloc would not end. free needs no replacement because the memory
// still comes from the same allocator.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
// Plain variables with constant initial values, so they are valid for allocations made before main
// starts. They are not synchronised, which limits counting to stretches where one thread
// allocates.
int allocations = 0;
bool counting = false;
}  // namespace
extern "C" void* malloc(size_t n)
{
    // Adds 1 while counting is on and 0 otherwise, without doing anything that could allocate in
    // turn.
    allocations += counting;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    allocations += counting;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    allocations += counting;
    return __libc_realloc(p, n);
}
#endif

namespace kxtest {
namespace {

typedef std::vector<unsigned char> Bytes;

Bytes bytesOf(const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
}

// Fixture with one evaluated instance, its delay buffers and three snapshot slots. Its helpers
// wrap the library calls and follow each with corvsimSetThreadData, so the instance is the current
// one again before its data are read; tests that call the library directly do the same.
class States : public EvaluationBlock {
protected:
    void SetUp() override
    {
        EvaluationBlock::SetUp();
        ThreadCorvsimSimulator* s = block.get();
        // Comes to 11 for this block. OneWorkArrayBothWays uses this number directly and has to
        // follow if a dimension changes.
        s->blockLength = 1 + 2 * KERNELBLOCK_NX + KERNELBLOCK_NU + KERNELBLOCK_NY + NQZ + KERNELBLOCK_NW;
        s->inputFileRecord.nx = KERNELBLOCK_NX;
        s->inputFileRecord.nu = KERNELBLOCK_NU;
        s->inputFileRecord.ny = KERNELBLOCK_NY;
        // what an embedded instance owns: string copies and output history
        s->addInfo.nStringParameters = 1;
        s->stringParCount = 1;
        // One string and a second pointer left null. Each buffer has 501 bytes, 500 characters and
        // the terminator. Both come from calloc because TearDown returns them with free.
        s->stringParBuffers = static_cast<char**>(std::calloc(2, sizeof(char*)));
        s->stringParBuffers[0] = static_cast<char*>(std::calloc(501, 1));
        std::strcpy(s->stringParBuffers[0], "kernel test");
        s->prevOutputCount = KERNELBLOCK_NY;
        s->prevOutputs = static_cast<double*>(std::calloc(KERNELBLOCK_NY, sizeof(double)));
        x()[0] = 1.0, x()[1] = 0.25, u()[0] = 0.5;
        // Evaluated once before the delay records are fetched, so the tests start from an instance
        // that has already been in use.
        evaluate();
        DelayStruct* d = nullptr;
        uint64_t n = 0;
        getDelayStruct(nullptr, &d, &n);
        delays = d, delayCount = n;
    }
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        // Snapshots are freed while the instance still exists, since the call needs both. A slot
        // left null is accepted, so a test need not use all three.
        for (CorvsimFMUState** slot : {&first, &second, &third}) CorvsimFreeFMUState(block.get(), slot);
        corvsimSetThreadData(block.get());
        freeFMIJac(block.get());
        freeInputExtr(block.get());
        std::free(block->stringParBuffers[0]);
        std::free(block->stringParBuffers);
        std::free(block->prevOutputs);
        // The base class still works on the block afterwards and must not find pointers to memory
        // already freed.
        block->stringParBuffers = nullptr;
        block->prevOutputs = nullptr;
        if (delayCount) freeDelay(delays, delayCount);
        EvaluationBlock::TearDown();
    }
    // One derivative evaluation of the model at the value block's point,
    // which leaves its marks in tempData.
    void evaluate()
    {
        corvsimSetThreadData(block.get());
        int one = 1, icall[3] = {0, 0, 0}, status = 0;
        double t = block->T;
        aadcbf_(&one, icall, &t, x(), xd(), u(), xd(), &status);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(status, 0);
    }
    Bytes templateBytes()
    {
        VRXInstanceData* t = nullptr;
        uint64_t size = 0;
        fetchTempDataAndSizes(&t, &size);
        return bytesOf(t, static_cast<size_t>(size));
    }
    // Everything a restore gives back: the block, tempData, the delay
    // buffers, the value block and the parameters.
    struct Picture {
        Bytes block, tmpl, delay, values, dp, text, history;
    };
    Picture picture()
    {
        corvsimSetThreadData(block.get());
        Picture p;
        // The raw bytes include the pointers of the block. Equality therefore also demands that a
        // restore keeps the instance's own storage and does not put the addresses of the
        // snapshot's copies in its place.
        p.block = bytesOf(block.get(), sizeof(ThreadCorvsimSimulator));
        p.tmpl = templateBytes();
        // Reads 2 * 20000 doubles from x onwards, which relies on x being the start of one area
        // that long.
        if (delayCount && delays[0].x) p.delay = bytesOf(delays[0].x, 2 * 20000 * sizeof(double));
        p.values = bytesOf(at(block->valueBlock), block->blockLength * sizeof(double));
        p.dp = bytesOf(dp(), sizeof(double));
        p.text = bytesOf(block->stringParBuffers[0], 501);
        p.history = bytesOf(block->prevOutputs, KERNELBLOCK_NY * sizeof(double));
        return p;
    }
    // An image holds no output history: a snapshot made from one keeps its
    // own (withHistory false).
    void expectSame(const Picture& a, const Picture& b, bool withHistory = true)
    {
        EXPECT_TRUE(a.block == b.block) << "instance block";
        EXPECT_TRUE(a.tmpl == b.tmpl) << "tempData";
        EXPECT_TRUE(a.delay == b.delay) << "delay buffers";
        EXPECT_TRUE(a.values == b.values) << "value block";
        EXPECT_TRUE(a.dp == b.dp) << "parameters";
        EXPECT_TRUE(a.text == b.text) << "string parameter";
        if (withHistory) {
            EXPECT_TRUE(a.history == b.history) << "output history";
        }
    }
    // Changes everything a snapshot holds.
    void change()
    {
        corvsimSetThreadData(block.get());
        x()[0] = -7.0, u()[0] = 3.0, dp()[0] = 2.5;
        block->T = 4.0;
        // Added to and not set, so a second change() moves the counter again instead of repeating
        // the first.
        block->nSteps += 17;
        at(block->wBlock)[0] = 123.0;
        evaluate();
        CorvsimSetString(block.get(), 8, 0, "changed");
        corvsimSetThreadData(block.get());
        block->prevOutputs[1] = 9.0;
        if (delayCount && delays[0].x) delays[0].x[5] = 42.0, delays[0].first = 3;
    }
    // The size is asked for first and the image written into a buffer of exactly that length; one
    // byte less would be refused.
    Bytes image(CorvsimFMUState* st)
    {
        size_t size = 0;
        EXPECT_EQ(CorvsimSerializedFMUstateSize(block.get(), st, &size), 0);
        Bytes b(size);
        EXPECT_EQ(CorvsimSerializeFMUstate(block.get(), st, reinterpret_cast<char*>(b.data()), size), 0);
        corvsimSetThreadData(block.get());
        return b;
    }
    int load(const Bytes& b, CorvsimFMUState** slot)
    {
        const int r = CorvsimDeSerializeFMUstate(block.get(), reinterpret_cast<const char*>(b.data()),
                                                 b.size(), slot);
        corvsimSetThreadData(block.get());
        return r;
    }
    int get(CorvsimFMUState** slot)
    {
        const int r = CorvsimGetFMUState(block.get(), slot);
        corvsimSetThreadData(block.get());
        return r;
    }
    int set(CorvsimFMUState* st)
    {
        const int r = CorvsimSetFMUState(block.get(), st);
        corvsimSetThreadData(block.get());
        return r;
    }
    // Null means no snapshot yet. A get or load allocates one into a null slot and reuses the one
    // in an occupied slot.
    CorvsimFMUState* first = nullptr;
    CorvsimFMUState* second = nullptr;
    CorvsimFMUState* third = nullptr;
    DelayStruct* delays = nullptr;
    uint64_t delayCount = 0;
};

TEST_F(States, GetChangeSetGivesEveryByteBack)
{
    ASSERT_EQ(delayCount, 1u);
    ASSERT_EQ(get(&first), 0) << allPrinted();
    ASSERT_NE(first, nullptr);
    const Picture before = picture();
    change();
    ASSERT_EQ(set(first), 0) << allPrinted();
    expectSame(picture(), before);
    // The text alone could match by way of the snapshot's copy. This checks that the work array
    // still points to the instance's own buffer.
    EXPECT_EQ(at<char*>(block->cuserIndex, 4)[0], block->stringParBuffers[0]);
    // a set leaves the snapshot as it was: a second set gives the same
    change();
    ASSERT_EQ(set(first), 0);
    expectSame(picture(), before);
}

// A get into an occupied slot must overwrite the copies in place. Their addresses are collected
// before and after, and where counting is possible the get must not allocate at all.
TEST_F(States, ASecondGetReusesEveryCopy)
{
    ASSERT_EQ(get(&first), 0);
    std::vector<const void*> copies = {first->templateCopy, first->delayCopy,
                                       first->block.stringParBuffers, first->block.prevOutputs,
                                       first->block.kxjac.jacA, first->block.inputDerivatives};
    for (void* a : first->arrayCopy) copies.push_back(a);
    CorvsimFMUState* kept = first;
    change();
    ASSERT_EQ(get(&first), 0);
    EXPECT_EQ(first, kept);
    std::vector<const void*> again = {first->templateCopy, first->delayCopy,
                                      first->block.stringParBuffers, first->block.prevOutputs,
                                      first->block.kxjac.jacA, first->block.inputDerivatives};
    for (void* a : first->arrayCopy) again.push_back(a);
    EXPECT_EQ(again, copies);
    // Makes sure there was something to copy, as a list of null pointers would compare equal too.
    EXPECT_NE(first->arrayLength[0], 0u);
#ifdef KX_COUNT_ALLOCATIONS
    allocations = 0;
    counting = true;
    // Calls the library directly, so that only the get itself falls between switching the counter
    // on and off. The checks wait until afterwards because they may allocate.
    const int result = CorvsimGetFMUState(block.get(), &first);
    counting = false;
    corvsimSetThreadData(block.get());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(allocations, 0);
#endif
}

TEST_F(States, MissingArgumentsAndTheFree)
{
    struct Case {
        int kind;
        bool slot;
        const char* text;
    };
    // Kind 0 is the set and kind 1 the get; the message names the one that was called without a
    // slot or snapshot.
    const Case cases[] = {{0, false, "setFMUState Fatal error, should not happen"},
                          {1, false, "getFMUState Fatal error, should not happen"}};
    for (const Case& c : cases) {
        printed().clear();
        EXPECT_EQ(GetSetFMUState(block.get(), nullptr, nullptr, c.kind), 99);
        EXPECT_NE(allPrinted().find(c.text), std::string::npos) << allPrinted();
        corvsimSetThreadData(block.get());
    }
    EXPECT_EQ(GetSetFMUState(nullptr, &first, nullptr, 1), 99);
    printed().clear();
    // Freeing is silent both without a slot and with a slot that holds null. A successful free
    // clears the slot, which makes the repeated free at the end harmless.
    CorvsimFreeFMUState(block.get(), nullptr);
    CorvsimFreeFMUState(block.get(), &first);
    EXPECT_TRUE(printed().empty());
    corvsimSetThreadData(block.get());
    ASSERT_EQ(get(&first), 0);
    CorvsimFreeFMUState(block.get(), &first);
    EXPECT_EQ(first, nullptr);
    CorvsimFreeFMUState(block.get(), &first);
}

TEST_F(States, ARefusedSetChangesNothing)
{
    ASSERT_EQ(get(&first), 0);
    // another length of the value block in the instance
    block->blockLength -= 1;
    change();
    const Picture before = picture();
    printed().clear();
    EXPECT_EQ(set(first), 2);
    EXPECT_NE(allPrinted().find("setFMUState: Dimension missmatch beween fmuStates"), std::string::npos)
        << allPrinted();
    expectSame(picture(), before);
    // a delay record the buffers cannot hold
    block->blockLength += 1;
    DelayStruct* saved = nullptr;
    // Points into the snapshot's own template copy, so the next line damages the snapshot and not
    // the running instance. The buffers hold 20000 entries, one fewer than the record now claims.
    getDelayStruct(static_cast<VRXInstanceData*>(first->templateCopy), &saved, nullptr);
    saved[0].size = 20001;
    const Picture again = picture();
    EXPECT_EQ(set(first), 2);
    expectSame(picture(), again);
}

TEST_F(States, ImageRoundTripIntoAFreshSlot)
{
    ASSERT_EQ(get(&first), 0);
    const Picture before = picture();
    const Bytes b = image(first);
    ASSERT_FALSE(b.empty());
    change();
    ASSERT_EQ(load(b, &second), 0) << allPrinted();
    ASSERT_NE(second, nullptr);
    // the same shape (the block part differs in the addresses of its own storage)
    EXPECT_EQ(image(second).size(), b.size());
    ASSERT_EQ(set(second), 0) << allPrinted();
    expectSame(picture(), before, false);
    // The 9.0 comes from change(), which shows that the set left the output history of the
    // instance alone.
    EXPECT_EQ(block->prevOutputs[1], 9.0);
    // into an existing snapshot: replaced in place, its storage kept
    change();
    ASSERT_EQ(get(&third), 0);
    const void* kept = third->delayCopy;
    ASSERT_EQ(load(b, &third), 0);
    EXPECT_EQ(third->delayCopy, kept);
    change();
    ASSERT_EQ(set(third), 0);
    expectSame(picture(), before, false);
}

TEST_F(States, ImageSizeIsThatOfTheSnapshotAtHand)
{
    ASSERT_EQ(get(&first), 0);
    // The second snapshot is taken with 9 values instead of 11, so its image must be smaller,
    // although the instance is back at 11 when both sizes are asked for.
    block->blockLength -= 2;
    ASSERT_EQ(get(&second), 0);
    block->blockLength += 2;
    size_t a = 0, b = 0;
    EXPECT_EQ(CorvsimSerializedFMUstateSize(block.get(), first, &a), 0);
    EXPECT_EQ(CorvsimSerializedFMUstateSize(block.get(), second, &b), 0);
    EXPECT_LT(b, a);
    corvsimSetThreadData(block.get());
    Bytes buffer(a);
    printed().clear();
    EXPECT_EQ(CorvsimSerializeFMUstate(block.get(), first, reinterpret_cast<char*>(buffer.data()), a - 1), 1);
    EXPECT_NE(allPrinted().find("SerializeFMUstate: tpl_dump failed\n"), std::string::npos);
    corvsimSetThreadData(block.get());
    EXPECT_EQ(CorvsimSerializedFMUstateSize(block.get(), nullptr, &a), 1);
    EXPECT_EQ(CorvsimSerializedFMUstateSize(block.get(), first, nullptr), 1);
    EXPECT_EQ(CorvsimSerializeFMUstate(block.get(), first, nullptr, 1), 1);
    EXPECT_EQ(CorvsimDeSerializeFMUstate(block.get(), nullptr, 1, &third), 1);
    EXPECT_EQ(CorvsimDeSerializeFMUstate(block.get(), "x", 1, nullptr), 1);
    // The messages have collected since the buffer was cleared above, one for each of the five
    // calls with a missing argument.
    for (const char* text : {"SerializedFMUstateSize: called with fmuState == NULL\n",
                             "SerializedFMUstateSize: called with size == NULL\n",
                             "SerializeFMUstate: called with serializedState == NULL\n",
                             "DeSerializeFMUstate: called with serializedState == NULL\n",
                             "DeSerializeFMUstate: called with FMUstate == NULL\n"})
        EXPECT_NE(allPrinted().find(text), std::string::npos) << text;
}

// Replaces the first occurrence of what in b by with; false when absent.
bool patch(Bytes& b, const Bytes& what, const Bytes& with)
{
    for (size_t i = 0; i + what.size() <= b.size(); ++i)
        if (std::memcmp(&b[i], what.data(), what.size()) == 0) {
            std::memcpy(&b[i], with.data(), with.size());
            return true;
        }
    return false;
}

Bytes u32(uint32_t v) { return bytesOf(&v, 4); }

// Two sorts of bad images are built: bytes changed in a good image, and images written from a
// snapshot altered for a moment. Each is loaded into an occupied slot, whose snapshot must stay
// the same, and into an empty one, which must stay null.
TEST_F(States, DamagedOrForeignImagesAreRefusedWithNothingChanged)
{
    ASSERT_EQ(get(&first), 0);
    const Bytes good = image(first);
    // Yields a well-formed image of 9 values, which fails only because the instance expects 11.
    block->blockLength -= 2;
    ASSERT_EQ(get(&second), 0);
    const Bytes otherCounts = image(second);
    block->blockLength += 2;
    uint64_t templateSize = 0;
    fetchTempDataAndSizes(nullptr, &templateSize);
    std::vector<std::pair<std::string, Bytes>> cases;
    cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"empty", Bytes(8, 0)});
    cases.push_back({"other counts", otherCounts});
    Bytes b = good;
    b[0] ^= 0xff;
    cases.push_back({"signature", b});
    b = good;
    std::string guid = GUIDString;
    const Bytes g(guid.begin(), guid.end());
    // Picks a letter that differs from the present one whatever that is; the length stays the
    // same, as patch requires.
    guid[1] = guid[1] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(patch(b, g, Bytes(guid.begin(), guid.end())));
    cases.push_back({"another model", b});
    b = good;
    // Changes the first place where this number occurs as four bytes in the machine's own byte
    // order. The assertion stops the test if there is none, as the case would otherwise test a
    // good image.
    ASSERT_TRUE(patch(b, u32(sizeof(ThreadCorvsimSimulator)), u32(sizeof(ThreadCorvsimSimulator) - 8)));
    cases.push_back({"block part size", b});
    b = good;
    ASSERT_TRUE(patch(b, u32(static_cast<uint32_t>(templateSize)), u32(static_cast<uint32_t>(templateSize) + 8)));
    cases.push_back({"template part size", b});
    // consistent images whose block or template part the target cannot take
    const auto tampered = [&](const char* what, auto edit) {
        edit(true);
        cases.push_back({what, image(first)});
        edit(false);
    };
    tampered("a dimension of the block", [&](bool on) { first->block.blockLength += on ? 1 : -1; });
    tampered("the inputs of the record", [&](bool on) { first->block.inputFileRecord.ni += on ? 5 : -5; });
    DelayStruct* saved = nullptr;
    getDelayStruct(static_cast<VRXInstanceData*>(first->templateCopy), &saved, nullptr);
    const DelayStruct ring = saved[0];
    tampered("a ring beyond its buffer", [&](bool on) { saved[0].size = on ? 20001 : ring.size; });
    // A ring of size 4 has the positions 0 to 3, so a last position of 4 lies just outside.
    tampered("a ring position outside", [&](bool on) {
        saved[0].size = on ? 4 : ring.size;
        saved[0].last = on ? 4 : ring.last;
    });
    VRXInstanceData* t = static_cast<VRXInstanceData*>(first->templateCopy);
    const int timers = t->timerCount;
    tampered("the timers", [&](bool on) { t->timerCount = on ? 1000 : timers; });
    const Bytes path = bytesOf(t->resourcesPath, sizeof t->resourcesPath);
    tampered("an unterminated path", [&](bool on) {
        if (on) std::memset(t->resourcesPath, 'p', sizeof t->resourcesPath);
        else std::memcpy(t->resourcesPath, path.data(), path.size());
    });
    // Proves that the edits were all undone; the comparisons in the loop use this snapshot as
    // their reference.
    ASSERT_TRUE(image(first) == good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        printed().clear();
        EXPECT_EQ(load(c.second, &first), 1);
        EXPECT_NE(allPrinted().find("DeSerializeFMUstate: tpl_load failed\n"), std::string::npos)
            << allPrinted();
        EXPECT_TRUE(image(first) == good);
        EXPECT_EQ(load(c.second, &third), 1);
        EXPECT_EQ(third, nullptr);
    }
}

TEST_F(States, DebiansSerialiserReadsTheImage)
{
    ASSERT_EQ(get(&first), 0);
    const Bytes b = image(first);
    const std::string file = std::string(VRX_TEST_WORK) + "/kxstate_image.tpl";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    std::ifstream lib("/usr/lib/libtpl.so");
    if (!lib) GTEST_SKIP() << "libtpl not installed";
    // libtpl's own reader names the format of the image
    const std::string check =
        std::string(VRX_PYTHON) +
        " -c \"import ctypes,sys; l=ctypes.CDLL('/usr/lib/libtpl.so'); "
        "l.tpl_peek.restype=ctypes.c_char_p; d=open(sys.argv[1],'rb').read(); "
        "f=l.tpl_peek(2, d, ctypes.c_size_t(len(d))); print(f.decode()); "
        "sys.exit(0 if f and f.decode().startswith('sBB') else 1)\" " + file;
    // The script ends with 0 only if the library recognises the image and its format begins with a
    // string and two binary buffers. If nothing is recognised, decode fails on None and Python
    // ends with an error code as well.
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

// The rows depend on their order: the first fills the slot by a get (kind 1), the sets (kind 0)
// read from it, and the last frees it (kind 2). Unequal lengths give 2 and length 0 is accepted,
// while the types 5 and 7 and the kind 3 give 99.
TEST_F(States, OneWorkArrayBothWays)
{
    struct Case {
        uint64_t L, S;
        int type, kind, result;
    };
    // the value block (type 3, 11 elements) and a copy of another length
    const Case cases[] = {
        {11, 11, 3, 1, 0}, {11, 11, 3, 0, 0}, {11, 10, 3, 0, 2}, {0, 0, 3, 0, 0},
        {11, 11, 5, 1, 99}, {11, 11, 7, 1, 99}, {11, 11, 3, 3, 99}, {11, 11, 3, 2, 0},
    };
    void* slot = nullptr;
    for (const Case& c : cases) {
        EXPECT_EQ(cpyRsyspgDataBlock(c.L, c.S, &slot, block->valueBlock, c.type, c.kind), c.result)
            << c.L << " " << c.S << " " << c.type << " " << c.kind;
    }
    EXPECT_EQ(slot, nullptr);
}

TEST_F(States, ALongStringIsHeldAsItsFirst500Characters)
{
    const std::string text(600, 'q');
    std::strcpy(block->stringParBuffers[0], "short");
    // a longer text than the buffers hold, as a host could leave it
    char* own = block->stringParBuffers[0];
    char* longText = static_cast<char*>(std::calloc(601, 1));
    std::memcpy(longText, text.data(), 600);
    block->stringParBuffers[0] = longText;
    ASSERT_EQ(get(&first), 0);
    // The instance's own buffer returns before the long one is freed, so neither the block nor
    // TearDown is left with a dead pointer.
    block->stringParBuffers[0] = own;
    std::free(longText);
    EXPECT_EQ(std::string(first->block.stringParBuffers[0]), text.substr(0, 500));
    ESimData e{};
    EXPECT_EQ(setESimData(&e, first), 0);
    EXPECT_EQ(e.stringCount, 1);
    // The same pointer and not a copy: the structure borrows the strings and is valid only as long
    // as the snapshot.
    EXPECT_EQ(e.strings, first->block.stringParBuffers);
    EXPECT_EQ(e.nx, 2);
    EXPECT_EQ(e.nu, 1);
    EXPECT_EQ(e.inputCount, 1);
    EXPECT_EQ(setESimData(nullptr, first), 1);
    EXPECT_EQ(ReSetESimData(&e, nullptr), 1);
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

TEST_F(States, ARestoreKeepsTheInstancesOwnFields)
{
    ASSERT_EQ(get(&first), 0);
    // streams, hooks, the input-signal reader and the work-array indices
    // changed after the get stay as they are now
    FILE* stream = stderr;
    // Serves only as a recognisable address that is not null. No reader is behind it, so nothing
    // may use it before it is set back to null below.
    AtrajObject* reader = reinterpret_cast<AtrajObject*>(&stream);
    block->infoStream = stream;
    block->prefixLines = 7;
    block->inputTrajectory = reader;
    block->noTrajectory = 1;
    block->inputSignalFirstCall = 5;
    block->hostSettings.level = 3;
    const KxWorkIndex savedX = block->savedX;
    block->savedX = savedX + 1;
    block->nSteps = 99;  // a plain field comes back
    double grid[2] = {0.0, 1.0};
    // The instance keeps its own grid pointer through the set, and the snapshot holds null there,
    // so it cannot bring back the address of a grid that is gone. The array is local, hence the
    // reset after the check.
    block->inputFileRecord.tgrid = grid;
    ASSERT_EQ(set(first), 0);
    EXPECT_EQ(block->inputFileRecord.tgrid, grid);
    EXPECT_EQ(first->block.inputFileRecord.tgrid, nullptr);
    block->inputFileRecord.tgrid = nullptr;
    EXPECT_EQ(block->infoStream, stream);
    EXPECT_EQ(block->prefixLines, 7);
    EXPECT_EQ(block->inputTrajectory, reader);
    EXPECT_EQ(block->noTrajectory, 1);
    EXPECT_EQ(block->inputSignalFirstCall, 5);
    EXPECT_EQ(block->hostSettings.level, 3);
    EXPECT_EQ(block->savedX, savedX + 1);
    // The counterpart to the fields above: an ordinary counter must come from the snapshot, and
    // the following line makes sure this is not the 99 by chance.
    EXPECT_EQ(block->nSteps, first->block.nSteps);
    EXPECT_NE(block->nSteps, 99);
    block->inputTrajectory = nullptr;
    block->savedX = savedX;
    block->infoStream = nullptr;
}

}  // namespace
}  // namespace kxtest
