// Saving the sides of a comparison to their files: the save engine behind the
// viewer's Save, Save As and the save prompt, and the choice of where each
// side goes when a merge output was named at start-up.
//
// A save never takes the old file away before the new contents are complete
// on the disk:
// - the side is written into a temporary file beside the target, flushed,
//   given the old file's owner, group, permissions and extended attributes,
//   and renamed over the target (a symbolic link is followed, so the file it
//   names is replaced and the link stays a link);
// - a file with several hard links, or one whose folder takes no new file, is
//   rewritten where it is, from the complete and flushed temporary file, with
//   a copy of the old contents made first; a rewrite that fails puts that copy
//   back, so the file is the old one again, never a truncated one;
// - whatever fails, the temporary file with the new contents is kept and the
//   message says where.
// The old file's second name ".~N" (the displaced file) and the backup are
// made as links or copies: the file keeps its name throughout.
//
// Questions and errors go through Ui(); runs on the UI thread (it writes the
// model's sides).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "compare/textFileComp.h"

namespace xr {

// What one save did for one side.
struct TSaveRecord {
  std::string TempName;  // the temporary file while it is still to be removed
  // The old file's second name (or copy) made while the save ran; removed at
  // its end unless CopyFailed.
  std::string DisplacedName;
  bool TargetExisted = false;
  bool TempInTargetFolder = false;
  bool DisplaceOld = true;  // false once a backup was made
  bool CopyFailed = false;  // a rewrite in place failed: the displaced copy is kept
  int Attributes = 0;       // the old target's attributes
  // The file written: the target with its links resolved.
  std::string WritePath;
  // Rewritten where it is (several hard links, no temporary file beside it,
  // or not a regular file) instead of renamed over.
  bool InPlace = false;
  bool Saved = false;
  // A temporary file left on the disk with the new contents after a failure.
  std::string KeptTemp;
};

// Faults tests inject where the machine will not fail on its own (they run
// as root, whom permissions do not stop). Each is asked just before its step
// and answers 0 to let it happen or an errno to fail it with.
struct TSaveFaults {
  // Renaming the temporary file over the target.
  std::function<int(const std::string& target)> Rename;
  // Making a temporary file in a folder: nonzero as if the folder took no
  // new file.
  std::function<int(const std::string& folder)> TempIn;
  // Writing a block over a target in place, at offset.
  std::function<int(std::int64_t offset)> InPlaceWrite;
};

struct TSaveOptions {
  bool BackupOnSave = false;  // the preference "BackupOnSave"
  TSaveFaults Faults;
};

using TSaveRecords = std::array<TSaveRecord, 2>;
using TSaveTargets = std::array<std::string, 2>;  // [0] left, [1] right

// Saves the sides in sides to targets (each side's own entry in a pair).
// True when the save went through; a side the backup step took out (the
// user chose not to save it) counts as done, without Saved. False after an
// error or a Cancel, with every file as it was and the error shown.
bool SaveSides(TFileComparison& model, TSideMask sides, const TSaveTargets& targets, const TSaveOptions& options,
               TSaveRecords& records);

// Where each saved side goes. Without a merge output, each side to its own
// file. With one, a side saved alone goes to the merge output; when both are
// saved, the merge output takes mergeSide (the side the user merged into)
// and the other side goes to its own file, so that the output is written
// once and neither side's edits are lost. A side not in sides gets "".
TSaveTargets ChooseSaveTargets(const std::string& mergeTarget, const TSaveTargets& ownPaths, TSideMask sides,
                               TSide mergeSide);

// The name the old file gets while a save replaces it: its name with the
// extension (from its last "." that is not the first character) replaced by
// ".~" and the first of 0 to 999 not present in its folder. Empty when all
// are taken.
std::string DisplacedName(const std::string& file);

// --- the save prompt: which sides to save, where, and the dialogs that ask

// The command that asks for a save; None is the prompt before the comparison
// goes (closing the window, reloading, other rules, "Open With").
enum class TSaveCommand { None, Save, SaveAs, SaveLeft, SaveRight };

// What the window knows of a side.
struct TSaveSideInfo {
  bool HasEntry = false;
  bool ClipboardOrNil = false;  // its entry is the clipboard's or the placeholder
  bool DiscardOnSave = false;   // its edits are about to be thrown away
  std::string DisplayPath;
};

// The Save Files dialog: per side, whether "Save changes" and "Save changes
// as..." are offered and whether the latter is chosen at first; a side with
// neither is disabled. Closing shows "&Discard All".
struct TSaveFilesSetup {
  std::array<bool, 2> Edited{};  // an offered side that is not edited starts at "Discard changes"
  std::array<bool, 2> SaveAllowed{};
  std::array<bool, 2> SaveAsAllowed{};
  std::array<bool, 2> SaveAsPreselected{};
  bool Closing = false;
};
// Its answer after OK: the sides to save and those that want a file name
// first. "&Discard All" answers OK with neither.
struct TSaveFilesAnswer {
  std::array<bool, 2> Save{};
  std::array<bool, 2> SaveAs{};
};

// The dialogs of the prompt, shown by the window.
class TSaveDialogs {
 public:
  virtual ~TSaveDialogs() = default;
  // False on Cancel.
  virtual bool SaveFiles(const TSaveFilesSetup& setup, TSaveFilesAnswer& answer) = 0;
  // The Save As dialog of a side, starting from target; sets the side's line
  // end and code page in the model and target to the chosen file. False on
  // Cancel.
  virtual bool SaveAs(TSide side, std::string& target) = 0;
};

// One run of the save prompt (DoSave).
class TSavePrompt {
 public:
  enum TResult { Done = 1, Cancelled = 2 };

  TSavePrompt(TFileComparison& model, TSaveDialogs& dialogs, TSaveOptions options = {})
      : model_(model), dialogs_(dialogs), options_(std::move(options)) {}

  // complete: the comparison ran to its end. mergeTarget: the merge output
  // named at start-up, or "".
  TResult Run(TSaveCommand command, TSide active, bool complete, const std::string& mergeTarget,
              const std::array<TSaveSideInfo, 2>& sides);

  // After Run: the sides written and the files they went to.
  bool Saved(TSide side) const { return saved_[SideIndex(side)]; }
  bool AnySaved() const { return saved_[0] || saved_[1]; }
  const std::string& Target(TSide side) const { return targets_[SideIndex(side)]; }

 private:
  bool Edited(TSide side) const { return edited_[SideIndex(side)]; }
  TSaveFilesSetup Setup(TSaveCommand command, TSide active, bool complete,
                        const std::array<TSaveSideInfo, 2>& sides) const;
  // The Save Files dialog until a save goes through or it is cancelled.
  TResult SaveFilesLoop(TSaveCommand command, TSide active, bool complete, const std::array<TSaveSideInfo, 2>& sides);
  // Saves the sides with their targets; records what was written.
  bool Save(TSideMask sides);

  TFileComparison& model_;
  TSaveDialogs& dialogs_;
  TSaveOptions options_;
  std::array<bool, 2> edited_{};
  std::array<bool, 2> saved_{};
  TSaveTargets targets_;
  TSaveTargets ownPaths_;
  std::string mergeTarget_;
  TSide mergeSide_ = TSide::Left;
};

}  // namespace xr
