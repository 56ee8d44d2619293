// The byte-level steps of saving over a file without ever losing it: copies
// that keep everything the old file had (contents, permissions, owner, times,
// extended attributes), and rewriting a file where it is, for files that must
// keep their inode (several hard links) or whose folder takes no new file.
//
// Every function answers 0 or the errno of the step that failed; none throws.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace xr {

// Called before each block written over a file in place with the offset the
// block starts at; a nonzero answer fails the write with that errno. Tests
// use it to make a disk fill up halfway.
using TWriteFault = std::function<int(std::int64_t offset)>;

// Gives the file open at target the owner, group, permission bits and
// extended attributes of the file open at source (whose status is st).
// Failures are ignored: an owner only root may give, an attribute the file
// system does not keep. The owner goes first, since changing it clears the
// set-user and set-group bits.
void CopyFileMetadata(int source, const struct stat& st, int target);

// Makes target hold a copy of source: contents, permissions, owner, times and
// extended attributes, flushed to the disk. exclusive: target must not exist
// yet (it is created); else target is an existing file of ours (a temporary
// file) that is emptied first. A failed copy removes what it created.
int MakeFileCopy(const std::string& source, const std::string& target, bool exclusive);

// Writes the whole file source over target where it is: room for the new
// size is reserved first, the bytes go from offset 0, the file is cut to the
// new size and flushed. A target that is not a regular file (a device) is
// only written. Nothing is put back here when it fails: the caller holds the
// copy to put back (RestoreInPlace).
int RewriteInPlace(const std::string& source, const std::string& target, const TWriteFault& fault = {});

}  // namespace xr
