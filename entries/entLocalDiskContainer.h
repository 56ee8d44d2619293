// The local disk: the storage behind every entry of a path on this machine.
//
// There is one root, "/". Paths use "/" only (a backslash is an ordinary
// character of a file name here). Names are the bytes on disk, kept as they
// are: they are usually UTF-8 but need not be, and nothing here converts
// them. What the program calls attributes is mapped on the permissions and
// the name:
// - read-only: the owner may not write. Setting it clears every write bit;
//   clearing it gives the owner write permission back;
// - hidden: the name begins with ".";
// - folder: a directory (a symbolic link counts as what it points to);
// - system and archive are never set and setting them changes nothing.
// Times are the modification times, as local FILETIME values (entTime.h).
// Files have no version numbers.
//
// Only regular files are opened. A device, FIFO or socket is refused with
// "%s is not a valid file" before anything opens it, and every open is made
// without blocking, so nothing waits on a FIFO.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "entries/entBase.h"
#include "entries/entStreams.h"

namespace xr {

class TLocalDiskContainer : public TContainer {
 public:
  // A root for the folder path ("/"); throws EContainerError "%s does not
  // exist" when it is not a folder.
  TLocalDiskContainer(std::string name, int kind, TContainer* container);

  // Accepts an absolute path when no container is given; the root name of
  // every absolute path is "/".
  static const TEntryClass& Class();

  // Capabilities: local disk, readable, and the trash while the preference
  // "Recycle" is on.
  int GetCapabilities() override;

  std::unique_ptr<TStream> OpenStream(TEntry& entry, bool forWrite) override;
  void RenameChild(TEntry& entry, const std::string& newName) override;
  std::string GetFolderPathOf(TEntry& entry) override;
  std::string GetDisplayNameOf(TEntry& entry) override;
  int GetAttributesOf(TEntry& entry) override;
  void SetAttributesOf(TEntry& entry, int attributes) override;
  std::int64_t GetTimeOf(TEntry& entry) override;
  void SetTimeOf(TEntry& entry, std::int64_t time) override;
  std::int64_t GetSizeOf(TEntry& entry) override;
  std::int64_t GetCRCOf(TEntry& entry) override;
  void Refresh(TEntry& entry) override;
  void ListChildren(const std::string& path, TContainer& container, bool refresh) override;
  void DeleteChild(TEntry& entry) override;
  TEntryRef CopyInto(TEntry& entry, TContainer& target) override;
  void MoveOnDisk(TEntry& entry, TContainer& target) override;
  void CopyToStream(TEntry& entry, TStream& stream) override;
  TEntryRef CreateChild(const std::string& name, TContainer& container, int kind) override;
  std::string GetRootPattern() override;

  // Whether the drive is removable; local folders here are taken as fixed.
  bool Removable() const { return false; }
};

// The stream an entry on the local disk is written through; when it is
// destroyed the entry's cached time, size, checksum and version are dropped.
class TLocalDiskStream : public TXRFileStream {
 public:
  TLocalDiskStream(TEntry& entry, const std::string& fileName, std::uint16_t mode);
  ~TLocalDiskStream() override;

 private:
  TEntryRef entry_;
};

// Attributes of a file's status and name, as described at the top.
int AttributesOf(const struct stat& status, const std::string& name);

// The file-access helpers the viewer and the rules use on plain paths
// (links followed): something that is not a folder, a folder, and the
// modification time as a local FILETIME (kNoTime when there is none).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
std::int64_t GetModifiedTimeOf(const std::string& path);

// Lexically normalised absolute form of path: "." and ".." resolved by name,
// repeated "/" collapsed, no trailing "/". A relative path is taken against
// the current directory.
std::string NormalizePath(const std::string& path);

}  // namespace xr
