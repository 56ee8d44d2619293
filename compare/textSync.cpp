#include "compare/textSync.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compare/textDiff.h"
#include "rules/ruleBase.h"
#include "text/textLines.h"
#include "text/textSegments.h"

namespace xr {

TTextSync::~TTextSync() = default;

void TTextSync::Emit(int left, int count, int right) {
  if (count > 0 && !Cancelled() && OnRows) OnRows(*this, left, count, right);
}

namespace {

// Run search: what one line adds to a run's score besides its weight.
constexpr int kRunImportantBonus = 50;
constexpr int kRunUnimportantBonus = 30;
// A matching stretch followed after a good-enough run is emitted once it is
// longer than this, so the display fills while a long equal tail is walked.
constexpr int kMaxRunPiece = 500;
// Lines emitted at once when only one side has lines left.
constexpr int kOneSidedPiece = 200;

// Gap alignment scores.
constexpr std::int64_t kAloneScore = -75;         // one line without a partner
constexpr std::int64_t kNeverPairScore = -5000;   // mismatches must never be paired
constexpr std::int64_t kFlatMismatchScore = -73;  // similar lines do not attract
constexpr int kSimilarityCutoff = 28;             // histogram distance from which
constexpr std::int64_t kDissimilarScore = -113;   // every pair scores the same

// Gap table directions: a left line alone, a right line alone, a pair.
constexpr std::uint8_t dNone = 0;
constexpr std::uint8_t dVertical = 1;
constexpr std::uint8_t dHorizontal = 2;
constexpr std::uint8_t dDiagonal = 3;

// The pair score of two lines whose histograms are distance apart:
// max(-4 * distance - 1, -113).
std::int64_t ScoreOfDistance(int distance) {
  return std::max(-4 * static_cast<std::int64_t>(distance) - 1, kDissimilarScore);
}

// The low-byte histogram of one line, as the gap alignment's similarity score
// needs it: the distance of two lines is the sum of absolute differences of
// their 256 counts, and only whether it stays below 28 and by how much
// matters. Counts are kept in bytes, saturated at 255, so that a distance is
// a few SAD instructions; saturating never increases a difference, so that
// sum is a lower bound, exact unless a count passed 255 (Big). Text is mostly
// printable ASCII, so each line keeps bins 0x20 to 0x7F in a compact record
// of two cache lines, with the sum of its other bins (Outside); the full 256
// bins, and the exact counts of a Big line, live in a side table for the few
// lines that need them. Coarse folds the bins into 16 (byte & 15), again
// saturated: a cheaper lower bound tried first.
struct alignas(16) TLineHistogram {
  std::uint8_t Coarse[16];
  std::uint8_t Printable[96];  // bins 0x20 to 0x7F
  std::int32_t Total = 0;      // units counted
  std::int32_t Outside = 0;    // the saturated bins outside 0x20 to 0x7F, summed
  std::int32_t Full = -1;      // its full record when Outside > 0 or Big, else -1
  std::int32_t Reserved = 0;
};
static_assert(sizeof(TLineHistogram) == 128, "two cache lines per line");

struct alignas(16) TFullHistogram {
  std::uint8_t Bins[256]{};  // saturated
  bool Big = false;          // a count passed 255: Exact holds the counts
  std::array<std::uint16_t, 256> Exact{};
};

constexpr int kPrintableFirst = 0x20;

// Sum of absolute differences of n bytes, n a multiple of 16, both 16-byte
// aligned.
template <int n>
int Sad(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int i = 0; i < n; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(a + i)),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(b + i))));
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum;
#endif
}

// Builds the histogram of a line: the low bytes of its important characters,
// or of its layout when it has none. A missing record counts as an empty line.
void BuildHistogram(const TLineRecord* record, TLineHistogram& histogram, std::vector<TFullHistogram>& full) {
  const char16_t* units = nullptr;
  int length = 0;
  if (record != nullptr) {
    if (record->ImportantLength > 0) {
      units = record->Important();
      length = record->ImportantLength;
    } else {
      units = record->Layout();
      length = record->LayoutLength;
    }
  }
  if (length <= 255) {
    // No count can pass 255, not even a coarse one (the sum of 16 bins is
    // at most the length): nothing saturates, so the units are counted
    // straight into the record, without a pass over all 256 bins.
    std::fill(std::begin(histogram.Coarse), std::end(histogram.Coarse), std::uint8_t{0});
    std::fill(std::begin(histogram.Printable), std::end(histogram.Printable), std::uint8_t{0});
    int outside = 0;
    for (int i = 0; i < length; ++i) {
      const unsigned b = units[i] & 0xFFu;
      ++histogram.Coarse[b & 15u];
      const unsigned printable = b - kPrintableFirst;
      if (printable < 96)
        ++histogram.Printable[printable];
      else
        ++outside;
    }
    histogram.Total = length;
    histogram.Outside = outside;
    histogram.Full = -1;
    if (outside > 0) {
      histogram.Full = static_cast<int>(full.size());
      TFullHistogram& record = full.emplace_back();
      for (int i = 0; i < length; ++i) ++record.Bins[units[i] & 0xFFu];
    }
    return;
  }
  std::array<std::uint16_t, 256> counts{};
  for (int i = 0; i < length; ++i) ++counts[units[i] & 0xFFu];
  std::array<int, 16> coarse{};
  bool big = false;
  int outside = 0;
  for (int b = 0; b < 256; ++b) {
    const int count = counts[static_cast<std::size_t>(b)];
    coarse[static_cast<std::size_t>(b & 15)] += count;
    big = big || count > 255;
    if (b < kPrintableFirst || b >= kPrintableFirst + 96) outside += std::min(count, 255);
  }
  for (int b = 0; b < 16; ++b)
    histogram.Coarse[b] = static_cast<std::uint8_t>(std::min(coarse[static_cast<std::size_t>(b)], 255));
  for (int b = 0; b < 96; ++b)
    histogram.Printable[b] =
        static_cast<std::uint8_t>(std::min<int>(counts[static_cast<std::size_t>(b + kPrintableFirst)], 255));
  histogram.Total = length;
  histogram.Outside = outside;
  histogram.Full = -1;
  if (outside > 0 || big) {
    histogram.Full = static_cast<int>(full.size());
    TFullHistogram& record = full.emplace_back();
    for (int b = 0; b < 256; ++b)
      record.Bins[b] = static_cast<std::uint8_t>(std::min<int>(counts[static_cast<std::size_t>(b)], 255));
    record.Big = big;
    if (big) record.Exact = counts;
  }
}

// The count of bin b of a line.
int CountOf(const TLineHistogram& line, const TFullHistogram* full, int b) {
  if (full != nullptr) return full->Big ? full->Exact[static_cast<std::size_t>(b)] : full->Bins[b];
  return b >= kPrintableFirst && b < kPrintableFirst + 96 ? line.Printable[b - kPrintableFirst] : 0;
}

// The histogram distance of two lines, or any value >= kSimilarityCutoff once
// it is known to reach it.
int HistogramDistance(const TLineHistogram& a, const TLineHistogram& b, const std::vector<TFullHistogram>& full) {
  // The common case, printable text on both sides, costs six SADs and no
  // branch that depends on the text: cheaper than any early exit.
  if (a.Full < 0 && b.Full < 0) return Sad<96>(a.Printable, b.Printable);
  // Every unit of the longer line beyond the shorter one's count is unmatched.
  if (std::abs(a.Total - b.Total) >= kSimilarityCutoff) return kSimilarityCutoff;
  if (Sad<16>(a.Coarse, b.Coarse) >= kSimilarityCutoff) return kSimilarityCutoff;
  const TFullHistogram* fa = a.Full >= 0 ? &full[static_cast<std::size_t>(a.Full)] : nullptr;
  const TFullHistogram* fb = b.Full >= 0 ? &full[static_cast<std::size_t>(b.Full)] : nullptr;
  // Outside the printable bins a line without a full record has nothing.
  const int sad = fa != nullptr && fb != nullptr ? Sad<256>(fa->Bins, fb->Bins)
                                                 : Sad<96>(a.Printable, b.Printable) + a.Outside + b.Outside;
  if (sad >= kSimilarityCutoff || !((fa != nullptr && fa->Big) || (fb != nullptr && fb->Big))) return sad;
  int sum = 0;
  for (int i = 0; i < 256 && sum < kSimilarityCutoff; ++i) sum += std::abs(CountOf(a, fa, i) - CountOf(b, fb, i));
  return sum;
}

// The facts of one side's lines from a window's first line on, copied out of
// the store as the window first needs them, so that the inner loops read
// plain arrays.
struct TSideLines {
  TLineList* List = nullptr;
  int Last = 0;  // the range's last line; kUnknownLast reads to the store's end
  int Base = 0;  // the line of entry 0
  std::vector<std::uint32_t> Hash;
  std::vector<std::int32_t> RunScore;  // Weight + 50, or + 30 without important text
  std::vector<std::int32_t> Weight;
  std::vector<std::uint16_t> LayoutLength;
  bool Ended = false;  // the line after the fetched ones is not there

  void Reset(int base) {
    Base = base;
    Hash.clear();
    RunScore.clear();
    Weight.clear();
    LayoutLength.clear();
    Ended = false;
  }
  int Known() const { return static_cast<int>(Hash.size()); }
  // Whether entry i exists, fetching up to it.
  bool Ensure(int i) { return i < Known() || FetchUpTo(i); }
  bool FetchUpTo(int i) {
    while (Known() <= i) {
      if (Ended) return false;
      const std::int64_t line = std::int64_t{Base} + Known();
      if (line > Last || !List->HasLine(static_cast<int>(line))) {
        Ended = true;
        return false;
      }
      // Every line read already is there, as HasLine would say of each: the
      // rest of the line's chunk is taken at once, as far as the range goes.
      const LineInfo* span = nullptr;
      int got = List->InfoSpan(static_cast<int>(line), span);
      if (got <= 0) {
        Single = List->Info(static_cast<int>(line));
        span = &Single;
        got = 1;
      }
      got = static_cast<int>(std::min<std::int64_t>(got, Last - line + 1));
      for (int k = 0; k < got; ++k) {
        const LineInfo& info = span[k];
        Hash.push_back(info.Hash);
        RunScore.push_back(info.Weight + (info.ImportantLength > 0 ? kRunImportantBonus : kRunUnimportantBonus));
        Weight.push_back(info.Weight);
        LayoutLength.push_back(info.LayoutLength);
      }
    }
    return true;
  }
  LineInfo Single;  // a store without spans answers line by line
  std::size_t At(int line) const { return static_cast<std::size_t>(line - Base); }
};

// For the run search: the window's lines of each side by key (a line's hash,
// or the hashes of a line and the next one), newest first. Slots live for one
// window; a generation number empties the table at once.
template <typename TKey>
class TKeyIndex {
 public:
  struct TSlot {
    TKey Key = 0;
    std::uint32_t Generation = 0;
    std::int32_t NewestLeft = -1;
    std::int32_t NewestRight = -1;
  };

  // Makes room for at most entries different keys, at most half full.
  void Reset(int entries) {
    int bits = 6;
    while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(entries)) ++bits;
    if (slots_.size() < (std::size_t{1} << bits) || ++generation_ == 0) {
      slots_.assign(std::size_t{1} << bits, TSlot{});
      generation_ = 1;
      shift_ = kKeyBits - bits;
    }
    mask_ = slots_.size() - 1;
  }
  // The slot of key, new and empty when the window has not seen it.
  TSlot& Find(TKey key) {
    // Fibonacci hashing: the top bits of the product depend on every bit.
    std::size_t i = static_cast<TKey>(key * kGolden) >> shift_;
    for (;;) {
      TSlot& slot = slots_[i];
      if (slot.Generation != generation_) {
        slot = TSlot{key, generation_, -1, -1};
        return slot;
      }
      if (slot.Key == key) return slot;
      i = (i + 1) & mask_;
    }
  }

 private:
  static constexpr int kKeyBits = 8 * sizeof(TKey);
  static constexpr TKey kGolden = sizeof(TKey) == 4 ? TKey{0x9E3779B1u} : static_cast<TKey>(0x9E3779B97F4A7C15ull);
  std::vector<TSlot> slots_;
  std::size_t mask_ = 0;
  int shift_ = kKeyBits;
  std::uint32_t generation_ = 0;
};
using THashIndex = TKeyIndex<std::uint32_t>;
// A line's hash in the high half, the next line's in the low one.
using TPairIndex = TKeyIndex<std::uint64_t>;

struct TCandidate {
  int Left = 0;
  int Right = 0;
  int Length = 0;
  std::int64_t Score = 0;  // 0 or less: not used
  int Id = 0;              // order of discovery, the last tie-break
  bool Changed = false;
};

// Highest score first; equal scores by right start, then left start.
bool ByScore(const TCandidate& p, const TCandidate& q) {
  if (p.Score != q.Score) return p.Score > q.Score;
  if (p.Right != q.Right) return p.Right < q.Right;
  if (p.Left != q.Left) return p.Left < q.Left;
  return p.Id < q.Id;
}

bool ByPosition(const TCandidate& p, const TCandidate& q) {
  if (p.Right != q.Right) return p.Right < q.Right;
  if (p.Left != q.Left) return p.Left < q.Left;
  return p.Id < q.Id;
}

// Where a window (or the gap alignment closing it) got to on each side.
struct TReach {
  int Left;
  int Right;
};

// The lockstep's lines of one side, taken from a line store a stretch of
// lines already read at a time: one lock and one hold per chunk instead of
// a shared handle per line, which for a long identical stretch cost more
// than comparing the lines.
class TLineWindow {
 public:
  explicit TLineWindow(TLineList& list) : list_(list), full_(dynamic_cast<TFullLineList*>(&list)) {}

  // The record of line i (which HasLine has confirmed), null when there is
  // none; valid until the next call. A stretch ending at line last at the
  // latest is taken at once.
  const TLineRecord* At(int i, int last = std::numeric_limits<int>::max()) {
    if (full_ == nullptr) {
      single_ = list_.Line(i);
      return single_.get();
    }
    if (i < first_ || i >= first_ + static_cast<int>(records_.size())) {
      records_.clear();
      holds_.clear();
      first_ = i;
      // Only lines read already: a slowly growing input is not waited for
      // beyond the line asked for.
      const int count = std::clamp(
          static_cast<int>(std::min<std::int64_t>(full_->Count() - i, std::int64_t{last} - i + 1)), 1, kWindow);
      full_->Records(i, count, records_, holds_);
      if (records_.empty()) return nullptr;
    }
    return records_[static_cast<std::size_t>(i - first_)];
  }

 private:
  static constexpr int kWindow = 512;
  TLineList& list_;
  TFullLineList* const full_;
  int first_ = 0;
  std::vector<const TLineRecord*> records_;
  std::vector<std::shared_ptr<const void>> holds_;
  TLineHandle single_;
};

}  // namespace

// One Execute of the standard method: the stores, the settings and the
// buffers that windows reuse.
struct TSmartSync::TImpl {
  TImpl(TSmartSync& owner, TLineList& left, TLineList& right, const TOptions& options)
      : Owner(owner),
        Left(left),
        Right(right),
        NoAlignMismatches(options.NoAlignMismatches),
        NoCloseness(options.NoCloseness || options.NoAlignMismatches),
        Skew(options.Skew <= 0 ? 1 : options.Skew),
        OnlyIdentical(options.OnlyIdenticalRowsMatter),
        GapLeftLines(left),
        GapRightLines(right) {
    L.List = &left;
    R.List = &right;
  }

  void Run(int leftFirst, int leftLast, int rightFirst, int rightLast);

  // Emission.
  bool Cancelled() const { return Owner.Cancelled(); }
  void Emit(int left, int count, int right) { Owner.Emit(left, count, right); }
  void EmitPairs(int left, int count, int right);
  void FlushLockstep();

  // Stages.
  void AlignRange(int a, int leftLast, int c, int rightLast);
  TReach Window(int a, int c, int leftLast, int rightLast);
  void RingSearch(int leftEnd, int rightEnd);
  void FollowRun(int i, int j, int leftEnd, int rightEnd);
  TReach GoodEnough(int a, int c, int leftEnd, int rightEnd);
  TReach ChooseAndEmit(int a, int c, int leftEnd, int rightEnd, bool bounded);
  void ResolveConflicts();
  std::int64_t Rescore(const TCandidate& candidate) const;
  void Gap(int g0, int g1, int h0, int h1, TReach* reach);
  bool SharesHash(int g0, int g1, int h0, int h1);
  bool UniformHistograms() const;
  void InOrder(int g0, int g1, int h0, int h1, bool pairs, TReach* reach, bool inPieces = false);
  bool RestShareNoLine(int a, int c, int& leftLast, int& rightLast);
  // Gives RestHashes' memory back (assigning {} would keep its capacity,
  // 8 bytes a line of the rest, for the rest of the alignment).
  void FreeRestHashes() { std::vector<std::pair<std::uint32_t, int>>().swap(RestHashes); }

  TSmartSync& Owner;
  TLineList& Left;
  TLineList& Right;
  const bool NoAlignMismatches;
  const bool NoCloseness;
  const int Skew;
  const bool OnlyIdentical;

  // Lockstep pairs not yet emitted: consecutive rows go out as one run.
  int StepLeft = 0;
  int StepRight = 0;
  int StepCount = 0;

  // The range being aligned.
  bool Unbounded = false;

  // The current window.
  TSideLines L;
  TSideLines R;
  int Rows = 0;  // lines of each side the ring search has reached
  int Cols = 0;
  // Rows scoring more than the least kept score alone are found by their
  // hash, the others by their pair (see RingSearch); columns both ways.
  THashIndex Index;
  TPairIndex PairIndex;
  std::vector<std::int32_t> PreviousLeft;       // per row: the next older row of the same key, or -1
  std::vector<std::int32_t> PreviousRight;      // per column: ... of the same hash
  std::vector<std::int32_t> PreviousRightPair;  // per column: ... of the same pair
  std::vector<TCandidate> Candidates;
  TCandidate Good;  // the run that reached the good-enough score

  // Gap alignment buffers.
  std::vector<std::uint8_t> Directions;
  std::vector<std::int64_t> Column;
  std::vector<std::int64_t> NextColumn;
  std::vector<std::uint32_t> GapHash;  // the gap's left lines, last line first
  std::vector<std::int32_t> GapWeight;
  std::vector<std::uint16_t> GapLayout;
  std::vector<TLineHistogram> LeftHistograms;
  std::vector<TLineHistogram> RightHistograms;
  std::vector<TFullHistogram> FullHistograms;
  THashIndex GapIndex;       // the gap's left hashes, to find whether the right shares one
  TLineWindow GapLeftLines;  // the gap's lines, for their histograms
  TLineWindow GapRightLines;

  // Only identical rows matter: whether the rest of both ranges shares no
  // line, and from which progress (left + right line) it is asked again
  // after it did.
  std::vector<std::pair<std::uint32_t, int>> RestHashes;  // hash, left line
  std::int64_t NextRestCheck = 0;
};

TSmartSync::TSmartSync() = default;
TSmartSync::~TSmartSync() = default;

void TSmartSync::Execute(const TRange& left, const TRange& right, const TOptions& options) {
  TImpl impl(*this, left.Lines, right.Lines, options);
  impl.Run(left.First, left.Last, right.First, right.Last);
}

void TSmartSync::TImpl::EmitPairs(int left, int count, int right) {
  // Pieces of at most 501 rows, however the run came about.
  while (count > 0) {
    const int n = std::min(count, kMaxRunPiece + 1);
    Emit(left, n, right);
    left += n;
    right += n;
    count -= n;
  }
}

void TSmartSync::TImpl::FlushLockstep() {
  if (StepCount > 0) Emit(StepLeft, StepCount, StepRight);
  StepCount = 0;
}

// Lockstep: identical lines at the top are paired one by one without any
// window. Blank (unimportant) lines that one side has more of collect in a
// pending block that is aligned when the next important lines match.
void TSmartSync::TImpl::Run(int leftFirst, int leftLast, int rightFirst, int rightLast) {
  const TLineReader* leftRules = Left.Reader();
  const TLineReader* rightRules = Right.Reader();
  const bool ignoreCase =
      leftRules != nullptr && rightRules != nullptr && leftRules->GetIgnoreCase() && rightRules->GetIgnoreCase();
  const bool leftBlanksUnimportant = leftRules != nullptr && leftRules->GetBlankLinesUnimportant();
  const bool rightBlanksUnimportant = rightRules != nullptr && rightRules->GetBlankLinesUnimportant();

  int a = leftFirst;
  int c = rightFirst;
  int pendingLeft = -1;
  int pendingRight = -1;
  const auto pair = [&] {
    if (StepCount > kMaxRunPiece || (StepCount > 0 && (StepLeft + StepCount != a || StepRight + StepCount != c)))
      FlushLockstep();
    if (StepCount == 0) {
      StepLeft = a;
      StepRight = c;
    }
    ++StepCount;
    ++a;
    ++c;
  };

  TLineWindow leftLines(Left);
  TLineWindow rightLines(Right);
  for (;;) {
    if (a > leftLast || c > rightLast) break;
    const bool hasLeft = a < Left.Count() || Left.HasLine(a);
    const bool hasRight = c < Right.Count() || Right.HasLine(c);
    if (!hasLeft) leftLast = Left.Count() - 1;
    if (!hasRight) rightLast = Right.Count() - 1;
    if (!hasLeft || !hasRight) break;

    // A line is null when the input failed after counting it; its facts
    // stay.
    const TLineRecord* l = leftLines.At(a);
    const TLineRecord* r = rightLines.At(c);
    const bool leftImportant = (l != nullptr ? l->ImportantLength : Left.Info(a).ImportantLength) > 0;
    const bool rightImportant = (r != nullptr ? r->ImportantLength : Right.Info(c).ImportantLength) > 0;
    if (leftImportant && rightImportant) {
      if (l == nullptr || r == nullptr || !SameImportantText(*l, *r, ignoreCase)) break;
      if (pendingLeft >= 0 || pendingRight >= 0) {
        FlushLockstep();
        AlignRange(pendingLeft >= 0 ? pendingLeft : a, a - 1, pendingRight >= 0 ? pendingRight : c, c - 1);
        pendingLeft = pendingRight = -1;
      }
      pair();
    } else if (leftImportant) {
      if (!rightBlanksUnimportant) break;
      if (pendingRight < 0) pendingRight = c;
      ++c;
    } else if (rightImportant) {
      if (!leftBlanksUnimportant) break;
      if (pendingLeft < 0) pendingLeft = a;
      ++a;
    } else {
      const bool same = pendingLeft < 0 && pendingRight < 0 && l != nullptr && r != nullptr && SameLine(*l, *r);
      if (same) {
        pair();
      } else {
        if (pendingLeft < 0) pendingLeft = a;
        if (pendingRight < 0) pendingRight = c;
        ++a;
        ++c;
      }
    }
    if (Cancelled()) break;
  }
  FlushLockstep();
  if (Cancelled()) return;
  AlignRange(pendingLeft >= 0 ? pendingLeft : a, leftLast, pendingRight >= 0 ? pendingRight : c, rightLast);
}

// The windowed alignment of left [a, leftLast] and right [c, rightLast].
void TSmartSync::TImpl::AlignRange(int a, int leftLast, int c, int rightLast) {
  Unbounded = leftLast == kUnknownLast || rightLast == kUnknownLast;
  L.Last = leftLast;
  R.Last = rightLast;
  do {
    const bool hasLeft = a <= leftLast && Left.HasLine(a);
    const bool hasRight = c <= rightLast && Right.HasLine(c);
    if (!hasLeft && !hasRight) break;
    TReach reach{a - 1, c - 1};
    if (hasLeft && hasRight) {
      reach = Window(a, c, leftLast, rightLast);
    } else if (hasRight) {
      int end = static_cast<int>(std::min<std::int64_t>(rightLast, std::int64_t{c} + kOneSidedPiece - 1));
      if (!Right.HasLine(end)) end = Right.Count() - 1;
      Emit(-1, end - c + 1, c);
      reach.Right = end;
    } else {
      int end = static_cast<int>(std::min<std::int64_t>(leftLast, std::int64_t{a} + kOneSidedPiece - 1));
      if (!Left.HasLine(end)) end = Left.Count() - 1;
      Emit(a, end - a + 1, -1);
      reach.Left = end;
    }
    // Every window that is not cancelled gets somewhere on at least one side.
    if (reach.Left < a && reach.Right < c) break;
    if (reach.Left >= a) a = reach.Left + 1;
    if (reach.Right >= c) c = reach.Right + 1;
  } while (!Cancelled());
}

// One window from (a, c): at most Skew lines of each side.
TReach TSmartSync::TImpl::Window(int a, int c, int leftLast, int rightLast) {
  const int leftEnd = static_cast<int>(std::min<std::int64_t>(leftLast, std::int64_t{a} + Skew - 1));
  const int rightEnd = static_cast<int>(std::min<std::int64_t>(rightLast, std::int64_t{c} + Skew - 1));
  L.Reset(a);
  R.Reset(c);
  Candidates.clear();
  try {
    RingSearch(leftEnd, rightEnd);
  } catch (const EGoodEnough&) {
    return GoodEnough(a, c, leftEnd, rightEnd);
  }
  if (Cancelled()) return {a - 1, c - 1};
  // The window as far as the lines go.
  return ChooseAndEmit(a, c, a + Rows - 1, c + Cols - 1, !Unbounded);
}

// The run search visits the window's cells in rings: cell (0, 0), then for
// k = 1, 2, ... the new column k (newest row first) and the new row k (newest
// column first). A cell starts a run when both lines have the same hash and it
// is not covered already. A run is followed to its end and covers its cells,
// so a cell with an equal pair before it on its diagonal is always covered by
// then (that cell lies in an earlier ring). The search therefore only visits
// the equal cells, found through the hash index, and follows a run from each
// equal cell whose diagonal predecessor is unequal or outside the window: the
// same runs in the same order as probing every cell.
void TSmartSync::TImpl::RingSearch(int leftEnd, int rightEnd) {
  const int lastRow = leftEnd - L.Base;
  const int lastCol = rightEnd - R.Base;
  Index.Reset(lastRow + lastCol + 2);
  PairIndex.Reset(lastRow + lastCol + 2);
  PreviousLeft.clear();
  PreviousRight.clear();
  PreviousRightPair.clear();
  Rows = 0;
  Cols = 0;
  // Most equal cells of a window are a frequent line (a brace, a blank
  // line) beside a twin of it elsewhere, whose run is that one line. A run
  // is kept only when it scores more than kMinRunScore, so a cell whose
  // left line scores no more than that alone can only matter when the next
  // cell is equal too: such rows are indexed by the pair of their hash and
  // the next line's, and met only by columns of the same pair. Where no
  // next line can join the run (the window's bound, the end of the range),
  // a row is not indexed and a column finds no such rows.
  const auto pairOf = [](std::uint32_t hash, std::uint32_t next) { return std::uint64_t{hash} << 32 | next; };
  const auto leftGoesOn = [&](int i) { return (Unbounded || i + 1 <= lastRow) && L.Ensure(i + 1); };
  const auto rightGoesOn = [&](int j) { return (Unbounded || j + 1 <= lastCol) && R.Ensure(j + 1); };
  const auto addRow = [&] {
    const int i = Rows++;
    const auto at = static_cast<std::size_t>(i);
    std::int32_t* newest = nullptr;
    if (L.RunScore[at] > kMinRunScore)
      newest = &Index.Find(L.Hash[at]).NewestLeft;
    else if (leftGoesOn(i))
      newest = &PairIndex.Find(pairOf(L.Hash[at], L.Hash[at + 1])).NewestLeft;
    PreviousLeft.push_back(newest != nullptr ? *newest : -1);
    if (newest != nullptr) *newest = i;
  };
  const auto addCol = [&] {
    const int j = Cols++;
    const auto at = static_cast<std::size_t>(j);
    THashIndex::TSlot& slot = Index.Find(R.Hash[at]);
    PreviousRight.push_back(slot.NewestRight);
    slot.NewestRight = j;
    if (rightGoesOn(j)) {
      TPairIndex::TSlot& pair = PairIndex.Find(pairOf(R.Hash[at], R.Hash[at + 1]));
      PreviousRightPair.push_back(pair.NewestRight);
      pair.NewestRight = j;
    } else {
      PreviousRightPair.push_back(-1);
    }
  };
  const auto startsRun = [&](int i, int j) {
    return i == 0 || j == 0 || L.Hash[static_cast<std::size_t>(i - 1)] != R.Hash[static_cast<std::size_t>(j - 1)];
  };
  const auto visit = [&](int i, int j) {
    if (startsRun(i, j)) FollowRun(i, j, leftEnd, rightEnd);
  };

  // The caller made sure both first lines exist.
  L.Ensure(0);
  R.Ensure(0);
  addRow();
  addCol();
  if (L.Hash[0] == R.Hash[0]) FollowRun(0, 0, leftEnd, rightEnd);
  for (int k = 1; !Cancelled(); ++k) {
    const bool newCol = Cols == k && k <= lastCol && R.Ensure(k);
    const bool newRow = Rows == k && k <= lastRow && L.Ensure(k);
    if (!newCol && !newRow) break;
    if (newCol) addCol();
    if (newRow) addRow();
    const auto at = static_cast<std::size_t>(k);
    if (newCol) {
      // The rows of either index, newest first.
      int i = Index.Find(R.Hash[at]).NewestLeft;
      int p = rightGoesOn(k) ? PairIndex.Find(pairOf(R.Hash[at], R.Hash[at + 1])).NewestLeft : -1;
      while (i >= 0 || p >= 0) {
        int& row = i > p ? i : p;
        visit(row, k);
        row = PreviousLeft[static_cast<std::size_t>(row)];
      }
    }
    if (newRow) {
      if (L.RunScore[at] > kMinRunScore) {
        for (int j = Index.Find(L.Hash[at]).NewestRight; j >= 0; j = PreviousRight[static_cast<std::size_t>(j)])
          if (j != k) visit(k, j);
      } else if (leftGoesOn(k)) {
        for (int j = PairIndex.Find(pairOf(L.Hash[at], L.Hash[at + 1])).NewestRight; j >= 0;
             j = PreviousRightPair[static_cast<std::size_t>(j)])
          if (j != k) visit(k, j);
      }
    }
  }
}

// Follows the run from window cell (i, j); keeps it when it scores above the
// minimum, and raises EGoodEnough when it reaches the good-enough score.
void TSmartSync::TImpl::FollowRun(int i, int j, int leftEnd, int rightEnd) {
  const int lastRow = leftEnd - L.Base;
  const int lastCol = rightEnd - R.Base;
  std::int64_t score = 0;
  int n = 0;
  for (;;) {
    // The lines fetched already (and inside the window when it is bounded)
    // are compared in one sweep; only at their end are more fetched.
    int known = std::min(L.Known() - i, R.Known() - j);
    if (!Unbounded) known = std::min({known, lastRow - i + 1, lastCol - j + 1});
    const std::uint32_t* left = L.Hash.data() + i;
    const std::uint32_t* right = R.Hash.data() + j;
    const std::int32_t* runScore = L.RunScore.data() + i;
    for (; n < known && left[n] == right[n]; ++n) {
      score += runScore[n];
      if (score >= kGoodEnough) {
        Good = TCandidate{L.Base + i, R.Base + j, n + 1, score, 0, false};
        throw EGoodEnough();
      }
    }
    if (n < known || Cancelled()) break;
    if (!Unbounded && (i + n > lastRow || j + n > lastCol)) break;
    if (!L.Ensure(i + n) || !R.Ensure(j + n)) break;
  }
  if (score > kMinRunScore)
    Candidates.push_back(TCandidate{L.Base + i, R.Base + j, n, score, static_cast<int>(Candidates.size()), false});
}

// A run reached the good-enough score: what lies before it is settled with
// the candidates found so far, and the run is followed as far as the lines
// stay equal, in pieces.
TReach TSmartSync::TImpl::GoodEnough(int a, int c, int leftEnd, int rightEnd) {
  const TCandidate run = Good;
  ChooseAndEmit(a, c, run.Left - 1, run.Right - 1, true);
  int startLeft = run.Left;
  int startRight = run.Right;
  int length = run.Length;
  int l = run.Left + run.Length;
  int r = run.Right + run.Length;
  TLineInfoCursor leftFacts(Left);
  TLineInfoCursor rightFacts(Right);
  for (;;) {
    if (Cancelled()) break;
    if (length > kMaxRunPiece) {
      EmitPairs(startLeft, length, startRight);
      startLeft = l;
      startRight = r;
      length = 0;
    }
    if (!Unbounded && (l > leftEnd || r > rightEnd)) break;
    if (l > L.Last || r > R.Last || !Left.HasLine(l) || !Right.HasLine(r)) break;
    if (leftFacts.At(l).Hash != rightFacts.At(r).Hash) break;
    ++length;
    ++l;
    ++r;
  }
  EmitPairs(startLeft, length, startRight);
  return {l - 1, r - 1};
}

std::int64_t TSmartSync::TImpl::Rescore(const TCandidate& candidate) const {
  if (candidate.Length <= 0) return 0;
  std::int64_t score = 0;
  const std::size_t first = L.At(candidate.Left);
  for (std::size_t i = first; i < first + static_cast<std::size_t>(candidate.Length); ++i) score += L.RunScore[i];
  return score < kMinRunScore ? 0 : score;
}

// Keeps the best candidates that do not cross: each in turn, best first,
// cuts, moves or drops the later ones that conflict with it.
void TSmartSync::TImpl::ResolveConflicts() {
  std::vector<TCandidate>& list = Candidates;
  std::sort(list.begin(), list.end(), ByScore);
  // Candidates that can no longer be used are dropped from the tail: they are
  // skipped from then on and never emitted.
  list.erase(std::remove_if(list.begin(), list.end(), [](const TCandidate& q) { return q.Score <= 0; }), list.end());
  for (std::size_t p = 0; p < list.size(); ++p) {
    const TCandidate& P = list[p];
    const std::int64_t pLe = std::int64_t{P.Left} + P.Length - 1;
    const std::int64_t pRe = std::int64_t{P.Right} + P.Length - 1;
    bool changed = false;
    for (std::size_t q = p + 1; q < list.size(); ++q) {
      TCandidate& Q = list[q];
      const std::int64_t qLe = std::int64_t{Q.Left} + Q.Length - 1;
      const std::int64_t qRe = std::int64_t{Q.Right} + Q.Length - 1;
      if (!((Q.Left <= pLe || Q.Right <= pRe) && (P.Left <= qLe || P.Right <= qRe))) continue;
      if (Q.Left < P.Left && Q.Right < P.Right && qLe < pLe && qRe < pRe && (qLe >= P.Left || qRe >= P.Right)) {
        Q.Length = std::min(P.Left - Q.Left, P.Right - Q.Right);
        Q.Score = Rescore(Q);
        Q.Changed = changed = true;
      } else if (Q.Left > P.Left && Q.Right > P.Right && qLe > pLe && qRe > pRe && (Q.Left <= pLe || Q.Right <= pRe)) {
        const int w = static_cast<int>(std::max(pLe - Q.Left + 1, pRe - Q.Right + 1));
        Q.Left += w;
        Q.Right += w;
        Q.Length -= w;
        Q.Score = Rescore(Q);
        Q.Changed = changed = true;
      } else {
        Q.Score = -1;
      }
    }
    const auto tail = list.begin() + static_cast<std::ptrdiff_t>(p + 1);
    list.erase(std::remove_if(tail, list.end(), [](const TCandidate& q) { return q.Score <= 0; }), list.end());
    if (!changed) continue;
    // The tail was in order but for the changed ones: sort those and merge
    // them back, which gives the order a full sort gives.
    const auto changedFirst = std::stable_partition(tail, list.end(), [](const TCandidate& q) { return !q.Changed; });
    for (auto it = changedFirst; it != list.end(); ++it) it->Changed = false;
    std::sort(changedFirst, list.end(), ByScore);
    std::inplace_merge(tail, changedFirst, list.end(), ByScore);
  }
}

// Chooses among the candidates and emits over [a, leftEnd] x [c, rightEnd]:
// the chosen runs in order with the gaps between them aligned.
TReach TSmartSync::TImpl::ChooseAndEmit(int a, int c, int leftEnd, int rightEnd, bool bounded) {
  if (bounded) {
    // Nothing may reach the ends: a run is cut to end one line before the end
    // it reaches.
    for (TCandidate& candidate : Candidates) {
      int n = candidate.Length;
      if (std::int64_t{candidate.Left} + n - 1 >= leftEnd) n = std::min(n, leftEnd - candidate.Left);
      if (std::int64_t{candidate.Right} + n - 1 >= rightEnd) n = std::min(n, rightEnd - candidate.Right);
      if (n != candidate.Length) {
        candidate.Length = n;
        candidate.Score = Rescore(candidate);
      }
    }
  }
  ResolveConflicts();
  std::sort(Candidates.begin(), Candidates.end(), ByPosition);

  int l = a;
  int r = c;
  bool emitted = false;
  for (const TCandidate& run : Candidates) {
    if (run.Score <= 0) continue;
    if (Cancelled()) return {a - 1, c - 1};
    if (run.Left != l || run.Right != r) Gap(l, run.Left - 1, r, run.Right - 1, nullptr);
    EmitPairs(run.Left, run.Length, run.Right);
    l = run.Left + run.Length;
    r = run.Right + run.Length;
    emitted = true;
  }
  Candidates.clear();
  if (!bounded && emitted) return {l - 1, r - 1};
  if (l <= leftEnd || r <= rightEnd) {
    if (!bounded && l <= leftEnd && r <= rightEnd) {
      TReach reach{l - 1, r - 1};
      // Where the open-ended gap ends decides where the next window starts,
      // so only the full alignment may end it, unless no line is left that
      // could ever pair with an identical one.
      int leftLast = 0;
      int rightLast = 0;
      if (OnlyIdentical && !SharesHash(l, leftEnd, r, rightEnd) && RestShareNoLine(l, r, leftLast, rightLast)) {
        InOrder(l, leftLast, r, rightLast, true, nullptr, true);
        return {leftLast, rightLast};
      }
      Gap(l, leftEnd, r, rightEnd, &reach);
      return reach;
    }
    Gap(l, leftEnd, r, rightEnd, nullptr);
  }
  return {leftEnd, rightEnd};
}

// Aligns left [g0, g1] with right [h0, h1] by dynamic programming over the
// reversed parts, so that the trace-back walks in file order. With reach, it
// stops once either part is used up and tells how far it got on each side.
// Emits nothing when cancelled while the table is filled.
void TSmartSync::TImpl::Gap(int g0, int g1, int h0, int h1, TReach* reach) {
  const int U = g1 - g0 + 1;
  const int V = h1 - h0 + 1;
  if (V <= 0 || U <= 0) {
    if (U > 0) Emit(g0, U, -1);
    if (V > 0) Emit(-1, V, h0);
    if (reach != nullptr) *reach = {std::max(g1, g0 - 1), std::max(h1, h0 - 1)};
    return;
  }
  const auto cells = static_cast<std::size_t>(U) * static_cast<std::size_t>(V);
  // Below this many cells the table costs less than finding out whether it
  // is needed.
  constexpr std::size_t kClosedFormCells = 64;
  const bool shares = cells < kClosedFormCells || SharesHash(g0, g1, h0, h1);
  if (!shares && OnlyIdentical && reach == nullptr) {
    // No pair of the gap can be identical, however its lines pair up, and
    // the gap's ends are fixed: the similarity fill would decide nothing
    // that is read.
    InOrder(g0, g1, h0, h1, true, nullptr);
    return;
  }
  if (Directions.size() < cells) Directions.resize(cells);
  Column.resize(static_cast<std::size_t>(U) + 1);
  NextColumn.resize(static_cast<std::size_t>(U) + 1);

  // The left part, last line first, so the inner loop walks forward.
  GapHash.resize(static_cast<std::size_t>(U));
  GapWeight.resize(static_cast<std::size_t>(U));
  GapLayout.resize(static_cast<std::size_t>(U));
  for (int u = 1; u <= U; ++u) {
    const std::size_t at = L.At(g1 - u + 1);
    GapHash[static_cast<std::size_t>(u - 1)] = L.Hash[at];
    GapWeight[static_cast<std::size_t>(u - 1)] = L.Weight[at];
    GapLayout[static_cast<std::size_t>(u - 1)] = L.LayoutLength[at];
  }
  const bool similarity = !NoCloseness;
  if (similarity) {
    FullHistograms.clear();
    LeftHistograms.resize(static_cast<std::size_t>(U));
    RightHistograms.resize(static_cast<std::size_t>(V));
    // In file order, so that each side's lines come a stretch at a time.
    for (int line = g0; line <= g1; ++line)
      BuildHistogram(GapLeftLines.At(line, g1), LeftHistograms[static_cast<std::size_t>(g1 - line)], FullHistograms);
    for (int line = h0; line <= h1; ++line)
      BuildHistogram(GapRightLines.At(line, h1), RightHistograms[static_cast<std::size_t>(h1 - line)], FullHistograms);
  }
  const std::int64_t mismatch = NoAlignMismatches ? kNeverPairScore : kFlatMismatchScore;
  if (!shares && (!similarity || UniformHistograms())) {
    // Every pair of the gap scores the same (no equal lines, and either no
    // similarity or lines of one histogram on each side): the table's
    // result is known. A pair scoring at least two lone lines wins
    // everywhere and ties go to the diagonal, so the lines pair in order
    // and the longer side's rest stands alone; otherwise ties go to the
    // vertical, so the left lines stand alone, then the right ones.
    const std::int64_t pair =
        similarity ? ScoreOfDistance(HistogramDistance(LeftHistograms[0], RightHistograms[0], FullHistograms))
                   : mismatch;
    InOrder(g0, g1, h0, h1, pair >= 2 * kAloneScore, reach);
    return;
  }

  std::int64_t* previous = Column.data();
  std::int64_t* current = NextColumn.data();
  for (int u = 0; u <= U; ++u) previous[u] = kAloneScore * u;
  for (int v = 1; v <= V; ++v) {
    if (Cancelled()) return;
    const std::size_t at = R.At(h1 - v + 1);
    const std::uint32_t rightHash = R.Hash[at];
    const std::int32_t rightWeight = R.Weight[at];
    const std::uint16_t rightLayout = R.LayoutLength[at];
    const TLineHistogram* rightHistogram = similarity ? &RightHistograms[static_cast<std::size_t>(v - 1)] : nullptr;
    std::uint8_t* directions = Directions.data() + static_cast<std::size_t>(v - 1) * static_cast<std::size_t>(U);
    current[0] = kAloneScore * v;
    for (int u = 1; u <= U; ++u) {
      const auto k = static_cast<std::size_t>(u - 1);
      std::int64_t pair;
      if (GapHash[k] == rightHash)
        pair = (std::int64_t{GapWeight[k]} + rightWeight) * 10 - (GapLayout[k] != rightLayout ? 1 : 0);
      else if (similarity)
        pair = ScoreOfDistance(HistogramDistance(LeftHistograms[k], *rightHistogram, FullHistograms));
      else
        pair = mismatch;
      // The diagonal wins ties, then the vertical. The winner changes from
      // cell to cell without a pattern, so it is computed without branches.
      std::int64_t best = previous[u - 1] + pair;
      const std::int64_t vertical = current[u - 1] + kAloneScore;
      const std::int64_t horizontal = previous[u] + kAloneScore;
      const int toVertical = vertical > best;
      best = std::max(best, vertical);
      const int toHorizontal = horizontal > best;
      best = std::max(best, horizontal);
      const int direction = dDiagonal - (dDiagonal - dVertical) * toVertical;
      current[u] = best;
      directions[k] = static_cast<std::uint8_t>(direction + (dHorizontal - direction) * toHorizontal);
    }
    std::swap(previous, current);
  }

  // Trace back from the full cell; consecutive steps of one kind are one run.
  int u = U;
  int v = V;
  std::uint8_t runKind = dNone;
  int runLeft = 0;
  int runRight = 0;
  int runLength = 0;
  const auto flush = [&] {
    if (runLength == 0) return;
    Emit(runKind == dHorizontal ? -1 : runLeft, runLength, runKind == dVertical ? -1 : runRight);
    runLength = 0;
  };
  while (u > 0 || v > 0) {
    const std::uint8_t direction = u == 0   ? dHorizontal
                                   : v == 0 ? dVertical
                                            : Directions[static_cast<std::size_t>(v - 1) * static_cast<std::size_t>(U) +
                                                         static_cast<std::size_t>(u - 1)];
    const int leftLine = g1 - u + 1;
    const int rightLine = h1 - v + 1;
    if (direction != runKind) {
      flush();
      runKind = direction;
      runLeft = leftLine;
      runRight = rightLine;
    }
    ++runLength;
    if (direction != dHorizontal) --u;
    if (direction != dVertical) --v;
    if (reach != nullptr && (u == 0 || v == 0)) break;
  }
  flush();
  if (reach != nullptr) *reach = {g0 + (U - u) - 1, h0 + (V - v) - 1};
}

// Whether some line of right [h0, h1] has the hash of a line of left
// [g0, g1], both within the window's facts.
bool TSmartSync::TImpl::SharesHash(int g0, int g1, int h0, int h1) {
  GapIndex.Reset((g1 - g0 + 1) + (h1 - h0 + 1));
  for (int g = g0; g <= g1; ++g) GapIndex.Find(L.Hash[L.At(g)]).NewestLeft = 0;
  for (int h = h0; h <= h1; ++h)
    if (GapIndex.Find(R.Hash[R.At(h)]).NewestLeft >= 0) return true;
  return false;
}

// Whether all left lines of the gap have one histogram, and all right ones
// another: then every pair is the same distance apart.
bool TSmartSync::TImpl::UniformHistograms() const {
  const auto uniform = [](const std::vector<TLineHistogram>& lines) {
    const TLineHistogram& first = lines.front();
    if (first.Full >= 0) return false;
    return std::all_of(lines.begin(), lines.end(), [&first](const TLineHistogram& line) {
      return line.Full < 0 && line.Total == first.Total &&
             std::equal(std::begin(line.Printable), std::end(line.Printable), std::begin(first.Printable));
    });
  };
  return uniform(LeftHistograms) && uniform(RightHistograms);
}

// Emits left [g0, g1] and right [h0, h1] as the gap table does when every
// pair scores the same: with pairs, the lines paired in order, then the
// longer side's rest alone; without, the left lines alone, then the right
// ones. With reach, it stops as the table's trace does, once either side is
// used up, and tells how far it got. In pieces, the long stretches of a
// whole rest go out as the windows' pieces do; else each run whole, as the
// table's trace gives it.
void TSmartSync::TImpl::InOrder(int g0, int g1, int h0, int h1, bool pairs, TReach* reach, bool inPieces) {
  const int U = g1 - g0 + 1;
  const int V = h1 - h0 + 1;
  const int paired = pairs ? std::min(U, V) : 0;
  const auto run = [&](int left, int count, int right) {
    const int piece = !inPieces ? count : left >= 0 && right >= 0 ? kMaxRunPiece + 1 : kOneSidedPiece;
    for (int done = 0; done < count && !Cancelled();) {
      const int n = std::min(count - done, piece);
      Emit(left >= 0 ? left + done : -1, n, right >= 0 ? right + done : -1);
      done += n;
    }
  };
  if (paired > 0) run(g0, paired, h0);
  if (reach != nullptr) {
    // The trace stops at the first side used up: with pairs both run out
    // together or one first; without, the left lines go first.
    if (pairs) {
      *reach = {g0 + paired - 1, h0 + paired - 1};
    } else {
      run(g0, U, -1);
      *reach = {g1, h0 - 1};
    }
    return;
  }
  if (U > paired) run(g0 + paired, U - paired, -1);
  if (V > paired) run(-1, V - paired, h0 + paired);
}

// Only identical rows matter and an open-ended window found no run: whether
// no line of the rest of the left range, from line a to its end, is
// identical to a line of the rest of the right one, from line c (waiting
// for the loaders). Then no row from here on can be identical, however the
// lines pair up, and leftLast and rightLast receive the ends. Lines of equal
// hashes are compared, since hashes of so many lines do collide. A rest
// with an identical pair is not looked at again before the alignment has
// got through half of it, so that the looks cost a few passes at most.
bool TSmartSync::TImpl::RestShareNoLine(int a, int c, int& leftLast, int& rightLast) {
  if (std::int64_t{a} + c < NextRestCheck) return false;
  RestHashes.clear();
  int i = a;
  TLineInfoCursor leftFacts(Left);
  for (; i <= L.Last && Left.HasLine(i); ++i) {
    RestHashes.emplace_back(leftFacts.At(i).Hash, i);
    if ((i & 0xFFFF) == 0 && Cancelled()) return false;
  }
  const std::int64_t leftRest = std::int64_t{i} - a;
  std::sort(RestHashes.begin(), RestHashes.end());
  const auto identical = [this](int j, std::uint32_t hash) {
    auto it = std::lower_bound(RestHashes.begin(), RestHashes.end(), std::pair<std::uint32_t, int>{hash, 0});
    if (it == RestHashes.end() || it->first != hash) return false;
    const TLineHandle right = Right.Line(j);
    for (; it != RestHashes.end() && it->first == hash; ++it) {
      const TLineHandle left = Left.Line(it->second);
      if (!left || !right || SameLine(*left, *right)) return true;
    }
    return false;
  };
  int j = c;
  TLineInfoCursor rightFacts(Right);
  for (; j <= R.Last && Right.HasLine(j); ++j) {
    if (identical(j, rightFacts.At(j).Hash)) {
      NextRestCheck = std::int64_t{a} + c + (leftRest + (std::int64_t{j} - c)) / 2 + 1;
      FreeRestHashes();
      return false;
    }
    if ((j & 0xFFFF) == 0 && Cancelled()) return false;
  }
  FreeRestHashes();
  leftLast = i - 1;
  rightLast = j - 1;
  return !Cancelled();
}

namespace {

// Hands a cancel of the alignment on to the difference search while it runs.
// TTextSync::Cancel only sets a flag, so a small thread polls it; it passes the
// cancel on at every poll, so one given before the search started (and
// cleared by its start) still reaches it.
class TCancelRelay {
 public:
  TCancelRelay(const TTextSync& sync, TDiff<std::uint32_t>& diff)
      : sync_(sync), diff_(diff), thread_([this] { Watch(); }) {}
  ~TCancelRelay() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  TCancelRelay(const TCancelRelay&) = delete;
  TCancelRelay& operator=(const TCancelRelay&) = delete;

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (sync_.Cancelled()) diff_.Cancel();
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  const TTextSync& sync_;
  TDiff<std::uint32_t>& diff_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;   // guarded by mutex_
  std::thread thread_;  // last: starts once the rest is set
};

}  // namespace

void TQuickSync::Execute(const TRange& leftRange, const TRange& rightRange, const TOptions& options) {
  TLineList& left = leftRange.Lines;
  TLineList& right = rightRange.Lines;
  const bool noAlignMismatches = options.NoAlignMismatches;
  const int leftFirst = leftRange.First;
  const int leftLast = leftRange.Last;
  const int rightFirst = rightRange.First;
  const int rightLast = rightRange.Last;
  const auto collect = [this](TLineList& list, int first, int last, std::vector<std::uint32_t>& hashes) {
    TLineInfoCursor facts(list);
    for (int i = first; i <= last && list.HasLine(i); ++i) {
      hashes.push_back(facts.At(i).Hash);
      if ((i & 0xFFF) == 0 && Cancelled()) return false;
    }
    return true;
  };
  std::vector<std::uint32_t> leftHashes;
  std::vector<std::uint32_t> rightHashes;
  if (!collect(left, leftFirst, leftLast, leftHashes) || !collect(right, rightFirst, rightLast, rightHashes)) return;
  const int n = static_cast<int>(leftHashes.size());
  const int m = static_cast<int>(rightHashes.size());
  if (n == 0 || m == 0) {
    if (n > 0) Emit(leftFirst, n, -1);
    if (m > 0) Emit(-1, m, rightFirst);
    return;
  }
  if (Cancelled()) return;

  TDiff<std::uint32_t> diff;
  bool found = false;
  {
    TCancelRelay relay(*this, diff);
    found = diff.Execute(leftHashes.data(), n, rightHashes.data(), m);
  }
  if (!found || Cancelled()) return;
  // Equal hashes are all the search knew: the memory goes before the rows.
  leftHashes = {};
  rightHashes = {};

  int x = 0;
  int y = 0;
  for (const TChangeRec& change : diff.ChangeList()) {
    if (change.X > x) {
      Emit(leftFirst + x, change.X - x, rightFirst + y);
      y += change.X - x;
      x = change.X;
    }
    switch (change.Kind) {
      case ckAdd:
        Emit(-1, change.Range, rightFirst + y);
        y += change.Range;
        break;
      case ckDelete:
        Emit(leftFirst + x, change.Range, -1);
        x += change.Range;
        break;
      default:
        if (noAlignMismatches) {
          Emit(leftFirst + x, change.Range, -1);
          Emit(-1, change.Range, rightFirst + y);
        } else {
          Emit(leftFirst + x, change.Range, rightFirst + y);
        }
        x += change.Range;
        y += change.Range;
        break;
    }
  }
  Emit(leftFirst + x, n - x, rightFirst + y);
}

}  // namespace xr
