/* declare: a unit's variables declared by name to the simulator kernel, from
 * the unit's dimensions and its description table. */
#include "declare.h"

#include <cstdio>
#include <cstring>

#include "kxblock5.h"
#include "kxblocksetup.h"
#include "kxuse1.h"
#include "vrx_describe.h"

namespace {

using Declaration = int (*)(const char*, const char*, int, int);

/* One kind of variable: the array of the description's keys ("X" in
 * "X[3]"), the block utility routine that declares one scalar of the kind,
 * and the unit's count. */
struct Kind {
    const char* array;
    Declaration declare;
    int count;
};

const VrxVariableDescription* described(const char* key)
{
    for (int i = 0; i < vrxModelVariableCount; ++i)
        if (std::strcmp(vrxModelVariables[i].key, key) == 0) return &vrxModelVariables[i];
    return nullptr;
}

void declareArray(const Kind& kind)
{
    for (int i = 0; i < kind.count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "%s[%d]", kind.array, i);
        const VrxVariableDescription* d = described(key);
        const char* name = d && d->name ? d->name : key;
        const char* text = d && d->description ? d->description : "";
        kind.declare(name, text, static_cast<int>(std::strlen(name)),
                     static_cast<int>(std::strlen(text)));
    }
}

}  // namespace

extern "C" void vrxDeclareForKernel(void)
{
    if (!kxBlockDeclarationPass()) return;
    int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae;
    GetDimensions2(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae);
    /* derivatives are "F[i]", as the model description names them */
    const Kind kinds[] = {{"DP", blo3pd_, np}, {"X", blo3sx_, nx}, {"F", blo3sd_, nx},
                          {"U", blo3su_, nu},  {"Y", blo3sy_, ny}, {"W", blo3sw_, nw}};
    for (const Kind& kind : kinds) declareArray(kind);
}
