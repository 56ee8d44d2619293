/*
 * Holds the viewer's command table as one constexpr array with one entry per TViewerCommand. Each
 * entry carries the item name, caption, menu, default shortcut and the hidden, separator and
 * checkable flags. A compile-time check ties each entry's position to its enum value, so
 * ViewerCommand finds an entry by turning the id into an index, with no search. ViewerCommands
 * hands out the whole table in that same order, which is grouped by menu. ViewerMenuCaption
 * supplies the caption of each menu the entries name.
 */
#include "viewer/frmViewerCommands.h"

#include <array>
#include <cassert>

namespace xr {
namespace {

using C = TViewerCommand;
using M = TViewerMenu;

// clang-format off
constexpr std::array<TViewerCommandInfo, kViewerCommandCount> kCommands = {{
  {C::Open, "Open", "&Open", M::File, "", false, false, false},
  {C::OpenClipboard, "OpenClipboard", "Open &Clipboard", M::File, "", false, false, false},
  {C::OpenWith, "OpenWith", "Open With", M::File, "", false, false, false},
  {C::Save, "Save", "&Save", M::File, "Ctrl+S", false, true, false},
  {C::SaveAs, "SaveAs", "Save &As...", M::File, "", false, false, false},
  {C::Reload, "Reload", "&Reload Files", M::File, "F5", false, true, false},
  {C::SwapSides, "SwapSides", "S&wap Sides", M::File, "", false, false, false},
  {C::CheckOut, "CheckOut", "Check Out", M::File, "", true, true, false},
  {C::CheckIn, "CheckIn", "Check In", M::File, "", true, false, false},
  {C::UndoCheckOut, "UndoCheckOut", "Undo Check Out", M::File, "", true, false, false},
  {C::Report, "Report", "File Differences Report...", M::File, "", false, true, false},
  {C::Info, "Info", "Comparison &Info", M::File, "Ctrl+I", false, false, false},
  {C::Exit, "Exit", "E&xit", M::File, "", false, true, false},

  {C::Undo, "Undo", "&Undo", M::Edit, "Ctrl+Z", false, false, false},
  {C::Redo, "Redo", "&Redo", M::Edit, "Ctrl+Shift+Z", false, false, false},
  {C::AlignManually, "AlignManually", "Align &Manually", M::Edit, "", false, true, false},
  {C::Isolate, "Isolate", "Isolate", M::Edit, "", false, false, false},
  {C::CopyToRight, "CopyToRight", "Copy to Right", M::Edit, "Ctrl+R", true, false, false},
  {C::CopyToLeft, "CopyToLeft", "Copy to Left", M::Edit, "Ctrl+L", true, false, false},
  {C::CopyToOtherSide, "CopyToOtherSide", "Copy to Other Side", M::Edit, "", false, false, false},
  {C::EditLine, "EditLine", "&Edit Line", M::Edit, "F2", false, false, false},
  {C::InsertBlankLines, "InsertBlankLines", "Insert Blank Line", M::Edit, "", false, false, false},
  {C::IncreaseIndent, "IncreaseIndent", "Increase Indent", M::Edit, "", false, false, false},
  {C::DecreaseIndent, "DecreaseIndent", "Decrease Indent", M::Edit, "", false, false, false},
  {C::Revert, "Revert", "Revert", M::Edit, "", false, false, false},
  {C::CompareToClipboard, "CompareToClipboard", "Compare to Clipboard", M::Edit, "", false, false, false},
  {C::Cut, "Cut", "Cu&t", M::Edit, "Ctrl+X", false, true, false},
  {C::Copy, "Copy", "&Copy", M::Edit, "Ctrl+C", false, false, false},
  {C::CopyBothSides, "CopyBothSides", "Copy Both Sides to Clipboard", M::Edit, "", false, false, false},
  {C::Paste, "Paste", "&Paste", M::Edit, "Ctrl+V", false, false, false},
  {C::Delete, "Delete", "&Delete", M::Edit, "", false, false, false},
  {C::SelectAll, "SelectAll", "Select &All", M::Edit, "Ctrl+A", false, true, false},

  {C::NextDifference, "NextDifference", "&Next Difference", M::Search, "Ctrl+N", false, false, false},
  {C::PreviousDifference, "PreviousDifference", "&Previous Difference", M::Search, "Ctrl+P", false, false, false},
  {C::GoToLine, "GoToLine", "&Go To Line...", M::Search, "Ctrl+G", false, false, false},
  {C::NextDifferentFile, "NextDifferentFile", "Go To Next Different File", M::Search, "Ctrl+M", true, false, false},
  {C::PreviousDifferentFile, "PreviousDifferentFile", "Go To Previous Different File", M::Search, "", true, false, false},
  {C::NextDifferenceInLine, "NextDifferenceInLine", "Next Difference In Line", M::Search, "Ctrl+Shift+N", false, true, false},
  {C::PreviousDifferenceInLine, "PreviousDifferenceInLine", "Previous Difference In Line", M::Search, "Ctrl+Shift+P", false, false, false},
  {C::SetBookmark, "SetBookmark", "Set Bookmark", M::Search, "Ctrl+K", false, true, false},
  {C::GoToBookmark, "GoToBookmark", "Go To Bookmark", M::Search, "Ctrl+Q", false, false, false},
  {C::Find, "Find", "&Find...", M::Search, "Ctrl+F", false, true, false},
  {C::Replace, "Replace", "&Replace...", M::Search, "Ctrl+H", false, false, false},
  {C::FindNext, "FindNext", "Find Next", M::Search, "F3", false, false, false},
  {C::FindPrevious, "FindPrevious", "Find Previous", M::Search, "Shift+F3", false, false, false},

  {C::ShowAll, "ShowAll", "Show All", M::View, "", false, false, true},
  {C::JustDifferences, "JustDifferences", "Just Differences", M::View, "", false, false, true},
  {C::DifferencesWithContext, "DifferencesWithContext", "Differences with Context", M::View, "", false, false, true},
  {C::JustMatching, "JustMatching", "Just Matching", M::View, "", false, false, true},
  {C::IgnoreUnimportant, "IgnoreUnimportant", "Ignore Unimportant Differences", M::View, "", false, true, true},
  {C::SideBySide, "SideBySide", "&Side-by-side Layout", M::View, "", false, true, true},
  {C::OverUnder, "OverUnder", "&Over-under Layout", M::View, "", false, false, true},
  {C::ShowWhitespace, "ShowWhitespace", "Show &Whitespace", M::View, "", false, true, true},
  {C::ShowLineNumbers, "ShowLineNumbers", "Show &Line Numbers", M::View, "", false, false, true},
  {C::ThumbnailView, "ThumbnailView", "&Thumbnail View", M::View, "", false, false, true},
  {C::LineDetails, "LineDetails", "Line &Details", M::View, "", false, true, true},
  {C::Ruler, "Ruler", "&Ruler", M::View, "", false, false, true},

  {C::PickRules, "PickRules", "&Pick Rules", M::Tools, "", false, false, false},
  {C::EditCurrentRules, "EditCurrentRules", "Edit Current &Rules...", M::Tools, "", false, false, false},
  {C::Options, "Options", "&Options...", M::Tools, "", false, true, false},

  {C::ContentsAndIndex, "ContentsAndIndex", "Contents and Index", M::Help, "F1", false, false, false},
  {C::About, "About", "&About Tandemry", M::Help, "", false, true, false},
}};
// clang-format on

constexpr bool InOrder() {
  // Runs at compile time: entry i must carry enum value i. If a command were added to the enum
  // without a matching row here, or at a different place, some later Id would differ from its
  // index and the build would stop at the assertion below.
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (static_cast<std::size_t>(kCommands[i].Id) != i) return false;
  return true;
}
// A table with fewer rows than kViewerCommandCount fails here too. The missing trailing entries
// are value-initialised, so their Id is the first enumerator (0) while their index is greater than
// 0.
static_assert(InOrder(), "the command table follows the order of TViewerCommand");

}  // namespace

// The span views the static array itself, so it stays valid for the whole run. Its order is the
// enum order, and that order is also the menu order.
std::span<const TViewerCommandInfo> ViewerCommands() { return kCommands; }

// No range check is made: id must be a real command and not Count_, which would index one past the
// end of the array.
const TViewerCommandInfo& ViewerCommand(TViewerCommand id) { return kCommands[static_cast<std::size_t>(id)]; }

// Every TViewerMenu value has its own case. The trailing return is reached only by a value outside
// the enumerators, and it gives an empty caption.
const char* ViewerMenuCaption(TViewerMenu menu) {
  switch (menu) {
    case TViewerMenu::File: return "&File";
    case TViewerMenu::Edit: return "&Edit";
    case TViewerMenu::Search: return "&Search";
    case TViewerMenu::View: return "&View";
    case TViewerMenu::Tools: return "&Tools";
    case TViewerMenu::Help: return "&Help";
  }
  return "";
}

}  // namespace xr
