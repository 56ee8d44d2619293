// The decoders: they turn a file's bytes into UTF-16 lines. TWideStreamParser
// reads UTF-16 files, TMBCSStreamParser every other code page (single-byte,
// double-byte, UTF-8 and the rest). A rule set creates one per loaded file and
// asks it for one raw line at a time.
//
// Both keep a buffer of decoded units in front of the stream and find line
// ends in it; characters and the line ends CR LF and CR CR LF are never torn
// apart by the edges of that buffer. A line longer than the caller's maximum
// is cut; the rest comes with the next call. A position taken between two
// lines lets a reader come back later and read the same lines again (the line
// store re-reads chunks it has dropped from memory).
//
// Lengths count UTF-16 units. A cut never separates the two halves of a
// surrogate pair unless the maximum is a single unit.
//
// TByteStreamParser reads UTF-8 and the single-byte pages without decoding
// ahead: it finds line ends in the bytes and hands out a line as its bytes
// where each of them is the unit it decodes to (ASCII, and in a single-byte
// page whatever its table maps to itself), decoding only the other lines. It
// gives exactly the lines, line ends and cuts of TMBCSStreamParser.
//
// Not thread-safe: one reader at a time, as the line store's loader does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xr {

class TStream;
class TTextDecoder;

// How a line ended.
enum TLineEnd : std::uint8_t {
  leNone = 0,  // cut at the maximum length, or the end of the input
  leCRLF = 1,
  leLF = 2,
  leCR = 3,
  leCRCRLF = 4,
};

// An input position: the low 48 bits the stream offset of a buffer's start,
// the high 16 bits the index of the next unit in it (UTF-16 units for the
// wide decoder, bytes for the other). Only the sum matters when it is given
// back, so callers treat it as opaque.
using TParserPosition = std::int64_t;

class TStreamParser {
 public:
  // Units decoded from the stream per refill: 16384 UTF-16 units (32 KiB) for
  // the wide decoder, 16384 bytes for the other.
  static constexpr std::size_t BufferSize = 16384;

  virtual ~TStreamParser();
  TStreamParser(const TStreamParser&) = delete;
  TStreamParser& operator=(const TStreamParser&) = delete;

  // Where the next line begins.
  virtual TParserPosition GetPosition() const = 0;
  // Continues from a position that GetPosition gave for the same stream.
  virtual void SetPosition(TParserPosition position) = 0;
  // Reads the next line into target: on entry count is the most units wanted
  // (at least 1), on return the number stored. lineEnd tells how the line
  // ended; a line cut at the maximum has none, and when the cut falls just
  // before a line end, the next call returns an empty line with it. Returns
  // false only when nothing was read because the input has ended.
  virtual bool ReadLine(char16_t* target, int& count, TLineEnd& lineEnd);
  // The same into a string, which holds just the line afterwards.
  virtual bool ReadLine(std::u16string& line, int maxCount, TLineEnd& lineEnd);

  // The last attempt to read more input found nothing.
  bool AtEnd() const { return atEnd_; }
  // The next line ends inside the units already decoded (or the input has
  // ended), so reading it does not wait for the stream.
  virtual bool LineBuffered() const;
  // Some input could not be decoded (it was kept as escaped bytes,
  // textConvert.h), or a UTF-16 file ended in an odd byte.
  bool Malformed() const { return malformed_; }

 protected:
  explicit TStreamParser(std::unique_ptr<TStream> stream);

  // Drops the units before the next one (keeping the one just before it) and
  // decodes more input behind what is left. Returns false, having added
  // nothing, when the input has ended.
  virtual bool Refill() = 0;

  // Removes the consumed units but the last one; returns how many went.
  std::size_t DiscardConsumed();
  // Reads until count bytes are in or the stream has no more.
  std::size_t ReadStream(void* buffer, std::size_t count);

  std::unique_ptr<TStream> stream_;
  std::vector<char16_t> units_;
  std::size_t next_ = 0;  // index in units_ of the next unit to hand out
  bool atEnd_ = false;
  bool malformed_ = false;

 private:
  bool Ensure(std::size_t count);
  TLineEnd TakeLineEnd();
  // The line reading of both ReadLine forms; TSink takes the line's units.
  template <class TSink>
  bool ReadLineTo(TSink& sink, std::size_t max, TLineEnd& lineEnd);
};

// UTF-16 in either byte order. A last odd byte is dropped (and noted as
// malformed); surrogates are passed on as they are.
class TWideStreamParser final : public TStreamParser {
 public:
  // Takes the stream and starts at its current position.
  TWideStreamParser(std::unique_ptr<TStream> stream, bool bigEndian);

  TParserPosition GetPosition() const override;
  void SetPosition(TParserPosition position) override;
  bool BigEndian() const { return bigEndian_; }

 protected:
  bool Refill() override;

 private:
  bool bigEndian_;
  std::int64_t base_ = 0;  // stream offset of units_[0]
};

// Every other code page, through the converters of textConvert.h. ANSI (0)
// and DOS/OEM (1) mean what they mean on this system. Raises ECodePageError
// "Code page fault" for a code page that cannot be converted.
class TMBCSStreamParser final : public TStreamParser {
 public:
  // Takes the stream and starts at its current position.
  TMBCSStreamParser(std::unique_ptr<TStream> stream, int codePage);
  ~TMBCSStreamParser() override;

  TParserPosition GetPosition() const override;
  void SetPosition(TParserPosition position) override;
  int CodePage() const { return codePage_; }

 protected:
  bool Refill() override;

 private:
  int codePage_;
  std::unique_ptr<TTextDecoder> decoder_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::int32_t> offsets_;  // per unit: where its character begins, from base_
  std::int64_t base_ = 0;              // stream offset that offsets_ count from
  std::int64_t streamPos_ = 0;         // stream offset of the next byte to read
};

// A line as TByteStreamParser hands it out.
struct TRawLine {
  // Every byte of the line is the unit it decodes to: the line is Bytes[0,
  // Count), valid until the parser reads again. Otherwise the line is Wide.
  bool Narrow = true;
  const std::uint8_t* Bytes = nullptr;
  std::size_t Count = 0;
  std::u16string Wide;
};

// UTF-8 and the single-byte code pages, read line by line from the bytes.
class TByteStreamParser final : public TStreamParser {
 public:
  // A parser for the code page when it is UTF-8 (ANSI included where it
  // stands for UTF-8) or a single-byte page; then it takes the stream and
  // starts at its current position. Otherwise nullptr, and the stream stays
  // with the caller.
  static std::unique_ptr<TByteStreamParser> Create(std::unique_ptr<TStream>& stream, int codePage);
  // Use Create: raises ECodePageError "Code page fault" for a page it cannot
  // read.
  TByteStreamParser(std::unique_ptr<TStream> stream, int codePage);

  // Reads the next line as TStreamParser::ReadLine does (maxCount counts
  // UTF-16 units), as bytes where it can.
  bool ReadRawLine(TRawLine& line, int maxCount, TLineEnd& lineEnd);

  bool ReadLine(char16_t* target, int& count, TLineEnd& lineEnd) override;
  bool ReadLine(std::u16string& line, int maxCount, TLineEnd& lineEnd) override;
  bool LineBuffered() const override;
  TParserPosition GetPosition() const override;
  void SetPosition(TParserPosition position) override;
  bool Utf8() const { return utf8_; }

 protected:
  bool Refill() override;

 private:
  // What a byte is to the line reader.
  enum TByteKind : std::uint8_t { bkNarrow, bkWide, bkCR, bkLF };

  bool EnsureBytes(std::size_t count);
  TLineEnd TakeLineEnd();
  // Index after the narrow bytes of bytes_[from, limit).
  std::size_t NarrowRun(std::size_t from, std::size_t limit) const;
  bool ReadWide(TRawLine& line, std::size_t max, TLineEnd& lineEnd);

  bool utf8_;
  bool asciiNarrow_ = true;      // 0E-7F all decode to themselves
  bool anyUndecodable_ = false;  // some byte of the single-byte page is escaped
  int lineFeed_ = -1;            // the one byte that is a line feed, if one is
  std::array<char16_t, 256> table_{};
  std::array<TByteKind, 256> kinds_{};
  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;          // index in bytes_ of the line being read
  std::size_t pos_ = 0;            // index in bytes_ of the next byte
  std::int64_t base_ = 0;          // stream offset of bytes_[0]
  std::int64_t checked_ = 0;       // stream offset up to which UTF-8 has been checked
  char16_t pendingLow_ = 0;        // second half of a pair cut at a maximum of 1
  std::int64_t pendingStart_ = 0;  // stream offset of that pair's character
  TRawLine scratch_;
};

// The decoder for a code page: the wide one for 1200 and 1201, else the other.
std::unique_ptr<TStreamParser> CreateStreamParser(std::unique_ptr<TStream> stream, int codePage);

}  // namespace xr
