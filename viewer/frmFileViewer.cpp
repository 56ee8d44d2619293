/*
 * Implements the file viewer window: two panes around one TCompareView, a thumbnail strip and
 * status-bar panels. OpenPaths, DropFiles and the on-disk change check all lead to OpenEntries. It
 * clears the model, refreshes the entries, picks and clones the rules, and calls StartComparison.
 * The model reports rows through OnRowsAdded, and a 250 ms timer fills the lists while it runs.
 * Its end arrives through a callback tagged with generation_, so the end of a replaced or closed
 * comparison is dropped. Reentry flags are held by TFlagScope for the length of each step. View
 * flags and window placement are read from the settings on creation and written back on close.
 */
#include "viewer/frmFileViewer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cctype>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrUi.h"
#include "rules/ruleManager.h"
#include "scc/xrSccProxy.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "settings/xrStartup.h"
#include "settings/xrTextForms.h"
#include "viewer/uiCompareView.h"

namespace xr {
namespace {

// The model's side for the form's side number (1 left, 2 right).
TSide ModelSide(int side) { return side == 2 ? TSide::Right : TSide::Left; }

constexpr int kProgressInterval = 250;  // ms
constexpr int kBusyRows = 50000;        // clearing more than this shows the busy cursor
constexpr int kSplitterMin = 50;
// This bit is tested in the side's LoadErrors mask after a comparison. When set, the user is asked
// whether the side stays editable.
constexpr int kMalformedInput = 4;                             // the load-error bit of a character conversion error
constexpr std::int64_t kFileTimeEpoch = 116444736000000000LL;  // 1970-01-01 in 100 ns units since 1601

// State flag bits of the saved view state.
enum : int {
  // Exactly one of the four preset bits is written by StateFlags. The class and context bits are
  // written as well, so a custom filter can be rebuilt.
  sfShowAll = 0x1,
  sfJustDifferences = 0x2,
  sfWithContext = 0x4,
  sfJustMatching = 0x8,
  sfMatching = 0x10,
  sfDifferent = 0x20,
  sfLeftOrphans = 0x40,
  sfRightOrphans = 0x80,
  sfUnimportantShown = 0x100,
  sfSideBySide = 0x200,
  sfOverUnder = 0x400,
  sfComponentFilter = 0x1000,
  sfContextFlag = 0x2000,
  sfWhitespace = 0x10000,
  sfLineNumbers = 0x20000,
  sfDetails = 0x40000,
  sfThumbnailHidden = 0x80000,
  sfRuler = 0x100000,
  // The mask keeps bits 0 to 20. Higher bits in a stored value are dropped before use.
  sfMask = 0x1FFFFF,
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A file time as the local wall-clock time it stands for.
QDateTime FileTimeToDateTime(std::int64_t time) {
  // Dividing by 10000 turns 100 ns units into milliseconds. Example: kFileTimeEpoch + 10000 gives
  // 1 ms after 1970.
  const std::int64_t ms = (time - kFileTimeEpoch) / 10000;
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  // The UTC date and time are reused as a local date-time without conversion, so the clock reading
  // shown is the value's own.
  return QDateTime(utc.date(), utc.time());
}

// Sets a flag for the length of a scope.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // The flag is reset to false, not to its old value. Every user tests the flag before taking a
  // scope, so scopes on one flag never nest.
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

// The busy cursor while a big comparison is cleared.
class TBusyCursor {
 public:
  explicit TBusyCursor(bool on) : on_(on) {
    if (on_) QApplication::setOverrideCursor(Qt::BusyCursor);
  }
  ~TBusyCursor() {
    if (on_) QApplication::restoreOverrideCursor();
  }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  bool on_;
};

// The window as the window-position texts see it.
class TPlacedForm : public TXRPlacedWindow {
 public:
  explicit TPlacedForm(QWidget& window) : window_(window) {}

  int PixelsPerInch() const override { return window_.logicalDpiY(); }
  TXRWindowPlacement GetPlacement() const override {
    TXRWindowPlacement placement;
    // normalGeometry keeps the restored size while the window is maximized. Rectangles are stored
    // with exclusive right and bottom edges: left 10 with width 100 is saved as right 110.
    const QRect r = window_.normalGeometry().isValid() ? window_.normalGeometry() : window_.geometry();
    placement.NormalRect = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    placement.ShowCmd = window_.isMinimized()   ? swShowMinimized
                        : window_.isMaximized() ? swShowMaximized
                                                : swShowNormal;
    return placement;
  }
  void SetPlacement(const TXRWindowPlacement& placement) override {
    const TXRRect& r = placement.NormalRect;
    // An empty or inverted rectangle leaves the geometry alone. Only the maximized state is
    // restored; anything else shows as normal.
    if (r.Right > r.Left && r.Bottom > r.Top) window_.setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    if (placement.ShowCmd == swShowMaximized) window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
  }
  TXRRect Bounds() const override {
    const QRect r = window_.geometry();
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  }
  void UseDesignedPosition() override {}
  void SetWindowState(TXRWindowState state) override {
    window_.setWindowState(state == TXRWindowState::Maximized   ? Qt::WindowMaximized
                           : state == TXRWindowState::Minimized ? Qt::WindowMinimized
                                                                : Qt::WindowNoState);
  }
  bool HasWindow() const override { return true; }
  bool IsLoading() const override { return false; }
  bool IsVisible() const override { return window_.isVisible(); }
  // The frame size is the outer frame minus the client size, in each direction.
  int FrameWidth() const override { return window_.frameGeometry().width() - window_.width(); }
  int FrameHeight() const override { return window_.frameGeometry().height() - window_.height(); }

 private:
  QWidget& window_;
};

QLabel* Panel(QWidget* parent, int width) {
  auto* label = new QLabel(parent);
  label->setFixedWidth(width);
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  return label;
}

// The key is closed even when ValueExists throws. Any error in opening the store counts as no
// stored value.
bool HasStoredStateFlags() {
  try {
    TXRSettings& store = SettingsStore();
    store.OpenKey("\\FileViewer");
    bool exists = false;
    try {
      exists = store.ValueExists("StateFlags");
    } catch (...) {
    }
    store.CloseKey();
    return exists;
  } catch (...) {
    return false;
  }
}

}  // namespace

// --- creation -----------------------------------------------------------------

TFileViewerForm::TFileViewerForm(TRulesManager& rules, QWidget* parent)
    : QMainWindow(parent), rulesManager_(rules), model_(std::make_unique<TFileComparison>(true)) {
  setObjectName("FileViewer");
  BuildLayout();
  BuildMenus();
  BuildViewCommands();
  BuildFileCommands();
  BuildToolbars();
  BuildEditCommands();
  BuildSaveCommands();
  BuildSearchCommands();
  BuildPrintCommands();
  BuildOptionsCommands();

  // The view may follow the model's notices itself; the window's own use of
  // the rows-added notice comes after the view's.
  auto viewRowsAdded = std::move(model_->OnRowsAdded);
  // The view's own handler, if there was one, runs first. RowsArrived then sees the rows the view
  // has already taken in.
  model_->OnRowsAdded = [this, viewRowsAdded](int rows) {
    if (viewRowsAdded) viewRowsAdded(rows);
    RowsArrived();
  };

  progressTimer_.setInterval(kProgressInterval);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { Tick(); });
  connect(view_, &TCompareView::CurrentRowChanged, this, [this] { RefreshRowStatus(); });
  connect(view_, &TCompareView::CommandsChanged, this, [this] { UpdateCommands(); });
  connect(view_, &TCompareView::PaneResizeRequested, this, [this](int delta) {
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1];
    // The first pane is kept between kSplitterMin and the total less kSplitterMin. Example:
    // 400/400 with delta 500 becomes 750/50.
    sizes[0] = std::clamp(sizes[0] + delta, kSplitterMin, std::max(kSplitterMin, total - kSplitterMin));
    sizes[1] = total - sizes[0];
    splitter_->setSizes(sizes);
  });

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    // Esc stops a running comparison; otherwise it ends the program, as
    // a quick look at two files is often ended.
    if (Running()) {
      CancelComparison();
    } else {
      // The close is queued, so it runs after the shortcut's activation handler has returned.
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
  });
  auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
  connect(closeKey, &QShortcut::activated, this,
          [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });

  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) ApplicationActivated();
    });
    // The end of the desktop session: the window closes (asking about
    // edits) and the session waits when it does not.
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      // close runs closeEvent, which may refuse. A refused close cancels the session's end. An
      // already closed window lets it go on.
      if (closed_) return;
      if (!close()) manager.cancel();
    });
  }

  conversionPrompt_ = [this](const std::string& path, bool& dontShowAgain) {
    QMessageBox box(QMessageBox::Warning, "Conversion Error", QString(), QMessageBox::NoButton, this);
    const QString shortPath = fontMetrics().elidedText(Q(path), Qt::ElideMiddle, 400);
    box.setText("There was an error during the character conversion of:\n" + shortPath +
                "\n\nEditing this file may corrupt it!");
    box.setInformativeText(
        "Note: Changing the \"Character Set\" option in your file comparison rules may prevent this error from "
        "occurring.");
    QPushButton* disallow = box.addButton("&Disallow Edits", QMessageBox::AcceptRole);
    box.addButton("&Allow Edits", QMessageBox::RejectRole);
    box.setDefaultButton(disallow);
    auto* check = new QCheckBox("Don't show again", &box);
    box.setCheckBox(check);
    box.exec();
    dontShowAgain = check->isChecked();
    // True means "disallow edits". This covers the Disallow button and also a box shut without any
    // button.
    return box.clickedButton() == disallow || box.clickedButton() == nullptr;
  };

  setAcceptDrops(true);
  // The filter is application-wide, so the back and forward mouse buttons reach eventFilter from
  // any widget of this window.
  qApp->installEventFilter(this);
  // The saved flags and placement are applied before ClearView and the caption, which build on
  // them.
  LoadViewState();
  LoadToolbarLayout();
  ClearView();
  RefreshCaption();
}

TFileViewerForm::~TFileViewerForm() {
  // Nothing of a comparison's end reaches a window being destroyed, and the
  // lists go while the model they paint from still exists.
  ++generation_;
  closed_ = true;
  progressTimer_.stop();
  try {
    // Cancel may throw, and nothing may leave a destructor.
    model_->Cancel();
  } catch (...) {
  }
  delete takeCentralWidget();
}

void TFileViewerForm::BuildLayout() {
  resize(800, 568);
  client_ = new QWidget(this);
  setCentralWidget(client_);
  view_ = new TCompareView(*model_, client_);
  view_->ApplyPreferences();

  splitter_ = new QSplitter(Qt::Horizontal, client_);
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(4);
  splitter_->addWidget(BuildPane(1));
  splitter_->addWidget(BuildPane(2));
  // The splitter's resizes come back through eventFilter to re-apply the pane proportions.
  splitter_->installEventFilter(this);

  thumbnailPanel_ = new QWidget(client_);
  auto* thumbLayout = new QVBoxLayout(thumbnailPanel_);
  thumbLayout->setContentsMargins(3, 0, 3, 0);
  thumbLayout->addWidget(view_->Thumbnail());
  const int scrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The 30-pixel thumbnail, plus the vertical scroll bar unless it is hidden, plus the 3-pixel
  // margins on each side.
  thumbnailPanel_->setFixedWidth(30 + (Preferences().FileViewer.HideVScroll ? 0 : scrollWidth) + 6);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(2);
  right->addWidget(splitter_, 1);
  right->addWidget(view_->LineDetails());
  auto* outer = new QHBoxLayout(client_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(thumbnailPanel_);
  outer->addLayout(right, 1);
  // PlaceDetails expects the right-hand column to be item 1 of the outer layout, after the
  // thumbnail panel.
  PlaceDetails();

  // The status bar's panels.
  QStatusBar* bar = statusBar();
  statusIcon_ = Panel(bar, 21);
  statusIcon_->setAlignment(Qt::AlignCenter);
  resultPanel_ = Panel(bar, 150);
  resultPanel_->setObjectName("ResultPanel");
  loadTimePanel_ = Panel(bar, 180);
  editColumnPanel_ = Panel(bar, 95);
  charCodePanel_ = Panel(bar, 95);
  extraPanel_ = Panel(bar, 50);
  cancelButton_ = new QToolButton(bar);
  cancelButton_->setText("Cancel");
  cancelButton_->setToolTip("Stop the comparison");
  cancelButton_->setEnabled(false);
  connect(cancelButton_, &QToolButton::clicked, this, [this] { CancelComparison(); });
  bar->addWidget(statusIcon_);
  bar->addWidget(resultPanel_);
  bar->addWidget(loadTimePanel_);
  bar->addWidget(editColumnPanel_);
  bar->addWidget(charCodePanel_);
  bar->addWidget(extraPanel_);
  bar->addPermanentWidget(cancelButton_);
}

QWidget* TFileViewerForm::BuildPane(int side) {
  TPaneWidgets& w = PaneOf(side);
  w.Pane = new QWidget(splitter_);
  w.Pane->setObjectName(side == 1 ? "LeftPane" : "RightPane");
  w.Pane->setMinimumSize(kSplitterMin, kSplitterMin);
  auto* layout = new QVBoxLayout(w.Pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  w.HeaderBar = new QWidget(w.Pane);
  auto* header = new QHBoxLayout(w.HeaderBar);
  header->setContentsMargins(2, 2, 2, 2);
  header->setSpacing(2);
  w.Header = new QLineEdit(w.HeaderBar);
  w.Header->setReadOnly(true);
  w.Header->setObjectName(side == 1 ? "LeftHeader" : "RightHeader");
  header->addWidget(w.Header, 1);
  // The commands behind these buttons come with the window's menus.
  for (const char* caption : {"Go", "Open File...", "Save File", "View as Web Page"}) {
    auto* button = new QToolButton(w.HeaderBar);
    button->setText(caption);
    button->setEnabled(false);
    button->setToolTip(QString(caption) + " (not available in this version)");
    if (QString(caption) == "View as Web Page") {
      w.WebPage = button;
      button->setCheckable(true);
      button->hide();
    } else {
      w.Buttons.push_back(button);
    }
    header->addWidget(button);
  }
  w.TimeStamp = new QLabel(w.HeaderBar);
  header->addWidget(w.TimeStamp);
  // Resizes of the header bar and the header line come back to eventFilter, which lays the header
  // out again.
  w.HeaderBar->installEventFilter(this);
  w.Header->installEventFilter(this);
  layout->addWidget(w.HeaderBar);

  QWidget* list = view_->List(side);
  // The view's list moves into this pane's layout, while the view still drives it.
  list->setParent(w.Pane);
  layout->addWidget(list, 1);

  auto* status = new QWidget(w.Pane);
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(2, 0, 2, 0);
  statusLayout->setSpacing(2);
  // The left pane's status row carries the row-kind label. The right pane's carries the view's
  // single horizontal scroll bar.
  if (side == 1) {
    rowStatus_ = new QLabel(status);
    statusLayout->addWidget(rowStatus_, 1);
  } else {
    QScrollBar* horz = view_->HorzScrollBar();
    horz->setParent(status);
    statusLayout->addWidget(horz, 1);
  }
  w.LineNumber = new QLabel(status);
  w.LineNumber->setFixedWidth(57);
  w.LineNumber->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  w.LineNumber->setFrameShape(QFrame::StyledPanel);
  w.FileStatus = new QLabel(status);
  w.FileStatus->setMinimumWidth(85);
  w.FileStatus->setFrameShape(QFrame::StyledPanel);
  w.FileStatus->setObjectName(side == 1 ? "LeftFileStatus" : "RightFileStatus");
  statusLayout->addWidget(w.LineNumber);
  statusLayout->addWidget(w.FileStatus);
  layout->addWidget(status);
  return w.Pane;
}

// --- view state -------------------------------------------------------------

void TFileViewerForm::LoadViewState() {
  TXRFileViewerSection& prefs = Preferences().FileViewer;
  int flags = 0;
  // The stored flags are used only when saving is enabled and the value really exists. Otherwise 0
  // selects the defaults.
  if (prefs.SaveState && HasStoredStateFlags()) flags = prefs.StateFlags & sfMask;
  ApplyStateFlags(flags);
  try {
    TXRSettings& store = SettingsStore();
    store.OpenKey("\\FileViewer");
    std::string pos;
    try {
      // A failed read leaves pos empty but still lets the key be closed.
      if (store.ValueExists("FormPos")) pos = store.ReadString("FormPos");
    } catch (...) {
    }
    store.CloseKey();
    if (!pos.empty()) {
      TPlacedForm placed(*this);
      RestoreWindowPos(placed, pos);
    }
  } catch (...) {
  }
}

void TFileViewerForm::ApplyStateFlags(int flags) {
  TDisplayFilter filter;
  if (flags == 0) {
    // No saved state: the defaults.
    filter = TDisplayFilter::FromPreset(TFilterPreset::ShowAll);
    view_->SetIgnoreUnimportant(true);
    overUnder_ = false;
    showWhitespace_ = showLineNumbers_ = ruler_ = false;
    detailsShown_ = thumbnailShown_ = true;
    componentFilter_ = false;
  } else {
    // The preset bits are tried in this order, and the first one set wins.
    if ((flags & sfShowAll) != 0) {
      filter = TDisplayFilter::FromPreset(TFilterPreset::ShowAll);
    } else if ((flags & sfJustDifferences) != 0) {
      filter = TDisplayFilter::FromPreset(TFilterPreset::JustDifferences);
    } else if ((flags & sfWithContext) != 0) {
      filter = TDisplayFilter::FromPreset(TFilterPreset::DifferencesWithContext);
    } else if ((flags & sfJustMatching) != 0) {
      filter = TDisplayFilter::FromPreset(TFilterPreset::JustMatching);
    } else {
      // Class slots: 0 matching, 1 left orphans, 2 right orphans, 3 different.
      filter.Classes[0] = (flags & sfMatching) != 0;
      filter.Classes[3] = (flags & sfDifferent) != 0;
      filter.Classes[1] = (flags & sfLeftOrphans) != 0;
      filter.Classes[2] = (flags & sfRightOrphans) != 0;
      filter.WithContext = (flags & sfContextFlag) != 0;
    }
    componentFilter_ = (flags & sfComponentFilter) != 0;
    // A custom filter survives only with the component-filter bit. Example: 0x30 (matching and
    // different) without 0x1000 loads as ShowAll.
    if (filter.Preset() == TFilterPreset::Custom && !componentFilter_)
      filter = TDisplayFilter::FromPreset(TFilterPreset::ShowAll);
    // The stored bit means unimportant differences are shown, the opposite of the view's setting.
    view_->SetIgnoreUnimportant((flags & sfUnimportantShown) == 0);
    overUnder_ = (flags & sfOverUnder) != 0;
    showWhitespace_ = (flags & sfWhitespace) != 0;
    showLineNumbers_ = (flags & sfLineNumbers) != 0;
    ruler_ = (flags & sfRuler) != 0;
    detailsShown_ = (flags & sfDetails) != 0;
    thumbnailShown_ = (flags & sfThumbnailHidden) == 0;
  }
  view_->SetFilter(filter);
  view_->SetShowWhitespace(showWhitespace_);
  view_->SetShowLineNumbers(showLineNumbers_);
  view_->SetRuler(ruler_);
  view_->LineDetails()->setVisible(detailsShown_);
  thumbnailPanel_->setVisible(thumbnailShown_);
  ApplyOrientation();
}

int TFileViewerForm::StateFlags() const {
  int flags = 0;
  const TDisplayFilter& filter = view_->Filter();
  switch (filter.Preset()) {
    case TFilterPreset::ShowAll: flags |= sfShowAll; break;
    case TFilterPreset::JustDifferences: flags |= sfJustDifferences; break;
    case TFilterPreset::DifferencesWithContext: flags |= sfWithContext; break;
    case TFilterPreset::JustMatching: flags |= sfJustMatching; break;
    case TFilterPreset::Custom: break;
  }
  if (filter.Classes[0]) flags |= sfMatching;
  if (filter.Classes[3]) flags |= sfDifferent;
  if (filter.Classes[1]) flags |= sfLeftOrphans;
  if (filter.Classes[2]) flags |= sfRightOrphans;
  if (filter.WithContext) flags |= sfContextFlag;
  if (!view_->IgnoreUnimportant()) flags |= sfUnimportantShown;
  // One of the two orientation bits is always set, so saved flags are never 0, the value reserved
  // for "use the defaults".
  flags |= overUnder_ ? sfOverUnder : sfSideBySide;
  if (componentFilter_) flags |= sfComponentFilter;
  if (showWhitespace_) flags |= sfWhitespace;
  if (showLineNumbers_) flags |= sfLineNumbers;
  if (detailsShown_) flags |= sfDetails;
  if (!thumbnailShown_) flags |= sfThumbnailHidden;
  if (ruler_) flags |= sfRuler;
  return flags;
}

void TFileViewerForm::SaveViewState() {
  TXRPreferences& prefs = Preferences();
  prefs.FileViewer.StateFlags = StateFlags();
  prefs.SaveFileViewer();
  SaveToolbarLayout();
  try {
    TXRSettings& store = SettingsStore();
    store.OpenKey("\\FileViewer");
    try {
      // A minimized window keeps the last position written. The drag lock is written either way.
      if (!isMinimized()) {
        TPlacedForm placed(*this);
        store.WriteString("FormPos", WindowPosToText(placed));
      }
      store.WriteBool("DragLocked", toolbarsLocked_);
    } catch (...) {
      // The key is closed before the error goes on to the outer catch.
      store.CloseKey();
      throw;
    }
    store.CloseKey();
  } catch (...) {
    // The view state is a convenience; a store that refuses it loses nothing
    // the user made.
  }
}

void TFileViewerForm::ApplyOrientation() {
  splitter_->setOrientation(overUnder_ ? Qt::Vertical : Qt::Horizontal);
  ApplyPaneProportions();
}

void TFileViewerForm::PlaceDetails() {
  // Item 1 of the outer layout is the column holding the splitter. Index 0 in it puts the details
  // above the panes, and index 1 puts them below.
  auto* layout = qobject_cast<QBoxLayout*>(client_->layout()->itemAt(1)->layout());
  if (layout == nullptr) return;
  layout->removeWidget(view_->LineDetails());
  layout->insertWidget(Preferences().FileViewer.DetailsOnTop ? 0 : 1, view_->LineDetails());
}

// --- panes and headers ------------------------------------------------------

bool TFileViewerForm::SideHasFile(int side) const {
  const TSideState& s = Side(side);
  // A placeholder entry, or one with no container, counts as no file.
  return s.Entry && (s.Entry->Kind() & ekPlaceholder) == 0 && s.Entry->Container() != nullptr;
}

void TFileViewerForm::ApplyPaneProportions() {
  const bool vertical = splitter_->orientation() == Qt::Vertical;
  const int total = vertical ? splitter_->height() : splitter_->width();
  const int handle = splitter_->handleWidth();
  const int avail = total - handle;
  if (avail <= 0) return;
  const bool left = SideHasFile(1);
  const bool right = SideHasFile(2);
  // Both sides or neither get half. Only the left side's file gets three quarters, and only the
  // right side's gets one quarter. Example: 800 available pixels with only a left file gives
  // 600/200.
  int first = avail / 2;
  if (left && !right) {
    first = avail * 3 / 4;
  } else if (!left && right) {
    first = avail / 4;
  }
  first = std::clamp(first, std::min(kSplitterMin, avail), std::max(0, avail - kSplitterMin));
  splitter_->setSizes({first, avail - first});
}

void TFileViewerForm::LayoutHeader(int side) {
  TPaneWidgets& w = PaneOf(side);
  const TSideState& s = Side(side);
  const QFontMetrics metrics(w.TimeStamp->font());
  // Room kept for the timestamp's neighbours: 100 pixels while the web-page button shows, else 77.
  const int reserved = w.WebPage != nullptr && !w.WebPage->isHidden() ? 100 : 77;
  const int barWidth = w.HeaderBar->contentsRect().width();
  // A narrow pane keeps its path readable: the buttons give way first.
  int buttonsWidth = 0;
  for (QToolButton* button : w.Buttons) buttonsWidth += button->sizeHint().width() + 2;
  // The buttons show only if at least 200 pixels remain for the path. Example: bar 500 with
  // buttons of 60+2 each (186) leaves 314, so they show.
  const bool buttonsFit = barWidth - buttonsWidth >= 200;
  for (QToolButton* button : w.Buttons) button->setVisible(buttonsFit);
  QString stamp;
  if (s.FileTime != kNoTime) {
    const QDateTime time = FileTimeToDateTime(s.FileTime);
    const QLocale locale;
    // The long time format without its time zone: the stamp is local time.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Every 't' is dropped, which removes the time-zone field from the long format.
    timeFormat.remove(QLatin1Char('t'));
    stamp =
        locale.toString(time.date(), QLocale::ShortFormat) + " " + locale.toString(time.time(), timeFormat.trimmed());
    // The stamp must fit twice into the remaining width. If not, the time is dropped, and then the
    // date too. Example: bar 600, reserved 77, stamp 280: 560 ≥ 523, so only the date remains.
    if (metrics.horizontalAdvance(stamp) * 2 >= barWidth - reserved) {
      stamp = locale.toString(time.date(), QLocale::ShortFormat);
      if (metrics.horizontalAdvance(stamp) * 2 >= barWidth - reserved) stamp.clear();
    }
  }
  w.TimeStamp->setText(stamp);

  // A header focused when the files were opened, and still focused, keeps its text.
  if (s.HeaderFocused && w.Header->hasFocus()) return;
  const QString path = Q(s.DisplayPath);
  if (!s.Title.empty()) {
    w.Header->setText(Q(s.Title));
    w.Header->setToolTip(path);
    return;
  }
  const int scrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The path is elided in the middle to the header's width less 12 pixels and a scroll bar's
  // width. A tooltip carries the full path only when it was shortened.
  const int room = std::max(0, w.Header->width() - 12 - scrollWidth);
  const QString shown = w.Header->fontMetrics().elidedText(path, Qt::ElideMiddle, room);
  w.Header->setText(shown);
  w.Header->setToolTip(shown == path ? QString() : path);
}

bool TFileViewerForm::eventFilter(QObject* watched, QEvent* event) {
  // The mouse's back and forward buttons walk the differences.
  if (event->type() == QEvent::MouseButtonPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto button = static_cast<QMouseEvent*>(event)->button();
    // Only widgets of this window count. The press is consumed even when the difference command is
    // disabled.
    if (widget != nullptr && widget->window() == this && (button == Qt::BackButton || button == Qt::ForwardButton)) {
      QAction* action =
          Command(button == Qt::BackButton ? TViewerCommand::PreviousDifference : TViewerCommand::NextDifference);
      if (action->isEnabled()) action->trigger();
      return true;
    }
  }
  if (event->type() == QEvent::Resize) {
    if (watched == splitter_) {
      ApplyPaneProportions();
    } else {
      for (int side : {1, 2})
        if (watched == PaneOf(side).HeaderBar || watched == PaneOf(side).Header) LayoutHeader(side);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QLineEdit* TFileViewerForm::Header(int side) const { return PaneOf(side).Header; }
QWidget* TFileViewerForm::Pane(int side) const { return PaneOf(side).Pane; }
QString TFileViewerForm::ResultText() const { return resultPanel_->text(); }
QString TFileViewerForm::LoadTimeText() const { return loadTimePanel_->text(); }
QString TFileViewerForm::FileStatusText(int side) const { return PaneOf(side).FileStatus->text(); }
QString TFileViewerForm::RowStatusText() const { return rowStatus_->text(); }
bool TFileViewerForm::Running() const { return model_->Running(); }

// --- opening ----------------------------------------------------------------

void TFileViewerForm::SetSideReadOnly(int side, bool readOnly) {
  TSideState& s = Side(side);
  s.ReadOnlyRequested = readOnly;
  // Requesting read-only locks at once. Clearing the request unlocks only when StartComparison
  // recomputes Locked.
  s.Locked = s.Locked || readOnly;
}

void TFileViewerForm::OpenPaths(const std::string& leftPath, const std::string& rightPath, bool openToFirstDifference,
                                const TRules* rules) {
  view_->ForgetPosition();
  // The given paths are kept, so a side whose entry is not found still shows its name, in red.
  Side(1).GivenPath = leftPath;
  Side(2).GivenPath = rightPath;
  TEntryRef left = leftPath.empty() ? TEntryRef() : EntryFactory().FindEntry(leftPath);
  TEntryRef right = rightPath.empty() ? TEntryRef() : EntryFactory().FindEntry(rightPath);
  OpenEntries(std::move(left), std::move(right), openToFirstDifference, rules);
}

void TFileViewerForm::OpenEntries(TEntryRef left, TEntryRef right, bool openToFirstDifference, const TRules* rules) {
  // Refused after close and while an open is under way, for example one started from within this
  // one.
  if (closed_ || opening_) return;
  TFlagScope opening(opening_);
  for (int side : {1, 2}) CloseWebView(side);
  // The end of the comparison being replaced shows nothing.
  ++generation_;
  changeCheckPending_ = false;
  complete_ = false;
  progressTimer_.stop();
  {
    // The busy cursor ends with this block, before the scroll bar is reset.
    TBusyCursor busy(model_->RowCount() > kBusyRows);
    ClearView();
    model_->Clear();
  }
  view_->HorzScrollBar()->setValue(0);
  update();

  TEntryRef entries[2] = {std::move(left), std::move(right)};
  for (TEntryRef& entry : entries) {
    if (!entry) continue;
    if (TContainer* container = entry->Container()) {
      try {
        container->Refresh(*entry);
      } catch (...) {
        // A file that cannot be looked at again is opened as it was known.
      }
    }
  }
  openToFirstDifference_ = openToFirstDifference;
  view_->SetOpenToFirstDifference(openToFirstDifference);
  Side(1).Entry = entries[0];
  Side(2).Entry = entries[1];

  // Focus leaves a left list meant to be read-only for a right side that has an entry and no such
  // request.
  if (view_->List(1)->hasFocus() && Side(1).ReadOnlyRequested && !Side(2).ReadOnlyRequested && Side(2).Entry)
    view_->List(2)->setFocus();

  Side(1).Title = StartupOptions().Title1;
  Side(2).Title = StartupOptions().Title2;

  for (int side : {1, 2}) {
    TSideState& s = Side(side);
    TPaneWidgets& w = PaneOf(side);
    s.HeaderFocused = w.Header->hasFocus();
    QPalette palette = w.Header->palette();
    // The header text colour is reset on each open. Red marks only a given path with no entry.
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    if (s.Entry) {
      s.FileTime = s.Entry->GetModifiedTime();
      s.FileSize = s.Entry->GetSize();
      s.DisplayPath = s.Entry->GetFullName();
      const bool web = Preferences().FileViewer.AsWebPageMasks.Matches(s.Entry->Name());
      w.WebPage->setVisible(web);
    } else {
      s.FileTime = kNoTime;
      s.FileSize = -1;
      s.DisplayPath = s.GivenPath;
      w.WebPage->setVisible(false);
      if (!s.DisplayPath.empty()) palette.setColor(QPalette::Text, Qt::red);
    }
    w.Header->setPalette(palette);
  }
  LayoutHeader(1);
  LayoutHeader(2);
  ApplyPaneProportions();

  // The rules: those given, else those the command line named (once), else
  // the first rule set that matches either file's name.
  const bool reload = rules != nullptr && rules == rulesCopy_.get();
  // The command-line rule name is matched without regard to case and cleared afterwards, so only
  // the first open uses it.
  if (rules == nullptr && !StartupOptions().RulesName.empty()) {
    const std::string wanted = Lower(StartupOptions().RulesName);
    for (int i = 0; i < rulesManager_.Count(); ++i) {
      if (Lower(rulesManager_.Items(i).GetName()) == wanted) {
        rules = &rulesManager_.Items(i);
        break;
      }
    }
    StartupOptions().RulesName.clear();
  }
  // Null or non-text rules are replaced by a search on the entries' names. A search that throws
  // leaves no rules.
  if (dynamic_cast<const TTextRules*>(rules) == nullptr) {
    std::vector<std::string> names;
    for (const TEntryRef& entry : entries)
      if (entry) names.push_back(entry->Name());
    try {
      rules = FindRulesForFiles(rulesManager_, names);
    } catch (...) {
      rules = nullptr;
    }
  }
  std::unique_ptr<TRules> copy = rules != nullptr ? rules->Clone() : nullptr;
  if (!reload) chosenRules_ = rules;
  rulesCopy_ = std::move(copy);

  RefreshSourceControlState();
  Side(1).DiscardOnSave = Side(2).DiscardOnSave = false;
  RefreshCaption();
  StartComparison();
}

void TFileViewerForm::StartComparison() {
  SetCancelEnabled(true);
  progressTimer_.start();
  for (int side : {1, 2}) view_->List(side)->setCursor(Qt::BusyCursor);
  loadClock_.start();
  // The generation is captured before the model starts. A later open or close raises generation_,
  // and this comparison's end is then ignored.
  const unsigned generation = generation_;
  try {
    model_->Prepare(Side(1).Entry.get(), Side(2).Entry.get(), rulesCopy_.get());
    for (int side : {1, 2}) {
      TSideState& s = Side(side);
      // Locked is recomputed for each comparison from the request, the model's read-only state and
      // the no-edit start-up option.
      s.Locked = s.ReadOnlyRequested || model_->IsReadOnly(MaskOf(ModelSide(side))) || StartupOptions().NoEdit;
    }
    QPointer<TFileViewerForm> self(this);
    // The QPointer makes the callback do nothing once the window is gone.
    model_->Start([self, generation] {
      if (self) self->ComparisonFinished(generation);
    });
  } catch (...) {
    // A failed start undoes the timer, the Cancel button and the busy cursors. UpdateCommands
    // below runs in both cases.
    progressTimer_.stop();
    SetCancelEnabled(false);
    for (int side : {1, 2}) view_->List(side)->unsetCursor();
    ShowException(std::current_exception());
  }
  UpdateCommands();
}

void TFileViewerForm::SetCancelEnabled(bool on) {
  cancelButton_->setEnabled(on);
  // The phase is reset, so the first tick shows the other glyph.
  animationPhase_ = false;
  statusIcon_->setText(on ? QStringLiteral("\u25D0") : QString());
}

void TFileViewerForm::Tick() {
  if (closed_) return;
  animationPhase_ = !animationPhase_;
  statusIcon_->setText(animationPhase_ ? QStringLiteral("\u25D1") : QStringLiteral("\u25D0"));
  ProgressUpdate();
}

void TFileViewerForm::ProgressUpdate() {
  // filling_ keeps a fill from starting while another, from a tick or from RowsArrived, is still
  // under way.
  if (filling_ || closed_) return;
  TFlagScope filling(filling_);
  view_->FillLists();
  const int sections = view_->Sections();
  resultPanel_->setText(sections > 0 ? QString::asprintf("%d Section(s) Different", sections) : QString());
}

// The first screen of rows shows as soon as it is there, not a tick later.
void TFileViewerForm::RowsArrived() {
  // This runs only while a comparison is running and no open is under way.
  if (filling_ || closed_ || opening_ || !progressTimer_.isActive()) return;
  const int rowHeight = std::max(1, view_->RowHeight());
  // The rows one list shows, plus one. Example: height 400 with 16-pixel rows gives 26. Once that
  // many rows exist, the timer does the filling.
  const int screen = view_->List(1)->height() / rowHeight + 1;
  if (view_->RowCount() >= screen) return;
  TFlagScope filling(filling_);
  view_->FillLists();
}

void TFileViewerForm::ComparisonFinished(unsigned generation) {
  // The end of a replaced comparison, or one ending after close or during another finish, is
  // dropped.
  if (generation != generation_ || closed_ || finishing_) return;
  TFlagScope finishing(finishing_);
  ProgressUpdate();
  loadTimePanel_->setText(QString::asprintf("Load time: %6.2f sec", loadClock_.elapsed() / 1000.0));
  view_->RestorePosition();
  for (int side : {1, 2}) view_->List(side)->unsetCursor();
  progressTimer_.stop();
  SetCancelEnabled(false);
  // The on-disk change check runs only after a comparison that was not cancelled.
  complete_ = !model_->IsCancelled();

  QString result;
  if (model_->IsCancelled()) {
    result = "Terminated";
  } else if (model_->Result() == TCompareResult::Identical) {
    result = "Exact";
  } else if (model_->Result() == TCompareResult::Unimportant) {
    result = "Unimportant Differences";
  } else {
    result = QString::asprintf("%d Section(s) Different", view_->Sections());
  }
  resultPanel_->setText(result);
  statusIcon_->setText(model_->IsCancelled() ? QStringLiteral("\u2716")
                       : result == "Exact"   ? QStringLiteral("\u2714")
                                             : QStringLiteral("\u2260"));
  view_->ComparisonEnded();

  for (int side : {1, 2}) {
    // AskConversion shows a modal box. If a close or a new comparison starts meanwhile, the
    // remaining side is not asked.
    if (closing_ || generation != generation_) break;
    TSideState& s = Side(side);
    // Only an unlocked side with the malformed-input bit is asked. The answer decides whether it
    // becomes locked.
    if ((model_->LoadErrors(MaskOf(ModelSide(side))) & kMalformedInput) != 0 && !s.Locked)
      s.Locked = AskConversion(side);
  }
  UpdateCommands();
  emit ComparisonShown();
}

bool TFileViewerForm::AskConversion(int side) {
  TXRFileViewerSection& prefs = Preferences().FileViewer;
  // Once "Don't show again" was ticked, the stored answer is used with no prompt.
  if (prefs.IgnoreUnicodeErrors) return prefs.ReadonlyOnError;
  bool dontShowAgain = false;
  const bool disallow = conversionPrompt_(Side(side).DisplayPath, dontShowAgain);
  if (dontShowAgain) {
    prefs.ReadonlyOnError = disallow;
    prefs.IgnoreUnicodeErrors = true;
    Preferences().SaveFileViewer();
  }
  return disallow;
}

void TFileViewerForm::CancelComparison() {
  // Ignored when nothing runs, or while a cancel is still in progress.
  if (cancelling_ || !Running()) return;
  TFlagScope cancelling(cancelling_);
  model_->Cancel();
}

// --- the window's texts -----------------------------------------------------

void TFileViewerForm::ClearView() {
  loadTimePanel_->clear();
  resultPanel_->clear();
  view_->Clear();
  for (int side : {1, 2}) {
    PaneOf(side).LineNumber->clear();
    PaneOf(side).FileStatus->clear();
  }
  rowStatus_->clear();
  UpdateCommands();
}

void TFileViewerForm::RefreshRowStatus() {
  const int listRow = view_->CurrentRow();
  // The list row is mapped to a model row. No current row gives -1.
  const int row = listRow < 0 ? -1 : view_->ModelRow(listRow);
  // The kind as the lists show it: with unimportant differences ignored, such
  // a row reads as exact.
  TRowQuery query;
  query.First = row;
  query.Count = 1;
  query.Content = TRowContent::Facts;
  query.IgnoreUnimportant = view_->IgnoreUnimportant();
  std::vector<TRowView> rows;
  // A row that is out of range, or a query returning other than one row, blanks the line numbers
  // and the kind.
  if (row < 0 || model_->QueryRows(query, rows) != 1) {
    for (int side : {1, 2}) PaneOf(side).LineNumber->clear();
    rowStatus_->clear();
    return;
  }
  const TRowView& facts = rows.front();
  for (int side : {1, 2}) {
    const TRowSideView& view = facts.Of(ModelSide(side));
    // A missing side shows blank. A negative number shows "*". Others get a trailing space: 42
    // shows as "42 ".
    const int number = view.Missing ? 0 : view.LineNumber;
    PaneOf(side).LineNumber->setText(number < 0    ? QString("*")
                                     : number == 0 ? QString()
                                                   : QString::number(number) + " ");
  }
  QString kind;
  // In no-text mode the kind label stays empty.
  if (!model_->NoTextMode()) {
    switch (facts.Kind) {
      case TRowKind::Identical: kind = "Exact"; break;
      case TRowKind::Unimportant: kind = "Unimportant Differences"; break;
      case TRowKind::Different: kind = "Differences"; break;
      case TRowKind::Orphan: kind = "Orphan"; break;
      case TRowKind::None:
      case TRowKind::Edited: break;
    }
  }
  rowStatus_->setText(kind);
}

void TFileViewerForm::UpdateCommands() {
  for (int side : {1, 2}) {
    const TSideState& s = Side(side);
    std::string text;
    // "Modified" takes precedence over "Read-only". Read-only comes from a lock or the file's own
    // attribute, and source-control status is then added to either.
    if (model_->IsModified(MaskOf(ModelSide(side)))) {
      text = "Modified";
    } else if (s.Entry && (s.Locked || (s.Entry->GetAttributes() & faReadOnly) != 0)) {
      text = "Read-only";
    }
    text = WithSccStatus(text, s.UnderSourceControl, s.CheckedOut);
    QLabel* label = PaneOf(side).FileStatus;
    label->setText(Q(text));
    // The label is at least 85 pixels wide and grows to its text plus 10.
    label->setFixedWidth(std::max(85, label->fontMetrics().horizontalAdvance(label->text()) + 10));
  }
  cancelButton_->setEnabled(Running());
  UpdateViewCommands();
  UpdateFileCommands();
  UpdateToolbars();
  UpdateEditCommands();
  UpdateSaveCommands();
  UpdateSearchCommands();
  UpdatePrintCommands();
  UpdateOptionsCommands();
}

void TFileViewerForm::RefreshCaption() {
  std::string text;
  for (int side : {1, 2}) {
    const TSideState& s = Side(side);
    if (s.Entry) {
      // The caption names the first side with an entry, by its title or else its name. Example:
      // "a.txt *  [XR Differ]" when either side is modified.
      text = !s.Title.empty() ? s.Title : s.Entry->Name();
      break;
    }
  }
  QString caption = "XR Differ";
  if (!text.empty()) caption = Q(text) + (model_->IsModified(TSideMask::Both) ? " *  [" : "  [") + "XR Differ]";
  setWindowTitle(caption);
}

void TFileViewerForm::RefreshSourceControlState() {
  for (int side : {1, 2}) {
    TSideState& s = Side(side);
    s.UnderSourceControl = false;
    s.CheckedOut = false;
    if (!s.Entry) continue;
    TContainer* container = s.Entry->Container();
    // Source control is asked only about files in local-disk containers. A failed query leaves
    // both flags false.
    if (container == nullptr || (container->GetCapabilities() & ccLocalDisk) == 0) continue;
    bool checkedOut = false;
    if (SccProxy().QueryStatus(s.Entry->GetFullName(), checkedOut)) {
      s.UnderSourceControl = true;
      s.CheckedOut = checkedOut;
    }
  }
}

// --- changes on disk --------------------------------------------------------

void TFileViewerForm::ApplicationActivated() {
  // A check already running is not queued again. An inactive window waits for changeEvent to post
  // the check when it becomes active.
  if (!changeCheckRunning_) changeCheckPending_ = true;
  if (isActiveWindow()) PostChangeCheck();
}

void TFileViewerForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && changeCheckPending_ && !changeCheckRunning_)
    PostChangeCheck();
}

void TFileViewerForm::PostChangeCheck() {
  // Queued, so the check runs after the activation has been handled. The running flag is tested
  // again when it does run.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!changeCheckRunning_) RunChangeCheck();
      },
      Qt::QueuedConnection);
}

void TFileViewerForm::RunChangeCheck() {
  // The pending flag is cleared even when the check is skipped: while closing, during an open, or
  // before a comparison has completed.
  changeCheckPending_ = false;
  if (closing_ || closed_ || !complete_ || opening_) return;
  TFlagScope running(changeCheckRunning_);
  bool changed = false;
  for (int side : {1, 2}) {
    TSideState& s = Side(side);
    if (!s.Entry) continue;
    try {
      if (TContainer* container = s.Entry->Container()) container->Refresh(*s.Entry);
      // A side counts as changed when its time or size differs from the values seen at open, or
      // when refreshing it throws.
      if (s.Entry->GetModifiedTime() != s.FileTime || s.Entry->GetSize() != s.FileSize) changed = true;
    } catch (...) {
      changed = true;
    }
  }
  // Source-control state and file status are refreshed even when nothing changed.
  RefreshSourceControlState();
  UpdateCommands();
  if (!changed) return;

  raise();
  activateWindow();
  int answer;
  if (model_->IsModified(TSideMask::Both)) {
    Ui().Beep();
    answer = Ui().MessageDlg("File(s) changed on disk.  Reloading will discard all edits.\r\rReload anyway?", mtWarning,
                             mbYes | mbNo);
  } else {
    answer = Ui().MessageDlg("File(s) changed on disk.  Reload?", mtConfirmation, mbYes | mbNo);
  }
  // A window closed while the question was shown does nothing more.
  if (closing_ || closed_) return;
  if (answer == mrYes) {
    // The position is saved so the reload can return to it. Passing rulesCopy_ takes OpenEntries'
    // reload path.
    view_->SavePosition();
    model_->Cancel();
    OpenEntries(Side(1).Entry, Side(2).Entry, false, rulesCopy_.get());
  } else {
    // The same change is not reported again.
    for (int side : {1, 2}) {
      TSideState& s = Side(side);
      if (!s.Entry) continue;
      s.FileTime = s.Entry->GetModifiedTime();
      s.FileSize = s.Entry->GetSize();
    }
  }
}

// --- dropped files ----------------------------------------------------------

void TFileViewerForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    for (const QUrl& url : event->mimeData()->urls()) {
      if (url.isLocalFile()) {
        // A drag is accepted as soon as one local file is among its URLs.
        event->acceptProposedAction();
        return;
      }
    }
  }
  QMainWindow::dragEnterEvent(event);
}

void TFileViewerForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  event->acceptProposedAction();
  // The drop point is passed in global coordinates so each pane can test whether it lies inside.
  DropFiles(paths, mapToGlobal(event->position().toPoint()));
}

void TFileViewerForm::DropFiles(const QStringList& paths, QPoint globalPos) {
  if (dropping_ || closing_ || closed_ || opening_) return;
  TFlagScope dropping(dropping_);
  raise();
  activateWindow();
  // Only the first two files are used.
  const QStringList files = paths.mid(0, 2);
  if (files.isEmpty() || !CanCloseComparison()) return;
  view_->ForgetPosition();
  for (int side : {1, 2}) {
    QWidget* pane = Pane(side);
    // The pane under the drop point becomes the active side.
    if (pane->rect().contains(pane->mapFromGlobal(globalPos))) {
      view_->SetActiveSide(side);
      view_->List(side)->setFocus();
    }
  }
  TEntryRef entries[2] = {Side(1).Entry, Side(2).Entry};
  int side = view_->ActiveSide();
  // Files are placed last to first, starting at the active side and alternating. Example: active
  // side 1, files A and B gives B left and A right. A single file replaces only the active side;
  // the other side keeps its entry.
  for (qsizetype i = files.size() - 1; i >= 0; --i) {
    const std::string path = files[i].toStdString();
    entries[side == 2 ? 1 : 0] = EntryFactory().FindEntry(path);
    Side(side).GivenPath = path;
    side = side == 1 ? 2 : 1;
  }
  OpenEntries(entries[0], entries[1], Preferences().FileViewer.OpenToFirstDiff, nullptr);
}

// --- closing ----------------------------------------------------------------

bool TFileViewerForm::CanCloseComparison() {
  // A running comparison is cancelled before anything else is decided.
  if (Running()) CancelComparison();
  // Saving edits comes with the editing commands; until then no side can
  // hold edits of the user's.
  return true;
}

void TFileViewerForm::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // A close asked for during this close handling is refused, not nested.
  if (closeRequested_) {
    event->ignore();
    return;
  }
  TFlagScope requested(closeRequested_);
  // closing_ is set early so the change check and the end-of-comparison prompts stand aside.
  closing_ = true;
  bool allowed = false;
  try {
    allowed = CanCloseComparison();
    view_->SavePosition();
    if (allowed) {
      TBusyCursor busy(model_->RowCount() > kBusyRows);
      ClearView();
      // generation_ is raised after clearing, so the cleared comparison's end is ignored.
      ++generation_;
      model_->Clear();
    }
  } catch (...) {
    ShowException(std::current_exception());
    allowed = false;
  }
  // A refused close or an error restores closing_ and keeps the window open.
  if (!allowed) {
    closing_ = false;
    event->ignore();
    return;
  }
  try {
    Side(1).Entry.reset();
    Side(2).Entry.reset();
    rulesCopy_.reset();
    chosenRules_ = nullptr;
    SaveViewState();
    progressTimer_.stop();
    // closed_ is set last. Later close requests are accepted at once, and late callbacks are
    // ignored.
    closed_ = true;
    event->accept();
  } catch (...) {
    ShowException(std::current_exception());
    closing_ = false;
    event->ignore();
  }
}

void TFileViewerForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Sizes are final only once the window shows, so the proportions and headers are worked out
  // again here.
  ApplyPaneProportions();
  LayoutHeader(1);
  LayoutHeader(2);
}

}  // namespace xr
