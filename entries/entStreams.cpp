/*
 * Streams over POSIX descriptors, plus the making of temporary files. TXRFileStream opens without
 * blocking, clears O_NONBLOCK again, and records whether the file is regular. Its Read and Write
 * retry on EINTR and on short transfers, and record errno in lastError_ instead of throwing.
 * TFdStream stops writing after its first failure and counts only whole writes. GetTempFileName
 * creates a file exclusively under random names until one is free.
 */
#include "entries/entStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace xr {
namespace {

std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// Used only for error messages. "./a/../b.txt" in /home/u becomes "/home/u/b.txt"; if the path
// cannot be made absolute, the name is kept as given.
std::string Expanded(const std::string& fileName) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(fileName, ignored);
  return full.empty() ? fileName : full.lexically_normal().string();
}

int OpenFlags(std::uint16_t mode) {
  // fmCreate must be tested as the whole word before masking. 0xFFFF & 3 is 3, which the switch
  // would read as O_RDONLY. Sharing bits are ignored.
  if (mode == fmCreate) return O_RDWR | O_CREAT | O_TRUNC;
  switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
  }
}

}  // namespace

TXRFileStream::TXRFileStream(const std::string& fileName, std::uint16_t mode) : fileName_(fileName) {
  const int flags = OpenFlags(mode) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  do {
    // The 0666 mode matters only with O_CREAT, that is for fmCreate; the umask still applies.
    fd_ = open(fileName.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const int error = errno;
    if (mode == fmCreate) {
      throw EFCreateError("Cannot create file \"" + Expanded(fileName) + "\". " + ErrorText(error), error);
    }
    throw EFOpenError("Cannot open file \"" + Expanded(fileName) + "\". " + ErrorText(error), error);
  }
  struct stat st {};
  regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  // Blocking from here on: reads and writes wait for data as a stream should.
  const int status = fcntl(fd_, F_GETFL);
  if (status >= 0) fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
  // The hint bits equal to 1 mean fmSequentialScan (0x0100 >> 8 = 1). fmCreate is excluded because
  // its hint bits are all set.
  if (mode != fmCreate && ((mode >> 8) & 0xF) == 1 && regular_) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TXRFileStream::~TXRFileStream() { Close(); }

void TXRFileStream::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

std::size_t TXRFileStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // Reads until count bytes, end of file or an error; a short count is returned either way.
    const ssize_t n = read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lastError_ = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TXRFileStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is recorded as EIO so the loop cannot spin.
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t TXRFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::Current) whence = SEEK_CUR;
  if (origin == TSeekOrigin::End) whence = SEEK_END;
  const off_t at = lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) {
    lastError_ = errno;
    // After a failed seek the unchanged current position is returned, with the error kept in
    // lastError_.
    return lseek(fd_, 0, SEEK_CUR);
  }
  return static_cast<std::int64_t>(at);
}

std::int64_t TXRFileStream::Size() {
  struct stat st {};
  if (regular_ && fstat(fd_, &st) == 0) return static_cast<std::int64_t>(st.st_size);
  return TStream::Size();
}

bool TXRFileStream::SetSize(std::int64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool TXRFileStream::Flush() {
  if (fsync(fd_) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

std::size_t TFdStream::Write(const void* buffer, std::size_t count) {
  // Once an error is recorded, every later write does nothing and returns 0.
  if (error_ != 0) return 0;
  const auto* in = static_cast<const char*>(buffer);
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = write(fd_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is reported as ENOSPC.
      error_ = n < 0 ? errno : ENOSPC;
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  // written_ grows only by writes that finished whole; Seek reports it as the position.
  written_ += static_cast<std::int64_t>(count);
  return count;
}

TXRDeleteFileStream::~TXRDeleteFileStream() {
  // The descriptor is closed before the file is unlinked.
  Close();
  unlink(FileName().c_str());
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  struct stat st {};
  if (dir != nullptr && dir[0] != '\0' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Absolute even when $TMPDIR is relative: the names are handed to
    // programs that run in another folder.
    std::string folder = Expanded(dir);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // Used when TMPDIR is unset, empty, missing or not a folder.
  return "/tmp";
}

std::string GetTempFileName(const std::string& folder, const std::function<std::uint32_t()>& nextNumber) {
  // In the shared temporary folder the file is the user's alone; beside a
  // target it gets the ordinary permissions the finished file will have.
  const bool shared = folder.empty();
  std::string dir = shared ? TempFolder() : folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "XR2%08X.tmp", static_cast<unsigned>(nextNumber()));
    // For the root folder this avoids a leading "//".
    const std::string path = (dir == "/" ? "" : dir) + "/" + name;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, shared ? 0600 : 0666);
    if (fd >= 0) {
      // Only the name is returned; the caller opens the file again.
      close(fd);
      return path;
    }
    // Anything already there, a planted link included, is passed over.
    if (errno != EEXIST) return {};
  }
  // After 100 names that were all taken, the failure is reported as EEXIST.
  errno = EEXIST;
  return {};
}

std::string GetTempFileName(const std::string& folder) {
  // Each thread has its own generator, seeded once from random_device on its first call.
  static thread_local std::mt19937 numbers{std::random_device{}()};
  return GetTempFileName(folder, [] { return static_cast<std::uint32_t>(numbers()); });
}

}  // namespace xr
