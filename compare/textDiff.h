// Shortest edit script between two sequences: E. W. Myers, "An O(ND)
// Difference Algorithm and Its Variations", Algorithmica 1 (1986), in its
// linear-space form (forward and reverse searches meeting in a middle snake,
// solved recursively on both halves), after stripping the common prefix and
// suffix.
//
// The result is a list of change records in increasing order of X and Y.
// Runs of insertions and deletions at the same place are paired into
// modifications (one element replaced by one element), with the surplus
// left as an insertion or a deletion.
//
// Threads: Execute runs on the calling thread. Cancel() may be called from
// any thread; the search sees it at the start of each pass and fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace xr {

enum TChangeKind : std::int32_t {
  ckAdd = 0,     // elements of the second sequence inserted
  ckDelete = 1,  // elements of the first sequence removed
  ckModify = 2,  // elements of the first replaced one for one by the second's
};

struct TChangeRec {
  std::int32_t Kind;
  std::int32_t X;      // index in the first sequence
  std::int32_t Y;      // index in the second sequence; 0 for a deletion
  std::int32_t Range;  // number of elements

  friend bool operator==(const TChangeRec&, const TChangeRec&) = default;
};

template <typename T>
class TDiff {
 public:
  // Longest input the diagonal vectors can address.
  static constexpr std::int32_t kMaxElements = 16777215;

  // Returns false, with no changes, when a non-empty sequence has no storage,
  // an input is longer than kMaxElements or the search was cancelled.
  bool Execute(const T* first, std::int32_t n, const T* second, std::int32_t m);

  int ChangeCount() const { return static_cast<int>(changes_.size()); }
  const TChangeRec& Changes(int index) const { return changes_[static_cast<std::size_t>(index)]; }
  const std::vector<TChangeRec>& ChangeList() const { return changes_; }

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  bool Chunk(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1);
  void AddInsertion(std::int32_t x, std::int32_t y);
  void AddDeletion(std::int32_t x);
  void Push(std::optional<TChangeRec>& rec);

  std::int32_t& V(std::int32_t k) { return forward_[static_cast<std::size_t>(k + offset_)]; }
  std::int32_t& R(std::int32_t k) { return reverse_[static_cast<std::size_t>(k + offset_)]; }

  const T* a_ = nullptr;
  const T* b_ = nullptr;
  std::int32_t max_ = 0;
  std::int32_t offset_ = 0;
  std::vector<std::int32_t> forward_;
  std::vector<std::int32_t> reverse_;
  std::atomic<bool> cancelled_{false};

  std::vector<TChangeRec> changes_;
  std::optional<TChangeRec> lastAdd_;
  std::optional<TChangeRec> lastDel_;
  std::optional<TChangeRec> lastMod_;
};

extern template class TDiff<std::uint32_t>;
extern template class TDiff<std::int32_t>;
extern template class TDiff<char16_t>;

}  // namespace xr
