#include "viewer/uiSelectionList.h"

#include <algorithm>

namespace xr {

TSelectionList::TSelectionList() { ranges_.reserve(1000); }

std::int64_t TSelectionList::SelectedTotal() const {
  std::int64_t total = 0;
  for (const TSelectionRange& r : ranges_) total += std::int64_t{r.Last} - r.First + 1;
  return total;
}

bool TSelectionList::Contains(int row) const {
  // The first range starting beyond row; the one before it is the only
  // candidate.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), row,
                             [](int value, const TSelectionRange& r) { return value < r.First; });
  return it != ranges_.begin() && std::prev(it)->Last >= row;
}

void TSelectionList::AddRange(int a, int b) {
  if (b < a) return;
  // Ranges that overlap or touch [a, b] are merged into it. 64-bit bounds so
  // that the ends of the int range do not wrap.
  const std::int64_t lo = std::int64_t{a} - 1;
  const std::int64_t hi = std::int64_t{b} + 1;
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), lo,
                                [](const TSelectionRange& r, std::int64_t value) { return r.Last < value; });
  auto last = first;
  TSelectionRange merged{a, b};
  while (last != ranges_.end() && last->First <= hi) {
    merged.First = std::min(merged.First, last->First);
    merged.Last = std::max(merged.Last, last->Last);
    ++last;
  }
  if (first == last) {
    ranges_.insert(first, merged);
    return;
  }
  *first = merged;
  ranges_.erase(first + 1, last);
}

void TSelectionList::RemoveRange(int a, int b) {
  if (b < a) return;
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), a,
                             [](const TSelectionRange& r, int value) { return r.Last < value; });
  while (it != ranges_.end() && it->First <= b) {
    if (it->First < a && it->Last > b) {
      // [a, b] splits the range in two.
      const TSelectionRange tail{b + 1, it->Last};
      it->Last = a - 1;
      ranges_.insert(it + 1, tail);
      return;
    }
    if (it->First < a) {
      it->Last = a - 1;
      ++it;
    } else if (it->Last > b) {
      it->First = b + 1;
      return;
    } else {
      it = ranges_.erase(it);
    }
  }
}

void TSelectionList::RowInserted(int row) {
  for (TSelectionRange& r : ranges_) {
    if (r.First >= row)
      ++r.First, ++r.Last;
    else if (r.Last >= row)
      ++r.Last;
  }
}

void TSelectionList::RowDeleted(int row) {
  RemoveRange(row, row);
  for (TSelectionRange& r : ranges_) {
    if (r.First > row) --r.First;
    if (r.Last > row) --r.Last;
  }
  // Two ranges that the deleted row kept apart now touch.
  std::vector<TSelectionRange> merged;
  merged.reserve(ranges_.capacity());
  for (const TSelectionRange& r : ranges_) {
    if (!merged.empty() && std::int64_t{merged.back().Last} + 1 >= r.First)
      merged.back().Last = std::max(merged.back().Last, r.Last);
    else
      merged.push_back(r);
  }
  ranges_ = std::move(merged);
}

}  // namespace xr
