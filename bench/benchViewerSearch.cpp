// Find and Replace All in the viewer window on a 1-million-line pair, on Qt's
// offscreen platform:
//   FindNearEnd   - Find Next from the top to the only match, 10 lines from
//                   the end;
//   ReplaceAll    - Replace All (no prompt) of a word found on every tenth
//                   line of the left file, 100,000 replacements, until the
//                   chain of steps has ended.
// Each reports whether the delayed progress dialog appeared, how many times
// the lists painted while the work ran (the window kept painting), and the
// longest the event loop was kept from running (a timer's largest lateness).
// The pair is written into a temporary folder on first use.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/qt/xrQtPlatform.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "viewer/dlgFind.h"
#include "viewer/dlgProgress.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int kLines = 1000000;

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("xr-bench-search-" + std::to_string(::getpid()));
    fs::create_directories(f);
    std::ofstream left(f / "left.txt", std::ios::binary);
    std::ofstream right(f / "right.txt", std::ios::binary);
    for (int i = 0; i < kLines; ++i) {
      const std::string number = std::to_string(i);
      std::string line = (i % 10 == 0 ? "total = value " : "count = amount ") + number + ";\n";
      if (i == kLines - 10) line = "needle " + number + "\n";
      left << line;
      right << (i % 1000 == 7 ? "changed " + number + "\n" : line);
    }
    return f;
  }();
  return folder;
}

// Counts paints of a widget's tree and the progress dialog showing.
class TWatcher : public QObject {
 public:
  int Paints = 0;
  bool ProgressShown = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    if (event->type() == QEvent::Show && qobject_cast<xr::TProgressDlg*>(watched) != nullptr) ProgressShown = true;
    return false;
  }
};

// The largest lateness of a 10 ms timer: how long the event loop was kept.
class TLatency {
 public:
  TLatency() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      if (last_ >= 0) Worst = std::max(Worst, now - last_ - 10);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  qint64 Worst = 0;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
};

std::unique_ptr<xr::TFileViewerForm> OpenWindow(xr::TRulesManager& rules) {
  auto window = std::make_unique<xr::TFileViewerForm>(rules);
  window->resize(1000, 700);
  window->OpenPaths((Folder() / "left.txt").string(), (Folder() / "right.txt").string(), false, nullptr);
  window->show();
  while (window->Running() || window->ResultText().isEmpty()) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return window;
}

void Report(benchmark::State& state, const TWatcher& watcher, const TLatency& latency) {
  state.counters["progress_shown"] = watcher.ProgressShown ? 1 : 0;
  state.counters["paints"] = watcher.Paints;
  state.counters["worst_blocked_ms"] = static_cast<double>(latency.Worst);
}

void BM_FindNearEnd(benchmark::State& state) {
  xr::TRulesManager rules;
  rules.LoadFromFile(std::string());
  auto window = OpenWindow(rules);
  for (auto _ : state) {
    window->View().GoToRow(0, false);
    xr::SearchData() = {};
    xr::SearchData().FindText = u"needle";
    TWatcher watcher;
    qApp->installEventFilter(&watcher);
    TLatency latency;
    const auto start = TClock::now();
    window->Command(xr::TViewerCommand::FindNext)->trigger();
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    qApp->removeEventFilter(&watcher);
    if (window->View().CurrentRow() != kLines - 10) state.SkipWithError("the match was not reached");
    Report(state, watcher, latency);
  }
}

void BM_ReplaceAll(benchmark::State& state) {
  xr::TRulesManager rules;
  rules.LoadFromFile(std::string());
  for (auto _ : state) {
    state.PauseTiming();
    auto window = OpenWindow(rules);
    state.ResumeTiming();
    window->View().GoToRow(0, false);
    xr::TSearchData data;
    data.FindText = u"value";
    data.ReplaceWith = u"price";
    data.Sides = 1;
    data.ReplaceMode = true;
    data.ReplaceAll = true;
    data.Prompt = false;
    xr::SearchData() = data;
    TWatcher watcher;
    qApp->installEventFilter(&watcher);
    TLatency latency;
    const auto start = TClock::now();
    window->Command(xr::TViewerCommand::FindNext)->trigger();
    // The chain has ended when the window is enabled again.
    while (!window->isEnabled()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    qApp->removeEventFilter(&watcher);
    state.counters["edits"] = window->Model().EditCount();
    Report(state, watcher, latency);
    window->Model().Cancel();
  }
}

}  // namespace

BENCHMARK(BM_FindNearEnd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  xr::TQtPlatform platform;
  xr::Preferences().FileViewer.Font = xr::TXRFont{"DejaVu Sans Mono", 9};
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
