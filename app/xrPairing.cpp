/*
 * Expands both raw paths and looks each up through the factory. When one side is a folder and the
 * other a file, it rewrites one side so both name files or both name folders. The folder side
 * first tries its child with the file's name; if that child is missing or is a folder, the file
 * side becomes its parent instead.
 */
#include "app/xrPairing.h"

#include "app/xrCommandLine.h"
#include "entries/entFactory.h"

namespace xr {
namespace {

bool IsFolderEntry(const TEntryRef& entry) {
  return entry && entry->IsContainer() && (entry->GetAttributes() & faDirectory) != 0;
}

// The folder holding a file, as an entry of its own.
TEntryRef ParentOf(const TEntryRef& file) {
  TContainer* container = file->Container();
  return container != nullptr ? TEntryRef(container) : TEntryRef();
}

}  // namespace

TPairedPaths ResolveAndPair(const std::string& rawLeft, const std::string& rawRight, const std::string& startDirectory,
                            TEntryFactory& factory) {
  TPairedPaths paired;
  paired.Left = ExpandPath(rawLeft, startDirectory);
  paired.Right = ExpandPath(rawRight, startDirectory);
  TEntryRef left = paired.Left.empty() ? TEntryRef() : factory.FindEntry(paired.Left);
  TEntryRef right = paired.Right.empty() ? TEntryRef() : factory.FindEntry(paired.Right);

  if (left && right && IsFolderEntry(left) != IsFolderEntry(right)) {
    TEntryRef& folder = IsFolderEntry(left) ? left : right;
    TEntryRef& file = IsFolderEntry(left) ? right : left;
    std::string folderPath = folder->GetFullName();
    // For example, folder /src with file /tmp/a.txt looks up /src/a.txt; a slash is added only
    // when missing, so the root "/" gives "/a.txt".
    if (folderPath.empty() || folderPath.back() != '/') folderPath += '/';
    TEntryRef child = factory.FindEntry(folderPath + file->Name());
    if (child && !IsFolderEntry(child)) {
      folder = child;
    } else if (TEntryRef parent = ParentOf(file)) {
      file = parent;
    }
  }

  // Sides with no entry keep the expanded text, so a missing file still reaches the caller as a
  // full path.
  if (left) paired.Left = left->GetFullName();
  if (right) paired.Right = right->GetFullName();
  paired.LeftIsFolder = IsFolderEntry(left);
  paired.RightIsFolder = IsFolderEntry(right);
  return paired;
}

}  // namespace xr
