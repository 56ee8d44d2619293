// Turning the two paths of the command line into the two paths the viewer
// window opens: each expanded to a full path and looked up on disk, and a
// folder given with a file completed from that file.
#pragma once

#include <string>

namespace xr {

class TEntryFactory;

struct TPairedPaths {
  std::string Left;
  std::string Right;
  // What each path names after pairing; a side that names nothing is neither.
  bool LeftIsFolder = false;
  bool RightIsFolder = false;
  bool BothFolders() const { return LeftIsFolder && RightIsFolder; }
};

// Expands both raw paths against startDirectory and looks them up through
// factory. When exactly one of them is a folder, the folder side becomes the
// folder's entry of the file's name when there is one; otherwise the file
// side becomes the file's own folder. A side with an entry takes the entry's
// full path; a side that names nothing keeps its expanded text (an empty raw
// path stays empty).
TPairedPaths ResolveAndPair(const std::string& rawLeft, const std::string& rawRight, const std::string& startDirectory,
                            TEntryFactory& factory);

}  // namespace xr
