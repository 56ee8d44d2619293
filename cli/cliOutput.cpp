/*
 * Opens the file named by -o as a whole-file replacement and turns its failures into "NAME:
 * reason" trouble. Its temporary name is registered for cleanup only while it exists. Standard
 * output gets a buffered stream buffer over a descriptor, which stops writing after its first
 * failed write and keeps that errno for the message.
 */
#include "cli/cliOutput.h"

#include <algorithm>
#include <cstring>

namespace xr {

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

// ---- TCliOutputFile

TCliOutputFile::TCliOutputFile(const std::string& fileName) : fileName_(fileName) {
  TReplaceOptions options;
  // Like a shell's redirection, a FIFO waits for its reader.
  options.WaitForReader = true;
  // The replacing file reports each temporary name it creates, and cleanup_ keeps it registered
  // until Finish succeeds or either step fails.
  options.OnTemporary = [this](const std::string& temp) { cleanup_.Set(temp); };
  try {
    file_.Open(fileName, options);
  } catch (const EReplaceError& failure) {
    cleanup_.Clear();
    throw ECliTrouble(fileName_ + ": " + Reason(failure.Error()));
  }
}

std::string TCliOutputFile::WriteFailure() const {
  // When the file never opened, error stays 0 and the message falls back to "NAME: write error".
  const int error = file_.IsOpen() ? file_.Stream().LastError() : 0;
  return fileName_ + ": " + (error != 0 ? Reason(error) : std::string("write error"));
}

void TCliOutputFile::Finish() {
  try {
    file_.Finish();
  } catch (const EReplaceError& failure) {
    cleanup_.Clear();
    throw ECliTrouble(fileName_ + ": " + Reason(failure.Error()));
  }
  // After a successful finish the temporary name no longer exists, so it is unregistered.
  cleanup_.Clear();
}

// ---- TFdStreambuf

TFdStreambuf::TFdStreambuf(int fd) : out_(fd), buffer_(1 << 16) {
  // The whole 64 KiB buffer is the put area; Drain restores it after every flush.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// The put area is reset before the write, so after a failure the buffered bytes are dropped and
// later output keeps filling the buffer. Once error_ is set nothing is written again and every
// call returns false, so the first errno is the one kept.
bool TFdStreambuf::Drain() {
  const std::size_t count = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (count == 0 || error_ != 0) return error_ == 0;
  if (out_.Write(buffer_.data(), count) != count) {
    error_ = out_.LastError();
    return false;
  }
  return true;
}

TFdStreambuf::int_type TFdStreambuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // An eof argument only asks for a flush, so nothing is stored.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// Copies in chunks that fit the room left, draining whenever the buffer is full. For example,
// 100000 bytes into an empty buffer go as 65536, then a drain, then 34464. On a failed drain it
// returns the shorter count done.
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

// A flush of the owning stream lands here; -1 makes it set badbit.
int TFdStreambuf::sync() { return Drain() ? 0 : -1; }

}  // namespace xr
