/* kxselect: selection of result variables. */
#include "kxselect.h"

#include <cstdlib>
#include <cstring>

#include "amat.h"
#include "aprint.h"
#include "rsyaux.h"

namespace {

// The first five names are values of an entry's category; SELECTED is a bit tested in its flags.
enum { ALIAS = 7, STRING = 8, PARAMETER = 1, DERIVATIVE = 3, AUXILIARY = 6, SELECTED = 0x800 };

// The largest finite float, written as a double so that the comparisons run before any narrowing.
const double floatMax = 3.4028234663852886e38;

/* The stored variable behind entry e: itself, or the entry an alias refers
 * to; -1 for an alias whose reference is not in the directory. */
int referenceOf(const KxAddInfo& a, int e)
{
    const VariableEntry& v = a.entries[e];
    if (v.category != ALIAS) return e;
    const int kind = v.b.r.refKind, index = v.a.refIndex;
    // The reference kind and index are checked against the directory before they index its tables,
    // so a dangling alias is dropped by the caller instead of read.
    if (kind < 0 || kind >= KX_KINDS || index < 0 || index >= a.count[kind] || !a.entryOfKind[kind])
        return -1;
    return a.entryOfKind[kind][index];
}

// Maps a category to the instance's switch for storing it. Parameters have no switch, and an
// unlisted category is not stored; an alias is judged by the category of its reference.
bool storeFlag(const ThreadCorvsimSimulator* s, int category)
{
    switch (category) {
    case 1: return true;
    case 2: return s->lx != 0;
    case 3: return s->lxd != 0;
    case 4: return s->ly != 0;
    case 5: return s->lu != 0;
    case 6: return s->lw != 0;
    default: return false;
    }
}

double valueOf(const ThreadCorvsimSimulator* s, const VariableEntry& v)
{
    // Parameters live in their own array, all other categories in the value block. With no array
    // or a negative index the value is 0.0.
    const KxWorkIndex array = v.category == PARAMETER ? s->dpIndex : s->valueBlock;
    if (!array || v.valueIndex < 0) return 0.0;
    return static_cast<const double*>(rsyWorkAddress(array, 3))[v.valueIndex];
}

}  // namespace

extern "C" {

// Narrowing a double beyond the float range would overflow, so 1e300 becomes the largest float
// instead. A NaN fails both comparisons and passes through as NaN.
float kx_convertToReal(double value)
{
    if (value > floatMax) return static_cast<float>(floatMax);
    if (value < -floatMax) return static_cast<float>(-floatMax);
    return static_cast<float>(value);
}

int isSeenAsProtected(const VariableEntry* entries, int index, int lperf, int selectionActive)
{
    const VariableEntry& e = entries[index];
    // Two bits form the protection level: 0x200 hides the entry in every case, 0x400 hides it
    // unless lperf is set, and 0 or both bits together hide nothing here.
    const unsigned protection = e.flags & 0x600u;
    if (protection == 0x200u) return 1;
    if (protection == 0x400u && lperf == 0) return 1;
    if (selectionActive && (e.category == ALIAS || e.category == DERIVATIVE || e.category == AUXILIARY) &&
        !(e.flags & SELECTED))
        return 1;
    return 0;
}

// Nulls the name, description and info pointers that aadcs_setTraj borrowed from the directory, so
// the trajectory object no longer refers to them. The constant matrix in data[0] is allocated
// separately and stays attached.
void aadcs_TrajRemoveStatic(void)
{
    AtrajObject* t = corvsimGetThreadData()->addInfo.trajectory;
    if (!t) return;
    AmatMatrix* detached[3] = {&t->name, &t->description, &t->info};
    for (AmatMatrix* m : detached) m->nrow = 0, m->ncol = 0, m->data = nullptr;
}

AtrajObject* aadcs_setTraj(int* nTimeOut, int** sourceOut, int indexFirst)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    KxAddInfo& a = s->addInfo;
    AtrajObject* t = a.trajectory;
    if (!t || !a.entries || t->nData < 2) return nullptr;
    const int C = a.nNonAlias + a.nAlias;
    VariableEntry* entries = a.entries;
    bool anySelected = false;
    for (int e = 0; e < C; ++e) anySelected = anySelected || (entries[e].flags & SELECTED);
    // The selection restricts the file only when at least one entry is marked and lz is 0;
    // otherwise unmarked entries count too.
    const int selection = anySelected && s->lz == 0;
    // Aliases are skipped because their b part holds the reference kind and sign, which the later
    // steps still need.
    auto clearMarks = [&]() {
        for (int e = 1; e < C; ++e)
            if (entries[e].category != ALIAS && entries[e].category != STRING) entries[e].b.resultColumn = 0;
    };
    clearMarks();
    /* the reference of a counting entry, else -1 */
    auto counting = [&](int e) -> int {
        const VariableEntry& v = entries[e];
        if (v.category == 0 || v.category == STRING || !v.name || !v.name[0]) return -1;
        if (v.category == ALIAS && !s->la) return -1;
        if (isSeenAsProtected(entries, e, s->lperf, selection)) return -1;
        const int r = referenceOf(a, e);
        if (r < 0 || !storeFlag(s, entries[r].category)) return -1;
        return r;
    };
    // Both matrices reserve column 1 for the abscissa, so both counts start at 1.
    int nTime = 1, nConst = 1, nAliases = 0;
    for (int e = 1; e < C; ++e) {
        const int r = counting(e);
        if (r < 0) continue;
        bool asVariable = entries[e].category != ALIAS;
        // A hidden reference gets no column of its own, so the first visible alias to it claims
        // one. The mark makes further aliases of the same reference count as plain aliases.
        if (!asVariable && isSeenAsProtected(entries, r, s->lperf, selection) &&
            entries[r].b.resultColumn == 0) {
            entries[r].b.resultColumn = 1;
            asVariable = true;
        }
        if (!asVariable) ++nAliases;
        else if (entries[r].a.v.constant) ++nConst;
        else ++nTime;
    }
    // The abscissa was counted twice but has one name row. Three varying variables, two constants
    // and one alias give 4 + 3 + 1 - 1 = 7 rows.
    const int n = nTime + nConst + nAliases - 1;

    AmatMatrix& data1 = t->data[0];
    std::free(data1.data);
    data1.data = nullptr;
    data1.nrow = data1.ncol = 0;
    const int type = s->lprec ? doubleMatrix : realMatrix;
    data1.type = t->data[1].type = type;
    const int rows = s->StartTime >= s->StopTime ? 1 : 2;
    if (nConst >= 2) {
        const size_t size = s->lprec ? sizeof(double) : sizeof(float);
        data1.data = std::calloc(static_cast<size_t>(rows) * nConst, size);
        if (!data1.data) {
            aprint(2, "Not enough storage for result data\n");
            return nullptr;
        }
        data1.nrow = rows;
        data1.ncol = nConst;
    }
    auto put = [&](int column, double start, double stop) {
        if (!data1.data) return;
        // The matrix is stored by columns: with two rows, column 3 starts at element 4.
        const size_t at = static_cast<size_t>(column - 1) * data1.nrow;
        if (s->lprec) {
            double* d = static_cast<double*>(data1.data);
            d[at] = start;
            if (data1.nrow == 2) d[at + 1] = stop;
        }
        else {
            float* f = static_cast<float*>(data1.data);
            f[at] = kx_convertToReal(start);
            if (data1.nrow == 2) f[at + 1] = kx_convertToReal(stop);
        }
    };
    put(1, s->StartTime, s->StopTime);

    t->name.nrow = t->description.nrow = t->info.nrow = n;
    t->name.ncol = t->description.ncol = 0;
    t->info.ncol = 4;
    t->name.data = a.resultNames;
    t->description.data = a.resultDescriptions;
    t->info.data = a.dataInfo;
    int* info = a.dataInfo;
    // The info table is n by 4, also stored by columns, so the four values of a row lie n elements
    // apart.
    auto infoRow = [&](int row, int matrix, int column, int last) {
        info[row] = matrix, info[row + n] = column, info[row + 2 * n] = 0, info[row + 3 * n] = last;
    };
    a.resultNames[0] = indexFirst ? "Index" : entries[0].name;
    a.resultDescriptions[0] = entries[0].description;
    infoRow(0, 0, 1, -1);
    a.columnValueIndex[0] = 0;

    // The counting marks must go, since from here resultColumn holds real column numbers and 0
    // means not yet placed.
    clearMarks();
    int nextConst = 2, nextTime = 2;
    // Non-aliases get their columns in the first pass, so an alias finds its reference placed even
    // when that comes later in the directory. Both passes advance row alike, which keeps names and
    // info rows aligned.
    for (int pass = 0; pass < 2; ++pass) {
        int row = 1;
        for (int e = 1; e < C; ++e) {
            const int r = counting(e);
            if (r < 0) continue;
            const bool alias = entries[e].category == ALIAS;
            const int sign = alias ? entries[e].b.r.sign : 1;
            if (pass == 0) {
                a.resultNames[row] = entries[e].name;
                a.resultDescriptions[row] = entries[e].description;
            }
            VariableEntry& ref = entries[r];
            if ((!alias && pass == 0) || (alias && pass == 1 && ref.b.resultColumn == 0)) {
                if (ref.a.v.constant) {
                    ref.a.v.resultMatrix = 1;
                    ref.b.resultColumn = nextConst++;
                    const double value = valueOf(s, ref);
                    put(ref.b.resultColumn, value, value);
                }
                else {
                    ref.a.v.resultMatrix = 2;
                    ref.b.resultColumn = nextTime++;
                    a.columnValueIndex[ref.b.resultColumn - 1] = ref.valueIndex;
                }
            }
            if ((!alias && pass == 0) || (alias && pass == 1)) {
                // A negated alias shares its reference's column and is told by the sign: column 5
                // is recorded as -5.
                if (ref.a.v.constant) infoRow(row, 1, sign * ref.b.resultColumn, 0);
                else infoRow(row, 2, sign * ref.b.resultColumn, -1);
            }
            ++row;
        }
    }
    a.nTimeColumns = nTime;
    *nTimeOut = nTime;
    *sourceOut = a.columnValueIndex;
    return t;
}

}  // extern "C"
