/* stretches: runs of calls that two equation parts make alike for the same
 * instances (an initial-equation part and the derivative or level part that
 * repeats it), each written once. A stretch keeps the order of its calls,
 * its relations and its frame clears exactly as both parts need them. */
#ifndef BRISA_STRETCHES_H
#define BRISA_STRETCHES_H

#include "families.h"

namespace brisa {

/* The cabin's avionics node 3 with node 5, then node 4 and node 1 with the
 * averaging ducts between them: pressures, the nodes' main blocks and every
 * carried content of the ducts, up to the inlet-outlet duct's xw lag. */
void cabinMixingNodes(const Eval& e);

}  // namespace brisa

#endif /* BRISA_STRETCHES_H */
