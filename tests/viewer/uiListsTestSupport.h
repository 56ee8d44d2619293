// A comparison of two small real files shown in a real TCompareView, for the
// list tests, the demo and the benchmark: the files are written to a private
// folder, loaded through the entry factory and compared on the model's own
// thread.
#pragma once

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "settings/xrPreferences.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiCompareView.h"

namespace xr::test {

// A window holding the view's widgets as the viewer window lays them out:
// thumbnail, the two lists, Line Details and the horizontal scroll bar.
class TListsWindow {
 public:
  TListsWindow() : model_(std::make_unique<TFileComparison>(true)) {}
  ~TListsWindow() {
    if (model_->Running()) model_->Cancel();
    // Notices still posted reach the model's handlers while Clear pumps
    // events: none may call into the view once it is gone.
    model_->OnRowsAdded = nullptr;
    model_->OnRowInserted = nullptr;
    model_->OnRowDeleted = nullptr;
    view_.reset();
    window_.reset();
    model_->Clear();
  }

  // The lists' font is DejaVu Sans Mono 9 so that pixels are where the
  // tests look for them.
  static void UseTestFont() { Preferences().FileViewer.Font = TXRFont{"DejaVu Sans Mono", 9}; }

  void Build(int width = 900, int height = 400) {
    window_ = std::make_unique<QWidget>();
    view_ = std::make_unique<TCompareView>(*model_, window_.get());
    auto* outer = new QVBoxLayout(window_.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(3);
    row->addWidget(view_->Thumbnail());
    row->addWidget(view_->List(1), 1);
    row->addWidget(view_->List(2), 1);
    outer->addLayout(row, 1);
    outer->addWidget(view_->HorzScrollBar());
    outer->addWidget(view_->LineDetails());
    window_->resize(width, height);
  }

  void Show() {
    window_->show();
    QApplication::processEvents();
  }

  // Loads both paths (an empty path: no file on that side) and compares to
  // the end, filling the lists as the rows come.
  void Compare(const std::string& left, const std::string& right) {
    if (!view_) Build();
    view_->Clear();
    model_->Clear();
    entries_.clear();
    for (const std::string& path : {left, right})
      entries_.push_back(path.empty() ? TEntryRef() : EntryFactory().FindEntry(path));
    model_->Prepare(entries_[0].get(), entries_[1].get(), nullptr);
    model_->OnRowsAdded = [this](int) { view_->FillLists(); };
    bool done = false;
    model_->Start([&] { done = true; });
    model_->Wait();
    view_->FillLists();
    view_->ComparisonEnded();
  }

  TFileComparison& Model() { return *model_; }
  TCompareView& View() { return *view_; }
  QWidget& Window() { return *window_; }
  TXListBox& List(int side) { return *view_->ListBox(side); }

 private:
  std::unique_ptr<TFileComparison> model_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<TCompareView> view_;
  std::vector<TEntryRef> entries_;
};

// Numbered lines "line N" (1-based), with the lines in changed replaced.
inline std::string NumberedText(int count, const std::vector<int>& changed = {}) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "line " + std::to_string(i);
    if (std::find(changed.begin(), changed.end(), i) != changed.end()) text += " changed here";
    text += "\n";
  }
  return text;
}

inline std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

}  // namespace xr::test
