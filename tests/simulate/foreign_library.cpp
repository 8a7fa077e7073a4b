// A library that is no unit, for the cases whose model identifier climbs
// out of the unit to it: being loaded is all it does, and it says so.
#include <cstdio>

namespace {

struct Announce {
    Announce() { std::fputs("a foreign library was loaded\n", stderr); }
} announce;

}  // namespace
