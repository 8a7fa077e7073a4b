// Serialiser round trips: every element type, fixed arrays, structures,
// buffers, variable-length arrays and their nesting; image layout; the map
// grammar's refusals; writing into the caller's buffer.
#include <cmath>
#include <cstdint>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

// Checks that values survive packing, dumping, loading and unpacking, and fixes the image layout
// by exact offsets and sizes. An image is an 8-byte header with the total length at offset 4, then
// the format with its NUL, the # counts as 4-byte integers, and the data without padding. A map
// holds the addresses of the caller's variables: packing reads them at that moment and unpacking
// writes them, so tests change or clear the variables in between. Later tests cover refused
// formats, indices, modes and buffers through return codes and the recorded messages.
class TplRoundTrip : public Tpl {};

TEST_F(TplRoundTrip, EveryNumberTypeKeepsItsValueAndSize)
{
    int32_t i = -123456;
    // The unsigned values lie above the range of the signed type of the same size, so reading them
    // as signed would show: 4000000000 exceeds 2147483647, and 65000 exceeds 32767.
    uint32_t u = 4000000000u;
    int16_t j = -1234;
    uint16_t v = 65000;
    int64_t I = -1234567890123LL;
    uint64_t U = 12345678901234567890ULL;
    char c = 'x';
    double f = -3.25e-300;
    tpl_node* tn = tpl_map("iujvIUcf", &i, &u, &j, &v, &I, &U, &c, &f);
    ASSERT_NE(tn, nullptr);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    Bytes img = dumpMem(tn);
    // header 8, "iujvIUcf" + NUL, then 4+4+2+2+8+8+1+8 data bytes
    EXPECT_EQ(img.size(), 8u + 9u + 37u);
    EXPECT_EQ(u32At(img, 4), img.size());
    EXPECT_EQ(img[3], 0);  // little-endian writer, no text in the format
    // Clears the mapped variables, so that the values checked below can come from the image alone.
    i = 0, u = 0, j = 0, v = 0, I = 0, U = 0, c = 0, f = 0;
    ASSERT_EQ(loadMem(tn, img), 0);
    ASSERT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(j, -1234);
    EXPECT_EQ(v, 65000);
    EXPECT_EQ(I, -1234567890123LL);
    EXPECT_EQ(U, 12345678901234567890ULL);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(f, -3.25e-300);
    EXPECT_STREQ(tpl_fmt(tn), "iujvIUcf");
    tpl_free(tn);
    EXPECT_EQ(msgs(), "");
}

TEST_F(TplRoundTrip, HeaderCountsAndFixedArrays)
{
    double x[2][3] = {{1, 2, 3}, {4, 5, 6}};
    int16_t k[4] = {-1, 2, -3, 4};
    // Each # takes one count from the arguments, in format order. Two in a row multiply: "f##"
    // with 2 and 3 covers 6 doubles from the address of the first.
    tpl_node* tn = tpl_map("f##j#", &x[0][0], 2, 3, k, 4);
    ASSERT_NE(tn, nullptr);
    tpl_pack(tn, 0);
    Bytes img = dumpMem(tn);
    // "f##j#" + NUL at 8, the three counts separately at 14
    EXPECT_EQ(memcmp(img.data(), "tpl", 3), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(img.data() + 8), "f##j#");
    EXPECT_EQ(u32At(img, 14), 2u);
    EXPECT_EQ(u32At(img, 18), 3u);
    EXPECT_EQ(u32At(img, 22), 4u);
    // 26 is the end of the counts (14 + 3 × 4); the data is 6 × 8 = 48 bytes of doubles and 4 × 2
    // = 8 of short integers.
    EXPECT_EQ(img.size(), 26u + 48u + 8u);
    double y[2][3] = {};
    int16_t m[4] = {};
    tpl_node* back = tpl_map("f##j#", &y[0][0], 2, 3, m, 4);
    ASSERT_EQ(loadMem(back, img), 0);
    ASSERT_EQ(tpl_unpack(back, 0), 1);
    EXPECT_EQ(memcmp(x, y, sizeof x), 0);
    EXPECT_EQ(memcmp(k, m, sizeof k), 0);
    tpl_free(back);
    tpl_free(tn);
}

TEST_F(TplRoundTrip, TextsNullEmptyAndLong)
{
    // Longer than 65535 characters, so a length kept in 16 bits would be cut.
    std::string longText(70000, 'q');
    const char* in[4] = {"alpha", nullptr, "", longText.c_str()};
    char* s[4];
    memcpy(s, in, sizeof s);
    tpl_node* tn = tpl_map("s#", s, 4);
    tpl_pack(tn, 0);
    Bytes img = dumpMem(tn);
    EXPECT_EQ(img[3], 2);  // the format holds a text
    // The data starts at 15: header 8, "s#" with NUL 3, one count 4. A text is a 4-byte length + 1
    // followed by its characters without the NUL, so "alpha" takes 9 bytes and the null text's
    // length stands at d + 9. Storing length + 1 is what tells a null text (0) from an empty one
    // (1).
    size_t d = 8 + 3 + 4;
    EXPECT_EQ(u32At(img, d), 6u);  // length + 1
    EXPECT_EQ(memcmp(img.data() + d + 4, "alpha", 5), 0);
    EXPECT_EQ(u32At(img, d + 9), 0u);   // null text
    EXPECT_EQ(u32At(img, d + 13), 1u);  // empty text: no characters
    EXPECT_EQ(u32At(img, d + 17), 70001u);
    EXPECT_EQ(img.size(), d + 21 + 70000);

    // Unpacking replaces the pointers and leaves the old texts to their owner.
    char keep[] = "old";
    // An array on the stack: if unpacking freed the old pointers instead of just replacing them,
    // the test would crash.
    char* out[4] = {keep, keep, keep, keep};
    tpl_node* back = tpl_map("s#", out, 4);
    ASSERT_EQ(loadMem(back, img), 0);
    ASSERT_EQ(tpl_unpack(back, 0), 1);
    EXPECT_STREQ(out[0], "alpha");
    EXPECT_EQ(out[1], nullptr);
    ASSERT_NE(out[2], nullptr);
    EXPECT_STREQ(out[2], "");
    EXPECT_EQ(std::string(out[3]), longText);
    EXPECT_STREQ(keep, "old");
    // The four results are separate allocations, even the empty text; the null one is harmless, as
    // free accepts null.
    for (char* p : out) free(p);
    tpl_free(back);
    tpl_free(tn);
}

struct CI {
    char c;
    int32_t i;
};
struct CIF {
    char c;
    int32_t i;
    double f;
};

TEST_F(TplRoundTrip, StructureFieldsFollowCLayoutAndPackWithoutPadding)
{
    double five[5] = {1, 2, 3, 4, 5};
    int32_t thirteen[13];
    for (int k = 0; k < 13; ++k) thirteen[k] = k * 7 - 20;
    CI ci = {'z', -77};
    // An array of five doubles has the same layout as a structure of five double fields, so plain
    // arrays can stand for the first two structures. For CI the map must work out where the
    // compiler puts i behind the padding after c.
    tpl_node* tn = tpl_map("S(fffff)S(iiiiiiiiiiiii)S(ci)", five, thirteen, &ci);
    ASSERT_NE(tn, nullptr);
    tpl_pack(tn, 0);
    Bytes img = dumpMem(tn);
    // The format is 29 characters, so the data starts at 8 + 29 + 1 = 38; there is no # and hence
    // no count block.
    const size_t data = 8 + strlen("S(fffff)S(iiiiiiiiiiiii)S(ci)") + 1;
    // 5 × 8 = 40, 13 × 4 = 52, and 5 for CI, whose padding is left out: one byte for c and four
    // for i.
    EXPECT_EQ(img.size(), data + 40 + 52 + 5);
    EXPECT_EQ(img[data + 92], 'z');
    int32_t after;
    // The integer lies at data + 93, where it need not be aligned, so it is copied out instead of
    // read through an int pointer.
    memcpy(&after, img.data() + data + 93, 4);  // the integer right after the byte
    EXPECT_EQ(after, -77);

    double five2[5] = {};
    int32_t thirteen2[13] = {};
    CI ci2 = {0, 0};
    tpl_node* back = tpl_map("S(fffff)S(iiiiiiiiiiiii)S(ci)", five2, thirteen2, &ci2);
    ASSERT_EQ(loadMem(back, img), 0);
    tpl_unpack(back, 0);
    EXPECT_EQ(memcmp(five, five2, sizeof five), 0);
    EXPECT_EQ(memcmp(thirteen, thirteen2, sizeof thirteen), 0);
    EXPECT_EQ(ci2.c, 'z');
    EXPECT_EQ(ci2.i, -77);
    tpl_free(back);
    tpl_free(tn);
}

struct Inner {
    char a;
    double b;
};
// Mixes alignments on purpose: padding before the Inner array, inside each Inner and after w. The
// serialiser has to compute the same offsets and the same element size as the compiler, or o[1]
// would be read from the wrong place.
struct Outer {
    int16_t h;
    Inner in[2];
    char* name;
    uint16_t w[3];
};

TEST_F(TplRoundTrip, ArraysOfStructuresWithNestedStructuresAndTexts)
{
    CIF arr[3] = {{'a', 1, 0.5}, {'b', -2, -0.25}, {'c', 3, 1e10}};
    char n0[] = "first", n1[] = "second";
    Outer o[2] = {{-5, {{'p', 1.5}, {'q', 2.5}}, n0, {1, 2, 3}},
                  {6, {{'r', -1.5}, {'s', -2.5}}, n1, {4, 5, 6}}};
    // The counts follow the order of the # signs, not the nesting: 3 for arr, then after o first
    // the inner 2 (in) and 3 (w), and last the 2 for the array of Outer itself.
    tpl_node* tn = tpl_map("S(cif)#S(j$(cf)#sv#)#", arr, 3, o, 2, 3, 2);
    ASSERT_NE(tn, nullptr);
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    Bytes img = dumpMem(tn);
    CIF arr2[3] = {};
    Outer o2[2] = {};
    tpl_node* back = tpl_map("S(cif)#S(j$(cf)#sv#)#", arr2, 3, o2, 2, 3, 2);
    ASSERT_EQ(loadMem(back, img), 0);
    ASSERT_EQ(tpl_unpack(back, 0), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(arr2[k].c, arr[k].c);
        EXPECT_EQ(arr2[k].i, arr[k].i);
        EXPECT_EQ(arr2[k].f, arr[k].f);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(o2[k].h, o[k].h);
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(o2[k].in[m].a, o[k].in[m].a);
            EXPECT_EQ(o2[k].in[m].b, o[k].in[m].b);
        }
        EXPECT_STREQ(o2[k].name, o[k].name);
        free(o2[k].name);
        EXPECT_EQ(memcmp(o2[k].w, o[k].w, sizeof o[k].w), 0);
    }
    // 3 × (1 + 4 + 8) and 2 × (2 + 2 × 9 + 4 + 6 + 3 × 2) + texts' characters
    const size_t data = 8 + strlen("S(cif)#S(j$(cf)#sv#)#") + 1 + 16;
    // 39 is 3 × 13 for the CIF elements. An Outer takes 2 + 2 × 9 + 4 + 3 × 2 = 30 bytes, and the
    // characters of "first" and "second" add 5 and 6. With data at 46 the total is 156.
    EXPECT_EQ(img.size(), data + 39 + 2 * 30 + 5 + 6);
    tpl_free(back);
    tpl_free(tn);
}

TEST_F(TplRoundTrip, BuffersCopyTheirBytes)
{
    // The zero byte in the middle shows that a buffer goes by its length and does not end at a NUL
    // as a text does.
    unsigned char bytes[7] = {'b', 'i', 'n', 0, 'a', 'r', 'y'};
    tpl_buffer full = {bytes, 7}, empty = {nullptr, 0};
    tpl_node* tn = tpl_map("BB", &full, &empty);
    tpl_pack(tn, 0);
    bytes[0] = 'X';  // packing took the values already
    Bytes img = dumpMem(tn);
    // Both start with wrong contents, so that unpacking must set pointer and length even for the
    // empty buffer. The pointer in b refers to the stack array and must not be freed by unpacking.
    tpl_buffer a = {nullptr, 99}, b = {bytes, 99};
    tpl_node* back = tpl_map("BB", &a, &b);
    ASSERT_EQ(loadMem(back, img), 0);
    tpl_unpack(back, 0);
    ASSERT_EQ(a.length, 7u);
    EXPECT_EQ(memcmp(a.data, "bin\0ary", 7), 0);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.data, nullptr);
    free(a.data);
    tpl_free(back);
    tpl_free(tn);
}

TEST_F(TplRoundTrip, VariableLengthArraysNestedAndCounted)
{
    int32_t id;
    char* word;
    tpl_buffer blob;
    // Index 0 names the values outside any array, 1 the outer A and 2 the inner A. The variable id
    // serves both i fields, so each pack or unpack uses whatever index it is called with to decide
    // which of the two is meant.
    tpl_node* tn = tpl_map("iA(iA(s)B)", &id, &id, &word, &blob);
    ASSERT_NE(tn, nullptr);
    id = 99;
    tpl_pack(tn, 0);
    const char* words[2][3] = {{"p", "q", nullptr}, {nullptr, nullptr, nullptr}};
    const int nwords[2] = {3, 0};
    for (int e = 0; e < 2; ++e) {
        for (int w = 0; w < nwords[e]; ++w) {
            word = const_cast<char*>(words[e][w]);
            // The inner elements come first: packing index 1 afterwards closes an outer element
            // and takes along the texts packed since the previous one. The second outer element
            // packs none and so gets an empty inner array.
            ASSERT_EQ(tpl_pack(tn, 2), 0);
        }
        id = 10 * (e + 1);
        unsigned char bb[2] = {static_cast<unsigned char>(e), 0xff};
        blob = {bb, static_cast<uint32_t>(e + 1)};
        // The bytes of blob are copied during this call, which is why the local array bb may end
        // with the loop pass. The lengths are 1 and 2.
        ASSERT_EQ(tpl_pack(tn, 1), 0);
    }
    EXPECT_EQ(tpl_Alen(tn, 1), 2);
    Bytes img = dumpMem(tn);

    ASSERT_EQ(loadMem(tn, img), 0);
    EXPECT_EQ(tpl_Alen(tn, 1), 2);
    id = 0;
    // an inner array cannot be read before its element of the outer one
    EXPECT_EQ(tpl_unpack(tn, 2), -1);
    EXPECT_NE(msgs().find("must unpack parent of node before node itself"), std::string::npos);
    EXPECT_EQ(tpl_unpack(tn, 0), 1);
    EXPECT_EQ(id, 99);
    std::vector<std::vector<std::string>> got;
    std::vector<int> ids, blobLens;
    int left;
    // A positive result means an element was read, 0 that the array is exhausted, and a negative
    // one an error; left is kept so that the last two can be told apart after the loop.
    while ((left = tpl_unpack(tn, 1)) > 0) {
        ids.push_back(id);
        blobLens.push_back(static_cast<int>(blob.length));
        free(blob.data);
        got.emplace_back();
        // The length of an inner array belongs to the outer element just unpacked: 3 for the
        // first, 0 for the second.
        EXPECT_EQ(tpl_Alen(tn, 2), static_cast<int>(got.size() == 1 ? 3 : 0));
        while (tpl_unpack(tn, 2) > 0) {
            got.back().push_back(word ? word : "<null>");
            free(word);
        }
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(ids, (std::vector<int>{10, 20}));
    EXPECT_EQ(blobLens, (std::vector<int>{1, 2}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<std::string>{"p", "q", "<null>"}));
    EXPECT_TRUE(got[1].empty());
    tpl_free(tn);
}

TEST_F(TplRoundTrip, ArrayOfStructuresAndUnpackWithoutWriting)
{
    CI ci;
    tpl_node* tn = tpl_map("A(S(ci))", &ci);
    ASSERT_NE(tn, nullptr);
    for (int k = 0; k < 4; ++k) {
        // The numbers are squares, 0, 1, 4 and 9, so a lost, repeated or reordered element would
        // change the text collected below.
        ci = {static_cast<char>('a' + k), k * k};
        tpl_pack(tn, 1);
    }
    // packed but never written: unpacking writes and reloads by itself
    std::string seen;
    while (tpl_unpack(tn, 1) > 0) seen += std::string(1, ci.c) + std::to_string(ci.i);
    EXPECT_EQ(seen, "a0b1c4d9");
    tpl_free(tn);
}

TEST_F(TplRoundTrip, RepackAfterLoadAndRepeatedDumpsAreEqual)
{
    int32_t a = 1;
    tpl_node* tn = tpl_map("iA(i)", &a, &a);
    tpl_pack(tn, 0);
    Bytes first = dumpMem(tn);
    // Dumping does not use up the packed data; a second dump gives the same image.
    EXPECT_EQ(dumpMem(tn), first);
    ASSERT_EQ(loadMem(tn, first), 0);
    // a loaded map is not written
    void* img = nullptr;
    size_t sz = 0;
    EXPECT_EQ(tpl_dump(tn, TPL_MEM, &img, &sz), -1);
    EXPECT_EQ(msgs(), "error: tpl_dump called for a loaded tpl\n");
    // packing drops the loaded image
    a = 5;
    ASSERT_EQ(tpl_pack(tn, 0), 0);
    Bytes second = dumpMem(tn);
    EXPECT_EQ(second.size(), first.size());
    // Index 1 was never packed, so both images hold an empty array and differ in the value of the
    // leading integer, 1 against 5.
    EXPECT_NE(second, first);
    tpl_free(tn);
}

TEST_F(TplRoundTrip, CallersBufferExactOrRefused)
{
    double x[3] = {1, 2, 3};
    tpl_node* tn = tpl_map("f#", x, 3);
    tpl_pack(tn, 0);
    size_t need = 0;
    ASSERT_EQ(tpl_dump(tn, TPL_GETSIZE, &need), 0);
    EXPECT_EQ(need, 8u + 3u + 4u + 24u);
    // One byte short of the 39 needed, and filled with a pattern so that any partial write by the
    // refused dump would show in the comparison below.
    Bytes buf(need - 1, 0xAB);
    EXPECT_EQ(tpl_dump(tn, TPL_MEM | TPL_PREALLOCD, static_cast<void*>(buf.data()), buf.size()), -1);
    EXPECT_EQ(msgs(), "tpl_dump: buffer too small, need " + std::to_string(need) + " bytes\n");
    EXPECT_EQ(buf, Bytes(need - 1, 0xAB));
    buf.assign(need, 0);
    EXPECT_EQ(tpl_dump(tn, TPL_MEM | TPL_PREALLOCD, static_cast<void*>(buf.data()), buf.size()), 0);
    EXPECT_EQ(buf, dumpMem(tn));
    tpl_free(tn);
}

// The instance-state format of the Linux units: header offsets of its image.
TEST_F(TplRoundTrip, InstanceStateFormatHeaderOffsets)
{
    // The format is 67 characters, so the counts start at 8 + 67 + 1 = 76. There are twelve #
    // signs, which puts the last count at 76 + 11 × 4 = 120 and the data at 124.
    const char* fmt = "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiS(fffff)S(iiiiiiiiiiiii)Bf#";
    ASSERT_EQ(strlen(fmt), 67u);
    int32_t iv[14] = {};
    double dv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double arr[10][3] = {};
    arr[0][0] = 42.0;
    char* strs[1] = {nullptr};
    uint64_t U = 7;
    double duser[5] = {};
    int32_t iuser[13] = {};
    unsigned char did[16] = {1, 2, 3};
    tpl_buffer blob = {did, sizeof did};
    double delays[4] = {};
    tpl_node* tn = tpl_map(fmt, &iv[0], &dv[0], &iv[1], arr[0], 3, arr[1], 3, arr[2], 3, arr[3], 3, arr[4], 3,
                           arr[5], 3, arr[6], 3, arr[7], 3, arr[8], 1, arr[9], 1, strs, 1, &dv[1], &iv[2], &iv[3],
                           &iv[4], &iv[5], &iv[6], &iv[7], &iv[8], &iv[9], &iv[10], &iv[11], &iv[12], &U, &dv[2],
                           &iv[13], duser, iuser, &blob, delays, 4);
    ASSERT_NE(tn, nullptr);
    tpl_pack(tn, 0);
    Bytes img = dumpMem(tn);
    EXPECT_EQ(img[3], 2);
    EXPECT_EQ(u32At(img, 76), 3u);   // first count
    EXPECT_EQ(u32At(img, 120), 4u);  // twelfth count
    double x0;
    // The first array starts after an integer, a double and an integer: 124 + 4 + 8 + 4 = 140. Its
    // first value was set to 42 as a marker.
    memcpy(&x0, img.data() + 140, 8);
    EXPECT_EQ(x0, 42.0);
    // After the 16 leading bytes: eight arrays of 3 doubles, two of 1, the null text's 4-byte
    // length, a double, eleven integers (44), U, a double, an integer, the two structures (40 and
    // 52), the blob as length plus 16 bytes, and 4 doubles. The sum is 568.
    const size_t expect = 124 + 16 + 8 * 3 * 8 + 8 * 2 + 4 + 8 + 44 + 8 + 8 + 4 + 40 + 52 + 4 + 16 + 32;
    EXPECT_EQ(img.size(), expect);
    tpl_free(tn);
}

struct BadFormat {
    const char* fmt;
    int count;  // the value given for a #
    const char* message;
};

TEST_F(TplRoundTrip, MapRefusesMalformedFormats)
{
    // The last case prints two spaces because the refused character is itself a space.
    const BadFormat cases[] = {
        {"B#", 2, "failed to parse B#\n"},
        {"i#", 0, "non-positive iteration count 0\n"},
        {"i#", -3, "non-positive iteration count -3\n"},
        {"i###########", 1, "contiguous # exceeds hardcoded limit\n"},
        {"S(i", 1, "failed to parse S(i\n"},
        {"S(A(i))", 1, "failed to parse S(A(i))\n"},
        {"S(B)", 1, "failed to parse S(B)\n"},
        {"S(S(i))", 1, "failed to parse S(S(i))\n"},
        {"$(i)", 1, "failed to parse $(i)\n"},
        {"S()", 1, "failed to parse S()\n"},
        {"A()", 1, "failed to parse A()\n"},
        {"A(i)#", 2, "failed to parse A(i)#\n"},
        {"#", 1, "failed to parse #\n"},
        {"i)", 1, "failed to parse i)\n"},
        {"(i)", 1, "failed to parse (i)\n"},
        {"Si", 1, "failed to parse Si\n"},
        {"ix", 1, "unsupported option x\n"},
        {"i i", 1, "unsupported option  \n"},
    };
    for (const BadFormat& c : cases) {
        clearMsgs();
        int a[8] = {};
        void* p = a;
        // Eleven counts are passed so that the longest run of # finds a value for each sign;
        // shorter formats leave the rest unread. The void pointer serves whatever element type the
        // format names first.
        tpl_node* tn = tpl_map(c.fmt, p, c.count, c.count, c.count, c.count, c.count, c.count, c.count,
                               c.count, c.count, c.count, c.count);
        EXPECT_EQ(tn, nullptr) << c.fmt;
        EXPECT_EQ(msgs(), c.message) << c.fmt;
        tpl_free(tn);
    }
    // ten in a row are fine
    int a[1] = {};
    // Ten counts of 1 multiply to a single element, so the one-integer array is large enough.
    tpl_node* ok = tpl_map("i##########", a, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_NE(ok, nullptr);
    tpl_free(ok);
}

TEST_F(TplRoundTrip, IndicesThatNameNoArray)
{
    int32_t a;
    // This format has one array, so the valid indices are 0 and 1.
    tpl_node* tn = tpl_map("A(i)", &a);
    EXPECT_EQ(tpl_pack(tn, 2), -1);
    EXPECT_EQ(tpl_unpack(tn, -1), -1);
    EXPECT_EQ(tpl_Alen(tn, 3), -1);
    EXPECT_EQ(tpl_Alen(tn, 0), -1);
    // Four calls were refused but three messages are recorded: asking for the length of index 0,
    // which is no array, returns -1 silently. The refused index to tpl_Alen is reported under the
    // name tpl_unpack, and the text is compared as printed.
    EXPECT_EQ(msgs(), "invalid index 2 to tpl_pack\ninvalid index -1 to tpl_unpack\ninvalid index 3 to tpl_unpack\n");
    clearMsgs();
    EXPECT_EQ(tpl_dump(tn, 4096), -1);
    EXPECT_EQ(tpl_load(tn, 4096), -1);
    EXPECT_EQ(msgs(), "unsupported tpl_dump mode 4096\nunsupported tpl_load mode 4096\n");
    tpl_free(tn);
}

// The fatal function reports and returns; the operation fails, the process lives on.
void* failingMalloc(size_t) { return nullptr; }

TEST_F(TplRoundTrip, OutOfMemoryFailsTheOperationOnly)
{
    // From here on allocations through the hook fail; TearDown puts the saved hooks back, so later
    // tests are not affected.
    tpl_hook.malloc = failingMalloc;
    int32_t a = 0;
    EXPECT_EQ(tpl_map("i", &a), nullptr);
    EXPECT_EQ(msgs(), "out of memory\n");
    clearMsgs();
    // A fatal text is cut at 99 characters.
    tpl_fatal("%s", std::string(300, 'k').c_str());
    EXPECT_EQ(msgs(), std::string(99, 'k'));
}

}  // namespace
