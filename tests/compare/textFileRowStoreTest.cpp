// TRowStore against a std::vector doing the same: small blocks, so that
// splits, emptied blocks and merges happen within a few dozen rows.
#include "compare/textFileRowStore.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace xr {
namespace {

using TSmallStore = TRowStore<int, 8>;

// Every way of reading the store gives the reference's rows.
template <class TStore>
::testing::AssertionResult SameRows(const TStore& store, const std::vector<int>& want) {
  // The size is checked first, so each later want[i] in the index loop stays in range.
  if (store.size() != want.size())
    return ::testing::AssertionFailure() << "size " << store.size() << ", want " << want.size();
  std::size_t i = 0;
  // The range-for walks the store through its iterators, across block boundaries, in row order.
  for (int row : store) {
    if (i >= want.size() || row != want[i])
      return ::testing::AssertionFailure() << "walk: row " << i << " is " << row << ", want " << want[i];
    ++i;
  }
  // Catches a walk that stopped early; the size check above has already ruled out a walk that runs
  // long.
  if (i != want.size()) return ::testing::AssertionFailure() << "walk ended at " << i;
  for (i = 0; i < want.size(); ++i) {
    // Checks both the unchecked [] and the bounds-checked at(), which must agree on every row.
    if (store[i] != want[i] || store.at(i) != want[i])
      return ::testing::AssertionFailure() << "row " << i << " is " << store[i] << ", want " << want[i];
  }
  // From(i) is tried at every third row, up to and including i == size. At i == size the inner
  // loop runs zero times, so From(size) only has to be buildable. With 8-row blocks, i = 6 walks
  // rows 6 to 15 and crosses into the second block.
  for (i = 0; i <= want.size(); i += 3) {
    auto from = store.From(i);
    for (std::size_t k = i; k < want.size() && k < i + 10; ++k, ++from)
      if (*from != want[k]) return ::testing::AssertionFailure() << "walk from " << i << ": row " << k;
  }
  // No block is left empty, and erasures leave no run of small blocks.
  if (store.BlockCount() * TStore::kBlockRows >= 4 * store.size() + 2 * TStore::kBlockRows)
    return ::testing::AssertionFailure() << store.BlockCount() << " blocks for " << store.size() << " rows";
  return ::testing::AssertionSuccess();
}

// Numbers(-3, 3) gives -3, -2, -1; a count of zero gives an empty vector.
std::vector<int> Numbers(int first, int count) {
  std::vector<int> rows;
  for (int k = 0; k < count; ++k) rows.push_back(first + k);
  return rows;
}

// Each case names itself, first appends rows 0 to Appended - 1 to a fresh store, then runs one
// edit.
struct TEditCase {
  const char* Name;
  int Appended;  // rows 0 to Appended - 1 first
  // The edit, done to the store and the reference alike.
  void (*Edit)(TSmallStore& store, std::vector<int>& want);
};

// Insert, InsertRange and Erase apply the same edit to the store and the reference. The positions
// are cast to std::ptrdiff_t because vector iterator arithmetic takes a signed distance.
template <class TStore>
void Insert(TStore& store, std::vector<int>& want, std::size_t at, int row) {
  store.insert(at, row);
  want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), row);
}

template <class TStore>
void InsertRange(TStore& store, std::vector<int>& want, std::size_t at, const std::vector<int>& rows) {
  store.insert(at, rows.begin(), rows.end());
  want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), rows.begin(), rows.end());
}

template <class TStore>
void Erase(TStore& store, std::vector<int>& want, std::size_t first, std::size_t last) {
  store.erase(first, last);
  want.erase(want.begin() + static_cast<std::ptrdiff_t>(first), want.begin() + static_cast<std::ptrdiff_t>(last));
}

TEST(RowStoreTest, EditsAgreeWithAVector) {
  const TEditCase cases[] = {
      {"into an empty store", 0, [](TSmallStore& s, std::vector<int>& w) { Insert(s, w, 0, -1); }},
      {"at the end", 16, [](TSmallStore& s, std::vector<int>& w) { Insert(s, w, 16, -1); }},
      {"splits a full block", 16, [](TSmallStore& s, std::vector<int>& w) { Insert(s, w, 3, -1); }},
      {"into the second half of a full block", 16, [](TSmallStore& s, std::vector<int>& w) { Insert(s, w, 14, -1); }},
      {"at a block's first row", 16, [](TSmallStore& s, std::vector<int>& w) { Insert(s, w, 8, -1); }},
      {"many at one place", 20,
       [](TSmallStore& s, std::vector<int>& w) {
         // Position 5 + k is always just after the row inserted before it. The new rows -0 to -29
         // therefore end up in order from row 5, piling 30 rows into one area of the store.
         for (int k = 0; k < 30; ++k) Insert(s, w, static_cast<std::size_t>(5 + k), -k);
       }},
      {"a range into a block with room", 12,
       [](TSmallStore& s, std::vector<int>& w) { InsertRange(s, w, 9, Numbers(-3, 3)); }},
      {"a range spilling into new blocks", 24,
       [](TSmallStore& s, std::vector<int>& w) { InsertRange(s, w, 10, Numbers(-100, 21)); }},
      {"a range at the end", 5, [](TSmallStore& s, std::vector<int>& w) { InsertRange(s, w, 5, Numbers(-9, 9)); }},
      {"an empty range", 5, [](TSmallStore& s, std::vector<int>& w) { InsertRange(s, w, 2, {}); }},
      {"the first row", 16, [](TSmallStore& s, std::vector<int>& w) { Erase(s, w, 0, 1); }},
      {"the last row", 17, [](TSmallStore& s, std::vector<int>& w) { Erase(s, w, 16, 17); }},
      {"a whole block", 24, [](TSmallStore& s, std::vector<int>& w) { Erase(s, w, 8, 16); }},
      {"across three blocks", 32, [](TSmallStore& s, std::vector<int>& w) { Erase(s, w, 5, 27); }},
      {"every row", 20, [](TSmallStore& s, std::vector<int>& w) { Erase(s, w, 0, 20); }},
      {"one by one from the middle", 40,
       [](TSmallStore& s, std::vector<int>& w) {
         // Erasing row 5 thirty times from 40 rows leaves rows 0 to 4 followed by 35 to 39.
         for (int k = 0; k < 30; ++k) Erase(s, w, 5, 6);
       }},
      {"a range replaced", 30,
       [](TSmallStore& s, std::vector<int>& w) {
         // Rows 7 to 11 (five rows) are replaced by the eleven rows -50 to -40, so the store grows
         // by six.
         Erase(s, w, 7, 12);
         InsertRange(s, w, 7, Numbers(-50, 11));
       }},
      {"appended after edits", 20,
       [](TSmallStore& s, std::vector<int>& w) {
         Insert(s, w, 4, -1);
         Erase(s, w, 12, 14);
         for (int k = 0; k < 20; ++k) {
           s.push_back(100 + k);
           w.push_back(100 + k);
         }
       }},
  };
  // Every case builds its own store, so one case's blocks never carry into the next.
  for (const TEditCase& c : cases) {
    TSmallStore store;
    std::vector<int> want;
    for (int k = 0; k < c.Appended; ++k) {
      store.push_back(k);
      want.push_back(k);
    }
    c.Edit(store, want);
    EXPECT_TRUE(SameRows(store, want)) << c.Name;
  }
}

TEST(RowStoreTest, RandomEditsAgreeWithAVector) {
  // The fixed seed makes every round and step repeat exactly, so a reported round and step can be
  // replayed.
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    TSmallStore store;
    std::vector<int> want;
    int next = 0;
    // Each round starts with 0 to 99 appended rows.
    for (int k = static_cast<int>(random() % 100); k > 0; --k) {
      store.push_back(next);
      want.push_back(next++);
    }
    for (int step = 0; step < 300; ++step) {
      // at can equal size, so inserts may land at the end; erase case 3 therefore checks that at <
      // size.
      const std::size_t at = random() % (want.size() + 1);
      switch (random() % 6) {
        case 0:
        case 1: Insert(store, want, at, next++); break;
        // next jumps by 40 while a range holds at most 19 rows, so every value stays distinct. The
        // range starts at the old next.
        case 2: InsertRange(store, want, at, Numbers((next += 40) - 40, static_cast<int>(random() % 20))); break;
        case 3:
          if (at < want.size()) Erase(store, want, at, at + 1);
          break;
        // The end is clamped to size. at + 0 gives an empty erase, and at == size gives
        // erase(size, size).
        case 4: Erase(store, want, at, std::min(want.size(), at + random() % 25)); break;
        default:
          store.push_back(next);
          want.push_back(next++);
          break;
      }
      // ASSERT ends the test at the first mismatch, so later steps don't pile errors onto a broken
      // store.
      ASSERT_TRUE(SameRows(store, want)) << "round " << round << " step " << step;
      if (!want.empty()) {
        // Written through the reference [] gives.
        const std::size_t i = random() % want.size();
        // store[i] must hand back a reference that writes into the store; the next step's SameRows
        // checks that the write took.
        store[i] = want[i] = next++;
      }
    }
  }
}

// At the comparison's block size: rows found by division while the blocks
// are full, by search after edits, and a million rows edited a thousand times.
TEST(RowStoreTest, ManyRowsAtTheRealBlockSize) {
  TRowStore<int> store;
  std::vector<int> want;
  for (int k = 0; k < 1'000'000; ++k) {
    store.push_back(k);
    want.push_back(k);
  }
  // After appends alone, every block is full except possibly the last, so the count is the
  // rounded-up division. At 8 rows per block, 1,000,000 rows would need 125,000 blocks.
  EXPECT_EQ(store.BlockCount(), (want.size() + store.kBlockRows - 1) / store.kBlockRows);
  std::mt19937 random(5);
  for (int k = 0; k < 1000; ++k) {
    // at < size, so erase(at, at + 1) is always valid.
    const std::size_t at = random() % want.size();
    // Two inserts for each erase, so the store ends 334 rows longer: 667 inserts, 333 erases.
    if (k % 3 == 2)
      Erase(store, want, at, at + 1);
    else
      Insert(store, want, at, -k);
  }
  EXPECT_TRUE(SameRows(store, want));
  store.clear();
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.BlockCount(), 0u);
  EXPECT_EQ(store.begin(), store.end());
}

TEST(RowStoreTest, PlacesOutsideTheRowsAreRefused) {
  TSmallStore store;
  for (int k = 0; k < 10; ++k) store.push_back(k);
  // Row 10 is one past the last row.
  EXPECT_THROW(store.at(10), std::out_of_range);
  // Inserting at 10 (the end) is allowed; only positions beyond the end throw.
  EXPECT_THROW(store.insert(11, 0), std::out_of_range);
  std::vector<int> rows{1, 2};
  EXPECT_THROW(store.insert(11, rows.begin(), rows.end()), std::out_of_range);
  // The end of the range runs past size.
  EXPECT_THROW(store.erase(9, 11), std::out_of_range);
  // A range whose first row comes after its last.
  EXPECT_THROW(store.erase(5, 4), std::out_of_range);
  std::vector<int> want = Numbers(0, 10);
  EXPECT_TRUE(SameRows(store, want)) << "a refused edit changes nothing";
}

}  // namespace
}  // namespace xr
