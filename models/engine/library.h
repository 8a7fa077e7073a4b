/* library (engine): the shared model code the unit carries: the torn-system
 * solve, the TLM pipe and source templates, the Quorlen model library and the
 * table library's 2-D tables. */
#ifndef ENGINE_LIBRARY_H
#define ENGINE_LIBRARY_H

#include "../common/quorlen/quorlen.h"
#include "../common/tlm/tlm.h"
#include "../common/torn/torn.h"
#include "ModelicaStandardTables.h"

#endif /* ENGINE_LIBRARY_H */
