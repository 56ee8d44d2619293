// The facts of a model row view that the lists read. The lists number sides
// 1 left and 2 right, as the window does; difference sides are read as the
// display filter's class numbers (0 none, 1 left only, 2 right only, 3 both).
#pragma once

#include "compare/textFileComp.h"

namespace xr {

inline int DiffSideOf(const TRowView& row) { return static_cast<int>(row.DiffSide); }
inline const TRowSideView& SideOf(const TRowView& row, int side) { return row.Side[side == 2 ? 1 : 0]; }
inline TRowSideView& SideOf(TRowView& row, int side) { return row.Side[side == 2 ? 1 : 0]; }

}  // namespace xr
