// Fuzz target of image loading: every input is offered, as an image, to maps
// over all element kinds (with and without trailing bytes allowed), unpacked
// wholly when accepted, peeked at and gathered. Built with libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tpl.h"

namespace {

int quiet(const char*, ...) { return 0; }

// Zero lets tpl_gather go on to the next image in the same data; a negative result would stop it.
int dropImage(void*, size_t, void*) { return 0; }

// tpl works out the offsets inside st and nest from S(cifs) and S(j$(cf)#), so a member's type or
// order and those formats must change together.
struct Vars {
    int32_t i;
    uint32_t u;
    int16_t j;
    uint16_t v;
    int64_t I;
    uint64_t U;
    char c;
    double f[4];
    char* s[3];
    tpl_buffer b;
    struct {
        char c;
        int32_t i;
        double f;
        char* s;
    } st[2];
    struct {
        int16_t h;
        struct {
            char a;
            double b;
        } in[2];
    } nest;
};

// Unpacking allocates each string and buffer and overwrites the old pointer, so this runs after
// every unpack. Nulling the pointers makes a repeated call harmless.
void releaseTexts(Vars& x)
{
    for (char*& p : x.s) {
        free(p);
        p = nullptr;
    }
    for (auto& e : x.st) {
        free(e.s);
        e.s = nullptr;
    }
    free(x.b.data);
    x.b = {nullptr, 0};
}

// The map keeps addresses into x, so x must outlive it. Each count must fit its array: f## with 2
// and 2 fills all four of x.f, and s# with 2 leaves x.s[2] free for the nested array in case 0.
tpl_node* makeMap(int which, Vars& x)
{
    switch (which) {
        case 0: return tpl_map("if#s#BA(jA(s))U", &x.i, x.f, 3, x.s, 2, &x.b, &x.j, &x.s[2], &x.U);
        case 1: return tpl_map("S(cifs)#B", x.st, 2, &x.b);
        case 2: return tpl_map("ijIfcs#BA(v)u", &x.i, &x.j, &x.I, &x.f[0], &x.c, x.s, 2, &x.b, &x.v, &x.u);
        case 3: return tpl_map("A(S(cifs)B)", x.st, &x.b);
        default: return tpl_map("S(j$(cf)#)f##", &x.nest, 2, x.f, 2, 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tpl_hook.oops = quiet;
    for (int which = 0; which < 5; ++which)
        for (int mode : {TPL_MEM, TPL_MEM | TPL_EXCESS_OK}) {
            Vars x{};
            tpl_node* tn = makeMap(which, x);
            if (tpl_load(tn, mode, static_cast<const void*>(data), size) == 0) {
                tpl_unpack(tn, 0);
                releaseTexts(x);
                // A result of zero or less ends the loop, both after the last element and for
                // formats with no such array.
                while (tpl_unpack(tn, 1) > 0) {
                    releaseTexts(x);
                    while (tpl_unpack(tn, 2) > 0) releaseTexts(x);
                }
            }
            releaseTexts(x);
            tpl_free(tn);
        }
    uint32_t n = 0;
    uint32_t* lens = nullptr;
    free(tpl_peek(TPL_MEM | TPL_FXLENS, static_cast<const void*>(data), size, &n, &lens));
    free(lens);
    int32_t i = 0;
    char* s = nullptr;
    free(tpl_peek(TPL_MEM | TPL_DATAPEEK, static_cast<const void*>(data), size, "is", &i, &s));
    free(s);
    tpl_gather_t* gs = nullptr;
    tpl_gather(TPL_GATHER_MEM, static_cast<const void*>(data), size, &gs, dropImage, nullptr);
    // gs carries an incomplete image over to the next call; null data of length zero discards it.
    tpl_gather(TPL_GATHER_MEM, static_cast<const void*>(nullptr), size_t(0), &gs, dropImage, nullptr);
    return 0;
}
