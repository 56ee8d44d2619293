/*
 * Copies a one-time input (a pipe, a FIFO or standard input) into a temporary file on a background
 * thread, and lets readers read that copy while it grows. written_, ended_, stopped_ and error_
 * are shared under lock_, and grown_ wakes waiting readers whenever one of them changes. Stop ends
 * the copy through a wake pipe that the thread polls beside the source. After a stop, waiting
 * reads return nothing. TSpoolEntry and TSpoolStream present a spool as a read-only file entry,
 * and each opened stream keeps its own position over the shared spool.
 */
#include "cli/cliSpool.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/cliOutput.h"
#include "entries/entStreams.h"
#include "platform/xrStream.h"

namespace xr {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Setting fd to -1 makes a second call close nothing.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

class TSpoolStream : public TStream {
 public:
  explicit TSpoolStream(std::shared_ptr<TSpool> spool) : spool_(std::move(spool)) {}

  // Blocks until bytes exist past position_ or the copy has ended or stopped. A return of 0 means
  // end of input or a stop.
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t got = spool_->ReadAt(position_, buffer, count);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  // Spooled inputs are read-only: every write reports 0 bytes.
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    switch (origin) {
      case TSeekOrigin::Begin: position_ = offset; break;
      case TSeekOrigin::Current: position_ += offset; break;
      // Seeking from the end waits for the whole input to be copied. Results below zero are
      // clamped, so Seek(-10, Current) at position 4 gives 0.
      case TSeekOrigin::End: position_ = spool_->WaitForEnd() + offset; break;
    }
    position_ = std::max<std::int64_t>(position_, 0);
    return position_;
  }
  // Waits for the copy to end, so the size is the final length, or the length so far after a stop.
  std::int64_t Size() override { return spool_->WaitForEnd(); }

 private:
  std::shared_ptr<TSpool> spool_;
  std::int64_t position_ = 0;
};

class TSpoolEntry : public TEntry {
 public:
  TSpoolEntry(std::shared_ptr<TSpool> spool) : TEntry(spool->Name(), ekFile, nullptr), spool_(std::move(spool)) {}
  std::unique_ptr<TStream> OpenRead() override { return std::make_unique<TSpoolStream>(spool_); }

 protected:
  ~TSpoolEntry() override = default;

 private:
  std::shared_ptr<TSpool> spool_;
};

}  // namespace

// The temporary file is registered for cleanup before it is opened. The wake pipe and the thread
// come last, after every descriptor they use exists.
TSpool::TSpool(int fd, bool ownFd, std::string name) : name_(std::move(name)), source_(fd), ownSource_(ownFd) {
  try {
    temp_ = GetTempFileName();
    if (temp_.empty()) throw ECliTrouble(name_ + ": cannot create a temporary file: " + Reason(errno));
    cleanup_.Set(temp_);
    // A separate read descriptor lets readers use pread at their own offsets without touching the
    // copy's writes.
    out_ = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (out_ >= 0) in_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (out_ < 0 || in_ < 0) throw ECliTrouble(name_ + ": cannot write a temporary file: " + Reason(errno));
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw ECliTrouble(name_ + ": " + Reason(errno));
    thread_ = std::thread([this] { Copy(); });
  } catch (...) {
    CloseFd(out_);
    CloseFd(in_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    if (ownSource_) ::close(source_);
    throw;
  }
}

// Stop comes before join so that the thread leaves poll; the temporary file is unlinked only after
// no thread writes it.
TSpool::~TSpool() {
  Stop();
  if (thread_.joinable()) thread_.join();
  CloseFd(out_);
  CloseFd(in_);
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
  ::unlink(temp_.c_str());
  if (ownSource_) ::close(source_);
}

// Only the first call marks the stop, wakes readers and writes the wake byte; later calls return
// at once.
void TSpool::Stop() {
  {
    std::lock_guard guard(lock_);
    if (stopped_) return;
    stopped_ = true;
  }
  grown_.notify_all();
  const char byte = 0;
  // The wake byte is never read, so the pipe stays readable and poll returns at once on every
  // later pass.
  while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void TSpool::Fail(const std::string& message) {
  std::lock_guard guard(lock_);
  // Only the first failure is kept.
  if (error_.empty()) error_ = message;
}

void TSpool::Copy() {
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(1 << 16);
  for (;;) {
    pollfd fds[2] = {{source_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fail(name_ + ": " + Reason(errno));
      break;
    }
    // The wake pipe is checked first, so a stop wins over input that is still pending.
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(source_, buffer.get(), 1 << 16);
    // A hung-up pipe also wakes poll; read then returns 0 and the copy ends normally.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      Fail(name_ + ": " + Reason(errno));
      break;
    }
    bool failed = false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out_, buffer.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // A write that returns 0 without an errno is reported as ENOSPC.
      if (put <= 0) {
        Fail(name_ + ": cannot write a temporary file: " + Reason(put < 0 ? errno : ENOSPC));
        failed = true;
        break;
      }
      done += put;
    }
    if (failed) break;
    {
      std::lock_guard guard(lock_);
      // written_ grows only after the whole chunk is in the file, so readers never pread past the
      // written bytes.
      written_ += got;
    }
    grown_.notify_all();
  }
  {
    std::lock_guard guard(lock_);
    // Reached on end, stop and failure alike, so no reader waits forever.
    ended_ = true;
  }
  grown_.notify_all();
}

std::size_t TSpool::ReadAt(std::int64_t position, void* buffer, std::size_t count) {
  std::int64_t available = 0;
  {
    std::unique_lock lock(lock_);
    grown_.wait(lock, [&] { return written_ > position || ended_ || stopped_; });
    // A stop returns 0 even when data remains. At the end, for example with written_ 100 and
    // position 100, it returns 0 as end of file.
    if (stopped_ || written_ <= position) return 0;
    available = written_ - position;
  }
  // With 30 bytes available and a count of 4096, 30 are read.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::int64_t>(available, static_cast<std::int64_t>(count)));
  std::size_t done = 0;
  while (done < want) {
    const ssize_t got = ::pread(in_, static_cast<char*>(buffer) + done, want - done,
                                static_cast<off_t>(position) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A temporary file shorter than written_ reads as 0 and is reported as EIO; the bytes read
      // so far are returned.
      Fail(name_ + ": cannot read a temporary file: " + Reason(got < 0 ? errno : EIO));
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::int64_t TSpool::WaitForEnd() {
  std::unique_lock lock(lock_);
  grown_.wait(lock, [&] { return ended_ || stopped_; });
  // The final length once copying ended, or only what was copied before a stop.
  return written_;
}

std::string TSpool::Error() const {
  std::lock_guard guard(lock_);
  return error_;
}

TEntryRef MakeSpoolEntry(const std::shared_ptr<TSpool>& spool) {
  // Entries are counted references that free themselves.
  return TEntryRef(new TSpoolEntry(spool));
}

}  // namespace xr
