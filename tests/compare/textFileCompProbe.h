// Tests look at a comparison's line stores, which nothing else may touch.
#pragma once

#include "compare/textFileComp.h"

namespace xr {

struct TFileComparisonProbe {
  static TFullLineList& Lines(TFileComparison& model, TSide side) { return *model.lines_[SideIndex(side)]; }
};

}  // namespace xr
