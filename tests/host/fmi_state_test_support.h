// Instance-state images from the outside, as the tests need them: written
// the way a host writes them, and walked over by their own format string and
// counts, which finds the instance-data bytes and the delay data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace statetest {

using Bytes = std::vector<unsigned char>;

// A snapshot's image as a host writes it: the size query, then the image
// into a buffer of that size, through any host's table of the fmi2 functions
// (whose recorder's log a failure shows).
template <class Unit, class Component, class State, class Recorder>
Bytes writeImage(const Unit& unit, Component c, State s, const Recorder& rec)
{
    size_t n = 0;
    EXPECT_EQ(unit.fmi2SerializedFMUstateSize(c, s, &n), 0) << rec.dump();
    Bytes b(n);
    EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<char*>(b.data()), n), 0)
        << rec.dump();
    return b;
}

inline uint32_t word(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

struct Walk {
    bool ok = false;
    std::string format;
    std::vector<uint32_t> counts;
    size_t data = 0;        // first data byte
    size_t blobAt = 0;      // length word of the instance data
    uint32_t blobLength = 0;
    size_t lastArray = 0;   // first byte of the last fixed array of numbers
    size_t end = 0;
};

inline size_t numberSize(char c)
{
    switch (c) {
    case 'c': return 1;
    case 'j': case 'v': return 2;
    case 'i': case 'u': return 4;
    case 'f': case 'I': case 'U': return 8;
    default: return 0;
    }
}

// Walks an image written by the unit (little-endian, no `A`, no `#` inside
// structures).
inline Walk walk(const Bytes& b)
{
    Walk w;
    if (b.size() < 9 || std::memcmp(b.data(), "tpl", 3) != 0) return w;
    const void* nul = std::memchr(b.data() + 8, 0, b.size() - 8);
    if (!nul) return w;
    w.format.assign(reinterpret_cast<const char*>(b.data() + 8),
                    static_cast<const unsigned char*>(nul) - (b.data() + 8));
    size_t pos = 9 + w.format.size();
    for (char ch : w.format)
        if (ch == '#') w.counts.push_back(word(b, pos)), pos += 4;
    w.data = pos;
    size_t k = 0;
    const std::string& f = w.format;
    for (size_t i = 0; i < f.size(); ++i) {
        const char ch = f[i];
        const bool array = i + 1 < f.size() && f[i + 1] == '#';
        const uint32_t n = array ? w.counts[k] : 1;
        if (numberSize(ch) > 0) {
            if (array) w.lastArray = pos;
            pos += n * numberSize(ch);
        } else if (ch == 's') {
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t l = word(b, pos);
                pos += 4 + (l > 0 ? l - 1 : 0);
            }
        } else if (ch == 'S') {
            size_t bytes = 0;
            for (++i; i < f.size() && f[i] != ')'; ++i) bytes += numberSize(f[i]);
            pos += bytes;
        } else if (ch == 'B') {
            w.blobAt = pos;
            w.blobLength = word(b, pos);
            pos += 4 + w.blobLength;
        }
        if (array) ++k, ++i;
    }
    w.end = pos;
    w.ok = pos == b.size();
    return w;
}

// Whether two images of the same state agree everywhere but in the words of
// the instance data that hold addresses of the writing instance (and the
// trailing address of an image that ends in one): at most `words` such words.
inline bool sameButAddresses(const Bytes& a, const Bytes& b, int words, std::string* why)
{
    const Walk wa = walk(a), wb = walk(b);
    if (!wa.ok || !wb.ok || a.size() != b.size() || wa.blobAt != wb.blobAt) {
        *why = "not two images of one layout";
        return false;
    }
    const size_t from = wa.blobAt + 4, to = from + wa.blobLength;
    size_t tail = a.size();
    if (wa.format.back() == 'U') tail -= 8;
    if (wa.format.back() == 'u') tail -= 4;
    int differing = 0;
    for (size_t i = 0; i < tail; ++i) {
        if (a[i] == b[i]) continue;
        if (i < from || i >= to) {
            *why = "byte " + std::to_string(i) + " outside the instance data differs";
            return false;
        }
        const size_t wordStart = from + (i - from) / 8 * 8;
        ++differing;
        i = wordStart + 7;
    }
    if (differing > words) {
        *why = std::to_string(differing) + " words of the instance data differ";
        return false;
    }
    return true;
}

}  // namespace statetest
