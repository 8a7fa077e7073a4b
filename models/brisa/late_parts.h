/* late_parts: the derivative parts that read what parts 10 to 15 compute.
 * Each is the whole part (guard and closing included); the dispatcher's
 * equations_N calls it once parts 10 to 15 are in place. */
#ifndef BRISA_LATE_PARTS_H
#define BRISA_LATE_PARTS_H

#include "kxmodel.h"

namespace brisa {

void part19(BRISA_EQUATION_ARGS);
void part20(BRISA_EQUATION_ARGS);

}  // namespace brisa

#endif /* BRISA_LATE_PARTS_H */
