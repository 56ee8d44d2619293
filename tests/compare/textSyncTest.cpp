#include "compare/textSync.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "text/textLines.h"
#include "text/textSegments.h"

namespace xr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kUnknown = TTextSync::kUnknownLast;

struct TRun {
  int Left;
  int Count;
  int Right;
};
// One row: the left line and the right line, -1 for none.
using TRow = std::pair<int, int>;
using TRows = std::vector<TRow>;

TRows RowsOf(const std::vector<TRun>& runs) {
  TRows rows;
  for (const TRun& run : runs)
    for (int k = 0; k < run.Count; ++k)
      rows.emplace_back(run.Left < 0 ? -1 : run.Left + k, run.Right < 0 ? -1 : run.Right + k);
  return rows;
}

// Every run has rows and at least one side; together the runs hold left lines
// [leftFirst, leftLast] and right lines [rightFirst, rightLast], each once, in
// file order.
::testing::AssertionResult CoversInOrder(const std::vector<TRun>& runs, int leftFirst, int leftLast, int rightFirst,
                                         int rightLast) {
  int nextLeft = leftFirst;
  int nextRight = rightFirst;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TRun& run = runs[i];
    if (run.Count <= 0 || (run.Left < 0 && run.Right < 0) || run.Left < -1 || run.Right < -1)
      return ::testing::AssertionFailure()
             << "run " << i << " (" << run.Left << ", " << run.Count << ", " << run.Right << ") is malformed";
    if (run.Left >= 0) {
      if (run.Left != nextLeft)
        return ::testing::AssertionFailure() << "run " << i << " starts at left " << run.Left << ", want " << nextLeft;
      nextLeft += run.Count;
    }
    if (run.Right >= 0) {
      if (run.Right != nextRight)
        return ::testing::AssertionFailure()
               << "run " << i << " starts at right " << run.Right << ", want " << nextRight;
      nextRight += run.Count;
    }
  }
  if (nextLeft != leftLast + 1 || nextRight != rightLast + 1)
    return ::testing::AssertionFailure() << "runs end before left " << nextLeft << ", right " << nextRight << ", want "
                                         << leftLast + 1 << ", " << rightLast + 1;
  return ::testing::AssertionSuccess();
}

std::unique_ptr<TFreeForm1Rules> CppRules() {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  manager.Items(0).AssignTo(*rules);
  return rules;
}

// A rule set that lets other threads run now and then while it reads, so the
// store is still loading while the alignment asks for lines.
class TSlowRules : public TFreeForm1Rules {
 public:
  bool ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                bool allocate) override {
    if (++read_ % 32 == 0) std::this_thread::sleep_for(20us);
    return TFreeForm1Rules::ReadLine(room, record, maxWidth, weight, hash, allocate);
  }

 private:
  int read_ = 0;  // loader thread only
};

// One side: a file read through its own copy of the rules into a real store.
class TSide {
 public:
  TSide(const fs::path& path, const TFreeForm1Rules& prototype, bool slow = false) {
    rules_ = slow ? std::make_unique<TSlowRules>() : std::make_unique<TFreeForm1Rules>();
    prototype.AssignTo(*rules_);
    entry_ = EntryFactory().FindEntry(path.string());
    EXPECT_TRUE(entry_);
    rules_->BeginLoad(*entry_, false);
    list_.SetReader(rules_.get());
  }
  ~TSide() { list_.Clear(); }
  TSide(const TSide&) = delete;
  TSide& operator=(const TSide&) = delete;

  TFullLineList& List() { return list_; }
  // Reads the whole file; its line count.
  int LoadAll() {
    list_.HasLine(std::numeric_limits<int>::max() - 1);
    return list_.Count();
  }

 private:
  std::unique_ptr<TFreeForm1Rules> rules_;
  TEntryRef entry_;
  TFullLineList list_;
};

struct TSettings {
  bool NoAlignMismatches = false;
  bool NoCloseness = false;
  int Skew = 2400;
  bool OnlyIdenticalRowsMatter = false;
};

// Runs an alignment and collects its runs.
std::vector<TRun> Align(TTextSync& sync, TLineList& left, TLineList& right, const TSettings& settings, int leftFirst,
                        int leftLast, int rightFirst, int rightLast) {
  std::vector<TRun> runs;
  sync.OnRows = [&runs](TTextSync&, int l, int n, int r) { runs.push_back({l, n, r}); };
  sync.Execute({left, leftFirst, leftLast}, {right, rightFirst, rightLast},
               {settings.NoAlignMismatches, settings.NoCloseness, settings.Skew, settings.OnlyIdenticalRowsMatter});
  return runs;
}

// ---------------------------------------------------------------------------
// The standard method transcribed cell by cell, as plainly as it can be said:
// a marks table per window in which every cell is probed, the good-enough
// exception, full re-sorts, histograms of 256 counters, every fact read from
// the store when it is needed. It is the oracle for TSmartSync, whose
// shortcuts must not change a single row.
class TPlainSmartSync {
 public:
  TPlainSmartSync(TLineList& left, TLineList& right, const TSettings& settings)
      : left_(left),
        right_(right),
        noAlign_(settings.NoAlignMismatches),
        noClose_(settings.NoCloseness || settings.NoAlignMismatches),
        s_(settings.Skew <= 0 ? 1 : settings.Skew) {}

  TRows Run(int leftFirst, int leftLast, int rightFirst, int rightLast) {
    const TLineReader* lr = left_.Reader();
    const TLineReader* rr = right_.Reader();
    const bool ignoreCase = lr->GetIgnoreCase() && rr->GetIgnoreCase();
    int a = leftFirst;
    int c = rightFirst;
    int pl = -1;
    int pr = -1;
    for (;;) {
      if (a > leftLast || c > rightLast) break;
      const bool hasA = left_.HasLine(a);
      const bool hasC = right_.HasLine(c);
      if (!hasA) leftLast = left_.Count() - 1;
      if (!hasC) rightLast = right_.Count() - 1;
      if (!hasA || !hasC) break;
      const TLineHandle la = left_.Line(a);
      const TLineHandle lc = right_.Line(c);
      const bool ia = la->ImportantLength > 0;
      const bool ic = lc->ImportantLength > 0;
      if (ia && ic) {
        if (!SameImportantText(*la, *lc, ignoreCase)) break;
        if (pl >= 0 || pr >= 0) AlignRange(pl >= 0 ? pl : a, a - 1, pr >= 0 ? pr : c, c - 1);
        pl = pr = -1;
        rows_.emplace_back(a++, c++);
      } else if (ia) {
        if (!rr->GetBlankLinesUnimportant()) break;
        if (pr < 0) pr = c;
        ++c;
      } else if (ic) {
        if (!lr->GetBlankLinesUnimportant()) break;
        if (pl < 0) pl = a;
        ++a;
      } else if (pl < 0 && pr < 0 && SameLine(*la, *lc)) {
        rows_.emplace_back(a++, c++);
      } else {
        if (pl < 0) pl = a;
        if (pr < 0) pr = c;
        ++a;
        ++c;
      }
    }
    AlignRange(pl >= 0 ? pl : a, leftLast, pr >= 0 ? pr : c, rightLast);
    return rows_;
  }

 private:
  struct TCand {
    int L;
    int R;
    int N;
    long long Score;
    int Id;
  };
  struct TReach {
    int L;
    int R;
  };

  static bool Exists(TLineList& list, int line, int last) { return line <= last && list.HasLine(line); }
  static long long RunScoreOf(TLineList& list, int line) {
    const LineInfo info = list.Info(line);
    return info.Weight + (info.ImportantLength > 0 ? 50 : 30);
  }
  void Rows(int l, int n, int r) {
    for (int k = 0; k < n; ++k) rows_.emplace_back(l < 0 ? -1 : l + k, r < 0 ? -1 : r + k);
  }

  void AlignRange(int a, int leftLast, int c, int rightLast) {
    unbounded_ = leftLast == kUnknown || rightLast == kUnknown;
    leftLast_ = leftLast;
    rightLast_ = rightLast;
    for (;;) {
      const bool hasL = Exists(left_, a, leftLast);
      const bool hasR = Exists(right_, c, rightLast);
      if (!hasL && !hasR) return;
      TReach reach{a - 1, c - 1};
      if (hasL && hasR) {
        reach = Window(a, c);
      } else if (hasR) {
        int end = static_cast<int>(std::min<long long>(rightLast, c + 199LL));
        if (!right_.HasLine(end)) end = right_.Count() - 1;
        Rows(-1, end - c + 1, c);
        reach.R = end;
      } else {
        int end = static_cast<int>(std::min<long long>(leftLast, a + 199LL));
        if (!left_.HasLine(end)) end = left_.Count() - 1;
        Rows(a, end - a + 1, -1);
        reach.L = end;
      }
      if (reach.L >= a) a = reach.L + 1;
      if (reach.R >= c) c = reach.R + 1;
    }
  }

  bool Marked(int i, int j) const {
    return i < R_ && j < C_ && !marks_[static_cast<std::size_t>(i)].empty() &&
           marks_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != 0;
  }
  void Mark(int i, int j) {
    if (i >= R_ || j >= C_) return;
    auto& row = marks_[static_cast<std::size_t>(i)];
    if (row.empty()) row.assign(static_cast<std::size_t>(C_), 0);
    row[static_cast<std::size_t>(j)] = 1;
  }

  void Probe(int i, int j) {
    if (Marked(i, j)) return;
    long long score = 0;
    int n = 0;
    for (;;) {
      const int l = a_ + i + n;
      const int r = c_ + j + n;
      if (!unbounded_ && (l > leftEnd_ || r > rightEnd_)) break;
      if (!Exists(left_, l, leftLast_) || !Exists(right_, r, rightLast_)) break;
      if (left_.Info(l).Hash != right_.Info(r).Hash) break;
      score += RunScoreOf(left_, l);
      ++n;
      if (score >= 5000) {
        good_ = {a_ + i, c_ + j, n, score, 0};
        throw EGoodEnough();
      }
    }
    for (int t = 0; t <= n; ++t) Mark(i + t, j + t);
    if (score > 500) cands_.push_back({a_ + i, c_ + j, n, score, static_cast<int>(cands_.size())});
  }

  TReach Window(int a, int c) {
    a_ = a;
    c_ = c;
    leftEnd_ = static_cast<int>(std::min<long long>(leftLast_, a + static_cast<long long>(s_) - 1));
    rightEnd_ = static_cast<int>(std::min<long long>(rightLast_, c + static_cast<long long>(s_) - 1));
    R_ = leftEnd_ - a + 1;
    C_ = rightEnd_ - c + 1;
    marks_.assign(static_cast<std::size_t>(R_), {});
    cands_.clear();
    int rows = 1;
    int cols = 1;
    try {
      Probe(0, 0);
      for (int k = 1;; ++k) {
        const bool addC = cols == k && k < C_ && Exists(right_, c + k, rightLast_);
        const bool addR = rows == k && k < R_ && Exists(left_, a + k, leftLast_);
        if (!addC && !addR) break;
        if (addC) ++cols;
        if (addR) ++rows;
        if (addC)
          for (int i = rows - 1; i >= 0; --i) Probe(i, k);
        if (addR)
          for (int j = cols - 1; j >= 0; --j) Probe(k, j);
      }
    } catch (const EGoodEnough&) {
      const TCand run = good_;
      ChooseAndEmit(a, c, run.L - 1, run.R - 1, true);
      int sl = run.L;
      int sr = run.R;
      int n = run.N;
      int l = run.L + run.N;
      int r = run.R + run.N;
      for (;;) {
        if (n > 500) {
          Rows(sl, n, sr);
          sl = l;
          sr = r;
          n = 0;
        }
        if (!unbounded_ && (l > leftEnd_ || r > rightEnd_)) break;
        if (!Exists(left_, l, leftLast_) || !Exists(right_, r, rightLast_)) break;
        if (left_.Info(l).Hash != right_.Info(r).Hash) break;
        ++n;
        ++l;
        ++r;
      }
      Rows(sl, n, sr);
      return {l - 1, r - 1};
    }
    return ChooseAndEmit(a, c, a + rows - 1, c + cols - 1, !unbounded_);
  }

  long long Rescore(const TCand& p) {
    if (p.N <= 0) return 0;
    long long score = 0;
    for (int t = 0; t < p.N; ++t) score += RunScoreOf(left_, p.L + t);
    return score < 500 ? 0 : score;
  }

  TReach ChooseAndEmit(int a, int c, int le, int re, bool bounded) {
    std::vector<TCand> list = cands_;
    cands_.clear();
    if (bounded) {
      for (TCand& p : list) {
        int n = p.N;
        if (p.L + p.N - 1 >= le) n = std::min(n, le - p.L);
        if (p.R + p.N - 1 >= re) n = std::min(n, re - p.R);
        if (n != p.N) {
          p.N = n;
          p.Score = Rescore(p);
        }
      }
    }
    const auto byScore = [](const TCand& p, const TCand& q) {
      return std::make_tuple(-p.Score, p.R, p.L, p.Id) < std::make_tuple(-q.Score, q.R, q.L, q.Id);
    };
    std::sort(list.begin(), list.end(), byScore);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TCand P = list[i];
      if (P.Score <= 0) continue;
      const int ple = P.L + P.N - 1;
      const int pre = P.R + P.N - 1;
      bool changed = false;
      for (std::size_t k = i + 1; k < list.size(); ++k) {
        TCand& Q = list[k];
        if (Q.Score <= 0) continue;
        const int qle = Q.L + Q.N - 1;
        const int qre = Q.R + Q.N - 1;
        if (!((Q.L <= ple || Q.R <= pre) && (P.L <= qle || P.R <= qre))) continue;
        if (Q.L < P.L && Q.R < P.R && qle < ple && qre < pre && (qle >= P.L || qre >= P.R)) {
          Q.N = std::min(P.L - Q.L, P.R - Q.R);
          Q.Score = Rescore(Q);
          changed = true;
        } else if (Q.L > P.L && Q.R > P.R && qle > ple && qre > pre && (Q.L <= ple || Q.R <= pre)) {
          const int w = std::max(ple - Q.L + 1, pre - Q.R + 1);
          Q.L += w;
          Q.R += w;
          Q.N -= w;
          Q.Score = Rescore(Q);
          changed = true;
        } else {
          Q.Score = -1;
        }
      }
      if (changed) std::sort(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), byScore);
    }
    std::sort(list.begin(), list.end(), [](const TCand& p, const TCand& q) {
      return std::make_tuple(p.R, p.L, p.Id) < std::make_tuple(q.R, q.L, q.Id);
    });
    int l = a;
    int r = c;
    bool emitted = false;
    for (const TCand& p : list) {
      if (p.Score <= 0) continue;
      if (p.L != l || p.R != r) Gap(l, p.L - 1, r, p.R - 1, nullptr);
      Rows(p.L, p.N, p.R);
      l = p.L + p.N;
      r = p.R + p.N;
      emitted = true;
    }
    if (!bounded && emitted) return {l - 1, r - 1};
    if (l <= le || r <= re) {
      if (!bounded && l <= le && r <= re) {
        TReach reach{};
        Gap(l, le, r, re, &reach);
        return reach;
      }
      Gap(l, le, r, re, nullptr);
    }
    return {le, re};
  }

  using THistogram = std::array<int, 256>;
  static const THistogram& Histogram(TLineList& list, std::vector<std::unique_ptr<THistogram>>& cache, int line) {
    if (cache.size() <= static_cast<std::size_t>(line)) cache.resize(static_cast<std::size_t>(line) + 1);
    auto& slot = cache[static_cast<std::size_t>(line)];
    if (slot) return *slot;
    slot = std::make_unique<THistogram>();
    const TLineHandle record = list.Line(line);
    if (record->ImportantLength > 0) {
      for (int k = 0; k < record->ImportantLength; ++k) ++(*slot)[record->Important()[k] & 0xFF];
    } else {
      for (int k = 0; k < record->LayoutLength; ++k) ++(*slot)[record->Layout()[k] & 0xFF];
    }
    return *slot;
  }

  long long PairScore(int l, int r) {
    const LineInfo li = left_.Info(l);
    const LineInfo ri = right_.Info(r);
    if (li.Hash == ri.Hash) return (li.Weight + ri.Weight) * 10LL - (li.LayoutLength != ri.LayoutLength ? 1 : 0);
    if (noAlign_) return -5000;
    if (noClose_) return -73;
    const auto& hl = Histogram(left_, leftHistograms_, l);
    const auto& hr = Histogram(right_, rightHistograms_, r);
    long long sum = 0;
    for (int x = 0; x < 256; ++x) sum += std::abs(hl[static_cast<std::size_t>(x)] - hr[static_cast<std::size_t>(x)]);
    return std::max(-4 * sum - 1, -113LL);
  }

  void Gap(int g0, int g1, int h0, int h1, TReach* reach) {
    const int U = g1 - g0 + 1;
    const int V = h1 - h0 + 1;
    if (V <= 0) {
      Rows(g0, U, -1);
      return;
    }
    if (U <= 0) {
      Rows(-1, V, h0);
      return;
    }
    std::vector<std::vector<long long>> score(static_cast<std::size_t>(U) + 1,
                                              std::vector<long long>(static_cast<std::size_t>(V) + 1));
    std::vector<std::vector<int>> dir(static_cast<std::size_t>(U) + 1,
                                      std::vector<int>(static_cast<std::size_t>(V) + 1));
    for (int u = 1; u <= U; ++u) {
      score[static_cast<std::size_t>(u)][0] = -75LL * u;
      dir[static_cast<std::size_t>(u)][0] = 1;
    }
    for (int v = 1; v <= V; ++v) {
      score[0][static_cast<std::size_t>(v)] = -75LL * v;
      dir[0][static_cast<std::size_t>(v)] = 2;
    }
    for (int v = 1; v <= V; ++v) {
      for (int u = 1; u <= U; ++u) {
        const auto su = static_cast<std::size_t>(u);
        const auto sv = static_cast<std::size_t>(v);
        const long long diagonal = score[su - 1][sv - 1] + PairScore(g1 - u + 1, h1 - v + 1);
        const long long vertical = score[su - 1][sv] - 75;
        const long long horizontal = score[su][sv - 1] - 75;
        long long best = diagonal;
        int d = 3;
        if (vertical > best) {
          best = vertical;
          d = 1;
        }
        if (horizontal > best) {
          best = horizontal;
          d = 2;
        }
        score[su][sv] = best;
        dir[su][sv] = d;
      }
    }
    int u = U;
    int v = V;
    while (u > 0 || v > 0) {
      const int d = dir[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
      const int l = g1 - u + 1;
      const int r = h1 - v + 1;
      if (d == 3) {
        rows_.emplace_back(l, r);
        --u;
        --v;
      } else if (d == 1) {
        rows_.emplace_back(l, -1);
        --u;
      } else {
        rows_.emplace_back(-1, r);
        --v;
      }
      if (reach != nullptr && (u == 0 || v == 0)) break;
    }
    if (reach != nullptr) *reach = {g0 + (U - u) - 1, h0 + (V - v) - 1};
  }

  TLineList& left_;
  TLineList& right_;
  const bool noAlign_;
  const bool noClose_;
  const int s_;
  bool unbounded_ = false;
  int leftLast_ = 0;
  int rightLast_ = 0;
  int a_ = 0;
  int c_ = 0;
  int leftEnd_ = 0;
  int rightEnd_ = 0;
  int R_ = 0;
  int C_ = 0;
  std::vector<std::vector<char>> marks_;
  std::vector<TCand> cands_;
  TCand good_{};
  std::vector<std::unique_ptr<THistogram>> leftHistograms_;
  std::vector<std::unique_ptr<THistogram>> rightHistograms_;
  TRows rows_;
};

// ---------------------------------------------------------------------------
// Generated text.

using TLines = std::vector<std::string>;

std::string FileText(const TLines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Numbered statements: different hashes, similar letters.
TLines Statements(int count, const std::string& name = "value", int from = 0) {
  TLines lines;
  for (int i = from; i < from + count; ++i)
    lines.push_back("    " + name + "_" + std::to_string(i) + " = compute(" + std::to_string(i * 7 % 101) + ");");
  return lines;
}

TLines Concat(std::initializer_list<TLines> parts) {
  TLines all;
  for (const TLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A line of a random source-like file: statements that differ in a few
// characters, braces, blank lines, comments (unimportant), lines with one
// character repeated hundreds of times, and letter case that only the
// case-blind comparison ignores.
std::string RandomLine(std::mt19937& random) {
  const int kind = static_cast<int>(random() % 20);
  const int n = static_cast<int>(random() % 40);
  switch (kind) {
    case 0:
    case 1: return "";
    case 2: return "}";
    case 3: return "{";
    case 4: return "// note " + std::to_string(n % 5);
    case 5: return "    // same comment";
    case 6: return "s = \"" + std::string(250 + static_cast<std::size_t>(n), 'a') + "\";";
    case 7: return "INT V" + std::to_string(n) + " = " + std::to_string(n % 3) + ";";
    default: return "int v" + std::to_string(n) + " = " + std::to_string(n % 3) + ";";
  }
}

// The right side: the left side with random edits (blocks deleted, inserted,
// changed, copied from elsewhere, repeated in place and moved).
TLines Mutated(const TLines& left, std::mt19937& random) {
  TLines lines = left;
  const int edits = static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    const auto size = static_cast<int>(lines.size());
    const int at = size == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(size + 1));
    const int length = 1 + static_cast<int>(random() % 30);
    const auto pos = lines.begin() + std::min(at, size);
    switch (random() % 6) {
      case 0: lines.erase(pos, lines.begin() + std::min(at + length, size)); break;
      case 1: {
        TLines block;
        for (int k = 0; k < length; ++k) block.push_back(RandomLine(random));
        lines.insert(pos, block.begin(), block.end());
        break;
      }
      case 2:
        for (int k = at; k < std::min(at + length, size); ++k) lines[static_cast<std::size_t>(k)] += " // changed";
        break;
      case 3: {
        if (size == 0) break;
        const int from = static_cast<int>(random() % static_cast<unsigned>(size));
        const TLines block(lines.begin() + from, lines.begin() + std::min(from + length, size));
        lines.insert(lines.begin() + std::min(at, size), block.begin(), block.end());
        break;
      }
      case 4: {
        // A stretch repeated right after itself, as a copy and paste leaves
        // it: runs that overlap on one side.
        const TLines block(pos, lines.begin() + std::min(at + length, size));
        lines.insert(lines.begin() + std::min(at + length, size), block.begin(), block.end());
        break;
      }
      default: {
        if (size == 0) break;
        const int from = static_cast<int>(random() % static_cast<unsigned>(size));
        const int end = std::min(from + length, size);
        TLines block(lines.begin() + from, lines.begin() + end);
        lines.erase(lines.begin() + from, lines.begin() + end);
        const auto rest = static_cast<int>(lines.size());
        const int to = static_cast<int>(random() % static_cast<unsigned>(rest + 1));
        lines.insert(lines.begin() + to, block.begin(), block.end());
        break;
      }
    }
  }
  return lines;
}

TLines RandomFile(std::mt19937& random, int count) {
  TLines lines;
  // Mostly distinct statements, so that runs form; the rest from the small
  // vocabulary above, so that equal lines repeat.
  for (int i = 0; i < count; ++i)
    lines.push_back(random() % 3 == 0 ? RandomLine(random)
                                      : "x" + std::to_string(i) + " = y * " + std::to_string(i % 9) + ";");
  return lines;
}

// Lines that are all a little different: a few letters from a small
// alphabet, sometimes hundreds of one letter, so that the similarity score
// takes every value from -1 to -113; some with letters beyond ASCII, whose
// counts the histograms keep apart from the printable ones.
TLines SimilarFile(std::mt19937& random, int count) {
  TLines lines;
  for (int i = 0; i < count; ++i) {
    std::string line;
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k)
      line += random() % 12 == 0 ? std::string(random() % 2 == 0 ? "\xC3\xA9" : "\xC3\xB1")
                                 : std::string(1, static_cast<char>('a' + random() % 6));
    if (random() % 6 == 0) line += std::string(240 + random() % 40, 'q');
    lines.push_back(line);
  }
  return lines;
}

// Two files made of the same blocks of statements (some long enough to score
// 5000 alone) in different orders, repeated and left out: runs that cross,
// overlap and contain each other.
std::pair<TLines, TLines> BlockFiles(std::mt19937& random) {
  std::vector<TLines> blocks;
  const int kinds = 2 + static_cast<int>(random() % 6);
  for (int k = 0; k < kinds; ++k) {
    const int length = random() % 5 == 0 ? 70 + static_cast<int>(random() % 40) : 1 + static_cast<int>(random() % 30);
    blocks.push_back(Statements(length, "b" + std::to_string(k)));
  }
  std::vector<int> order;
  const int count = 2 + static_cast<int>(random() % 10);
  for (int i = 0; i < count; ++i) order.push_back(static_cast<int>(random() % blocks.size()));
  std::vector<int> other = order;
  for (int e = static_cast<int>(random() % 4); e >= 0; --e) {
    const auto at = static_cast<std::size_t>(random() % other.size());
    switch (random() % 3) {
      case 0: std::swap(other[at], other[random() % other.size()]); break;
      case 1: other.insert(other.begin() + static_cast<std::ptrdiff_t>(at), other[random() % other.size()]); break;
      default:
        if (other.size() > 1) other.erase(other.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
  }
  const auto text = [&](const std::vector<int>& sequence) {
    TLines lines;
    for (int b : sequence) {
      const TLines& block = blocks[static_cast<std::size_t>(b)];
      // Now and then only a part of the block, or a blank line between.
      const auto from = random() % 4 == 0 ? random() % block.size() : 0;
      lines.insert(lines.end(), block.begin() + static_cast<std::ptrdiff_t>(from), block.end());
      if (random() % 3 == 0) lines.push_back("");
    }
    return lines;
  };
  return {text(order), text(other)};
}

// Two stretches of the Fibonacci word over two lines: every factor repeats
// at many offsets, so runs of every length overlap and cross each other.
std::pair<TLines, TLines> FibonacciFiles(std::mt19937& random) {
  std::string word = "p";
  std::string previous = "q";
  while (word.size() < 1200) {
    std::string next = word + previous;
    previous = std::move(word);
    word = std::move(next);
  }
  const auto stretch = [&] {
    const auto from = random() % 600;
    const auto length = random() % 160;
    TLines lines;
    for (std::size_t i = from; i < from + length; ++i) lines.push_back(word[i] == 'p' ? "p();" : "q(0);");
    return lines;
  };
  TLines left = stretch();
  TLines right = stretch();
  return {left, right};
}

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xr-sync-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    rules_ = CppRules();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Loads both texts completely into stores.
  std::pair<std::unique_ptr<TSide>, std::unique_ptr<TSide>> Load(const TLines& left, const TLines& right) {
    auto l = std::make_unique<TSide>(Write("left.c", FileText(left)), *rules_);
    auto r = std::make_unique<TSide>(Write("right.c", FileText(right)), *rules_);
    l->LoadAll();
    r->LoadAll();
    return {std::move(l), std::move(r)};
  }

  // The rows of both methods over the whole files, the ends known or not.
  std::vector<TRun> Smart(TSide& left, TSide& right, const TSettings& settings, bool bounded = true) {
    TSmartSync sync;
    return Align(sync, left.List(), right.List(), settings, 0, bounded ? left.List().Count() - 1 : kUnknown, 0,
                 bounded ? right.List().Count() - 1 : kUnknown);
  }
  std::vector<TRun> Quick(TSide& left, TSide& right, const TSettings& settings, bool bounded = true) {
    TQuickSync sync;
    return Align(sync, left.List(), right.List(), settings, 0, bounded ? left.List().Count() - 1 : kUnknown, 0,
                 bounded ? right.List().Count() - 1 : kUnknown);
  }
  TRows Plain(TSide& left, TSide& right, const TSettings& settings, bool bounded = true) {
    TPlainSmartSync plain(left.List(), right.List(), settings);
    return plain.Run(0, bounded ? left.List().Count() - 1 : kUnknown, 0, bounded ? right.List().Count() - 1 : kUnknown);
  }

  fs::path dir_;
  std::unique_ptr<TFreeForm1Rules> rules_;
};

TRows Pairs(int left, int count, int right) {
  TRows rows;
  for (int k = 0; k < count; ++k) rows.emplace_back(left < 0 ? -1 : left + k, right < 0 ? -1 : right + k);
  return rows;
}

TRows Joined(std::initializer_list<TRows> parts) {
  TRows all;
  for (const TRows& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// --- cases with known rows

TEST_F(SyncTest, IdenticalFilesArePairedLineByLine) {
  const TLines text = Concat({Statements(700), {"", "", "}"}, Statements(300, "other")});
  auto [left, right] = Load(text, text);
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "ends known" : "ends unknown");
    const auto smart = Smart(*left, *right, {}, bounded);
    EXPECT_EQ(RowsOf(smart), Pairs(0, 1003, 0));
    for (const TRun& run : smart) EXPECT_LE(run.Count, 501);
    EXPECT_EQ(RowsOf(Quick(*left, *right, {}, bounded)), Pairs(0, 1003, 0));
  }
}

TEST_F(SyncTest, AFileAgainstAnEmptyOneIsOneSided) {
  const TLines text = Statements(450);
  for (bool leftEmpty : {false, true}) {
    for (bool bounded : {true, false}) {
      SCOPED_TRACE(std::string(leftEmpty ? "left" : "right") + " empty, " + (bounded ? "ends known" : "ends unknown"));
      auto [left, right] = Load(leftEmpty ? TLines{} : text, leftEmpty ? text : TLines{});
      const auto smart = Smart(*left, *right, {}, bounded);
      const auto quick = Quick(*left, *right, {}, bounded);
      const int l = leftEmpty ? -1 : 0;
      const int r = leftEmpty ? 0 : -1;
      const auto at = [&](int k) { return leftEmpty ? -1 : k; };
      const auto rt = [&](int k) { return leftEmpty ? k : -1; };
      ASSERT_EQ(smart.size(), 3u);
      EXPECT_EQ(smart[0].Left, at(0));
      EXPECT_EQ(smart[0].Right, rt(0));
      EXPECT_EQ(smart[1].Left, at(200));
      EXPECT_EQ(smart[1].Right, rt(200));
      EXPECT_EQ(smart[2].Left, at(400));
      EXPECT_EQ(smart[2].Right, rt(400));
      EXPECT_EQ(smart[0].Count + smart[1].Count, 400);
      EXPECT_EQ(smart[2].Count, 50);
      ASSERT_EQ(quick.size(), 1u);
      EXPECT_EQ(quick[0].Left, l);
      EXPECT_EQ(quick[0].Right, r);
      EXPECT_EQ(quick[0].Count, 450);
      EXPECT_EQ(RowsOf(smart), RowsOf(quick));
    }
  }
}

TEST_F(SyncTest, AnInsertedBlockBecomesRightOnlyRows) {
  const TLines before = Statements(1500);
  const TLines after = Statements(1500, "value", 1500);
  const TLines inserted = Statements(10, "inserted");
  auto [left, right] = Load(Concat({before, after}), Concat({before, inserted, after}));
  const TRows want = Joined({Pairs(0, 1500, 0), Pairs(-1, 10, 1500), Pairs(1500, 1500, 1510)});
  // A skew of 50 lets no run reach the good-enough score; with known ends
  // every window is then aligned on its own, so only the open-ended
  // alignment carries the shift from window to window.
  const struct {
    int skew;
    bool bounded;
  } cases[] = {{2400, true}, {2400, false}, {100, true}, {100, false}, {50, false}};
  for (const auto& [skew, bounded] : cases) {
    SCOPED_TRACE("skew " + std::to_string(skew) + (bounded ? ", ends known" : ", ends unknown"));
    TSettings settings;
    settings.Skew = skew;
    const auto smart = Smart(*left, *right, settings, bounded);
    EXPECT_EQ(RowsOf(smart), want);
    for (const TRun& run : smart) EXPECT_LE(run.Count, 501);
    EXPECT_EQ(RowsOf(Quick(*left, *right, settings, bounded)), want);
  }
}

// Changed lines between equal ones: similar lines attract each other, a flat
// mismatch score pairs them in order, and with mismatches never aligned no
// two different lines share a row.
TEST_F(SyncTest, ChangedLinesPairBySimilarityUnlessMismatchesAreNeverAligned) {
  const TLines top = Statements(5, "top");
  const TLines tail = Statements(12, "tail");
  const TLines leftText = Concat({top, {"int alpha = 1;", "double beta = 2.5;"}, tail});
  const TLines rightText = Concat({top, {"char* gamma = \"xyzzy\";", "int alpha = 7;", "double beta = 9.5;"}, tail});
  auto [left, right] = Load(leftText, rightText);
  const struct {
    const char* name;
    TSettings settings;
    TRows changed;  // rows of the changed lines
  } cases[] = {
      {"closeness", {false, false, 2400}, {{-1, 5}, {5, 6}, {6, 7}}},
      {"never align mismatches", {true, false, 2400}, {{5, -1}, {6, -1}, {-1, 5}, {-1, 6}, {-1, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRows want = Joined({Pairs(0, 5, 0), c.changed, Pairs(7, 12, 8)});
    EXPECT_EQ(RowsOf(Smart(*left, *right, c.settings)), want);
  }
  // Without closeness every mismatch costs the same: two pairs and one line
  // alone beat five lines alone.
  const TRows flat = RowsOf(Smart(*left, *right, {false, true, 2400}));
  EXPECT_EQ(std::count_if(flat.begin(), flat.end(), [](const TRow& row) { return row.first >= 0 && row.second >= 0; }),
            19);
  // The difference algorithm pairs a modification unless told not to.
  TSettings never;
  never.NoAlignMismatches = true;
  for (const TRow& row : RowsOf(Quick(*left, *right, never))) {
    if (row.first >= 0 && row.second >= 0) {
      EXPECT_EQ(left->List().Info(row.first).Hash, right->List().Info(row.second).Hash);
    }
  }
}

// One changed line against two candidates: it goes beside the more similar
// one (the first on a tie). Left P L, right Q A B, with P and Q alike.
TEST_F(SyncTest, SimilarityPicksThePartner) {
  const auto times = [](int n, char c) { return std::string(static_cast<std::size_t>(n), c); };
  const struct {
    const char* name;
    std::string l, a, b;
    bool partnerB;
  } cases[] = {
      // distance 28 scores -113, 27 scores -109
      {"distance 27 beats 28", times(40, 'a'), times(40, 'a') + times(28, 'c'), times(40, 'a') + times(27, 'c'), true},
      {"28 ties with more", times(40, 'a'), times(40, 'a') + times(28, 'c'), times(40, 'a') + times(35, 'c'), false},
      {"same lengths", times(20, 'a') + times(20, 'b'), times(6, 'a') + times(34, 'b'), times(7, 'a') + times(33, 'b'),
       true},
      // a and q fall into one coarse bin
      {"letters of one coarse bin", times(20, 'a'), times(20, 'q'), times(20, 'a') + times(20, 'z'), true},
      // 300 q's: counts past 255
      {"long runs of one letter", times(300, 'q'), times(290, 'q') + times(10, 'c'), times(300, 'q') + times(15, 'c'),
       true},
      // comment lines have no important text: their layout counts
      {"layout of comment lines", "// " + times(10, 'a'), "// " + times(10, 'b'), "// " + times(10, 'a') + "bbb", true},
      // equal important text: the weights, less one for another layout length
      {"equal text, other layout", "x = 1;", "x  =  1;", "x = 1;", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [left, right] = Load({"start();", c.l}, {"start(1);", c.a, c.b});
    const TRows want = c.partnerB ? TRows{{0, 0}, {-1, 1}, {1, 2}} : TRows{{0, 0}, {1, 1}, {-1, 2}};
    EXPECT_EQ(RowsOf(Smart(*left, *right, {})), want);
  }
}

// Left A B C D, right A C B D with B 20 and C 40 lines: the runs of B and C
// cross; C scores higher and is kept, B's lines become one-sided.
TEST_F(SyncTest, AMovedBlockKeepsTheHigherScoringRun) {
  const TLines a = Statements(10, "a");
  const TLines b = Statements(20, "b");
  const TLines c = Statements(40, "c");
  const TLines d = Statements(10, "d");
  auto [left, right] = Load(Concat({a, b, c, d}), Concat({a, c, b, d}));
  const TRows want =
      Joined({Pairs(0, 10, 0), Pairs(10, 20, -1), Pairs(30, 40, 10), Pairs(-1, 20, 50), Pairs(70, 10, 70)});
  EXPECT_EQ(RowsOf(Smart(*left, *right, {})), want);
}

// A stretch pasted a second time right after itself gives two runs that
// overlap on one side: the weaker one is cut to end before the stronger one,
// or moved to start after it.
TEST_F(SyncTest, OverlappingRunsAreCutOrMoved) {
  const TLines s = Statements(30, "s");
  const auto part = [&](int from, int to) { return TLines(s.begin() + from, s.begin() + to + 1); };
  const struct {
    const char* name;
    TLines right;
    TRows want;
  } cases[] = {
      // runs s0-s14 (15 lines) and s10-s29 (20): the first is cut to s0-s9
      {"cut", Concat({{"start(2);"}, part(0, 14), part(10, 29)}),
       Joined({Pairs(0, 11, 0), Pairs(-1, 5, 11), Pairs(11, 20, 16)})},
      // runs s0-s19 (20 lines) and s15-s29 (15): the second is moved to s20-s29
      {"moved", Concat({{"start(2);"}, part(0, 19), part(15, 29)}),
       Joined({Pairs(0, 21, 0), Pairs(-1, 5, 21), Pairs(21, 10, 26)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [left, right] = Load(Concat({{"start(1);"}, s}), c.right);
    EXPECT_EQ(RowsOf(Smart(*left, *right, {})), c.want);
  }
}

// Lines without important characters weigh 1 and add 31 each to a run: 17 of
// them make a run worth keeping (527), 16 do not (496). Left X A U.. T against
// right Y U.. A T: a kept run of U lines is aligned; without it the gap
// alignment prefers the five heavy A lines.
TEST_F(SyncTest, SeventeenUnimportantLinesMakeARun) {
  const TLines heavy = Statements(5, "heavy");
  for (const int n : {16, 17}) {
    SCOPED_TRACE(std::to_string(n) + " unimportant lines");
    const TLines unimportant(static_cast<std::size_t>(n), "// separator");
    auto [left, right] = Load(Concat({{"if (x) return;"}, heavy, unimportant, {"tail();"}}),
                              Concat({{"while (queue.empty()) wait(5000);"}, unimportant, heavy, {"tail();"}}));
    const auto runs = Smart(*left, *right, {});
    ASSERT_TRUE(CoversInOrder(runs, 0, n + 6, 0, n + 6));
    const TRows rows = RowsOf(runs);
    const bool unimportantPaired = std::find(rows.begin(), rows.end(), TRow{6, 1}) != rows.end();
    const bool heavyPaired = std::find(rows.begin(), rows.end(), TRow{1, n + 1}) != rows.end();
    EXPECT_EQ(unimportantPaired, n == 17);
    EXPECT_EQ(heavyPaired, n == 16);
  }
}

TEST_F(SyncTest, BlankLinesAtTheTopCollectUntilTheNextMatch) {
  const TLines text = Statements(10);
  auto [left, right] = Load(text, Concat({{"", "", ""}, text}));
  const auto runs = Smart(*left, *right, {});
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].Left, -1);
  EXPECT_EQ(runs[0].Count, 3);
  EXPECT_EQ(runs[0].Right, 0);
  EXPECT_EQ(RowsOf(runs), Joined({Pairs(-1, 3, 0), Pairs(0, 10, 3)}));
}

TEST_F(SyncTest, CancellingStopsEmission) {
  TLines leftText;
  TLines rightText;
  for (int block = 0; block < 6; ++block) {
    const TLines same = Statements(30, "same", block * 30);
    leftText = Concat({leftText, same, Statements(3, "left", block * 3)});
    rightText = Concat({rightText, same, Statements(4, "right", block * 4)});
  }
  auto [left, right] = Load(leftText, rightText);
  TSmartSync smart;
  TQuickSync quick;
  for (TTextSync* sync : {static_cast<TTextSync*>(&smart), static_cast<TTextSync*>(&quick)}) {
    int calls = 0;
    sync->OnRows = [&calls](TTextSync& self, int, int, int) {
      ++calls;
      self.Cancel();
    };
    sync->Execute({left->List(), 0, left->List().Count() - 1}, {right->List(), 0, right->List().Count() - 1}, {});
    EXPECT_EQ(calls, 1);
    // Cancelled before it starts: nothing at all.
    calls = 0;
    sync->Execute({left->List(), 0, left->List().Count() - 1}, {right->List(), 0, right->List().Count() - 1}, {});
    EXPECT_EQ(calls, 0);
  }
}

// --- properties

// Random pairs of files under random settings and ranges: every line once in
// order for both methods, and the standard method row for row as the plain
// transcription has it.
TEST_F(SyncTest, RandomPairsAgreeWithThePlainTranscription) {
  std::mt19937 random(20240611);
  const int skews[] = {1, 2, 5, 17, 60, 150, 2400};
  for (int round = 0; round < 250; ++round) {
    TLines leftText;
    TLines rightText;
    if (round % 4 == 3) {
      leftText = SimilarFile(random, static_cast<int>(random() % 100));
      rightText = SimilarFile(random, static_cast<int>(random() % 100));
    } else if (round % 4 == 2) {
      std::tie(leftText, rightText) = FibonacciFiles(random);
    } else if (round % 4 == 1) {
      std::tie(leftText, rightText) = BlockFiles(random);
    } else {
      leftText = RandomFile(random, static_cast<int>(random() % 200));
      rightText = round % 10 == 0 ? leftText : Mutated(leftText, random);
    }
    if (random() % 2 == 0) std::swap(leftText, rightText);
    TSettings settings;
    settings.Skew = skews[random() % std::size(skews)];
    settings.NoCloseness = random() % 3 == 0;
    settings.NoAlignMismatches = random() % 5 == 0;
    rules_->BlankLines = random() % 4 != 0;
    rules_->IgnoreCase = random() % 2 == 0;
    // Weight rules in some rounds, so that one line alone scores about the
    // least score a run needs to be kept: just below it, or above it.
    rules_->Weights.clear();
    if (random() % 2 == 0) {
      for (const char16_t* expression : {u"^INT", u"^\\s*\\}\\s*$", u"^[pq]\\("}) {
        auto weight = std::make_unique<TWeightClassification>();
        weight->SetExpression(expression);
        weight->Weight = 215 + static_cast<int>(random() % 40);
        rules_->Weights.push_back(std::move(weight));
      }
    }
    const bool bounded = random() % 2 == 0;
    auto [left, right] = Load(leftText, rightText);
    const int n = left->List().Count();
    const int m = right->List().Count();
    // Sometimes only a part of each file, as a re-alignment after an edit asks.
    int lf = 0, ll = bounded ? n - 1 : kUnknown, rf = 0, rl = bounded ? m - 1 : kUnknown;
    if (bounded && round % 3 == 1 && n > 2 && m > 2) {
      lf = static_cast<int>(random() % static_cast<unsigned>(n / 2));
      ll = lf + static_cast<int>(random() % static_cast<unsigned>(n - lf)) - 1;
      rf = static_cast<int>(random() % static_cast<unsigned>(m / 2));
      rl = rf + static_cast<int>(random() % static_cast<unsigned>(m - rf)) - 1;
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(n) + " against " + std::to_string(m) +
                 " lines, skew " + std::to_string(settings.Skew) + ", range [" + std::to_string(lf) + ", " +
                 std::to_string(ll) + "] x [" + std::to_string(rf) + ", " + std::to_string(rl) + "]");
    const int wantLl = ll == kUnknown ? n - 1 : ll;
    const int wantRl = rl == kUnknown ? m - 1 : rl;

    TSmartSync smart;
    const auto smartRuns = Align(smart, left->List(), right->List(), settings, lf, ll, rf, rl);
    ASSERT_TRUE(CoversInOrder(smartRuns, lf, wantLl, rf, wantRl));
    TPlainSmartSync plain(left->List(), right->List(), settings);
    ASSERT_EQ(RowsOf(smartRuns), plain.Run(lf, ll, rf, rl));

    TQuickSync quick;
    const auto quickRuns = Align(quick, left->List(), right->List(), settings, lf, ll, rf, rl);
    ASSERT_TRUE(CoversInOrder(quickRuns, lf, wantLl, rf, wantRl));
    const bool whole = lf == 0 && rf == 0 && wantLl == n - 1 && wantRl == m - 1;
    if (whole && (leftText == rightText || n == 0 || m == 0)) {
      EXPECT_EQ(RowsOf(smartRuns), RowsOf(quickRuns));
    }
  }
}

// Degenerate pairs: one line repeated against another, identical files,
// sides without a common line, changes only at the top or the bottom. Every
// pair of such a gap scores the same, so its rows are known without the gap
// table: they must be the plain transcription's. When only identical rows
// matter, the gaps without an identical pair are paired in order instead;
// the identical rows must stay exactly those of the full alignment.
TEST_F(SyncTest, DegeneratePairsKeepTheirRowsAndTheirIdenticalRows) {
  const auto repeated = [](const std::string& line, int count) {
    return TLines(static_cast<std::size_t>(count), line);
  };
  const TLines body = Statements(700);
  TLines top = body;
  top[0] = "changed_at_top();";
  top[1] = "also_changed();";
  TLines bottom = body;
  bottom.back() = "changed_at_bottom();";
  bottom.push_back("added_at_bottom();");
  const TLines others = Statements(650, "other");
  const struct {
    const char* name;
    TLines left;
    TLines right;
  } cases[] = {
      {"one line against another", repeated("count += step;", 600), repeated("index = next(index);", 710)},
      {"a short line against a long one", repeated("x;", 640),
       repeated("update_every_counter(first_argument, second_argument, third);", 590)},
      {"the same line on both sides", repeated("count += step;", 700), repeated("count += step;", 700)},
      {"a blank line against a brace", repeated("", 500), repeated("}", 700)},
      {"no line in common", body, others},
      {"no line in common, then the same tail", Concat({body, Statements(40, "tail")}),
       Concat({others, Statements(40, "tail")})},
      {"a common head, then none in common", Concat({Statements(40, "head"), body}),
       Concat({Statements(40, "head"), others})},
      {"changes at the top only", body, top},
      {"changes at the bottom only", body, bottom},
      {"repeated lines around a changed block", Concat({repeated("}", 200), body, repeated("}", 200)}),
       Concat({repeated("}", 200), others, repeated("}", 150)})},
  };
  const TSettings settingsList[] = {{false, false, 2400}, {false, false, 150}, {false, true, 150}, {true, false, 150}};
  for (const auto& c : cases) {
    auto [left, right] = Load(c.left, c.right);
    const int n = left->List().Count();
    const int m = right->List().Count();
    const auto identical = [&](const TRows& rows) {
      TRows kept;
      for (const TRow& row : rows) {
        if (row.first < 0 || row.second < 0) continue;
        const TLineHandle l = left->List().Line(row.first);
        const TLineHandle r = right->List().Line(row.second);
        if (SameLine(*l, *r)) kept.push_back(row);
      }
      return kept;
    };
    for (const TSettings& base : settingsList) {
      for (const bool bounded : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", skew " + std::to_string(base.Skew) +
                     (base.NoCloseness ? ", no closeness" : "") + (base.NoAlignMismatches ? ", unpaired" : "") +
                     (bounded ? ", ends known" : ", ends unknown"));
        const int ll = bounded ? n - 1 : kUnknown;
        const int rl = bounded ? m - 1 : kUnknown;
        TSmartSync full;
        const TRows rows = RowsOf(Align(full, left->List(), right->List(), base, 0, ll, 0, rl));
        TPlainSmartSync plain(left->List(), right->List(), base);
        EXPECT_EQ(rows, plain.Run(0, ll, 0, rl));

        TSettings fast = base;
        fast.OnlyIdenticalRowsMatter = true;
        TSmartSync quick;
        const auto fastRuns = Align(quick, left->List(), right->List(), fast, 0, ll, 0, rl);
        EXPECT_TRUE(CoversInOrder(fastRuns, 0, n - 1, 0, m - 1));
        EXPECT_EQ(identical(RowsOf(fastRuns)), identical(rows));
      }
    }
  }
}

// Long files whose lines no longer all fit in memory (more than 256 chunks of
// 128 lines): lines are read again from their saved starts while aligning.
TEST_F(SyncTest, FilesLargerThanTheResidentChunks) {
  std::mt19937 random(7);
  const TLines leftText = Statements(40000);
  TLines rightText = leftText;
  for (int edit = 0; edit < 12; ++edit) {
    const auto at = static_cast<std::ptrdiff_t>(random() % (rightText.size() - 50));
    if (edit % 3 == 0) rightText.erase(rightText.begin() + at, rightText.begin() + at + 7);
    if (edit % 3 == 1) {
      const TLines block = Statements(9, "new", edit * 9);
      rightText.insert(rightText.begin() + at, block.begin(), block.end());
    }
    if (edit % 3 == 2) rightText[static_cast<std::size_t>(at)] += " + 1";
  }
  auto [left, right] = Load(leftText, rightText);
  const int n = left->List().Count();
  const int m = right->List().Count();
  ASSERT_FALSE(left->List().AllResident());
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "ends known" : "ends unknown");
    const auto smart = Smart(*left, *right, {}, bounded);
    ASSERT_TRUE(CoversInOrder(smart, 0, n - 1, 0, m - 1));
    EXPECT_EQ(RowsOf(smart), Plain(*left, *right, {}, bounded));
    const auto quick = Quick(*left, *right, {}, bounded);
    ASSERT_TRUE(CoversInOrder(quick, 0, n - 1, 0, m - 1));
  }
  // Identical long files, both methods alike.
  auto [same1, same2] = Load(leftText, leftText);
  EXPECT_EQ(RowsOf(Smart(*same1, *same2, {})), RowsOf(Quick(*same1, *same2, {})));
}

// ---------------------------------------------------------------------------
// Threads: stores still loading, cancellation from another thread.

// Ends the run with a message when a call that must come back does not.
template <class T>
T Returns(std::future<T>& future, const char* what) {
  if (future.wait_for(60s) != std::future_status::ready) {
    std::fprintf(stderr, "%s never returned\n", what);
    std::abort();
  }
  return future.get();
}

class SyncThreadTest : public SyncTest {};

// The alignment starts while both loaders are still reading, with the ends
// unknown; HasLine waits for lines, and the rows are those of loaded files.
TEST_F(SyncThreadTest, StoresStillLoading) {
  std::mt19937 random(99);
  const TLines leftText = RandomFile(random, 6000);
  const TLines rightText = Mutated(leftText, random);
  const fs::path leftPath = Write("left.c", FileText(leftText));
  const fs::path rightPath = Write("right.c", FileText(rightText));
  TRows wantSmart;
  TRows wantQuick;
  {
    TSide left(leftPath, *rules_);
    TSide right(rightPath, *rules_);
    left.LoadAll();
    right.LoadAll();
    wantSmart = RowsOf(Smart(left, right, {}, false));
    wantQuick = RowsOf(Quick(left, right, {}, false));
  }
  for (bool smart : {true, false}) {
    SCOPED_TRACE(smart ? "standard method" : "alternate method");
    TSide left(leftPath, *rules_, true);
    TSide right(rightPath, *rules_, true);
    std::unique_ptr<TTextSync> sync;
    if (smart)
      sync = std::make_unique<TSmartSync>();
    else
      sync = std::make_unique<TQuickSync>();
    auto future = std::async(std::launch::async,
                             [&] { return Align(*sync, left.List(), right.List(), {}, 0, kUnknown, 0, kUnknown); });
    const auto runs = Returns(future, "an alignment of loading stores");
    EXPECT_TRUE(CoversInOrder(runs, 0, left.List().Count() - 1, 0, right.List().Count() - 1));
    EXPECT_EQ(RowsOf(runs), smart ? wantSmart : wantQuick);
  }
}

// Cancelled at random moments from another thread: Execute comes back, and
// the rows it gave before stopping begin the rows of a full run.
TEST_F(SyncThreadTest, CancelFromAnotherThreadAtRandomMoments) {
  std::mt19937 random(5);
  TLines leftText = RandomFile(random, 4000);
  TLines rightText = Mutated(leftText, random);
  for (int k = 0; k < 1500; ++k) rightText.insert(rightText.begin() + 2000, "unique_" + std::to_string(k) + "();");
  auto [left, right] = Load(leftText, rightText);
  for (bool smart : {true, false}) {
    SCOPED_TRACE(smart ? "standard method" : "alternate method");
    std::unique_ptr<TTextSync> full;
    if (smart)
      full = std::make_unique<TSmartSync>();
    else
      full = std::make_unique<TQuickSync>();
    const TRows all = RowsOf(Align(*full, left->List(), right->List(), {}, 0, kUnknown, 0, kUnknown));
    for (int round = 0; round < 12; ++round) {
      std::unique_ptr<TTextSync> sync;
      if (smart)
        sync = std::make_unique<TSmartSync>();
      else
        sync = std::make_unique<TQuickSync>();
      auto future = std::async(std::launch::async,
                               [&] { return Align(*sync, left->List(), right->List(), {}, 0, kUnknown, 0, kUnknown); });
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      sync->Cancel();
      const TRows rows = RowsOf(Returns(future, "a cancelled alignment"));
      ASSERT_LE(rows.size(), all.size());
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), all.begin()));
    }
  }
}

// Lines made up in memory: the hashes are all that the alternate method reads.
class THashList : public TLineList {
 public:
  THashList(int count, std::uint32_t salt) : salt_(salt) {
    count_.store(count);
    finished_.store(true);
  }
  TLineHandle Line(int) override { return {}; }
  LineInfo Info(int index) override { return {static_cast<std::uint32_t>(index) * 2654435761u ^ salt_, 1, 1, 20}; }
  void Clear() override {}
  bool LoadMore() override { return false; }

 private:
  std::uint32_t salt_;
};

// Two long inputs without a common line would keep the difference search busy
// for minutes; a cancel must reach it while it runs.
TEST_F(SyncThreadTest, CancelReachesTheDifferenceSearch) {
  THashList left(300000, 0x1234567u);
  THashList right(300000, 0x7654321u);
  TQuickSync sync;
  int calls = 0;
  sync.OnRows = [&calls](TTextSync&, int, int, int) { ++calls; };
  auto future = std::async(std::launch::async, [&] {
    sync.Execute({left, 0, left.Count() - 1}, {right, 0, right.Count() - 1}, {});
    return true;
  });
  EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
  sync.Cancel();
  EXPECT_TRUE(Returns(future, "a cancelled difference search"));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace xr
