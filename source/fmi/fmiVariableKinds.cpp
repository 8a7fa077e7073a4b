/* fmiVariableKinds: the kind of each variable of a unit and the stages at
 * which a host's set may store its value (see the header). Both are tables:
 * the kind a category's variables have unless the unit's tables say
 * otherwise, and the rules of what a set stores at which stage. */
#include "fmiVariableKinds.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fmi2.h"
#include "fmiCommonFunctions_int.h"

namespace {

/* The variables of each value-reference category: the array the description
 * table's keys name ("DP" in "DP[3]"; none for the discrete states, which no
 * description lists) and the kind they have unless the unit's tables say
 * otherwise. */
struct CategoryKind {
    unsigned category;
    const char* array;
    VrxVariableKind kind;
};

constexpr CategoryKind kCategoryKinds[] = {
    {1, "DP", {VRX_PARAMETER, VRX_TUNABLE, VRX_EXACT, 0}},
    /* calculated where the initial equations compute the state */
    {2, "X", {VRX_LOCAL, VRX_CONTINUOUS, VRX_EXACT, 1}},
    {3, "F", {VRX_LOCAL, VRX_CONTINUOUS, VRX_CALCULATED, 0}},
    {4, "Y", {VRX_OUTPUT, VRX_CONTINUOUS, VRX_CALCULATED, 0}},
    {5, "U", {VRX_INPUT, VRX_CONTINUOUS, VRX_NO_INITIAL, 0}},
    {6, "W", {VRX_LOCAL, VRX_CONTINUOUS, VRX_CALCULATED, 0}},
    {11, nullptr, {VRX_LOCAL, VRX_DISCRETE, VRX_EXACT, 1}},
    {12, nullptr, {VRX_LOCAL, VRX_DISCRETE, VRX_EXACT, 1}},
};

constexpr unsigned bit(unsigned n) { return 1u << n; }
constexpr unsigned kAny = ~0u;

/* What a set stores at which stage, by the variable's kind: a variable is
 * settable at the stages of every rule it matches. The first rules are
 * FMI 2.0's; the last two are the units' own beyond it, which hosts rely on. */
struct Rule {
    unsigned stages;
    unsigned causalities;   /* bits of VrxCausality */
    unsigned variabilities; /* bits of VrxVariability */
    unsigned initials;      /* bits of VrxInitial */
    bool statesOnly;
};

constexpr Rule kRules[] = {
    /* Before initialisation, what has an initial value a host may give
     * (exact or approx); during it, what keeps the one it has (exact). */
    {VRX_STAGE_INSTANTIATED, kAny, ~bit(VRX_CONSTANT), bit(VRX_EXACT) | bit(VRX_APPROX), false},
    {VRX_STAGE_INITIALIZATION, kAny, ~bit(VRX_CONSTANT), bit(VRX_EXACT), false},
    /* An input has no initial attribute but a start value, which a host
     * sets before initialisation as well; in continuous-time mode only the
     * continuous inputs. */
    {VRX_STAGE_INSTANTIATED | VRX_STAGE_INITIALIZATION | VRX_STAGE_EVENT | VRX_STAGE_STEP,
     bit(VRX_INPUT), kAny, kAny, false},
    {VRX_STAGE_CONTINUOUS, bit(VRX_INPUT), bit(VRX_CONTINUOUS), kAny, false},
    /* Tunable parameters in event mode and between steps; a fixed one only
     * up to the end of initialisation, from which what the model derives
     * from it is not derived again. */
    {VRX_STAGE_EVENT | VRX_STAGE_STEP, bit(VRX_PARAMETER), bit(VRX_TUNABLE), kAny, false},
    /* The units' own: tunable parameters in continuous-time mode too (the
     * next evaluation then runs as an event), and every state after
     * initialisation, as a host that restores an operating point sets it. */
    {VRX_STAGE_CONTINUOUS, bit(VRX_PARAMETER), bit(VRX_TUNABLE), kAny, false},
    {VRX_STAGE_EVENT | VRX_STAGE_CONTINUOUS | VRX_STAGE_STEP, kAny, kAny, kAny, true},
};

constexpr const char* kCausalityNames[] = {"parameter", "input", "output", "local"};
constexpr const char* kVariabilityNames[] = {"constant", "fixed", "tunable", "discrete",
                                             "continuous"};
constexpr const char* kInitialNames[] = {nullptr, "exact", "approx", "calculated"};

/* An entry of the description table, by category and index, with the
 * variability it gives (none: the category's). */
struct Given {
    unsigned category, index;
    bool given;
    VrxVariability variability;
    bool operator<(const Given& o) const
    {
        return category != o.category ? category < o.category : index < o.index;
    }
};

/* The category and index a key names ("DP[3]"); false for a key that names
 * no described variable. */
bool parseKey(const char* key, unsigned* category, unsigned* index)
{
    for (const CategoryKind& c : kCategoryKinds) {
        if (!c.array) continue;
        const size_t n = std::strlen(c.array);
        if (std::strncmp(key, c.array, n) != 0 || key[n] != '[') continue;
        const char* p = key + n + 1;
        if (*p < '0' || *p > '9') return false;
        unsigned long value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + static_cast<unsigned long>(*p - '0');
            if (value > 0xFFFFFFul) return false;
        }
        if (p[0] != ']' || p[1] != '\0') return false;
        *category = c.category;
        *index = static_cast<unsigned>(value);
        return true;
    }
    return false;
}

/* The unit's two tables sorted for lookups, made once. */
struct Index {
    std::vector<Given> given;
    std::vector<int> calculated;
};

const Index& unitIndex()
{
    static const Index index = [] {
        Index i;
        for (int k = 0; k < vrxModelVariableCount; ++k) {
            const VrxVariableDescription& d = vrxModelVariables[k];
            Given g{};
            if (!d.key || !parseKey(d.key, &g.category, &g.index)) continue;
            g.given = d.variability && vrxVariabilityNamed(d.variability, &g.variability);
            i.given.push_back(g);
        }
        std::stable_sort(i.given.begin(), i.given.end());
        i.calculated.assign(vrxCalculatedStates, vrxCalculatedStates + vrxCalculatedStateCount);
        std::sort(i.calculated.begin(), i.calculated.end());
        return i;
    }();
    return index;
}

}  // namespace

extern "C" int vrxVariableKindOf(unsigned category, unsigned index, VrxVariableKind* kind)
{
    const CategoryKind* c = nullptr;
    for (const CategoryKind& k : kCategoryKinds)
        if (k.category == category) c = &k;
    if (!c) return 0;
    *kind = c->kind;
    const Index& unit = unitIndex();
    /* the first entry for a variable counts, as the description generator
     * takes it */
    const Given key{category, index, false, VRX_CONTINUOUS};
    const auto entry = std::lower_bound(unit.given.begin(), unit.given.end(), key);
    if (entry != unit.given.end() && entry->category == category && entry->index == index &&
        entry->given)
        kind->variability = entry->variability;
    if (category == 2 &&
        std::binary_search(unit.calculated.begin(), unit.calculated.end(), static_cast<int>(index)))
        kind->initial = VRX_CALCULATED;
    return 1;
}

extern "C" unsigned vrxSettableStages(const VrxVariableKind* kind)
{
    unsigned stages = 0;
    for (const Rule& r : kRules)
        if ((r.causalities & bit(kind->causality)) && (r.variabilities & bit(kind->variability)) &&
            (r.initials & bit(kind->initial)) && (!r.statesOnly || kind->state))
            stages |= r.stages;
    return stages;
}

extern "C" unsigned vrxStageOf(int fmuType, int mode)
{
    const bool cs = fmuType == fmi2CoSimulation;
    switch (mode) {
    case VRX_MODE_INSTANTIATED: return VRX_STAGE_INSTANTIATED;
    case VRX_MODE_INITIALIZATION: return VRX_STAGE_INITIALIZATION;
    case VRX_MODE_STEP_AT_EVENT:
    case VRX_MODE_EVENT:
    case VRX_MODE_EVENT_AGAIN:
    case VRX_MODE_EVENT_CONVERGED: return cs ? VRX_STAGE_STEP : VRX_STAGE_EVENT;
    case VRX_MODE_CONTINUOUS: return cs ? VRX_STAGE_STEP : VRX_STAGE_CONTINUOUS;
    default: return 0;
    }
}

extern "C" const char* vrxCausalityName(VrxCausality causality)
{
    return kCausalityNames[causality];
}

extern "C" const char* vrxVariabilityName(VrxVariability variability)
{
    return kVariabilityNames[variability];
}

extern "C" const char* vrxInitialName(VrxInitial initial) { return kInitialNames[initial]; }

extern "C" int vrxVariabilityNamed(const char* name, VrxVariability* variability)
{
    for (int v = VRX_CONSTANT; v <= VRX_CONTINUOUS; ++v)
        if (std::strcmp(name, kVariabilityNames[v]) == 0) {
            *variability = static_cast<VrxVariability>(v);
            return 1;
        }
    return 0;
}
