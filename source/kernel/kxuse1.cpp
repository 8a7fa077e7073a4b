/* kxuse1: the block utility interface (see kxuse1.h). Its state lives in the
 * current simulator block: blockSettings and declarations. */
#include "kxuse1.h"

#include <cstdio>
#include <cstring>

#include "kxadd.h"
#include "kxerr.h"
#include "rsyaux.h"

namespace {

// Size of the scratch buffers for one trimmed name or text, terminator included. field() copies at
// most one character less, so a target of this size holds any result; a smaller target must have
// at least length + 1 bytes, as the buffers in texts() do.
constexpr int kTextSize = 600;
// Index stored for a parameter array of length zero. aadcpc_ compares against it so that an array
// that was never requested is not handed to rsyspf_.
constexpr KxWorkIndex kNoElements = 10000;
// Letter of each signal kind for the error messages, indexed by the k of declareSignal. The counts
// in sig and dim of aadcsb_ follow the same order: index 0 is X, index 6 is A, the alias kind.
constexpr char kKindLetters[] = "XUYZWDA";

// The block is looked up on each call and dereferenced unchecked, so a current block must exist. A
// reference obtained here belongs to the block that was current at that moment and should not be
// kept across a change of block.
KxBlockSettings& settings() { return corvsimGetThreadData()->blockSettings; }
KxDeclarations& declarations() { return corvsimGetThreadData()->declarations; }

/* A blank-padded field as a terminated text without its trailing blanks (at
 * most 599 characters: declared names and texts are far shorter). */
void field(const char* text, int length, char* out)
{
    // A negative length or a null text gives an empty result. Trailing NULs are stripped along
    // with blanks, so a short C string in a zero-filled or blank-filled field loses its padding
    // either way.
    int n = length < 0 ? 0 : length > kTextSize - 1 ? kTextSize - 1 : length;
    if (!text) n = 0;
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    if (n > 0) std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
}

/* A text of at most textsize characters (ending early at a NUL) into a
 * blank-padded field. */
void copyOut(char* out, int outlen, const char* text, int textsize)
{
    // Once the text has ended, the flag stays set and the rest is blanks: "AB" into a field of 5
    // gives "AB" and three blanks. The size test comes before text[i], so nothing beyond textsize
    // is read. No terminator is written; readers must go by the field length, and a longer text is
    // cut without notice.
    bool ended = false;
    for (int i = 0; i < outlen; ++i) {
        ended = ended || i >= textsize || text[i] == '\0';
        out[i] = ended ? ' ' : text[i];
    }
}

/* A block-utility message at error severity with up to two texts. */
void blockMessage(int code, const int* ints, int nints, const char* text1, const char* text2)
{
    // The two texts travel in one buffer, each ended by its own NUL, the second starting right
    // behind the first: "X" and "pos" become X, NUL, pos, NUL. A missing text is sent as an empty
    // one.
    char texts[2 * kTextSize + 2];
    // snprintf returns the untruncated length, and the second text is placed by it. Text1 must
    // therefore be shorter than kTextSize, which holds for kind letters, literals and results of
    // field().
    const int n1 = std::snprintf(texts, kTextSize, "%s", text1 ? text1 : "");
    std::snprintf(texts + n1 + 1, kTextSize, "%s", text2 ? text2 : "");
    kx_error_valn(2, "kxerru_", kxMessageFormat(2, code), nullptr, 0, ints, nints, texts, -1, 0);
}

/* Declares a signal of kind k (0..6) with ndim dimensions; the checks of the
 * declaration, then the directory entry. */
void declareSignal(int k, const char* name, int namelen, const char* description,
                   int descriptionlen, int ndim, const int* dims, int aliasKind, int aliasIndex,
                   int sign, const char* reference, int referencelen)
{
    // The first failure sets signalError, and from then on each declaration returns at once, so
    // one mistake yields one message. aadcsb_ clears the flag at the start of a new round and
    // aadcs1_ passes it to the caller.
    KxDeclarations& d = declarations();
    if (d.signalError) return;
    char n[kTextSize];
    char text[kTextSize];
    field(name, namelen, n);
    field(description, descriptionlen, text);
    const char letter[2] = {kKindLetters[k], '\0'};
    if (ndim < 0 || ndim > 6) {
        blockMessage(1045, &ndim, 1, letter, n);
        d.signalError = 1;
        return;
    }
    // A scalar has no dimensions and keeps the starting value of 1 element; dimensions 3 and 4
    // give 12. Since each dimension is at least 1, the product never shrinks, and capping it after
    // every factor keeps the later cast to int within range.
    long elements = 1;
    for (int i = 0; i < ndim; ++i) {
        if (dims[i] < 1) {
            const int ints[2] = {i + 1, dims[i]};
            blockMessage(1046, ints, 2, letter, n);
            d.signalError = 1;
            return;
        }
        elements *= dims[i];
        if (elements > 1000000000L) elements = 1000000000L;
    }
    // Two separate limits apply to a kind: the number of signals and the total of their elements.
    // With limits of 2 signals and 5 elements, a vector of 4 followed by one of 2 passes the first
    // test but fails the second, as 4 + 2 > 5.
    if (d.signalVectorsDeclared[k] >= d.signalVectors[k]) {
        blockMessage(1047, &d.signalVectors[k], 1, letter, n);
        d.signalError = 1;
        return;
    }
    if (d.signalElementsDeclared[k] + elements > d.signalElements[k]) {
        blockMessage(1048, &d.signalElementsDeclared[k], 1, n, nullptr);
        d.signalError = 1;
        return;
    }
    // Counted before the directory is called, so a signal the directory rejects stays in the
    // counts; signalError then stops the round anyway.
    ++d.signalVectorsDeclared[k];
    d.signalElementsDeclared[k] += static_cast<int>(elements);
    int status = 0;
    // The directory numbers the kinds from 1, this interface from 0.
    const int kind = k + 1;
    const int nelem = static_cast<int>(elements);
    // An alias is entered either by the name of the signal it refers to or by kind and index. A
    // reference name takes precedence, and on that path the dimensions and the kind and index are
    // not passed on.
    if (k == 6) {
        if (reference) {
            char r[kTextSize];
            field(reference, referencelen, r);
            aadcs_sb__(n, text, r, &sign, &status);
        } else if (ndim > 0) {
            aadcs_ma__(n, text, &aliasKind, &ndim, dims, &nelem, &aliasIndex, &sign, &status);
        } else {
            aadcs_sa__(n, text, &aliasKind, &aliasIndex, &sign, &status);
        }
    } else if (ndim > 0) {
        aadcs_m__(n, text, &kind, &ndim, dims, &nelem, &status);
    } else {
        aadcs_s__(n, text, &kind, &status);
    }
    if (status) d.signalError = 1;
}

}  // namespace

/* ---- block lookup ------------------------------------------------------------ */

extern "C" int aadca1_(const char* name, int* number, const char* table, const int* count,
                       int* status, int namelen, int entrylen)
{
    *status = 0;
    // Linear search through a table of fixed-width entries, numbered from 1. Both sides are
    // trimmed first, so padding and differing field widths do not matter, but upper and lower case
    // do.
    char n[kTextSize];
    field(name, namelen, n);
    // A blank name selects the last entry, since the number returned is the count itself.
    if (!n[0]) {
        *number = *count;
        return 0;
    }
    for (int j = 1; j <= *count; ++j) {
        char entry[kTextSize];
        field(table + static_cast<long>(j - 1) * entrylen, entrylen, entry);
        if (std::strcmp(entry, n) == 0) {
            *number = j;
            return 0;
        }
    }
    *status = 1;
    // On a failed search the caller's number keeps its former value, so status must be tested
    // before number is used.
    blockMessage(1011, nullptr, 0, n, nullptr);
    return 0;
}

extern "C" int aadca2_(const int* number, char* name, const char* table, const int* count,
                       int* status, int namelen, int entrylen)
{
    *status = 0;
    // Valid numbers run from 1 to count, so with an empty table every number is refused. The name
    // is left untouched in that case.
    if (*number < 1 || *number > *count) {
        const int ints[2] = {*number, *count};
        blockMessage(1010, ints, 2, nullptr, nullptr);
        *status = 1;
        return 0;
    }
    copyOut(name, namelen, table + static_cast<long>(*number - 1) * entrylen, entrylen);
    return 0;
}

/* ---- settings ------------------------------------------------------------------- */

extern "C" int aadcc1_(int* status)
{
    // Resets everything in the settings, including a requested increment and the flags that say
    // whether help texts are set. It has to run before the other settings calls, whose values it
    // would wipe out.
    KxBlockSettings& s = settings();
    std::memset(&s, 0, sizeof s);
    // Entries 3 and 4 are the slots that aadccv_ fills with eveps and tolerance.
    s.real[3] = 1e-10;
    s.real[4] = 1e-4;
    // In the order of aadccv_: resultType 2, debug 100, eviter 20, fixedStep 0.
    const int integers[4] = {2, 100, 20, 0};
    std::memcpy(s.integer, integers, sizeof integers);
    s.experiment[5] = 1e-4;
    const int experimentInt[6] = {0, 0, 0, 3, 2, 0};
    std::memcpy(s.experimentInt, experimentInt, sizeof experimentInt);
    s.gu = 1;
    s.nStates = -1;
    // The text fields are blank-padded, not terminated, so empty means all blanks. For modelName
    // this matters: aadcm2_ strips blanks only and would take the zeros left by the memset above
    // for a name of 255 characters.
    std::memset(s.blockDescription, ' ', sizeof s.blockDescription);
    std::memset(s.blockVersion, ' ', sizeof s.blockVersion);
    std::memset(s.blockHelp, ' ', sizeof s.blockHelp);
    std::memset(s.modelDescription, ' ', sizeof s.modelDescription);
    std::memset(s.modelVersion, ' ', sizeof s.modelVersion);
    std::memset(s.modelHelp, ' ', sizeof s.modelHelp);
    std::memset(s.modelName, ' ', sizeof s.modelName);
    *status = 0;
    return 0;
}

extern "C" int aadcc4_(const int* nstates, const KxWorkIndex* xscaleIndex)
{
    settings().nStates = *nstates;
    settings().xscaleIndex = *xscaleIndex;
    return 0;
}

extern "C" int aadcc5_(double* rpar, int* ipar, int* gxd, int* kxd)
{
    // The sizes come from the fields in the settings, not from the caller, so rpar and ipar must
    // be at least as long as experiment and experimentInt.
    const KxBlockSettings& s = settings();
    std::memcpy(rpar, s.experiment, sizeof s.experiment);
    std::memcpy(ipar, s.experimentInt, sizeof s.experimentInt);
    *gxd = s.gxd;
    *kxd = s.kxd;
    return 0;
}

extern "C" int aadcc6_(int* gu, int* extra)
{
    *gu = settings().gu;
    *extra = settings().guExtra;
    return 0;
}

extern "C" int aadccv_(const double* teps, const double* delaym, const double* stopTime,
                       const double* eveps, const double* tolerance, const int* resultType,
                       const int* debug, const int* eviter, const int* fixedStep)
{
    KxBlockSettings& s = settings();
    // The position in these two arrays is the storage layout: blosii_ later returns an integer by
    // its place here, and aadcc1_ sets its defaults by the same places. Reordering the entries
    // would change what those functions mean.
    const double reals[5] = {*teps, *delaym, *stopTime, *eveps, *tolerance};
    const int integers[4] = {*resultType, *debug, *eviter, *fixedStep};
    std::memcpy(s.real, reals, sizeof reals);
    std::memcpy(s.integer, integers, sizeof integers);
    return 0;
}

extern "C" int blosst_(const double* value)
{
    // The flag is kept apart from the value so that blosit_ can tell a requested increment of 0
    // from no request at all. Reading does not clear it; a new aadcc1_ does.
    settings().incrementRequested = 1;
    settings().increment = *value;
    return 0;
}

extern "C" int blosit_(int* flag, double* value)
{
    *flag = settings().incrementRequested;
    *value = settings().increment;
    return 0;
}

extern "C" int blosii_(const int* type, int* value, int* ierr)
{
    // Types 1 to 4 select resultType, debug, eviter and fixedStep, as stored by aadccv_. Any other
    // type gives a message of severity 1, the value 0 and ierr 1.
    const int t = *type;
    if (t >= 1 && t <= 4) {
        *value = settings().integer[t - 1];
        *ierr = 0;
        return 0;
    }
    const int severity = 1;
    const int code = 1035;
    kxerru_(&severity, &code, nullptr, type, " ", 1);
    *value = 0;
    *ierr = 1;
    return 0;
}

extern "C" int aadcd1_(char* description, char* version, int descriptionlen, int versionlen)
{
    copyOut(description, descriptionlen, settings().blockDescription, 132);
    copyOut(version, versionlen, settings().blockVersion, 8);
    return 0;
}

extern "C" int aadcd2_(char* description, char* version, int descriptionlen, int versionlen)
{
    copyOut(description, descriptionlen, settings().modelDescription, 132);
    copyOut(version, versionlen, settings().modelVersion, 8);
    return 0;
}

extern "C" int aadch3_(char* help, int helplen)
{
    // The stored help counts only when its flag is set. Otherwise the empty text makes copyOut end
    // at the first character, and the caller receives blanks.
    copyOut(help, helplen, settings().blockHelpSet ? settings().blockHelp : "", 255);
    return 0;
}

extern "C" int aadch4_(char* help, int helplen)
{
    copyOut(help, helplen, settings().modelHelpSet ? settings().modelHelp : "", 255);
    return 0;
}

extern "C" int aadcm2_(char* name, int* length, int* kind, int namelen)
{
    // Looks for the last non-blank character to find the length of the model name. The length
    // reported is that of the stored name, even where a shorter name field receives only part of
    // it.
    const KxBlockSettings& s = settings();
    int n = 255;
    while (n > 0 && s.modelName[n - 1] == ' ') --n;
    if (n > 0) {
        copyOut(name, namelen, s.modelName, 255);
        *length = n;
        *kind = 1;
    } else {
        // Without a model name the caller still gets a usable blank text of length 1; kind 0 marks
        // it as absent.
        if (namelen > 0) std::memset(name, ' ', static_cast<size_t>(namelen));
        *length = 1;
        *kind = 0;
    }
    return 0;
}

/* ---- parameters ------------------------------------------------------------------ */

extern "C" int aadcpb_(const char* blockName, const int*, const int* np, const int* dims,
                       const int* mode, int* status, int blockNamelen)
{
    // Opens a round of parameter declarations: records the limits, clears the counters and
    // requests the work arrays. The blo3p calls follow, then aadcp1_ checks the counts, and
    // aadcpc_ gives the arrays back.
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    KxDeclarations& d = block->declarations;
    *status = 0;
    d.parameterError = 0;
    copyOut(d.blockName, 8, blockName, blockNamelen);
    d.parameterVectors = *np;
    for (int i = 0; i < 3; ++i) d.parameterLimit[i] = dims[i];
    d.parameterMode = *mode;
    d.parametersDeclared = 0;
    for (int& n : d.parameterElements) n = 0;
    // A negative count stops here with status still 0. The error is kept in parameterError, which
    // makes later blo3pd_ calls do nothing and comes out as the status of aadcp1_.
    if (*np < 0 || dims[0] < 0 || dims[1] < 0 || dims[2] < 0 || dims[8] < 0) {
        d.parameterError = 1;
        return 0;
    }
    if (*mode == -1) aadcp_b__(&dims[0], &dims[1], &dims[2], &dims[8]);
    // The double array has room for all parameters and the integer array for integers and
    // logicals, because aadcp1_ and aadcp2_ append copies there. With 4 doubles, 2 integers and 1
    // logical the lengths are 7, 3 and 1.
    const int lengths[3] = {dims[0] + dims[1] + dims[2], dims[1] + dims[2], dims[2]};
    const int types[3] = {3, 1, 1};
    KxWorkIndex* indices[3] = {&block->dpIndex, &block->ipIndex, &block->lpIndex};
    for (int i = 0; i < 3; ++i) {
        *indices[i] = kNoElements;
        if (lengths[i] <= 0) continue;
        const int one = 1;
        int ierr = 0;
        rsyspg_(indices[i], &lengths[i], &one, &types[i], &ierr);
        if (ierr) {
            *indices[i] = kNoElements;
            *status = ierr;
            d.parameterError = 1;
            return 0;
        }
    }
    // The counts are stored only after all requests have succeeded. aadcp1_, aadcp2_ and aadcpc_
    // rebuild offsets and lengths from them, so they must keep matching the lengths requested
    // above.
    block->ndp = dims[0];
    block->nip = dims[1];
    block->nlp = dims[2];
    block->dpLength = lengths[0];
    block->ipLength = lengths[1];
    block->lpLength = lengths[2];
    return 0;
}

extern "C" int blo3pd_(const char* name, const char* description, int namelen,
                       int descriptionlen)
{
    // Declares one scalar double parameter. It counts once as a parameter and once as an element,
    // and either limit can refuse it; after a refusal the remaining declarations are ignored, as
    // for signals.
    KxDeclarations& d = declarations();
    if (d.parameterError) return 0;
    char n[kTextSize];
    char text[kTextSize];
    field(name, namelen, n);
    field(description, descriptionlen, text);
    if (d.parametersDeclared >= d.parameterVectors) {
        blockMessage(1040, &d.parameterVectors, 1, "DOUBLE", n);
        d.parameterError = 1;
        return 0;
    }
    if (d.parameterElements[0] + 1 > d.parameterLimit[0]) {
        const int ints[3] = {1, d.parameterElements[0], d.parameterLimit[0]};
        blockMessage(1041, ints, 3, "DOUBLE", n);
        d.parameterError = 1;
        return 0;
    }
    ++d.parametersDeclared;
    ++d.parameterElements[0];
    // Only in mode -1 does the parameter also go into the directory, which aadcpb_ set up under
    // the same condition. In other modes the call just counts.
    if (d.parameterMode == -1) {
        const int type = 3;
        int status = 0;
        aadcp_s__(n, text, &type, &status);
        if (status) d.parameterError = 1;
    }
    return 0;
}

extern "C" int blo3pt_(const int* code)
{
    if (!declarations().parameterError) aadcp_t__(code);
    return 0;
}

extern "C" int blo3psd_(const char* name, const char* value, int namelen, int valuelen)
{
    char n[kTextSize];
    char text[kTextSize];
    field(name, namelen, n);
    field(value, valuelen, text);
    int status = 0;
    aadcp_sp_(n, text, &status);
    return 0;
}

extern "C" int aadcp1_(int* status)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    KxDeclarations& d = block->declarations;
    *status = d.parameterError;
    if (*status) return 0;
    // Going over a limit is caught at each declaration; this catches the opposite case, fewer
    // parameters declared than announced.
    if (d.parametersDeclared != d.parameterVectors) {
        const int ints[2] = {d.parametersDeclared, d.parameterVectors};
        blockMessage(1042, ints, 2, nullptr, nullptr);
        *status = 1;
        return 0;
    }
    // Integers are compared first, then doubles, then logicals. The order decides which mismatch
    // is reported when there are several, as the first one ends the check.
    const int order[3] = {1, 0, 2};
    for (int i : order) {
        if (d.parameterElements[i] != d.parameterLimit[i]) {
            const int ints[2] = {d.parameterElements[i], d.parameterLimit[i]};
            blockMessage(1043, ints, 2, nullptr, nullptr);
            *status = 1;
            return 0;
        }
    }
    // An address is asked for only if the array has elements; otherwise its index is the
    // kNoElements marker and no work array stands behind it.
    int* ip = block->nip + block->nlp > 0 ? static_cast<int*>(rsyWorkAddress(block->ipIndex, 1))
                                          : nullptr;
    const int* lp = block->nlp > 0 ? static_cast<int*>(rsyWorkAddress(block->lpIndex, 2)) : nullptr;
    // Logicals are appended behind the integers as exactly 0 or 1, whatever non-zero value stood
    // for true. With nip = 2, a first logical of 5 puts 1 into ip[2].
    for (int j = 0; j < block->nlp; ++j) ip[block->nip + j] = lp[j] != 0 ? 1 : 0;
    aadcp2_();
    return 0;
}

extern "C" int aadcp2_(void)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    // Without parameters there is no double array either, so its address must not be asked for.
    // With at least one of any type it exists, since its length is the sum of all three counts.
    if (block->ndp + block->nip + block->nlp <= 0) return 0;
    double* dp = static_cast<double*>(rsyWorkAddress(block->dpIndex, 3));
    const int* ip = block->nip + block->nlp > 0
                        ? static_cast<const int*>(rsyWorkAddress(block->ipIndex, 1))
                        : nullptr;
    const int* lp = block->nlp > 0 ? static_cast<const int*>(rsyWorkAddress(block->lpIndex, 2))
                                   : nullptr;
    // Appends the integers and then the logicals to the doubles, so that dp alone holds every
    // parameter. With counts 4, 2 and 1 the integers go to dp[4] and dp[5] and the logical to
    // dp[6]. These are copies: after a change in ip or lp the function has to run again.
    for (int i = 0; i < block->nip; ++i) dp[block->ndp + i] = ip[i];
    for (int j = 0; j < block->nlp; ++j) dp[block->ndp + block->nip + j] = lp[j] != 0 ? 1.0 : 0.0;
    return 0;
}

extern "C" int aadcpl_(const int*, const void*, const void*, const void*) { return 0; }

extern "C" int aadcpc_(void)
{
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    // The same lengths as in aadcpb_, recomputed from the counts, which is why the counts may be
    // zeroed only after the loop.
    const int lengths[3] = {block->ndp + block->nip + block->nlp, block->nip + block->nlp,
                            block->nlp};
    const int types[3] = {3, 1, 1};
    KxWorkIndex* indices[3] = {&block->dpIndex, &block->ipIndex, &block->lpIndex};
    const int one = 1;
    for (int i = 0; i < 3; ++i) {
        // Skips arrays that were never requested and those already released. As each index and all
        // counts end at 0, a second call releases nothing.
        if (lengths[i] > 0 && *indices[i] != kNoElements && *indices[i] != 0)
            rsyspf_(indices[i], &lengths[i], &one, &types[i]);
        *indices[i] = 0;
    }
    block->ndp = block->nip = block->nlp = 0;
    if (block->declarations.parameterMode == -1) aadcp_c__();
    return 0;
}

/* ---- signals ---------------------------------------------------------------------- */

extern "C" int aadcsb_(const int* sig, const int* dim, const int* mode, int* status)
{
    // Opens a round of signal declarations. For each kind it takes the number of signals and of
    // elements as limits for declareSignal and zeroes what has been declared so far; sig and dim
    // need KX_KINDS entries each.
    KxDeclarations& d = declarations();
    *status = 0;
    d.signalError = 0;
    d.signalMode = *mode;
    // Starts at 1, so the directory receives the sum of all elements plus one: with dimensions
    // adding up to 12 it is told 13.
    int total = 1;
    for (int k = 0; k < KX_KINDS; ++k) {
        d.signalVectors[k] = sig[k];
        d.signalElements[k] = dim[k];
        d.signalVectorsDeclared[k] = 0;
        d.signalElementsDeclared[k] = 0;
        total += dim[k];
    }
    if (*mode == -1) {
        aadcs_b__(&total, dim, status);
        if (*status) d.signalError = 1;
    }
    return 0;
}

// Generates the declaration functions for scalar signals, differing only in the kind index. Kind 3
// is missing because blo3tz_ declares it with dimensions, and kind 6 because an alias also needs a
// target and a sign.
#define KX_SCALAR_SIGNAL(function, kind)                                                     \
    extern "C" int function(const char* name, const char* description, int namelen,          \
                            int descriptionlen)                                              \
    {                                                                                        \
        declareSignal(kind, name, namelen, description, descriptionlen, 0, nullptr, 0, 0, 0, \
                      nullptr, 0);                                                           \
        return 0;                                                                            \
    }
KX_SCALAR_SIGNAL(blo3sx_, 0)
KX_SCALAR_SIGNAL(blo3su_, 1)
KX_SCALAR_SIGNAL(blo3sy_, 2)
KX_SCALAR_SIGNAL(blo3sw_, 4)
KX_SCALAR_SIGNAL(blo3sd_, 5)
#undef KX_SCALAR_SIGNAL

extern "C" int blo3tz_(const char* name, const char* description, const int* ndim,
                       const int* dims, int namelen, int descriptionlen)
{
    // The only non-alias declaration that takes dimensions. With *ndim equal to 0 the signal is
    // treated as a scalar and dims is not read.
    declareSignal(3, name, namelen, description, descriptionlen, *ndim, dims, 0, 0, 0, nullptr, 0);
    return 0;
}

extern "C" int blo3sa_(const char* name, const char* description, const int* kind,
                       const int* index, const int* sign, int namelen, int descriptionlen)
{
    // Alias given by the kind and index of its target; with no reference name and no dimensions it
    // takes the scalar alias path of declareSignal.
    declareSignal(6, name, namelen, description, descriptionlen, 0, nullptr, *kind, *index, *sign,
                  nullptr, 0);
    return 0;
}

extern "C" int blo3sb_(const char* name, const char* description, const char* reference,
                       const int* sign, int namelen, int descriptionlen, int referencelen)
{
    // Alias given by the name of its target. Kind and index are passed as 0 because the reference
    // path does not use them.
    declareSignal(6, name, namelen, description, descriptionlen, 0, nullptr, 0, 0, *sign,
                  reference, referencelen);
    return 0;
}

extern "C" int blo3ta_(const char* name, const char* description, const int* ndim,
                       const int* dims, const int* kind, const int* index, const int* sign,
                       int namelen, int descriptionlen)
{
    // Alias with dimensions. If *ndim is 0 it ends up on the same path as blo3sa_.
    declareSignal(6, name, namelen, description, descriptionlen, *ndim, dims, *kind, *index,
                  *sign, nullptr, 0);
    return 0;
}

extern "C" int blo3co_(const double* value)
{
    KxDeclarations& d = declarations();
    // Has an effect only in directory mode and while no declaration has failed. A failure here is
    // not returned but kept in signalError, so aadcs1_ reports it.
    if (d.signalMode != -1 || d.signalError) return 0;
    int status = 0;
    aadcs_k__(value, &status);
    if (status) d.signalError = 1;
    return 0;
}

extern "C" int blo3st_(const int* code)
{
    KxDeclarations& d = declarations();
    if (d.signalMode == -1 && !d.signalError) aadcs_t__(code);
    return 0;
}

extern "C" int aadcs1_(int* status)
{
    KxDeclarations& d = declarations();
    *status = d.signalError;
    if (*status) return 0;
    // Only X, U, Y, Z and W must reach their announced counts exactly. For D and A the announced
    // numbers are just upper limits, enforced by declareSignal, so declaring fewer of them is
    // accepted.
    for (int k = 0; k < 5; ++k) {
        const char letter[2] = {kKindLetters[k], '\0'};
        if (d.signalVectorsDeclared[k] != d.signalVectors[k]) {
            const int ints[2] = {d.signalVectorsDeclared[k], d.signalVectors[k]};
            blockMessage(1051, ints, 2, letter, nullptr);
            *status = 1;
            return 0;
        }
        if (d.signalElementsDeclared[k] != d.signalElements[k]) {
            const int ints[2] = {d.signalElementsDeclared[k], d.signalElements[k]};
            blockMessage(1052, ints, 2, letter, nullptr);
            *status = 1;
            return 0;
        }
    }
    return 0;
}

extern "C" int aadcsl_(const void*, const void*, const void*) { return 0; }
extern "C" int aadcxl_(const int*, const void*, const void*, const void*) { return 0; }

extern "C" int aadcsc_(void)
{
    // Mirrors the condition in aadcsb_, which calls the directory's aadcs_b__ only in mode -1.
    if (declarations().signalMode == -1) aadcs_c__();
    return 0;
}

/* ---- block description ------------------------------------------------------------ */

extern "C" int aadclb_(const char* name, const int* instantiation, const int* modelType,
                       const int* stepEvents, const int* analyticJacobian, const int* sig,
                       const int* dim, int namelen)
{
    // Keeps what aadcli_ prints later. The copy sizes come from the fields in the block, so sig
    // and dim must be at least that long.
    KxBlockDescription& d = corvsimGetThreadData()->blockDescription;
    copyOut(d.blockName, 8, name, namelen);
    d.instantiation = *instantiation;
    d.modelType = *modelType;
    d.stepEvents = *stepEvents;
    d.analyticJacobian = *analyticJacobian;
    std::memcpy(d.sig, sig, sizeof d.sig);
    std::memcpy(d.dim, dim, sizeof d.dim);
    return 0;
}

namespace {

/* Column at which the values of the description start (labels are 29
 * characters wide). */
constexpr int kValueColumn = 30;

void line(const int* unit, int blank, const char* label, const char* value, bool wrapped)
{
    // Joins label and value into one text. snprintf reports the length it would have needed, so
    // the length is limited to what the buffer really holds before it is passed on.
    char text[2 * kTextSize];
    const int n = std::snprintf(text, sizeof text, "%s%s", label, value);
    const int length = n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1;
    int status = 0;
    if (wrapped) {
        // Continuation lines of a long value start at the value column, below the beginning of the
        // value and not below the label.
        const int indent = kValueColumn;
        aautlj_(unit, &blank, text, &indent, nullptr, nullptr, &status, length);
    } else {
        rsyolj_(unit, &blank, text, nullptr, nullptr, &status, length);
    }
}

void countLine(const int* unit, const char* label, int value)
{
    char text[64];
    // Three blanks, a label padded to 24 and ": " make 29 characters, so the numbers line up with
    // the values of the other lines. A label longer than 24 would push its number to the right.
    std::snprintf(text, sizeof text, "   %-24s: %-8d", label, value);
    line(unit, 0, text, "", false);
}

/* The description, version and help lines of the block or of the model. */
void texts(const int* unit, int (*descriptionAndVersion)(char*, char*, int, int),
           int (*helpText)(char*, int))
{
    // raw first takes two unterminated fields, the description at 0 to 131 and the version at 140
    // to 147, and is then reused for the help text. Each part is trimmed into its own buffer
    // before raw is overwritten.
    char raw[256], description[133], version[9], help[256];
    descriptionAndVersion(raw, raw + 140, 132, 8);
    field(raw, 132, description);
    field(raw + 140, 8, version);
    helpText(raw, 255);
    field(raw, 255, help);
    line(unit, 0, "   Description text        : ", description, true);
    line(unit, 0, "   Version                 : ", version, false);
    line(unit, 0, "   Help text               : ", help, true);
}

}  // namespace

extern "C" int aadcli_(const int* unit, const void*, int* status)
{
    const KxBlockDescription& d = corvsimGetThreadData()->blockDescription;
    char name[256];
    field(d.blockName, 8, name);
    line(unit, 1, "KXblock                    : ", name, false);
    texts(unit, aadcd1_, aadch3_);
    line(unit, 0, "   Instantiation type      : ",
         d.instantiation ? "Several models of KXblock can be present at the same time"
                         : "Only one model of KXblock possible",
         true);
    char raw[256];
    int length = 0;
    int kind = 0;
    aadcm2_(raw, &length, &kind, 255);
    // A missing model name comes back as blanks and trims to an empty text, so kind needs no test
    // here.
    field(raw, 255, name);
    line(unit, 1, "Model                      : ", name, false);
    texts(unit, aadcd2_, aadch4_);
    static const char* const kModelTypes[3] = {
        "explicit Ordinary Differential Equation (ODE)", "Differential Algebraic Equation (DAE)",
        "Higher index Differential Algebraic Equation (HDAE)"};
    // A model type outside 0 to 2 is printed as question marks and never used as an index into the
    // table.
    line(unit, 0, "   Model type              : ",
         d.modelType >= 0 && d.modelType <= 2 ? kModelTypes[d.modelType] : "? ? ? ? ?", true);
    line(unit, 0, "   Step events             : ", d.stepEvents ? "yes" : "no", false);
    line(unit, 0, "   Analytic Jacobian       : ", d.analyticJacobian ? "yes" : "no", false);
    line(unit, 1, "Number of signals", "", false);
    static const char* const kSignals[6] = {"State/descriptor", "Input", "Output",
                                            "Indicator", "Auxiliary", "Parameter"};
    // In this description index 5 counts the parameters, unlike in the declarations, where index 5
    // is the signal kind D.
    for (int i = 0; i < 6; ++i) countLine(unit, kSignals[i], d.sig[i]);
    line(unit, 1, "Dimensions of vectors", "", false);
    static const char* const kDimensions[16] = {
        "State/descriptor   X",     "Input              U",     "Output             Y",
        "Indicator          Z",     "Auxiliary          W",     "Double  parameter  DP",
        "Integer parameter  IP",    "Logical parameter  LP",    "Double  work array DUSER",
        "Integer work array IUSER", "Logical work array LUSER", "HDAE right hand side F_1",
        "HDAE right hand side F_2", "HDAE right hand side F_3", "HDAE right hand side F_4",
        "HDAE right hand side F_5"};
    // The label order is the layout of dim: 0 to 4 the signal vectors, 5 to 7 the parameters, 8 to
    // 10 the work arrays, 11 to 15 the HDAE right hand sides. A change in one needs the same
    // change in the other.
    for (int i = 0; i < 16; ++i) countLine(unit, kDimensions[i], d.dim[i]);
    bool signals = false;
    // Stops before index 5, so a block with parameters but no signals gets no signal heading.
    for (int i = 0; i < 5; ++i) signals = signals || d.sig[i] > 0;
    if (signals) {
        line(unit, 1, "Signal definitions:", "", false);
        aadcsl_(nullptr, nullptr, nullptr);
    }
    if (d.sig[5] > 0) {
        line(unit, 1, "Model parameters:", "", false);
        const int level = 0;
        aadcpl_(&level, nullptr, nullptr, nullptr);
    }
    *status = 0;
    return 0;
}
