/* ukxshare: the shared-parameter record and its matrix file. */
#include "ukxshare.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amat.h"
#include "aprint.h"

namespace {

// Moves a parameter record between memory and a text file made of four named matrices, in the
// order dim, param_names, param, res_names; both directions index this table by the same position.
// The writer describes the record's arrays as matrices and hands them to amatWriteAll in one call.
// The reader collects the matrices locally, checks the two parameter lengths against dim, and then
// passes the arrays to the record, which ukxShareDel later frees. A failed file operation prints
// the text held in amatError and returns 1.
const char* const kNames[4] = {"dim", "param_names", "param", "res_names"};

const char* const kDimComments[5] = {
    "                        # ndp      number of double  parameters",
    "                        # nip      number of integer parameters",
    "                        # nlp      number of logical parameters",
    "                        # nres     number of result  variables",
    "                        # memkey   key of shared memory",
};

/* Releases what the reader allocated; the names are literals. */
void release(AmatMatrix* m)
{
    m->name = nullptr;
    amatDel(m);
}

void printError()
{
    aprint(2, amatError);
}

}  // namespace

extern "C" UkxShareRecord* ukxShareNew(void)
{
    UkxShareRecord* record = static_cast<UkxShareRecord*>(std::malloc(sizeof(UkxShareRecord)));
    if (!record) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "Not possible to allocate enough storage for UkxShare object:\n%.200s\n",
                      std::strerror(errno));
        aprint(2, text);
        return nullptr;
    }
    // malloc leaves the fields undefined, and ukxShareDel reads counts and pointers, so the record
    // has to be cleared before the caller gets it.
    ukxShareInit(record);
    return record;
}

extern "C" void ukxShareInit(UkxShareRecord* record)
{
    if (!record) return;
    record->ndp = record->nip = record->nlp = record->nres = record->memkey = 0;
    record->param_names = nullptr;
    record->res_names = nullptr;
    record->param = nullptr;
}

extern "C" void ukxShareDel(UkxShareRecord* record)
{
    if (!record) return;
    // The counts tell how many strings each array holds, so they must still be intact here: ndp 3,
    // nip 2, nlp 1 means 6 parameter names. The reset at the end clears them together with the
    // pointers, which keeps a second call from freeing the same arrays again.
    amatTextDel(record->param_names, record->ndp + record->nip + record->nlp);
    amatTextDel(record->res_names, record->nres);
    std::free(record->param);
    ukxShareInit(record);
}

extern "C" int ukxShareWrite(const char* fileName, const char* description,
                             const UkxShareRecord* record)
{
    if (!record) {
        amatUnexpectedNull();
        printError();
        return 1;
    }
    const int n = record->ndp + record->nip + record->nlp;
    int dim[5] = {record->ndp, record->nip, record->nlp, record->nres, record->memkey};
    std::vector<std::string> paramTexts;
    std::vector<char*> paramComments;
    for (int i = 0; i < n; ++i) {
        const char* name = record->param_names ? record->param_names[i] : nullptr;
        paramTexts.push_back(std::string("      # ") + (name ? name : ""));
    }
    // Pointers are taken in a second pass, since push_back can relocate the strings and would
    // leave earlier pointers dangling.
    for (std::string& t : paramTexts) paramComments.push_back(&t[0]);
    AmatMatrix m[4];
    for (AmatMatrix& matrix : m) amatInit(&matrix);
    amatInitValue(const_cast<char*>(kNames[0]), 5, 1, integerMatrix, dim, &m[0]);
    amatInitValue(const_cast<char*>(kNames[1]), n, 0, charMatrix, record->param_names, &m[1]);
    amatInitValue(const_cast<char*>(kNames[2]), n, 1, doubleMatrix, record->param, &m[2]);
    amatInitValue(const_cast<char*>(kNames[3]), record->nres, 0, charMatrix, record->res_names,
                  &m[3]);
    AmatWriteEntry entries[4] = {
        {&m[0], 0, const_cast<char**>(kDimComments), "\n#    Dimensions of vectors"},
        {&m[1], 0, nullptr, "\n#    Names of model parameters"},
        {&m[2], 0, paramComments.empty() ? nullptr : paramComments.data(),
         "\n#    dp/ip/lp  actual values of model parameters"},
        {&m[3], 0, nullptr, "\n#    Names of result variables"},
    };
    if (amatWriteAll(fileName, 0, "UkxShare", "1.0", description ? description : "", entries, 4) !=
        0) {
        printError();
        return 1;
    }
    return 0;
}

extern "C" int ukxShareRead(const char* fileName, UkxShareRecord* record)
{
    if (!record) return 1;
    ukxShareInit(record);
    int dim[5] = {0, 0, 0, 0, 0};
    AmatMatrix m[4];
    for (int i = 0; i < 4; ++i) {
        amatInit(&m[i]);
        m[i].name = const_cast<char*>(kNames[i]);
    }
    amatInitValue(const_cast<char*>(kNames[0]), 5, 1, integerMatrix, dim, &m[0]);
    m[1].type = charMatrix;
    m[2].type = doubleMatrix;
    m[2].ncol = 1;
    m[3].type = charMatrix;
    AmatReadEntry e[4];
    std::memset(e, 0, sizeof e);
    for (int i = 0; i < 4; ++i) {
        e[i].matrix = &m[i];
        e[i].required = 1;
    }
    e[2].rowDim = 1;
    e[2].rowIndex = 1;
    /* "param" is delivered as doubles whatever numbers the file stores. */
    bool ok = amatReadAllP(fileName, "UkxShare", "1.0", e, 4, 3) == 0;
    if (ok) {
        // Summed in 64 bits because the counts come from the file: two values of 2000000000 give
        // 4000000000, which an int cannot hold.
        const long long n = static_cast<long long>(dim[0]) + dim[1] + dim[2];
        for (int i = 1; i <= 2 && ok; ++i) {
            if (m[i].nrow != n) {
                std::snprintf(amatError, AMAT_ERROR_SIZE,
                              "Length of array \"%s\" (= %d) on file \"%.400s\"\ndoes not "
                              "correspond to the required dimension = %lld\n",
                              kNames[i], m[i].nrow, fileName, n);
                ok = false;
            }
        }
    }
    // dim lives on this function's stack, so the pointer is dropped before release hands the
    // matrix to amatDel.
    m[0].data = nullptr; /* the caller's storage */
    release(&m[0]);
    if (!ok) {
        for (int i = 1; i < 4; ++i) release(&m[i]);
        printError();
        return 1;
    }
    record->ndp = dim[0];
    record->nip = dim[1];
    record->nlp = dim[2];
    record->memkey = dim[4];
    // Counted from the names delivered, so that nres matches the array ukxShareDel will walk.
    record->nres = m[3].nrow;
    // From here the record owns the arrays; the failure path above releases them instead and
    // leaves the record cleared.
    record->param_names = static_cast<char**>(m[1].data);
    record->param = static_cast<double*>(m[2].data);
    record->res_names = static_cast<char**>(m[3].data);
    return 0;
}
