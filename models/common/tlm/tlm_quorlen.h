/* tlm_quorlen: the medium functions of the model library that the pipe and
 * the source call; their definitions come from the model library's sources,
 * which every unit carrying this module compiles in. */
#ifndef VRX_MODELS_COMMON_TLM_QUORLEN_H
#define VRX_MODELS_COMMON_TLM_QUORLEN_H

#include "../quorlen/quorlen.h"

#endif
