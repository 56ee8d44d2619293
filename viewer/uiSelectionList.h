// The selected rows of one comparison list as sorted ranges. A list of a
// million rows where the user pressed Ctrl+A holds one range, not a million
// flags. No toolkit here: the ranges are plain values, tested on their own.
#pragma once

#include <cstdint>
#include <vector>

namespace xr {

// Inclusive range of list rows.
struct TSelectionRange {
  std::int32_t First = 0;
  std::int32_t Last = 0;

  friend bool operator==(const TSelectionRange&, const TSelectionRange&) = default;
};

// Ranges sorted by First, never overlapping and never adjacent: adding a
// range next to another merges them, so equal selections have equal ranges.
class TSelectionList {
 public:
  TSelectionList();

  void Clear() { ranges_.clear(); }
  // Rows selected over all ranges.
  std::int64_t SelectedTotal() const;
  bool Contains(int row) const;
  // Nothing when b < a.
  void AddRange(int a, int b);
  void RemoveRange(int a, int b);
  void SetRow(int row, bool on) { on ? AddRange(row, row) : RemoveRange(row, row); }
  void Assign(const TSelectionList& other) { ranges_ = other.ranges_; }

  int RangeCount() const { return static_cast<int>(ranges_.size()); }
  const TSelectionRange& Range(int i) const { return ranges_[static_cast<std::size_t>(i)]; }
  const std::vector<TSelectionRange>& Ranges() const { return ranges_; }
  bool Empty() const { return ranges_.empty(); }

  // A row was inserted at row (later rows move down one; a range that
  // spans it grows) or deleted (later rows move up one).
  void RowInserted(int row);
  void RowDeleted(int row);

 private:
  std::vector<TSelectionRange> ranges_;
};

}  // namespace xr
