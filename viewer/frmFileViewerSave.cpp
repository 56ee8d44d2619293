// The viewer window's commands of saving, the save prompt and merge output.
//
// The prompt's choices and the saving itself are the core's (TSavePrompt,
// SaveSides); the window shows their dialogs, binds each saved side to the
// file it went to, and reads the comparison again from the saved files, so
// that it never shows what is not on disk.
#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <memory>

#include "compare/textFileComp.h"
#include "compare/textFileSave.h"
#include "entries/entFactory.h"
#include "platform/xrUi.h"
#include "settings/xrPreferences.h"
#include "settings/xrStartup.h"
#include "viewer/dlgSaveFiles.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"

namespace xr {
namespace {

TSide ModelSideOf(int side) { return side == 2 ? TSide::Right : TSide::Left; }

// The clipboard's entry and the placeholder have no file to save over.
bool IsClipboardOrNil(TEntry& entry) {
  return dynamic_cast<TNilContainer*>(&entry) != nullptr || (entry.Kind() & ekPlaceholder) != 0;
}

// The prompt's dialogs, shown over the window. The Save As dialog is made on
// first use and kept for the rest of the prompt.
class TWindowSaveDialogs : public TSaveDialogs {
 public:
  TWindowSaveDialogs(QWidget& window, TFileComparison& model, std::function<bool(TSide)> locked)
      : window_(window), model_(model), locked_(std::move(locked)) {}

  bool SaveFiles(const TSaveFilesSetup& setup, TSaveFilesAnswer& answer) override {
    TSaveFilesDialog dialog(setup, &window_);
    if (dialog.exec() != QDialog::Accepted) return false;
    answer = dialog.Answer();
    return true;
  }

  bool SaveAs(TSide side, std::string& target) override {
    if (!saveAs_) saveAs_ = std::make_unique<TSaveAsDialog>(&window_);
    saveAs_->Prepare(side, target, locked_(side), model_.SaveLineEnd(side), model_.CodePage(side),
                     model_.CodePage(OtherSide(side)));
    if (saveAs_->exec() != QDialog::Accepted) return false;
    const std::string chosen = saveAs_->ChosenFile();
    if (chosen.empty()) return false;
    target = chosen;
    model_.SetSaveLineEnd(side, saveAs_->LineEnd());
    model_.SetCodePage(side, saveAs_->CodePage());
    return true;
  }

 private:
  QWidget& window_;
  TFileComparison& model_;
  std::function<bool(TSide)> locked_;
  std::unique_ptr<TSaveAsDialog> saveAs_;
};

}  // namespace

void TFileViewerForm::BuildSaveCommands() {
  Wire(TViewerCommand::Save, [this] { DoSave(TSaveCommand::Save); });
  Wire(TViewerCommand::SaveAs, [this] { DoSave(TSaveCommand::SaveAs); });
  for (int side : {1, 2}) {
    QToolButton* button = SaveFileButton(side);
    if (button == nullptr) continue;
    button->setToolTip(QString());
    button->setObjectName(side == 1 ? "LeftSaveFile" : "RightSaveFile");
    connect(button, &QToolButton::clicked, this,
            [this, side] { DoSave(side == 1 ? TSaveCommand::SaveLeft : TSaveCommand::SaveRight); });
  }
}

QToolButton* TFileViewerForm::SaveFileButton(int side) const {
  for (QToolButton* button : PaneOf(side).Buttons)
    if (button->text() == "Save File") return button;
  return nullptr;
}

bool TFileViewerForm::SideSavable(int side) const {
  const TSideState& s = Side(side);
  if (!model_->IsModified(MaskOf(ModelSideOf(side)))) return false;
  return !s.Entry || IsClipboardOrNil(*s.Entry) || complete_;
}

void TFileViewerForm::UpdateSaveCommands() {
  const bool noEdit = StartupOptions().NoEdit;
  const bool restricted = StartupOptions().Restricted;
  QAction* save = Command(TViewerCommand::Save);
  save->setEnabled(!savePrompting_ && SideSavable(view_->ActiveSide()));
  save->setVisible(!noEdit);
  QAction* saveAs = Command(TViewerCommand::SaveAs);
  saveAs->setEnabled(!savePrompting_ && !restricted);
  saveAs->setVisible(!restricted);
  for (int side : {1, 2}) {
    if (QToolButton* button = SaveFileButton(side)) {
      button->setEnabled(!savePrompting_ && SideSavable(side));
      if (noEdit) button->hide();
    }
  }
}

int TFileViewerForm::DoSave(TSaveCommand command) {
  if (savePrompting_ || closed_) return TSavePrompt::Cancelled;
  // A line being edited is part of what is saved.
  EndLineEdit(true);
  // Saving writes the rows there are: a comparison still running has not
  // read its files to the end.
  if (command != TSaveCommand::None && Running()) CancelComparison();
  std::array<TSaveSideInfo, 2> sides;
  for (int side : {1, 2}) {
    const TSideState& s = Side(side);
    TSaveSideInfo& info = sides[side == 2 ? 1 : 0];
    info.HasEntry = static_cast<bool>(s.Entry);
    info.ClipboardOrNil = s.Entry && IsClipboardOrNil(*s.Entry);
    info.DiscardOnSave = s.DiscardOnSave;
    info.DisplayPath = s.DisplayPath;
  }
  TWindowSaveDialogs dialogs(*this, *model_, [this](TSide side) { return Locked(side == TSide::Right ? 2 : 1); });
  TSaveOptions options;
  options.BackupOnSave = Preferences().Settings.BackupOnSave;
  TSavePrompt prompt(*model_, dialogs, options);
  TSavePrompt::TResult result = TSavePrompt::Cancelled;
  {
    savePrompting_ = true;
    UpdateSaveCommands();
    struct TEnd {
      TFileViewerForm& form;
      ~TEnd() {
        form.savePrompting_ = false;
        form.UpdateSaveCommands();
      }
    } end{*this};
    result = prompt.Run(command, ModelSideOf(view_->ActiveSide()), complete_, StartupOptions().SaveTarget, sides);
  }

  // Each saved side shows the file it went to (Save As, the merge output),
  // with that file's time and size, so its own save is not taken for a
  // change made by someone else.
  for (int side : {1, 2}) {
    const TSide modelSide = ModelSideOf(side);
    if (!prompt.Saved(modelSide)) continue;
    TSideState& s = Side(side);
    if (TEntryRef entry = EntryFactory().FindEntry(prompt.Target(modelSide))) {
      if (TContainer* folder = entry->Container()) {
        try {
          folder->Refresh(*entry);
        } catch (const EXRException&) {
        }
      }
      s.Entry = entry;
      s.DisplayPath = entry->GetFullName();
      s.FileTime = entry->GetModifiedTime();
      s.FileSize = entry->GetSize();
      s.GivenPath = s.DisplayPath;
    }
  }
  if (command != TSaveCommand::None && (result == TSavePrompt::Done || prompt.AnySaved())) {
    // The comparison as the files on disk have it now.
    view_->SavePosition();
    OpenEntries(Side(1).Entry, Side(2).Entry, false, rulesCopy_.get());
  } else if (prompt.AnySaved()) {
    LayoutHeader(1);
    LayoutHeader(2);
    UpdateCommands();
  }
  return result;
}

bool TFileViewerForm::SavePromptAllows() {
  try {
    return DoSave(TSaveCommand::None) != TSavePrompt::Cancelled;
  } catch (...) {
    const std::string text = ExceptionText(std::current_exception());
    if (!closing_) {
      Ui().ErrorBox(text);
      return false;
    }
    return Ui().MessageDlg(text + "\n\nExit viewer anyway?", mtError, mbYes | mbNo) == mrYes;
  }
}

}  // namespace xr
