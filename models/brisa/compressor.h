/* compressor: the air-cycle machine's compressor (ECS.pack.comp) in the
 * derivative section, and the pack's water separator. */
#ifndef BRISA_COMPRESSOR_H
#define BRISA_COMPRESSOR_H

#include "families.h"

namespace brisa {

/* The contents' lags by the sign of the compressor flow (a plain test, no
 * relation): from ECS.node unless the flow runs back from ECS.sHEX.node6. */
void compressorLagXw(const Eval& e);
void compressorLagXs(const Eval& e);
/* The compressor from its inlet pressure to der(m), with the stall flag
 * (relation 231) and the efficiencies (relation 232). */
void compressor(const Eval& e);

/* The water separator: Dp, its linear flow law and der(m); the upwind lags
 * of xw, xs and h (relation 224). */
void separatorFlow(const Eval& e);
void separatorLagXw(const Eval& e);
void separatorLagXs(const Eval& e);
void separatorLagH(const Eval& e);

}  // namespace brisa

#endif /* BRISA_COMPRESSOR_H */
