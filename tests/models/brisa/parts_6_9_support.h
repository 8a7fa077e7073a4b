// The brisa instance on which equation parts 6 to 9 run one at a time.
#pragma once

#include "parts_support.h"

namespace brisatest {
using LaterParts = BrisaParts;
}  // namespace brisatest
