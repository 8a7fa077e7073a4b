/* kxinstance_shared: the copies between the current block and an input-file
 * record, the sparse and DAE set-up, unbounded scales, the start-point result
 * file, the process clock mark and the string-parameter copies. */
#include "kxinstance_shared.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acorvsim.h"
#include "aprint.h"
#include "kxadd.h"
#include "kxblock5.h"
#include "kxcrvo.h"
#include "kxresult.h"
#include "kxuse1.h"
#include "rsyaux.h"

// Carries settings, parameters, start states and string parameters between the calling thread's
// simulator block and an input-file record, and prepares the block for a run. Functions that work
// on a block take it from corvsimGetThreadData, so the wanted instance must be current first.
// com2acorvsim fills a record and acorvsim2com puts one back. Both walk the initial-value table in
// order with a separate counter per category, and that counter is the index into the block's
// arrays. negate_unbounded_scales walks it the same way, after the scales have been written.
extern "C" const int QJacobianCG_[];
extern "C" const int QJacobianGC_[];

namespace {

/* The experiment, method and output items that block and record both carry
 * under the same name; jac is handled on its own. */
#define KX_RECORD_ITEMS(X)                                                                       \
    X(StartTime) X(StopTime) X(Increment) X(nInterval) X(Tolerance) X(MaxFixedStep) X(Algorithm) \
    X(grid) X(nt) X(dense) X(evgrid) X(evu) X(evuord) X(error) X(xd0c) X(f3) X(f4) X(f5)         \
    X(debug) X(pdebug) X(fmax) X(ordmax) X(hmax) X(hmin) X(h0) X(teps) X(eveps) X(eviter)        \
    X(delaym) X(fexcep) X(tscale) X(shared) X(memkey) X(lprec) X(lx) X(lxd) X(lu) X(ly) X(lz)     \
    X(lw) X(la) X(lperf) X(levent) X(lres) X(lshare) X(lform)

// One mark for the whole process, not one per instance: every corvsimtime_ call hands out the same
// address.
double clockMark = 0.0;

double* reals(KxWorkIndex index)
{
    // Index 0 means the block has no such array and gives null, which callers must test before
    // use.
    return index ? static_cast<double*>(rsyWorkAddress(index, 3)) : nullptr;
}

char** slots(const ThreadCorvsimSimulator* s)
{
    return s->cuserIndex ? static_cast<char**>(rsyWorkAddress(s->cuserIndex, 4)) : nullptr;
}

/* The value string parameter i (from 0) was declared with, as the
 * initial-value tables keep it; null when there is none. */
const char* declaredString(const ThreadCorvsimSimulator* s, int i)
{
    const KxAddInfo& a = s->addInfo;
    if (!a.initialData || !a.initialDescriptions) return nullptr;
    // The counter moves only on category 8 entries, because && stops before seen++ on the others.
    // With categories 1, 8, 2, 8 and i = 1 the result is the description at k = 3.
    for (int k = 0, seen = 0; k < a.nInitial; ++k)
        if (a.initialData[k].category == 8 && seen++ == i) return a.initialDescriptions[k];
    return nullptr;
}

/* Index in the typed work area of a real array the block does not own. */
KxWorkIndex realIndexOf(const double* values)
{
    const intptr_t base = reinterpret_cast<intptr_t>(&corvsimGetThreadData()->workBase);
    const intptr_t at = reinterpret_cast<intptr_t>(values);
    // Indices are 1-based, so an array 16 bytes past workBase gets index 3 with 8-byte doubles.
    // The distance must be a whole number of doubles, since the division drops any remainder.
    return static_cast<KxWorkIndex>((at - base) / static_cast<intptr_t>(sizeof(double))) + 1;
}

/* Position after one block of the group table: its count, then per group a
 * length and that many entries. */
int skipGroupBlock(const int* groups, int position, int* count)
{
    *count = groups[position++];
    // Each step passes the length cell and its entries. For {2, 3,a,b,c, 1,d} from position 0 the
    // count is 2 and the position goes 1, 5, 7.
    for (int g = 0; g < *count; ++g) position += groups[position] + 1;
    return position;
}

}  // namespace

extern "C" {

double corvsimtime_(int flag) { return corvsimtime2_(flag, &clockMark); }

// Points the record at the lists the getters return, without copying them here, so a value later
// written through initialData lands in that same table.
AcorvsimInitialEntry* attachInitialValues(AcorvsimRecord* record)
{
    int np = 0, nx = 0, ny = 0, nu = 0, nw = 0, nsp = 0;
    AcorvsimInitialEntry* data = nullptr;
    record->initialName = const_cast<char**>(kxInitialGetName(&np, &nx, &ny, &nu, &nw, &nsp, &data));
    record->initialDescription = const_cast<char**>(kxInitialGetDesc());
    record->initialData = data;
    /* the counts go with the lists, which the writers walk by them */
    record->np = np, record->nx = nx, record->ny = ny, record->nu = nu, record->nw = nw;
    // nx counts twice because a state has both a value entry and a derivative entry. With np 2, nx
    // 3, ny 1, nu 0, nw 4 and nsp 1, ni is 14.
    record->ni = np + 2 * nx + ny + nu + nw + nsp;
    return data;
}

void com2acorvsim(AcorvsimRecord* record)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
#define KX_TO_RECORD(item) record->item = s->item;
    KX_RECORD_ITEMS(KX_TO_RECORD)
#undef KX_TO_RECORD
    record->jac = s->jac;
    record->ndp = s->ndp, record->nip = s->nip, record->nlp = s->nlp;
    AcorvsimInitialEntry* data = attachInitialValues(record);
    record->ntgrid = 0;
    record->tgrid = nullptr;
    // Without a table the record still holds the settings copied above, but no values.
    if (!data) return;
    double* x0 = reals(s->x0);
    double* xd0 = reals(s->xd0);
    double* xscale = reals(s->xscale);
    int parameter = 0, state = 0, derivative = 0;
    for (int i = 0; i < record->ni && i < s->addInfo.nInitial; ++i) {
        AcorvsimInitialEntry& e = data[i];
        if (e.category == 1) e.value = CorvsimGetValue(s, 1, parameter++);
        else if (e.category == 2) {
            if (state < s->NX) {
                // This changes the block, not the record: scales return to 1.0 here, and
                // acorvsim2com computes them again from the entries.
                if (xscale) xscale[state] = 1.0;
                if (x0) e.value = x0[state];
            }
            // The counter advances even past NX, so surplus entries are skipped without shifting
            // others.
            ++state;
        }
        else if (e.category == 3) {
            if (xd0 && derivative < s->NX) e.value = xd0[derivative];
            ++derivative;
        }
    }
}

void acorvsim2com(AcorvsimRecord* record)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    s->T = record->StartTime;
// The same item list drives both directions, so an item added there is copied both ways. jac stays
// out because its copy back is conditional and needs the block's old value.
#define KX_FROM_RECORD(item) s->item = record->item;
    KX_RECORD_ITEMS(KX_FROM_RECORD)
#undef KX_FROM_RECORD
    /* only a model that offers an analytic Jacobian can be told to use it */
    if (s->jac != 0) s->jac = record->jac;
    if (record->ntgrid <= 0 || !record->tgrid) s->ntgrid = 0;
    else {
        s->ntgrid = record->ntgrid;
        // Only an index to the record's grid is kept, so that array must outlive the block's use
        // of it.
        s->tgrid = realIndexOf(record->tgrid);
    }
    double* x0 = reals(s->x0);
    double* xd0 = reals(s->xd0);
    double* xscale = reals(s->xscale);
    const AcorvsimInitialEntry* data = record->initialData;
    int parameter = 0, state = 0, derivative = 0, text = 0;
    for (int i = 0; data && i < record->ni; ++i) {
        const AcorvsimInitialEntry& e = data[i];
        switch (e.category) {
        case 1: CorvsimSetValue(s, 1, parameter++, e.value); break;
        case 2:
            if (state < s->NX) {
                if (x0) x0[state] = e.value;
                if (xscale) xscale[state] = acorvsimGetScale(e.minimum, e.maximum, e.nominal);
            }
            ++state;
            break;
        case 3:
            if (xd0 && derivative < s->NX) xd0[derivative] = e.value;
            ++derivative;
            break;
        case 8:
            // The pointer is stored, not the text, so the record's descriptions must stay
            // allocated while the block reads them.
            if (s->stringParValues && text < s->addInfo.nStringParameters && record->initialDescription)
                s->stringParValues[text] = record->initialDescription[i];
            ++text;
            break;
        default: break;
        }
    }
    aadcp2_();
}

// Finds where the third group block starts and how many values the first two occupy. With groups
// {1,1,5, 2,1,4,1,6, 0}, b = 3 and c = 2, position ends at 8 and offset is 1*3 + 2*(3+2) = 13. The
// values argument is only tested for null.
void UpdateOffset(int* position, int* offset, const int* groups, const int* values, int a, int b,
                  int c, int flag)
{
    if (!position || !offset || !groups || !values) return;
    int count = 0;
    *position = skipGroupBlock(groups, 0, &count);
    *offset = count * b;
    *position = skipGroupBlock(groups, *position, &count);
    *offset += count * (b + c);
    // An empty third block with a equal to b and flag 0 resets both results to zero, which the
    // caller reports as an ODE.
    if (groups[*position] == 0 && a == b && flag == 0) *position = *offset = 0;
}

int initialize_sparse_and_DAE_fixdata(AcorvsimRecord record)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    const int n = record.nx;
    int groupOffset = 0, valueOffset = 0;
    if (s->ftype == 1) {
        if (s->analyticJacNonZeros > 0) {
            aprint(0, "\nAnalytic Jacobians are not supported when integrating using DAE solver.\n");
            return 1;
        }
        UpdateOffset(&groupOffset, &valueOffset, QJacobianCG_, QJacobianGC_, n, s->DIM12to20[0],
                     s->NY, s->DIM12to20[1]);
    }
    // Stored for other values of ftype too, as zeros, so offsets from an earlier set-up do not
    // linger.
    s->daeGroupOffset = groupOffset;
    s->daeValueOffset = valueOffset;
    if (groupOffset != 0 || valueOffset != 0)
        aprint(0, "\nThe translated model is a DAE. Integrating using DAE solver.\n");
    else if (s->ftype == 1)
        aprint(0, "\nThe translated model is an ODE. Integrating using DAE solver.\n");
    /* The sparse-solver interface of this build offers no solver. */
    if (!superlu_enabled()) return 0;
    aprint(0, "Failed to initialize sparse solver\n");
    return 1;
}

void negate_unbounded_scales(const AcorvsimRecord* record)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    double* xscale = reals(s->xscale);
    if (!xscale || !record->initialData) return;
    int state = 0;
    for (int i = 0; i < record->ni; ++i) {
        const AcorvsimInitialEntry& e = record->initialData[i];
        if (e.category != 2) continue;
        // The sign flips on each call, so a second call without fresh scales would undo the first.
        if (state < s->NX && e.nominal < 0.0) xscale[state] = -xscale[state];
        ++state;
    }
}

// Returns 0 on success, 1 for a null name, otherwise the status of opening or writing the file.
int write_initial_values_to_result_file(const char* file, int nuFlag)
{
    if (!file) return 1;
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    double* x = reals(s->xBlock);
    const double* x0 = reals(s->x0);
    if (x && x0)
        for (int i = 0; i < s->NX; ++i) x[i] = x0[i];
    /* The model's work arrays carry the counts of derivatives, outputs and
     * auxiliaries it left there; they are used only when they fit both the
     * work array and the value blocks. */
    const double* rw = reals(s->rwIndex);
    const int* iw = s->iwIndex ? static_cast<const int*>(rsyWorkAddress(s->iwIndex, 1)) : nullptr;
    double* y = reals(s->yBlock);
    double* xd = reals(s->xdBlock);
    double* w = reals(s->wBlock);
    // The three counts are read only once iw is known to hold them. Their sum is taken in long
    // long so it cannot overflow; counts 2, 1 and 4 need rwLength of at least 7.
    if (rw && iw && y && xd && w && s->iwLength >= 3 && iw[0] >= 0 && iw[1] >= 0 && iw[2] >= 0 &&
        iw[0] <= s->NX && iw[1] <= s->NY && iw[2] <= s->NW &&
        static_cast<long long>(iw[0]) + iw[1] + iw[2] <= s->rwLength)
        get_kxmodel_variables(y, xd, w, rw, iw);
    s->resultRows = 1;
    int status = kx_res_init(file, nuFlag);
    if (status == 0) {
        kxPrintf(0, "... \"%.140s\" creating (simulation result file)\n", file);
        s->result.runStarted = 1;
        status = kx_res_write();
        kx_res_close();
    }
    return status;
}

int CorvsimAllocateAndSetStringparameters(void)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    if (s->stringParBuffers) return -1;
    const int count = s->addInfo.nStringParameters > 0 ? s->addInfo.nStringParameters : 0;
    // The extra element keeps the request above zero bytes, for which calloc may return null and
    // look like a failure.
    char** buffers = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (!buffers) return -2;
    char** model = slots(s);
    for (int i = 0; i < count; ++i) {
        // The extra zeroed byte keeps the text terminated when strncpy cuts a long value.
        buffers[i] = static_cast<char*>(std::calloc(KX_STRING_PARAMETER_LENGTH + 1, 1));
        if (!buffers[i]) {
            for (int k = 0; k < i; ++k) std::free(buffers[k]);
            std::free(buffers);
            return -2;
        }
    }
    // Slots are changed only after every allocation has succeeded, so a return of -2 leaves the
    // model's pointers as they were.
    for (int i = 0; i < count; ++i) {
        const char* value = model && model[i] ? model[i] : declaredString(s, i);
        if (value) std::strncpy(buffers[i], value, KX_STRING_PARAMETER_LENGTH);
        if (model) model[i] = buffers[i];
    }
    s->stringParBuffers = buffers;
    s->stringParCount = count;
    return 0;
}

void CorvsimFreeLocalStringParameters(void)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    if (!s->stringParBuffers) return;
    char** model = slots(s);
    for (int i = 0; i < s->stringParCount; ++i) {
        std::free(s->stringParBuffers[i]);
        // Cleared so no slot points at freed memory. A later allocation then finds null and starts
        // from the declared strings again.
        if (model) model[i] = nullptr;
    }
    std::free(s->stringParBuffers);
    s->stringParBuffers = nullptr;
    s->stringParCount = 0;
}

}  // extern "C"
