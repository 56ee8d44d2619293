// The viewer window's commands of printing, print preview and the file differences report.
#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <exception>

#include "compare/textFileComp.h"
#include "platform/xrUi.h"
#include "reports/rptFileDiff.h"
#include "viewer/dlgReport.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiSelectionList.h"

namespace xr {

void TFileViewerForm::BuildPrintCommands() {
  InstallReportDialog();
  Wire(TViewerCommand::Report, [this] { RunFileDifferencesReport(); });
}

void TFileViewerForm::UpdatePrintCommands() { Command(TViewerCommand::Report)->setEnabled(!Running()); }

std::uint16_t TFileViewerForm::ReportFilter() const {
  const TDisplayFilter& filter = view_->Filter();
  std::uint16_t value = 0;
  if (filter.Classes[0]) value |= fcMatching;
  if (filter.Classes[1]) value |= fcLeftOnly;
  if (filter.Classes[2]) value |= fcRightOnly;
  if (filter.Classes[3]) value |= fcDifferences;
  if (filter.WithContext) value |= fcContext;
  return value;
}

std::vector<std::pair<std::int32_t, std::int32_t>> TFileViewerForm::ReportSelection() const {
  // The side with a selection; each run of consecutive listed rows is one
  // range of model rows, from its smallest to its largest.
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  int side = view_->Selection(1).Empty() ? 2 : 1;
  for (const TSelectionRange& range : view_->Selection(side).Ranges()) {
    std::int32_t low = view_->ModelRow(range.First);
    std::int32_t high = low;
    for (int row = range.First + 1; row <= range.Last; ++row) {
      const std::int32_t model = view_->ModelRow(row);
      low = std::min(low, model);
      high = std::max(high, model);
    }
    if (low >= 0) ranges.emplace_back(low, high);
  }
  return ranges;
}

void TFileViewerForm::RunFileDifferencesReport() {
  try {
    TFileComparisonReport report;
    report.Selection = ReportSelection();
    if (!report.Selection.empty()) {
      report.FirstRow = report.Selection.front().first;
      report.LastRow = report.Selection.front().second;
      for (const auto& [first, last] : report.Selection) {
        report.FirstRow = std::min(report.FirstRow, first);
        report.LastRow = std::max(report.LastRow, last);
      }
    }
    report.SetIgnoreUnimportant(view_->IgnoreUnimportant());
    // The headings name the sides as the window does; what they need is
    // taken here on the UI thread, since the report is built on a worker.
    struct TSideFacts {
      std::string Path, Title;
      TEntryRef Entry;
    };
    TSideFacts facts[2];
    for (int i = 0; i < 2; ++i) {
      const TSideState& side = sides_[i];
      facts[i] = {side.DisplayPath, side.Title, side.Entry};
    }
    TFileComparison& model = *model_;
    report.Run(ReportFilter(), [facts, &model](TFileComparisonReport& target) {
      auto header = std::make_unique<TFCComparisonHeader>();
      header->LeftPath = facts[0].Entry ? facts[0].Path : std::string();
      header->RightPath = facts[1].Entry ? facts[1].Path : std::string();
      header->LeftTitle = facts[0].Title;
      header->RightTitle = facts[1].Title;
      header->LeftEntry = facts[0].Entry;
      header->RightEntry = facts[1].Entry;
      target.AddComparison(std::move(header), model);
    });
  } catch (...) {
    ShowException(std::current_exception());
  }
}

}  // namespace xr
