// Reading one file on two threads with free-form rules: the second reader of
// a file and what the line store needs to check and keep its lines.
#include <algorithm>
#include <cstring>
#include <string>

#include "entries/entBase.h"
#include "entries/entStreams.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleFreeFormIO.h"
#include "text/textSplit.h"

namespace xr {
namespace {

// Hands a part reader's BeginLoad the stream opened for it, so that it sets
// itself up exactly as the whole file's reader did. It lives on the stack
// for that one call, outside every entry tree, and nobody holds it.
class TPartEntry final : public TEntry {
 public:
  explicit TPartEntry(std::unique_ptr<TStream> stream) : TEntry("part", ekFile, nullptr), stream_(std::move(stream)) {}
  ~TPartEntry() override = default;
  std::unique_ptr<TStream> OpenRead() override { return std::move(stream_); }

 private:
  std::unique_ptr<TStream> stream_;
};

// The offset just after the first line feed at or after offset - 1, or -1
// when there is none.
std::int64_t LineStartAfter(TStream& stream, std::int64_t offset) {
  std::int64_t at = stream.Seek(std::max<std::int64_t>(offset - 1, 0), TSeekOrigin::Begin);
  std::string buffer(65536, '\0');
  for (;;) {
    const std::size_t n = stream.Read(buffer.data(), buffer.size());
    if (n == 0) return -1;
    if (const void* lf = std::memchr(buffer.data(), '\n', n); lf != nullptr)
      return at + (static_cast<const char*>(lf) - buffer.data()) + 1;
    at += static_cast<std::int64_t>(n);
  }
}

}  // namespace

std::int64_t TFreeForm1Rules::SplitSize() {
  if (!io_ || !io_->Parser || io_->File == nullptr || !io_->File->IsRegularFile()) return -1;
  // A converted file is read from what the conversion made of it.
  if (conversion_.Converted || !(Conversion == cvNone || Conversion == cvDetect)) return -1;
  if (!LineFeedStartsLines(io_->CodePage)) return -1;
  return io_->File->Size();
}

std::int64_t TFreeForm1Rules::InputOffset() {
  return io_ && io_->Parser ? ByteOffsetOfPosition(io_->Parser->GetPosition()) : -1;
}

std::unique_ptr<TLineReader> TFreeForm1Rules::OpenPartReader(std::int64_t offset) {
  const std::int64_t size = SplitSize();
  if (size < 0) return nullptr;
  // The file as it is open here, by a descriptor of its own (its own read
  // position), even if it has been renamed or deleted since.
  auto stream = std::make_unique<TXRFileStream>("/proc/self/fd/" + std::to_string(io_->File->Handle()), fmOpenRead);
  if (!stream->IsRegularFile()) return nullptr;
  const std::int64_t start = LineStartAfter(*stream, offset);
  if (start < 0 || start >= size) return nullptr;
  stream->SetPosition(0);

  auto part = std::make_unique<TFreeForm1Rules>();
  AssignTo(*part);
  // The code page this file was read with, found again from the same bytes
  // or, where it was asked for, the one chosen.
  part->CodePage = io_->CodePage;
  part->Conversion = cvNone;
  TPartEntry entry(std::move(stream));
  if (part->BeginLoad(entry, false) != io_->CodePage || part->io_->HadBom != io_->HadBom) return nullptr;
  part->SetPosition(start);
  // A line start in the middle: no region open, no heading to come.
  part->io_->State = TStateBlock{1, -1, 0, 0, {}};
  return part;
}

bool TFreeForm1Rules::SameClassification(const TClassifyState& a, const TClassifyState& b) const {
  TStateBlock x{};
  TStateBlock y{};
  std::memcpy(&x, a.Bytes, sizeof x);
  std::memcpy(&y, b.Bytes, sizeof y);
  return x.OpenDelimiter == y.OpenDelimiter && x.HeadingsToCome == y.HeadingsToCome && x.AtEnd == y.AtEnd;
}

void TFreeForm1Rules::JoinPart(TLineReader& part) {
  auto* other = dynamic_cast<TFreeForm1Rules*>(&part);
  if (!io_ || other == nullptr || !other->io_) return;
  TFreeForm1Loader& mine = *io_;
  const TFreeForm1Loader& theirs = *other->io_;
  const int first = mine.FileLineEnd.load();
  const int later = theirs.FileLineEnd.load();
  if (first == 0)
    mine.FileLineEnd = later;
  else if (later != 0 && later != first)
    mine.MixedLineEnds = true;
  if (theirs.MixedLineEnds) mine.MixedLineEnds = true;
  mine.LoadErrors |= theirs.LoadErrors;
}

}  // namespace xr
