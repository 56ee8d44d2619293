// TRowEntries: the entries of the comparison lists, one per listed row, each
// the model row it shows and two flags (TRowEntry). Model rows only grow
// down the list, so a model row is found by binary search.
//
// An edit inserts or removes one model row, which moves every later entry's
// model row by one. Done entry by entry that costs a pass over millions of
// rows per edit (and a paste of a thousand lines a thousand passes). Here the
// entries live in blocks of at most kBlock entries; each block keeps the
// list row of its first entry and a lazy delta added to the model rows it
// holds, so an insertion or removal touches one block's entries and the
// small bookkeeping of the blocks after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xr {

// One list row: the model row it shows and two flags.
using TRowEntry = std::uint32_t;
inline constexpr TRowEntry kEntryModelRow = 0x3FFFFFFFu;
inline constexpr TRowEntry kEntryGapAbove = 1u << 30;
inline constexpr TRowEntry kEntrySectionStart = 1u << 31;
inline constexpr TRowEntry MakeRowEntry(bool sectionStart, bool gapAbove, int modelRow) {
  return (static_cast<TRowEntry>(modelRow) & kEntryModelRow) | (gapAbove ? kEntryGapAbove : 0u) |
         (sectionStart ? kEntrySectionStart : 0u);
}

class TRowEntries {
 public:
  static constexpr std::size_t kBlock = 2048;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // The entry of list row i with its model row made current.
  TRowEntry operator[](std::size_t i) const;
  int ModelRow(std::size_t i) const { return static_cast<int>((*this)[i] & kEntryModelRow); }
  void push_back(TRowEntry entry);
  // Inserts at list row i; the model rows of the entries after it are left
  // as they are (ShiftFrom changes them).
  void Insert(std::size_t i, TRowEntry entry);
  void Erase(std::size_t i);
  // Adds delta to the model row of entries i to the end.
  void ShiftFrom(std::size_t i, int delta);
  // The first list row whose model row is modelRow or later, among the first
  // count rows; count when none.
  std::size_t LowerBound(int modelRow, std::size_t count) const;

 private:
  struct TBlock {
    std::size_t First = 0;   // list row of its first entry
    std::int64_t Delta = 0;  // added to every model row it holds
    std::vector<TRowEntry> Entries;
  };
  static TRowEntry Apply(TRowEntry entry, std::int64_t delta) {
    const std::int64_t row = static_cast<std::int64_t>(entry & kEntryModelRow) + delta;
    return (entry & ~kEntryModelRow) | (static_cast<TRowEntry>(row) & kEntryModelRow);
  }
  // The block holding list row i (i < size_), found by binary search.
  std::size_t BlockOf(std::size_t i) const;
  void Split(std::size_t b);

  std::vector<TBlock> blocks_;
  std::size_t size_ = 0;
};

}  // namespace xr
