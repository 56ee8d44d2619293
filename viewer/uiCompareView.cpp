// Placeholder until the lists are built: empty widgets, nothing listed.
#include "viewer/uiCompareView.h"

#include <QScrollBar>
#include <QWidget>

namespace xr {

TDisplayFilter TDisplayFilter::FromPreset(TFilterPreset preset) {
  TDisplayFilter f;
  switch (preset) {
    case TFilterPreset::ShowAll:
    case TFilterPreset::Custom: break;
    case TFilterPreset::JustDifferences: f.Classes[0] = false; break;
    case TFilterPreset::DifferencesWithContext:
      f.Classes[0] = false;
      f.WithContext = true;
      break;
    case TFilterPreset::JustMatching: f.Classes[1] = f.Classes[2] = f.Classes[3] = false; break;
  }
  return f;
}

TFilterPreset TDisplayFilter::Preset() const {
  for (auto p : {TFilterPreset::ShowAll, TFilterPreset::JustDifferences, TFilterPreset::DifferencesWithContext,
                 TFilterPreset::JustMatching})
    if (FromPreset(p) == *this) return p;
  return TFilterPreset::Custom;
}

struct TCompareView::TImpl {
  TFileComparison* model = nullptr;
  QWidget* lists[2] = {};
  QWidget* thumbnail = nullptr;
  QWidget* details = nullptr;
  QScrollBar* horz = nullptr;
  TDisplayFilter filter;
  bool ignoreUnimportant = true;
  int activeSide = 1;
};

TCompareView::TCompareView(TFileComparison& model, QWidget* parent) : QObject(parent), impl_(new TImpl) {
  impl_->model = &model;
  impl_->lists[0] = new QWidget(parent);
  impl_->lists[1] = new QWidget(parent);
  impl_->thumbnail = new QWidget(parent);
  impl_->details = new QWidget(parent);
  impl_->horz = new QScrollBar(Qt::Horizontal, parent);
}
TCompareView::~TCompareView() = default;

QWidget* TCompareView::List(int side) const { return impl_->lists[side == 2 ? 1 : 0]; }
QWidget* TCompareView::Thumbnail() const { return impl_->thumbnail; }
QWidget* TCompareView::LineDetails() const { return impl_->details; }
QScrollBar* TCompareView::HorzScrollBar() const { return impl_->horz; }
void TCompareView::SetFilter(const TDisplayFilter& filter) { impl_->filter = filter; }
const TDisplayFilter& TCompareView::Filter() const { return impl_->filter; }
void TCompareView::SetIgnoreUnimportant(bool on) { impl_->ignoreUnimportant = on; }
bool TCompareView::IgnoreUnimportant() const { return impl_->ignoreUnimportant; }
void TCompareView::SetShowWhitespace(bool) {}
void TCompareView::SetShowLineNumbers(bool) {}
void TCompareView::SetRuler(bool) {}
void TCompareView::ApplyPreferences() {}
int TCompareView::RowHeight() const { return 16; }
void TCompareView::Clear() {}
void TCompareView::SetOpenToFirstDifference(bool) {}
bool TCompareView::FillLists() { return false; }
void TCompareView::RebuildLists() {}
void TCompareView::SavePosition() {}
void TCompareView::RestorePosition() {}
void TCompareView::ForgetPosition() {}
int TCompareView::Sections() const { return 0; }
void TCompareView::ComparisonEnded() {}
int TCompareView::ActiveSide() const { return impl_->activeSide; }
void TCompareView::SetActiveSide(int side) { impl_->activeSide = side; }
int TCompareView::RowCount() const { return 0; }
int TCompareView::CurrentRow() const { return -1; }
int TCompareView::ModelRow(int) const { return -1; }
void TCompareView::GoToRow(int, bool) {}

}  // namespace xr
