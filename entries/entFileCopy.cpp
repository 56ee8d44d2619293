/*
 * Carries out byte-level copies on POSIX descriptors. MakeFileCopy and RewriteInPlace open source
 * and target through OpenFile and hold them in TFd, so every early return closes them. They move
 * the bytes with CopyBytes, which writes through WriteAt, then cut, stamp and flush the target.
 * MakeFileCopy also carries the old file's owner, mode and extended attributes over with
 * CopyFileMetadata. Failures come back as errno values, and the first failing step decides the
 * answer.
 */
#include "entries/entFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace xr {
namespace {

constexpr std::size_t kBlock = 1 << 16;

// Closes a descriptor at the end of a scope.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  // Closes now and answers the errno of a failed close.
  int Close() {
    // The descriptor is marked closed before close runs, so the destructor never closes it a
    // second time, even when close fails.
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

int OpenFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started by exec; an open interrupted by a
    // signal is retried.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int WriteAt(int fd, const char* data, std::size_t count, off_t at, bool positioned) {
  // Partial writes resume where they stopped, so either all count bytes are written or an errno is
  // returned; a write that takes no bytes is reported as EIO rather than looping forever.
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = positioned ? ::pwrite(fd, data + done, count - done, at + static_cast<off_t>(done))
                                 : ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Copies the whole of source onto target from offset 0 (or, for a target
// that is no regular file, in order); the number of bytes in copied.
int CopyBytes(int source, int target, bool positioned, std::int64_t& copied, const TWriteFault& fault) {
  std::vector<char> buffer(kBlock);
  copied = 0;
  for (;;) {
    // Reading with pread at the offset copied so far ignores the source's file position, so the
    // copy always starts at byte 0.
    const ssize_t n = ::pread(source, buffer.data(), buffer.size(), static_cast<off_t>(copied));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (fault) {
      // The fault hook runs before the block is written, with the offset it would go to, e.g.
      // 65536 for the second block.
      if (const int error = fault(copied)) return error;
    }
    if (const int error =
            WriteAt(target, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(copied), positioned))
      return error;
    copied += n;
  }
}

}  // namespace

void CopyFileMetadata(int source, const struct stat& st, int target) {
  if (::fchown(target, st.st_uid, st.st_gid) != 0) {
    // Not root: the group may still be one of ours.
    [[maybe_unused]] const int ignored = ::fchown(target, static_cast<uid_t>(-1), st.st_gid);
  }
  ::fchmod(target, st.st_mode & 07777);
  const ssize_t size = ::flistxattr(source, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t got = ::flistxattr(source, names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + got; name += std::char_traits<char>::length(name) + 1) {
    const ssize_t length = ::fgetxattr(source, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t read = ::fgetxattr(source, name, value.data(), value.size());
    if (read < 0) continue;
    ::fsetxattr(target, name, value.data(), static_cast<std::size_t>(read), 0);
  }
}

int MakeFileCopy(const std::string& source, const std::string& target, bool exclusive) {
  // O_NONBLOCK keeps the open from waiting when source is a FIFO with no writer; such a source is
  // then refused below as not regular.
  TFd in(OpenFile(source, O_RDONLY | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Exclusive creation fails with EEXIST if target already exists, and O_NOFOLLOW refuses a target
  // that is a symbolic link.
  const int flags = O_WRONLY | O_NOFOLLOW | (exclusive ? O_CREAT | O_EXCL : O_TRUNC);
  TFd out(OpenFile(target, flags, 0600));
  if (out.get() < 0) return errno;
  std::int64_t copied = 0;
  int error = CopyBytes(in.get(), out.get(), true, copied, {});
  if (error == 0 && ::ftruncate(out.get(), static_cast<off_t>(copied)) != 0) error = errno;
  if (error == 0) {
    CopyFileMetadata(in.get(), st, out.get());
    // The times are set after the last write and after the metadata, since a later write would
    // change the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0) error = errno;
  }
  // A failed close counts only when nothing earlier failed, so the first error is the one
  // returned.
  if (const int closed = out.Close(); error == 0) error = closed;
  // Only a file this call created is removed; an existing temporary target is left in place.
  if (error != 0 && exclusive) ::unlink(target.c_str());
  return error;
}

int RewriteInPlace(const std::string& source, const std::string& target, const TWriteFault& fault) {
  TFd in(OpenFile(source, O_RDONLY | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat from {};
  if (::fstat(in.get(), &from) != 0) return errno;
  // Opening without O_TRUNC keeps the old bytes until they are overwritten; O_NONBLOCK keeps the
  // open of a FIFO with no reader from hanging.
  TFd out(OpenFile(target, O_WRONLY | O_NONBLOCK));
  if (out.get() < 0) return errno;
  struct stat st {};
  if (::fstat(out.get(), &st) != 0) return errno;
  // For a regular file that grows, FALLOC_FL_KEEP_SIZE reserves blocks up to the new size without
  // changing the file's size, so a full disk fails before any byte changes; a file system that
  // cannot reserve is written without it.
  const bool regular = S_ISREG(st.st_mode);
  if (!regular) {
    // A device or a pipe takes the bytes in order, and may wait for a reader.
    const int status = ::fcntl(out.get(), F_GETFL);
    // Blocking mode is restored, so later writes wait instead of failing with EAGAIN.
    if (status >= 0) ::fcntl(out.get(), F_SETFL, status & ~O_NONBLOCK);
  } else if (from.st_size > st.st_size &&
             ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(from.st_size)) != 0 &&
             errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;  // no room: nothing has been overwritten
  }
  std::int64_t copied = 0;
  int error = CopyBytes(in.get(), out.get(), regular, copied, fault);
  // Cutting to the bytes copied drops the old tail when the new file is shorter, e.g. a 10-byte
  // source written over a 30-byte target leaves 10 bytes.
  if (error == 0 && regular && ::ftruncate(out.get(), static_cast<off_t>(copied)) != 0) error = errno;
  if (error == 0 && regular && ::fsync(out.get()) != 0) error = errno;
  if (const int closed = out.Close(); error == 0) error = closed;
  return error;
}

}  // namespace xr
