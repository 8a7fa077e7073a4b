// Loading images from outside: refusals of damaged, truncated and foreign
// images before any variable changes, byte-swapped images of a big-endian
// writer, the older text encoding, and seeded mutations that must never make
// loading or unpacking read or write outside their memory.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

class TplLoad : public Tpl {};

// A map over a bit of everything, so damage anywhere meets a check.
struct Mixed {
    // The starting values are not zero, so a test can tell an untouched variable from one that was
    // cleared.
    int32_t i = 7;
    double f[3] = {1.5, -2.5, 3.5};
    char* s[2] = {nullptr, nullptr};
    tpl_buffer b = {nullptr, 0};
    int16_t aj = 0;
    char* as = nullptr;
    uint64_t U = 0;
    tpl_node* map()
    {
        return tpl_map("if#s#BA(jA(s))U", &i, f, 3, s, 2, &b, &aj, &as, &U);
    }
    // Clearing the pointers after freeing lets this be called repeatedly. It suits only values
    // that came from unpacking, not the local arrays that mixedImage() binds.
    void release()
    {
        free(s[0]);
        free(s[1]);
        free(b.data);
        free(as);
        s[0] = s[1] = nullptr;
        b = {nullptr, 0};
        as = nullptr;
    }
};

Bytes mixedImage()
{
    Mixed m;
    char s0[] = "zero";
    // The second text stays null, so the image holds both a present and a null text.
    m.s[0] = s0;
    unsigned char bb[5] = {1, 2, 3, 4, 5};
    m.b = {bb, 5};
    m.U = 0x0102030405060708ULL;
    tpl_node* tn = m.map();
    tpl_pack(tn, 0);
    // Element e gets e texts: none, then w10, then w20 and w21. The texts are packed before their
    // element, and t is gone before the dump, so packing has to copy it.
    for (int e = 0; e < 3; ++e) {
        for (int w = 0; w < e; ++w) {
            char t[8];
            snprintf(t, sizeof t, "w%d%d", e, w);
            m.as = t;
            tpl_pack(tn, 2);
        }
        m.aj = static_cast<int16_t>(-e);
        tpl_pack(tn, 1);
    }
    void* img = nullptr;
    size_t sz = 0;
    tpl_dump(tn, TPL_MEM, &img, &sz);
    Bytes b(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz);
    free(img);
    tpl_free(tn);
    return b;
}

// Loads and, when accepted, unpacks everything; returns whether it loaded.
bool loadAndDrain(const Bytes& img, int extra = 0)
{
    Mixed m;
    tpl_node* tn = m.map();
    // The arguments are variadic, so nothing converts them: the pointer and the size must already
    // have the types that tpl_load reads.
    bool ok = tpl_load(tn, TPL_MEM | extra, static_cast<const void*>(img.data()), img.size()) == 0;
    if (ok) {
        EXPECT_EQ(tpl_unpack(tn, 0), 1);
        m.release();
        // One counter limits both loops together, so a damaged image that announces a huge number
        // of elements cannot keep the test running.
        int guard = 0;
        while (tpl_unpack(tn, 1) > 0 && ++guard < 100000) {
            while (tpl_unpack(tn, 2) > 0 && ++guard < 100000) {
                free(m.as);
                m.as = nullptr;
            }
        }
    }
    // After a refusal the pointers are still null, and after draining they are already cleared, so
    // this second release does no harm.
    m.release();
    tpl_free(tn);
    return ok;
}

TEST_F(TplLoad, IntactImageLoadsAndVariablesStayUntouchedOnRefusal)
{
    Bytes img = mixedImage();
    EXPECT_TRUE(loadAndDrain(img));
    EXPECT_EQ(msgs(), "");

    // The header takes 8 bytes, then come the 15 format characters and their terminator, so the
    // first count starts at byte 24. Its low byte goes from 3 to 4.
    Bytes bad = img;
    // same image, now with its first count changed
    bad[8 + strlen("if#s#BA(jA(s))U") + 1] = 4;
    Mixed m;
    tpl_node* tn = m.map();
    EXPECT_EQ(loadMem(tn, bad), -1);
    EXPECT_EQ(msgs(), "not a valid tpl file\n");
    // A map whose load was refused has nothing to unpack and must say so, leaving the variables at
    // their starting values.
    EXPECT_EQ(tpl_unpack(tn, 0), -1);
    EXPECT_EQ(m.i, 7);
    EXPECT_EQ(m.f[1], -2.5);
    tpl_free(tn);
}

TEST_F(TplLoad, HeaderRefusals)
{
    Bytes img = mixedImage();
    struct Case {
        const char* what;
        Bytes image;
        int extra;
        const char* message;
    };
    Bytes appended = img;
    appended.push_back(0);
    Bytes magic = img;
    magic[1] = 'P';
    Bytes flag2 = img;
    flag2[3] |= 4;
    Bytes flag7 = img;
    flag7[3] |= 0x80;
    // The image is cut after four format characters and its length word set to 12 to match. The
    // length check is thereby satisfied, and the missing terminator is what remains to be refused.
    Bytes noNul = Bytes(img.begin(), img.begin() + 12);
    noNul[4] = 12;
    noNul[5] = noNul[6] = noNul[7] = 0;
    const Case cases[] = {
        {"empty", Bytes(), 0, "not a valid tpl file\n"},
        {"eight bytes", Bytes(img.begin(), img.begin() + 8), 0, "not a valid tpl file\n"},
        {"magic", magic, 0, "not a valid tpl file\n"},
        {"flag bit 2", flag2, 0, "not a valid tpl file\n"},
        {"flag bit 7", flag7, 0, "not a valid tpl file\n"},
        {"one byte appended", appended, 0, "not a valid tpl file\n"},
        {"format without its end", noNul, 0, "not a valid tpl file\n"},
    };
    for (const Case& c : cases) {
        clearMsgs();
        EXPECT_FALSE(loadAndDrain(c.image, c.extra)) << c.what;
        EXPECT_EQ(msgs(), c.message) << c.what;
    }
    clearMsgs();
    // The appended image refused above loads once the caller allows excess bytes, so the extra
    // byte was the only objection.
    EXPECT_TRUE(loadAndDrain(appended, TPL_EXCESS_OK));
    EXPECT_EQ(msgs(), "");
}

// The default message function sends a thread's messages along the route
// that thread set, without their line feed, and to standard error without one
// (another thread's route is not this thread's).
std::vector<std::string>& routed()
{
    // The route's function is a lambda without captures, as it must convert to a plain function
    // pointer, so it needs a collection it can reach without one.
    static std::vector<std::string> texts;
    return texts;
}

TEST_F(TplLoad, RefusalReasonsFollowTheThreadsRoute)
{
    // Routes are a feature of the default message function, so that one has to be installed for
    // this test.
    tpl_hook.oops = tpl_oops;
    const Bytes image = mixedImage();
    const Bytes eight(image.begin(), image.begin() + 8);
    routed().clear();
    // Setting a route returns the previous one, which is kept so that it can be put back below.
    const tpl_route before = tpl_route_messages(
        {[](void*, const char* text) { routed().push_back(text); }, nullptr});
    EXPECT_EQ(before.send, nullptr) << "standard error by default";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadAndDrain(eight));
    std::thread other([&] { EXPECT_FALSE(loadAndDrain(eight)); });
    other.join();
    // Two loads were refused, but standard error holds a single message: the other thread's. This
    // thread's message went to its route, without the line feed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "not a valid tpl file\n");
    EXPECT_EQ(routed(), std::vector<std::string>{"not a valid tpl file"});

    const tpl_route mine = tpl_route_messages(before);
    EXPECT_NE(mine.send, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadAndDrain(eight));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "not a valid tpl file\n");
    // With the old route back, the third message goes to standard error and the collection does
    // not grow.
    EXPECT_EQ(routed().size(), 1u);
}

TEST_F(TplLoad, ForeignFormatAndOtherCounts)
{
    Bytes img = mixedImage();
    int32_t i;
    double f[4];
    tpl_node* other = tpl_map("if#", &i, f, 3);
    EXPECT_EQ(loadMem(other, img), -1);
    EXPECT_EQ(msgs(), "format signature mismatch\n");
    tpl_free(other);
    clearMsgs();
    // same format, another count behind the #
    Mixed m;
    // The format text is identical, so the signature check passes and the count is what gets
    // refused, with a different message. The array f has four places to suit this map.
    tpl_node* four = tpl_map("if#s#BA(jA(s))U", &m.i, f, 4, m.s, 2, &m.b, &m.aj, &m.as, &m.U);
    EXPECT_EQ(loadMem(four, img), -1);
    EXPECT_EQ(msgs(), "not a valid tpl file\n");
    tpl_free(four);
}

TEST_F(TplLoad, EveryTruncationIsRefused)
{
    Bytes img = mixedImage();
    for (size_t n = 0; n < img.size(); ++n) {
        Bytes cut(img.begin(), img.begin() + static_cast<long>(n));
        EXPECT_FALSE(loadAndDrain(cut)) << n;
        // a length word that matches the cut does not help either
        if (n >= 8) {
            // The length word occupies bytes 4 to 7, so it can be rewritten only if at least 8
            // bytes remain. With it corrected, the refusal has to come from the contents.
            uint32_t len = static_cast<uint32_t>(n);
            memcpy(cut.data() + 4, &len, 4);
            EXPECT_FALSE(loadAndDrain(cut)) << n;
        }
    }
}

TEST_F(TplLoad, EverySingleBitFlipIsSafe)
{
    Bytes img = mixedImage();
    int accepted = 0;
    for (size_t byte = 0; byte < img.size(); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes bad = img;
            bad[byte] ^= static_cast<unsigned char>(1u << bit);
            // Each accepted image adds 1. Loading also drains it, so flips that get past the
            // checks are followed through unpacking as well.
            accepted += loadAndDrain(bad);
        }
    // flips in numbers and characters load; those in the structure do not
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, static_cast<int>(img.size() * 8));
}

TEST_F(TplLoad, SeededMutationsAreSafe)
{
    Bytes img = mixedImage();
    // The fixed seed repeats the same mutations on every run, so a failure can be reproduced. The
    // state must not be zero, because shifts and exclusive ors would keep it zero for good.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes bad = img;
        int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = next() % bad.size();
            switch (next() % 3) {
                case 0: bad[at] = static_cast<unsigned char>(next()); break;
                case 1:  // a large length or count word
                    if (at + 4 <= bad.size()) {
                        uint32_t v = static_cast<uint32_t>(next() % 2 ? 0xFFFFFFFFu : next() % 1000);
                        memcpy(bad.data() + at, &v, 4);
                    }
                    break;
                // Cutting at the chosen position keeps at least one byte, so the remainder by the
                // size in the next edit never divides by zero.
                default: bad.resize(at + 1); break;
            }
        }
        // The result is ignored, since a mutated image may be accepted or refused. What matters is
        // that loading and draining stay within their memory.
        loadAndDrain(bad);
        loadAndDrain(bad, TPL_EXCESS_OK);
    }
}

TEST_F(TplLoad, HugeArrayCountInSmallImage)
{
    int32_t v;
    tpl_node* tn = tpl_map("A(i)", &v);
    tpl_pack(tn, 1);
    Bytes img = dumpMem(tn);
    uint32_t huge = 0xFFFFFFFFu;
    // The count follows the 8 header bytes and the 5 bytes of A(i) with its terminator. At four
    // bytes an element, the announced size no longer fits in 32 bits, while the image holds a
    // single element.
    memcpy(img.data() + 8 + 5, &huge, 4);
    EXPECT_EQ(loadMem(tn, img), -1);
    EXPECT_EQ(msgs(), "not a valid tpl file\n");
    tpl_free(tn);
}

// An image as a big-endian processor writes it.
TEST_F(TplLoad, BigEndianImageUnpacksToTheSameValues)
{
    BigEndianWriter w;
    w.raw("tpl", 3);
    w.b.push_back(3);  // big-endian, new text encoding
    // This is a placeholder for the total length, which patchLength() fills in once everything has
    // been written.
    w.num<uint32_t>(0);
    w.str("ijIfcs#BA(v)u");
    w.num<uint32_t>(2);
    w.num<int32_t>(-100000);
    w.num<int16_t>(-300);
    w.num<int64_t>(-5000000000LL);
    w.num<double>(6.02214076e23);
    w.b.push_back('k');
    // In this encoding a text's length is stored plus one, so abc has 4 and the 0 after it stands
    // for a null text.
    w.num<uint32_t>(4);
    w.raw("abc", 3);
    w.num<uint32_t>(0);
    w.num<uint32_t>(3);
    w.raw("xyz", 3);
    w.num<uint32_t>(2);
    w.num<uint16_t>(0x1234);
    w.num<uint16_t>(0xFEDC);
    w.num<uint32_t>(0xDEADBEEF);
    w.patchLength();

    int32_t i = 0;
    int16_t j = 0;
    int64_t I = 0;
    double f = 0;
    char c = 0;
    char* s[2] = {nullptr, nullptr};
    tpl_buffer b = {nullptr, 0};
    uint16_t v = 0;
    uint32_t u = 0;
    tpl_node* tn = tpl_map("ijIfcs#BA(v)u", &i, &j, &I, &f, &c, s, 2, &b, &v, &u);
    ASSERT_EQ(loadMem(tn, w.b), 0) << msgs();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(i, -100000);
    EXPECT_EQ(j, -300);
    EXPECT_EQ(I, -5000000000LL);
    EXPECT_EQ(f, 6.02214076e23);
    EXPECT_EQ(c, 'k');
    EXPECT_STREQ(s[0], "abc");
    EXPECT_EQ(s[1], nullptr);
    ASSERT_EQ(b.length, 3u);
    EXPECT_EQ(memcmp(b.data, "xyz", 3), 0);
    // The value lies behind the array in the image, yet unpacking index 0 delivers it before any
    // array element has been read.
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(tpl_Alen(tn, 1), 2);
    std::vector<uint16_t> vs;
    while (tpl_unpack(tn, 1) > 0) vs.push_back(v);
    EXPECT_EQ(vs, (std::vector<uint16_t>{0x1234, 0xFEDC}));
    free(s[0]);
    free(b.data);
    tpl_free(tn);
}

// Images without flag bit 1 carry texts as length and characters, no null text.
TEST_F(TplLoad, OlderTextEncoding)
{
    // Here the length is the exact number of characters: 3 for old, and 0 for an empty text, which
    // must come back as an allocated empty string and not as null.
    Bytes img = {'t', 'p', 'l', 0, 0, 0, 0, 0, 's', '#', 0, 2, 0, 0, 0, 3, 0, 0, 0, 'o', 'l', 'd', 0, 0, 0, 0};
    uint32_t n = static_cast<uint32_t>(img.size());
    memcpy(img.data() + 4, &n, 4);
    char* s[2] = {nullptr, nullptr};
    tpl_node* tn = tpl_map("s#", s, 2);
    ASSERT_EQ(loadMem(tn, img), 0) << msgs();
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_STREQ(s[0], "old");
    ASSERT_NE(s[1], nullptr);
    EXPECT_STREQ(s[1], "");
    free(s[0]);
    free(s[1]);
    tpl_free(tn);
}

TEST_F(TplLoad, HandedOverBufferBelongsToTheMap)
{
    Bytes img = mixedImage();
    void* copy = malloc(img.size());
    memcpy(copy, img.data(), img.size());
    Mixed m;
    tpl_node* tn = m.map();
    // TPL_UFREE passes ownership of the copy to the map, so the test itself never frees it. That
    // is why the copy comes from malloc.
    ASSERT_EQ(tpl_load(tn, TPL_MEM | TPL_UFREE, copy, img.size()), 0);
    EXPECT_EQ(tpl_unpack(tn, 0), 1);
    // The second unpack overwrites these pointers, so the first set of values has to be freed
    // before it.
    m.release();
    // loading again drops the first image (and releases the handed-over one)
    ASSERT_EQ(loadMem(tn, img), 0);
    EXPECT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_STREQ(m.s[0], "zero");
    m.release();
    tpl_free(tn);
}

}  // namespace
