/*
 * Implements the shared operation state, the user's choices, the per-thread recycle suppression,
 * the progress pause, the question helpers and the two block loops. FileOpState and the choices
 * are function-local statics built on first use. The choices are read and replaced only under
 * gChoicesLock, so each reader gets a whole copy. ConfirmForAll reads and stores the answers kept
 * in the state, and BeginOperation clears them. StreamCRC and StreamCopy poll the flags between
 * blocks and turn a stream's errno into EContainerError text.
 */
#include "entries/entFileOps.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "entries/entStreams.h"

namespace xr {
namespace {

// Counts the TNoRecycleScope objects alive on this thread, so an inner scope ending does not turn
// recycling back on while an outer one is still open.
thread_local int tNoRecycleDepth = 0;

constexpr std::size_t kCrcBlock = 16384;
constexpr std::size_t kCopyBlock = 61440;

}  // namespace

// ---- state -----------------------------------------------------------------

void TFileOpState::BeginOperation(int itemsTotal) {
  Cancel.store(false);
  ItemsDone.store(0);
  ItemsTotal.store(itemsTotal);
  BytesDone.store(0);
  Percent.store(0);
  for (auto& answer : forAll_) answer.store(mrNone);
  SetProgressText({});
}

std::string TFileOpState::ProgressText() const {
  std::lock_guard lock(textLock_);
  return text_;
}

void TFileOpState::SetProgressText(std::string text) {
  std::lock_guard lock(textLock_);
  text_ = std::move(text);
}

void TFileOpState::StepItem(const char* verb, const std::string& name) {
  // The count after this item, e.g. 3 when two were done; items are counted even while progress is
  // off.
  const int done = ItemsDone.fetch_add(1) + 1;
  if (!ShowProgress.load()) return;
  SetProgressText(std::string(verb) + " (" + std::to_string(done) + " of " + std::to_string(ItemsTotal.load()) +
                  "): " + name);
}

int TFileOpState::ForAllAnswer(TForAll kind) const { return forAll_[kind].load(); }

void TFileOpState::SetForAllAnswer(TForAll kind, int answer) { forAll_[kind].store(answer); }

TFileOpState& FileOpState() {
  static TFileOpState state;
  return state;
}

namespace {
std::mutex gChoicesLock;
TFileOpChoices& Choices() {
  static TFileOpChoices choices;
  return choices;
}
}  // namespace

TFileOpChoices FileOpChoices() {
  const std::lock_guard lock(gChoicesLock);
  return Choices();
}

void SetFileOpChoices(TFileOpChoices choices) {
  const std::lock_guard lock(gChoicesLock);
  Choices() = std::move(choices);
}

TNoRecycleScope::TNoRecycleScope() { ++tNoRecycleDepth; }
TNoRecycleScope::~TNoRecycleScope() { --tNoRecycleDepth; }
bool RecycleSuppressed() { return tNoRecycleDepth > 0; }

TProgressPause::TProgressPause() : was_(FileOpState().ShowProgress.exchange(false)) {}
TProgressPause::~TProgressPause() { FileOpState().ShowProgress.store(was_); }

// ---- questions -------------------------------------------------------------

int AskFileQuestion(const std::string& text, TMsgDlgButtons buttons) {
  const int answer = Ui().MessageDlg(text, mtConfirmation, buttons);
  if (answer == mrCancel) FileOpState().Cancel.store(true);
  return answer;
}

int ConfirmForAll(TFileOpState::TForAll kind, const std::string& text, TMsgDlgButtons buttons) {
  TFileOpState& state = FileOpState();
  const int remembered = state.ForAllAnswer(kind);
  // A remembered answer returns at once without asking; plain Yes or No answers are not stored, so
  // the question is asked again next time.
  if (remembered == mrYesToAll || remembered == mrNoToAll) return remembered;
  const int answer = AskFileQuestion(text, buttons);
  if (answer == mrYesToAll || answer == mrNoToAll) state.SetForAllAnswer(kind, answer);
  return answer;
}

EXRSkipError SkipError(const char* action, const char* what, const std::string& name) {
  return EXRSkipError(std::string("Skipped ") + action + " " + what + " file: " + name);
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // This GNU form of strerror_r returns a pointer to either the buffer or fixed text, and either
  // is copied into the string before the buffer goes out of scope.
  return strerror_r(error, buffer, sizeof buffer);
}

int StreamError(TStream& stream) {
  if (const auto* file = dynamic_cast<const TXRFileStream*>(&stream)) return file->LastError();
  return 0;
}

// ---- block loops -----------------------------------------------------------

std::int64_t StreamCRC(TStream& stream) {
  const TFileOpState& state = FileOpState();
  std::vector<unsigned char> block(kCrcBlock);
  std::uint32_t crc = 0;
  for (;;) {
    if (state.Stop.load() || state.Cancel.load()) return -1;
    const std::size_t n = stream.Read(block.data(), block.size());
    if (n == 0) break;
    crc = libdeflate_crc32(crc, block.data(), n);
  }
  // A read that returns 0 ends the loop both at the end and on failure, so the stream's errno
  // tells the two apart.
  if (const int error = StreamError(stream)) throw EContainerError(SystemErrorText(error));
  return static_cast<std::int64_t>(crc & 0xFFFFFFFFu);
}

void StreamCopy(TStream& source, TStream& target, std::int64_t count) {
  TFileOpState& state = FileOpState();
  const std::int64_t total = count;
  std::size_t blockSize = kCopyBlock;
  // The buffer is no larger than a small known count, e.g. 500 bytes for count 500; count 0 still
  // gets one byte, and the loop below never runs.
  if (count >= 0 && static_cast<std::uint64_t>(count) < blockSize) blockSize = static_cast<std::size_t>(count);
  std::vector<unsigned char> block(blockSize > 0 ? blockSize : 1);
  std::int64_t done = 0;
  while (count != 0) {
    if (state.Cancel.load()) throw EContainerError("Stream copy canceled");
    std::size_t want = block.size();
    // The last read asks only for what is left: for count 100000, blocks of 61440 and then 38560
    // bytes.
    if (count > 0 && static_cast<std::uint64_t>(count) < want) want = static_cast<std::size_t>(count);
    const std::size_t got = source.Read(block.data(), want);
    if (got == 0) {
      if (const int error = StreamError(source)) throw EContainerError(SystemErrorText(error));
      break;  // the source ended early (it shrank meanwhile)
    }
    if (target.Write(block.data(), got) != got) {
      const int error = StreamError(target);
      // A full disk or quota sets the cancel flag so the whole operation stops, not just this
      // copy; a short write whose errno is unknown is reported as EIO.
      if (error == ENOSPC || error == EDQUOT) state.Cancel.store(true);
      throw EContainerError(SystemErrorText(error != 0 ? error : EIO));
    }
    done += static_cast<std::int64_t>(got);
    if (count > 0) count -= static_cast<std::int64_t>(got);
    state.BytesDone.fetch_add(static_cast<std::int64_t>(got));
    // Percent is taken of the requested count, e.g. 30720 of 61440 bytes gives 50; when no count
    // is given it is left unchanged.
    if (total > 0) state.Percent.store(static_cast<int>(done * 100 / total));
  }
}

}  // namespace xr
