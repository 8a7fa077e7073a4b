/* alin: the linearisation file (see alin.h). */
#include "alin.h"

#include <cstdlib>

#include "amat.h"

// Only resets the fields and frees nothing, so it suits a fresh record or one whose arrays are
// already released; aLinDelete calls it after its two frees.
extern "C" void aLinInit(AlinearRecord* record)
{
    if (!record) return;
    record->nx = record->nu = record->ny = 0;
    record->ABCD = nullptr;
    record->xuyName = nullptr;
}

extern "C" void aLinDelete(AlinearRecord* record)
{
    if (!record) return;
    std::free(record->ABCD);
    std::free(record->xuyName);
    aLinInit(record);
}

extern "C" int aLinWrite(const char* fileName, int format, const char* description,
                         const AlinearRecord* record)
{
    // Negative counts are refused together with a null record because their sums become matrix
    // dimensions below. amatError then holds the text of amatUnexpectedNull in both cases.
    if (!record || record->nx < 0 || record->nu < 0 || record->ny < 0) {
        amatUnexpectedNull();
        return 1;
    }
    int nx = record->nx;
    AmatMatrix count, names, abcd;
    amatInit(&count);
    amatInit(&names);
    amatInit(&abcd);
    amatInitValue(const_cast<char*>("nx"), 1, 1, integerMatrix, &nx, &count);
    // With nx = 2, nu = 1 and ny = 1 this is a list of 4 names, and ABCD below is a 3 by 3 matrix.
    amatInitValue(const_cast<char*>("xuyName"), record->nx + record->nu + record->ny, 0,
                  charMatrix, const_cast<char**>(record->xuyName), &names);
    amatInitValue(const_cast<char*>("ABCD"), record->nx + record->ny, record->nx + record->nu,
                  doubleMatrix, record->ABCD, &abcd);
    AmatWriteEntry entries[3] = {
        {&count, 0, nullptr, "\n#  Number of states"},
        {&names, 0, nullptr, "\n#  Names of states, inputs and outputs"},
        {&abcd, 0, nullptr, "\n#  Linear system matrix [A B;C D]"},
    };
    // Folds every nonzero result of the writer into 1.
    return amatWriteAll(fileName, format, "AlinearSystem", "1.0", description ? description : "",
                        entries, 3) == 0
               ? 0
               : 1;
}
