// Tests look at a comparison's line stores, which nothing else may touch.
#pragma once

#include "compare/textFileComp.h"

namespace xr {

struct TFileComparisonProbe {
  static TFullLineList& Lines(TFileComparison& model, int side) { return *model.lines_[side == sdRight ? 1 : 0]; }
};

}  // namespace xr
