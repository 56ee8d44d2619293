// TRowStore: the display rows of a comparison, millions of them, in the
// order they are shown.
//
// The rows live in blocks of at most BlockRows rows, each block knowing the
// row number of its first row. An edit that inserts or removes a row moves
// the rows of one block and renumbers the blocks after it, instead of
// moving every later row (a paste of a thousand lines into millions of rows
// would move gigabytes). A full block is split in two halves; a block left
// empty is dropped, and one left small is merged with a neighbour.
//
// A comparison fills the store by appending, which keeps every block but
// the last full: row i is then in block i / BlockRows, found without a
// search. After an edit only the rows up to the first block that is not full
// are found that way; the others by a binary search over the blocks' first
// row numbers.
//
// A row costs its own size: a block reserves BlockRows rows when appending
// starts it, so apart from the block being filled and the halves of split
// blocks there is no spare capacity.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace xr {

template <class T, std::size_t BlockRows = 4096>
class TRowStore {
  static_assert(BlockRows >= 4 && (BlockRows & (BlockRows - 1)) == 0, "blocks of a power of two rows");

  struct TBlock {
    std::vector<T> Rows;  // never empty
  };

 public:
  static constexpr std::size_t kBlockRows = BlockRows;

  // Walks the rows in order, a block at a time.
  template <bool Const>
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    using TBlocks = std::conditional_t<Const, const std::vector<TBlock>, std::vector<TBlock>>;

    TIterator() = default;
    TIterator(TBlocks* blocks, std::size_t block, std::size_t offset)
        : blocks_(blocks), block_(block), offset_(offset) {}
    reference operator*() const { return (*blocks_)[block_].Rows[offset_]; }
    pointer operator->() const { return &**this; }
    TIterator& operator++() {
      if (++offset_ == (*blocks_)[block_].Rows.size()) {
        ++block_;
        offset_ = 0;
      }
      return *this;
    }
    TIterator operator++(int) {
      TIterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const TIterator& other) const { return block_ == other.block_ && offset_ == other.offset_; }

   private:
    TBlocks* blocks_ = nullptr;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
  };
  using iterator = TIterator<false>;
  using const_iterator = TIterator<true>;

  iterator begin() { return {&blocks_, 0, 0}; }
  iterator end() { return {&blocks_, blocks_.size(), 0}; }
  const_iterator begin() const { return {&blocks_, 0, 0}; }
  const_iterator end() const { return {&blocks_, blocks_.size(), 0}; }
  // The rows from row i on.
  iterator From(std::size_t i) {
    if (i >= size_) return end();
    const auto [block, offset] = Find(i);
    return {&blocks_, block, offset};
  }
  const_iterator From(std::size_t i) const {
    if (i >= size_) return end();
    const auto [block, offset] = Find(i);
    return {&blocks_, block, offset};
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t BlockCount() const { return blocks_.size(); }

  T& operator[](std::size_t i) {
    const auto [block, offset] = Find(i);
    return blocks_[block].Rows[offset];
  }
  const T& operator[](std::size_t i) const {
    const auto [block, offset] = Find(i);
    return blocks_[block].Rows[offset];
  }
  T& at(std::size_t i) {
    Check(i);
    return (*this)[i];
  }
  const T& at(std::size_t i) const {
    Check(i);
    return (*this)[i];
  }

  void push_back(const T& row) {
    if (blocks_.empty() || blocks_.back().Rows.size() == BlockRows) {
      TBlock& block = blocks_.emplace_back();
      block.Rows.reserve(BlockRows);
      starts_.push_back(size_);
    }
    blocks_.back().Rows.push_back(row);
    // Appending keeps the rows found by division so when they were all.
    if (direct_ == size_) ++direct_;
    ++size_;
  }

  // Inserts row in front of row i (at the end for size()).
  void insert(std::size_t i, const T& row) {
    if (i >= size_) {
      if (i > size_) throw std::out_of_range("row store insert");
      push_back(row);
      return;
    }
    auto [block, offset] = Find(i);
    if (offset == 0 && block > 0 && blocks_[block - 1].Rows.size() < BlockRows) {
      // At a block's first row: the end of the block above, when it has room.
      --block;
      offset = blocks_[block].Rows.size();
    } else if (blocks_[block].Rows.size() == BlockRows) {
      Split(block);
      const std::size_t kept = blocks_[block].Rows.size();
      if (offset > kept) {
        offset -= kept;
        ++block;
      }
    }
    std::vector<T>& rows = blocks_[block].Rows;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(offset), row);
    ++size_;
    Renumber(block + 1);
  }

  // Inserts the rows first to last in front of row i (at the end for size()).
  template <class TInput>
  void insert(std::size_t i, TInput first, TInput last) {
    if (i > size_) throw std::out_of_range("row store insert");
    if (first == last) return;
    if (i == size_) {
      for (; first != last; ++first) push_back(*first);
      return;
    }
    const auto [block, offset] = Find(i);
    std::vector<T>& rows = blocks_[block].Rows;
    const auto count = static_cast<std::size_t>(std::distance(first, last));
    if (rows.size() + count <= BlockRows) {
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(offset), first, last);
      size_ += count;
      Renumber(block + 1);
      return;
    }
    // The new rows and the block's rows after them fill the block and as
    // many full blocks after it as they need.
    std::vector<T> moved(first, last);
    moved.insert(moved.end(), rows.begin() + static_cast<std::ptrdiff_t>(offset), rows.end());
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(offset), rows.end());
    std::size_t taken = std::min(BlockRows - rows.size(), moved.size());
    rows.insert(rows.end(), moved.begin(), moved.begin() + static_cast<std::ptrdiff_t>(taken));
    std::vector<TBlock> added;
    while (taken < moved.size()) {
      const std::size_t n = std::min(BlockRows, moved.size() - taken);
      TBlock& next = added.emplace_back();
      next.Rows.assign(moved.begin() + static_cast<std::ptrdiff_t>(taken),
                       moved.begin() + static_cast<std::ptrdiff_t>(taken + n));
      taken += n;
    }
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block + 1), std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    size_ += count;
    // The last new block may be small, beside a small one.
    MergeSmall(block + added.size(), block + added.size());
    Renumber(block + 1);
  }

  void erase(std::size_t i) { erase(i, i + 1); }

  // Removes rows first to last - 1.
  void erase(std::size_t first, std::size_t last) {
    if (first > last || last > size_) throw std::out_of_range("row store erase");
    if (first == last) return;
    auto [block, offset] = Find(first);
    std::size_t left = last - first;
    for (std::size_t k = block; left > 0; ++k) {
      std::vector<T>& rows = blocks_[k].Rows;
      const std::size_t n = std::min(left, rows.size() - offset);
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(offset),
                 rows.begin() + static_cast<std::ptrdiff_t>(offset + n));
      left -= n;
      offset = 0;
    }
    size_ -= last - first;
    // Blocks left empty go; a small one left beside another joins it.
    blocks_.erase(std::remove_if(blocks_.begin() + static_cast<std::ptrdiff_t>(block), blocks_.end(),
                                 [](const TBlock& b) { return b.Rows.empty(); }),
                  blocks_.end());
    // The blocks that lost rows are now the ones at block and block + 1.
    const std::size_t above = block > 0 ? block - 1 : 0;
    MergeSmall(above, block + 1);
    Renumber(above);
  }

  // Removes every row and lets go of the memory.
  void clear() {
    std::vector<TBlock>().swap(blocks_);
    std::vector<std::size_t>().swap(starts_);
    size_ = 0;
    direct_ = 0;
  }

 private:
  void Check(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("row store index");
  }

  // The block and the offset in it of row i < size().
  std::pair<std::size_t, std::size_t> Find(std::size_t i) const {
    if (i < direct_) return {i / BlockRows, i % BlockRows};
    // The last block starting at i or before, among those from the block of
    // direct_ on (the ones before keep their places). A search without
    // branches over the compact copy of the starts: an edited store of
    // millions of rows is read at random places by views and reports.
    const std::size_t* base = starts_.data() + direct_ / BlockRows;
    std::size_t n = starts_.size() - direct_ / BlockRows;
    while (n > 1) {
      const std::size_t half = n / 2;
      base = base[half] <= i ? base + half : base;
      n -= half;
    }
    return {static_cast<std::size_t>(base - starts_.data()), i - *base};
  }

  // Moves the second half of a full block into a new block after it.
  void Split(std::size_t block) {
    std::vector<T>& rows = blocks_[block].Rows;
    const std::size_t half = rows.size() / 2;
    TBlock next;
    next.Rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(half), rows.end());
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(half), rows.end());
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block + 1), starts_[block] + half);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block + 1), std::move(next));
  }

  // Joins each block from first to last with the next while together they
  // fill at most half a block: any two neighbours then hold more than half a
  // block, so erasures leave no long run of nearly empty blocks.
  void MergeSmall(std::size_t first, std::size_t last) {
    for (std::size_t k = first; k <= last && k + 1 < blocks_.size();) {
      std::vector<T>& rows = blocks_[k].Rows;
      std::vector<T>& next = blocks_[k + 1].Rows;
      if (rows.size() + next.size() > BlockRows / 2) {
        ++k;
        continue;
      }
      rows.insert(rows.end(), next.begin(), next.end());
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
  }

  // Gives the blocks from block on their first row numbers, and finds how
  // many rows division reaches: those up to the end of the first block that
  // is not full.
  void Renumber(std::size_t block) {
    // The blocks before block kept their places, and so their starts.
    std::size_t start = block == 0 ? 0 : starts_[block - 1] + blocks_[block - 1].Rows.size();
    starts_.resize(blocks_.size());
    for (std::size_t k = block; k < blocks_.size(); ++k) {
      starts_[k] = start;
      start += blocks_[k].Rows.size();
    }
    direct_ = size_;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
      if (blocks_[k].Rows.size() != BlockRows) {
        direct_ = starts_[k] + blocks_[k].Rows.size();
        break;
      }
    }
  }

  std::vector<TBlock> blocks_;
  std::vector<std::size_t> starts_;  // per block: the row number of its first row
  std::size_t size_ = 0;
  std::size_t direct_ = 0;  // rows 0 to direct_ - 1 are in block i / BlockRows
};

}  // namespace xr
