// Loading and saving text with free-form rules: choosing the code page,
// decoding, classifying every line into important and unimportant text, and
// encoding the saved text.
#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <type_traits>

#include "entries/entBase.h"
#include "entries/entStreams.h"
#include "platform/xrRegExpr.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleFreeFormIO.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"

namespace xr {
namespace {

// The longest line a reader is asked for. ReadLine clamps MaxLineLength into 1..8192, and the line
// buffers are reserved one unit beyond it.
constexpr int kLongestLine = 8192;
// How many leading bytes BeginLoad inspects for a byte-order mark or for the encoding the bytes
// suggest.
constexpr std::size_t kSampleSize = 4096;
// WriteLine hands encoded text to the output once this many bytes have gathered.
constexpr std::size_t kWriteBufferSize = 16384;
// A configured code page of this value makes BeginLoad ask the user, or use 0 when not
// interactive. BeginSave of never-loaded text also uses 0 for it.
constexpr int kAskForCodePage = 65535;
// Marks an important run in a line's layout; the unit after it holds the run's length.
constexpr char16_t kRunMark = 0xFFFF;

// Lead bytes C0-DF, E0-EF, F0-F7, F8-FB and FC-FD begin sequences of 2 to 6
// bytes; 0 for a byte that begins none.
int SequenceLength(std::uint8_t b) {
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  if (b >= 0xF8 && b <= 0xFB) return 5;
  if (b >= 0xFC && b <= 0xFD) return 6;
  return 0;
}

// True when the sample reads as UTF-8 with at least one multi-byte sequence.
// A sequence cut by the end of the sample is not held against it.
bool LooksLikeUtf8(const std::uint8_t* s, std::size_t n) {
  if (n == 0) return false;
  // The end is trimmed first: walking back over continuation bytes to a lead byte, a sequence that
  // does not fit in the sample is left out of the check. A sample ending in E2 82 has its lead at
  // n-2 and needs 3 bytes, so stop = n-2 and those two bytes are ignored.
  std::size_t stop = n;
  for (std::size_t i = n; i-- > 0;) {
    if (s[i] < 0x80) {
      stop = i + 1;
      break;
    }
    // Seven or more trailing bytes of 0x80 and above, or an FE or FF byte, cannot be UTF-8.
    if (n - 1 - i >= 6 || s[i] == 0xFE || s[i] == 0xFF) return false;
    if (const int length = SequenceLength(s[i]); length != 0) {
      stop = i + static_cast<std::size_t>(length) <= n ? i + static_cast<std::size_t>(length) : i;
      break;
    }
    // Reaching the start with only continuation bytes rejects the sample.
    if (i == 0) return false;
  }
  bool multiByte = false;
  for (std::size_t i = 0; i < stop;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = SequenceLength(s[i]);
    // Each lead byte needs its full sequence before stop, and each following byte must lie in
    // 80..BF.
    if (length == 0 || i + static_cast<std::size_t>(length) > stop) return false;
    for (int k = 1; k < length; ++k)
      if (s[i + static_cast<std::size_t>(k)] < 0x80 || s[i + static_cast<std::size_t>(k)] > 0xBF) return false;
    multiByte = true;
    i += static_cast<std::size_t>(length);
  }
  // Pure ASCII gives false, which leaves the fallback code page in force.
  return multiByte;
}

// The code page a sample's bytes suggest, or fallback; bomLength receives the
// length of a byte-order mark.
int DetectCodePage(const std::uint8_t* s, std::size_t n, int fallback, std::size_t& bomLength) {
  bomLength = 0;
  // Samples of two bytes or fewer are never examined and keep the fallback.
  if (n <= 2) return fallback;
  if (s[0] == 0xFF && s[1] == 0xFE) {
    bomLength = 2;
    return cpUtf16LE;
  }
  if (s[0] == 0xFE && s[1] == 0xFF) {
    bomLength = 2;
    return cpUtf16BE;
  }
  if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
    bomLength = 3;
    return cpUtf8;
  }
  // Without a mark, zero bytes are counted at even and at odd offsets; e and o are the share of
  // each half that is zero. ASCII stored as UTF-16LE, 'A',0,'B',0, has a zero at every odd offset:
  // o = 1 and e = 0, so it reads as UTF-16LE.
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] == 0) ++(i % 2 == 0 ? even : odd);
  const double e = 2.0 * static_cast<double>(even) / static_cast<double>(n);
  const double o = 2.0 * static_cast<double>(odd) / static_cast<double>(n);
  if (e < 0.02 && o > 0.6) return cpUtf16LE;
  if (e > 0.6 && o < 0.02) return cpUtf16BE;
  if (LooksLikeUtf8(s, n)) return cpUtf8;
  return fallback;
}

// A tab counts as white space only when tabs have a width.
bool IsSpace(char16_t c, int tabWidth) { return c == u' ' || (c == u'\t' && tabWidth != 0); }

// On little-endian machines the units' memory already holds their little-endian bytes. Elsewhere
// each unit is fed low byte first, so both paths give the same checksum.
std::uint32_t Crc32OfUnits(const char16_t* units, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    return libdeflate_crc32(0, units, count * 2);
  } else {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(units[i] & 0xFF),
                                      static_cast<unsigned char>(units[i] >> 8)};
      crc = libdeflate_crc32(crc, bytes, 2);
    }
    return crc;
  }
}

}  // namespace

// A file without any line end gets the platform's own when lines are added.
int TFreeForm1Rules::GetLineEndKind() const {
  // 0 means no line end has been seen yet.
  const int kind = io_ ? io_->FileLineEnd.load() : 0;
  return kind != 0 ? kind : leLF;
}

bool TFreeForm1Rules::MixedLineEnds() const { return io_ && io_->MixedLineEnds; }

// Before any load or save, the configured code page.
int TFreeForm1Rules::LoadedCodePage() const { return io_ ? io_->CodePage : CodePage; }

bool TFreeForm1Rules::ReadsBytes() const { return io_ && io_->Bytes != nullptr; }

bool TFreeForm1Rules::HadByteOrderMark() const { return io_ && io_->HadBom; }

// Creates the working state when there is none, so BeginSave finds it and keeps this code page
// instead of the configured one.
void TFreeForm1Rules::SetSaveCodePage(int codePage) {
  if (!io_) io_ = std::make_unique<TFreeForm1Loader>();
  io_->CodePage = codePage;
}

std::int64_t TFreeForm1Rules::GetPosition() { return io_ && io_->Parser ? io_->Parser->GetPosition() : 0; }

void TFreeForm1Rules::SetPosition(std::int64_t position) {
  if (io_ && io_->Parser) io_->Parser->SetPosition(position);
}

TClassifyState TFreeForm1Rules::SaveState() const {
  TClassifyState block{};
  // The classification state is copied byte for byte into the opaque block; RestoreState copies it
  // back to resume from that point.
  if (io_) std::memcpy(block.Bytes, &io_->State, sizeof block.Bytes);
  return block;
}

void TFreeForm1Rules::RestoreState(const TClassifyState& state) {
  if (io_) std::memcpy(&io_->State, state.Bytes, sizeof state.Bytes);
}

int TFreeForm1Rules::GetLoadErrors() const { return io_ ? io_->LoadErrors : 0; }

bool TFreeForm1Rules::IsClosed() const { return !io_ || !io_->Parser; }

int TFreeForm1Rules::BeginLoad(TEntry& entry, bool interactive) {
  // Each load starts with fresh working state, dropping whatever an earlier load or save left.
  io_ = std::make_unique<TFreeForm1Loader>();
  TFreeForm1Loader& io = *io_;
  std::unique_ptr<TStream> input;
  try {
    input = OpenInput(entry);
  } catch (const std::exception& error) {
    // LoadErrors value 1 records that the input could not be opened; ReadLine adds 4 for malformed
    // text.
    io.LoadErrors |= 1;
    if (!interactive) throw;
    // The user sees why, and the file is compared as empty.
    Ui().ErrorBox(error.what());
    input = std::make_unique<TMemoryStream>();
  } catch (...) {
    io.LoadErrors |= 1;
    throw;
  }

  // Look at the start of the input for a byte-order mark or for what the
  // bytes themselves say.
  int codePage = CodePage;
  // The sample is read from the current position, and the stream is set back there past any
  // byte-order mark, so decoding begins at the first character.
  const std::int64_t start = input->Position();
  std::vector<std::uint8_t> sample(kSampleSize);
  sample.resize(input->Read(sample.data(), sample.size()));
  std::size_t bomLength = 0;
  codePage = DetectCodePage(sample.data(), sample.size(), codePage, bomLength);
  io.HadBom = bomLength != 0;
  input->SetPosition(start + static_cast<std::int64_t>(bomLength));

  if (codePage == kAskForCodePage) codePage = interactive ? Ui().SelectCodePage(entry.GetDisplayName()) : 0;
  // A code page the platform cannot use falls back to 0 after a warning when interactive.
  // Otherwise, or when 0 is unusable too, loading fails.
  if (codePage != cpUtf16LE && codePage != cpUtf16BE && codePage != cpUtf8 && !IsValidCodePage(codePage)) {
    if (!interactive || !IsValidCodePage(0)) throw ECodePageError("Code page fault");
    Ui().Beep();
    Ui().ErrorBox("Code Page " + std::to_string(CodePage) + " not available.\nUsing system default instead.");
    codePage = 0;
  }
  io.CodePage = codePage;
  io.File = dynamic_cast<TXRFileStream*>(input.get());
  // The byte reader is tried first; where Create gives nothing for this code page, the decoding
  // parser reads the input instead.
  if (ReadFromBytes) {
    if (auto bytes = TByteStreamParser::Create(input, codePage)) {
      io.Bytes = bytes.get();
      io.Parser = std::move(bytes);
    }
  }
  if (!io.Parser) io.Parser = CreateStreamParser(std::move(input), codePage);

  // Classifiers are sorted by kind for the line loop. Each delimiter's first character sits in
  // FirstChars at the delimiter's own index in Delimiters, so a find in FirstChars yields that
  // index. AsciiFirst lets the loop skip ASCII characters that start no delimiter. Delimiters with
  // empty start text and expressions with no compiled expression are left out. Of several
  // page-heading classifiers, the last one wins.
  for (const auto& classifier : Classifiers) {
    if (const auto* d = dynamic_cast<const TDelimiterClassification*>(classifier.get())) {
      if (!d->StartText.empty()) {
        io.Delimiters.push_back(d);
        io.FirstChars.push_back(d->StartText.front());
        if (d->StartText.front() < 128) io.AsciiFirst[d->StartText.front()] = true;
      }
    } else if (const auto* c = dynamic_cast<const TColumnClassification*>(classifier.get())) {
      io.Columns.push_back(c);
    } else if (const auto* r = dynamic_cast<const TRegExpClassification*>(classifier.get())) {
      if (r->Expression() != nullptr) io.Expressions.push_back(r);
    } else if (const auto* h = dynamic_cast<const TPageHeadingClassification*>(classifier.get())) {
      io.HeadingLines = h->LineCount;
    }
  }
  // Every load starts its classification state from the same initial values, carrying the heading
  // line count.
  io.State = TStateBlock{1, -1, io.HeadingLines, 0, {}};
  // Reserved to the longest line plus one, so reading any line does not grow them.
  io.Line.reserve(kLongestLine + 1);
  io.Classes.reserve(kLongestLine + 1);
  return codePage;
}

void TFreeForm1Rules::EndLoad() {
  if (!io_) return;
  // The code page, the byte-order mark and the line ends stay known for
  // saving; the input and the buffers go.
  io_->Parser.reset();
  io_->Bytes = nullptr;
  io_->Raw = TRawLine{};
  io_->File = nullptr;
  io_->Delimiters.clear();
  io_->FirstChars.clear();
  io_->AsciiFirst = {};
  io_->Columns.clear();
  io_->Expressions.clear();
  // Swapping with empty containers releases their memory, which clear alone would keep.
  for (std::u16string* buffer : {&io_->Line, &io_->Upper, &io_->Subject}) std::u16string().swap(*buffer);
  std::vector<TFreeForm1Loader::TRun>().swap(io_->Runs);
  std::vector<std::uint8_t>().swap(io_->Classes);
}

bool TFreeForm1Rules::NextLineBuffered() const {
  // A line is ready without reading when the end is already known or the parser holds one.
  return io_ && io_->Parser && (io_->State.AtEnd != 0 || io_->Parser->LineBuffered());
}

namespace {

// Marks [from, to) with a class.
void Mark(std::vector<std::uint8_t>& classes, std::size_t from, std::size_t to, std::uint8_t importance) {
  std::fill(classes.begin() + static_cast<std::ptrdiff_t>(from), classes.begin() + static_cast<std::ptrdiff_t>(to),
            importance);
}

template <class TChar>
bool MatchesAt(std::span<const TChar> line, std::size_t at, const std::u16string& text) {
  // False when the text would run past the line's end; bytes compare with UTF-16 units by value.
  return at + text.size() <= line.size() &&
         std::equal(text.begin(), text.end(), line.begin() + static_cast<std::ptrdiff_t>(at));
}

// Appends units; bytes are widened one to one.
template <class TChar>
void AppendUnits(std::u16string& target, const TChar* units, std::size_t count) {
  if constexpr (std::is_same_v<TChar, char16_t>) {
    target.append(units, count);
  } else {
    const std::size_t at = target.size();
    target.resize(at + count);
    char16_t* out = target.data() + at;
    for (std::size_t k = 0; k < count; ++k) out[k] = units[k];
  }
}

// The end of the run of classes equal to classes[from], eight at a time.
// Every class is important or unimportant by now, so a run of equal classes
// is a run of important text or of other text.
std::size_t RunEnd(const std::uint8_t* classes, std::size_t from, std::size_t count) {
  // Eight classes are compared at once: the pattern repeats c in every byte, and the lowest set
  // bit of the XOR lies in the first differing byte. With classes from j of c,c,c,x, the
  // difference starts in byte 3, countr_zero gives 24..31, and /8 returns j+3. The tail, and
  // big-endian machines, compare one class at a time.
  const std::uint8_t c = classes[from];
  std::size_t j = from + 1;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pattern = 0x0101010101010101ull * c;
    while (j + 8 <= count) {
      std::uint64_t word;
      std::memcpy(&word, classes + j, 8);
      if (const std::uint64_t differ = word ^ pattern; differ != 0)
        return j + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
      j += 8;
    }
  }
  while (j < count && classes[j] == c) ++j;
  return j;
}

// The tabs of a line, counted a block at a time in byte-wide lanes: counted
// straight into a size_t, every unit is widened to 64 bits first, which
// costs several times the comparison.
template <class TChar>
std::size_t CountTabs(std::span<const TChar> line) {
  std::size_t tabs = 0;
  for (std::size_t i = 0; i < line.size();) {
    // A block holds at most 255 units, so its 8-bit count cannot wrap before it is added to the
    // total.
    const std::size_t end = std::min(line.size(), i + 255);
    std::uint8_t block = 0;
    for (; i < end; ++i) block = static_cast<std::uint8_t>(block + (line[i] == TChar{'\t'} ? 1 : 0));
    tabs += block;
  }
  return tabs;
}

// Copies units; bytes are widened one to one.
template <class TChar>
void CopyUnits(char16_t* target, const TChar* units, std::size_t count) {
  if constexpr (std::is_same_v<TChar, char16_t>) {
    std::memcpy(target, units, count * sizeof(char16_t));
  } else {
    for (std::size_t k = 0; k < count; ++k) target[k] = units[k];
  }
}

// The text a regular expression looks at: NUL cannot be matched, so it
// stands in as U+F000.
template <class TChar>
void MakeSubject(std::u16string& subject, std::span<const TChar> line) {
  subject.clear();
  AppendUnits(subject, line.data(), line.size());
  std::replace(subject.begin(), subject.end(), u'\0', u'\uF000');
}

}  // namespace

bool TFreeForm1Rules::ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                               bool allocate) {
  // Works only between BeginLoad and EndLoad; once the end is seen, every call returns false.
  if (!io_ || !io_->Parser) return false;
  TFreeForm1Loader& io = *io_;
  TStateBlock& state = io.State;
  if (state.AtEnd) return false;

  // 1-3: the next raw line: its bytes where they are its characters, else
  // its decoded text.
  const int maxLength = std::clamp(MaxLineLength, 1, kLongestLine);
  TLineEnd lineEnd = leNone;
  if (io.Bytes != nullptr) {
    if (!io.Bytes->ReadRawLine(io.Raw, maxLength, lineEnd)) {
      state.AtEnd = 1;
      return false;
    }
    if (io.Parser->Malformed()) io.LoadErrors |= 4;
    // Narrow raw lines are classified from their bytes. Wide ones are swapped into Line, which
    // reuses both buffers instead of copying.
    if (io.Raw.Narrow) {
      return ClassifyLine(std::span<const std::uint8_t>(io.Raw.Bytes, io.Raw.Count), lineEnd, room, record, maxWidth,
                          weight, hash, allocate);
    }
    io.Line.swap(io.Raw.Wide);
  } else {
    if (!io.Parser->ReadLine(io.Line, maxLength, lineEnd)) {
      state.AtEnd = 1;
      return false;
    }
    if (io.Parser->Malformed()) io.LoadErrors |= 4;
  }
  return ClassifyLine(std::span<const char16_t>(io.Line), lineEnd, room, record, maxWidth, weight, hash, allocate);
}

template <class TChar>
bool TFreeForm1Rules::ClassifyLine(std::span<const TChar> line, TLineEnd lineEnd, TRecordRoom& room,
                                   TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                                   bool allocate) {
  TFreeForm1Loader& io = *io_;
  TStateBlock& state = io.State;
  // No characters and no line end means the input is exhausted.
  if (line.empty() && lineEnd == leNone) {
    state.AtEnd = 1;
    return false;
  }

  // 4: the file's line ending.
  if (lineEnd != leNone) {
    // The first line end seen becomes the file's, and any later different one sets MixedLineEnds.
    // Lines without an end, such as an unterminated last line, take no part.
    if (io.FileLineEnd == 0)
      io.FileLineEnd = lineEnd;
    else if (io.FileLineEnd != lineEnd && !io.MixedLineEnds)
      io.MixedLineEnds = true;
  }

  // 5: Ctrl+Z ends the file.
  if (CtrlZ) {
    // Text from the Ctrl+Z on is dropped together with the line end, and the file ends after this
    // line. A line that is empty up to the Ctrl+Z produces no record.
    if (const auto eof = std::find(line.begin(), line.end(), TChar{26}); eof != line.end()) {
      line = line.first(static_cast<std::size_t>(eof - line.begin()));
      lineEnd = leNone;
      state.AtEnd = 1;
      if (line.empty()) return false;
    }
  }

  // 6: classify.
  const std::size_t n = line.size();
  std::vector<std::uint8_t>& classes = io.Classes;
  // Classifiers run in a fixed order. Delimiters go first, then white space, which only marks what
  // is still unclassified, then expressions and columns, which overwrite earlier marks. Whatever
  // stays unclassified takes the default.
  classes.assign(n, imUnclassified);
  // The HeadingLines lines after a line containing a form feed are wholly unimportant. The
  // form-feed line itself is classified normally.
  if (state.HeadingsToCome > 0) {
    Mark(classes, 0, n, imUnimportant);
    --state.HeadingsToCome;
  } else if (n != 0) {
    ClassifyDelimiters(line, classes);
    ClassifyWhitespace(line, classes);
    ClassifyExpressions(line, classes);
    ClassifyColumns(line, classes);
    const std::uint8_t byDefault = DefaultIgnore ? imUnimportant : imImportant;
    for (auto& c : classes) c = c == imUnclassified ? byDefault : c;
    if (io.HeadingLines > 0 && std::find(line.begin(), line.end(), TChar{12}) != line.end())
      state.HeadingsToCome = io.HeadingLines;
  }

  // 7: the runs of important and other text, which make the important text
  // and the layout.
  io.Runs.clear();
  std::size_t importantLength = 0, layoutLength = 0;
  // Take 'a  b' with embedded white space unimportant. Its classes are I,U,U,I, giving runs
  // (0,1,I), (1,2,U) and (3,1,I). The important text is 'ab', 2 units. The layout is 2+2+2 = 6
  // units: mark, 1, two spaces, mark, 1.
  for (std::size_t i = 0; i < n;) {
    const bool important = classes[i] == imImportant;
    const std::size_t j = RunEnd(classes.data(), i, n);
    io.Runs.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j - i), important});
    if (important) {
      importantLength += j - i;
      layoutLength += 2;
    } else {
      layoutLength += j - i;
    }
    i = j;
  }

  // 8-10.
  const std::uint32_t lineNumber = state.NextLine++;
  // The lengths fit 16 bits: a line is at most 8192 units, and its layout at most twice that.
  record = room.Place(static_cast<std::uint16_t>(importantLength), static_cast<std::uint16_t>(layoutLength));
  record->LineNumber = lineNumber;
  record->LineEnd = lineEnd;
  char16_t* const important = record->Important();
  char16_t* const layout = record->Layout();
  {
    char16_t* imp = important;
    char16_t* lay = layout;
    for (const TFreeForm1Loader::TRun& run : io.Runs) {
      if (run.Important) {
        CopyUnits(imp, line.data() + run.Start, run.Length);
        imp += run.Length;
        *lay++ = kRunMark;
        *lay++ = static_cast<char16_t>(run.Length);
      } else {
        CopyUnits(lay, line.data() + run.Start, run.Length);
        lay += run.Length;
      }
    }
  }
  // Without allocation only the record is filled; width, hash and weighting are skipped, and the
  // weight is a fixed 10.
  if (!allocate) {
    hash = 0;
    weight = 10;
    return true;
  }

  const auto tabs = static_cast<int>(CountTabs(line));
  // Each tab counts TabWidth columns: 10 units with 2 tabs at width 8 give 10 - 2 + 16 = 24.
  const int width = static_cast<int>(n) - tabs + tabs * TabWidth;
  maxWidth = std::max(maxWidth, width);

  const bool hasImportant = importantLength != 0;
  if (!hasImportant) {
    // A line with no important text hashes its layout instead. With IgnoreCase only ASCII a-z are
    // folded, so lines differing only in the case of those letters hash alike.
    hash = Crc32OfUnits(layout, layoutLength);
  } else if (IgnoreCase) {
    io.Upper.assign(important, importantLength);
    for (auto& c : io.Upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    hash = Crc32OfUnits(io.Upper.data(), io.Upper.size());
  } else {
    hash = Crc32OfUnits(important, importantLength);
  }

  // The first weight rule whose expression matches the line replaces the default of 10 for
  // important text or 1 for other text. An expression error counts as no match.
  weight = hasImportant ? 10 : 1;
  if (!Weights.empty()) {
    MakeSubject(io.Subject, line);
    for (const auto& rule : Weights) {
      if (rule->Expression() == nullptr) continue;
      bool matched = false;
      try {
        matched = rule->Expression()->Exec(io.Subject);
      } catch (const ERegExprError&) {
        matched = false;
      }
      if (matched) {
        weight = rule->Weight;
        break;
      }
    }
  }
  // Lines with important text count double, capped at 32767: 10 gives 20, 8190 gives 16380, and
  // 8191 or more gives 32767.
  if (hasImportant) weight = weight >= 8191 ? 32767 : weight * 2;
  return true;
}

template <class TChar>
void TFreeForm1Rules::ClassifyDelimiters(std::span<const TChar> line, std::vector<std::uint8_t>& classes) {
  TFreeForm1Loader& io = *io_;
  const std::size_t length = line.size();
  // Searches for the end of delimiter d from a; marks up to and including the
  // end text and returns the position after it.
  const auto findEnd = [&](int d, std::size_t a) -> std::size_t {
    // An end preceded by an odd number of escape characters is escaped and skipped; two escapes
    // cancel, and the end counts. An unclosed multi-line delimiter is kept in the state, so the
    // next line begins inside it.
    const TDelimiterClassification& delimiter = *io.Delimiters[static_cast<std::size_t>(d)];
    const std::u16string& endText = delimiter.EndText;
    for (std::size_t p = a; p + endText.size() <= length; ++p) {
      if (!MatchesAt(line, p, endText)) continue;
      if (delimiter.EscapeChar != 0) {
        std::size_t escapes = 0;
        while (p - escapes > a && line[p - escapes - 1] == delimiter.EscapeChar) ++escapes;
        if (escapes % 2 != 0) continue;
      }
      Mark(classes, a, p + endText.size(), delimiter.Importance);
      return p + endText.size();
    }
    Mark(classes, a, length, delimiter.Importance);
    if (delimiter.MultiLine) io.State.OpenDelimiter = d;
    return length;
  };

  std::size_t pos = 0;
  // A delimiter left open by the previous line is continued from position 0 before any new one is
  // searched for.
  if (io.State.OpenDelimiter >= 0 && static_cast<std::size_t>(io.State.OpenDelimiter) < io.Delimiters.size()) {
    const int open = io.State.OpenDelimiter;
    io.State.OpenDelimiter = -1;
    pos = findEnd(open, 0);
  }
  while (pos < length) {
    // ASCII characters that begin no delimiter are skipped without searching FirstChars.
    if (line[pos] < 128 && !io.AsciiFirst[line[pos]]) {
      ++pos;
      continue;
    }
    bool matched = false;
    for (std::size_t d = io.FirstChars.find(line[pos]); d != std::u16string::npos;
         d = io.FirstChars.find(line[pos], d + 1)) {
      const TDelimiterClassification& delimiter = *io.Delimiters[d];
      if (!MatchesAt(line, pos, delimiter.StartText)) continue;
      matched = true;
      // A delimiter without end text reaches to the end of the line.
      if (delimiter.EndText.empty()) {
        Mark(classes, pos, length, delimiter.Importance);
        pos = length;
      } else {
        Mark(classes, pos, pos + delimiter.StartText.size(), delimiter.Importance);
        pos = findEnd(static_cast<int>(d), pos + delimiter.StartText.size());
      }
      break;
    }
    if (!matched) ++pos;
  }
}

template <class TChar>
void TFreeForm1Rules::ClassifyWhitespace(std::span<const TChar> line, std::vector<std::uint8_t>& classes) const {
  // Nothing to do unless some white space is unimportant.
  if (!LeadingWS && !TrailingWS && !EmbeddedWS) return;
  const std::size_t n = line.size();
  const auto mark = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (classes[i] == imUnclassified) classes[i] = imUnimportant;
  };
  std::size_t first = 0;
  while (first < n && IsSpace(line[first], TabWidth)) ++first;
  // A line of nothing but white space is leading and trailing at once.
  if (first == n) {
    if (LeadingWS || TrailingWS) mark(0, n);
    return;
  }
  // The backward scan stops at first at the latest, since that character is not white space.
  std::size_t end = n;
  while (IsSpace(line[end - 1], TabWidth)) --end;
  if (LeadingWS) mark(0, first);
  if (TrailingWS) mark(end, n);
  if (EmbeddedWS) {
    // A select rather than a conditional store, so that the loop runs on
    // vectors.
    const bool tabs = TabWidth != 0;
    std::uint8_t* c = classes.data();
    // Embedded white space lies strictly between the first and last non-space characters.
    for (std::size_t i = first + 1; i < end; ++i) {
      const bool space = line[i] == TChar{' '} || (tabs && line[i] == TChar{'\t'});
      c[i] = space && c[i] == imUnclassified ? std::uint8_t{imUnimportant} : c[i];
    }
  }
}

template <class TChar>
void TFreeForm1Rules::ClassifyExpressions(std::span<const TChar> line, std::vector<std::uint8_t>& classes) {
  TFreeForm1Loader& io = *io_;
  if (io.Expressions.empty()) return;
  // Positions in the subject are those of the line, since MakeSubject replaces units one for one.
  MakeSubject(io.Subject, line);
  for (const TRegExpClassification* classifier : io.Expressions) {
    try {
      classifier->Expression()->ForEachMatch(
          io.Subject, [&](std::size_t pos, std::size_t len) { Mark(classes, pos, pos + len, classifier->Importance); });
    } catch (const ERegExprError&) {
      // A matching error skips this classifier for this line.
    }
  }
}

template <class TChar>
void TFreeForm1Rules::ClassifyColumns(std::span<const TChar> line, std::vector<std::uint8_t>& classes) const {
  for (const TColumnClassification* classifier : io_->Columns) {
    // Columns count from 1, and a tab advances to the next tab stop: at width 8, a tab in column 3
    // moves to column 9, and one in column 9 moves to 17. StopColumn -1 means no right limit.
    int column = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (column >= classifier->StartColumn && (classifier->StopColumn == -1 || column <= classifier->StopColumn))
        classes[i] = classifier->Importance;
      if (line[i] == u'\t' && TabWidth != 0)
        column = ((column + TabWidth - 1) / TabWidth) * TabWidth + 1;
      else
        ++column;
    }
  }
}

void TFreeForm1Rules::BeginSave(TStream& stream) {
  if (!io_) {
    // Saving text that was never loaded: the configured code page, no mark.
    io_ = std::make_unique<TFreeForm1Loader>();
    // With no load behind it, there was no byte-order mark either.
    io_->CodePage = CodePage == kAskForCodePage ? 0 : CodePage;
  }
  TFreeForm1Loader& io = *io_;
  io.Output = WrapOutput(stream);
  io.Output->SetPosition(0);
  io.WriteBuffer.clear();
  io.WriteBuffer.reserve(kWriteBufferSize);
  const int codePage = io.CodePage;
  // A mark is written when the file had one, or when saving as UTF-16 under a different configured
  // code page. For example, a UTF-16LE file detected from its zero bytes under a single-byte
  // setting gains a mark.
  const bool mark = io.HadBom || ((codePage == cpUtf16LE || codePage == cpUtf16BE) && codePage != CodePage);
  if (mark) {
    if (codePage == cpUtf16LE) io.WriteBuffer = "\xFF\xFE";
    if (codePage == cpUtf16BE) io.WriteBuffer = "\xFE\xFF";
    if (codePage == cpUtf8) io.WriteBuffer = "\xEF\xBB\xBF";
  }
  io.Encoder.reset();
  // UTF-16 is encoded by hand in WriteLine; other code pages go through an encoder.
  if (codePage != cpUtf16LE && codePage != cpUtf16BE) io.Encoder = CreateTextEncoder(codePage);
}

void TFreeForm1Rules::WriteLine(std::u16string_view text, int lineEnd) {
  if (!io_ || !io_->Output) return;
  TFreeForm1Loader& io = *io_;
  static constexpr std::u16string_view kEnds[] = {u"", u"\r\n", u"\n", u"\r", u"\r\r\n"};
  // Line end kinds 0 to 4 select the ending; any other value writes none.
  const std::u16string_view ending = lineEnd >= 0 && lineEnd <= 4 ? kEnds[lineEnd] : kEnds[0];
  io.Encoded.clear();
  const auto encode = [&](std::u16string_view part) {
    if (io.CodePage == cpUtf16LE || io.CodePage == cpUtf16BE) {
      const bool big = io.CodePage == cpUtf16BE;
      for (char16_t c : part) {
        const char lo = static_cast<char>(c & 0xFF);
        const char hi = static_cast<char>(c >> 8);
        io.Encoded.push_back(big ? hi : lo);
        io.Encoded.push_back(big ? lo : hi);
      }
    } else {
      io.Encoder->Encode(part, io.Encoded);
    }
  };
  encode(text);
  encode(ending);
  io.WriteBuffer += io.Encoded;
  // Output is written in pieces of at least 16384 bytes, and EndSave writes whatever remains.
  if (io.WriteBuffer.size() >= kWriteBufferSize) {
    io.Output->WriteBuffer(io.WriteBuffer.data(), io.WriteBuffer.size());
    io.WriteBuffer.clear();
  }
}

void TFreeForm1Rules::EndSave() {
  if (!io_ || !io_->Output) return;
  TFreeForm1Loader& io = *io_;
  // Moving the output out first makes any later WriteLine or EndSave return at once.
  std::unique_ptr<TOutputStream> output = std::move(io.Output);
  io.Encoder.reset();
  if (!io.WriteBuffer.empty()) output->WriteBuffer(io.WriteBuffer.data(), io.WriteBuffer.size());
  std::string().swap(io.WriteBuffer);
  // Finish comes after the last bytes are written, so a converting stream receives the whole text.
  output->Finish();
}

}  // namespace xr
