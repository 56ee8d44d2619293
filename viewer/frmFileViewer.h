// The viewer window: two file panes with their headers and status lines, the
// comparison lists between them, the thumbnail strip, the Line Details pane
// and the status bar. It owns one comparison model and drives it: opening
// the two files, the running comparison with its progress and Cancel, the
// result, the checks for files changed on disk, dropped files, the saved view
// state and closing.
//
// Everything here runs on the UI thread. The comparison's end, the progress
// timer, the change check and dropped files may all arrive inside a nested
// event loop (a message box of this window, or the model's Cancel and Wait,
// which pump events); each of them checks the window's busy and closing
// flags before it acts.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entries/entBase.h"
#include "viewer/frmViewerCommands.h"

class QAction;
class QLabel;
class QMenu;
class QLineEdit;
class QSplitter;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QWidget;

namespace xr {

class TCompareView;
class TFileComparison;
class TLineEditor;
class TRules;
class TRulesManager;
enum class TSaveCommand;

class TFileViewerForm : public QMainWindow {
  Q_OBJECT

 public:
  // Loads the saved view state; rules is the process's rules manager.
  explicit TFileViewerForm(TRulesManager& rules, QWidget* parent = nullptr);
  ~TFileViewerForm() override;

  // --- the start-up sequence's calls
  void SetSideReadOnly(int side, bool readOnly);
  void OpenPaths(const std::string& leftPath, const std::string& rightPath, bool openToFirstDifference,
                 const TRules* rules);

  // --- operations of the window's commands
  void OpenEntries(TEntryRef left, TEntryRef right, bool openToFirstDifference, const TRules* rules);
  void StartComparison();
  void ProgressUpdate();
  // Stops a running comparison; its end shows "Terminated".
  void CancelComparison();
  // False when the user keeps the comparison (answered Cancel).
  bool CanCloseComparison();
  void UpdateCommands();
  void ClearView();
  void RefreshCaption();
  void RefreshSourceControlState();
  void SaveViewState();
  // The application became active: check the files for changes on disk.
  void ApplicationActivated();
  // Files dropped at a point of the screen (the first to the side under it).
  void DropFiles(const QStringList& paths, QPoint globalPos);

  // --- the window's commands (one action per command of the table)
  QAction* Command(TViewerCommand id) const { return commands_[static_cast<std::size_t>(id)]; }
  QMenu* Menu(TViewerMenu menu) const { return menus_[static_cast<std::size_t>(menu)]; }
  // The toolbars by name ("Display Filters", "View", "Search", "Edit",
  // "Windows") and a toolbar button by its item name ("FilterAllBtn", ...).
  QToolBar* Toolbar(const QString& name) const;
  QAction* ToolButton(const QString& name) const;
  bool ComponentFilter() const { return componentFilter_; }
  bool ToolbarsLocked() const { return toolbarsLocked_; }
  // The side's file shown as a web page instead of its list, or null.
  QTextBrowser* WebView(int side) const;
  // The Customize Toolbars dialog; modal.
  void CustomizeToolbars();

  // --- what the window shows
  TFileComparison& Model() const { return *model_; }
  TCompareView& View() const { return *view_; }
  bool Running() const;
  bool Complete() const { return complete_; }
  bool Closed() const { return closed_; }
  QString ResultText() const;
  // The counts of the Comparison Info dialog, over every model row.
  struct TComparisonInfo {
    int Matching = 0;
    int LeftOnly = 0;
    int RightOnly = 0;
    int Important = 0;
    int Unimportant = 0;
    int Sections = 0;
  };
  TComparisonInfo ComparisonInfo() const;
  QString ComparisonInfoText() const;
  QString LoadTimeText() const;
  QString FileStatusText(int side) const;
  QString RowStatusText() const;
  QLineEdit* Header(int side) const;
  QWidget* Pane(int side) const;
  QSplitter* Splitter() const { return splitter_; }
  bool Locked(int side) const { return Side(side).Locked; }
  TEntry* Entry(int side) const { return Side(side).Entry.get(); }
  bool ShowWhitespace() const { return showWhitespace_; }
  bool OverUnder() const { return overUnder_; }
  bool DetailsShown() const { return detailsShown_; }
  bool ThumbnailShown() const { return thumbnailShown_; }
  // The view state as the saved flags say it.
  int StateFlags() const;

  // The character-conversion question for a side's path: true disallows
  // edits; dontShowAgain set keeps the answer. The window's own asks with a
  // message box; tests answer it themselves.
  using TConversionPrompt = std::function<bool(const std::string& path, bool& dontShowAgain)>;
  void SetConversionPrompt(TConversionPrompt prompt) { conversionPrompt_ = std::move(prompt); }

 signals:
  // The comparison's end has been shown (result, load time, prompts).
  void ComparisonShown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TSideState {
    TEntryRef Entry;
    std::string Title;
    std::string DisplayPath;
    std::string GivenPath;
    std::int64_t FileTime = kNoTime;
    std::int64_t FileSize = -1;
    bool ReadOnlyRequested = false;
    bool Locked = false;
    bool UnderSourceControl = false;
    bool CheckedOut = false;
    bool DiscardOnSave = false;
    bool HeaderFocused = false;
  };
  struct TPaneWidgets {
    QWidget* Pane = nullptr;
    QWidget* HeaderBar = nullptr;
    QLineEdit* Header = nullptr;
    QLabel* TimeStamp = nullptr;
    QToolButton* WebPage = nullptr;
    std::vector<QToolButton*> Buttons;  // the header's command buttons
    QLabel* LineNumber = nullptr;
    QLabel* FileStatus = nullptr;
  };

  TSideState& Side(int side) { return sides_[side == 2 ? 1 : 0]; }
  const TSideState& Side(int side) const { return sides_[side == 2 ? 1 : 0]; }
  TPaneWidgets& PaneOf(int side) { return panes_[side == 2 ? 1 : 0]; }
  const TPaneWidgets& PaneOf(int side) const { return panes_[side == 2 ? 1 : 0]; }

  void BuildLayout();
  QWidget* BuildPane(int side);
  void LoadViewState();
  void ApplyStateFlags(int flags);
  void ApplyOrientation();
  void PlaceDetails();
  void ApplyPaneProportions();
  bool SideHasFile(int side) const;
  void LayoutHeader(int side);
  void RefreshRowStatus();
  void RowsArrived();
  void Tick();
  void ComparisonFinished(unsigned generation);
  bool AskConversion(int side);
  void PostChangeCheck();
  void RunChangeCheck();
  void SetCancelEnabled(bool on);

  // The menu bar and the actions of the command table; each group of
  // commands below connects its actions and keeps their states in its own
  // source file.
  void BuildMenus();
  // Takes a command on: enabled, no "not available" tooltip, run on trigger.
  QAction* Wire(TViewerCommand id, std::function<void()> run);
  void BuildViewCommands();
  void UpdateViewCommands();
  // The File, Tools and Help menus' own commands (frmFileViewerMenus.cpp).
  void BuildFileCommands();
  void UpdateFileCommands();
  void ReloadFiles();
  void SwapSides();
  void ShowComparisonInfo();
  void OpenFileForSide(int side);
  void GoToHeaderPath(int side);
  void RebuildRulesMenu();
  void PickRules(int index);
  void EditCurrentRules();
  void NewRules();
  void ShowRulesTip();
  void ShowAbout();
  void ToggleWebPage(int side);
  void SccCheckOut();
  void SccCheckIn();
  void SccUndoCheckOut();
  // After a source-control action: the side's entry is read again, and a
  // file that no longer exists ends the comparison of it.
  void AfterSccAction(int side);
  void ShowListContextMenu(int side, QPoint globalPos);
  void CloseWebView(int side);
  // The toolbars (frmFileViewerToolbars.cpp).
  void BuildToolbars();
  void UpdateToolbars();
  void SetComponentFilter(bool on);
  void LoadToolbarLayout();
  void SaveToolbarLayout();

  // --- editing (frmFileViewerEdit.cpp)
  void BuildEditCommands();
  void UpdateEditCommands();
  // The Edit menu as it pops up (the line editor's state while it runs).
  void UpdateEditMenu();
  bool SelectionHasEdits(int side) const;
  std::vector<int> SelectedListRows(int side) const;
  // The side has a line in the model row that no edit removed.
  bool SideHasLine(int modelRow, int side) const;
  bool EnsureEditable(int side);
  void EditsMade();
  void BeginLineEdit();
  void PlaceLineEditor();
  void ShowEditPosition();
  // Commits (or cancels) a running line edit; nothing without one.
  void EndLineEdit(bool commit);
  void DeleteRows(bool cut);
  void PasteRows();
  void InsertBlankLines();
  void CopyToSide(int from);
  void Indent(bool increase);
  void RevertRows();
  void UndoRedo(bool redo);
  void AlignManually();
  void IsolateRows();
  // Runs a re-alignment of the model and rebuilds the lists, or says that
  // edited lines are in the way.
  void Realign(const std::function<bool()>& change);
  void CopyRows();
  void CopyBothSides();
  void CompareToClipboard();
  void OpenClipboard();

  // --- saving, the save prompt and merge output (frmFileViewerSave.cpp)
  void BuildSaveCommands();
  void UpdateSaveCommands();
  // The save prompt and dispatcher: 1 done, 2 cancelled. After a command
  // the comparison is opened again from the saved files.
  int DoSave(TSaveCommand command);
  // The prompt before the comparison goes: false keeps it.
  bool SavePromptAllows();
  // Save and the side's "Save File" button are enabled.
  bool SideSavable(int side) const;
  QToolButton* SaveFileButton(int side) const;

  // --- navigation, find and go to line (frmFileViewerSearch.cpp)
  void BuildSearchCommands();
  void UpdateSearchCommands();
  struct TSearchState;
  void ClearFindMatch();
  void ShowFindMatch();
  bool RowDiffers(int listRow);
  int NextDifferenceRow();
  int PrevDifferenceRow();
  void WalkTo(int row, bool followRun);
  void NextDifference();
  void PreviousDifference();
  void ScrollDetailsToFirstDifference();
  void DifferenceInLine(bool next, bool fromUser);
  bool SearchDifferenceInLine(bool next, int startColumn);
  void ScrollToShow(int side, int x, int width);
  int FindLineRow(int side, int line) const;
  void GoToLine();
  void OpenFindDialog(bool replaceForm);
  void FinishSearch();
  const std::u16string* SearchLine(int modelRow, int side, bool forward);
  void Search(bool forward);
  void ContinueReplaceAll(bool forward);

  // --- printing and the report dialog (frmFileViewerPrint.cpp)
  void BuildPrintCommands();
  void UpdatePrintCommands();
  // "File Differences Report...": the report of the whole comparison or of
  // the selected rows, with the window's filter, in the report dialog.
  void RunFileDifferencesReport();
  std::uint16_t ReportFilter() const;
  std::vector<std::pair<std::int32_t, std::int32_t>> ReportSelection() const;

  // --- options and Open With (frmFileViewerOptions.cpp)
  void BuildOptionsCommands();
  void UpdateOptionsCommands();
  void OpenOptions();
  void LoadShortcutCustomisation();
  void SaveShortcutCustomisation();
  void OpenAssociated(int side);

 public:
  // Fills menu with "Associated Application" and the "Open With"
  // applications that accept files, each acting on side's file (1 left, 2
  // right); the list's context menu builds its own with it. Items after the
  // one tagged 9999 are replaced; with mainMenu the items carry their
  // shortcuts.
  void BuildOpenWithMenu(QMenu& menu, int side, bool mainMenu = false);
  // Runs the "Open With" entry at index for side as the active side.
  void RunOpenWith(int index, int side);

 private:
  TRulesManager& rulesManager_;
  std::unique_ptr<TFileComparison> model_;
  TCompareView* view_ = nullptr;
  TSideState sides_[2];
  TPaneWidgets panes_[2];

  QSplitter* splitter_ = nullptr;
  QWidget* client_ = nullptr;
  QWidget* thumbnailPanel_ = nullptr;
  QWidget* rowStatusBar_ = nullptr;
  QLabel* rowStatus_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* resultPanel_ = nullptr;
  QLabel* loadTimePanel_ = nullptr;
  QLabel* editColumnPanel_ = nullptr;
  QLabel* charCodePanel_ = nullptr;
  QLabel* extraPanel_ = nullptr;
  QToolButton* cancelButton_ = nullptr;
  QTimer progressTimer_;
  QElapsedTimer loadClock_;

  const TRules* chosenRules_ = nullptr;
  std::unique_ptr<TRules> rulesCopy_;
  unsigned generation_ = 0;  // of the comparison whose end is awaited
  bool complete_ = false;
  bool openToFirstDifference_ = false;
  bool animationPhase_ = false;
  bool overUnder_ = false;
  bool showWhitespace_ = false;
  bool showLineNumbers_ = false;
  bool ruler_ = false;
  bool detailsShown_ = true;
  bool thumbnailShown_ = true;
  bool componentFilter_ = false;

  // Guards against re-entry from nested event loops.
  bool filling_ = false;
  bool finishing_ = false;
  bool cancelling_ = false;
  bool opening_ = false;
  bool changeCheckPending_ = false;
  bool changeCheckRunning_ = false;
  bool closeRequested_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool dropping_ = false;

  TConversionPrompt conversionPrompt_;

  std::array<QAction*, kViewerCommandCount> commands_{};
  std::array<QMenu*, 6> menus_{};
  QMenu* rulesMenu_ = nullptr;
  QPointer<QWidget> rulesTip_;
  QAction* sccSeparator_ = nullptr;
  // The comment dialog's answer, for tests: empty runs the dialog.
 public:
  struct TCheckInAnswer {
    bool Ok = false;
    std::string Comment;
    bool KeepCheckedOut = false;
  };
  std::function<TCheckInAnswer()> CheckInPrompt;

 private:
  std::vector<QToolBar*> toolbars_;
  QMenu* toolbarsMenu_ = nullptr;
  bool toolbarsLocked_ = false;
  std::array<QPointer<QWidget>, 2> webPanels_;

  // --- state of editing
  TLineEditor* lineEditor_ = nullptr;
  QTimer* editTimer_ = nullptr;
  int editSide_ = 0;       // 0: no line edit runs
  int editRow_ = -1;       // the list row being edited
  int editModelRow_ = -1;  // and its model row
  bool detailsWereHidden_ = false;
  std::array<char16_t, 3> editStandIns_{};

  // --- state of saving, the save prompt and merge output
  bool savePrompting_ = false;  // a save prompt runs (nested event loops)

  // --- state of navigation, find and go to line
  std::shared_ptr<TSearchState> search_;

  // --- state of printing and the report dialog

  // --- state of options and Open With
  QMenu* openWithMenu_ = nullptr;
};

}  // namespace xr
