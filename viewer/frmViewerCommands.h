// The viewer window's command table: every command of the menu bar with its
// item name (the key its customisation is stored under), caption, menu and
// default shortcut. The window makes one QAction per command from it; the
// parts of the window that carry a command's work connect to that action and
// set its enabled state in their UpdateCommands step. A command whose work is
// not there stays visible and disabled with a tooltip that says so.
#pragma once

#include <cstddef>
#include <span>

namespace xr {

enum class TViewerCommand {
  // File
  Open,
  OpenClipboard,
  OpenWith,
  Save,
  SaveAs,
  Reload,
  SwapSides,
  CheckOut,
  CheckIn,
  UndoCheckOut,
  Report,
  Info,
  Exit,
  // Edit
  Undo,
  Redo,
  AlignManually,
  Isolate,
  CopyToRight,
  CopyToLeft,
  CopyToOtherSide,
  EditLine,
  InsertBlankLines,
  IncreaseIndent,
  DecreaseIndent,
  Revert,
  CompareToClipboard,
  Cut,
  Copy,
  CopyBothSides,
  Paste,
  Delete,
  SelectAll,
  // Search
  NextDifference,
  PreviousDifference,
  GoToLine,
  NextDifferentFile,
  PreviousDifferentFile,
  NextDifferenceInLine,
  PreviousDifferenceInLine,
  SetBookmark,
  GoToBookmark,
  Find,
  Replace,
  FindNext,
  FindPrevious,
  // View
  ShowAll,
  JustDifferences,
  DifferencesWithContext,
  JustMatching,
  IgnoreUnimportant,
  SideBySide,
  OverUnder,
  ShowWhitespace,
  ShowLineNumbers,
  ThumbnailView,
  LineDetails,
  Ruler,
  // Tools
  PickRules,
  EditCurrentRules,
  Options,
  // Help
  ContentsAndIndex,
  About,
  Count_
};

constexpr std::size_t kViewerCommandCount = static_cast<std::size_t>(TViewerCommand::Count_);

enum class TViewerMenu { File, Edit, Search, View, Tools, Help };

struct TViewerCommandInfo {
  TViewerCommand Id;
  const char* Name;     // item name, also the customisation key
  const char* Caption;  // "&" marks the access key
  TViewerMenu Menu;
  const char* Shortcut;  // default, in QKeySequence's portable text; "" for none
  bool Hidden;           // not shown in this window
  bool Separator;        // a separator goes before it
  bool Checkable;
};

// In menu order.
std::span<const TViewerCommandInfo> ViewerCommands();
const TViewerCommandInfo& ViewerCommand(TViewerCommand id);
const char* ViewerMenuCaption(TViewerMenu menu);

}  // namespace xr
