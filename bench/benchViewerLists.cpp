// The comparison lists on Qt's offscreen platform, over the generated cases
// of bench/gen (C-like files read through the built-in C/C++ rules):
//   FirstScreen  - from Prepare and Start until a screen of rows is listed and
//                  painted with its text (the lists filled on the model's
//                  rows-added notice, as the window does);
//   PaintScreen  - one full screen of both lists painted anywhere in a
//                  comparison (10 million rows by default): the paint right
//                  after the jump (lines not yet in memory paint blank), the
//                  wait for the lines, and the paint with text;
//   JumpWhileLoading - Ctrl+End every 50 ms while the comparison runs;
//   ViewMemory   - heap the view holds beyond the model once it lists every
//                  row of the 1-million-line comparison and painted a screen;
//   RowEdits     - a list row inserted and one deleted at a random place of a
//                  list of N rows (the row entries alone, and the plain
//                  vector that moves every later entry, for comparison);
//   ViewRowEdits - 1,000 rows inserted into the listed 1-million-line
//                  comparison at random places, then deleted again, through
//                  the view's ModelRowInserted and ModelRowDeleted;
//   ModelRowsAppend, ModelRowsRead - the model's rows appended, and read at
//                  random places before and after edits, against a vector;
//   PasteUndo    - as the window pastes 1,000 lines into that comparison
//                  (the model's InsertLine and the view's row for each) and
//                  undoes them in one step (the model's Undo, whose notices
//                  remove the rows); the argument scales case a (5: a
//                  5-million-line pair, written under scale5/).
// Cases are written on first use into $XR_BENCH_CASES (default
// build/bench-cases) by bench/gen; XR_BENCH_PAINT_CASE picks the case of
// PaintScreen (scale10m; "a" for a quick run).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/qt/xrQtPlatform.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiRowEntries.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

fs::path CasesFolder() {
  const char* env = std::getenv("XR_BENCH_CASES");
  return env != nullptr && env[0] != 0 ? fs::path(env) : fs::path("build/bench-cases");
}

// The case's folder, generated when missing. A case made larger by a scale
// (5: five times the lines) has a folder of its own under "scale<scale>".
fs::path Case(const std::string& name, int scale = 1) {
  const fs::path outdir = scale == 1 ? CasesFolder() : CasesFolder() / ("scale" + std::to_string(scale));
  const fs::path folder = outdir / name;
  if (!fs::exists(folder / "right.c")) {
    const std::string command = std::string("python3 '") + XR_SOURCE_DIR + "/bench/gen' --case=" + name +
                                " --scale=" + std::to_string(scale) + " '" + outdir.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  return folder;
}

std::unique_ptr<xr::TFreeForm1Rules> CRules() {
  xr::TMemoryStream stream(xr::DefaultRulesBytes());
  xr::TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<xr::TFreeForm1Rules>();
  xr::TRules* c = xr::FindRulesForFile(manager, "a.c");
  (c != nullptr ? *c : manager.Items(0)).AssignTo(*rules);
  return rules;
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A window with the two lists as the viewer lays them out, 1000 x 700.
struct TScreen {
  std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
  std::unique_ptr<xr::TCompareView> View;
  explicit TScreen(xr::TFileComparison& model) {
    View = std::make_unique<xr::TCompareView>(model, Window.get());
    auto* row = new QHBoxLayout(Window.get());
    row->addWidget(View->Thumbnail());
    row->addWidget(View->List(1), 1);
    row->addWidget(View->List(2), 1);
    Window->resize(1000, 700);
    Window->show();
    QApplication::processEvents();
  }
  // Both lists painted now, as the screen shows them.
  void Paint() {
    for (int side : {1, 2}) {
      QWidget* viewport = View->ListBox(side)->viewport();
      QPixmap pixmap(viewport->size());
      viewport->render(&pixmap);
    }
  }
  // Every visible row's lines are in memory.
  bool Resident(xr::TFileComparison& model) {
    xr::TXListBox& list = *View->ListBox(1);
    const int last = std::min(list.RowCount(), list.TopRow() + list.VisibleRows()) - 1;
    if (last < list.TopRow()) return false;
    xr::TRowQuery query;
    query.First = list.ModelRow(list.TopRow());
    query.Count = list.ModelRow(last) - query.First + 1;
    std::vector<xr::TRowView> rows;
    model.QueryRows(query, rows);
    for (const xr::TRowView& row : rows)
      if (!row.Resident) return false;
    return true;
  }
};

void BM_FirstScreen(benchmark::State& state, const std::string& name) {
  const fs::path folder = Case(name);
  if (folder.empty()) return state.SkipWithError("bench/gen failed");
  const auto rules = CRules();
  double rowsSeconds = 0, paintSeconds = 0, firstPaint = 0;
  int paints = 0;
  for (auto _ : state) {
    xr::TFileComparison model(true);
    {
      TScreen screen(model);
      xr::TEntryRef left = xr::EntryFactory().FindEntry((folder / "left.c").string());
      xr::TEntryRef right = xr::EntryFactory().FindEntry((folder / "right.c").string());
      const int want = screen.View->ListBox(1)->VisibleRows();
      const auto start = TClock::now();
      model.Prepare(left.get(), right.get(), rules.get());
      model.OnRowsAdded = [&](int) { screen.View->FillLists(); };
      model.Start([] {});
      TClock::time_point listed{};
      for (;;) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (screen.View->RowCount() < want && model.Running()) continue;
        if (listed == TClock::time_point{}) {
          listed = TClock::now();
          screen.Paint();
          firstPaint += std::chrono::duration<double>(TClock::now() - listed).count();
        } else {
          screen.Paint();
        }
        ++paints;
        if (screen.Resident(model) || !model.Running()) break;
      }
      const auto painted = TClock::now();
      rowsSeconds += std::chrono::duration<double>(listed - start).count();
      paintSeconds += std::chrono::duration<double>(painted - listed).count();
      state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
      model.OnRowsAdded = nullptr;
      model.Cancel();
    }
    model.Clear();
  }
  state.counters["listed_ms"] = rowsSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["painted_after_ms"] = paintSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["first_paint_ms"] = firstPaint * 1000 / static_cast<double>(state.iterations());
  state.counters["paints"] = static_cast<double>(paints) / static_cast<double>(state.iterations());
}

// One comparison compared to the end, kept for every iteration.
struct TCompared {
  std::unique_ptr<xr::TFileComparison> Model;
  std::unique_ptr<TScreen> Screen;
  xr::TEntryRef Left, Right;
};

TCompared& Compared(const std::string& name, int scale = 1) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<TCompared>> cache;
  auto& slot = cache[{name, scale}];
  if (slot) return *slot;
  slot = std::make_unique<TCompared>();
  const fs::path folder = Case(name, scale);
  slot->Model = std::make_unique<xr::TFileComparison>(true);
  if (folder.empty()) return *slot;
  slot->Left = xr::EntryFactory().FindEntry((folder / "left.c").string());
  slot->Right = xr::EntryFactory().FindEntry((folder / "right.c").string());
  const auto rules = CRules();
  slot->Model->Prepare(slot->Left.get(), slot->Right.get(), rules.get());
  slot->Model->Start([] {});
  slot->Model->Wait();
  return *slot;
}

void BM_PaintScreen(benchmark::State& state) {
  const char* env = std::getenv("XR_BENCH_PAINT_CASE");
  const std::string name = env != nullptr && env[0] != 0 ? env : "scale10m";
  TCompared& compared = Compared(name);
  xr::TFileComparison& model = *compared.Model;
  if (model.RowCount() == 0) return state.SkipWithError("no rows");
  compared.Screen = std::make_unique<TScreen>(model);
  TScreen& screen = *compared.Screen;
  const auto fillStart = TClock::now();
  screen.View->FillLists();
  const double fillSeconds = std::chrono::duration<double>(TClock::now() - fillStart).count();
  xr::TXListBox& list = *screen.View->ListBox(1);
  std::mt19937 random(7);
  double blank = 0, wait = 0;
  for (auto _ : state) {
    const int top = static_cast<int>(random() % static_cast<unsigned>(list.RowCount()));
    auto t0 = TClock::now();
    list.SetTopRow(top);
    screen.Paint();
    auto t1 = TClock::now();
    while (!screen.Resident(model)) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    auto t2 = TClock::now();
    screen.Paint();
    auto t3 = TClock::now();
    blank += std::chrono::duration<double>(t1 - t0).count();
    wait += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
  }
  state.counters["rows"] = model.RowCount();
  state.counters["screen_rows"] = list.VisibleRows();
  state.counters["fill_all_ms"] = fillSeconds * 1000;
  state.counters["blank_paint_ms"] = blank * 1000 / static_cast<double>(state.iterations());
  state.counters["lines_wait_ms"] = wait * 1000 / static_cast<double>(state.iterations());
  compared.Screen.reset();
}

// Ctrl+End every 50 ms while the comparison runs: the time from the key to
// the end of the list painted, and the longest stretch the UI thread spent
// listing rows (while it lists, keys wait).
void BM_JumpWhileLoading(benchmark::State& state) {
  const char* env = std::getenv("XR_BENCH_PAINT_CASE");
  const std::string name = env != nullptr && env[0] != 0 ? env : "scale10m";
  const fs::path folder = Case(name);
  if (folder.empty()) return state.SkipWithError("bench/gen failed");
  const auto rules = CRules();
  double worstJump = 0, totalJump = 0, worstFill = 0;
  int jumps = 0;
  for (auto _ : state) {
    xr::TFileComparison model(true);
    {
      TScreen screen(model);
      xr::TEntryRef left = xr::EntryFactory().FindEntry((folder / "left.c").string());
      xr::TEntryRef right = xr::EntryFactory().FindEntry((folder / "right.c").string());
      xr::TXListBox& list = *screen.View->ListBox(1);
      const auto start = TClock::now();
      model.Prepare(left.get(), right.get(), rules.get());
      model.OnRowsAdded = [&](int) {
        const auto t0 = TClock::now();
        screen.View->FillLists();
        worstFill = std::max(worstFill, std::chrono::duration<double>(TClock::now() - t0).count());
      };
      bool done = false;
      model.Start([&] { done = true; });
      auto next = TClock::now();
      while (!done) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (TClock::now() < next) continue;
        next = TClock::now() + std::chrono::milliseconds(50);
        const auto t0 = TClock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(list.viewport(), &press);
        screen.Paint();
        const double jump = std::chrono::duration<double>(TClock::now() - t0).count();
        worstJump = std::max(worstJump, jump);
        totalJump += jump;
        ++jumps;
      }
      state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
      model.OnRowsAdded = nullptr;
    }
    model.Clear();
  }
  state.counters["jumps"] = jumps;
  state.counters["jump_mean_ms"] = jumps > 0 ? totalJump * 1000 / jumps : 0;
  state.counters["jump_worst_ms"] = worstJump * 1000;
  state.counters["fill_worst_ms"] = worstFill * 1000;
}

void BM_ViewMemory(benchmark::State& state) {
  TCompared& compared = Compared("a");
  xr::TFileComparison& model = *compared.Model;
  if (model.RowCount() == 0) return state.SkipWithError("no rows");
  std::size_t grown = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const std::size_t before = HeapInUse();
    {
      TScreen screen(model);
      screen.View->FillLists();
      screen.View->ListBox(1)->SetTopRow(model.RowCount() / 2);
      screen.Paint();
      grown = HeapInUse() - before;
    }
  }
  state.counters["rows"] = model.RowCount();
  state.counters["view_MB"] = static_cast<double>(grown) / 1e6;
  state.counters["view_bytes_per_row"] = static_cast<double>(grown) / model.RowCount();
}

// A list of rows entries showing every other model row.
template <class TList>
TList EveryOtherRow(std::size_t rows) {
  TList list;
  for (std::size_t k = 0; k < rows; ++k) list.push_back(xr::MakeRowEntry(k % 50 == 0, false, static_cast<int>(2 * k)));
  return list;
}

void BM_RowEdits(benchmark::State& state) {
  auto entries = EveryOtherRow<xr::TRowEntries>(static_cast<std::size_t>(state.range(0)));
  std::mt19937 random(1);
  for (auto _ : state) {
    const std::size_t at = random() % entries.size();
    entries.ShiftFrom(at, 1);
    entries.Insert(at, xr::MakeRowEntry(false, false, entries.ModelRow(at) - 1));
    const std::size_t gone = random() % entries.size();
    entries.Erase(gone);
    entries.ShiftFrom(gone, -1);
  }
  state.counters["rows"] = static_cast<double>(entries.size());
}

// The entries as one vector: every later entry moves and is renumbered.
void BM_RowEditsPlainVector(benchmark::State& state) {
  auto entries = EveryOtherRow<std::vector<xr::TRowEntry>>(static_cast<std::size_t>(state.range(0)));
  std::mt19937 random(1);
  for (auto _ : state) {
    const std::size_t at = random() % entries.size();
    for (std::size_t k = at; k < entries.size(); ++k) ++entries[k];
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), entries[at] - 1);
    const std::size_t gone = random() % entries.size();
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(gone));
    for (std::size_t k = gone; k < entries.size(); ++k) --entries[k];
  }
  state.counters["rows"] = static_cast<double>(entries.size());
}

// The model's rows appended as a comparison adds them, 5 million: the row
// store against the vector it replaced.
template <class TRows>
void BM_ModelRowsAppend(benchmark::State& state) {
  for (auto _ : state) {
    TRows rows;
    xr::TDisplayNode row;
    for (int k = 0; k < 5'000'000; ++k) {
      row.SetLine(xr::TSide::Left, k);
      rows.push_back(row);
    }
    benchmark::DoNotOptimize(rows[rows.size() / 2]);
  }
}

// A million reads of the model's rows at random places in 5 million rows;
// the argument is how many rows were inserted at random places first (rows
// after the first insertion are then found by search, not division).
template <class TRows>
void BM_ModelRowsRead(benchmark::State& state) {
  TRows rows;
  xr::TDisplayNode row;
  for (int k = 0; k < 5'000'000; ++k) {
    row.SetLine(xr::TSide::Left, k);
    rows.push_back(row);
  }
  std::mt19937 random(7);
  for (int k = 0; k < state.range(0); ++k) {
    const std::size_t at = random() % rows.size();
    if constexpr (std::is_same_v<TRows, std::vector<xr::TDisplayNode>>)
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
    else
      rows.insert(at, row);
  }
  std::vector<std::size_t> places;
  for (int k = 0; k < 1'000'000; ++k) places.push_back(random() % rows.size());
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t at : places) sum += rows[at].Line(xr::TSide::Left);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ViewRowEdits(benchmark::State& state) {
  TCompared& compared = Compared("a");
  xr::TFileComparison& model = *compared.Model;
  if (model.RowCount() == 0) return state.SkipWithError("no rows");
  TScreen screen(model);
  screen.View->FillLists();
  std::mt19937 random(3);
  for (auto _ : state) {
    const auto start = TClock::now();
    std::vector<int> rows;
    for (int k = 0; k < 1000; ++k) {
      rows.push_back(static_cast<int>(random() % static_cast<unsigned>(model.RowCount())));
      screen.View->ModelRowInserted(rows.back());
    }
    const double inserted = std::chrono::duration<double>(TClock::now() - start).count();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) screen.View->ModelRowDeleted(*it);
    const double total = std::chrono::duration<double>(TClock::now() - start).count();
    state.SetIterationTime(total);
    state.counters["insert_1000_ms"] = inserted * 1000;
    state.counters["delete_1000_ms"] = (total - inserted) * 1000;
  }
  state.counters["rows"] = screen.View->RowCount();
}

void BM_PasteUndo(benchmark::State& state) {
  TCompared& compared = Compared("a", static_cast<int>(state.range(0)));
  xr::TFileComparison& model = *compared.Model;
  if (model.RowCount() == 0) return state.SkipWithError("no rows");
  TScreen screen(model);
  screen.View->FillLists();
  model.OnRowInserted = [&](xr::TFileComparison&, int row) { screen.View->ModelRowInserted(row); };
  model.OnRowDeleted = [&](xr::TFileComparison&, int row) { screen.View->ModelRowDeleted(row); };
  double paste = 0;
  double undo = 0;
  for (auto _ : state) {
    const auto start = TClock::now();
    const int group = model.NextGroup();
    int m = model.RowCount() / 2;
    for (int k = 0; k < 1000; ++k, ++m) {
      model.InsertLine(m, xr::TSide::Left, u"pasted line", xr::eaInsertLine, group, xr::TSide::Left);
      screen.View->ModelRowInserted(m);
    }
    const auto pasted = TClock::now();
    while (model.CanUndo() && model.UndoGroup() == group) model.Undo();
    const auto end = TClock::now();
    paste = std::chrono::duration<double>(pasted - start).count();
    undo = std::chrono::duration<double>(end - pasted).count();
    state.SetIterationTime(paste + undo);
  }
  model.OnRowInserted = nullptr;
  model.OnRowDeleted = nullptr;
  state.counters["paste_1000_ms"] = paste * 1000;
  state.counters["undo_1000_ms"] = undo * 1000;
  state.counters["rows"] = model.RowCount();
}

}  // namespace

BENCHMARK(BM_RowEdits)->Arg(1 << 20)->Arg(1 << 22)->Arg(1 << 24);
BENCHMARK(BM_RowEditsPlainVector)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ModelRowsAppend, xr::TRowStore<xr::TDisplayNode>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ModelRowsAppend, std::vector<xr::TDisplayNode>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ModelRowsRead, xr::TRowStore<xr::TDisplayNode>)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ModelRowsRead, std::vector<xr::TDisplayNode>)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRowEdits)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteUndo)->Arg(1)->Arg(5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstScreen, a_1M_lines, std::string("a"))
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstScreen, d_200MB, std::string("d"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintScreen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpWhileLoading)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  xr::TQtPlatform platform;
  xr::Preferences().FileViewer.Font = xr::TXRFont{"DejaVu Sans Mono", 9};
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
