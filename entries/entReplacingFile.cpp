#include "entries/entReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/xrFiles.h"

namespace xr {

namespace {

std::string SystemText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

EReplaceError::EReplaceError(TReplaceStep step, int error, const std::string& file)
    : EXRException(file + ": " + SystemText(error)), step_(step), error_(error), file_(file) {}

TReplacingFile::~TReplacingFile() { Abandon(); }

void TReplacingFile::Open(const std::string& file, const TReplaceOptions& options) {
  Abandon();
  target_ = WriteTarget(file);
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  // Replacing by rename needs no permission on the file itself; a file the
  // user may not write is refused as opening it would be.
  if (exists && ::access(target_.c_str(), W_OK) != 0) throw EReplaceError(TReplaceStep::Refused, errno, target_);
  bool inPlace = exists && !S_ISREG(st.st_mode);
  if (!inPlace) {
    std::string folder = std::filesystem::path(target_).parent_path().string();
    if (folder.empty()) folder = ".";
    temp_ = GetTempFileName(folder);
    if (temp_.empty()) {
      const int error = errno;
      if (!exists) throw EReplaceError(TReplaceStep::Create, error, target_);
      // A folder that takes no new file: the existing file is written over.
      inPlace = true;
    } else if (options.OnTemporary) {
      try {
        options.OnTemporary(temp_);
      } catch (...) {
        Abandon();
        throw;
      }
    }
  }

  // The temporary file was made by us a moment ago: a link put in its place
  // since is not followed.
  const std::string& path = inPlace ? target_ : temp_;
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  if (!inPlace) flags |= O_TRUNC | O_NOFOLLOW;
  if (inPlace && !options.WaitForReader) flags |= O_NONBLOCK;
  do {
    fd_ = ::open(path.c_str(), flags);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const int error = errno;
    const std::string failed = path;
    Abandon();
    throw EReplaceError(TReplaceStep::Open, error, failed);
  }
  // Blocking from here on: a full pipe is waited for, not a failed write.
  if ((flags & O_NONBLOCK) != 0) {
    const int status = ::fcntl(fd_, F_GETFL);
    if (status >= 0) ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
  }
  stream_ = std::make_unique<TFdStream>(fd_);
  if (inPlace) {
    struct stat opened {};
    if (::fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode) && ::ftruncate(fd_, 0) != 0) {
      const int error = errno;
      Abandon();
      throw EReplaceError(TReplaceStep::Write, error, target_);
    }
  } else if (exists) {
    // The new file has the old one's permissions before it holds any byte.
    ::fchmod(fd_, st.st_mode & 07777);
  }
}

void TReplacingFile::Finish() {
  if (fd_ < 0) return;
  int error = stream_->LastError();
  // The new file is on the disk before it takes the old one's name.
  if (error == 0 && !temp_.empty() && ::fsync(fd_) != 0) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) {
    const std::string failed = temp_.empty() ? target_ : temp_;
    Abandon();
    throw EReplaceError(TReplaceStep::Write, error, failed);
  }
  if (!temp_.empty()) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      error = errno;
      const std::string target = target_;
      Abandon();
      throw EReplaceError(TReplaceStep::Rename, error, target);
    }
    temp_.clear();
    SyncFolderOf(target_);
  }
  Abandon();
}

void TReplacingFile::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stream_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
}

}  // namespace xr
