/*
 * Finds the changes between two sequences. Execute trims the common prefix and suffix, sizes the
 * diagonal vectors V and R, and hands the middle to Chunk. Chunk alternates forward and reverse
 * passes until they overlap in a middle snake, then recurses on both sides of it. The recursion
 * reports each inserted or deleted element, left to right, to AddInsertion and AddDeletion. These
 * hold one pending record of each kind plus a pending modification, and a record reaches changes_
 * only when its run breaks.
 */
#include "compare/textDiff.h"

#include <algorithm>

namespace xr {

template <typename T>
bool TDiff<T>::Execute(const T* first, std::int32_t n, const T* second, std::int32_t m) {
  changes_.clear();
  lastAdd_.reset();
  lastDel_.reset();
  lastMod_.reset();
  cancelled_.store(false, std::memory_order_relaxed);
  // An empty sequence may come without storage (an empty vector's data()).
  if ((first == nullptr && n != 0) || (second == nullptr && m != 0)) return false;
  if (n < 0 || m < 0 || n > kMaxElements || m > kMaxElements) return false;

  a_ = first;
  b_ = second;

  std::int32_t p = 0;
  while (p < n && p < m && first[p] == second[p]) ++p;
  std::int32_t n1 = n;
  std::int32_t m1 = m;
  while (n1 > p && m1 > p && first[n1 - 1] == second[m1 - 1]) {
    --n1;
    --m1;
  }
  // Nothing differs after trimming: for "abc" against "abc", p is 3 and n1 and m1 are 3, so the
  // result is true with no changes.
  if (n1 == p && m1 == p) return true;

  max_ = std::max(n, m);
  // One spare slot at each end: the boundary seeds at -m-1 and n stay inside
  // the vectors whatever the chunk.
  offset_ = max_ + 1;
  forward_.assign(static_cast<std::size_t>(2 * max_ + 3), 0);
  reverse_.assign(static_cast<std::size_t>(2 * max_ + 3), 0);

  const bool ok = Chunk(p, n1, p, m1);

  // Assigning empty vectors frees their storage rather than only clearing it.
  forward_ = {};
  reverse_ = {};
  // The modification goes first because the pending insertion or deletion was moved past the
  // elements it paired. The second Push of lastMod_ then finds it already reset.
  Push(lastMod_);
  Push(lastAdd_);
  Push(lastMod_);
  Push(lastDel_);
  // A cancelled search, or one that ran out of passes, leaves only partial records, so they are
  // dropped.
  if (!ok) {
    changes_.clear();
    return false;
  }
  return true;
}

template <typename T>
bool TDiff<T>::Chunk(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
  if (a0 == a1) {
    for (std::int32_t y = b0; y < b1; ++y) AddInsertion(a0, y);
    return true;
  }
  if (b0 == b1) {
    for (std::int32_t x = a0; x < a1; ++x) AddDeletion(x);
    return true;
  }

  const std::int32_t n = a1 - a0;
  const std::int32_t m = b1 - b0;
  const std::int32_t delta = n - m;
  // With an odd delta the paths can first overlap during a forward pass, and with an even delta
  // during a reverse pass. Each pass checks only in its own case.
  const bool oddDelta = (delta & 1) != 0;
  // y for the cell of diagonal k at x.
  const auto yOf = [&](std::int32_t x, std::int32_t k) { return x - a0 - k + b0; };

  V(0) = a0;
  R(delta) = a1;
  V(n) = a1;
  R(n) = a1;
  // Diagonal -m-1 lies outside the chunk; seeding it keeps every read at the
  // lower boundary on a defined value, whichever sequence is longer.
  V(-m - 1) = a0;
  R(-m - 1) = a0;

  for (std::int32_t d = 1; d <= max_ && !Cancelled(); ++d) {
    // Forward search.
    std::int32_t k = -d;
    // Skips diagonals below -m in steps of 2, which keeps k's parity. For m = 2 and d = 5, k goes
    // from -5 to -1.
    if (k < -m) k += ((-m - k + 1) / 2) * 2;
    for (const std::int32_t kEnd = std::min(d, n - 1); k <= kEnd; k += 2) {
      // Takes the diagonal above (an insertion, x unchanged) or the one below plus one (a
      // deletion), whichever reached further.
      std::int32_t x = (k == -d || (k < d && V(k - 1) < V(k + 1))) ? V(k + 1) : V(k - 1) + 1;
      std::int32_t y = yOf(x, k);
      while (x < a1 && y < b1 && a_[x] == b_[y]) {
        ++x;
        ++y;
      }
      V(k) = x;
      if (oddDelta && delta - d < k && k < delta + d && V(k) >= R(k)) {
        std::int32_t xs = x;
        std::int32_t ys = y;
        while (xs > a0 && ys > b0 && a_[xs - 1] == b_[ys - 1]) {
          --xs;
          --ys;
        }
        // Walks back along the snake to its start, so that the left half ends where the matching
        // run begins.
        return Chunk(a0, xs, b0, ys) && Chunk(x, a1, y, b1);
      }
    }

    // Reverse search.
    k = delta - d;
    if (k < -m) k += ((-m - k + 1) / 2) * 2;
    for (const std::int32_t kEnd = std::min(delta + d, n - 1); k <= kEnd; k += 2) {
      std::int32_t x = (k == delta + d || (k > delta - d && R(k - 1) < R(k + 1))) ? R(k - 1) : R(k + 1) - 1;
      std::int32_t y = yOf(x, k);
      while (x > a0 && y > b0 && a_[x - 1] == b_[y - 1]) {
        --x;
        --y;
      }
      R(k) = x;
      if (!oddDelta && -d <= k && k <= d && V(k) >= R(k)) {
        // A 1-by-1 chunk with no match becomes an insertion then a deletion at a0, which
        // AddDeletion pairs into one modification.
        if (n == 1 && m == 1) {
          AddInsertion(a0, b0);
          AddDeletion(a0);
          return true;
        }
        if (!Chunk(a0, x, b0, y)) return false;
        std::int32_t xe = x;
        std::int32_t ye = y;
        while (xe < a1 && ye < b1 && a_[xe] == b_[ye]) {
          ++xe;
          ++ye;
        }
        return Chunk(xe, a1, ye, b1);
      }
    }
  }
  return false;
}

template <typename T>
void TDiff<T>::Push(std::optional<TChangeRec>& rec) {
  if (rec) {
    changes_.push_back(*rec);
    rec.reset();
  }
}

template <typename T>
void TDiff<T>::AddInsertion(std::int32_t x, std::int32_t y) {
  if (lastAdd_) {
    // Only an insertion at the same X that continues the run in Y extends it.
    if (x == lastAdd_->X && y == lastAdd_->Y + lastAdd_->Range) {
      ++lastAdd_->Range;
      return;
    }
    Push(lastMod_);
    Push(lastAdd_);
  } else if (lastDel_) {
    // An insertion at the pending deletion's position replaces that deletion's first element: the
    // deletion shrinks from its front.
    if (x == lastDel_->X) {
      // Pairs with the first pending deleted element.
      if (lastMod_ && lastMod_->X + lastMod_->Range - 1 == x && lastMod_->Y + lastMod_->Range - 1 == y) {
        ++lastMod_->Range;
      } else {
        Push(lastMod_);
        lastMod_ = TChangeRec{ckModify, x, y, 1};
      }
      ++lastDel_->X;
      if (--lastDel_->Range == 0) lastDel_.reset();
      return;
    }
    Push(lastMod_);
    Push(lastDel_);
  }
  lastAdd_ = TChangeRec{ckAdd, x, y, 1};
}

template <typename T>
void TDiff<T>::AddDeletion(std::int32_t x) {
  if (lastDel_) {
    if (x == lastDel_->X + lastDel_->Range) {
      ++lastDel_->Range;
      return;
    }
    Push(lastMod_);
    Push(lastDel_);
  } else if (lastAdd_) {
    if (x == lastAdd_->X) {
      // Pairs with the first pending inserted element.
      if (lastMod_ && lastMod_->X + lastMod_->Range == x) {
        ++lastMod_->Range;
      } else {
        Push(lastMod_);
        lastMod_ = TChangeRec{ckModify, x, lastAdd_->Y, 1};
      }
      ++lastAdd_->X;
      ++lastAdd_->Y;
      if (--lastAdd_->Range == 0) lastAdd_.reset();
      return;
    }
    Push(lastMod_);
    Push(lastAdd_);
  }
  lastDel_ = TChangeRec{ckDelete, x, 0, 1};
}

// Instantiates the three element types the header declares extern.
template class TDiff<std::uint32_t>;
template class TDiff<std::int32_t>;
template class TDiff<char16_t>;

}  // namespace xr
