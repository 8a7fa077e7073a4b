/* result: internal result file of an instance: a ring of samples that can be
 * taken back until written, and the trajectory file it is written to. The
 * context, the sample records and their value copies come from the host's
 * allocator; the matrices handed to the trajectory writer come from the
 * general heap, because the writer releases them. */
#include "result.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "jac.h"
#include "kxblock5.h"
#include "util.h"

extern "C" {
/* Result set-ups made in this process; numbers the files of later ones. */
int cnt = 0;

/* Column groups for a unit whose generated code carries none. They are
 * defined here, away from the units that read them, so that no reader can
 * fold the default into its code. */
#ifndef _WIN32
__attribute__((weak)) extern const int QJacobianCG_[] = {0};
// A strong definition in the model's generated code replaces these weak ones at link time. Without
// it, the leading 0 of QJacobianCG_ reads as a group count of zero.
__attribute__((weak)) extern const int QJacobianGC_[] = {0};
#endif
/* A DLL has no usable weak symbols: there the defaults are the archive
 * member vrxwin_no_column_groups.cpp, linked only into a unit without its own. */
}

namespace {

// Time stamp of the second row of the parameter matrix. Phase 6 stores it there; phases 7 and 8
// receive it too but do not use it.
constexpr double kSecondTime = 1e-9;
/* No sample pending: the same marker as no pending time event, since the
 * step loop ends its segments at the nearer of the two. */
constexpr double kNoSampleTime = VRX_NO_TIME_EVENT;
constexpr int kResultInterval = 4; /* duser[4] */

// FMI 2 has allocateMemory return zeroed memory, like calloc. The set-up depends on this: a new
// context must start with null pointers and zero counters, because clearDeclaration frees its
// pointers and allocate_chunk_content reads next before result_setup assigns them.
void* allocate(const ModelInstance* m, size_t count, size_t size)
{
    return m->functions->allocateMemory(count, size);
}

// For blocks from allocate only. Blocks made with malloc or calloc, such as fileName, the maps and
// the flags, go to free instead, and the two must not be mixed.
void release(const ModelInstance* m, void* p)
{
    if (p) m->functions->freeMemory(p);
}

// With arg, text is the format string and must contain one %s; without it, text is printed
// literally through "%s". A null context or one without an owner drops the message, as there is no
// logger to reach.
void warn(ResultContext* c, const char* text, const char* arg = nullptr)
{
    ModelInstance* m = c ? c->owner : nullptr;
    if (!m) return;
    if (arg)
        util_logger(m, m->instanceName, fmi2Warning, "", text, arg);
    else
        util_logger(m, m->instanceName, fmi2Warning, "", "%s", text);
}

/* Dimensions of the six recorded categories, as the model declares them. */
struct Counts {
    int np, nx, ny, nu, nw;
};

// All counts are zero for a null or ownerless context, so the callers, which add one to each size,
// still allocate valid one-element arrays.
Counts modelCounts(const ResultContext* c)
{
    const ModelInstance* m = c ? c->owner : nullptr;
    if (!m) return Counts{0, 0, 0, 0, 0};
    return Counts{static_cast<int>(m->np), static_cast<int>(m->nx), static_cast<int>(m->ny),
                  static_cast<int>(m->nu), static_cast<int>(m->nw)};
}

// The copy comes from malloc because names and descriptions pass to the trajectory object, and
// fileName is released with free. Null on exhausted memory, which the callers check.
char* copyText(const char* text)
{
    const size_t n = strlen(text) + 1;
    char* p = static_cast<char*>(malloc(n));
    if (p) memcpy(p, text, n);
    return p;
}

// Width for a character matrix: the longest string without its terminator. Null rows are skipped,
// and a null table or one without strings gives 0.
int longest(char** rows, int n)
{
    int w = 0;
    for (int i = 0; i < n; ++i)
        if (rows && rows[i]) {
            const int l = static_cast<int>(strlen(rows[i]));
            if (l > w) w = l;
        }
    return w;
}

// Every pointer freed here must be null or come from the general heap, so the function can be
// repeated. maps[0] is never allocated and is only reset. currentMaps and mapTable are aliases and
// are not freed; names, descriptions and dataInfo are left alone because the trajectory object
// owns them and phase 9 drops them.
void clearDeclaration(ResultContext* c)
{
    free(c->flagsAuxiliaries);
    free(c->flagsStates);
    free(c->flagsDerivatives);
    free(c->flagsParameters);
    for (int i = 1; i < 7; ++i) free(c->maps[i]);
    c->flagsAuxiliaries = c->flagsStates = c->flagsDerivatives = c->flagsParameters = nullptr;
    for (int i = 0; i < 7; ++i) c->maps[i] = c->currentMaps[i] = nullptr;
    c->mapTable = nullptr;
    c->currentRow = nullptr;
    c->currentColumn = 0;
    for (int i = 0; i < 6; ++i) c->values[i] = nullptr;
    c->nameCursor = c->descriptionCursor = nullptr;
    c->dataInfoCursor = nullptr;
    c->nextName = 0;
}

// The order is that of the index maps, shifted by one: values[0] belongs with maps[1]
// (parameters), values[5] with maps[6] (auxiliaries). The arrays are borrowed, and phases 6 and 8
// reset them to null so that no pointer outlives its pass.
void setValues(ResultContext* c, double* p, double* x, double* xd, double* y, double* u,
               double* w)
{
    c->values[0] = p, c->values[1] = x, c->values[2] = xd;
    c->values[3] = y, c->values[4] = u, c->values[5] = w;
}

/* Characters that may not appear in the file's base name. */
bool special(char ch)
{
#if VRX_WINDOWS_BUILD
    /* Only path separators: the file stays in the working directory. */
    return ch == '/' || ch == '\\' || ch == ':';
#else
    // strchr also finds the terminating zero of its list, so without the second test a '\0' would
    // count as special.
    return strchr(" \"()*,./:;<=>?[]\\|", ch) != nullptr && ch != '\0';
#endif
}

// Accepts positions past the end of the ring, so callers can write oldest + i without wrapping:
// with 10 slots, position 12 is slot 2.
ResultSample* slotAt(ResultContext* c, int i) { return c->slots[i % RESULT_SLOTS]; }

// The declaration entry gets the sample's own arrays and may overwrite them, so a sample can be
// written once only and must then leave the ring. Its time is passed by value and stays readable
// afterwards.
void writeSample(ResultContext* c, ResultSample* s)
{
    DeclarePhase7(c, s->parameters, s->states, s->derivatives, s->outputs, s->inputs, s->time,
                  kSecondTime, s->auxiliaries);
}

// Also undoes a set-up that stopped half way, since null slots and null copies are skipped. Phase
// 9 comes first, because it closes the file and deletes the trajectory through the context; the
// copies must go before the slot records that point to them.
void releaseContext(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    if (!c) return;
    DeclarePhase9(c);
    clearDeclaration(c);
    free(c->fileName);
    c->fileName = nullptr;
    if (c->slots) {
        c->next = 0; /* every slot's copies go */
        free_chunk_content(m);
        for (int i = 0; i < RESULT_SLOTS; ++i) release(m, c->slots[i]);
        release(m, c->slots);
    }
    release(m, c);
    m->resultContext = nullptr;
}

}  // namespace

extern "C" int result_file_name(const char* instanceName, int counter, int withInstanceData,
                                char* out, size_t size)
{
    // Returns 0 with the name in out, or 1 when it does not fit. Off Windows, "a.b" with counter 3
    // and instance data gives "a_b_internal3.mat"; with counter 1, or without instance data, it
    // gives "a_b_internal.mat". An empty or null name gives "dres_internal.mat".
    const char* name = instanceName ? instanceName : "";
    char base[RESULT_NAME_SIZE + 16];
    if (name[0] == '\0') {
        snprintf(base, sizeof base, "%s", "dres_internal");
    } else {
        const size_t n = strlen(name);
        // The 10 is the nine characters of "_internal" plus the terminator, which the memcpy below
        // appends in one go.
        if (n + 10 > sizeof base) return 1;
        for (size_t i = 0; i < n; ++i) base[i] = special(name[i]) ? '_' : name[i];
        memcpy(base + n, "_internal", 10);
    }
    int len = (counter <= 1 || !withInstanceData)
                  ? snprintf(out, size, "%s.mat", base)
                  : snprintf(out, size, "%s%d.mat", base, counter);
    // snprintf returns the length the full text needs, so a value of size or more means the name
    // was cut off.
    if (len < 0 || static_cast<size_t>(len) >= size) return 1;
    for (char* p = out; *p; ++p)
        if (*p == '/') *p = '_';
    return 0;
}

/* ---- declaration phases ------------------------------------------------------ */

extern "C" int SetDeclarePhase(int phase, ResultContext* c, double* parameters, double* states,
                               double* derivatives, double* outputs, double time,
                               double secondTime, double* inputs, double* auxiliaries)
{
    // A null context is accepted as a successful no-op; DeclarePhase0 makes such a call.
    if (!c) return 0;
    c->phase = phase;
    // Order of the phases: 11, 1 and 2 allocate, 3 and 4 bracket the naming pass, 5 and 6 the
    // parameter pass and the opening of the file, 7 and 8 each sample row, and 9 closes. A phase
    // that fails leaves its partial work in the context for releaseContext to free.
    switch (phase) {
    case 11: {
        clearDeclaration(c);
        const Counts n = modelCounts(c);
        // One extra element keeps each request above zero bytes, for which calloc may return null
        // and look like a failure.
        c->flagsAuxiliaries = static_cast<unsigned char*>(calloc(n.nw + 1, 1));
        c->flagsStates = static_cast<unsigned char*>(calloc(n.nx + 1, 1));
        c->flagsDerivatives = static_cast<unsigned char*>(calloc(n.nx + 1, 1));
        c->flagsParameters = static_cast<unsigned char*>(calloc(n.np + 1, 1));
        if (!c->flagsAuxiliaries || !c->flagsStates || !c->flagsDerivatives ||
            !c->flagsParameters) {
            warn(c, "Out of memory");
            return 1;
        }
        return 0;
    }
    case 1: {
        c->fileOpen = 0;
        c->trajectoryReady = 0;
        c->c1 = c->ca = c->c2 = 0;
        const Counts n = modelCounts(c);
        // Entry i is the length of maps[i], in the order of setValues; index 0 is unused, so
        // maps[0] stays null.
        const int sizes[7] = {0, n.np, n.nx, n.nx, n.ny, n.nu, n.nw};
        for (int i = 1; i < 7; ++i) {
            free(c->maps[i]);
            c->maps[i] = static_cast<int*>(calloc(static_cast<size_t>(sizes[i]) + 1, sizeof(int)));
            if (!c->maps[i]) {
                warn(c, "Out of memory");
                return 1;
            }
        }
        c->mapTable = c->maps;
        for (int i = 0; i < 7; ++i) c->currentMaps[i] = c->maps[i];
        return 0;
    }
    case 2: {
        atrajInit(&c->traj, 2, 0);
        // One row more than the three counts together, for time. The parameter matrix has c1 + 1
        // columns and the sample row c2 + 1, the first column being time in both; ca adds names
        // but no column.
        c->m = c->c1 + c->ca + c->c2 + 1;
        const int m = c->m;
        char** names = static_cast<char**>(calloc(m, sizeof(char*)));
        char** descriptions = static_cast<char**>(calloc(m, sizeof(char*)));
        int* info = static_cast<int*>(calloc(static_cast<size_t>(m) * 4, sizeof(int)));
        float* rows = static_cast<float*>(calloc(2 * (c->c1 + 1), sizeof(float)));
        float* row = static_cast<float*>(calloc(c->c2 + 1, sizeof(float)));
        // Until they are attached below, these blocks belong to this function, so a failure frees
        // them here and then deletes the bare trajectory object. trajectoryReady is still 0, which
        // keeps phase 9 from deleting it again.
        if (!names || !descriptions || !info || !rows || !row || !c->traj.data ||
            c->traj.nData < 2) {
            free(names), free(descriptions), free(info), free(rows), free(row);
            atrajDel(&c->traj);
            warn(c, "Out of memory");
            return 1;
        }
        /* From here on the trajectory object owns these blocks. */
        c->names = names, c->descriptions = descriptions, c->dataInfo = info;
        c->parameterRows = rows, c->sampleRow = row;
        amatInitValue(c->traj.name.name, m, 0, charMatrix, names, &c->traj.name);
        amatInitValue(c->traj.description.name, m, 0, charMatrix, descriptions,
                      &c->traj.description);
        amatInitValue(c->traj.info.name, m, 4, integerMatrix, info, &c->traj.info);
        amatInitValue(c->traj.data[0].name, 2, c->c1 + 1, realMatrix, rows, &c->traj.data[0]);
        amatInitValue(c->traj.data[1].name, 1, c->c2 + 1, realMatrix, row, &c->traj.data[1]);
        c->trajectoryReady = 1;
        return 0;
    }
    case 3:
        for (int i = 0; i < 7; ++i) c->currentMaps[i] = c->mapTable ? c->mapTable[i] : nullptr;
        if (!c->names || !c->descriptions || !c->dataInfo) {
            warn(c, "Internal error");
            return 1;
        }
        // Null on the first pass, as the table comes from calloc; freeing first lets the phase be
        // repeated without a leak.
        free(c->names[0]);
        free(c->descriptions[0]);
        c->names[0] = copyText("Time");
        c->descriptions[0] = copyText("Time in seconds");
        if (!c->names[0] || !c->descriptions[0]) {
            warn(c, "Out of memory");
            return 1;
        }
        // The m by 4 table is stored column by column, so row r of column k is at k * m + r. With
        // m = 10, the entries of the time row are 0, 10, 20 and 30.
        c->dataInfo[0] = 0;
        c->dataInfo[c->m] = 1;
        c->dataInfo[2 * c->m] = 0;
        c->dataInfo[3 * c->m] = -1;
        c->nameCursor = c->names;
        c->descriptionCursor = c->descriptions;
        c->dataInfoCursor = c->dataInfo;
        c->nextName = 1;
        return 0;
    case 4:
        // Phase 3 starts nextName at 1, after the time row, and it must have reached exactly m by
        // now. Any other value means that the naming pass and the counts used for the allocation
        // disagree.
        if (c->nextName != c->m) {
            warn(c, "Internal error");
            return 1;
        }
        return 0;
    case 5:
    case 7:
        for (int i = 0; i < 7; ++i) c->currentMaps[i] = c->mapTable ? c->mapTable[i] : nullptr;
        // The same pass fills either matrix; only the target row differs. Column 0 takes the time,
        // narrowed to float, so times closer together than float precision become equal in the
        // file.
        c->currentRow = phase == 5 ? c->parameterRows : c->sampleRow;
        if (c->currentRow) c->currentRow[0] = static_cast<float>(time);
        c->currentColumn = 0;
        setValues(c, parameters, states, derivatives, outputs, inputs, auxiliaries);
        return 0;
    case 6:
        for (int i = 0; i < 7; ++i) c->currentMaps[i] = nullptr;
        c->currentColumn = 0;
        setValues(c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The parameter matrix has two rows stored column by column, so element 0 is the time of
        // the first row and element 1 that of the second.
        if (c->parameterRows) c->parameterRows[1] = static_cast<float>(secondTime);
        c->currentRow = nullptr;
        if (!c->fileName) {
            warn(c, "Result file path is NULL");
            return 1;
        }
        // Phase 2 attached the text matrices with width 0, because the strings did not exist yet.
        // The widths must be set before atrajWinit gets the trajectory.
        c->traj.name.ncol = longest(c->names, c->m);
        c->traj.description.ncol = longest(c->descriptions, c->m);
        // On failure fileOpen stays 0, so phase 9 skips the close but still deletes the
        // trajectory.
        if (atrajWinit(c->fileName, &c->traj, 1, 1, &c->writer) != 0) {
            warn(c, "Failed to open result %s", c->fileName);
            return 1;
        }
        c->fileOpen = 1;
        c->startTime = time;
        return 0;
    case 8:
        for (int i = 0; i < 7; ++i) c->currentMaps[i] = nullptr;
        c->currentColumn = 0;
        setValues(c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        c->currentRow = nullptr;
        /* A row that cannot be written is lost; recording goes on. */
        if (c->fileOpen && c->sampleRow) atrajWreal(&c->writer, c->sampleRow);
        return 0;
    case 9:
        // The close uses the trajectory, so it must precede atrajDel. Both flags are cleared as
        // they are served, which makes a second call harmless. The pointers set to null below were
        // owned by the trajectory and must not be freed separately.
        if (c->fileOpen) {
            atrajWclose(&c->writer, &c->traj, 1);
            c->fileOpen = 0;
        }
        if (c->trajectoryReady) {
            atrajDel(&c->traj);
            c->trajectoryReady = 0;
        }
        c->names = c->descriptions = nullptr;
        c->dataInfo = nullptr;
        c->parameterRows = c->sampleRow = nullptr;
        c->phase = 0;
        return 0;
    default:
        return 0;
    }
}

extern "C" void DeclarePhase0(void)
{
    int status = 0;
    SetDeclarePhase(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, nullptr, nullptr);
    declareNew_(nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr);
}

extern "C" int DeclarePhase1(ResultContext* c)
{
    // Phase 11 must come first: its clearDeclaration would otherwise free the maps that phase 1
    // allocates. The first failure ends the sequence.
    for (int phase : {11, 1, 2})
        if (SetDeclarePhase(phase, c, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, nullptr,
                            nullptr) != 0)
            return 1;
    return 0;
}

/* The declaration entry writes the model's start values into the arrays it is
 * given; it gets scratch copies so that the instance's own stay untouched. */
static void declareInto(ResultContext* c, const double* states, const double* parameters)
{
    const Counts n = modelCounts(c);
    double* x = static_cast<double*>(calloc(n.nx + 1, sizeof(double)));
    double* p = static_cast<double*>(calloc(n.np + 1, sizeof(double)));
    // Without scratch memory the declaration entry is skipped and no error is returned from here.
    if (x && p) {
        if (states) memcpy(x, states, n.nx * sizeof(double));
        if (parameters) memcpy(p, parameters, n.np * sizeof(double));
        int status = 0;
        declareNew_(x, p, nullptr, nullptr, &status, 0, c);
    }
    free(x);
    free(p);
}

extern "C" int DeclarePhase3(ResultContext* c, double* parameters, double* states,
                             double* derivatives, double* outputs, double* inputs, double time,
                             double secondTime, double* auxiliaries)
{
    // The declaration entry runs twice: between phases 3 and 4 with the name cursors set, then
    // between 5 and 6 with the parameter matrix as current row. Phase 6 then opens the file, so
    // fileName must be set before this call.
    if (SetDeclarePhase(3, c, parameters, states, derivatives, outputs, time, secondTime, inputs,
                        auxiliaries) != 0)
        return 1;
    declareInto(c, states, parameters);
    if (SetDeclarePhase(4, c, parameters, states, derivatives, outputs, time, secondTime, inputs,
                        auxiliaries) != 0)
        return 1;
    SetDeclarePhase(5, c, parameters, states, derivatives, outputs, time, secondTime, inputs,
                    auxiliaries);
    declareInto(c, states, parameters);
    return SetDeclarePhase(6, c, parameters, states, derivatives, outputs, time, secondTime,
                           inputs, auxiliaries);
}

extern "C" int DeclarePhase7(ResultContext* c, double* parameters, double* states,
                             double* derivatives, double* outputs, double* inputs, double time,
                             double secondTime, double* auxiliaries)
{
    // The signatures differ: inputs comes before the two times in DeclarePhase3 and DeclarePhase7
    // but after them in SetDeclarePhase. The pointers to inputs and auxiliaries share a type, so
    // the compiler would not notice if those two were swapped.
    SetDeclarePhase(7, c, parameters, states, derivatives, outputs, time, secondTime, inputs,
                    auxiliaries);
    int status = 0;
    /* The sample's copies may be overwritten: they are discarded after the row. */
    declareNew_(states, parameters, nullptr, nullptr, &status, 0, c);
    return SetDeclarePhase(8, c, parameters, states, derivatives, outputs, time, secondTime,
                           inputs, auxiliaries);
}

extern "C" void DeclarePhase9(ResultContext* c)
{
    SetDeclarePhase(9, c, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, nullptr, nullptr);
}

/* ---- ring storage ------------------------------------------------------------ */

extern "C" int allocate_chunk_content(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    const uint64_t counts[6] = {m->np, m->nx, m->nx, m->ny, m->nu, m->nw};
    // Growth starts at next, which in result_sample equals slotsWithStorage at this point: oldest
    // stays 0 until every slot has storage, so the ring has not wrapped yet. Returns 1 on success,
    // 0 on failure.
    const int first = c->next;
    for (int i = first; i < first + RESULT_CHUNK && i < RESULT_SLOTS; ++i) {
        ResultSample* s = c->slots[i];
        // Raised before the copies are allocated, so that free_chunk_content also reaches a
        // half-filled slot. If first is 8 and slot 9 fails, slots 8 and 9 are released and the
        // count returns to 8; older samples keep their storage.
        c->slotsWithStorage = i + 1;
        double** fields[6] = {&s->parameters, &s->states, &s->derivatives,
                              &s->outputs,    &s->inputs, &s->auxiliaries};
        for (int k = 0; k < 6; ++k) {
            *fields[k] = static_cast<double*>(allocate(m, counts[k] + 1, sizeof(double)));
            if (!*fields[k]) {
                free_chunk_content(m);
                c->slotsWithStorage = first;
                return 0;
            }
        }
    }
    return 1;
}

// Leaves slotsWithStorage unchanged, so the caller must correct it or discard the slots. Copies
// already null are skipped.
extern "C" void free_chunk_content(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    if (!c || !c->slots) return;
    /* Releases the copies of the slots from next on that have storage. */
    for (int i = c->next; i < c->slotsWithStorage; ++i) {
        ResultSample* s = c->slots[i];
        if (!s) continue;
        double** fields[6] = {&s->parameters, &s->states, &s->derivatives,
                              &s->outputs,    &s->inputs, &s->auxiliaries};
        for (int k = 0; k < 6; ++k) {
            release(m, *fields[k]);
            *fields[k] = nullptr;
        }
    }
}

// The slot at next must have storage and hold no unwritten sample; result_sample ensures both
// before the call, and nothing is checked here.
extern "C" void sample(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    ResultSample* s = c->slots[c->next];
    s->time = m->time;
    memcpy(s->parameters, m->DP, m->np * sizeof(double));
    memcpy(s->states, m->X, m->nx * sizeof(double));
    memcpy(s->derivatives, m->F, m->nx * sizeof(double));
    memcpy(s->outputs, m->Y, m->ny * sizeof(double));
    memcpy(s->inputs, m->U, m->nu * sizeof(double));
    memcpy(s->auxiliaries, m->W, m->nw * sizeof(double));
    c->lastSampleTime = m->time;
    c->next = (c->next + 1) % RESULT_SLOTS;
    c->unwritten += 1;
}

// Needs at least RESULT_CHUNK unwritten samples. Advancing lastWrittenTime makes the written rows
// final: result_sample refuses earlier times from then on. The time is read before oldest moves
// on.
extern "C" void flush_oldest_chunk(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    for (int i = 0; i < RESULT_CHUNK; ++i) writeSample(c, slotAt(c, c->oldest + i));
    c->lastWrittenTime = slotAt(c, c->oldest + RESULT_CHUNK - 1)->time;
    c->oldest = (c->oldest + RESULT_CHUNK) % RESULT_SLOTS;
    c->unwritten -= RESULT_CHUNK;
}

extern "C" void result_flush(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    if (!c || c->unwritten == 0) return;
    for (int i = 0; i < c->unwritten; ++i) writeSample(c, slotAt(c, c->oldest + i));
    c->lastWrittenTime = slotAt(c, c->oldest + c->unwritten - 1)->time;
    // Restarting an empty ring at slot 0 keeps next within the slots that have storage, even when
    // the ring never grew to full size.
    c->oldest = c->next = c->unwritten = 0;
}

/* ---- sampling ----------------------------------------------------------------- */

extern "C" void result_sample(ModelInstance* m, int force)
{
    // Three decisions follow: whether t can still be recorded after what is already in the file,
    // which unwritten samples a step back in time invalidates, and whether t is due. Only then is
    // room made in the ring. With force, the due test is passed, and a point at exactly the last
    // written time is accepted.
    ResultContext* c = m->resultContext;
    if (!c || !c->slots) return;
    const double t = m->time;

    if (t < c->lastWrittenTime || (t == c->lastWrittenTime && !force)) {
        // One warning for each value of lastWrittenTime: further refused points stay silent until
        // more rows have been written.
        if (c->lastWrittenTime > c->warnedTime) {
            util_logger(m, m->instanceName, fmi2Warning, "",
                        "%s: duplicate sample point at t = %.4f (and others at t < %f) neglected.",
                        "Result generation:", t, c->lastWrittenTime);
            c->warnedTime = c->lastWrittenTime;
        }
        return;
    }

    if (t < c->lastSampleTime) {
        /* The instance went back in time: unwritten samples after t are
         * dropped from the newest end. */
        int newest = (c->next + RESULT_SLOTS - 1) % RESULT_SLOTS;
        // The newest sample goes without a comparison, since its time is lastSampleTime, already
        // known to exceed t. With samples at 1, 2, 3 and 4 in slots 0 to 3 and t = 2.5, those at 4
        // and 3 are dropped, lastSampleTime becomes 2 and next becomes 2. A sample at exactly t is
        // kept.
        if (c->unwritten > 0) {
            c->unwritten -= 1;
            newest = (newest + RESULT_SLOTS - 1) % RESULT_SLOTS;
            while (c->unwritten > 0 && c->slots[newest]->time > t) {
                c->unwritten -= 1;
                newest = (newest + RESULT_SLOTS - 1) % RESULT_SLOTS;
            }
        }
        c->lastSampleTime = c->unwritten > 0 ? c->slots[newest]->time : -1.0;
        c->next = (newest + 1) % RESULT_SLOTS;
        if (c->unwritten == 0) c->next = c->oldest;
    }

#if VRX_WINDOWS_BUILD
    if (!force && t - c->lastSampleTime < 0.001) return;
#else
    const double interval = m->DUSER[kResultInterval];
    if (m->fmuType == fmi2ModelExchange) {
        // An unforced point needs a distance of at least a tenth of the interval from the last
        // sample: with interval 0.5, less than 0.05 is skipped.
        if (!force && interval > 10.0 * (t - c->lastSampleTime)) return;
    } else if (interval <= 0.0) {
        /* Without an output interval every communication point and event is
         * a sample point, and no sample time is an integration target. */
        m->nextResultSampleTime = kNoSampleTime;
    } else if (t >= m->nextResultSampleTime) {
        /* The grid counts from time 0; the next point always lies ahead. */
        uint64_t count = c->intervalCount + 1;
        // Jumps straight to the grid point after t instead of counting through skipped ones:
        // interval 0.25 and t = 1.0 give k = 4, count 5 and a next point of 1.25. The range test
        // keeps the conversion to an unsigned integer defined, and the loop below corrects a
        // quotient that was rounded down.
        const double k = floor(t / interval);
        if (k >= 0.0 && k < 9.0e18 && static_cast<uint64_t>(k) + 1 > count)
            count = static_cast<uint64_t>(k) + 1;
        while (static_cast<double>(count) * interval <= t) ++count;
        c->intervalCount = count;
        m->nextResultSampleTime = static_cast<double>(count) * interval;
    } else if (!force) {
        return;
    }
#endif

    // Equality means there is no free slot with storage. The ring first grows by a chunk, which
    // keeps samples revocable; if that fails, everything is written and the existing slots are
    // reused. At full size only the oldest chunk is written, so newer samples can still be taken
    // back.
    if (c->unwritten == c->slotsWithStorage) {
        if (c->slotsWithStorage < RESULT_SLOTS) {
            if (!allocate_chunk_content(m)) {
                const double first = slotAt(c, c->oldest)->time;
                const double newest = slotAt(c, c->oldest + c->unwritten - 1)->time;
                util_logger(m, m->instanceName, fmi2Warning, "",
                            "%s: buffer extension failed at t = %.4f, forcing file output for interval t = %.4f ... %.4f",
                            "Result generation:", t, first, newest);
                result_flush(m);
            }
        } else {
            if (m->fmuType == fmi2CoSimulation && !c->fullWarned) {
                util_logger(m, m->instanceName, fmi2Warning, "",
                            "%s: buffer full at t = %.4f, forcing file output for interval t = %.4f ... %.4f. To avoid this for FMI 2, set SetFMUStatePriorToCurrentPoint = fmiTrue in fmiDoStep. Will not warn about this again.",
                            "Result generation:", t, slotAt(c, c->oldest)->time,
                            slotAt(c, c->oldest + RESULT_CHUNK - 1)->time);
                c->fullWarned = 1;
            }
            flush_oldest_chunk(m);
        }
    }
    sample(m);
}

/* ---- set-up and teardown -------------------------------------------------------- */

extern "C" void result_setup(ModelInstance* m)
{
    // Counted even if the set-up fails later. The first set-up gets 1 and thus a file name without
    // a number.
    cnt += 1;
    util_logger(m, m->instanceName, fmi2OK, "", "Setting up result generation");
    ResultContext* c = static_cast<ResultContext*>(allocate(m, 1, sizeof(ResultContext)));
    bool ok = c != nullptr;
    if (ok) {
        // Attached before the remaining allocations, because allocate_chunk_content and, after a
        // failure, releaseContext find the context through the instance.
        m->resultContext = c;
        c->owner = m;
        c->slots = static_cast<ResultSample**>(allocate(m, RESULT_SLOTS, sizeof(ResultSample*)));
        ok = c->slots != nullptr;
        for (int i = 0; ok && i < RESULT_SLOTS; ++i) {
            c->slots[i] = static_cast<ResultSample*>(allocate(m, 1, sizeof(ResultSample)));
            ok = c->slots[i] != nullptr;
        }
        ok = ok && allocate_chunk_content(m);
    }
    if (ok) {
        c->oldest = c->next = c->unwritten = c->fullWarned = 0;
        clearDeclaration(c);
        DeclarePhase0();
        ok = DeclarePhase1(c) == 0;
    }
    if (ok) {
        const size_t nameLength = strlen(m->instanceName ? m->instanceName : "");
        char* scratch = static_cast<char*>(allocate(m, nameLength + 10, 1));
        char formatted[RESULT_NAME_SIZE];
        ok = scratch != nullptr &&
             result_file_name(m->instanceName, cnt, m->did != nullptr, formatted,
                              sizeof formatted) == 0;
        if (ok) {
            c->fileName = copyText(formatted);
            ok = c->fileName != nullptr;
        }
        release(m, scratch);
    }
    if (ok)
        ok = DeclarePhase3(c, m->DP, m->X, m->F, m->Y, m->U, m->time, kSecondTime, m->W) == 0;
    // A failure is not passed to the caller: the instance goes on without a result file, and
    // resultStoring is cleared to say so.
    if (!ok) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "Failed to setup result generation, skipping it");
        releaseContext(m);
        m->resultStoring = 0;
        return;
    }
    // -1 stands for no sample yet, so that a first point at time 0 is not taken for a duplicate of
    // the last written one.
    c->lastSampleTime = c->lastWrittenTime = c->warnedTime = -1.0;
    c->intervalCount = 0;
    // Makes the current time due, so the unforced call below passes the grid test and records the
    // initial point.
    m->nextResultSampleTime = m->time;
    result_sample(m, 0);
}

extern "C" void result_teardown(ModelInstance* m)
{
    ResultContext* c = m->resultContext;
    if (!c) return;
    // Records the final state if it is later than the last sample. Resetting lastSampleTime to -1
    // enlarges the distance used by the tests against the last sample, so an end point close
    // behind it can pass; the co-simulation grid test does not read this field.
    if (m->time > c->lastSampleTime) {
        c->lastSampleTime = -1.0;
        result_sample(m, 0);
    }
    // Must precede releaseContext, which closes the file and frees the copies still waiting in the
    // ring.
    result_flush(m);
    releaseContext(m);
}
