/* kxadd: the variable directory, its initial-value tables and the variable
 * access of an instance (see kxadd.h).
 *
 * The directory keeps its own copies of every name and description (bit 0 of
 * ownsName for the name, bit 1 for the description): texts from the block
 * utility arrive as blank-padded fields that live only for the call. */
#include "kxadd.h"
#include "kxselect.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atraj.h"
#include "aprint.h"
#include "kxerr.h"
#include "kxres.h"

// Builds a catalogue of variables numbered by kind, and reads or writes their values by category
// and index. Building is ordered: aadcp_b__ leaves the parameter counts, aadcs_b__ allocates, the
// entry calls append, and aadcs_c__ releases. kxInitialNameInit derives the initial-value tables
// from the finished entries, borrowing their texts. Building calls and queries use the calling
// thread's directory, whereas the Corvsim functions take an instance and use the one stored in it.
// cpyKxAddInfo duplicates the arrays but shares the texts, so a copy must not be used after the
// directory that owns them is released.
extern "C" const int mapFromTypToCategory[7] = {2, 5, 4, 0, 6, 3, 1};
// The two maps are inverse for categories 1 to 6: kind 1 gives category 5 and category 5 gives
// kind 1. Category 0 has no inverse, since kind 3 maps to it while this array answers 0. Kinds
// count from 0 here; the building calls take them from 1 and subtract.
extern "C" const int mapFromCategoryToTyp[7] = {0, 6, 0, 5, 2, 1, 4};

namespace {

constexpr int kOwnsName = 1;
constexpr int kOwnsDescription = 2;
// Categories 7 and 8 lie outside both maps, so code must test for them before indexing
// mapFromCategoryToTyp.
constexpr int kAliasCategory = 7;
constexpr int kStringCategory = 8;
constexpr int kParameterKind = 6;
// A kind outside 1..7 with which aadcs_sb__ asks aadcs_sa__ for an invalid alias without a second
// message.
constexpr int kSilentKind = 9999;

KxAddInfo& directory() { return corvsimGetThreadData()->addInfo; }

// Size of the entry array: time, signals, parameters, string parameters and aliases together. Each
// building call compares nEntries with it before it appends.
int capacity(const KxAddInfo& a) { return a.nNonAlias + a.nAlias; }

// A null text is copied as an empty one, so a null result means that storage ran out.
char* copyText(const char* text)
{
    const size_t n = std::strlen(text ? text : "");
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy) std::memcpy(copy, text ? text : "", n + 1);
    return copy;
}

/* A new entry at nEntries with copies of its texts; element i (1-based) of
 * an array with ndim > 0 dimensions gets its index text behind the name. */
VariableEntry& newEntry(KxAddInfo& a, const char* name, const char* description, int ndim = 0,
                        const int* dims = nullptr, int i = 0)
{
    // The caller must have checked the capacity, because the entry is taken here without a test.
    VariableEntry& e = a.entries[a.nEntries++];
    std::memset(&e, 0, sizeof e);
    char index[1000] = "";
    if (ndim > 0) {
        // Six indices are the limit, which is why the array calls refuse ndim above 6 before they
        // come here.
        int indices[6] = {0};
        array_CalcIndex(dims, ndim, i, indices);
        array_PrintIndex(indices, ndim, index, sizeof index);
    }
    const size_t nameLength = std::strlen(name ? name : "");
    const size_t indexLength = std::strlen(index);
    char* n = static_cast<char*>(std::malloc(nameLength + indexLength + 1));
    if (n) {
        std::memcpy(n, name ? name : "", nameLength);
        std::memcpy(n + nameLength, index, indexLength + 1);
    }
    char* d = copyText(description);
    // When storage runs out the entry points at a literal empty text and its ownership bit stays
    // clear, so releaseTexts does not pass the literal to free.
    e.name = n ? n : "";
    e.description = d ? d : "";
    e.ownsName = static_cast<unsigned char>((n ? kOwnsName : 0) | (d ? kOwnsDescription : 0));
    return e;
}

/* Releases the string-parameter values the tables own. */
void freeStringValues(KxAddInfo& a)
{
    // In the initial tables only the descriptions of string parameters are private copies; the
    // others point into the directory entries. The category decides which is which, so initialData
    // must still be there when this runs and has to be freed afterwards.
    if (!a.initialData || !a.initialDescriptions) return;
    for (int i = 0; i < a.nInitial; ++i)
        if (a.initialData[i].category == kStringCategory) {
            std::free(const_cast<char*>(a.initialDescriptions[i]));
            a.initialDescriptions[i] = nullptr;
        }
}

void releaseTexts(VariableEntry& e)
{
    if (e.ownsName & kOwnsName) std::free(const_cast<char*>(e.name));
    if (e.ownsName & kOwnsDescription) std::free(const_cast<char*>(e.description));
    e.ownsName = 0;
}

/* Kind and position of a non-alias entry; kind -1 for a string parameter,
 * whose position is among the string parameters. */
void kindAndIndex(const KxAddInfo& a, const VariableEntry& e, int* kind, int* index)
{
    if (e.category > 6) {
        *kind = -1;
        *index = e.category == kStringCategory ? e.valueIndex : -1;
        return;
    }
    // Positions come from subtracting the first value index of the kind. With two elements of kind
    // 0 and one of kind 1, start[1] is 3, so valueIndex 3 gives kind 1, position 0. The time entry
    // has valueIndex 0 and start[0] is 1, so it comes out as kind 0, position -1.
    const int k = mapFromCategoryToTyp[e.category];
    *kind = k;
    *index = e.valueIndex - a.start[k];
}

void counterError(const char* routine, const char* format, int kind, int ndim, int idim, int nelem,
                  const char* name)
{
    const int ints[4] = {kind, ndim, idim, nelem};
    kx_error_valn(2, routine, format, nullptr, 0, ints, 4, name, -1, 0);
}

void message(int severity, const char* format, const int* ints, int nints, const char* text1,
             const char* text2)
{
    /* two NUL-terminated pieces one behind the other */
    char texts[1200];
    // Both pieces are cut at 590 characters. The second then starts at 591 at the latest and may
    // use 600 bytes, which ends at 1191 and stays within the 1200 of the buffer.
    const int n1 = std::snprintf(texts, 600, "%.590s", text1 ? text1 : "");
    std::snprintf(texts + n1 + 1, 600, "%.590s", text2 ? text2 : "");
    kx_error_valn(severity, "aadcs_sa__", format, nullptr, 0, ints, nints, texts, -1, 0);
}

/* Records element position p of kind k as the entry just made. */
void slot(KxAddInfo& a, int k, int entryIndex, int category)
{
    // entryOfKind leads from an element of a kind back to its directory entry, and listPosOfKind
    // to its place in the initial-value tables. Both are indexed by the same running count, so
    // they have to be written before filled moves on.
    a.entryOfKind[k][a.filled[k]] = entryIndex;
    // nListed skips category 0 just as kxInitialNameInit does when it fills the tables. The two
    // must keep the same rule, otherwise blo3val would write into the entry of another variable.
    if (category != 0) a.listPosOfKind[k][a.filled[k]] = a.nListed++;
    ++a.filled[k];
}

// Appends n elements of one kind and remembers them as the current group, to which aadcs_t__ and
// aadcs_k__ then apply. The callers must already have checked that n fits both the kind and the
// directory. A count of zero leaves an empty group, so those later calls change nothing.
void enterElements(KxAddInfo& a, const char* name, const char* description, int k, int ndim,
                   const int* dims, int n, int category, unsigned flags, int constant)
{
    a.groupStart = a.nEntries;
    a.groupKind = k;
    a.groupSize = n;
    for (int i = 1; i <= n; ++i) {
        // The position is noted before newEntry advances nEntries, because slot needs the place of
        // this entry.
        const int at = a.nEntries;
        VariableEntry& e = newEntry(a, name, description, ndim, dims, i);
        e.category = static_cast<unsigned char>(category);
        e.flags = flags;
        e.a.v.constant = static_cast<short>(constant);
        // Signals are numbered through the common value block, where each kind begins at start[k].
        // Parameters count from 0 in an array of their own, which CorvsimGetValue reaches through
        // dpIndex.
        e.valueIndex = k == kParameterKind ? a.filled[k] : a.start[k] + a.filled[k];
        slot(a, k, at, category);
    }
}

// A refKind of -1 makes fillReferenced refuse the alias, so the entry keeps its name in the
// directory while the enumerations pass over it.
void invalidAlias(VariableEntry& e)
{
    e.a.refIndex = -1;
    e.b.r.refKind = -1;
    e.b.r.sign = 0;
}

int countOfReference(const KxAddInfo& a, int t)
{
    // Type 7 stands for the parameters. Their number is read from nParameterElements, the signal
    // kinds from the counts announced to aadcs_b__.
    return t == 7 ? a.nParameterElements : a.count[t - 1];
}

// These values land in the low two bits of flags, which kxGetVariableData hands out as the type.
const int kParameterFlags[3] = {0, 2, 1}; /* types 3, 1, -1 */

int parameterFlags(int type)
{
    return type == 3 ? kParameterFlags[0] : type == 1 ? kParameterFlags[1]
                                          : type == -1 ? kParameterFlags[2] : -1;
}

}  // namespace

/* ---- building ------------------------------------------------------------- */

extern "C" int aadcp_b__(const int* ndouble, const int* ninteger, const int* nlogical,
                         const int* nstring)
{
    // Only the sizes are stored here. It has to run before aadcs_b__, which adds them to the
    // signal total when it lays out the arrays.
    KxAddInfo& a = directory();
    a.nParameterElements = *ndouble + *ninteger + *nlogical;
    a.nStringParameters = *nstring;
    return 0;
}

extern "C" int aadcs_b__(const int* total, const int* counts, int* status)
{
    // The pointers are reset without being freed, so an earlier directory must have gone through
    // aadcs_c__ first. Clearing them before the checks also means that after a failed start the
    // entry calls find no entries and report an error.
    KxAddInfo& a = directory();
    a.entries = nullptr;
    a.resultNames = a.resultDescriptions = nullptr;
    a.dataInfo = a.columnValueIndex = nullptr;
    for (int k = 0; k < KX_KINDS; ++k) a.entryOfKind[k] = a.listPosOfKind[k] = nullptr;
    a.trajectory = nullptr;
    const int P = a.nParameterElements;
    const int S = a.nStringParameters;
    const int N = *total;
    // The seventh incoming count is the number of aliases. In the directory the same position,
    // count[6], holds the parameters instead, which is why only six counts are copied below.
    const int aliases = counts[6];
    a.nAlias = aliases;
    // With a total of 14 that includes 4 aliases, 5 parameters and 1 string parameter, this gives
    // 14 + 5 + 1 - 4 = 16 non-alias entries and a capacity of 20.
    a.nNonAlias = N + P + S - aliases;
    *status = 0;
    /* The kind slices are laid out from the counts: they must be counts of
     * the total given. */
    long long needed = 1;
    // The sum starts at 1 for the time entry and is kept in long long so that large counts cannot
    // overflow it. Counts 2, 1, 1, 0, 3, 2 and 4 aliases need 14, which a total of 14 just
    // satisfies.
    bool negative = P < 0 || S < 0;
    for (int k = 0; k < KX_KINDS; ++k) {
        negative = negative || counts[k] < 0;
        needed += counts[k];
    }
    if (N + P + S <= 0 || negative || needed > N || a.nNonAlias < 0) {
        aprint(2, "No signal elements defined.\n");
        *status = 1;
        return 0;
    }
    const int cap = capacity(a);
    a.entries = static_cast<VariableEntry*>(std::calloc(static_cast<size_t>(cap), sizeof(VariableEntry)));
    // One block holds the names in its first half and the descriptions in its second. The integer
    // blocks below are divided in the same way, so only their first pointers may be freed.
    const char** names = static_cast<const char**>(std::calloc(2 * static_cast<size_t>(cap), sizeof(char*)));
    int* info = static_cast<int*>(std::calloc(4 * static_cast<size_t>(cap) + a.nNonAlias, sizeof(int)));
    int* slices = static_cast<int*>(std::calloc(2 * static_cast<size_t>(a.nNonAlias) + 1, sizeof(int)));
    AtrajObject* trajectory = atrajNew(2, 1);
    // The allocations are tested together and released together, since some of them may have
    // succeeded when another failed.
    if (!a.entries || !names || !info || !slices || !trajectory) {
        aprint(2, "Not enough storage in order to store all the signal names\n");
        std::free(a.entries);
        std::free(names);
        std::free(info);
        std::free(slices);
        atrajDelAll(trajectory);
        a.entries = nullptr;
        *status = 1;
        return 0;
    }
    a.resultNames = names;
    a.resultDescriptions = names + cap;
    a.dataInfo = info;
    a.columnValueIndex = info + 4 * cap;
    a.trajectory = trajectory;
    for (int k = 0; k < 6; ++k) a.count[k] = counts[k];
    a.count[6] = P;
    int sum = 0;
    for (int k = 0; k < KX_KINDS; ++k) {
        a.filled[k] = 0;
        // The first half of the block holds the entry positions, the second half the list
        // positions, both cut by kind. For counts 2, 1, 1, 0, 3, 2 and 5 parameters the slices
        // begin at 0, 2, 3, 4, 4, 7 and 9 and end at 14. That fits the 16 non-alias places because
        // time and string parameters take no slice.
        a.entryOfKind[k] = slices + sum;
        a.listPosOfKind[k] = slices + a.nNonAlias + sum;
        sum += a.count[k];
    }
    // Value index 0 is left to the time entry, so kind 0 begins at 1. Counts 2, 1, 1, 0, 3 give
    // starts 1, 3, 4, 5, 5 and 8 for kinds 0 to 5.
    a.start[0] = 1;
    for (int k = 1; k <= 5; ++k) a.start[k] = a.start[k - 1] + a.count[k - 1];
    a.start[6] = 0;
    a.nEntries = 0;
    // Time takes entry 0 and stays out of the kind slices. kxInitialNameInit relies on that place
    // and begins its walk at entry 1.
    VariableEntry& time = newEntry(a, "Time", "Time in [s]");
    time.category = 0;
    a.nListed = 0;
    a.nStringFilled = 0;
    a.groupStart = 0;
    // With no group kind yet, aadcs_k__ refuses to mark anything constant until a signal has been
    // entered.
    a.groupKind = -1;
    a.groupSize = 0;
    return 0;
}

extern "C" int aadcs_s__(const char* name, const char* description, const int* kind, int* status)
{
    if (!status) return 0;
    KxAddInfo& a = directory();
    // Kinds arrive counted from 1. Only 1 to 6 are signals; parameters have their own calls.
    const int k = *kind - 1;
    *status = 0;
    // Both limits are needed: the kind's own slice must have room, and so must the entry array,
    // which aliases and parameters share.
    if (!a.entries || k < 0 || k > 5 || a.filled[k] >= a.count[k] || a.nEntries >= capacity(a)) {
        counterError("aadcs_s__", "Error should never occur. Wrong counters.\ntyp = %d, ndim = %d, "
                     "idim = %d, name = %s\n", *kind, k >= 0 && k <= 5 ? a.count[k] : capacity(a),
                     k >= 0 && k <= 5 ? a.filled[k] : a.nEntries, 0, name);
        *status = 1;
        return 0;
    }
    // A scalar goes in as a group of one element without dimensions, so its name gets no index
    // text.
    enterElements(a, name, description, k, 0, nullptr, 1, mapFromTypToCategory[k], 0, 0);
    return 0;
}

extern "C" int aadcs_m__(const char* name, const char* description, const int* kind,
                         const int* ndim, const int* dims, const int* nelem, int* status)
{
    KxAddInfo& a = directory();
    const int k = *kind - 1;
    const int n = *nelem;
    *status = 0;
    // The whole array is checked before its first element is entered, so a refused call leaves the
    // directory as it was.
    if (!a.entries || k < 0 || k > 5 || n < 0 || a.filled[k] + n > a.count[k] ||
        a.nEntries + n > capacity(a) || *ndim < 0 || *ndim > 6) {
        const int ints[4] = {*kind, k >= 0 && k <= 5 ? a.count[k] : capacity(a),
                             k >= 0 && k <= 5 ? a.filled[k] : a.nEntries, n};
        kx_error_valn(2, "aadcs_s__", "Error should never occur. Wrong counters.\ntyp = %d, ndim = "
                      "%d, idim = %d, nelem = %d, name = %s\n", nullptr, 0, ints, 4, name, -1, 0);
        *status = 1;
        return 0;
    }
    enterElements(a, name, description, k, *ndim, dims, n, mapFromTypToCategory[k], 0, 0);
    return 0;
}

extern "C" int aadcs_sa__(const char* name, const char* description, const int* kind,
                          const int* index, const int* sign, int* status)
{
    KxAddInfo& a = directory();
    *status = 0;
    if (!a.entries || a.nEntries >= capacity(a)) {
        counterError("aadcs_sa__", "Error should never occur. Wrong counters.\ntyp = %d, ndim = "
                     "%d, idim = %d, name = %s\n", 7, capacity(a), a.nEntries, 0, name);
        *status = 1;
        return 0;
    }
    const int t = *kind;
    const int j = *index;
    a.groupStart = a.nEntries;
    a.groupSize = 1;
    VariableEntry& e = newEntry(a, name, description);
    e.category = kAliasCategory;
    // The index is checked against the announced count, not against what has been entered so far,
    // so an alias may precede the signal it refers to. Type 2 with index 3 is stored as refKind 1
    // and refIndex 2. Whether the element was really entered is tested later, in fillReferenced.
    if (t >= 1 && t <= 7 && j >= 1 && j <= countOfReference(a, t)) {
        e.b.r.refKind = static_cast<short>(t - 1);
        e.a.refIndex = j - 1;
        e.b.r.sign = static_cast<short>(*sign);
        return 0;
    }
    // A bad reference still uses up an entry and leaves status at 0; the call warns at most. The
    // number of aliases therefore stays in step with the capacity planned by aadcs_b__.
    invalidAlias(e);
    if (t == kSilentKind) return 0;
    if (t >= 1 && t <= 7) {
        const int ints[2] = {j, countOfReference(a, t)};
        message(1, "Index (= %d) of alias signal \"%s\" is not in\nrange 1..%d\n", ints, 2, name,
                nullptr);
    } else {
        message(1, "Type (= %d) of alias signal \"%s\" not in range 1..7\n", &t, 1, name, nullptr);
    }
    return 0;
}

extern "C" int aadcs_sb__(const char* name, const char* description, const char* reference,
                          const int* sign, int* status)
{
    int kind = -1;
    int index = -1;
    // The name is looked up among the entries made so far and aliases are not followed, so the
    // referenced variable must be entered first. String parameters come back with kind -1 and
    // count as unknown too.
    getVariableIndex(reference, &kind, &index);
    int t = kind + 1;
    int j = index + 1;
    if (kind < 0) {
        message(1, "Reference name \"%s\" for alias \"%s\" is unknown.\n", nullptr, 0, reference,
                name);
        // The message has just been given, so the special kind keeps aadcs_sa__ from adding
        // another while it still makes the invalid entry.
        t = kSilentKind;
        j = 0;
    }
    return aadcs_sa__(name, description, &t, &j, sign, status);
}

extern "C" int aadcs_ma__(const char* name, const char* description, const int* kind,
                          const int* ndim, const int* dims, const int* nelem, const int* start,
                          const int* sign, int* status)
{
    KxAddInfo& a = directory();
    const int n = *nelem;
    *status = 0;
    if (!a.entries || n < 0 || a.nEntries + n > capacity(a) || *ndim < 0 || *ndim > 6) {
        const int ints[4] = {7, capacity(a), a.nEntries, n};
        kx_error_valn(2, "aadcs_s__", "Error should never occur. Wrong counters.\ntyp = %d, ndim = "
                      "%d, idim = %d, nelem = %d, name = %s\n", nullptr, 0, ints, 4, name, -1, 0);
        *status = 1;
        return 0;
    }
    const int t = *kind;
    // Unlike the index of aadcs_sa__, this start is an offset from 0. With start 3, two elements
    // and a count of 5, the aliases refer to elements 3 and 4, and 3 + 2 <= 5 is accepted.
    const int s = *start;
    /* An alias may end at the last element of its kind. */
    bool valid = t >= 1 && t <= 6 && s >= 0 && s + n <= a.count[t - 1];
    if (!valid && t != kSilentKind) {
        if (t < 1 || t > 6) {
            message(1, "Type (= %d) of alias signal \"%s\" not in range 1..6\n", &t, 1, name,
                    nullptr);
        } else {
            const int ints[3] = {s, s + n, a.count[t - 1]};
            message(1, "Index (= %d..%d) of alias signal \"%s\" not in\nrange 1..%d\n", ints, 3,
                    name, nullptr);
        }
    }
    // One check decides for the whole array: if part of the range lies outside, each element
    // becomes an invalid alias, and the entries are still made.
    for (int i = 1; i <= n; ++i) {
        VariableEntry& e = newEntry(a, name, description, *ndim, dims, i);
        e.category = kAliasCategory;
        if (valid) {
            e.b.r.refKind = static_cast<short>(t - 1);
            e.a.refIndex = i + s - 1;
            e.b.r.sign = static_cast<short>(*sign);
        } else {
            invalidAlias(e);
        }
    }
    return 0;
}

extern "C" int aadcp_s__(const char* name, const char* description, const int* type, int* status)
{
    const int one = 1;
    const int none = 0;
    return aadcp_m__(name, description, type, &none, nullptr, &one, status);
}

extern "C" int aadcp_m__(const char* name, const char* description, const int* type,
                         const int* ndim, const int* dims, const int* nelem, int* status)
{
    KxAddInfo& a = directory();
    *status = 0;
    // Accepted types are 3, 1 and -1, giving flags 0, 2 and 1. Everything else returns -1, which
    // cannot be mistaken for a flag value.
    const int flags = parameterFlags(*type);
    if (flags < 0) {
        aprint(2, "Error should never occur, typ information of parameter is wrong.\n");
        *status = 1;
        return 0;
    }
    const int n = *nelem;
    // The group is closed before the checks. If one of them fails, a following aadcp_t__ sees the
    // negative start and does not alter the entries of an earlier group.
    a.groupStart = -1;
    a.groupKind = kParameterKind;
    if (!a.entries || n < 0 || a.filled[kParameterKind] + n > a.count[kParameterKind]) {
        if (*ndim == 0) {
            aprint(2, "Error should never occur, too many parameters.\n");
        } else {
            const int ints[4] = {3, a.count[kParameterKind], a.filled[kParameterKind], n};
            kx_error_valn(2, "aadcp_s__", "Error should never occur. Wrong counters.\ntyp = %d, "
                          "npdim = %d, ipdim = %d, nelem = %d, name = %s\n", nullptr, 0, ints, 4,
                          name, -1, 0);
        }
        *status = 1;
        return 0;
    }
    if (a.nEntries + n > capacity(a) || *ndim < 0 || *ndim > 6) {
        aprint(2, "Error should never occur, too many of something detected for parameters\n");
        *status = 1;
        return 0;
    }
    // Parameters are entered as constant from the start, and their kind is outside the range that
    // aadcs_k__ accepts.
    enterElements(a, name, description, kParameterKind, *ndim, dims, n, 1,
                  static_cast<unsigned>(flags), 1);
    return 0;
}

extern "C" int aadcp_sp_(const char* name, const char* description, int* status)
{
    KxAddInfo& a = directory();
    *status = 0;
    if (!a.entries || a.nStringFilled >= a.nStringParameters) {
        aprint(2, "Error should never occur, too many parameters.\n");
        *status = 1;
        return 0;
    }
    if (a.nEntries >= capacity(a)) {
        aprint(2, "Error should never occur, too many of something detected for parameters\n");
        *status = 1;
        return 0;
    }
    a.groupStart = a.nEntries;
    // Kind 0 is outside the 1..4 that aadcs_k__ accepts, so a string parameter cannot be passed to
    // it as a signal.
    a.groupKind = 0;
    a.groupSize = 1;
    VariableEntry& e = newEntry(a, name, description);
    e.category = kStringCategory;
    e.flags = 539;
    e.a.v.constant = 1;
    // String parameters are numbered among themselves and have no kind slice. Their description
    // doubles as their value, which kxInitialNameInit copies into the tables.
    e.valueIndex = a.nStringFilled++;
    // The string parameter also occupies a row in the initial-value tables, so the list count must
    // move on or later elements would be given positions one too low.
    ++a.nListed;
    return 0;
}

extern "C" int aadcs_t__(const int* code)
{
    KxAddInfo& a = directory();
    // The code replaces the whole flags word of the last group, including the type bits that
    // aadcp_m__ set. A code of zero or below leaves them alone.
    if (*code <= 0 || !a.entries || a.groupStart < 0) return 0;
    for (int i = 0; i < a.groupSize && a.groupStart + i < a.nEntries; ++i)
        a.entries[a.groupStart + i].flags = static_cast<unsigned>(*code);
    return 0;
}

extern "C" int aadcp_t__(const int* code) { return aadcs_t__(code); }

extern "C" int aadcs_k__(const double* value, int* status)
{
    KxAddInfo& a = directory();
    *status = 0;
    // Only kinds 1 to 4 may be made constant. States (0) and their derivatives (5) are refused
    // with a message, as are parameters (6), and status stays 0 in these cases.
    if (!a.entries || a.groupStart < 0 || a.groupKind < 1 || a.groupKind > 4) {
        const char* name = a.entries && a.groupStart >= 0 && a.groupStart < a.nEntries
                               ? a.entries[a.groupStart].name
                               : "";
        kx_error_valn(1, "aadcs_k__", "Function \"blo3co\" in KXblock is called to define a\nstate "
                      "or state derivative constant (\"%s=%e\").\nThis is not possible.\n", value,
                      1, nullptr, 0, name, -1, 0);
        return 0;
    }
    for (int i = 0; i < a.groupSize && a.groupStart + i < a.nEntries; ++i)
        a.entries[a.groupStart + i].a.v.constant = 1;
    return 0;
}

// Nothing to do here: parameters live in the same arrays as the signals and are released by
// aadcs_c__.
extern "C" int aadcp_c__(void) { return 0; }

// Releases the texts first, since their pointers are in the entries, and then the arrays. The
// initial-value tables borrow names and descriptions from these entries, so they must not be read
// afterwards.
extern "C" int aadcs_c__(void)
{
    KxAddInfo& a = directory();
    if (a.entries) {
        for (int i = 0; i < a.nEntries; ++i) releaseTexts(a.entries[i]);
        std::free(a.entries);
    }
    std::free(a.resultNames);
    std::free(a.dataInfo);
    // The slice of kind 0 starts at the beginning of the block, so freeing it releases the slices
    // of the other kinds and both halves.
    std::free(a.entryOfKind[0]);
    /* the trajectory must not release the directory's own arrays */
    aadcs_TrajRemoveStatic();
    atrajDelAll(a.trajectory);
    a.entries = nullptr;
    a.resultNames = a.resultDescriptions = nullptr;
    a.dataInfo = a.columnValueIndex = nullptr;
    for (int k = 0; k < KX_KINDS; ++k) a.entryOfKind[k] = a.listPosOfKind[k] = nullptr;
    a.trajectory = nullptr;
    a.nEntries = 0;
    return 0;
}

// Turns a running element number, counted from 1, into indices with the first one varying fastest.
// For dims 2 by 3 and k = 4: k0 is 3, the first index is 3 % 2 + 1 = 2, the rest is (3 - 2 + 1) /
// 2 = 1, and the second index is 1 % 3 + 1 = 2.
extern "C" void array_CalcIndex(const int* dims, int ndim, int k, int* indices)
{
    long k0 = k - 1;
    for (int i = 0; i < ndim; ++i) {
        // A dimension of zero or below counts as 1, which keeps the remainder and the division
        // defined.
        const int size = dims[i] > 0 ? dims[i] : 1;
        indices[i] = static_cast<int>(k0 % size) + 1;
        k0 = (k0 - indices[i] + 1) / size;
    }
}

// Writes indices such as 2 and 3 as "(2,3)" and returns the length. A text that does not fit is
// given up entirely: the buffer is emptied and 0 returned, so a name does not end in half an
// index.
extern "C" int array_PrintIndex(const int* indices, int ndim, char* text, int size)
{
    int p = std::snprintf(text, static_cast<size_t>(size), "(");
    // snprintf reports the length it would have needed, so p can pass size. The loop test stops
    // there, before size - p could turn negative and become a huge unsigned value.
    for (int i = 0; i < ndim && p > 0 && p < size; ++i)
        p += std::snprintf(text + p, static_cast<size_t>(size - p), i ? ",%d" : "%d", indices[i]);
    if (p > 0 && p < size) p += std::snprintf(text + p, static_cast<size_t>(size - p), ")");
    if (p <= 0 || p >= size) {
        if (size > 0) text[0] = '\0';
        return 0;
    }
    return p;
}

/* ---- queries ---------------------------------------------------------------- */

namespace {

// Collects names category by category, in directory order within each, after passing over the
// first skip matches. The array is new on each call and belongs to the caller, while the strings
// still belong to the directory. Places without a match stay null.
const char** namesOf(const int* categories, int ncat, int slots, int skip)
{
    const KxAddInfo& a = directory();
    const char** names = static_cast<const char**>(
        std::calloc(static_cast<size_t>(slots > 1 ? slots : 1), sizeof(char*)));
    if (!names) return nullptr;
    int n = 0;
    for (int c = 0; c < ncat; ++c)
        for (int i = 0; i < a.nEntries; ++i)
            if (a.entries[i].category == categories[c]) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                if (n < slots) names[n++] = a.entries[i].name;
            }
    return names;
}

const char* nameOfKind(int k, int i)
{
    const KxAddInfo& a = directory();
    // The bound is the number entered, not the number announced, because the slice holds zeros
    // beyond it and would name entry 0.
    if (!a.entries || i < 0 || i >= a.filled[k]) return nullptr;
    return a.entries[a.entryOfKind[k][i]].name;
}

}  // namespace

extern "C" const char** aadcp_getPname(void)
{
    const int category = 1;
    return namesOf(&category, 1, directory().nParameterElements, 0);
}

extern "C" const char** aadcs_getXUYname2(int skipFirst)
{
    const KxAddInfo& a = directory();
    // The order is states, inputs, outputs. Skipping one therefore drops the first state, and the
    // array is made one shorter to match.
    const int categories[3] = {2, 5, 4};
    const int skip = skipFirst ? 1 : 0;
    return namesOf(categories, 3, a.count[0] + a.count[1] + a.count[2] - skip, skip);
}

extern "C" const char** aadcs_getXUYname(void) { return aadcs_getXUYname2(0); }

extern "C" const char* aadcs_getXnamei(int i)
{
    /* a state the directory lacks (the model units build no directory) */
    const char* name = nameOfKind(0, i);
    return name ? name : systematicStateName(i);
}

extern "C" const char* aadcs_getUnamei(int i) { return nameOfKind(1, i); }
extern "C" const char* aadcs_getYnamei(int i) { return nameOfKind(2, i); }
extern "C" int aadcs_getNrUname(void) { return directory().count[1]; }

// Hands out the directory's own array, which the caller must not free, in contrast to the arrays
// made by namesOf.
extern "C" const char** aadcs_getRname(int* count)
{
    *count = directory().nTimeColumns;
    return directory().resultNames;
}

// Exact, case-sensitive search that takes the first match and ignores aliases. An unknown name
// leaves kind and index at -1, but a string parameter also has kind -1 and differs only by its
// index.
extern "C" void getVariableIndex(const char* name, int* kind, int* index)
{
    const KxAddInfo& a = directory();
    *kind = -1;
    *index = -1;
    for (int i = 0; name && a.entries && i < a.nEntries; ++i) {
        const VariableEntry& e = a.entries[i];
        if (e.category == kAliasCategory || !e.name || std::strcmp(e.name, name) != 0) continue;
        kindAndIndex(a, e, kind, index);
        return;
    }
}

// Blanks are skipped on both sides before each comparison, so "a[1, 2]" equals "a[1,2]". Only the
// space character is treated this way, and neither text may be null.
extern "C" int IsSameIgnoringBlanks(const char* a, const char* b)
{
    for (;;) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        if (*a != *b) return 0;
        if (!*a) return 1;
        ++a;
        ++b;
    }
}

// Differs from getVariableIndex in ignoring blanks and in resolving aliases to the element they
// refer to, with their sign. An invalid alias matches by name but yields kind -1. When nothing
// matches, sign is left untouched, so callers must look at kind first.
extern "C" void getVariableAllIndex(const char* name, int* kind, int* index, int* sign)
{
    const KxAddInfo& a = directory();
    *kind = -1;
    *index = -1;
    for (int i = 0; name && a.entries && i < a.nEntries; ++i) {
        const VariableEntry& e = a.entries[i];
        if (!e.name || !IsSameIgnoringBlanks(e.name, name)) continue;
        if (e.category == kAliasCategory) {
            *kind = e.b.r.refKind;
            *index = e.a.refIndex;
            *sign = e.b.r.sign;
        } else {
            kindAndIndex(a, e, kind, index);
            *sign = 1;
        }
        return;
    }
}

extern "C" int kxNumberOfVariables(void) { return directory().nEntries; }

extern "C" void kxGetVariableData(int row, const char** name, int* kind, int* type, int* index,
                                  int* sign, int* stored)
{
    const KxAddInfo& a = directory();
    // A row outside the directory returns without writing the outputs, so callers must stay below
    // kxNumberOfVariables.
    if (!a.entries || row < 0 || row >= a.nEntries) return;
    const VariableEntry& e = a.entries[row];
    *name = e.name;
    *stored = e.category != 0;
    if (e.category == kAliasCategory) {
        *kind = e.b.r.refKind;
        *index = e.a.refIndex;
        *sign = e.b.r.sign;
    } else {
        kindAndIndex(a, e, kind, index);
        *sign = 1;
    }
    *type = static_cast<int>(e.flags & 3);
}

// Releases the arrays of a block filled by cpyKxAddInfo, together with its own string values. The
// entry texts are borrowed there and are left alone, and the trajectory pointer is only dropped. A
// directory that owns its texts goes through aadcs_c__ instead. The structure itself is not freed.
extern "C" int freeKxAddInfo(KxAddInfo* info)
{
    if (!info) return 0;
    freeStringValues(*info);
    std::free(info->entries);
    std::free(info->resultNames);
    std::free(info->dataInfo);
    std::free(info->entryOfKind[0]);
    std::free(info->initialNames);
    std::free(info->initialData);
    std::free(info->initialDescriptions);
    info->entries = nullptr;
    info->resultNames = info->resultDescriptions = nullptr;
    info->dataInfo = info->columnValueIndex = nullptr;
    for (int k = 0; k < KX_KINDS; ++k) info->entryOfKind[k] = info->listPosOfKind[k] = nullptr;
    info->initialNames = info->initialDescriptions = nullptr;
    info->initialData = nullptr;
    info->trajectory = nullptr;
    return 0;
}

// Makes destination an independent set of arrays with shared texts. Destination must be zeroed or
// hold an earlier copy, because its pointers are freed or reused. Arrays of matching size are
// kept, which spares the allocations when copies are repeated. Returns 1 when storage runs out,
// with the array pointers in destination cleared.
extern "C" int cpyKxAddInfo(KxAddInfo* destination, const KxAddInfo* source)
{
    KxAddInfo& d = *destination;
    const KxAddInfo& s = *source;
    const size_t cap = static_cast<size_t>(s.nNonAlias + s.nAlias);
    const size_t nonAlias = static_cast<size_t>(s.nNonAlias);
    const bool same = d.nNonAlias == s.nNonAlias && d.nAlias == s.nAlias && d.entries;
    VariableEntry* entries = d.entries;
    const char** names = d.resultNames;
    int* info = d.dataInfo;
    int* slices = d.entryOfKind[0];
    if (!same) {
        std::free(d.entries);
        std::free(d.resultNames);
        std::free(d.dataInfo);
        std::free(d.entryOfKind[0]);
        entries = static_cast<VariableEntry*>(std::calloc(cap + 1, sizeof(VariableEntry)));
        names = static_cast<const char**>(std::calloc(2 * cap + 1, sizeof(char*)));
        info = static_cast<int*>(std::calloc(4 * cap + nonAlias + 1, sizeof(int)));
        slices = static_cast<int*>(std::calloc(2 * nonAlias + 1, sizeof(int)));
    }
    const bool sameInitial = d.nInitial == s.nInitial && d.initialNames;
    const char** iNames = d.initialNames;
    const char** iDescriptions = d.initialDescriptions;
    AcorvsimInitialEntry* iData = d.initialData;
    const size_t ni = static_cast<size_t>(s.nInitial > 0 ? s.nInitial : 0);
    // The old string values go before the descriptions are overwritten; afterwards nothing would
    // point to them.
    if (sameInitial) freeStringValues(d);
    if (!sameInitial) {
        freeStringValues(d);
        std::free(d.initialNames);
        std::free(d.initialDescriptions);
        std::free(d.initialData);
        iNames = static_cast<const char**>(std::calloc(ni + 1, sizeof(char*)));
        iDescriptions = static_cast<const char**>(std::calloc(ni + 1, sizeof(char*)));
        iData = static_cast<AcorvsimInitialEntry*>(std::calloc(ni + 1, sizeof(AcorvsimInitialEntry)));
    }
    if (!entries || !names || !info || !slices || !iNames || !iDescriptions || !iData) {
        // The locals may be new arrays or the reused ones of destination. Both are released here,
        // so the pointers in destination must be cleared as well.
        std::free(entries);
        std::free(names);
        std::free(info);
        std::free(slices);
        std::free(iNames);
        std::free(iDescriptions);
        std::free(iData);
        d.entries = nullptr;
        d.resultNames = d.resultDescriptions = nullptr;
        d.dataInfo = d.columnValueIndex = nullptr;
        for (int k = 0; k < KX_KINDS; ++k) d.entryOfKind[k] = d.listPosOfKind[k] = nullptr;
        d.initialNames = d.initialDescriptions = nullptr;
        d.initialData = nullptr;
        return 1;
    }
    if (s.entries) std::memcpy(entries, s.entries, cap * sizeof(VariableEntry));
    /* The copy shares the texts and owns none of them. */
    for (size_t i = 0; i < cap; ++i) entries[i].ownsName = 0;
    if (s.resultNames) std::memcpy(names, s.resultNames, 2 * cap * sizeof(char*));
    if (s.dataInfo) std::memcpy(info, s.dataInfo, (4 * cap + nonAlias) * sizeof(int));
    if (s.entryOfKind[0]) std::memcpy(slices, s.entryOfKind[0], 2 * nonAlias * sizeof(int));
    if (s.initialNames) std::memcpy(iNames, s.initialNames, ni * sizeof(char*));
    if (s.initialDescriptions) std::memcpy(iDescriptions, s.initialDescriptions, ni * sizeof(char*));
    if (s.initialData) std::memcpy(iData, s.initialData, ni * sizeof(AcorvsimInitialEntry));
    /* the copy owns its own string-parameter values, like the tables */
    for (size_t i = 0; i < ni && s.initialData && s.initialDescriptions; ++i) {
        if (iData[i].category != kStringCategory) continue;
        iDescriptions[i] = copyText(s.initialDescriptions[i]);
        if (!iDescriptions[i]) {
            // Row i has no copy and the rows after it still hold pointers of the source, so only
            // the rows before i are freed.
            while (i-- > 0)
                if (iData[i].category == kStringCategory) std::free(const_cast<char*>(iDescriptions[i]));
            std::free(entries);
            std::free(names);
            std::free(info);
            std::free(slices);
            std::free(iNames);
            std::free(iDescriptions);
            std::free(iData);
            std::memset(destination, 0, sizeof *destination);
            return 1;
        }
    }
    // The assignment brings over the counts and scalars but also the source's array pointers.
    // Those are replaced right below with the arrays held in the locals; stopping in between would
    // leave two owners of one block.
    d = s;
    d.entries = entries;
    d.resultNames = names;
    d.resultDescriptions = names + cap;
    d.dataInfo = info;
    d.columnValueIndex = info + 4 * cap;
    int sum = 0;
    for (int k = 0; k < KX_KINDS; ++k) {
        // The slices are cut again from the source's counts. Even when the total size matched and
        // the block was reused, the division by kind may have changed.
        d.entryOfKind[k] = slices + sum;
        d.listPosOfKind[k] = slices + nonAlias + sum;
        sum += s.count[k];
    }
    d.initialNames = iNames;
    d.initialDescriptions = iDescriptions;
    d.initialData = iData;
    return 0;
}

/* ---- initial-value tables --------------------------------------------------- */

extern "C" int kxInitialNameInit(void)
{
    KxAddInfo& a = directory();
    // Counts the rows that the walk below produces: states twice, for themselves and their
    // derivatives, then parameters, outputs, inputs, kind 4 and string parameters. Time, kind 3
    // and aliases get no row.
    a.nInitial = 2 * a.count[0] + a.nParameterElements + a.count[2] + a.count[1] + a.count[4] +
                 a.nStringParameters;
    // Existing tables are kept with the values set in them; kxInitialNameClose has to run before
    // they can be filled anew.
    if (a.initialNames) return 0;
    const size_t n = static_cast<size_t>(a.nInitial > 0 ? a.nInitial : 0) + 1;
    a.initialNames = static_cast<const char**>(std::calloc(n, sizeof(char*)));
    a.initialData = static_cast<AcorvsimInitialEntry*>(std::calloc(n, sizeof(AcorvsimInitialEntry)));
    a.initialDescriptions = static_cast<const char**>(std::calloc(n, sizeof(char*)));
    const char* failure = !a.initialNames ? "Not enough storage for initial variable names\n"
                          : !a.initialData ? "Not enough storage for initial variable data\n"
                          : !a.initialDescriptions ? "Not enough storage for description strings\n"
                                                   : nullptr;
    if (failure) {
        aprint(2, failure);
        kxInitialNameClose();
        return 1;
    }
    int i = 0;
    // The walk follows directory order and skips the same categories as slot does when it numbers
    // the list, so row i belongs to the element whose listPosOfKind is i.
    for (int slot = 1; slot < a.nEntries && i < a.nInitial; ++slot) {
        const VariableEntry& e = a.entries[slot];
        if (e.category == 0 || e.category == kAliasCategory) continue;
        a.initialNames[i] = e.name;
        a.initialDescriptions[i] = e.description;
        if (e.category == kStringCategory) {
            /* the value of a string parameter belongs to the tables: an input
             * file may replace it */
            char* value = copyText(e.description);
            if (!value) {
                aprint(2, "Not enough storage for description strings\n");
                // The row still holds the borrowed description at this point. Category 0 keeps
                // freeStringValues from freeing it while the earlier rows are released.
                a.initialData[i].category = 0;
                kxInitialNameClose();
                return 1;
            }
            a.initialDescriptions[i] = value;
        }
        AcorvsimInitialEntry& entry = a.initialData[i];
        entry.category = e.category;
        entry.baseType = static_cast<unsigned short>(e.flags);
        // Default kind for the row: 1 for derivatives, outputs and category 6, otherwise 0.
        // blo3val may replace it.
        entry.kind = e.category == 3 || e.category == 4 || e.category == 6 ? 1 : 0;
        ++i;
    }
    return 0;
}

extern "C" void kxInitialNameClose(void)
{
    KxAddInfo& a = directory();
    freeStringValues(a);
    std::free(a.initialNames);
    std::free(a.initialData);
    std::free(a.initialDescriptions);
    a.initialNames = a.initialDescriptions = nullptr;
    a.initialData = nullptr;
}

extern "C" const char** kxInitialGetName(int* np, int* nx, int* ny, int* nu, int* nw, int* nsp,
                                         AcorvsimInitialEntry** data)
{
    const KxAddInfo& a = directory();
    *np = a.nParameterElements;
    *nx = a.count[0];
    *ny = a.count[2];
    *nu = a.count[1];
    *nw = a.count[4];
    *nsp = a.nStringParameters;
    *data = a.initialData;
    return a.initialNames;
}

extern "C" const char** kxInitialGetDesc(void) { return directory().initialDescriptions; }

namespace {

/* Table entry of element i of kind k, or null. */
AcorvsimInitialEntry* tableEntry(KxAddInfo& a, int k, int i)
{
    // Checks the element against the number entered and the position against the size of the
    // tables, so callers may pass unchecked values and need only test for null.
    if (!a.initialData || k < 0 || k >= KX_KINDS || i < 0 || i >= a.filled[k]) return nullptr;
    const int position = a.listPosOfKind[k][i];
    return position >= 0 && position < a.nInitial ? &a.initialData[position] : nullptr;
}

}  // namespace

extern "C" void kxInitialSetInitialDerivatives(const double* derivatives)
{
    KxAddInfo& a = directory();
    if (!derivatives) return;
    // Derivatives are kind 5 and run parallel to the states, hence the state count as the bound. A
    // derivative that was not entered has no row and is passed over.
    for (int i = 0; i < a.count[0]; ++i)
        if (AcorvsimInitialEntry* e = tableEntry(a, 5, i)) e->value = derivatives[i];
}

// Fills the row of one variable, found through the kind slices, with column counted from 1. It
// needs the tables of kxInitialNameInit; without them, or for an unknown column, nothing happens.
extern "C" void blo3val(int category, int column, int type, double value, double minimum,
                        double maximum, double nominal)
{
    if (category < 1 || category > 6) return;
    KxAddInfo& a = directory();
    AcorvsimInitialEntry* e = tableEntry(a, mapFromCategoryToTyp[category], column - 1);
    if (!e) return;
    e->value = value;
    e->minimum = minimum;
    e->maximum = maximum;
    e->nominal = nominal;
    // Types 1, 2 and 3 become kinds 0, 2 and 1; other types keep the default. For type 2 a weight
    // of zero is raised to 1, while a weight already set stays.
    static const int kKindOfType[4] = {-1, 0, 2, 1};
    if (type >= 1 && type <= 3) {
        e->kind = static_cast<unsigned char>(kKindOfType[type]);
        if (type == 2 && e->weight == 0.0) e->weight = 1.0;
    }
}

/* ---- variable access of an instance ----------------------------------------- */

namespace {

void fill(const KxAddInfo& a, const VariableEntry& e, VariableInfo* info)
{
    int kind = -1;
    int index = -1;
    kindAndIndex(a, e, &kind, &index);
    info->category = e.category;
    info->index = index;
    info->flags = e.flags;
    info->name = e.name;
}

/* The referenced variable of an alias; false for an invalid reference. */
bool fillReferenced(const KxAddInfo& a, const VariableEntry& alias, VariableInfo* info)
{
    const int k = alias.b.r.refKind;
    const int j = alias.a.refIndex;
    // The reference was checked against the announced count when the alias was made. Here it must
    // also be below the number entered, or the slice would lead to entry 0.
    if (k < 0 || k >= KX_KINDS || j < 0 || j >= a.filled[k]) return false;
    fill(a, a.entries[a.entryOfKind[k][j]], info);
    return true;
}

// Gives 0 for a null instance or one without a directory, so loops bounded by it need no test of
// their own.
int slots(const ThreadCorvsimSimulator* instance)
{
    return instance && instance->addInfo.entries ? instance->addInfo.nEntries : 0;
}

/* Work arrays of an instance, addressed from its own base. */
double* doubleArray(ThreadCorvsimSimulator* instance, KxWorkIndex index)
{
    if (!index) return nullptr;
    // Work indices count from 1 in units of 8 bytes from the address of workBase: index 1 is the
    // base itself, index 3 lies 16 bytes further. Index 0 means that there is no such array.
    const uintptr_t base = reinterpret_cast<uintptr_t>(&instance->workBase);
    return reinterpret_cast<double*>(base + static_cast<uintptr_t>(index - 1) * 8u);
}

double* signalVector(ThreadCorvsimSimulator* instance)
{
    return doubleArray(instance, instance->valueBlock);
}

}  // namespace

namespace {

enum Walk { kVariables, kAliases, kEverything };

/* The next slot from *cursor on that the walk takes: a variable fills info
 * with itself (no alias name, sign 1), an alias with the variable it refers
 * to; aliases with an invalid reference are passed over. */
int walk(ThreadCorvsimSimulator* instance, VariableInfo* info, const char** aliasName, int* sign,
         int* cursor, Walk which)
{
    if (!info || !cursor) return 0;
    const int n = slots(instance);
    // The cursor holds the next slot to look at, so callers begin with 0 and pass it back
    // unchanged. At the end 0 is returned and the cursor stays as it was.
    for (int i = *cursor < 0 ? 0 : *cursor; i < n; ++i) {
        const VariableEntry& e = instance->addInfo.entries[i];
        const bool alias = e.category == kAliasCategory;
        if (alias ? which == kVariables : which == kAliases) continue;
        if (alias && !fillReferenced(instance->addInfo, e, info)) continue;
        if (!alias) fill(instance->addInfo, e, info);
        if (aliasName) *aliasName = alias ? e.name : nullptr;
        if (sign) *sign = alias ? e.b.r.sign : 1;
        *cursor = i + 1;
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" int CorvsimEnumerateVariables(ThreadCorvsimSimulator* instance, VariableInfo* info,
                                         int* cursor)
{
    return walk(instance, info, nullptr, nullptr, cursor, kVariables);
}

extern "C" int CorvsimEnumerateAliases(ThreadCorvsimSimulator* instance, VariableInfo* info,
                                       const char** aliasName, int* sign, int* cursor)
{
    return walk(instance, info, aliasName, sign, cursor, kAliases);
}

extern "C" int CorvsimEnumerateAll(ThreadCorvsimSimulator* instance, VariableInfo* info,
                                   const char** aliasName, int* sign, int* cursor)
{
    return walk(instance, info, aliasName, sign, cursor, kEverything);
}

extern "C" int CorvsimFindVariableByName(ThreadCorvsimSimulator* instance, const char* name,
                                         VariableInfo* info)
{
    if (!name || !info) return 0;
    for (int i = 0; i < slots(instance); ++i) {
        const VariableEntry& e = instance->addInfo.entries[i];
        if (e.category == kAliasCategory || !e.name || std::strcmp(e.name, name) != 0) continue;
        fill(instance->addInfo, e, info);
        return 1;
    }
    return 0;
}

extern "C" int CorvsimFindVariableByNumber(ThreadCorvsimSimulator* instance, int category, int n,
                                           VariableInfo* info)
{
    if (!info || n < 0) return 0;
    int seen = 0;
    for (int i = 0; i < slots(instance); ++i) {
        const VariableEntry& e = instance->addInfo.entries[i];
        if (e.category == kAliasCategory || e.category != category) continue;
        // n counts from 0 among the entries of the category, in directory order, so the same
        // variable keeps its number as long as the directory is unchanged.
        if (seen++ == n) {
            fill(instance->addInfo, e, info);
            return 1;
        }
    }
    return 0;
}

// Announced counts per category. Derivatives (3) and string parameters (8) are not covered and
// give 0, although the find functions know them.
extern "C" int CorvsimVariablesNr(ThreadCorvsimSimulator* instance, int category)
{
    if (!instance) return 0;
    const KxAddInfo& a = instance->addInfo;
    switch (category) {
    case 1: return a.nParameterElements;
    case 2: return a.count[0];
    case 4: return a.count[2];
    case 5: return a.count[1];
    case 6: return a.count[4];
    default: return 0;
    }
}

extern "C" const char* CorvsimVariablesName(ThreadCorvsimSimulator* instance, int category, int n)
{
    VariableInfo info;
    return CorvsimFindVariableByNumber(instance, category, n, &info) ? info.name : nullptr;
}

extern "C" const char* CorvsimVariableDescription2(ThreadCorvsimSimulator* instance, int category,
                                                   int n, int slot)
{
    const int count = slots(instance);
    if (!count) return nullptr;
    const KxAddInfo& a = instance->addInfo;
    // The slot, counted from 1, is a shortcut past the search. It is used only when its entry has
    // the requested category; otherwise, as with the -1 of CorvsimVariableDescription, the n-th
    // entry of the category is searched.
    if (slot >= 1 && slot <= capacity(a) && slot <= count &&
        a.entries[slot - 1].category == category)
        return a.entries[slot - 1].description;
    int seen = 0;
    for (int i = 0; i < count; ++i)
        if (a.entries[i].category == category && seen++ == n) return a.entries[i].description;
    return nullptr;
}

extern "C" const char* CorvsimVariableDescription(ThreadCorvsimSimulator* instance, int category,
                                                  int n)
{
    return CorvsimVariableDescription2(instance, category, n, -1);
}

// Reads a value by category and position, with category 10 taken as 5 and 14 as 1. Unknown
// categories, bad indices and absent arrays give 0.0, which a caller cannot tell from a true zero.
extern "C" double CorvsimGetValue(ThreadCorvsimSimulator* instance, int category, int index)
{
    if (!instance) return 0.0;
    const KxAddInfo& a = instance->addInfo;
    if (category == 10) category = 5;
    if (category == 1 || category == 14) {
        const double* dp = doubleArray(instance, instance->dpIndex);
        return dp && index >= 0 && index < a.nParameterElements ? dp[index] : 0.0;
    }
    if (category >= 2 && category <= 6) {
        const int k = mapFromCategoryToTyp[category];
        const double* v = signalVector(instance);
        // Signals share one block and are offset by the start of their kind. With two states, the
        // first input is kind 1 with start 3 and is read from v[3].
        return v && index >= 0 && index < a.count[k] ? v[a.start[k] + index] : 0.0;
    }
    if (category == 15 && index == 16777215) return instance->T;
    return 0.0;
}

namespace {

void requestRestart(ThreadCorvsimSimulator* instance)
{
    // A request that is already pending is left as it is, including its reason.
    if (instance->externalChangePending) return;
    instance->externalChangePending = 1;
    instance->restartReason = 1;
}

}  // namespace

// Writes the value into the parameter array or the signal block, then brings the dependent data
// along: the integrator's copies once initialised, the initial-value tables before that. Returns 1
// on success and 0 for an unknown category or index.
extern "C" int CorvsimSetValue(ThreadCorvsimSimulator* instance, int category, int index,
                               double value)
{
    if (!instance) return 0;
    instance->jacOutOfDate = 1;
    KxAddInfo& a = instance->addInfo;
    double* dp = doubleArray(instance, instance->dpIndex);
    double* v = signalVector(instance);
    if (category == 1) {
        if (!dp || index < 0 || index >= a.nParameterElements) return 0;
        if (instance->initialized && instance->basicI) ++instance->basicI[8];
        dp[index] = value;
    } else if (category >= 2 && category <= 6) {
        const int k = mapFromCategoryToTyp[category];
        if (!v || index < 0 || index >= a.count[k]) return 0;
        v[a.start[k] + index] = value;
    } else {
        return 0;
    }
    if (instance->initialized) {
        /* the scales belong to the states (and so to their derivatives),
         * whose index was checked against their count above */
        const double* xscale =
            category == 2 || category == 3 ? doubleArray(instance, instance->xscale) : nullptr;
        // A scale that is absent or zero counts as 1, so the divisions below stay defined. With
        // scale 4 and value 10 the scaled array gets 2.5, while the signal block keeps 10.
        const double scale = xscale && xscale[index] != 0.0 ? xscale[index] : 1.0;
        switch (category) {
        case 2:
            if (double* y = doubleArray(instance, instance->yScaled)) y[index] = value / scale;
            requestRestart(instance);
            break;
        case 3:
            // The scaled derivatives are updated only in this integration mode; in the others only
            // the signal block takes the new value.
            if (instance->iintm == 1) {
                if (double* yp = doubleArray(instance, instance->ypScaled))
                    yp[index] = value / scale;
            }
            if (instance->eventState != 2) instance->inputChanged = 1;
            requestRestart(instance);
            break;
        case 5:
            if (instance->eventState != 2) instance->inputChanged = 1;
            requestRestart(instance);
            break;
        case 6: {
            if (instance->eventState != 2) instance->inputChanged = 1;
            double* rw = doubleArray(instance, instance->rwIndex);
            const uintptr_t base = reinterpret_cast<uintptr_t>(&instance->workBase);
            const int* iw = instance->iwIndex
                                ? reinterpret_cast<const int*>(
                                      base + static_cast<uintptr_t>(instance->iwIndex - 1) * 4u)
                                : nullptr;
            /* behind the derivative and output sections, inside the array */
            const long long position = iw ? static_cast<long long>(iw[0]) + iw[1] + index : -1;
            // The first two integers of iw are the lengths of the sections in front. With 3 and 2,
            // index 1 goes to rw[6], which needs rwLength above 6. The sum is formed in long long
            // so that it cannot overflow before the comparison.
            if (rw && iw && iw[0] >= 0 && iw[1] >= 0 && position < instance->rwLength)
                rw[position] = value;
            requestRestart(instance);
            break;
        }
        // Parameters and outputs need no scaled copy and request no restart here.
        default:
            break;
        }
        return 1;
    }
    /* Before initialisation the start value in the tables follows. */
    if (!a.initialData) return 0;
    // The row is found by counting entries of the category. Rows and kind elements both follow
    // directory order, so the index-th row belongs to the element written above.
    int seen = 0;
    for (int i = 0; i < a.nInitial; ++i)
        if (a.initialData[i].category == category && seen++ == index) {
            a.initialData[i].value = value;
            return 1;
        }
    return 0;
}
