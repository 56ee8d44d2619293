#include "reports/rptFileDiff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "compare/textFileComp.h"
#include "entries/entStreams.h"
#include "platform/xrUtf.h"
#include "reports/rptFileDiffLayouts.h"
#include "reports/rptOutput.h"
#include "rules/ruleFreeForm.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "settings/xrStartup.h"
#include "settings/xrTextForms.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"
#include "text/textParser.h"

namespace xr {
namespace {

constexpr const char* kSettingsKey = "\\Reports";
constexpr std::uint16_t kClassBits = 0xFF;

// A unit's category, the sides it differs on, picks its filter class bit.
static_assert(fcMatching == 1 << static_cast<int>(TSideMask::None) &&
                  fcLeftOnly == 1 << static_cast<int>(TSideMask::Left) &&
                  fcRightOnly == 1 << static_cast<int>(TSideMask::Right) &&
                  fcDifferences == 1 << static_cast<int>(TSideMask::Both),
              "the filter's class bits follow the side masks");

std::mutex gDialogLock;
TFileComparisonReport::TReportDialog gDialog;

bool HasContext(std::uint16_t filter) { return (filter >> 8) != 0; }

// The rows a patch shows: the differences with context, and for the
// line-count style every row, whose counts must account for every line of
// the left file to rebuild the right one.
std::uint16_t PatchFilter(int patchStyle) {
  return patchStyle == fpsClassic ? kFilterAllLines : kFilterDifferencesWithContext;
}

// A side is important when some of its text is (segment classes below 4).
bool IsImportant(const TSegmentedLine& line) {
  for (const TSegment& segment : line.Segments()) {
    if (segment.Class < 4) return true;
  }
  return false;
}

std::string DefaultFooter() {
  const TVersionInfo version = ProgramVersion();
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d", version.Major, version.Minor);
  return "XR Differ " + std::string(text) + StartupOptions().VersionText;
}

}  // namespace

// ---- display filter --------------------------------------------------------

int FilterPreset(std::uint16_t filter) {
  const int classes = filter & kClassBits;
  if (classes == kFilterAllLines) return fpAllLines;
  if (classes == kFilterDifferences) return HasContext(filter) ? fpDifferencesWithContext : fpDifferences;
  if (classes == kFilterMatching && !HasContext(filter)) return fpMatching;
  return fpCustom;
}

std::uint16_t PresetFilter(int preset) {
  switch (preset) {
    case fpDifferences: return kFilterDifferences;
    case fpDifferencesWithContext: return kFilterDifferencesWithContext;
    case fpMatching: return kFilterMatching;
    default: return kFilterAllLines;
  }
}

std::u16string FilterText(std::uint16_t filter) {
  switch (FilterPreset(filter)) {
    case fpAllLines: return u"All Lines";
    case fpDifferences: return u"Just Differences";
    case fpDifferencesWithContext: return u"Differences with Context";
    case fpMatching: return u"Just Matching Text";
    default: break;
  }
  static constexpr std::pair<std::uint16_t, std::u16string_view> kNames[] = {
      {fcMatching, u"Matching"},
      {fcDifferences, u"Differences"},
      {fcLeftOnly, u"Left Only"},
      {fcRightOnly, u"Right Only"},
  };
  std::u16string text;
  const auto add = [&text](std::u16string_view name) {
    if (!text.empty()) text += u", ";
    text += name;
  };
  for (const auto& [bit, name] : kNames) {
    if ((filter & bit) != 0) add(name);
  }
  if (HasContext(filter)) add(u"Context");
  return text;
}

std::int32_t FilterToFlags(std::uint16_t filter) {
  std::int32_t flags = 0;
  if ((filter & fcMatching) != 0) flags |= 0x10;
  if ((filter & fcDifferences) != 0) flags |= 0x20;
  if ((filter & fcLeftOnly) != 0) flags |= 0x40;
  if ((filter & fcRightOnly) != 0) flags |= 0x80;
  if (HasContext(filter)) flags |= 0x2000;
  return flags;
}

std::uint16_t FlagsToFilter(std::int32_t flags) {
  flags &= 0x1FFFFF;
  std::uint16_t filter = 0;
  if ((flags & 0x10) != 0) filter |= fcMatching;
  if ((flags & 0x20) != 0) filter |= fcDifferences;
  if ((flags & 0x40) != 0) filter |= fcLeftOnly;
  if ((flags & 0x80) != 0) filter |= fcRightOnly;
  if ((flags & 0x2000) != 0 || (filter & kClassBits) == kFilterAllLines) filter |= fcContext;
  return filter;
}

// ---- sections of a comparison ----------------------------------------------

namespace {

// A section of a comparison's rows. A patch's line (which shows only its
// sides' text, not how they differ) is kept as a record of its facts and its
// text, a byte per unit where every unit of a side fits (else UTF-16): a
// hunk of a million changed lines is written only once it is whole (its
// heading counts its lines), and as meta lines with segments it held about
// 380 bytes a row. The records follow one another in blocks; once a section
// holds more than a few blocks, the older ones go to an unnamed temporary
// file and are read back a block at a time as the layout walks the lines,
// so such a hunk costs a few megabytes of memory however long it is. (When
// no temporary file can be written the blocks stay in memory.) Line gives
// such a line as a meta line without segments, valid until the next call,
// whose TextSource is the section. Other lines are kept whole.
class TFCRowSection final : public TSection, public TFCTextSource, public TFCSpanSource {
 public:
  TFCRowSection() = default;
  ~TFCRowSection() override { CloseSpill(); }
  TFCRowSection(const TFCRowSection&) = delete;
  TFCRowSection& operator=(const TFCRowSection&) = delete;

  void AddLine(std::unique_ptr<TFCMetaLine> line) {
    THeader header;
    header.Owned = static_cast<std::int32_t>(owned_.size());
    NoteLine(*line);
    owned_.push_back(std::move(line));
    std::memcpy(Reserve(sizeof header), &header, sizeof header);
    ++count_;
  }

  // A patch line: its facts and its sides' plain text, which left and
  // right hold (the line's own, or where it was read).
  void AddText(const TFCMetaLine& line, const TSegmentedLine& left, const TSegmentedLine& right) {
    THeader header = HeaderOf(line);
    NoteLine(line);
    const TSegmentedLine* sides[2] = {&left, &right};
    bool wide[2] = {false, false};
    for (const int i : {0, 1}) {
      std::size_t length = 0;
      // Some unit is above 0xFF exactly when their bits together are.
      char16_t bits = 0;
      for (const TSegment& segment : sides[i]->Segments()) {
        length += segment.Units.size();
        for (const char16_t unit : segment.Units) bits |= unit;
      }
      wide[i] = bits > 0xFF;
      header.Length[i] = static_cast<std::uint32_t>(length);
      if (wide[i]) header.Flags |= i == 0 ? kLeftWide : kRightWide;
    }
    char* target = Reserve(RecordSize(header));
    std::memcpy(target, &header, sizeof header);
    target += sizeof header;
    for (const int i : {0, 1}) {
      for (const TSegment& segment : sides[i]->Segments()) {
        if (wide[i]) {
          std::memcpy(target, segment.Units.data(), segment.Units.size() * sizeof(char16_t));
          target += segment.Units.size() * sizeof(char16_t);
        } else {
          for (const char16_t unit : segment.Units) *target++ = static_cast<char>(static_cast<unsigned char>(unit));
        }
      }
    }
    ++count_;
  }

  // The same with the sides' text taken from their line records (null for
  // a missing side, or a side no layout writes), as the model keeps them.
  // The text goes straight in a byte per unit, and only a side with a unit
  // above 0xFF (rare) is written again as UTF-16.
  void AddRecords(const TFCMetaLine& line, const TLineRecord* left, const TLineRecord* right) {
    THeader header = HeaderOf(line);
    NoteLine(line);
    const TLineRecord* sides[2] = {left, right};
    std::size_t bound = sizeof header;
    for (const TLineRecord* record : sides) {
      if (record != nullptr) bound += 2 * (std::size_t{record->ImportantLength} + record->LayoutLength);
    }
    char* const start = Reserve(bound);
    char* target = start + sizeof header;
    for (const int i : {0, 1}) {
      if (sides[i] == nullptr) continue;
      char* const from = target;
      char16_t bits = 0;
      ForEachRecordRun(*sides[i], [&](const char16_t* units, std::size_t n, std::uint8_t) {
        for (std::size_t k = 0; k < n; ++k) {
          bits |= units[k];
          target[k] = static_cast<char>(units[k]);
        }
        target += n;
      });
      header.Length[i] = static_cast<std::uint32_t>(target - from);
      if (bits > 0xFF) {
        header.Flags |= WideFlag(i);
        target = from;
        ForEachRecordRun(*sides[i], [&](const char16_t* units, std::size_t n, std::uint8_t) {
          std::memcpy(target, units, n * sizeof(char16_t));
          target += n * sizeof(char16_t);
        });
      }
    }
    std::memcpy(start, &header, sizeof header);
    Unreserve(bound - static_cast<std::size_t>(target - start));
    ++count_;
  }

  int Count() const override { return count_; }

  bool Spans(TFCSideSpan& left, TFCSideSpan& right) const override {
    left = spans_[0];
    right = spans_[1];
    return count_ > 0;
  }

  const TMetaLine& Line(int i) const override {
    const THeader header = HeaderAt(Seek(i));
    if (header.Owned >= 0) return *owned_[static_cast<std::size_t>(header.Owned)];
    TFCMetaLine& line = view_;
    line.LineKind = header.Kind;
    line.LeftNumber = header.Number[0];
    line.RightNumber = header.Number[1];
    line.LeftLineEnd = header.LineEnd[0];
    line.RightLineEnd = header.LineEnd[1];
    line.LeftMissing = (header.Flags & kLeftMissing) != 0;
    line.RightMissing = (header.Flags & kRightMissing) != 0;
    line.LeftCut = (header.Flags & kLeftCut) != 0;
    line.RightCut = (header.Flags & kRightCut) != 0;
    line.Ignored = (header.Flags & kIgnored) != 0;
    line.TextSource = this;
    line.TextIndex = i;
    return line;
  }

  void ReleaseLines() override {
    TSection::ReleaseLines();
    std::vector<std::unique_ptr<TFCMetaLine>>().swap(owned_);
    std::vector<TBlock>().swap(blocks_);
    std::vector<std::uint64_t>().swap(index_);
    readCache_.reset();
    readCacheSize_ = 0;
    cachedBlock_ = -1;
    count_ = 0;
    spans_[0] = spans_[1] = TFCSideSpan();
    resident_ = 0;
    cursor_ = -1;
    CloseSpill();
  }

  void AppendText(int index, TSide side, std::u16string& target) const override {
    const char* record = Seek(index);
    const THeader header = HeaderAt(record);
    const int i = SideIndex(side);
    const std::size_t length = header.Length[i];
    if (length == 0) return;
    const char* text = SideTextAt(record, header, i);
    const std::size_t at = target.size();
    target.resize(at + length);
    if ((header.Flags & WideFlag(i)) != 0) {
      std::memcpy(target.data() + at, text, length * sizeof(char16_t));
    } else {
      for (std::size_t k = 0; k < length; ++k) target[at + k] = static_cast<unsigned char>(text[k]);
    }
  }

  bool AppendAscii(int index, TSide side, std::string& target) const override {
    const char* record = Seek(index);
    const THeader header = HeaderAt(record);
    const int i = SideIndex(side);
    if ((header.Flags & WideFlag(i)) != 0) return false;
    const std::size_t length = header.Length[i];
    const char* text = SideTextAt(record, header, i);
    unsigned char bits = 0;
    for (std::size_t k = 0; k < length; ++k) bits |= static_cast<unsigned char>(text[k]);
    if (bits >= 0x80) return false;
    target.append(text, length);
    return true;
  }

 private:
  enum : std::uint8_t {
    kLeftMissing = 1,
    kRightMissing = 2,
    kLeftCut = 4,
    kRightCut = 8,
    kIgnored = 16,
    kLeftWide = 32,  // the side's text is kept as UTF-16 units, else a byte per unit
    kRightWide = 64,
  };
  static constexpr std::uint8_t WideFlag(int side) { return side == 0 ? kLeftWide : kRightWide; }
  // A record: this, then the left text, then the right text.
  struct THeader {
    std::int32_t Number[2] = {0, 0};
    std::uint32_t Length[2] = {0, 0};  // units
    std::int32_t Owned = -1;           // the index of the whole meta line in owned_, or -1
    TRowKind Kind = TRowKind::None;
    std::uint8_t LineEnd[2] = {0, 0};
    std::uint8_t Flags = 0;
  };
  // Adds the line about to be added to the spans.
  void NoteLine(const TFCMetaLine& line) {
    const std::int32_t number[2] = {line.LeftNumber, line.RightNumber};
    const bool missing[2] = {line.LeftMissing, line.RightMissing};
    const bool cut[2] = {line.LeftCut, line.RightCut};
    for (const int k : {0, 1}) {
      TFCSideSpan& span = spans_[k];
      if (count_ == 0) span.Opening = number[k];
      if (missing[k]) continue;
      if (!span.Any) span.First = number[k];
      span.Any = true;
      span.Last = number[k];
      if (!cut[k]) ++span.Count;
    }
  }

  // A record's header with the line's facts and no text yet.
  static THeader HeaderOf(const TFCMetaLine& line) {
    THeader header;
    header.Kind = line.LineKind;
    header.Number[0] = line.LeftNumber;
    header.Number[1] = line.RightNumber;
    header.LineEnd[0] = line.LeftLineEnd;
    header.LineEnd[1] = line.RightLineEnd;
    header.Flags = static_cast<std::uint8_t>((line.LeftMissing ? kLeftMissing : 0) |
                                             (line.RightMissing ? kRightMissing : 0) | (line.LeftCut ? kLeftCut : 0) |
                                             (line.RightCut ? kRightCut : 0) | (line.Ignored ? kIgnored : 0));
    return header;
  }
  static THeader HeaderAt(const char* record) {
    THeader header;
    std::memcpy(&header, record, sizeof header);
    return header;
  }
  // Where side i's text begins in a record.
  static const char* SideTextAt(const char* record, const THeader& header, int i) {
    const std::size_t before = i == 0 ? 0 : header.Length[0] * ((header.Flags & WideFlag(0)) != 0 ? 2u : 1u);
    return record + sizeof(THeader) + before;
  }
  static std::size_t RecordSize(const THeader& header) {
    std::size_t size = sizeof header;
    for (const int i : {0, 1}) size += std::size_t{header.Length[i]} * ((header.Flags & WideFlag(i)) != 0 ? 2 : 1);
    return size;
  }

  // Records never straddle blocks; a record larger than a block gets a
  // block of its own size.
  struct TBlock {
    std::unique_ptr<char[]> Data;  // null once written to the file
    std::size_t Size = 0;
    std::size_t Used = 0;
    std::int64_t FileOffset = -1;
  };
  // Most sections hold a few lines, and a patch has hundreds of thousands
  // of them: blocks start small and grow to the full size.
  static constexpr std::size_t kFirstBlockSize = 4096;
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  // Bytes kept in memory, in full blocks, before older ones go to the file.
  static constexpr std::size_t kResidentBytes = 2 * kBlockSize;
  // Where every kIndexStep-th record starts: block << 32 | offset.
  static constexpr int kIndexStep = 64;

  char* Reserve(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().Used + bytes > blocks_.back().Size) {
      TBlock block;
      block.Size = std::max(bytes, blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, blocks_.back().Size * 4));
      while (resident_ + block.Size > kResidentBytes && SpillOldest()) {
      }
      block.Data = std::make_unique_for_overwrite<char[]>(block.Size);
      resident_ += block.Size;
      blocks_.push_back(std::move(block));
    }
    TBlock& block = blocks_.back();
    if (count_ % kIndexStep == 0)
      index_.push_back(static_cast<std::uint64_t>(blocks_.size() - 1) << 32 | static_cast<std::uint64_t>(block.Used));
    char* target = block.Data.get() + block.Used;
    block.Used += bytes;
    cursor_ = -1;  // the cursor's block may have been written out
    return target;
  }
  // Gives back the end of the last Reserve that the record did not use.
  void Unreserve(std::size_t bytes) { blocks_.back().Used -= bytes; }

  // Writes the oldest block still in memory (never the one being filled)
  // to the file; false when there is none. Nothing is lost when that
  // fails: the block stays.
  bool SpillOldest() {
    if (spillFailed_) return false;
    std::size_t b = 0;
    while (b < blocks_.size() && !blocks_[b].Data) ++b;
    if (b + 1 >= blocks_.size()) return false;
    if (spill_ < 0 && !OpenSpill()) return false;
    TBlock& block = blocks_[b];
    std::size_t done = 0;
    while (done < block.Used) {
      const ssize_t n = ::pwrite(spill_, block.Data.get() + done, block.Used - done,
                                 static_cast<off_t>(spillEnd_ + static_cast<std::int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        spillFailed_ = true;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    block.FileOffset = spillEnd_;
    spillEnd_ += static_cast<std::int64_t>(block.Used);
    block.Data.reset();
    resident_ -= block.Size;
    return true;
  }

  bool OpenSpill() {
    const std::string folder = TempFolder();
    spill_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spill_ < 0) {
      // A file system without unnamed files: a named one, unlinked at once.
      const std::string name = GetTempFileName();
      if (!name.empty()) {
        spill_ = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        ::unlink(name.c_str());
      }
    }
    if (spill_ < 0) spillFailed_ = true;
    return spill_ >= 0;
  }

  void CloseSpill() {
    if (spill_ >= 0) ::close(spill_);
    spill_ = -1;
    spillEnd_ = 0;
    spillFailed_ = false;
  }

  // The bytes of block b: in memory, or read back from the file.
  const char* BlockData(std::size_t b) const {
    const TBlock& block = blocks_[b];
    if (block.Data) return block.Data.get();
    if (cachedBlock_ != static_cast<std::int64_t>(b)) {
      if (readCacheSize_ < block.Size) {
        readCache_ = std::make_unique_for_overwrite<char[]>(block.Size);
        readCacheSize_ = block.Size;
      }
      std::size_t done = 0;
      while (done < block.Used) {
        const ssize_t n = ::pread(spill_, readCache_.get() + done, block.Used - done,
                                  static_cast<off_t>(block.FileOffset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          cachedBlock_ = -1;
          throw EReportError("The report's temporary file cannot be read: " +
                             std::string(std::strerror(n < 0 ? errno : EIO)));
        }
        done += static_cast<std::size_t>(n);
      }
      cachedBlock_ = static_cast<std::int64_t>(b);
    }
    return readCache_.get();
  }

  // Record i, reached from the cursor when it is the next one, else from
  // the nearest indexed record before it.
  const char* Seek(int i) const {
    if (i < 0 || i >= count_) throw std::out_of_range("section line out of range");
    if (cursor_ < 0 || i < cursor_ || i - cursor_ > kIndexStep) {
      const std::uint64_t at = index_[static_cast<std::size_t>(i / kIndexStep)];
      cursor_ = i / kIndexStep * kIndexStep;
      cursorBlock_ = static_cast<std::size_t>(at >> 32);
      cursorOffset_ = static_cast<std::size_t>(at & 0xFFFFFFFFu);
    }
    const char* data = BlockData(cursorBlock_);
    while (cursor_ < i) {
      cursorOffset_ += RecordSize(HeaderAt(data + cursorOffset_));
      ++cursor_;
      if (cursorOffset_ >= blocks_[cursorBlock_].Used) {
        ++cursorBlock_;
        cursorOffset_ = 0;
        data = BlockData(cursorBlock_);
      }
    }
    return data + cursorOffset_;
  }

  int count_ = 0;
  TFCSideSpan spans_[2];
  std::vector<std::unique_ptr<TFCMetaLine>> owned_;
  std::vector<TBlock> blocks_;
  std::size_t resident_ = 0;  // bytes of the blocks with their data in memory
  std::vector<std::uint64_t> index_;
  int spill_ = -1;  // the temporary file, once blocks went there
  std::int64_t spillEnd_ = 0;
  bool spillFailed_ = false;
  mutable std::unique_ptr<char[]> readCache_;
  mutable std::size_t readCacheSize_ = 0;
  mutable std::int64_t cachedBlock_ = -1;
  mutable int cursor_ = -1;  // the record the cursor is at, -1 for none
  mutable std::size_t cursorBlock_ = 0;
  mutable std::size_t cursorOffset_ = 0;
  mutable TFCMetaLine view_;
};

}  // namespace

// ---- the walk over one comparison ------------------------------------------

// Adds one comparison's rows to the meta report. It walks "units": single
// rows, or for a patch, the statistics and the XML dump whole lines of the
// files (a line the reader cut into pieces spans several rows), so that these
// never show, hide, split or count part of a line.
class TFileComparisonReport::TWalk {
 public:
  // live: the comparison is still adding rows; Scan takes them in as they
  // settle. Otherwise every row is taken in at once.
  // ignoreUnimportant: rows and segments read as the model gives them
  // with unimportant differences ignored.
  TWalk(TFileComparisonReport& report, TFCComparisonHeader& header, TFileComparison& model, bool patch, bool live,
        bool ignoreUnimportant)
      : report_(report),
        header_(header),
        model_(model),
        patch_(patch || report.LayoutKind == flStatistics || report.LayoutKind == flXML),
        patchLayout_(patch),
        statistics_(report.LayoutKind == flStatistics),
        lineCount_(patch && report.PatchStyle == fpsClassic),
        ignore_(ignoreUnimportant),
        joinCr_(patch && report.PatchStyle != fpsClassic),
        bom_{header.LeftBom, header.RightBom} {
    if (!live) Scan(true);
  }

  // Rows first..last (within the rows taken in).
  void AddRange(int first, int last, int context) {
    if (first > last) return;
    ForgetRows();
    const int firstUnit = UnitOfRow(first);
    const int lastUnit = UnitOfRow(last);
    if (statistics_) {
      Count(firstUnit, lastUnit);
      return;
    }
    Begin(firstUnit, context);
    for (int h = firstUnit; h <= lastUnit; ++h) Step(h);
    End(lastUnit);
  }

  // The walk over every row of a running comparison: Begin, then Advance
  // whenever rows may have come, then Finish once the comparison has ended.
  void BeginLive(int context) { Begin(0, context); }
  // Rows are read from the model in batches: asked for one by one they
  // cost more than the walk itself and hold up the alignment, which adds
  // rows under the model's lock. What was read is forgotten at each call:
  // the facts of a row not yet settled may change in between.
  void Advance() {
    ForgetRows();
    Scan(false);
    AdvanceUnits();
    Forget();
  }
  void Finish() {
    ForgetRows();
    Scan(true);
    AdvanceUnits();
    if (!statistics_ && next_ > 0) End(next_ - 1);
  }
  // Rows below this one are dealt with, apart from trailing context.
  int RowsDone() const {
    if (!patch_) return next_;
    return next_ < unitBase_ + static_cast<int>(unitStart_.size()) ? UnitStart(next_) : scanned_;
  }

  // Rows were left out after what has been added so far.
  void MarkGap() {
    if (TSection* last = report_.MetaReport->Last()) last->Flags |= TSection::GapFollows;
    section_ = nullptr;
  }

 private:
  // What a patch needs to know of each row before the walk.
  // The model's facts of the row are kept too: the walk reads every row's
  // once, in Scan, rather than again for each later look.
  struct TRowFacts {
    std::int32_t Number[2] = {0, 0};             // the files' line numbers, carried over missing sides
    std::int32_t ImportantLength[2] = {-1, -1};  // TRowSideView::ImportantLength
    TRowKind Kind = TRowKind::None;
    TSideMask DiffSide = TSideMask::None;
    std::uint8_t LineEnd[2] = {0, 0};
    bool Present[2] = {false, false};
    bool Cut[2] = {false, false};
    bool Differs = false;
    bool MarkDiffers = false;  // one side is line 1 after a byte-order mark, the other not
    bool Ignored = false;      // shown only for how it must be written (TFCMetaLine::Ignored)
  };

  static int Index(TSide side) { return SideIndex(side); }

  // The facts of row r (kinds, line numbers, line ends), read a batch at a
  // time: forwards, or backwards when the walk looks back. A forward batch
  // keeps a few rows before r: closing a unit looks back at its rows, and
  // at the rows' live end, where a batch holds only the few rows there are,
  // looking back must not read a whole batch backwards at every row.
  const TRowView& View(int r) {
    if (r < viewFirst_ || r >= viewFirst_ + static_cast<int>(views_.size())) {
      TRowQuery query;
      query.First = r < viewFirst_ ? std::max(0, r - kViewBatch + 1) : std::max(0, r - kViewBehind);
      query.Count = kViewBatch + (r - query.First);
      query.Content = TRowContent::Facts;
      query.IgnoreUnimportant = ignore_;
      model_.QueryRows(query, views_);
      viewFirst_ = query.First;
      if (r >= viewFirst_ + static_cast<int>(views_.size())) throw std::out_of_range("row out of range");
    }
    return views_[static_cast<std::size_t>(r - viewFirst_)];
  }

  // Row r with its text (content), and the rows after it up to end in the
  // same batch; waits for lines the stores have dropped. The caller takes
  // the row's segments (TakeSegments): a row taken is read again if it is
  // asked for once more.
  TRowView& Content(int r, TRowContent content, int end) {
    if (!InBatch(r, content)) {
      TRowQuery query;
      query.First = r;
      query.Count = std::clamp(end - r, 1, kContentBatch);
      query.Content = content;
      query.IgnoreUnimportant = ignore_;
      query.WaitForLines = true;
      model_.QueryRows(query, contents_);
      contentFirst_ = r;
      contentKind_ = content;
      contentTaken_ = r - 1;
      if (contents_.empty()) throw std::out_of_range("row out of range");
    }
    contentTaken_ = std::max(contentTaken_, r);
    return contents_[static_cast<std::size_t>(r - contentFirst_)];
  }

  // Row r's content is in the batch read last.
  bool InBatch(int r, TRowContent content) const {
    return content == contentKind_ && r >= contentFirst_ && r < contentFirst_ + static_cast<int>(contents_.size()) &&
           r > contentTaken_;
  }

  void ForgetRows() {
    views_.clear();
    contents_.clear();
    viewFirst_ = contentFirst_ = 0;
    contentTaken_ = -1;
  }

  // The segments of a content row go to the meta line: a row is filled
  // once, and copying every line's text is much of a long patch's cost.
  static void TakeSegments(TRowSideView& source, TSegmentedLine& target) {
    const bool show = target.ShowWhitespace;
    target = std::move(source.Segments);
    target.ShowWhitespace = show;
  }

  // Units whose rows are all taken in (their categories known).
  int Units() const { return patch_ ? unitBase_ + static_cast<int>(unitCategory_.size()) : scanned_; }

  TRowFacts& Facts(int r) { return facts_[static_cast<std::size_t>(r - factsBase_)]; }
  int UnitStart(int unit) const { return unitStart_[static_cast<std::size_t>(unit - unitBase_)]; }

  // A live walk lets go of the facts of units it will not visit again (the
  // earliest it may still emit or count is e_, or next_ for statistics), so
  // that a long patch does not hold a record of every row.
  void Forget() {
    if (!patch_) return;
    const int keep = statistics_ ? next_ : std::min(e_, next_);
    if (keep - unitBase_ < kForgetBatch || keep >= unitBase_ + static_cast<int>(unitStart_.size())) return;
    const int row = UnitStart(keep);
    const auto units = static_cast<std::size_t>(keep - unitBase_);
    unitStart_.erase(unitStart_.begin(), unitStart_.begin() + static_cast<std::ptrdiff_t>(units));
    unitCategory_.erase(unitCategory_.begin(), unitCategory_.begin() + static_cast<std::ptrdiff_t>(units));
    unitBase_ = keep;
    facts_.erase(facts_.begin(), facts_.begin() + (row - factsBase_));
    factsBase_ = row;
  }

  void AdvanceUnits() {
    for (const int units = Units(); next_ < units; ++next_) {
      if (statistics_)
        Count(next_, next_);
      else
        Step(next_);
    }
  }

  // Takes in the model's rows: all of them when final, else up to the first
  // row whose facts could still change (a line without line end is a piece
  // of a cut line only when the side has a next line, which may not have
  // been read yet). For a patch: line ends, pieces of cut lines, the files'
  // line numbers and the whole lines (units), closing each unit as its end
  // is seen.
  void Scan(bool final) {
    const int rows = model_.RowCount();
    if (!patch_) {
      scanned_ = rows;
      return;
    }
    int count[2];
    bool finished[2];
    for (const TSide side : kSides) {
      const TSideProgress progress = model_.SideProgress(side);
      finished[Index(side)] = final || progress.Finished;
      count[Index(side)] = progress.Count;
    }
    if (final && rows > scanned_) {
      // Every row at once (a finished comparison): room for all of them,
      // not twice as much while a list grows.
      const auto more = static_cast<std::size_t>(rows - scanned_);
      facts_.reserve(facts_.size() + more);
      unitStart_.reserve(unitStart_.size() + more + 1);
      unitCategory_.reserve(unitCategory_.size() + more);
    }
    for (int r = scanned_; r < rows; ++r) {
      TRowFacts facts;
      bool markedLine[2] = {false, false};
      bool present[2] = {false, false};
      bool settled = true;
      // Closing a unit below reads the kept facts, not the batch read.
      const TRowView& view = View(r);
      facts.Kind = view.Kind;
      facts.DiffSide = view.DiffSide;
      for (const TSide side : kSides) {
        const int i = Index(side);
        present[i] = !view.Of(side).Missing;
        facts.ImportantLength[i] = view.Of(side).ImportantLength;
        if (!present[i]) {
          facts.Number[i] = physical_[i];
          continue;
        }
        // From the line facts: a pass over every row must not read every
        // line's text again.
        const int lineEnd = view.Of(side).LineEnd;
        const int number = view.Of(side).LineNumber;
        // A piece, or a lone CR that patch programs read as part of a line.
        const bool open = lineEnd == 0 || (joinCr_ && lineEnd == leCR);
        if (open && number >= count[i] && !finished[i]) settled = false;
        facts.LineEnd[i] = static_cast<std::uint8_t>(lineEnd);
        facts.Cut[i] = open && number > 0 && number < count[i];
        facts.Number[i] = physical_[i] + 1;
        facts.Present[i] = true;
        // The mark belongs to the bytes of the file's first line.
        markedLine[i] = number == 1 && bom_[i];
      }
      if (!settled) break;
      if (!continues_[0] && !continues_[1]) {
        CloseUnit(r);
        unitStart_.push_back(r);
      }
      for (const int i : {0, 1}) {
        if (!present[i]) continue;
        if (!facts.Cut[i]) ++physical_[i];
        continues_[i] = facts.Cut[i];
      }
      // A line end or a byte-order mark the rules do not compare still
      // changes the file's bytes.
      facts.MarkDiffers = present[0] && present[1] && markedLine[0] != markedLine[1];
      facts.Differs = view.DiffSide != TSideMask::None || (!ignore_ && present[0] && present[1] &&
                                                           (facts.LineEnd[0] != facts.LineEnd[1] || facts.MarkDiffers));
      facts_.push_back(facts);
      scanned_ = r + 1;
    }
    if (final) {
      CloseUnit(scanned_);
      unitStart_.push_back(scanned_);
    }
  }

  // The last unit begun ends before row end: its category (the sides it
  // differs on) is known.
  void CloseUnit(int end) {
    if (unitStart_.size() <= unitCategory_.size()) return;  // none is open
    const int first = unitStart_.back();
    TSideMask category = TSideMask::None;
    for (int r = first; r < end; ++r) {
      // Only a patch shows a row for line ends or a mark the rules leave
      // out; the XML dump calls such a row similar (FillNumbers) and shows
      // it as the filter shows the rules' matches.
      const TSideMask sides = Facts(r).DiffSide;
      if (!(patchLayout_ ? Facts(r).Differs : sides != TSideMask::None)) continue;
      const TSideMask rowCategory = sides != TSideMask::None ? sides : TSideMask::Both;
      category = category == TSideMask::None && end - first == 1 ? rowCategory : TSideMask::Both;
    }
    // With unimportant differences ignored, a line on one side only, whole
    // lines that do not pair up, a last line without line end against one
    // with, or a byte-order mark on one side's line only cannot be context
    // (the mark must stay first): each side's context is written with the
    // left text. Such a unit is shown as a change, and a hunk of nothing
    // else is left out (TFCMetaLine::Ignored).
    bool ignored = false;
    if (category == TSideMask::None && ignore_ && patchLayout_) {
      int lines[2] = {0, 0};
      bool unended[2] = {false, false};
      for (int r = first; r < end; ++r) {
        const TRowFacts& facts = Facts(r);
        if (facts.Present[0] != facts.Present[1] || facts.MarkDiffers) ignored = true;
        for (const int i : {0, 1}) {
          if (!facts.Present[i] || facts.Cut[i]) continue;
          ++lines[i];
          unended[i] = facts.LineEnd[i] == leNone || (joinCr_ && facts.LineEnd[i] == leCR);
        }
      }
      if (lines[0] != lines[1] || unended[0] != unended[1]) ignored = true;
      if (ignored) category = TSideMask::Both;
    }
    if (category != TSideMask::None) {
      for (int r = first; r < end; ++r) {
        Facts(r).Differs = true;
        Facts(r).Ignored = ignored;
      }
    }
    unitCategory_.push_back(category);
  }

  // The filter's walk over units: shown units with context around them are
  // emitted, the others counted; a gap is marked where units are left out.
  void Begin(int firstUnit, int context) {
    c_ = context;
    e_ = firstUnit;
    open_ = false;
    g_ = 0;
    counted_ = false;
  }

  void Step(int h) {
    const int c = c_;
    // The filter's class bits are in the order of the side masks: matching
    // (none), left only, right only, differences (both).
    const bool shown = (report_.filter_ & (1u << static_cast<int>(UnitCategory(h)))) != 0;
    if (!shown) {
      if (open_) {
        Emit(e_, h - 1);
        e_ = h;
        g_ = 2 * c;
        open_ = false;
      } else if (g_ > 0) {
        if (g_ == 1) {
          Emit(e_, e_ + c - 1);
          e_ += c;
        }
        --g_;
      } else if (e_ <= h - c) {
        // Unit h - c can no longer be context of a later shown unit: it is
        // counted now rather than when the stretch ends, so that a long
        // stretch of hidden units (a whole pair of identical files) does
        // not keep the facts of every row until then.
        Count(e_, h - c);
        e_ = h - c + 1;
        counted_ = true;
      }
    } else {
      if (!open_) {
        if (g_ == 0 && (counted_ || e_ < h - c)) {
          MarkGap();
          Count(e_, h - c - 1);
          e_ = h - c;
        }
        counted_ = false;
        Emit(e_, h - 1);
        g_ = 0;
        open_ = true;
      }
      // A shown unit goes into the report at once: a long run of them
      // (every line of a line-count patch) need not wait for its end to be
      // written and let go of.
      Emit(h, h);
      e_ = h + 1;
    }
  }

  void End(int lastUnit) {
    if (open_ || g_ > 0) {
      Emit(e_, lastUnit);
    } else {
      Count(e_, lastUnit);
    }
  }

  int UnitOfRow(int row) const {
    if (!patch_) return row;
    const auto at = std::upper_bound(unitStart_.begin(), unitStart_.end(), row);
    return unitBase_ + static_cast<int>(at - unitStart_.begin()) - 1;
  }
  int FirstRow(int unit) const { return patch_ ? UnitStart(unit) : unit; }
  int EndRow(int unit) const { return patch_ ? UnitStart(unit + 1) : unit + 1; }
  TSideMask UnitCategory(int unit) {
    return patch_ ? unitCategory_[static_cast<std::size_t>(unit - unitBase_)] : View(unit).DiffSide;
  }

  void Emit(int firstUnit, int lastUnit) {
    for (int unit = firstUnit; unit <= lastUnit; ++unit) {
      // A line-count patch writes only how many lines a matching stretch
      // has: their text is not read.
      const bool counted = lineCount_ && UnitCategory(unit) == TSideMask::None;
      const int end = EndRow(unit);
      for (int r = FirstRow(unit); r < end; ++r) {
        TFCMetaLine& line = line_;
        line = TFCMetaLine();
        text_[0] = text_[1] = nullptr;
        fromRecords_ = false;
        // A line that shows only its sides' text is kept by its section as
        // text; a line counted without text keeps none.
        const bool textOnly = (counted && FillWithoutText(r, line)) || Fill(r, line, EndRow(lastUnit));
        Append(line, textOnly);
      }
    }
  }

  void Count(int firstUnit, int lastUnit) {
    if (firstUnit > lastUnit) return;
    const int end = EndRow(lastUnit);
    for (int r = FirstRow(firstUnit); r < end; ++r) CountOnly(r, end);
  }

  // Fill for a row that is only counted. A side's importance (some segment
  // of a class below 4) is exactly "has important characters" for a line
  // shown unedited while unimportant classes keep their own, so the line
  // facts answer it without comparing the row's text.
  void CountOnly(int r, int end) {
    if (!FillWithoutText(r, scratch_)) Fill(r, scratch_, end);
  }

  // Everything of row r but its text, when the line facts can tell the
  // sides' importance; false leaves the row to Fill.
  bool FillWithoutText(int r, TFCMetaLine& line) {
    int left, right;
    bool leftMissing, rightMissing;
    SideFacts(r, left, right, leftMissing, rightMissing);
    if (ignore_ || (left < 0 && !leftMissing) || (right < 0 && !rightMissing)) return false;
    line.LeftLine.Clear();
    line.RightLine.Clear();
    line.LeftMissing = leftMissing;
    line.RightMissing = rightMissing;
    FillNumbers(r, line);
    CountLine(line, left > 0, right > 0);
    return true;
  }

  // The kind of the section a row of the kind begins: exact rows, rows of
  // one side, or rows that differ.
  static TRowKind SectionKind(TRowKind kind) {
    switch (kind) {
      case TRowKind::Identical:
      case TRowKind::Orphan: return kind;
      case TRowKind::None:
      case TRowKind::Unimportant:
      case TRowKind::Different:
      case TRowKind::Edited: return TRowKind::Different;
    }
    return TRowKind::Different;
  }

  // Appends to the current section, or starts a new one where an exact row
  // meets a row of another kind; a section of rows of differing kinds is
  // Different.
  void Append(TFCMetaLine& line, bool textOnly) {
    const TRowKind kind = line.LineKind;
    const bool exact = kind == TRowKind::Identical;
    // A line-count patch adds up the lines of consecutive matching sections,
    // so a long matching stretch is cut into sections that can be written
    // and let go of one by one.
    const bool full = lineCount_ && section_ != nullptr && section_->Count() >= kCountedSectionRows;
    if (section_ == nullptr || (kind != section_->Kind && (exact || section_->Kind == TRowKind::Identical)) ||
        (full && exact && section_->Kind == TRowKind::Identical)) {
      auto section = std::make_unique<TFCRowSection>();
      section->Kind = SectionKind(kind);
      if (section->Kind != TRowKind::Identical) ++header_.DifferingSections;
      section_ = section.get();
      report_.MetaReport->Add(std::move(section));
    } else if (kind != section_->Kind) {
      section_->Kind = TRowKind::Different;
    }
    // An exact row is written as context, from its left side only.
    if (textOnly && fromRecords_)
      section_->AddRecords(line, records_[0], kind == TRowKind::Identical ? nullptr : records_[1]);
    else if (textOnly)
      section_->AddText(line, text_[0] != nullptr ? *text_[0] : line.LeftLine,
                        text_[1] != nullptr ? *text_[1] : line.RightLine);
    else
      section_->AddLine(std::make_unique<TFCMetaLine>(std::move(line)));
  }

  // end: the rows up to it are filled next, so they are read in one batch.
  // True when the line shows only its sides' text (FillText).
  bool Fill(int r, TFCMetaLine& line, int end) {
    if (patchLayout_ && report_.OutputKind != TOutputKind::Printer && FillText(r, line, end)) return true;
    TRowView& view = Content(r, TRowContent::Segments, end);
    TakeSegments(view.Side[Index(TSide::Left)], line.LeftLine);
    line.LeftLineEnd = static_cast<std::uint8_t>(view.Of(TSide::Left).LineEnd);
    TakeSegments(view.Side[Index(TSide::Right)], line.RightLine);
    line.RightLineEnd = static_cast<std::uint8_t>(view.Of(TSide::Right).LineEnd);
    line.LeftMissing = view.Of(TSide::Left).Missing;
    line.RightMissing = view.Of(TSide::Right).Missing;
    FillNumbers(r, line);
    CountLine(line, IsImportant(line.LeftLine), IsImportant(line.RightLine));
    return false;
  }

  // Fill for a patch, which writes each side's text and nothing of how the
  // two differ: the sides' text without aligning their characters, which
  // for a file of changed lines is most of the report's work. Only for rows
  // whose sides show their files' lines unedited (the line facts then give
  // the importance, as in CountOnly); false leaves the row to Fill.
  bool FillText(int r, TFCMetaLine& line, int end) {
    int leftLength, rightLength;
    SideFacts(r, leftLength, rightLength, line.LeftMissing, line.RightMissing);
    if (ignore_ || (leftLength < 0 && !line.LeftMissing) || (rightLength < 0 && !line.RightMissing)) return false;
    // The text is read where the batch holds it: the sides' line records,
    // which the section copies from straight away. A row edited since its
    // facts were read comes with segments instead.
    const TRowContent content = TRowContent::SideRecords;
    const TRowView& view = Content(r, content, InBatch(r, content) ? end : TextAhead(r, end));
    const TRowSideView& left = view.Of(TSide::Left);
    const TRowSideView& right = view.Of(TSide::Right);
    fromRecords_ = (left.Missing || left.Record) && (right.Missing || right.Record);
    records_[0] = left.Record.get();
    records_[1] = right.Record.get();
    text_[0] = &left.Segments;
    line.LeftLineEnd = static_cast<std::uint8_t>(left.LineEnd);
    text_[1] = &right.Segments;
    line.RightLineEnd = static_cast<std::uint8_t>(right.LineEnd);
    FillNumbers(r, line);
    CountLine(line, leftLength > 0, rightLength > 0);
    return true;
  }

  // How far a batch of patch text from row r (a row written) may reach
  // beyond end: over the rows of the units taken in that the walk writes
  // before this step ends, so that a hunk's rows come a batch at a time, not
  // a query per unit. A differing unit is always shown, and so are the
  // context rows between two differing rows at most twice the context
  // apart and the context after the last (counted in rows here, which a
  // cut line makes fewer than its units: never too many). A line-count
  // patch writes no context.
  int TextAhead(int r, int end) {
    const int units = Units();
    const int closed = units < unitBase_ + static_cast<int>(unitStart_.size()) ? UnitStart(units) : scanned_;
    const int limit = std::min(closed, r + kContentBatch);
    const int context = lineCount_ ? 0 : c_;
    int last = r;  // the last row known to be written
    bool differs = Facts(r).Differs;
    for (int k = r + 1; k < limit; ++k) {
      if (Facts(k).Differs) {
        last = k;
        differs = true;
      } else if (k - last > 2 * context) {
        break;
      }
    }
    if (differs) last = std::min(limit - 1, last + context);
    return std::max(end, last + 1);
  }

  // The sides' important lengths and whether they are missing, from the
  // facts Scan kept where it keeps them.
  void SideFacts(int r, int& left, int& right, bool& leftMissing, bool& rightMissing) {
    if (patch_) {
      const TRowFacts& facts = Facts(r);
      left = facts.ImportantLength[0];
      right = facts.ImportantLength[1];
      leftMissing = !facts.Present[0];
      rightMissing = !facts.Present[1];
      return;
    }
    const TRowView& view = View(r);
    left = view.Of(TSide::Left).ImportantLength;
    right = view.Of(TSide::Right).ImportantLength;
    leftMissing = view.Of(TSide::Left).Missing;
    rightMissing = view.Of(TSide::Right).Missing;
  }

  // The line kind and the line numbers of row r.
  void FillNumbers(int r, TFCMetaLine& line) {
    if (patch_) {
      const TRowFacts& facts = Facts(r);
      line.LineKind = facts.Kind;
      line.LeftNumber = facts.Number[0];
      line.RightNumber = facts.Number[1];
      line.LeftCut = facts.Cut[0];
      line.RightCut = facts.Cut[1];
      line.Ignored = facts.Ignored;
      if (facts.Differs && line.LineKind == TRowKind::Identical) line.LineKind = TRowKind::Unimportant;
    } else {
      line.LineKind = View(r).Kind;
      line.LeftNumber = Number(r, TSide::Left);
      line.RightNumber = Number(r, TSide::Right);
      // Line ends or a byte-order mark that the rules do not compare: the
      // files differ there all the same.
      if (line.LineKind == TRowKind::Identical && !ignore_ && BytesDiffer(r)) line.LineKind = TRowKind::Unimportant;
    }
    carryRow_ = r;
    carry_[0] = line.LeftNumber;
    carry_[1] = line.RightNumber;
  }

  // The row's line number on a side; for a missing side the nearest earlier
  // one.
  int Number(int r, TSide side) {
    const TRowSideView& view = View(r).Of(side);
    const int own = view.Missing ? 0 : view.LineNumber;
    if (own != 0 || !view.Missing) return own;
    if (r == carryRow_ + 1) return carry_[Index(side)];
    for (int k = r - 1; k >= 0; --k) {
      const int number = View(k).Of(side).LineNumber;
      if (number != 0) return number;
    }
    return 0;
  }

  // The statistics count the files' lines: the pieces of a cut line are
  // gathered until the unit's lines are whole on both sides. A line is
  // important when some piece of it is. The unit's lines of each side then
  // pair up in order: a pair is modified when some row of the unit differs
  // (importantly when some difference is important), and a line left
  // without partner is deleted or added. A unit of one row (no cut line)
  // is the row itself.
  void CountLine(const TFCMetaLine& line, bool leftImportant, bool rightImportant) {
    TTally& t = tally_;
    if (!line.LeftCut && !line.RightCut && !t.Open[0] && !t.Open[1]) {
      CountRow(line, leftImportant, rightImportant);
      return;
    }
    const bool missing[2] = {line.LeftMissing, line.RightMissing};
    const bool important[2] = {leftImportant, rightImportant};
    const bool cut[2] = {line.LeftCut, line.RightCut};
    for (const int i : {0, 1}) {
      if (missing[i]) continue;
      t.Important[i] = t.Important[i] || important[i];
      t.Open[i] = cut[i];
      if (cut[i]) continue;
      t.Lines[i].push_back(t.Important[i]);
      t.Important[i] = false;
    }
    if (!missing[0] && !missing[1]) {
      t.Change = std::max(t.Change, ChangeOf(line.LineKind));
    } else if (missing[0] != missing[1]) {
      // A piece of one side only: text added to or taken from a line.
      t.Change = std::max(t.Change, important[missing[0] ? 1 : 0] ? 3 : 2);
    }
    if (t.Open[0] || t.Open[1]) return;
    const std::vector<bool>& left = t.Lines[0];
    const std::vector<bool>& right = t.Lines[1];
    for (const bool leftLine : left) CountOriginal(leftLine);
    const std::size_t paired = std::min(left.size(), right.size());
    for (std::size_t k = 0; k < paired; ++k) CountPaired(left[k], right[k], t.Change);
    for (std::size_t k = paired; k < left.size(); ++k) CountDeleted(left[k]);
    for (std::size_t k = paired; k < right.size(); ++k) CountAdded(right[k]);
    t.Lines[0].clear();
    t.Lines[1].clear();
    t.Change = 0;
  }

  // CountLine for a unit of this one row (no piece of a cut line before or
  // in it), the common case: what the tally would count, without it.
  void CountRow(const TFCMetaLine& line, bool leftImportant, bool rightImportant) {
    const bool left = !line.LeftMissing, right = !line.RightMissing;
    if (left) CountOriginal(leftImportant);
    if (left && right)
      CountPaired(leftImportant, rightImportant, ChangeOf(line.LineKind));
    else if (left)
      CountDeleted(leftImportant);
    else if (right)
      CountAdded(rightImportant);
  }

  // How much a pair of lines of that kind changed: 2 in unimportant text, 3
  // in important text, else 0.
  static int ChangeOf(TRowKind kind) {
    switch (kind) {
      case TRowKind::Unimportant: return 2;
      case TRowKind::Different: return 3;
      case TRowKind::None:
      case TRowKind::Identical:
      case TRowKind::Orphan:
      case TRowKind::Edited: break;
    }
    return 0;
  }
  // The header's counts of whole lines: the left file's, a pair of lines
  // (change as ChangeOf gives it), a line only the left or right file has.
  void CountOriginal(bool important) { ++(important ? header_.ImportantOriginal : header_.UnimportantOriginal); }
  void CountPaired(bool leftImportant, bool rightImportant, int change) {
    TFCComparisonHeader& h = header_;
    if (leftImportant == rightImportant) {
      if (change == 2) ++h.UnimportantModified;
      if (change == 3) ++h.ImportantModified;
    } else if (leftImportant) {
      ++h.ImportantDeleted;
      ++h.UnimportantAdded;
    } else {
      ++h.ImportantAdded;
      ++h.UnimportantDeleted;
    }
  }
  void CountDeleted(bool important) { ++(important ? header_.ImportantDeleted : header_.UnimportantDeleted); }
  void CountAdded(bool important) { ++(important ? header_.ImportantAdded : header_.UnimportantAdded); }

  // Both sides are there and their bytes differ in what the rules leave
  // out: the line ends, or a byte-order mark before line 1.
  bool BytesDiffer(int r) {
    const TRowView& view = View(r);
    const TRowSideView& left = view.Of(TSide::Left);
    const TRowSideView& right = view.Of(TSide::Right);
    if (left.Missing || right.Missing) return false;
    if (left.LineEnd != right.LineEnd) return true;
    return (bom_[0] && left.LineNumber == 1) != (bom_[1] && right.LineNumber == 1);
  }

  TFileComparisonReport& report_;
  TFCComparisonHeader& header_;
  TFileComparison& model_;
  const bool patch_;        // walks whole lines (a patch, the statistics, the XML dump)
  const bool patchLayout_;  // a patch, whose units show differences of bytes the rules leave out
  const bool statistics_;
  const bool lineCount_;  // an "XR Classic" patch
  const bool ignore_;     // unimportant differences count as none
  static constexpr int kViewBatch = 512;
  static constexpr int kViewBehind = 16;
  static constexpr int kContentBatch = 64;
  std::vector<TRowView> views_;
  int viewFirst_ = 0;
  std::vector<TRowView> contents_;
  int contentFirst_ = 0;
  int contentTaken_ = -1;  // rows of the batch up to this one gave their segments away
  TRowContent contentKind_ = TRowContent::Facts;
  static constexpr int kCountedSectionRows = 4096;
  const bool joinCr_;  // a lone CR continues the line (GNU patch styles)
  const bool bom_[2];  // the sides' UTF-8 byte-order marks
  TFCRowSection* section_ = nullptr;
  TFCMetaLine line_;  // the row being filled
  // Where a text-only row's sides' text is, when not in line_ (FillText).
  const TSegmentedLine* text_[2] = {nullptr, nullptr};
  // Or their line records (null for a missing side), when fromRecords_.
  const TLineRecord* records_[2] = {nullptr, nullptr};
  bool fromRecords_ = false;
  int scanned_ = 0;                     // rows taken in
  std::int32_t physical_[2] = {0, 0};   // whole lines finished before the next row
  bool continues_[2] = {false, false};  // the side's last line was a piece
  int next_ = 0;                        // the next unit to walk
  int c_ = 0, e_ = 0, g_ = 0;           // the filter walk's state
  bool open_ = false;
  bool counted_ = false;  // hidden units were counted since the last shown one
  TFCMetaLine scratch_;
  // CountLine's unit so far: each side's whole lines (important or not),
  // whether its last piece is continued and the text of that line so far
  // important, and the unit's largest difference (2 unimportant, 3
  // important).
  struct TTally {
    std::vector<bool> Lines[2];
    bool Open[2] = {false, false};
    bool Important[2] = {false, false};
    int Change = 0;
  } tally_;
  int carryRow_ = -2;
  int carry_[2] = {0, 0};
  // From row factsBase_ and unit unitBase_ on: Forget drops what lies before.
  static constexpr int kForgetBatch = 4096;
  // Lists rather than deques: read at every row, and trimmed at the front
  // only a batch at a time.
  std::vector<TRowFacts> facts_;
  int factsBase_ = 0;
  std::vector<int> unitStart_;  // first row of each whole line, then (once final) the row count
  std::vector<TSideMask> unitCategory_;
  int unitBase_ = 0;
};

// ---- TFileComparisonReport -------------------------------------------------

TFileComparisonReport::TFileComparisonReport(TReportOwner* form)
    : TXXReport(form), ContextLines(Preferences().FileViewer.ContextLines) {
  TableClass = "fc";
  Title = u"FILE COMPARISON";
  FooterText = DefaultFooter();
}

TFileComparisonReport::~TFileComparisonReport() = default;

void TFileComparisonReport::SetReportDialog(TReportDialog dialog) {
  std::lock_guard lock(gDialogLock);
  gDialog = std::move(dialog);
}

void TFileComparisonReport::Run(std::uint16_t filter, TAddComparisons addComparisons) {
  AddComparisons = std::move(addComparisons);
  LoadSettings();
  if ((filter & kClassBits) != 0) SetFilter(filter);
  TReportDialog dialog;
  {
    std::lock_guard lock(gDialogLock);
    dialog = gDialog;
  }
  if (!dialog) return;
  try {
    dialog(*this);
  } catch (...) {
    SaveSettings();
    throw;
  }
  SaveSettings();
}

void TFileComparisonReport::SetFilter(std::uint16_t filter) {
  CustomFilter = FilterPreset(filter) == fpCustom ? filter : 0;
  if (filter == filter_) return;
  filter_ = filter;
  MetaReport.reset();
}

void TFileComparisonReport::SetJustSelection(bool value) {
  if (value == justSelection_) return;
  justSelection_ = value;
  MetaReport.reset();
}

void TFileComparisonReport::SetIgnoreUnimportant(bool value) {
  if (value == ignoreUnimportant_) return;
  ignoreUnimportant_ = value;
  MetaReport.reset();
}

TFileComparisonReport::TBuildKey TFileComparisonReport::CurrentKey() const {
  TBuildKey key;
  key.Filter = filter_;
  key.JustSelection = justSelection_;
  key.IgnoreUnimportant = ignoreUnimportant_;
  key.Statistics = LayoutKind == flStatistics;
  key.Patch = LayoutKind == flPatch;
  key.ContextLines = ContextLines;
  if (justSelection_) key.Selection = Selection;
  return key;
}

TFCComparisonHeader& TFileComparisonReport::AddHeader(std::unique_ptr<TFCComparisonHeader> header,
                                                      TFileComparison& model) {
  if (!header) throw EReportError("AddComparison needs a comparison header");
  if (!MetaReport) throw EReportError("AddComparison is called while the meta report is built");
  CodePage = model.CodePage(TSide::Left);
  header->LeftCodePage = model.CodePage(TSide::Left);
  header->RightCodePage = model.CodePage(TSide::Right);
  header->LeftBom = HasUtf8Bom(model, TSide::Left);
  header->RightBom = HasUtf8Bom(model, TSide::Right);
  if (LayoutKind == flPatch && PatchStyle != fpsClassic && PatchNeedsUtf8(model)) {
    header->PatchInUtf8 = true;
    CodePage = cpUtf8;
  }
  TFCComparisonHeader& current = *header;
  CurrentHeader = header.get();
  MetaReport->Add(std::move(header));
  return current;
}

namespace {

// How far the comparison may run ahead of a walk that follows it, in rows:
// well inside the lines the stores keep in memory, so that the walk finds
// them there.
constexpr int kWalkLead = 8192;

}  // namespace

void TFileComparisonReport::AddComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model) {
  TFCComparisonHeader& current = AddHeader(std::move(header), model);
  const int context = HasContext(filter_) ? std::max(0, ContextLines) : 0;

  TWalk walk(*this, current, model, LayoutKind == flPatch, false, ignoreUnimportant_ && LayoutKind != flStatistics);
  const int rows = model.RowCount();
  if (!justSelection_) {
    walk.AddRange(0, rows - 1, context);
  } else {
    int previousLast = -1;
    bool first = true;
    for (auto [from, to] : Selection) {
      from = std::max(from, 0);
      to = std::min(to, rows - 1);
      if (from > to) continue;
      // Rows between two selected ranges are left out, as a gap shows.
      if (!first && from > previousLast + 1) walk.MarkGap();
      walk.AddRange(from, to, context);
      previousLast = to;
      first = false;
    }
  }
  if (TSection* last = MetaReport->Last()) last->Flags |= TSection::EndOfComparison;
}

void TFileComparisonReport::StreamComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model,
                                             TStream& stream, const std::function<void()>& idle) {
  StreamTo(
      std::move(header), model, [&stream, this](TFileHandler& handler) { handler.OpenStream(stream, CodePage); }, idle);
}

void TFileComparisonReport::StreamComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model,
                                             const std::string& fileName, const std::function<void()>& idle) {
  StreamTo(
      std::move(header), model, [&fileName, this](TFileHandler& handler) { handler.OpenFile(fileName, CodePage); },
      idle);
}

void TFileComparisonReport::StreamTo(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model,
                                     const std::function<void(TFileHandler&)>& open,
                                     const std::function<void()>& idle) {
  if (justSelection_) throw EReportError("A selection cannot be reported while it is compared");
  if (LayoutKind == flPatch) SetFilter(PatchFilter(PatchStyle));
  CurrentHeader = nullptr;
  MetaReport = std::make_unique<TMetaReport>();
  MetaReport->FooterText = FooterText;
  built_ = CurrentKey();
  SeveralComparisons = false;
  // Whatever fails, no half-built meta report is left to be taken as whole.
  struct TDropOnFailure {
    TFileComparisonReport& report;
    bool done = false;
    ~TDropOnFailure() {
      if (done) return;
      report.MetaReport.reset();
      report.CurrentHeader = nullptr;
    }
  } drop{*this};
  // The comparison waits for the walk only while it runs; from here on it
  // must not wait for a walk that has given up.
  struct TReaderScope {
    TFileComparison& model;
    explicit TReaderScope(TFileComparison& m) : model(m) { model.SetRowReader(kWalkLead); }
    ~TReaderScope() { model.SetRowReader(0); }
  } reader{model};

  TFCComparisonHeader& current = AddHeader(std::move(header), model);
  PrepareOutput();
  WriteOutput(open, [&] {
    const bool streaming = CanStream();
    if (streaming) BeginStream();
    TWalk walk(*this, current, model, LayoutKind == flPatch, true, ignoreUnimportant_ && LayoutKind != flStatistics);
    walk.BeginLive(HasContext(filter_) ? std::max(0, ContextLines) : 0);
    while (model.Running()) {
      walk.Advance();
      model.RowsRead(walk.RowsDone());
      if (streaming) RenderReady();
      idle();
    }
    walk.Finish();
    if (TSection* last = MetaReport->Last()) last->Flags |= TSection::EndOfComparison;
    if (streaming)
      EndStream();
    else
      Render();
  });
  drop.done = true;
}

void TFileComparisonReport::BuildMetaReport() {
  built_ = CurrentKey();
  SeveralComparisons = false;
  if (AddComparisons) AddComparisons(*this);
  if (MetaReport->HeaderCount() <= 1) return;
  auto total = std::make_unique<TFCComparisonHeader>();
  for (int i = 0; i < MetaReport->Count(); ++i) {
    const auto* header = dynamic_cast<const TFCComparisonHeader*>(&MetaReport->Item(i));
    if (header == nullptr) continue;
    total->ImportantOriginal += header->ImportantOriginal;
    total->ImportantAdded += header->ImportantAdded;
    total->ImportantDeleted += header->ImportantDeleted;
    total->ImportantModified += header->ImportantModified;
    total->UnimportantOriginal += header->UnimportantOriginal;
    total->UnimportantAdded += header->UnimportantAdded;
    total->UnimportantDeleted += header->UnimportantDeleted;
    total->UnimportantModified += header->UnimportantModified;
  }
  total->Flags = TSection::EndOfComparison | TSection::TotalsOnly;
  MetaReport->Add(std::move(total));
  SeveralComparisons = true;
}

TCompareResult TFileComparisonReport::ShownResult(TFileComparison& model) {
  const TCompareResult result = model.Result();
  if (result != TCompareResult::Identical) return result;
  const bool bom[2] = {HasUtf8Bom(model, TSide::Left), HasUtf8Bom(model, TSide::Right)};
  const int rows = model.RowCount();
  // Two files without lines differ in a mark alone.
  if (rows == 0 && bom[0] != bom[1]) return TCompareResult::Unimportant;
  constexpr int kBatch = 4096;
  std::vector<TRowView> views;
  for (int first = 0; first < rows; first += kBatch) {
    TRowQuery query;
    query.First = first;
    query.Count = std::min(kBatch, rows - first);
    query.Content = TRowContent::Facts;
    model.QueryRows(query, views);
    for (const TRowView& view : views) {
      const TRowSideView& left = view.Of(TSide::Left);
      const TRowSideView& right = view.Of(TSide::Right);
      if (left.Missing || right.Missing) continue;
      if (left.LineEnd != right.LineEnd) return TCompareResult::Unimportant;
      if ((bom[0] && left.LineNumber == 1) != (bom[1] && right.LineNumber == 1)) return TCompareResult::Unimportant;
    }
  }
  return TCompareResult::Identical;
}

bool TFileComparisonReport::KeepsAsciiBytes(int codePage) {
  codePage = ResolveCodePage(codePage);
  if (codePage == cpUtf16LE || codePage == cpUtf16BE) return false;
  if (codePage == cpUtf8) return true;
  // Tab, the line-end controls and every printable character; "+" and "-"
  // among them are what UTF-7 changes.
  std::u16string ascii = u"\t\n\r";
  for (char16_t c = 0x20; c < 0x7F; ++c) ascii += c;
  try {
    std::string bytes;
    CreateTextEncoder(codePage)->Encode(ascii, bytes);
    return bytes == Utf16ToUtf8(ascii);
  } catch (const std::exception&) {
    return false;
  }
}

// Only UTF-8 keeps the mark in a patch: other files reach a patch as UTF-8
// copies.
bool TFileComparisonReport::HasUtf8Bom(const TFileComparison& model, TSide side) {
  if (model.CodePage(side) != cpUtf8) return false;
  const auto* rules = dynamic_cast<const TFreeForm1Rules*>(model.Rules(side));
  return rules != nullptr && rules->HadByteOrderMark();
}

bool TFileComparisonReport::PatchNeedsUtf8(const TFileComparison& model) {
  for (const TSide side : kSides) {
    const int codePage = model.CodePage(side);
    if (codePage != 65535 && !KeepsAsciiBytes(codePage)) return true;
  }
  return false;
}

void TFileComparisonReport::Prepare() {
  if (LayoutKind == flPatch) SetFilter(PatchFilter(PatchStyle));
  if (MetaReport && !(CurrentKey() == built_)) MetaReport.reset();
  TXXReport::Prepare();
}

std::unique_ptr<TReportLayout> TFileComparisonReport::CreateLayout() {
  switch (LayoutKind) {
    case flOverUnder: return std::make_unique<TOverUnderLayout>(*this);
    case flSideBySide: return std::make_unique<TSBSLayout>(*this, true);
    case flSideBySideNoNumbers: return std::make_unique<TSBSLayout>(*this, false);
    case flComposite: return std::make_unique<TCompositeLayout>(*this);
    case flPatch: return std::make_unique<TPatchLayout>(*this);
    case flStatistics:
      if (StatsOption == fsoDescriptive) return std::make_unique<TStatisticsLayout>(*this);
      return std::make_unique<TLOSLayout>(*this);
    case flXML: return std::make_unique<TXMLLayout>(*this);
    default: return nullptr;
  }
}

// ---- settings --------------------------------------------------------------

void TFileComparisonReport::LoadSettings() {
  FooterText = DefaultFooter();
  Title = u"FILE COMPARISON";
  TXRSettings& store = SettingsStore();
  try {
    store.OpenKey(kSettingsKey);
  } catch (const std::exception&) {
    return;  // no settings: the defaults stand
  }
  // A value of another kind than expected reads as missing.
  const auto read = [&store](const char* name, auto reader) -> bool {
    try {
      if (!store.ValueExists(name)) return false;
      reader();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  const auto integer = [&](const char* name, std::int32_t fallback) {
    std::int32_t value = fallback;
    if (!read(name, [&] { value = store.ReadInteger(name); })) value = fallback;
    return value;
  };
  const auto string = [&](const char* name, const std::string& fallback) {
    std::string value = fallback;
    if (!read(name, [&] { value = store.ReadString(name); })) value = fallback;
    return value;
  };
  const auto boolean = [&](const char* name, bool fallback) {
    bool value = fallback;
    if (!read(name, [&] { value = store.ReadBool(name); })) value = fallback;
    return value;
  };
  const auto margin = [&](const char* name) { return integer(name, 50) / 100.0; };

  PrinterName = string("PrinterName", "");
  HeaderFont = TXRFont{"Arial", 9};
  TextToFont(string("ReportFont1", "Arial;9"), HeaderFont);
  BodyFont = TXRFont{"Courier New", 9};
  TextToFont(string("ReportFont2", "Courier New;9"), BodyFont);
  FooterFont = TXRFont{"Arial", 6};
  PageBreaks = boolean("PageBreaks", false);
  PaperSize = static_cast<std::int16_t>(integer("FCPaperSize", 0));
  const std::string title = string("FCTitle", "");
  Title = title.empty() ? u"FILE COMPARISON" : Utf8ToUtf16(title);
  std::int32_t preset = -1;
  if (read("FCFilter", [&] { preset = store.ReadInteger("FCFilter") & 0x7F; })) {
    if (preset >= fpAllLines && preset <= fpMatching) {
      SetFilter(PresetFilter(preset));
    } else if (preset == fpCustom) {
      std::int32_t flags = 0;
      if (read("FCFilterFlags", [&] { flags = store.ReadInteger("FCFilterFlags"); })) SetFilter(FlagsToFilter(flags));
    }
  }
  LayoutKind = static_cast<std::uint8_t>(integer("FCLayout", flSideBySide));
  PatchStyle = integer("PatchOption", fpsClassic);
  StatsOption = integer("StatsOption", fsoDescriptive);
  OutputKind = static_cast<TOutputKind>(std::clamp(integer("FCOutput", 0), 0, 2));
  Orientation = static_cast<std::uint8_t>(integer("FCOrientation", 0));
  LeftMargin = margin("FCLMargin");
  RightMargin = margin("FCRMargin");
  TopMargin = margin("FCTMargin");
  BottomMargin = margin("FCBMargin");
  StyleKind = static_cast<TStyleKind>(std::clamp(integer("FCStyleKind", 0), 0, 2));
  FooterText = string("Footer", DefaultFooter());
  WrapMode = static_cast<TWrapMode>(std::clamp(integer("WrapMode", 2), 0, 2));
  HTMLWrap = boolean("HTMLWrap", true);
  StyleURL = string("StyleURL", "");
  try {
    store.CloseKey();
  } catch (const std::exception&) {
    // Nothing was written; a failure to close leaves the values read.
  }
}

void TFileComparisonReport::SaveSettings() {
  TXRSettings& store = SettingsStore();
  try {
    store.OpenKey(kSettingsKey);
  } catch (const std::exception& error) {
    ReportWriteError(error);
    return;
  }
  const auto hundredths = [](double inches) { return static_cast<std::int32_t>(inches * 100.0 + 0.5); };
  try {
    store.WriteString("PrinterName", PrinterName);
    store.WriteString("ReportFont1", FontToText(HeaderFont));
    store.WriteString("ReportFont2", FontToText(BodyFont));
    store.WriteBool("PageBreaks", PageBreaks);
    store.WriteInteger("FCPaperSize", PaperSize);
    store.WriteString("FCTitle", Utf16ToUtf8(Title));
    if (LayoutKind != flPatch) {
      const int preset = FilterPreset(filter_);
      store.WriteInteger("FCFilter", preset);
      if (preset == fpCustom) store.WriteInteger("FCFilterFlags", FilterToFlags(filter_));
    }
    store.WriteInteger("FCLayout", LayoutKind);
    store.WriteInteger("PatchOption", PatchStyle);
    store.WriteInteger("StatsOption", StatsOption);
    store.WriteInteger("FCOutput", static_cast<std::int32_t>(OutputKind));
    store.WriteInteger("FCOrientation", Orientation);
    store.WriteInteger("FCLMargin", hundredths(LeftMargin));
    store.WriteInteger("FCRMargin", hundredths(RightMargin));
    store.WriteInteger("FCTMargin", hundredths(TopMargin));
    store.WriteInteger("FCBMargin", hundredths(BottomMargin));
    store.WriteInteger("FCStyleKind", static_cast<std::int32_t>(StyleKind));
    store.WriteInteger("WrapMode", static_cast<std::int32_t>(WrapMode));
    store.WriteBool("HTMLWrap", HTMLWrap);
    store.WriteString("StyleURL", StyleURL);
  } catch (const std::exception& error) {
    try {
      store.CloseKey();
    } catch (const std::exception&) {
      // The write failure is the one reported.
    }
    ReportWriteError(error);
    return;
  }
  try {
    store.CloseKey();
  } catch (const std::exception& error) {
    ReportWriteError(error);
  }
}

}  // namespace xr
