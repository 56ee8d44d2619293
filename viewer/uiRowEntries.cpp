/*
 * Stores one TRowEntry per list row in blocks of up to kBlock entries. Each block records the list
 * row of its first entry and a Delta, and every stored entry is kept minus that Delta. A lookup
 * finds the block by binary search on First and adds Delta back. Inserting, erasing or shifting
 * rows touches one block's entries, then only the First or Delta of the blocks after it.
 */
#include "viewer/uiRowEntries.h"

#include <algorithm>

namespace xr {

void TRowEntries::clear() {
  blocks_.clear();
  size_ = 0;
}

// With blocks starting at 0, 2048 and 4096, row 3000 makes upper_bound point to the third block,
// and one less gives block 1. This needs a non-empty list and i < size().
std::size_t TRowEntries::BlockOf(std::size_t i) const {
  const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), i,
                                   [](std::size_t row, const TBlock& block) { return row < block.First; });
  return static_cast<std::size_t>(it - blocks_.begin()) - 1;
}

TRowEntry TRowEntries::operator[](std::size_t i) const {
  const TBlock& block = blocks_[BlockOf(i)];
  return Apply(block.Entries[i - block.First], block.Delta);
}

void TRowEntries::push_back(TRowEntry entry) {
  if (blocks_.empty() || blocks_.back().Entries.size() >= kBlock) {
    TBlock block;
    block.First = size_;
    block.Entries.reserve(kBlock);
    blocks_.push_back(std::move(block));
  }
  TBlock& last = blocks_.back();
  // The entry is stored minus Delta so that reading it back through operator[] restores the
  // caller's model row.
  last.Entries.push_back(Apply(entry, -last.Delta));
  ++size_;
}

void TRowEntries::Split(std::size_t b) {
  TBlock& block = blocks_[b];
  // A block of 4096 becomes two blocks of 2048. The tail copies Delta because its stored values
  // are relative to it.
  const std::size_t half = block.Entries.size() / 2;
  TBlock tail;
  tail.First = block.First + half;
  tail.Delta = block.Delta;
  tail.Entries.assign(block.Entries.begin() + static_cast<std::ptrdiff_t>(half), block.Entries.end());
  block.Entries.resize(half);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
}

void TRowEntries::Insert(std::size_t i, TRowEntry entry) {
  if (i >= size_) {
    push_back(entry);
    return;
  }
  const std::size_t b = BlockOf(i);
  TBlock& block = blocks_[b];
  block.Entries.insert(block.Entries.begin() + static_cast<std::ptrdiff_t>(i - block.First),
                       Apply(entry, -block.Delta));
  ++size_;
  // Later blocks now start one list row further down; their model rows stay unchanged until
  // ShiftFrom.
  for (std::size_t k = b + 1; k < blocks_.size(); ++k) ++blocks_[k].First;
  if (block.Entries.size() >= 2 * kBlock) Split(b);
}

void TRowEntries::Erase(std::size_t i) {
  if (i >= size_) return;
  const std::size_t b = BlockOf(i);
  TBlock& block = blocks_[b];
  block.Entries.erase(block.Entries.begin() + static_cast<std::ptrdiff_t>(i - block.First));
  --size_;
  for (std::size_t k = b + 1; k < blocks_.size(); ++k) --blocks_[k].First;
  // An emptied block is removed so that BlockOf never lands on a block with no entries.
  if (block.Entries.empty()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
}

void TRowEntries::ShiftFrom(std::size_t i, int delta) {
  if (i >= size_ || delta == 0) return;
  const std::size_t b = BlockOf(i);
  TBlock& block = blocks_[b];
  // Entries from i onward within the first block are changed one by one, because that block's
  // Delta also covers the entries before i. Later blocks only get their Delta changed.
  for (std::size_t k = i - block.First; k < block.Entries.size(); ++k)
    block.Entries[k] = Apply(block.Entries[k], delta);
  for (std::size_t k = b + 1; k < blocks_.size(); ++k) blocks_[k].Delta += delta;
}

std::size_t TRowEntries::LowerBound(int modelRow, std::size_t count) const {
  count = std::min(count, size_);
  std::size_t low = 0;
  std::size_t high = count;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    // Each probe costs a block search, so the whole search is O(log n · log blocks).
    if (ModelRow(mid) < modelRow)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace xr
