// The brisa instance on which the derivative parts 16 to 21 run one at a time.
#pragma once

#include "parts_support.h"

namespace brisatest {
using LateParts = BrisaParts;
}  // namespace brisatest
