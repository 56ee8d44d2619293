#include "cli/cliOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "entries/entStreams.h"

namespace xr {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Writes all of count bytes; false with errno set when the descriptor
// refused some.
bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, data, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

// ---- TFdStream

std::size_t TFdStream::Write(const void* buffer, std::size_t count) {
  if (error_ != 0) return 0;
  if (!WriteAll(fd_, static_cast<const char*>(buffer), count)) {
    error_ = errno;
    return 0;
  }
  written_ += static_cast<std::int64_t>(count);
  return count;
}

// ---- TCliOutputFile

TCliOutputFile::TCliOutputFile(const std::string& fileName) : fileName_(fileName), target_(fileName) {
  // Through a symbolic link the file it names is replaced; the link stays.
  struct stat info {};
  if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(fileName, error);
    if (!error) target_ = resolved.string();
  }
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  // Replacing needs no permission on the file itself, but a file the user
  // may not write is not silently replaced.
  if (exists && ::access(target_.c_str(), W_OK) != 0) throw ECliTrouble(fileName_ + ": " + Reason(errno));
  bool inPlace = exists && !S_ISREG(info.st_mode);
  if (!inPlace) {
    std::string folder = std::filesystem::path(target_).parent_path().string();
    if (folder.empty()) folder = ".";
    temp_ = GetTempFileName(folder);
    if (temp_.empty()) {
      const int error = errno;
      if (!exists) throw ECliTrouble(fileName_ + ": " + Reason(error));
      // A folder that takes no new file: the existing file is written over.
      inPlace = true;
    }
  }
  if (inPlace) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(info.st_mode) ? O_TRUNC : 0));
    if (fd_ < 0) throw ECliTrouble(fileName_ + ": " + Reason(errno));
  } else {
    cleanup_.Set(temp_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
      const int error = errno;
      Abandon();
      throw ECliTrouble(fileName_ + ": " + Reason(error));
    }
    // The new file has the old one's permissions before it holds any text.
    if (exists) ::fchmod(fd_, info.st_mode & 07777);
  }
  stream_ = std::make_unique<TFdStream>(fd_);
}

TCliOutputFile::~TCliOutputFile() { Abandon(); }

void TCliOutputFile::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  cleanup_.Clear();
}

std::string TCliOutputFile::WriteFailure() const {
  const int error = stream_ ? stream_->LastError() : 0;
  return fileName_ + ": " + (error != 0 ? Reason(error) : std::string("write error"));
}

void TCliOutputFile::Finish() {
  if (stream_->LastError() != 0) {
    const std::string failure = WriteFailure();
    Abandon();
    throw ECliTrouble(failure);
  }
  // The new file is on the disk before it takes the old one's name.
  const bool synced = temp_.empty() || ::fsync(fd_) == 0;
  int error = synced ? 0 : errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) {
    Abandon();
    throw ECliTrouble(fileName_ + ": " + Reason(error));
  }
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = errno;
    Abandon();
    throw ECliTrouble(fileName_ + ": " + Reason(error));
  }
  temp_.clear();
  cleanup_.Clear();
  std::string folder = std::filesystem::path(target_).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// ---- TFdStreambuf

TFdStreambuf::TFdStreambuf(int fd) : fd_(fd), buffer_(1 << 16) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool TFdStreambuf::Drain() {
  const std::size_t count = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (count == 0 || error_ != 0) return error_ == 0;
  if (!WriteAll(fd_, buffer_.data(), count)) {
    error_ = errno;
    return false;
  }
  return true;
}

TFdStreambuf::int_type TFdStreambuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize TFdStreambuf::xsputn(const char* data, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    if (pptr() == epptr() && !Drain()) return done;
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), count - done);
    std::memcpy(pptr(), data + done, static_cast<std::size_t>(room));
    pbump(static_cast<int>(room));
    done += room;
  }
  return done;
}

int TFdStreambuf::sync() { return Drain() ? 0 : -1; }

}  // namespace xr
