#include "text/textParser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/xrStream.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"
#include "text/textUtf8.h"

namespace xr {
namespace {

constexpr std::int64_t kOffsetMask = (std::int64_t{1} << 48) - 1;

TParserPosition MakePosition(std::int64_t bufferStart, std::int64_t index) {
  if (bufferStart >= 0 && bufferStart <= kOffsetMask && index >= 0 && index <= 0xFFFF) {
    return bufferStart | (index << 48);
  }
  return bufferStart + index;
}

// Offset and index of a position; only their weighted sum is used.
std::int64_t PositionOffset(TParserPosition position) { return position & kOffsetMask; }
std::int64_t PositionIndex(TParserPosition position) { return (position >> 48) & 0xFFFF; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Units before the first CR or LF among the first limit units of p. Four
// units are looked at together while none of them is below U+000E, which is
// true of nearly all text.
std::size_t RunLength(const char16_t* p, std::size_t limit) {
  std::size_t i = 0;
  constexpr std::uint64_t kOnes = 0x0001000100010001ull;
  constexpr std::uint64_t kHighs = 0x8000800080008000ull;
  while (i + 4 <= limit) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Nonzero exactly when some unit is below 14: subtracting 14 sets the
    // high bit of such a lane, and ~word keeps lanes of 8000 and above out.
    if (((word - 14 * kOnes) & ~word & kHighs) != 0) break;
    i += 4;
  }
  while (i < limit && p[i] != u'\r' && p[i] != u'\n') ++i;
  return i;
}
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// ---- TStreamParser --------------------------------------------------------

TStreamParser::TStreamParser(std::unique_ptr<TStream> stream) : stream_(std::move(stream)) {}

TStreamParser::~TStreamParser() = default;

std::size_t TStreamParser::DiscardConsumed() {
  // The unit before the next one stays: a cut that must not split a
  // surrogate pair steps back over it, and the stateful decoders find the end
  // of the last line end through it.
  const std::size_t drop = next_ > 0 ? next_ - 1 : 0;
  if (drop > 0) {
    units_.erase(units_.begin(), units_.begin() + static_cast<std::ptrdiff_t>(drop));
    next_ -= drop;
  }
  return drop;
}

std::size_t TStreamParser::ReadStream(void* buffer, std::size_t count) {
  // A stream may deliver less than asked before its end (a pipe); only a
  // read of nothing is the end.
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t n = stream_->Read(p + total, count - total);
    if (n == 0) break;
    total += n;
  }
  return total;
}

bool TStreamParser::LineBuffered() const {
  if (atEnd_) return true;
  const auto begin = units_.begin() + static_cast<std::ptrdiff_t>(next_);
  return std::find(begin, units_.end(), u'\n') != units_.end();
}

bool TStreamParser::Ensure(std::size_t count) {
  while (units_.size() - next_ < count) {
    if (!Refill()) return false;
  }
  return true;
}

TLineEnd TStreamParser::TakeLineEnd() {
  if (units_[next_++] == u'\n') return leLF;
  // After a CR: LF makes CR LF, CR LF makes CR CR LF; anything else (a CR
  // not followed by LF included) stays for the next line.
  if (!Ensure(1)) return leCR;
  if (units_[next_] == u'\n') {
    ++next_;
    return leCRLF;
  }
  if (units_[next_] != u'\r' || !Ensure(2) || units_[next_ + 1] != u'\n') return leCR;
  next_ += 2;
  return leCRCRLF;
}

template <class TSink>
bool TStreamParser::ReadLineTo(TSink& sink, std::size_t max, TLineEnd& lineEnd) {
  bool ended = false;
  lineEnd = leNone;
  if (max == 0) ended = next_ == units_.size() && !Refill();
  while (sink.Size() < max) {
    if (next_ == units_.size() && !Refill()) {
      ended = true;
      break;
    }
    const std::size_t limit = std::min(units_.size() - next_, max - sink.Size());
    const std::size_t run = RunLength(units_.data() + next_, limit);
    sink.Append(units_.data() + next_, run);
    next_ += run;
    if (run < limit) {
      lineEnd = TakeLineEnd();
      break;
    }
  }
  if (sink.Size() == max && max >= 2 && lineEnd == leNone && IsHighSurrogate(sink.Last()) && Ensure(1) &&
      IsLowSurrogate(units_[next_])) {
    sink.DropLast();
    --next_;
  }
  return !(ended && sink.Size() == 0);
}

bool TStreamParser::ReadLine(char16_t* target, int& count, TLineEnd& lineEnd) {
  struct TArraySink {
    char16_t* target;
    std::size_t size = 0;
    std::size_t Size() const { return size; }
    void Append(const char16_t* units, std::size_t n) {
      std::memcpy(target + size, units, n * sizeof(char16_t));
      size += n;
    }
    char16_t Last() const { return target[size - 1]; }
    void DropLast() { --size; }
  } sink{target};
  const bool result = ReadLineTo(sink, count > 0 ? static_cast<std::size_t>(count) : 0, lineEnd);
  count = static_cast<int>(sink.size);
  return result;
}

bool TStreamParser::ReadLine(std::u16string& line, int maxCount, TLineEnd& lineEnd) {
  struct TStringSink {
    std::u16string& line;
    std::size_t Size() const { return line.size(); }
    void Append(const char16_t* units, std::size_t n) { line.append(units, n); }
    char16_t Last() const { return line.back(); }
    void DropLast() { line.pop_back(); }
  } sink{line};
  line.clear();
  return ReadLineTo(sink, maxCount > 0 ? static_cast<std::size_t>(maxCount) : 0, lineEnd);
}

// ---- TWideStreamParser ----------------------------------------------------

TWideStreamParser::TWideStreamParser(std::unique_ptr<TStream> stream, bool bigEndian)
    : TStreamParser(std::move(stream)), bigEndian_(bigEndian) {
  base_ = stream_->Position();
  Refill();
}

bool TWideStreamParser::Refill() {
  base_ += 2 * static_cast<std::int64_t>(DiscardConsumed());
  const std::size_t kept = units_.size();
  units_.resize(kept + BufferSize);
  const std::size_t got = ReadStream(units_.data() + kept, 2 * BufferSize);
  const std::size_t n = got / 2;
  units_.resize(kept + n);
  // ReadStream fills the buffer unless the input ends, so an odd count is the
  // file's last byte.
  if (got % 2 != 0) malformed_ = true;
  const bool swap = bigEndian_ == (std::endian::native == std::endian::little);
  if (swap) {
    for (std::size_t k = kept; k < units_.size(); ++k) {
      units_[k] = static_cast<char16_t>(units_[k] << 8 | units_[k] >> 8);
    }
  }
  if (n == 0) atEnd_ = true;
  return n > 0;
}

TParserPosition TWideStreamParser::GetPosition() const { return MakePosition(base_, static_cast<std::int64_t>(next_)); }

void TWideStreamParser::SetPosition(TParserPosition position) {
  // Where reading goes on anyway (the loader starting its next chunk), the
  // buffer is kept: seeking would read and swap it all again.
  const TParserPosition here = GetPosition();
  if (PositionOffset(position) + 2 * PositionIndex(position) == PositionOffset(here) + 2 * PositionIndex(here)) return;
  base_ = stream_->Seek(PositionOffset(position) + 2 * PositionIndex(position), TSeekOrigin::Begin);
  units_.clear();
  next_ = 0;
  atEnd_ = false;
  Refill();
}

// ---- TMBCSStreamParser ----------------------------------------------------

TMBCSStreamParser::TMBCSStreamParser(std::unique_ptr<TStream> stream, int codePage)
    : TStreamParser(std::move(stream)), codePage_(codePage), decoder_(CreateTextDecoder(codePage)) {
  bytes_.resize(BufferSize);
  streamPos_ = base_ = stream_->Position();
  Refill();
}

TMBCSStreamParser::~TMBCSStreamParser() = default;

bool TMBCSStreamParser::Refill() {
  const std::size_t dropped = DiscardConsumed();
  offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(dropped));
  // Count from the first unit still held, or from the first byte not yet
  // turned into units, so that offsets stay small.
  const std::int64_t newBase =
      offsets_.empty() ? streamPos_ - static_cast<std::int64_t>(decoder_->Pending()) : base_ + offsets_.front();
  const auto shift = static_cast<std::int32_t>(newBase - base_);
  if (shift != 0) {
    for (std::int32_t& o : offsets_) o -= shift;
  }
  base_ = newBase;
  for (;;) {
    const std::size_t got = ReadStream(bytes_.data(), bytes_.size());
    const std::int64_t pieceStart = streamPos_;
    const std::int64_t heldStart = pieceStart - static_cast<std::int64_t>(decoder_->Pending());
    if (units_.empty()) base_ = heldStart;  // keeps offsets small over pieces that yield nothing
    streamPos_ += static_cast<std::int64_t>(got);
    const std::size_t first = units_.size();
    // Nothing read: the input has ended, and a character still held is
    // finished off as malformed.
    decoder_->Decode(bytes_.data(), got, got == 0, units_, &offsets_);
    const auto pieceOffset = static_cast<std::int32_t>(pieceStart - base_);
    const auto heldOffset = static_cast<std::int32_t>(heldStart - base_);
    for (std::size_t k = first; k < offsets_.size(); ++k) {
      offsets_[k] = offsets_[k] >= 0 ? offsets_[k] + pieceOffset : heldOffset + (-1 - offsets_[k]);
    }
    if (decoder_->Malformed()) malformed_ = true;
    if (got == 0) atEnd_ = true;
    if (units_.size() > first) return true;
    if (got == 0) return false;
    // A piece can yield nothing (only shift sequences, or one held byte);
    // read on.
  }
}

TParserPosition TMBCSStreamParser::GetPosition() const {
  std::int64_t at;
  if (decoder_->Stateful() && next_ > 0 && (units_[next_ - 1] == u'\n' || units_[next_ - 1] == u'\r')) {
    // Start right after the line end, not at the next character: shift
    // sequences between the two must be read again, since a repositioned
    // decoder starts in the initial state. Line ends are one byte in every
    // stateful encoding we convert.
    at = base_ + offsets_[next_ - 1] + 1;
  } else if (next_ < units_.size()) {
    at = base_ + offsets_[next_];
  } else {
    at = streamPos_ - static_cast<std::int64_t>(decoder_->Pending());
  }
  return MakePosition(base_, at - base_);
}

void TMBCSStreamParser::SetPosition(TParserPosition position) {
  // Where reading goes on anyway (the loader starting its next chunk), the
  // buffer is kept: seeking would read and decode it all again. A stateful
  // decoder is always started afresh, so that a chunk read a second time
  // decodes exactly as it did the first.
  const TParserPosition here = GetPosition();
  if (!decoder_->Stateful() &&
      PositionOffset(position) + PositionIndex(position) == PositionOffset(here) + PositionIndex(here))
    return;
  streamPos_ = base_ = stream_->Seek(PositionOffset(position) + PositionIndex(position), TSeekOrigin::Begin);
  decoder_->Reset();
  units_.clear();
  offsets_.clear();
  next_ = 0;
  atEnd_ = false;
  Refill();
}

// ---- TByteStreamParser ----------------------------------------------------

namespace {

// The units of a single-byte page, one per byte, as its decoder gives them.
// False when the page is not one, or when a byte decodes to more than a unit
// or to the first half of a pair (a cut would then have to keep pairs
// together, which the byte reader leaves to the decoder).
bool BuildSingleByteTable(int codePage, std::array<char16_t, 256>& table, bool& anyUndecodable) {
  if (!IsSingleByteCodePage(codePage)) return false;
  std::unique_ptr<TTextDecoder> decoder = CreateTextDecoder(codePage);
  if (decoder->Stateful()) return false;
  std::uint8_t all[256];
  for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
  std::vector<char16_t> units;
  std::vector<std::int32_t> offsets;
  decoder->Decode(all, 256, true, units, &offsets);
  if (units.size() != 256) return false;
  anyUndecodable = false;
  for (std::size_t b = 0; b < 256; ++b) {
    if (offsets[b] != static_cast<std::int32_t>(b)) return false;
    if (units[b] >= 0xD800 && units[b] <= 0xDBFF) return false;
    table[b] = units[b];
    if (units[b] == EscapedByte(static_cast<std::uint8_t>(b))) anyUndecodable = true;
  }
  return true;
}

// The tables, built once per code page: every load of a file asks.
bool SingleByteTable(int codePage, std::array<char16_t, 256>& table, bool& anyUndecodable) {
  struct TTable {
    bool Single = false;
    bool AnyUndecodable = false;
    std::array<char16_t, 256> Table{};
  };
  static std::mutex mutex;
  static std::map<int, TTable> tables;
  std::lock_guard lock(mutex);
  auto it = tables.find(codePage);
  if (it == tables.end()) {
    TTable entry;
    entry.Single = BuildSingleByteTable(codePage, entry.Table, entry.AnyUndecodable);
    it = tables.emplace(codePage, entry).first;
  }
  table = it->second.Table;
  anyUndecodable = it->second.AnyUndecodable;
  return it->second.Single;
}

bool IsUtf8Page(int codePage) { return ResolveCodePage(codePage) == cpUtf8; }

}  // namespace

std::unique_ptr<TByteStreamParser> TByteStreamParser::Create(std::unique_ptr<TStream>& stream, int codePage) {
  std::array<char16_t, 256> table;
  bool undecodable = false;
  if (!IsUtf8Page(codePage) && !SingleByteTable(codePage, table, undecodable)) return nullptr;
  return std::make_unique<TByteStreamParser>(std::move(stream), codePage);
}

TByteStreamParser::TByteStreamParser(std::unique_ptr<TStream> stream, int codePage)
    : TStreamParser(std::move(stream)), utf8_(IsUtf8Page(codePage)) {
  if (utf8_) {
    for (std::size_t b = 0; b < 256; ++b) {
      table_[b] = static_cast<char16_t>(b);
      kinds_[b] = b < 0x80 ? bkNarrow : bkWide;
    }
  } else {
    if (!SingleByteTable(codePage, table_, anyUndecodable_)) throw ECodePageError("Code page fault");
    for (std::size_t b = 0; b < 256; ++b) kinds_[b] = table_[b] == b ? bkNarrow : bkWide;
    for (std::size_t b = 0x0E; b < 0x80; ++b)
      if (kinds_[b] != bkNarrow) asciiNarrow_ = false;
  }
  int lineFeeds = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    if (table_[b] == u'\r') kinds_[b] = bkCR;
    if (table_[b] == u'\n') {
      kinds_[b] = bkLF;
      lineFeed_ = static_cast<int>(b);
      ++lineFeeds;
    }
  }
  if (lineFeeds != 1) lineFeed_ = -1;
  bytes_.reserve(2 * BufferSize);
  checked_ = base_ = stream_->Position();
  Refill();
}

bool TByteStreamParser::Refill() {
  // The bytes of the line being read stay: a narrow line is handed out from
  // the buffer.
  if (start_ > 0) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    base_ += static_cast<std::int64_t>(start_);
    pos_ -= start_;
    start_ = 0;
  }
  const std::size_t kept = bytes_.size();
  bytes_.resize(kept + BufferSize);
  const std::size_t got = ReadStream(bytes_.data() + kept, BufferSize);
  bytes_.resize(kept + got);
  // Undecodable input is noted as the decoder would note it, when the bytes
  // arrive rather than when their line is read.
  if (utf8_) {
    const std::int64_t from = std::max<std::int64_t>(checked_ - base_, 0);
    const auto at = static_cast<std::size_t>(from);
    checked_ = base_ + from +
               static_cast<std::int64_t>(CheckUtf8(bytes_.data() + at, bytes_.size() - at, got == 0, malformed_));
  } else if (anyUndecodable_ && !malformed_) {
    for (std::size_t k = kept; k < bytes_.size(); ++k) {
      if (table_[bytes_[k]] == EscapedByte(bytes_[k])) {
        malformed_ = true;
        break;
      }
    }
  }
  if (got == 0) atEnd_ = true;
  return got > 0;
}

bool TByteStreamParser::EnsureBytes(std::size_t count) {
  while (bytes_.size() - pos_ < count) {
    if (!Refill()) return false;
  }
  return true;
}

TLineEnd TByteStreamParser::TakeLineEnd() {
  if (kinds_[bytes_[pos_++]] == bkLF) return leLF;
  if (!EnsureBytes(1)) return leCR;
  if (kinds_[bytes_[pos_]] == bkLF) {
    ++pos_;
    return leCRLF;
  }
  if (kinds_[bytes_[pos_]] != bkCR || !EnsureBytes(2) || kinds_[bytes_[pos_ + 1]] != bkLF) return leCR;
  pos_ += 2;
  return leCRCRLF;
}

std::size_t TByteStreamParser::NarrowRun(std::size_t from, std::size_t limit) const {
  const std::uint8_t* p = bytes_.data();
  std::size_t i = from;
  for (;;) {
    if (asciiNarrow_) {
      // Eight bytes at a time while all are in 0E-7F: no line end among
      // them, and each is its own unit.
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      while (i + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (((word | (word - 14 * kOnes)) & (0x80 * kOnes)) != 0) break;
        i += 8;
      }
    }
    const std::size_t stop = std::min(limit, i + 8);
    while (i < stop && kinds_[p[i]] == bkNarrow) ++i;
    if (i < stop || i == limit) return i;
  }
}

bool TByteStreamParser::ReadRawLine(TRawLine& line, int maxCount, TLineEnd& lineEnd) {
  lineEnd = leNone;
  line.Narrow = true;
  line.Bytes = nullptr;
  line.Count = 0;
  line.Wide.clear();
  start_ = pos_;
  const std::size_t max = maxCount > 0 ? static_cast<std::size_t>(maxCount) : 0;
  if (max == 0) return pendingLow_ != 0 || pos_ < bytes_.size() || Refill();
  if (pendingLow_ != 0) return ReadWide(line, max, lineEnd);
  // Narrow bytes up to a line end, the maximum or the end of the input.
  std::size_t n = 0;  // bytes of the line so far
  for (;;) {
    const std::size_t limit = std::min(bytes_.size() - start_, max);
    n = NarrowRun(start_ + n, start_ + limit) - start_;
    if (n < limit) {
      const TByteKind kind = kinds_[bytes_[start_ + n]];
      if (kind == bkWide) return ReadWide(line, max, lineEnd);
      pos_ = start_ + n;
      lineEnd = TakeLineEnd();
      break;
    }
    if (n == max) {
      pos_ = start_ + n;
      break;
    }
    if (!Refill()) {
      pos_ = start_ + n;
      if (n == 0) return false;
      break;
    }
  }
  line.Bytes = bytes_.data() + start_;
  line.Count = n;
  return true;
}

bool TByteStreamParser::ReadWide(TRawLine& line, std::size_t max, TLineEnd& lineEnd) {
  line.Narrow = false;
  std::u16string& units = line.Wide;
  std::size_t i = start_;  // the next byte
  if (pendingLow_ != 0) {
    units.push_back(pendingLow_);
    pendingLow_ = 0;
  }
  bool ended = false;
  while (units.size() < max) {
    if (i == bytes_.size()) {
      const std::size_t offset = i - start_;
      const bool more = Refill();
      i = start_ + offset;
      if (!more) {
        ended = true;
        break;
      }
    }
    const std::uint8_t b = bytes_[i];
    const TByteKind kind = kinds_[b];
    if (kind == bkCR || kind == bkLF) {
      pos_ = i;
      lineEnd = TakeLineEnd();
      return true;
    }
    if (!utf8_ || b < 0x80) {
      units.push_back(table_[b]);
      ++i;
      continue;
    }
    TUtf8Step step = DecodeUtf8Step(bytes_.data() + i, bytes_.size() - i);
    if (step.Length == 0) {
      const std::size_t offset = i - start_;
      if (Refill()) {
        i = start_ + offset;
        continue;
      }
      i = start_ + offset;
      // The input ends inside a character: its bytes are escaped one by one.
      step.Length = -1;
    }
    if (step.Length < 0) {
      // Only the first byte: the others of an ill-formed part are trail
      // bytes, each ill-formed on its own, so they come out the same when
      // decoded next (and a cut may fall between them).
      units.push_back(EscapedByte(b));
      ++i;
      continue;
    }
    if (step.CodePoint >= 0x10000) {
      const char32_t v = step.CodePoint - 0x10000;
      const auto high = static_cast<char16_t>(0xD800 + (v >> 10));
      const auto low = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      if (units.size() + 2 > max) {
        // A pair that does not fit goes to the next line whole, unless a
        // line holds a single unit.
        if (max == 1) {
          units.push_back(high);
          pendingLow_ = low;
          pendingStart_ = base_ + static_cast<std::int64_t>(i);
          i += static_cast<std::size_t>(step.Length);
        }
        break;
      }
      units.push_back(high);
      units.push_back(low);
    } else {
      units.push_back(static_cast<char16_t>(step.CodePoint));
    }
    i += static_cast<std::size_t>(step.Length);
  }
  pos_ = i;
  return !(ended && units.empty());
}

bool TByteStreamParser::ReadLine(char16_t* target, int& count, TLineEnd& lineEnd) {
  const bool result = ReadRawLine(scratch_, count, lineEnd);
  if (scratch_.Narrow) {
    for (std::size_t k = 0; k < scratch_.Count; ++k) target[k] = scratch_.Bytes[k];
    count = static_cast<int>(scratch_.Count);
  } else {
    std::memcpy(target, scratch_.Wide.data(), scratch_.Wide.size() * sizeof(char16_t));
    count = static_cast<int>(scratch_.Wide.size());
  }
  return result;
}

bool TByteStreamParser::ReadLine(std::u16string& line, int maxCount, TLineEnd& lineEnd) {
  const bool result = ReadRawLine(scratch_, maxCount, lineEnd);
  if (scratch_.Narrow) {
    line.assign(scratch_.Bytes, scratch_.Bytes + scratch_.Count);
  } else {
    line.swap(scratch_.Wide);
  }
  return result;
}

bool TByteStreamParser::LineBuffered() const {
  if (atEnd_) return true;
  if (lineFeed_ >= 0) return std::memchr(bytes_.data() + pos_, lineFeed_, bytes_.size() - pos_) != nullptr;
  for (std::size_t k = pos_; k < bytes_.size(); ++k)
    if (kinds_[bytes_[k]] == bkLF) return true;
  return false;
}

TParserPosition TByteStreamParser::GetPosition() const {
  return pendingLow_ != 0 ? pendingStart_ : base_ + static_cast<std::int64_t>(pos_);
}

void TByteStreamParser::SetPosition(TParserPosition position) {
  if (position == GetPosition()) return;
  checked_ = base_ = stream_->Seek(position, TSeekOrigin::Begin);
  bytes_.clear();
  start_ = pos_ = 0;
  pendingLow_ = 0;
  atEnd_ = false;
  Refill();
}

std::unique_ptr<TStreamParser> CreateStreamParser(std::unique_ptr<TStream> stream, int codePage) {
  if (codePage == cpUtf16LE || codePage == cpUtf16BE) {
    return std::make_unique<TWideStreamParser>(std::move(stream), codePage == cpUtf16BE);
  }
  return std::make_unique<TMBCSStreamParser>(std::move(stream), codePage);
}

}  // namespace xr
