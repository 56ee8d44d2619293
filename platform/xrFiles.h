// Whole-file writes that never leave a file half-written.
#pragma once

#include <string>
#include <string_view>

namespace xr {

// The file a write to file lands in: through a symbolic link the file the
// link names (all links resolved), else file itself.
std::string WriteTarget(const std::string& file);

// Makes a rename into file's folder durable; a failure here loses nothing
// already done and is ignored.
void SyncFolderOf(const std::string& file);

// Replaces file with bytes: a new file in the same folder, flushed to disk and
// renamed over the old one, so that a crash leaves the old or the new
// contents, never a part of either. A file that is a symbolic link is written
// where the link points, so the link survives; an existing file keeps its
// permissions (a new one gets newMode). Returns 0, or the errno of the step
// that failed, with the old file untouched.
//
// When the folder takes no new file (no write permission) but the file
// itself may be written, the file is rewritten in place instead: both
// contents are in memory first, the room for the new one is reserved before
// anything is overwritten, and a write that fails still puts the old
// contents back. Only a crash in the middle of that rewrite can leave a mix.
int ReplaceFileAtomically(const std::string& file, std::string_view bytes, unsigned newMode = 0600);

}  // namespace xr
