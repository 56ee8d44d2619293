// Helpers the local disk's units share; not for use elsewhere.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "entries/entBase.h"
#include "entries/entFactory.h"

namespace xr::localdisk {

// folder and name with one "/" between.
inline std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

inline std::string NotValidFile(const std::string& path) { return path + " is not a valid file"; }

// Opens a regular file for reading or writing. The path is looked at before
// it is opened, so a device is never opened at all; the descriptor is looked
// at again after, so a FIFO put in the file's place meanwhile is refused
// too, and the open itself never waits.
template <class TStreamClass, class... TExtra>
std::unique_ptr<TStreamClass> OpenRegular(const std::string& path, std::uint16_t mode, TExtra&... extra) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw EContainerError(NotValidFile(path));
  auto stream = std::make_unique<TStreamClass>(extra..., path, mode);
  if (!stream->IsRegularFile()) throw EContainerError(NotValidFile(path));
  return stream;
}

// The entry for name in folder with the given kind: the listed one when its
// kind agrees, else a new one that takes its place.
inline TEntryRef ChildOfKind(TContainer& folder, const std::string& name, int kind) {
  const int at = folder.FindLoadedChild(name);
  if (at >= 0) {
    TEntryRef existing = folder.Child(at);
    if (existing->IsFolder() == ((kind & ekFolder) != 0)) return existing;
  }
  TEntryRef entry = EntryFactory().CreateEntry(name, &folder, kind);
  if (!entry) throw EContainerError("Unable to create entry " + name);
  folder.AddChild(entry.get());
  return entry;
}

}  // namespace xr::localdisk
