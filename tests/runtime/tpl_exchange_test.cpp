// Image exchange with an independent reader and writer of the format
// (tools/tplcheck). Step one writes the images, tplcheck reads them and writes
// its own, step two reads those and compares them byte for byte with this
// serialiser's. Both steps run only when VRX_TPL_EXCHANGE_DIR names the
// exchange directory (set by the exchange tests); otherwise they are skipped.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

class TplExchange : public Tpl {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the base fixture's setup has to be called by
        // hand.
        Tpl::SetUp();
        const char* d = getenv("VRX_TPL_EXCHANGE_DIR");
        if (!d || !*d) GTEST_SKIP() << "VRX_TPL_EXCHANGE_DIR not set";
        dir = d;
        // The result is ignored because the directory may already exist from an earlier step. If
        // it could not be created, opening the files in it fails and the tests report that.
        mkdir(dir.c_str(), 0775);
    }
    std::string file(const char* prefix, char name) const { return dir + "/" + prefix + "_" + name + ".tpl"; }
    std::string dir;
};

// Order and types of the members must match the format S(cif), as the map reaches them through the
// structure's layout.
struct CIF {
    char c;
    int32_t i;
    double f;
};

// The maps of the five images, bound to fixed values (writing) or to zeroed
// variables (reading); the same values are fixed in tplcheck.
struct Images {
    int32_t i;
    uint32_t u;
    int16_t j;
    uint16_t v;
    int64_t I;
    uint64_t U;
    char c;
    double f;
    double fx[4];
    char* sx[3];
    CIF st[2];
    tpl_buffer b;
    int32_t di;
    char* ds;

    // The node keeps the addresses of these members, so the object must stay in place and outlive
    // the node. Any name other than a to d selects the nested array of image e.
    tpl_node* map(char name)
    {
        switch (name) {
            case 'a': return tpl_map("iujvIUcf", &i, &u, &j, &v, &I, &U, &c, &f);
            case 'b': return tpl_map("f#s#", fx, 4, sx, 3);
            case 'c': return tpl_map("S(cif)#B", st, 2, &b);
            case 'd': return tpl_map("A(is)", &di, &ds);
            default: return tpl_map("A(iA(s))", &di, &ds);
        }
    }
    void setValues()
    {
        // The unsigned values lie above the signed maximum of their width, so a mix-up of signed
        // and unsigned shows.
        i = -123456, u = 4000000000u, j = -1234, v = 65000, I = -1234567890123LL;
        U = 12345678901234567890ULL, c = 'x', f = -3.25;
        const double fv[4] = {1.5, -2.25, 0.0, 1e300};
        memcpy(fx, fv, sizeof fx);
        // A null text and an empty text are different values and must remain so in the image.
        sx[0] = const_cast<char*>("alpha"), sx[1] = nullptr, sx[2] = const_cast<char*>("");
        st[0] = {'a', 1, 0.5};
        st[1] = {'b', -2, -0.25};
        // The length is given by hand because the data contains a zero byte: 3 + 1 + 3 = 7.
        b = {const_cast<char*>("bin\0ary"), 7};
    }
    // Packs everything of image `name`.
    void pack(tpl_node* tn, char name)
    {
        if (name == 'd') {
            const char* ds3[3] = {"one", nullptr, ""};
            for (int k = 0; k < 3; ++k) {
                di = k + 1;
                ds = const_cast<char*>(ds3[k]);
                tpl_pack(tn, 1);
            }
        } else if (name == 'e') {
            // Inner texts are packed before the outer element that owns them. Here p and q go to
            // element 10, and element 20, packed with no new texts, gets an empty inner array.
            ds = const_cast<char*>("p");
            tpl_pack(tn, 2);
            ds = const_cast<char*>("q");
            tpl_pack(tn, 2);
            di = 10;
            tpl_pack(tn, 1);
            di = 20;
            tpl_pack(tn, 1);
        } else {
            tpl_pack(tn, 0);
        }
    }
};

constexpr char kNames[] = "abcde";

Bytes ownImage(char name)
{
    Images w{};
    w.setValues();
    tpl_node* tn = w.map(name);
    w.pack(tn, name);
    void* img = nullptr;
    size_t sz = 0;
    tpl_dump(tn, TPL_MEM, &img, &sz);
    // The dump allocates the image, so it is copied and then released with free.
    Bytes b(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz);
    free(img);
    tpl_free(tn);
    return b;
}

TEST_F(TplExchange, WriteForReader)
{
    for (const char* n = kNames; *n; ++n) {
        Images w{};
        w.setValues();
        tpl_node* tn = w.map(*n);
        w.pack(tn, *n);
        EXPECT_EQ(tpl_dump(tn, TPL_FILE, file("vrx", *n).c_str()), 0) << *n;
        tpl_free(tn);
    }
    EXPECT_EQ(msgs(), "");
}

TEST_F(TplExchange, ReadFromReader)
{
    for (const char* n = kNames; *n; ++n) {
        std::ifstream in(file("lib", *n), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened gives an empty image, so the comparison fails instead of passing
        // unnoticed.
        Bytes theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(theirs, ownImage(*n)) << "image " << *n << " differs from this serialiser's";
    }
    Images r{};
    tpl_node* a = r.map('a');
    ASSERT_EQ(tpl_load(a, TPL_FILE, file("lib", 'a').c_str()), 0) << msgs();
    tpl_unpack(a, 0);
    EXPECT_EQ(r.i, -123456);
    EXPECT_EQ(r.u, 4000000000u);
    EXPECT_EQ(r.j, -1234);
    EXPECT_EQ(r.v, 65000);
    EXPECT_EQ(r.I, -1234567890123LL);
    EXPECT_EQ(r.U, 12345678901234567890ULL);
    EXPECT_EQ(r.c, 'x');
    EXPECT_EQ(r.f, -3.25);
    tpl_free(a);

    tpl_node* bm = r.map('b');
    ASSERT_EQ(tpl_load(bm, TPL_FILE, file("lib", 'b').c_str()), 0) << msgs();
    tpl_unpack(bm, 0);
    EXPECT_EQ(r.fx[3], 1e300);
    EXPECT_STREQ(r.sx[0], "alpha");
    EXPECT_EQ(r.sx[1], nullptr);
    EXPECT_STREQ(r.sx[2], "");
    // Unpacked texts are allocated for the caller, who has to free them; the null one needs
    // nothing.
    free(r.sx[0]);
    free(r.sx[2]);
    tpl_free(bm);

    tpl_node* cm = r.map('c');
    ASSERT_EQ(tpl_load(cm, TPL_FILE, file("lib", 'c').c_str()), 0) << msgs();
    tpl_unpack(cm, 0);
    EXPECT_EQ(r.st[1].c, 'b');
    EXPECT_EQ(r.st[1].i, -2);
    EXPECT_EQ(r.st[1].f, -0.25);
    ASSERT_EQ(r.b.length, 7u);
    EXPECT_EQ(memcmp(r.b.data, "bin\0ary", 7), 0);
    free(r.b.data);
    tpl_free(cm);

    tpl_node* em = r.map('e');
    ASSERT_EQ(tpl_load(em, TPL_FILE, file("lib", 'e').c_str()), 0) << msgs();
    std::string seen;
    // Each unpack of index 1 selects the element whose texts index 2 then delivers, so the inner
    // loop has to finish before the next outer step.
    while (tpl_unpack(em, 1) > 0) {
        seen += std::to_string(r.di) + ":";
        while (tpl_unpack(em, 2) > 0) {
            seen += r.ds ? r.ds : "-";
            free(r.ds);
        }
        seen += ";";
    }
    EXPECT_EQ(seen, "10:pq;20:;");
    tpl_free(em);
}

}  // namespace
