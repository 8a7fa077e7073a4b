/* tplcheck: exchanges serialiser images with the runtime's tests through an
 * independent implementation of the image format (Debian's libtpl).
 *
 * Usage: tplcheck DIR
 * Reads DIR/vrx_a.tpl ... DIR/vrx_e.tpl (written by the runtime's serialiser),
 * checks every value, and writes the same values as DIR/lib_a.tpl ...
 * DIR/lib_e.tpl for the runtime to read back. The values are fixed on both
 * sides (tests/runtime/tpl_exchange_test.cpp). Exit status 0 when every image
 * was read with the expected values and every image was written.
 *
 * This program links libtpl alone: it exports the same names as the runtime's
 * serialiser, so the two never share a binary. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tpl.h>

static int failures = 0;
static char dir[4096];

static void fail(const char* what)
{
    fprintf(stderr, "tplcheck: %s\n", what);
    ++failures;
}

static const char* path(const char* prefix, char name)
{
    static char buf[4200];
    snprintf(buf, sizeof buf, "%s/%s_%c.tpl", dir, prefix, name);
    return buf;
}

static int sameText(const char* a, const char* b)
{
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}

/* a: every number type */
static void imageA(void)
{
    int32_t i;
    uint32_t u;
    int16_t j;
    uint16_t v;
    int64_t I;
    uint64_t U;
    char c;
    double f;
    tpl_node* tn = tpl_map("iujvIUcf", &i, &u, &j, &v, &I, &U, &c, &f);
    if (tpl_load(tn, TPL_FILE, path("vrx", 'a')) != 0 || tpl_unpack(tn, 0) != 1)
        fail("a: not loaded");
    else if (i != -123456 || u != 4000000000u || j != -1234 || v != 65000 || I != -1234567890123LL ||
             U != 12345678901234567890ULL || c != 'x' || f != -3.25)
        fail("a: values differ");
    tpl_free(tn);
    i = -123456, u = 4000000000u, j = -1234, v = 65000, I = -1234567890123LL;
    U = 12345678901234567890ULL, c = 'x', f = -3.25;
    tn = tpl_map("iujvIUcf", &i, &u, &j, &v, &I, &U, &c, &f);
    tpl_pack(tn, 0);
    if (tpl_dump(tn, TPL_FILE, path("lib", 'a')) != 0) fail("a: not written");
    tpl_free(tn);
}

/* b: fixed arrays of numbers and texts, null and empty texts among them */
static void imageB(void)
{
    const double fx[4] = {1.5, -2.25, 0.0, 1e300};
    const char* sx[3] = {"alpha", NULL, ""};
    double f[4];
    char* s[3] = {NULL, NULL, NULL};
    int k;
    tpl_node* tn = tpl_map("f#s#", f, 4, s, 3);
    if (tpl_load(tn, TPL_FILE, path("vrx", 'b')) != 0 || tpl_unpack(tn, 0) != 1) {
        fail("b: not loaded");
    } else {
        if (memcmp(f, fx, sizeof f) != 0) fail("b: numbers differ");
        for (k = 0; k < 3; ++k)
            if (!sameText(s[k], sx[k])) fail("b: texts differ");
    }
    for (k = 0; k < 3; ++k) free(s[k]);
    tpl_free(tn);
    memcpy(f, fx, sizeof f);
    for (k = 0; k < 3; ++k) s[k] = (char*)sx[k];
    tn = tpl_map("f#s#", f, 4, s, 3);
    tpl_pack(tn, 0);
    if (tpl_dump(tn, TPL_FILE, path("lib", 'b')) != 0) fail("b: not written");
    tpl_free(tn);
}

/* c: an array of structures with padding, and a byte buffer */
struct CIF {
    char c;
    int32_t i;
    double f;
};
static void imageC(void)
{
    const struct CIF sx[2] = {{'a', 1, 0.5}, {'b', -2, -0.25}};
    struct CIF s[2];
    tpl_bin b = {NULL, 0};
    int k;
    tpl_node* tn = tpl_map("S(cif)#B", s, 2, &b);
    memset(s, 0, sizeof s);
    if (tpl_load(tn, TPL_FILE, path("vrx", 'c')) != 0 || tpl_unpack(tn, 0) != 1) {
        fail("c: not loaded");
    } else {
        for (k = 0; k < 2; ++k)
            if (s[k].c != sx[k].c || s[k].i != sx[k].i || s[k].f != sx[k].f) fail("c: structures differ");
        if (b.sz != 7 || memcmp(b.addr, "bin\0ary", 7) != 0) fail("c: buffer differs");
    }
    free(b.addr);
    tpl_free(tn);
    memcpy(s, sx, sizeof s);
    b.addr = (void*)"bin\0ary";
    b.sz = 7;
    tn = tpl_map("S(cif)#B", s, 2, &b);
    tpl_pack(tn, 0);
    if (tpl_dump(tn, TPL_FILE, path("lib", 'c')) != 0) fail("c: not written");
    tpl_free(tn);
}

/* d: a variable-length array of a number and a text */
static void imageD(void)
{
    const int32_t ix[3] = {1, 2, 3};
    const char* sx[3] = {"one", NULL, ""};
    int32_t i;
    char* s = NULL;
    int n = 0;
    tpl_node* tn = tpl_map("A(is)", &i, &s);
    if (tpl_load(tn, TPL_FILE, path("vrx", 'd')) != 0) {
        fail("d: not loaded");
    } else {
        if (tpl_Alen(tn, 1) != 3) fail("d: length differs");
        while (tpl_unpack(tn, 1) > 0) {
            if (n >= 3 || i != ix[n] || !sameText(s, sx[n])) fail("d: element differs");
            free(s);
            s = NULL;
            ++n;
        }
        if (n != 3) fail("d: count differs");
    }
    tpl_free(tn);
    tn = tpl_map("A(is)", &i, &s);
    for (n = 0; n < 3; ++n) {
        i = ix[n];
        s = (char*)sx[n];
        tpl_pack(tn, 1);
    }
    if (tpl_dump(tn, TPL_FILE, path("lib", 'd')) != 0) fail("d: not written");
    tpl_free(tn);
}

/* e: nested variable-length arrays, one inner array empty */
static void imageE(void)
{
    int32_t i;
    char* s = NULL;
    int n = 0, m;
    char seen[64] = "";
    tpl_node* tn = tpl_map("A(iA(s))", &i, &s);
    if (tpl_load(tn, TPL_FILE, path("vrx", 'e')) != 0) {
        fail("e: not loaded");
    } else {
        while (tpl_unpack(tn, 1) > 0) {
            char num[16];
            snprintf(num, sizeof num, "%d:", i);
            strcat(seen, num);
            m = 0;
            while (tpl_unpack(tn, 2) > 0 && ++m < 10) {
                strcat(seen, s ? s : "-");
                free(s);
                s = NULL;
            }
            strcat(seen, ";");
            ++n;
        }
        if (strcmp(seen, "10:pq;20:;") != 0) fail("e: elements differ");
    }
    tpl_free(tn);
    tn = tpl_map("A(iA(s))", &i, &s);
    s = "p";
    tpl_pack(tn, 2);
    s = "q";
    tpl_pack(tn, 2);
    i = 10;
    tpl_pack(tn, 1);
    i = 20;
    tpl_pack(tn, 1);
    if (tpl_dump(tn, TPL_FILE, path("lib", 'e')) != 0) fail("e: not written");
    tpl_free(tn);
}

int main(int argc, char** argv)
{
    if (argc != 2 || strlen(argv[1]) >= sizeof dir) {
        fprintf(stderr, "usage: tplcheck DIR\n");
        return 2;
    }
    strcpy(dir, argv[1]);
    imageA();
    imageB();
    imageC();
    imageD();
    imageE();
    if (failures) fprintf(stderr, "tplcheck: %d failures\n", failures);
    return failures ? 1 : 0;
}
