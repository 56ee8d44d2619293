// The viewer window's commands of editing: lines, sections, indents, alignment, undo and redo.
//
// Every list command works on the selected rows of the active side's list
// and makes one edit group of the model, so that one user action undoes as
// one step. A running line edit is committed before any command that needs
// the model; while it runs, the clipboard commands, Delete, Select All and
// Undo act on the line editor instead.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

#include "compare/textFileComp.h"
#include "entries/entClipboard.h"
#include "platform/xrClipboard.h"
#include "platform/xrUi.h"
#include "rules/ruleBase.h"
#include "scc/xrSccProxy.h"
#include "settings/xrPreferences.h"
#include "settings/xrStartup.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiLineDetails.h"
#include "viewer/uiLineEditor.h"

namespace xr {
namespace {

// Sides are numbered 1 (left) and 2 (right), and 0 means none, as in editSide_; SideOf maps 2 to
// Right and every other value to Left, and OtherOf maps 2 to 1 and every other value to 2.
TSide SideOf(int side) { return side == 2 ? TSide::Right : TSide::Left; }
int OtherOf(int side) { return side == 2 ? 1 : 2; }

// The ruler's height above the Line Details pane's lines.
constexpr int kRulerHeight = 14;
// Selected rows looked at to decide whether Revert shows.
constexpr std::int64_t kRevertScanLimit = 100000;

// Sets the wait cursor for as long as the object lives and restores it when the object goes out of
// scope; copying is deleted so each set is matched by exactly one restore.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The lines of clipboard text: CR LF, LF and CR end a line; a line end at
// the very end starts no further line.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  // Example: "a\r\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, "a\n\n" gives {"a", ""},
  // and empty text gives no lines at all.
  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    if (c == u'\r' || c == u'\n') {
      // A CR directly followed by LF is one line end, so the LF is skipped here rather than ending
      // a second, empty line.
      if (c == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') ++k;
      lines.push_back(std::move(line));
      // The moved-from string is cleared so the next line starts from a known empty state.
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Puts the separator only between lines, never after the last: {"a", "b"} with CR LF gives
// "a\r\nb", a single line gives itself, and no lines give an empty string.
std::u16string JoinLines(const std::vector<std::u16string>& lines, const std::u16string& separator) {
  std::u16string text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) text += separator;
    text += lines[k];
  }
  return text;
}

std::u16string U16(const std::string& utf8) { return QString::fromStdString(utf8).toStdU16String(); }

// Watches another object's events through a function; true eats the event.
class TEventHook : public QObject {
 public:
  // The hook is a Qt child of the watched object, so it is deleted with that object; callers
  // create it with new and keep no pointer to it.
  TEventHook(QObject* watched, std::function<bool(QEvent*)> fn) : QObject(watched), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }
  // Returning false lets the event go on to the watched object as usual.
  bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

 private:
  std::function<bool(QEvent*)> fn_;
};

// The caption of a model's undo or redo text with its access key.
QString WithAccessKey(const std::string& caption) { return "&" + QString::fromStdString(caption); }

}  // namespace

// --- building -----------------------------------------------------------------

void TFileViewerForm::BuildEditCommands() {
  // Undo and redo of inserted lines add and remove list rows through these.
  model_->OnRowInserted = [this](TFileComparison&, int row) { view_->ModelRowInserted(row); };
  model_->OnRowDeleted = [this](TFileComparison&, int row) { view_->ModelRowDeleted(row); };

  // The editor is a child of the Line Details viewport, so PlaceLineEditor can lay it over one of
  // the pane's lines.
  lineEditor_ = new TLineEditor(view_->LineDetailsPane()->viewport());
  lineEditor_->setObjectName("LineEditor");
  connect(lineEditor_, &TLineEditor::CommitRequested, this, [this] { EndLineEdit(true); });
  connect(lineEditor_, &TLineEditor::CancelRequested, this, [this] { EndLineEdit(false); });
  // Focus leaving the editor commits the edit.
  connect(lineEditor_, &TLineEditor::FocusLost, this, [this] {
    if (editSide_ != 0) EndLineEdit(true);
  });
  // Typing changes what the editor can undo and select, so the command states are worked out again
  // after each edit.
  connect(lineEditor_, &QLineEdit::textEdited, this, [this] { UpdateCommands(); });
  // Closing commits a running line edit before the window asks about edits.
  new TEventHook(this, [this](QEvent* event) {
    // Returns false so the close goes ahead once the edit is in the model.
    if (event->type() == QEvent::Close) EndLineEdit(true);
    return false;
  });
  // A double click on a line of the Line Details pane edits it, the caret
  // at the clicked character.
  new TEventHook(view_->LineDetailsPane()->viewport(), [this](QEvent* event) {
    // A resize only moves the editor to fit the new width; the event is not eaten.
    if (event->type() == QEvent::Resize) PlaceLineEditor();
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const int top = ruler_ ? kRulerHeight : 0;
    // The pane shows the left line above the right one, each one row height plus 2 pixels tall;
    // with the ruler on and a row height of 16, a click above y = 32 picks the left side, and any
    // lower click picks the right.
    const int side = at.y() < top + view_->RowHeight() + 2 ? 1 : 2;
    // A running edit is committed first, since BeginLineEdit does nothing while an edit runs.
    if (editSide_ != 0) EndLineEdit(true);
    const int row = view_->CurrentRow();
    // The double click is eaten in every case, including when there is no current row.
    if (row < 0) return true;
    view_->SetActiveSide(side);
    view_->GoToRow(row, false);
    // The command states are refreshed for the newly active side, so that EditLine's enabled state
    // reflects that side's lock before it is tested.
    UpdateCommands();
    if (!Command(TViewerCommand::EditLine)->isEnabled()) return true;
    BeginLineEdit();
    // BeginLineEdit may still start nothing, for example when the check-out is declined, so the
    // caret is placed only if an edit really began.
    if (editSide_ != 0)
      lineEditor_->setCursorPosition(
          lineEditor_->cursorPositionAt(lineEditor_->mapFrom(view_->LineDetailsPane()->viewport(), at)));
    return true;
  });
  // The ruler moves the lines of the pane, and a running editor with them
  // (the View commands toggle it first).
  connect(Command(TViewerCommand::Ruler), &QAction::triggered, this, [this] { PlaceLineEditor(); });
  // While an edit runs, the caret's column and character code are read again every 100 ms;
  // BeginLineEdit starts the timer and EndLineEdit stops it.
  editTimer_ = new QTimer(this);
  editTimer_->setInterval(100);
  connect(editTimer_, &QTimer::timeout, this, [this] { ShowEditPosition(); });

  Wire(TViewerCommand::EditLine, [this] { BeginLineEdit(); });
  Wire(TViewerCommand::Undo, [this] { UndoRedo(false); });
  Wire(TViewerCommand::Redo, [this] { UndoRedo(true); });
  Wire(TViewerCommand::AlignManually, [this] { AlignManually(); });
  Wire(TViewerCommand::Isolate, [this] { IsolateRows(); });
  // Copy to Other Side copies from the active side; Copy to Right copies from side 1 and Copy to
  // Left from side 2.
  Wire(TViewerCommand::CopyToOtherSide, [this] { CopyToSide(view_->ActiveSide()); });
  Wire(TViewerCommand::CopyToRight, [this] { CopyToSide(1); });
  Wire(TViewerCommand::CopyToLeft, [this] { CopyToSide(2); });
  // Copy to Right and Copy to Left are not in the menu, and a hidden action
  // takes no keys: their shortcuts are keys of the window's own.
  for (int from : {1, 2}) {
    const TViewerCommand id = from == 1 ? TViewerCommand::CopyToRight : TViewerCommand::CopyToLeft;
    auto* key = new QShortcut(Command(id)->shortcut(), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, from] {
      // The shortcut bypasses the action's enabled state, so the target side's lock and the
      // no-edit startup option are checked here.
      if (!Locked(OtherOf(from)) && !StartupOptions().NoEdit) CopyToSide(from);
    });
  }
  Wire(TViewerCommand::InsertBlankLines, [this] { InsertBlankLines(); });
  Wire(TViewerCommand::IncreaseIndent, [this] { Indent(true); });
  Wire(TViewerCommand::DecreaseIndent, [this] { Indent(false); });
  Wire(TViewerCommand::Revert, [this] { RevertRows(); });
  // While editing, Cut acts on the editor's text; otherwise it deletes the selected rows after
  // putting their lines on the clipboard.
  Wire(TViewerCommand::Cut, [this] {
    if (editSide_ != 0)
      lineEditor_->cut();
    else
      DeleteRows(true);
  });
  Wire(TViewerCommand::Copy, [this] {
    if (editSide_ != 0)
      lineEditor_->copy();
    else
      CopyRows();
  });
  Wire(TViewerCommand::CopyBothSides, [this] { CopyBothSides(); });
  Wire(TViewerCommand::CompareToClipboard, [this] { CompareToClipboard(); });
  Wire(TViewerCommand::OpenClipboard, [this] { OpenClipboard(); });
  Wire(TViewerCommand::Paste, [this] {
    if (editSide_ != 0)
      lineEditor_->paste();
    else
      PasteRows();
  });
  // During a line edit, Delete removes only selected editor text and does nothing without a
  // selection.
  Wire(TViewerCommand::Delete, [this] {
    if (editSide_ == 0)
      DeleteRows(false);
    else if (lineEditor_->hasSelectedText())
      lineEditor_->del();
  });
  Wire(TViewerCommand::SelectAll, [this] {
    if (editSide_ != 0) {
      lineEditor_->selectAll();
      return;
    }
    // ListBox may return null, in which case nothing is selected.
    if (TXListBox* list = view_->ListBox(view_->ActiveSide())) list->SelectAll();
    UpdateCommands();
  });

  // The list keys: each runs its command only when the command may run.
  const auto whenEnabled = [this](TViewerCommand id) {
    // Each list key gets its own closure; it checks both enabled and visible, so keys do nothing
    // under the no-edit option, which hides the editing commands.
    return [this, id] {
      QAction* action = Command(id);
      if (action->isEnabled() && action->isVisible()) action->trigger();
    };
  };
  connect(view_, &TCompareView::EditLineRequested, this, whenEnabled(TViewerCommand::EditLine));
  connect(view_, &TCompareView::AlignRequested, this, whenEnabled(TViewerCommand::AlignManually));
  connect(view_, &TCompareView::DeleteRequested, this, whenEnabled(TViewerCommand::Delete));
  connect(view_, &TCompareView::InsertRequested, this, whenEnabled(TViewerCommand::InsertBlankLines));
  // A line edit ends before the lists change under it.
  connect(view_, &TCompareView::CurrentRowChanged, this, [this] {
    // Moving to another row commits the edit, since the editor belongs to the row it was opened
    // on.
    if (editSide_ != 0 && view_->CurrentRow() != editRow_) EndLineEdit(true);
  });

  // The menu's states, Revert's visibility among them, are refreshed each time the Edit menu
  // opens.
  connect(Menu(TViewerMenu::Edit), &QMenu::aboutToShow, this, [this] { UpdateEditMenu(); });
}

// --- command states -------------------------------------------------------------

void TFileViewerForm::UpdateEditCommands() {
  // a is the active side and n is the count of its selected rows; most states below depend on
  // these two values.
  const int a = view_->ActiveSide();
  const std::int64_t n = view_->SelectedRowCount(a);
  const bool lockedA = Locked(a);
  const bool lockedB = Locked(OtherOf(a));
  const bool editing = editSide_ != 0;
  const bool running = Running();

  QAction* undo = Command(TViewerCommand::Undo);
  QAction* redo = Command(TViewerCommand::Redo);
  // During a line edit, Undo follows the editor's own undo and Redo is off; the captions below
  // still come from the model.
  undo->setEnabled(editing ? lineEditor_->isUndoAvailable() : model_->CanUndo());
  redo->setEnabled(!editing && model_->CanRedo());
  undo->setText(WithAccessKey(model_->UndoCaption()));
  undo->setToolTip(QString::fromStdString(model_->UndoCaption()));
  redo->setText(WithAccessKey(model_->RedoCaption()));
  redo->setToolTip(QString::fromStdString(model_->RedoCaption()));

  QAction* align = Command(TViewerCommand::AlignManually);
  align->setEnabled(n >= 1 && !running);
  const TCompareView::TAlignAnchor anchor = view_->AlignAnchor();
  // When the current row is the anchor on the active side, the command reads Cancel Align, and
  // AlignManually then clears the anchor.
  const bool onAnchor = anchor.Side == a && anchor.Row >= 0 && anchor.Row == view_->CurrentRow();
  align->setText(onAnchor ? "Cancel Align" : "Align &Manually");
  Command(TViewerCommand::Isolate)->setEnabled(n >= 1 && !running);

  // Copying goes into the other side, so that side's lock is what counts here.
  Command(TViewerCommand::CopyToOtherSide)->setEnabled(n >= 1 && !lockedB);
  if (!Command(TViewerCommand::CopyToRight)->isVisible()) {
    // Copy to Right writes into side 2 and Copy to Left into side 1, so each is enabled by its
    // target's lock.
    Command(TViewerCommand::CopyToRight)->setEnabled(!Locked(2));
    Command(TViewerCommand::CopyToLeft)->setEnabled(!Locked(1));
  }

  // Commands that change the active side's rows need a selection and an unlocked active side.
  const bool rowsEditable = n >= 1 && !lockedA;
  for (TViewerCommand id :
       {TViewerCommand::Delete, TViewerCommand::EditLine, TViewerCommand::InsertBlankLines,
        TViewerCommand::IncreaseIndent, TViewerCommand::DecreaseIndent, TViewerCommand::Cut, TViewerCommand::Revert})
    Command(id)->setEnabled(rowsEditable);
  Command(TViewerCommand::Copy)->setEnabled(n >= 1);
  Command(TViewerCommand::CompareToClipboard)->setEnabled(n >= 1 && !editing);
  Command(TViewerCommand::CopyBothSides)->setEnabled(n >= 1);
  Command(TViewerCommand::CopyBothSides)->setVisible(!editing);
  Command(TViewerCommand::Paste)->setEnabled(!lockedA);
  Command(TViewerCommand::SelectAll)->setEnabled(editing || view_->RowCount() > 0);
  Command(TViewerCommand::InsertBlankLines)->setText(n < 2 ? "Insert Blank Line" : "Insert Blank Lines");
  if (editing) {
    // The line editor's own state: what it can undo, cut, copy and paste.
    Command(TViewerCommand::Cut)->setEnabled(lineEditor_->hasSelectedText());
    Command(TViewerCommand::Copy)->setEnabled(lineEditor_->hasSelectedText());
    Command(TViewerCommand::Delete)->setEnabled(lineEditor_->hasSelectedText());
    Command(TViewerCommand::Paste)->setEnabled(Clipboard().Text().has_value());
    // Select All stays enabled until the whole text is selected, judged by comparing the lengths.
    Command(TViewerCommand::SelectAll)->setEnabled(lineEditor_->selectedText().size() != lineEditor_->text().size());
    Command(TViewerCommand::Revert)->setEnabled(false);
  }

  // Revert shows (in the menus) only over edited rows; with no row selected
  // it stays in its place, disabled.
  Command(TViewerCommand::Revert)->setVisible(!StartupOptions().NoEdit && (n == 0 || SelectionHasEdits(a)));

  // This runs last, so under the no-edit option it hides and disables the editing commands
  // whatever was set above.
  if (StartupOptions().NoEdit) {
    for (TViewerCommand id :
         {TViewerCommand::Undo, TViewerCommand::Redo, TViewerCommand::CopyToOtherSide, TViewerCommand::CopyToRight,
          TViewerCommand::CopyToLeft, TViewerCommand::EditLine, TViewerCommand::InsertBlankLines,
          TViewerCommand::IncreaseIndent, TViewerCommand::DecreaseIndent, TViewerCommand::Cut, TViewerCommand::Delete,
          TViewerCommand::Paste, TViewerCommand::Revert}) {
      Command(id)->setVisible(false);
      Command(id)->setEnabled(false);
    }
  }
}

bool TFileViewerForm::SelectionHasEdits(int side) const {
  // A side the model reports as unmodified has no edited rows, so the scan is skipped.
  if (!model_->IsModified(MaskOf(SideOf(side)))) return false;
  std::int64_t looked = 0;
  const int rows = model_->RowCount();
  for (const TSelectionRange& range : view_->Selection(side).Ranges()) {
    for (int r = range.First; r <= range.Last; ++r) {
      // Past kRevertScanLimit rows the selection counts as edited without further checks: the
      // 100001st row looked at returns true at once.
      if (++looked > kRevertScanLimit) return true;
      // ModelRow results are checked against the model's range before SideKind is asked.
      const int m = view_->ModelRow(r);
      if (m >= 0 && m < rows && model_->SideKind(m, SideOf(side)) == TRowKind::Edited) return true;
    }
  }
  return false;
}

void TFileViewerForm::UpdateEditMenu() {
  UpdateCommands();
  const int a = view_->ActiveSide();
  // Unlike UpdateEditCommands, this also hides Revert during a line edit and whenever the
  // selection has no edited row; with no rows selected the scan finds nothing, so Revert is hidden
  // too.
  Command(TViewerCommand::Revert)->setVisible(editSide_ == 0 && !StartupOptions().NoEdit && SelectionHasEdits(a));
}

// --- helpers ----------------------------------------------------------------------

std::vector<int> TFileViewerForm::SelectedListRows(int side) const {
  // Expands each range to its list rows, in range order, dropping rows past the list's end; ranges
  // 2..4 and 7..7 give 2, 3, 4, 7.
  std::vector<int> rows;
  for (const TSelectionRange& range : view_->Selection(side).Ranges())
    for (int r = range.First; r <= range.Last && r < view_->RowCount(); ++r) rows.push_back(r);
  return rows;
}

// False when the row has no line on that side, or when that side's line is deleted by an edit;
// otherwise true.
bool TFileViewerForm::SideHasLine(int modelRow, int side) const {
  const TSide s = SideOf(side);
  if (model_->IsMissing(modelRow, s)) return false;
  const TEditNode* edit = model_->RowEdit(modelRow, s);
  return edit == nullptr || edit->Operation != eoDelete;
}

bool TFileViewerForm::EnsureEditable(int side) {
  TSideState& s = Side(side);
  // Returns true at once unless the side is under source control, is not checked out, has an
  // entry, and that entry is read-only; only that case asks the user and checks the file out.
  if (!s.UnderSourceControl || s.CheckedOut || !s.Entry || (s.Entry->GetAttributes() & faReadOnly) == 0) return true;
  if (!AskCheckOutReadOnly(s.DisplayPath)) return false;
  if (!SccProxy().CheckOut(s.DisplayPath)) return false;
  try {
    // A failed refresh is ignored, since the check-out itself succeeded.
    if (TContainer* container = s.Entry->Container()) container->Refresh(*s.Entry);
  } catch (...) {
    // The check-out went through; the entry is looked at again on the next change check.
  }
  s.FileTime = s.Entry->GetModifiedTime();
  s.FileSize = s.Entry->GetSize();
  // Marked as checked out so later edits on this side do not ask again.
  s.CheckedOut = true;
  UpdateCommands();
  return true;
}

// Every edit command ends here, so rows, caption and command states are refreshed to match the
// model after each change.
void TFileViewerForm::EditsMade() {
  view_->RowsChanged();
  RefreshCaption();
  UpdateCommands();
}

// --- the line editor ---------------------------------------------------------------

void TFileViewerForm::BeginLineEdit() {
  // Only one line edit runs at a time.
  if (editSide_ != 0) return;
  const int side = view_->ActiveSide();
  const int row = view_->CurrentRow();
  if (Locked(side) || row < 0 || StartupOptions().NoEdit) return;
  if (!EnsureEditable(side)) return;
  // Starting an edit drops any pending align anchor.
  if (view_->AlignAnchor().Side != 0) view_->SetAlignAnchor(0, -1);

  TLineDetails* details = view_->LineDetailsPane();
  // A hidden Line Details pane is shown for the edit and remembered, so EndLineEdit can hide it
  // again.
  detailsWereHidden_ = !details->isVisible();
  if (detailsWereHidden_) details->show();
  const int m = view_->ModelRow(row);
  const std::u16string line = model_->LineText(m, SideOf(side));
  const TEditTextMap map = EditTextMapFor(line);
  // The map's StandIn values are kept in editStandIns_ so that EndLineEdit can build the same map
  // again for FromEditText.
  std::copy(std::begin(map.StandIn), std::end(map.StandIn), editStandIns_.begin());

  // These must be set before PlaceLineEditor, which does nothing while editSide_ is 0; editRow_ is
  // the list row checked on row changes, and editModelRow_ is the row the commit writes to.
  editSide_ = side;
  editRow_ = row;
  editModelRow_ = m;
  PlaceLineEditor();
  lineEditor_->setFont(view_->ListBox(side)->font());
  lineEditor_->setText(QString::fromStdU16String(ToEditText(line, map)));
  lineEditor_->setCursorPosition(0);
  // Cleared so that EndLineEdit writes to the model only if the user changes the text.
  lineEditor_->setModified(false);
  lineEditor_->show();
  lineEditor_->raise();
  lineEditor_->setFocus(Qt::OtherFocusReason);
  editTimer_->start();
  ShowEditPosition();
  UpdateCommands();
}

void TFileViewerForm::PlaceLineEditor() {
  if (editSide_ == 0) return;
  QWidget* viewport = view_->LineDetailsPane()->viewport();
  const int pitch = view_->RowHeight() + 2;
  // The editor covers the edited side's line with 2 extra pixels above and below: with no ruler
  // and a row height of 16, side 2 gets top 16 and height 22, while side 1's top of -2 is clamped
  // to 0.
  const int top = (ruler_ ? kRulerHeight : 0) + (editSide_ - 1) * pitch - 2;
  lineEditor_->setGeometry(0, std::max(0, top), viewport->width(), pitch + 4);
}

void TFileViewerForm::ShowEditPosition() {
  if (editSide_ == 0) return;
  const std::u16string text = lineEditor_->text().toStdU16String();
  const TTextRules* rules = model_->Rules(SideOf(editSide_));
  // The column counts tabs with the side's tab width, or 4 when the side has no rules.
  const int tabSize = rules != nullptr ? rules->GetTabWidth() : 4;
  const int caret = lineEditor_->cursorPosition();
  editColumnPanel_->setText(QString::asprintf("col: %d", EditColumn(text, caret, tabSize)));
  QString hex = "hex: ";
  // With the caret after the last character there is no code to show, and the panel reads only
  // "hex: ".
  if (caret >= 0 && caret < static_cast<int>(text.size()))
    hex += QString::asprintf("%02X", static_cast<unsigned>(text[static_cast<std::size_t>(caret)]));
  charCodePanel_->setText(hex);
}

void TFileViewerForm::EndLineEdit(bool commit) {
  if (editSide_ == 0) return;
  const int side = editSide_;
  // The model row, not the list row: a rebuild of the lists may have
  // ended the edit.
  const int row = editModelRow_;
  // The state is cleared before the model changes and the focus moves, so any call that arrives
  // meanwhile, such as from FocusLost or a row change, returns at once.
  editSide_ = 0;
  editRow_ = -1;
  editModelRow_ = -1;
  // Writes only if the user changed the text and the model row still exists; a cancelled or
  // unchanged edit leaves the model as it was.
  if (commit && lineEditor_->isModified() && row >= 0 && row < model_->RowCount()) {
    TEditTextMap map;
    std::copy(editStandIns_.begin(), editStandIns_.end(), std::begin(map.StandIn));
    const std::u16string text = FromEditText(lineEditor_->text().toStdU16String(), map);
    const TSide s = SideOf(side);
    // The replacement gets a group of its own, so it undoes as one step.
    model_->ReplaceText(row, s, text, eaReplaceText, model_->NextGroup(), s);
  }
  editTimer_->stop();
  editColumnPanel_->clear();
  charCodePanel_->clear();
  const bool hadFocus = lineEditor_->hasFocus();
  lineEditor_->hide();
  // Focus goes back to the edited side's list only if the editor held it, so focus elsewhere is
  // left in place.
  if (hadFocus) view_->List(side)->setFocus(Qt::OtherFocusReason);
  if (detailsWereHidden_) view_->LineDetailsPane()->hide();
  detailsWereHidden_ = false;
  // EditsMade runs on cancel too, so the commands leave their line-editor states.
  EditsMade();
}

// --- row edits ---------------------------------------------------------------------

void TFileViewerForm::DeleteRows(bool cut) {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  // Checks the lock before EnsureEditable, so a locked side never asks about a check-out.
  if (Locked(side) || !EnsureEditable(side)) return;
  const std::vector<int> rows = SelectedListRows(side);
  if (rows.empty()) return;
  const TSide s = SideOf(side);
  if (cut) {
    std::vector<std::u16string> lines;
    for (int r : rows) {
      const int m = view_->ModelRow(r);
      // Only lines the side really has are cut, so missing or deleted lines add no empty lines to
      // the clipboard text.
      if (SideHasLine(m, side)) lines.push_back(model_->LineText(m, s));
    }
    Clipboard().SetText(JoinLines(lines, u"\r\n"));
  }
  // Every selected row is deleted in one group, so Undo brings them all back in one step.
  const int group = model_->NextGroup();
  for (int r : rows) model_->DeleteLine(view_->ModelRow(r), s, eaDeleteLine, group, s);
  EditsMade();
}

void TFileViewerForm::PasteRows() {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  int r = view_->CurrentRow();
  // Pasting needs a current row, where the first line goes.
  if (Locked(side) || r < 0) return;
  const std::optional<std::u16string> text = Clipboard().Text();
  // An empty clipboard returns before any check-out is asked for.
  if (!text || text->empty()) return;
  if (!EnsureEditable(side)) return;
  const std::vector<std::u16string> lines = SplitLines(*text);
  const TSide s = SideOf(side);
  const int group = model_->NextGroup();
  int m = view_->ModelRow(r);
  for (const std::u16string& line : lines) {
    // Each line goes in below the one before it: pasting "x\r\ny" at model row 5 puts x at 5 and y
    // at 6, all in one group.
    model_->InsertLine(m, s, line, eaInsertLine, group, s);
    // The list gets a row for each inserted model row, keeping the two in step.
    view_->ModelRowInserted(m);
    ++r;
    ++m;
  }
  EditsMade();
}

void TFileViewerForm::InsertBlankLines() {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  if (Locked(side) || !EnsureEditable(side)) return;
  // Each blank line goes above the row that was selected: the places are
  // read before the first insertion moves the rows below it.
  std::vector<int> modelRows;
  for (int r : SelectedListRows(side)) modelRows.push_back(view_->ModelRow(r));
  if (modelRows.empty()) return;
  const TSide s = SideOf(side);
  const int group = model_->NextGroup();
  int inserted = 0;
  for (int m : modelRows) {
    // Each insertion shifts the later rows down by one, hence the offset: selected model rows 3
    // and 7 get blanks at 3 and then at 8, which is where old row 7 now sits.
    model_->InsertLine(m + inserted, s, std::u16string(), eaInsertLine, group, s);
    view_->ModelRowInserted(m + inserted);
    ++inserted;
  }
  EditsMade();
}

void TFileViewerForm::CopyToSide(int from) {
  EndLineEdit(true);
  const int to = OtherOf(from);
  // The target side is the one written to, so only its lock and check-out matter.
  if (Locked(to) || !EnsureEditable(to)) return;
  const int active = view_->ActiveSide();
  const std::vector<int> rows = SelectedListRows(active);
  if (rows.empty()) return;
  const int group = model_->NextGroup();
  // The rows are the active side's selection and the lines come from side from, all in one group.
  for (int r : rows) model_->CopyLine(view_->ModelRow(r), SideOf(from), eaCopyLine, group, SideOf(active));
  EditsMade();
}

void TFileViewerForm::Indent(bool increase) {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  if (Locked(side) || !EnsureEditable(side)) return;
  const TSide s = SideOf(side);
  const TTextRules* rules = model_->Rules(s);
  // The tab width is at least 1, and 8 when the side has no rules.
  const int tabSize = rules != nullptr ? std::max(1, rules->GetTabWidth()) : 8;
  const int group = model_->NextGroup();
  for (int r : SelectedListRows(side)) {
    const int m = view_->ModelRow(r);
    if (!SideHasLine(m, side)) continue;
    std::u16string text = model_->LineText(m, s);
    // Empty lines are left as they are, so they do not gain an indent.
    if (text.empty()) continue;
    if (increase) {
      // Increasing adds either tabSize spaces or a single tab, depending on the SpaceIndent
      // preference.
      text.insert(0, Preferences().FileViewer.SpaceIndent ? std::u16string(static_cast<std::size_t>(tabSize), u' ')
                                                          : std::u16string(1, u'\t'));
    } else {
      std::size_t count = 0;
      // Decreasing removes up to tabSize leading spaces, or the spaces up to and including a first
      // tab; with a width of 4, "  \tx" and "\tx" both become "x", and six spaces lose four.
      while (count < static_cast<std::size_t>(tabSize) && count < text.size()) {
        const char16_t c = text[count];
        if (c == u'\t') {
          ++count;
          break;
        }
        if (c != u' ') break;
        ++count;
      }
      // A line with no leading space or tab is skipped and adds no step to the group.
      if (count == 0) continue;
      text.erase(0, count);
    }
    model_->ReplaceText(m, s, text, eaReplaceText, group, s);
  }
  EditsMade();
}

void TFileViewerForm::RevertRows() {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  const TSide s = SideOf(side);
  const int group = model_->NextGroup();
  // Every selected row of the active side is reverted in one group.
  for (int r : SelectedListRows(side)) model_->RevertLine(view_->ModelRow(r), s, eaRevert, group, s);
  EditsMade();
}

void TFileViewerForm::UndoRedo(bool redo) {
  // During an edit, Undo undoes typing in the editor, while Redo commits the edit and then redoes
  // in the model.
  if (editSide_ != 0) {
    if (!redo) {
      lineEditor_->undo();
      return;
    }
    EndLineEdit(true);
  }
  // The steps sharing the top step's group are undone or redone together, so a command over many
  // rows reverses in one action.
  const int group = redo ? model_->RedoGroup() : model_->UndoGroup();
  int lastFound = -1;
  int focusSide = 0;
  while (redo ? model_->CanRedo() && model_->RedoGroup() == group : model_->CanUndo() && model_->UndoGroup() == group) {
    const TFileComparison::TUndoStep step = redo ? model_->Redo() : model_->Undo();
    // A step with no row ends the loop.
    if (step.Row < 0) break;
    const int listRow = view_->ListRowOfModelRow(step.Row);
    // Remembers the last step whose row is shown in the list, and its side, so the view can move
    // there and focus that side's list.
    if (listRow >= 0 && view_->ModelRow(listRow) == step.Row) {
      lastFound = listRow;
      focusSide = step.FocusSide == TSide::Right ? 2 : 1;
    }
  }
  // The lists are refreshed before GoToRow, so the target row is up to date.
  view_->RowsChanged();
  if (focusSide != 0) view_->List(focusSide)->setFocus(Qt::OtherFocusReason);
  if (lastFound >= 0) view_->GoToRow(lastFound, false);
  RefreshCaption();
  UpdateCommands();
}

// --- alignment ---------------------------------------------------------------------

void TFileViewerForm::AlignManually() {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  const int r = view_->CurrentRow();
  if (r < 0) return;
  const TCompareView::TAlignAnchor anchor = view_->AlignAnchor();
  // With no anchor, the current row becomes the anchor; on the anchor's side, the anchor row
  // clears it and any other row moves it; on the other side, the two rows are aligned.
  if (anchor.Side == 0) {
    view_->SetAlignAnchor(side, r);
  } else if (anchor.Side == side) {
    if (r == anchor.Row)
      view_->SetAlignAnchor(0, -1);
    else
      view_->SetAlignAnchor(side, r);
  } else {
    // The left and right rows are chosen by side: an anchor at left row 10 with current right row
    // 14 aligns ModelRow(10) with ModelRow(14).
    const int leftRow = view_->ModelRow(anchor.Side == 1 ? anchor.Row : r);
    const int rightRow = view_->ModelRow(anchor.Side == 2 ? anchor.Row : r);
    Realign([this, leftRow, rightRow] { return model_->AlignLines(leftRow, rightRow); });
  }
  UpdateCommands();
}

void TFileViewerForm::IsolateRows() {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  const TSelectionList& selection = view_->Selection(side);
  if (selection.Empty()) return;
  int first = -1;
  int last = -1;
  for (const TSelectionRange& range : selection.Ranges()) {
    // Only each range's ends are looked at, and the lowest and highest of their model rows bound
    // the rows that are isolated.
    for (int r : {range.First, range.Last}) {
      if (r < 0 || r >= view_->RowCount()) continue;
      const int m = view_->ModelRow(r);
      first = first < 0 ? m : std::min(first, m);
      last = std::max(last, m);
    }
  }
  if (first < 0) return;
  Realign([this, side, first, last] { return model_->Isolate(first, last, SideOf(side)); });
  UpdateCommands();
}

void TFileViewerForm::Realign(const std::function<bool()>& change) {
  // The wait cursor lasts until the method returns.
  TWaitCursor wait;
  view_->SavePosition();
  // change returns false when the model could not realign; the lists are rebuilt and the anchor
  // dropped only on success, while the saved position is restored in both cases.
  if (change()) {
    view_->SetAlignAnchor(0, -1);
    view_->RebuildLists();
  } else {
    Ui().Beep();
    Ui().MessageDlg("Cannot realign edited text", mtError, mbOK);
  }
  view_->RestorePosition();
  RefreshCaption();
}

// --- clipboard ----------------------------------------------------------------------

void TFileViewerForm::CopyRows() {
  const int side = view_->ActiveSide();
  std::vector<std::u16string> lines;
  for (int r : SelectedListRows(side)) {
    const int m = view_->ModelRow(r);
    if (SideHasLine(m, side)) lines.push_back(model_->LineText(m, SideOf(side)));
  }
  // No line to copy empties the clipboard rather than leaving the old text there.
  if (lines.empty())
    Clipboard().Clear();
  else
    Clipboard().SetText(JoinLines(lines, u"\r\n"));
}

void TFileViewerForm::CopyBothSides() {
  EndLineEdit(true);
  const TXRFileViewerSection& prefs = Preferences().FileViewer;
  const std::vector<int> rows = SelectedListRows(view_->ActiveSide());
  if (rows.empty()) return;
  std::vector<std::u16string> lines;
  // Over-under puts all left lines first (missing lines as blanks), then a separator line, then
  // the right lines that exist; otherwise each row becomes left, separator and right on one line,
  // the separator defaulting to a tab.
  if (prefs.CopyBothOverUnder) {
    for (int r : rows) {
      const int m = view_->ModelRow(r);
      lines.push_back(SideHasLine(m, 1) ? model_->LineText(m, TSide::Left) : std::u16string());
    }
    lines.push_back(prefs.CopyBothSeperator.empty() ? u"==================" : U16(prefs.CopyBothSeperator));
    for (int r : rows) {
      const int m = view_->ModelRow(r);
      if (SideHasLine(m, 2)) lines.push_back(model_->LineText(m, TSide::Right));
    }
  } else {
    const std::u16string separator = prefs.CopyBothSeperator.empty() ? u"\t" : U16(prefs.CopyBothSeperator);
    for (int r : rows) {
      const int m = view_->ModelRow(r);
      std::u16string line = SideHasLine(m, 1) ? model_->LineText(m, TSide::Left) : std::u16string();
      line += separator;
      if (SideHasLine(m, 2)) line += model_->LineText(m, TSide::Right);
      lines.push_back(std::move(line));
    }
  }
  Clipboard().SetText(JoinLines(lines, u"\r\n"));
}

void TFileViewerForm::CompareToClipboard() {
  EndLineEdit(true);
  const int side = view_->ActiveSide();
  std::vector<std::u16string> lines;
  // The lines are gathered before CanCloseComparison is asked and before the comparison changes.
  for (int r : SelectedListRows(side)) {
    const int m = view_->ModelRow(r);
    if (SideHasLine(m, side)) lines.push_back(model_->LineText(m, SideOf(side)));
  }
  if (!CanCloseComparison()) return;
  view_->ForgetPosition();
  // The left side gets what the clipboard holds now, the right side the
  // selected lines, which the clipboard then holds.
  TEntryRef left(new TClipboardEntry);
  TEntryRef right(new TClipboardEntry);
  try {
    // The left side must read the clipboard before SetText replaces it; in the other order, both
    // sides would hold the selected lines.
    static_cast<TClipboardEntry*>(left.get())->ReadClipboard();
    Clipboard().SetText(JoinLines(lines, u"\r\n"));
    static_cast<TClipboardEntry*>(right.get())->ReadClipboard();
  } catch (const std::exception& error) {
    // On a failure the comparison is not reopened.
    Ui().ErrorBox(error.what());
    return;
  }
  OpenEntries(left, right, Preferences().FileViewer.OpenToFirstDiff, rulesCopy_.get());
}

void TFileViewerForm::OpenClipboard() {
  EndLineEdit(true);
  if (!CanCloseComparison()) return;
  view_->ForgetPosition();
  // The clipboard is read when the comparison reads the side.
  TEntryRef entries[2] = {Side(1).Entry, Side(2).Entry};
  // Only the active side's entry is replaced by a clipboard entry; index 1 holds side 2, and the
  // other side keeps its current entry.
  entries[view_->ActiveSide() == 2 ? 1 : 0] = TEntryRef(new TClipboardEntry);
  OpenEntries(entries[0], entries[1], Preferences().FileViewer.OpenToFirstDiff, rulesCopy_.get());
}

}  // namespace xr
