// Classified lines as a reader hands them to the line store: the line record,
// the importance of its characters, the classification state a reader resumes
// from, and TLineReader, the side of a rule set that the line store reads
// through. Rule sets (rules/) implement the reader; the line store and the
// comparison only know it by this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace xr {

// A classified line as the reader hands it to the line store: a 12-byte
// header followed by the important characters and then the layout. The layout
// is the whole line with each run of important characters replaced by the two
// units 0xFFFF and the run's length.
struct TLineRecord {
  std::uint32_t LineNumber;  // 1-based place of the line in its input
  std::uint8_t Flags;
  std::uint8_t LineEnd;
  std::uint16_t ImportantLength;
  std::uint16_t LayoutLength;
  std::uint16_t Reserved;

  char16_t* Important() { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* Important() const { return reinterpret_cast<const char16_t*>(this + 1); }
  char16_t* Layout() { return Important() + ImportantLength; }
  const char16_t* Layout() const { return Important() + ImportantLength; }
  std::size_t ByteSize() const { return sizeof(TLineRecord) + 2u * (ImportantLength + LayoutLength); }
};
static_assert(sizeof(TLineRecord) == 12, "the line record header is 12 bytes");

struct TLineRecordDeleter {
  void operator()(TLineRecord* record) const { ::operator delete(record); }
};
using TLineRecordPtr = std::unique_ptr<TLineRecord, TLineRecordDeleter>;
// Allocates a record with room for the given lengths; the header is zeroed
// but for the two lengths.
TLineRecordPtr AllocateLineRecord(std::uint16_t importantLength, std::uint16_t layoutLength);

// The bytes a record with these lengths takes, rounded up so that a record
// placed right after it is aligned.
constexpr std::size_t LineRecordBytes(std::uint16_t importantLength, std::uint16_t layoutLength) {
  constexpr std::size_t align = alignof(TLineRecord);
  const std::size_t size = sizeof(TLineRecord) + 2u * (std::size_t{importantLength} + layoutLength);
  return (size + align - 1) / align * align;
}

// Where a reader builds the record of each line it reads: it asks for room
// once per line and writes the record there. A line store gives the room of
// the chunk the line belongs to, so the record is made where it will be
// kept, with no allocation of its own.
class TRecordRoom {
 public:
  virtual ~TRecordRoom() = default;
  // Room for a record with the given lengths, its header zeroed but for the
  // two lengths. Valid until the room goes, or, for a room that says so,
  // until the next Place.
  virtual TLineRecord* Place(std::uint16_t importantLength, std::uint16_t layoutLength) = 0;

 protected:
  static TLineRecord* Begin(void* at, std::uint16_t importantLength, std::uint16_t layoutLength) {
    auto* record = static_cast<TLineRecord*>(at);
    std::memset(record, 0, sizeof(TLineRecord));
    record->ImportantLength = importantLength;
    record->LayoutLength = layoutLength;
    return record;
  }
};

// Each record on its own (AllocateLineRecord), owned by the pointer given.
class TOwnRecordRoom final : public TRecordRoom {
 public:
  explicit TOwnRecordRoom(TLineRecordPtr& owner) : owner_(owner) {}
  TLineRecord* Place(std::uint16_t importantLength, std::uint16_t layoutLength) override {
    owner_ = AllocateLineRecord(importantLength, layoutLength);
    return owner_.get();
  }

 private:
  TLineRecordPtr& owner_;
};

// One record's room, used again for every line: for a reader that is done
// with a record before it reads the next (only the line's facts are kept).
// It grows to the longest line met and is then never allocated again.
class TScratchRecordRoom final : public TRecordRoom {
 public:
  TLineRecord* Place(std::uint16_t importantLength, std::uint16_t layoutLength) override;

 private:
  std::unique_ptr<std::byte[]> room_;
  std::size_t capacity_ = 0;
};

// How a character of a line counts for the comparison.
enum TImportance : std::uint8_t { imUnclassified = 0, imImportant = 1, imUnimportant = 2 };

// The classification state that lets a reader resume at a chunk boundary.
struct TClassifyState {
  std::uint8_t Bytes[16];
};

// What the line store reads through. Opening the input (BeginLoad) is the
// owner's business, not the store's: the store only positions, reads and ends.
class TLineReader {
 public:
  virtual ~TLineReader() = default;

  virtual std::int64_t GetPosition() = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual TClassifyState SaveState() const = 0;
  virtual void RestoreState(const TClassifyState& state) = 0;
  virtual bool IsClosed() const = 0;
  // The next classified line; false at the end of the input. Its record is
  // built in room (one Place per line returned) and record points to it.
  // With allocate, maxWidth is raised to the line's width and hash and
  // weight are computed; without, hash is 0 and weight 10.
  virtual bool ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                        bool allocate) = 0;
  // The same with a record of its own, which record then owns.
  bool ReadLine(TLineRecordPtr& record, int& maxWidth, int& weight, std::uint32_t& hash, bool allocate) {
    TOwnRecordRoom room(record);
    TLineRecord* read = nullptr;
    return ReadLine(room, read, maxWidth, weight, hash, allocate);
  }
  virtual void EndLoad() = 0;
  // The next ReadLine will not wait for the input (its line is read into
  // memory already, or the input has ended). The store then reads on before
  // it shows the lines read; a reader that cannot tell says false, and each
  // line is shown as soon as it is read.
  virtual bool NextLineBuffered() const { return false; }

  // How the records read compare: whether important text ignores letter
  // case, and whether a line without important text is unimportant.
  virtual bool GetIgnoreCase() const { return true; }
  virtual bool GetBlankLinesUnimportant() const { return true; }

  // --- One input read by two threads. A reader that can find a line start
  // from any byte of a seekable input offers a second reader of that input,
  // which reads a later part of it on another thread. The defaults say it
  // cannot; such a reader is read by one thread only.

  // The input's size in bytes when part readers can be opened, else -1.
  virtual std::int64_t SplitSize() { return -1; }
  // Where the next line begins, as a byte offset into the input, which
  // SetPosition takes as a position. Only for a reader that can be split.
  virtual std::int64_t InputOffset() { return -1; }
  // A second reader of the same input, positioned at the first line that
  // begins at or after byte offset, in the state of a line start that nothing
  // before it carries into (no multi-line region open, no page heading to
  // come). Its records are numbered as if that line were the first. Null
  // when no line begins there or the input cannot be split.
  virtual std::unique_ptr<TLineReader> OpenPartReader(std::int64_t /*offset*/) { return nullptr; }
  // Whether reading on from state a classifies every following line as
  // reading on from state b does, line numbers aside.
  virtual bool SameClassification(const TClassifyState& a, const TClassifyState& b) const {
    return std::memcmp(a.Bytes, b.Bytes, sizeof a.Bytes) == 0;
  }
  // Takes over what part, a part reader whose lines were kept, learned about
  // the input while it read them (line ends, undecodable bytes).
  virtual void JoinPart(TLineReader& /*part*/) {}
};

}  // namespace xr
