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
 * tplcheck --state IN OUT reads the instance-state image IN of a Linux unit
 * and writes the same values as the image OUT.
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

/* An instance-state image of a Linux unit: read by its own format string and
 * fixed-array lengths, every element kept, written again as a new image. The
 * runtime's tests compare the two images and restore the rewritten one. */
static const char stateFormat[] =
    "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiS(fffff)S(iiiiiiiiiiiii)Bf#";

struct State {
    int32_t toleranceDefined;
    double tolerance;
    int32_t loggingOn;
    double* arrays[10];
    char** strings;
    double time;
    int32_t flags[11];
    uint64_t fixedStepCount;
    double nextResultSampleTime;
    int32_t clockedStates;
    double duser[5];
    int32_t iuser[13];
    tpl_bin blob;
    double* delays;
};

static tpl_node* stateMap(struct State* v, const uint32_t* n)
{
    char format[sizeof stateFormat];
    memcpy(format, stateFormat, sizeof format);
    return tpl_map(format, &v->toleranceDefined, &v->tolerance, &v->loggingOn, v->arrays[0],
                   (int)n[0], v->arrays[1], (int)n[1], v->arrays[2], (int)n[2], v->arrays[3],
                   (int)n[3], v->arrays[4], (int)n[4], v->arrays[5], (int)n[5], v->arrays[6],
                   (int)n[6], v->arrays[7], (int)n[7], v->arrays[8], (int)n[8], v->arrays[9],
                   (int)n[9], v->strings, (int)n[10], &v->time, &v->flags[0], &v->flags[1],
                   &v->flags[2], &v->flags[3], &v->flags[4], &v->flags[5], &v->flags[6],
                   &v->flags[7], &v->flags[8], &v->flags[9], &v->flags[10], &v->fixedStepCount,
                   &v->nextResultSampleTime, &v->clockedStates, v->duser, v->iuser, &v->blob,
                   v->delays, (int)n[11]);
}

static int stateImage(const char* in, const char* out)
{
    uint32_t count = 0, k;
    uint32_t* n = NULL;
    struct State v;
    tpl_node* tn;
    char* format = tpl_peek(TPL_FILE | TPL_FXLENS, in, &count, &n);
    int ok = format && strcmp(format, stateFormat) == 0 && count == 12;
    free(format);
    if (!ok) {
        fprintf(stderr, "tplcheck: %s is not a state image of a Linux unit\n", in);
        free(n);
        return 1;
    }
    memset(&v, 0, sizeof v);
    for (k = 0; k < 10; ++k) v.arrays[k] = calloc(n[k], sizeof(double));
    v.strings = calloc(n[10], sizeof(char*));
    v.delays = calloc(n[11], sizeof(double));
    tn = stateMap(&v, n);
    if (!tn || tpl_load(tn, TPL_FILE, in) != 0 || tpl_unpack(tn, 0) != 1) {
        fprintf(stderr, "tplcheck: %s not loaded\n", in);
        ok = 0;
    }
    if (tn) tpl_free(tn);
    if (ok && (v.blob.sz == 0 || v.strings[n[10] - 1] != NULL)) {
        fprintf(stderr, "tplcheck: %s: no instance data, or a last text that is not null\n", in);
        ok = 0;
    }
    if (ok) {
        tn = stateMap(&v, n);
        if (!tn || tpl_pack(tn, 0) != 0 || tpl_dump(tn, TPL_FILE, out) != 0) {
            fprintf(stderr, "tplcheck: %s not written\n", out);
            ok = 0;
        }
        if (tn) tpl_free(tn);
    }
    for (k = 0; k < 10; ++k) free(v.arrays[k]);
    for (k = 0; k < n[10]; ++k) free(v.strings[k]);
    free(v.strings);
    free(v.delays);
    free(v.blob.addr);
    free(n);
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--state") == 0) return stateImage(argv[2], argv[3]);
    if (argc != 2 || strlen(argv[1]) >= sizeof dir) {
        fprintf(stderr, "usage: tplcheck DIR | tplcheck --state IN OUT\n");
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
