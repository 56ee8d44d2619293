// The facts of a model row view that the lists read, as plain numbers: row
// kinds and difference sides are compared and stored here as ints (1 exact,
// 2 unimportant, 3 different, 4 orphan, 5 edited; 0 none, 1 left only,
// 2 right only, 3 both) and sides are 1 left and 2 right, whatever types the
// model gives them, so that the painters do not depend on those types.
#pragma once

#include "compare/textFileComp.h"

namespace xr {

inline constexpr int kKindIdentical = 1;
inline constexpr int kKindUnimportant = 2;
inline constexpr int kKindEdited = 5;

inline int KindOf(const TRowView& row) { return static_cast<int>(row.Kind); }
inline int DiffSideOf(const TRowView& row) { return static_cast<int>(row.DiffSide); }
inline const TRowSideView& SideOf(const TRowView& row, int side) { return row.Side[side == 2 ? 1 : 0]; }
inline TRowSideView& SideOf(TRowView& row, int side) { return row.Side[side == 2 ? 1 : 0]; }

}  // namespace xr
