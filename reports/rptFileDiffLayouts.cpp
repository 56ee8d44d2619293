#include "reports/rptFileDiffLayouts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entTime.h"
#include "platform/xrUtf.h"
#include "reports/rptOutput.h"
#include "text/textCodePages.h"
#include "text/textParser.h"

namespace xr {
namespace {

std::u16string Wide(std::string_view text) { return Utf8ToUtf16(text); }
std::u16string Number(std::int64_t value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::u16string(static_cast<const char*>(digits), end);
}

// A side's letter before a line number. (Written as an append: GCC 12's
// -O3 misreads the prefix form's insert as an overlapping copy.)
std::u16string Tagged(char16_t side, std::int64_t number) {
  std::u16string text(1, side);
  text += Number(number);
  return text;
}

const TFCMetaLine& LineOf(const TSection& section, int i) { return static_cast<const TFCMetaLine&>(section.Line(i)); }

// The sections of meta items first..last that a layout emits.
std::vector<const TSection*> RunSections(const TReportLayout& layout, int first, int last) {
  std::vector<const TSection*> sections;
  const TMetaReport& meta = *layout.Report().MetaReport;
  for (int i = first; i <= last; ++i) {
    const TSection& section = meta.Item(i);
    if (section.Has(TSection::TotalsOnly) && !layout.IncludeTotals) continue;
    if (section.IsComparisonHeader()) continue;
    sections.push_back(&section);
  }
  return sections;
}

// A side's lines in a run of sections, as the patch headings count them.
struct TSideRange {
  std::int32_t First = 0;  // the first line's number, or the line before an empty range
  std::int32_t Last = 0;
  std::int32_t Count = 0;  // whole lines (a cut line's pieces count once)
  bool Changes = false;    // some line of the side is in a section that is not exact
};

struct TSideRanges {
  TSideRange Left, Right;
};

// Both sides' ranges in one pass over the lines (a long hunk's lines may be
// read back from a temporary file).
TSideRanges SideRanges(const std::vector<const TSection*>& sections) {
  TSideRanges ranges;
  bool any[2] = {false, false};
  bool firstLine = true;
  for (const TSection* section : sections) {
    const bool changes = section->Kind != TRowKind::Identical;
    // A long section's lines added up as they were added: the same sums
    // (for a short one, reading its lines costs less than the cast).
    const auto* source = section->Count() >= 64 ? dynamic_cast<const TFCSpanSource*>(section) : nullptr;
    if (source != nullptr) {
      TFCSideSpan spans[2];
      if (!source->Spans(spans[0], spans[1])) continue;
      TSideRange* range[2] = {&ranges.Left, &ranges.Right};
      for (const int k : {0, 1}) {
        TSideRange& side = *range[k];
        if (firstLine) side.First = side.Last = spans[k].Opening;
        if (!spans[k].Any) continue;
        if (!any[k]) side.First = spans[k].First;
        any[k] = true;
        side.Last = spans[k].Last;
        side.Count += spans[k].Count;
        if (changes) side.Changes = true;
      }
      firstLine = false;
      continue;
    }
    for (int i = 0; i < section->Count(); ++i) {
      const TFCMetaLine& line = LineOf(*section, i);
      const bool missing[2] = {line.LeftMissing, line.RightMissing};
      const std::int32_t number[2] = {line.LeftNumber, line.RightNumber};
      const bool cut[2] = {line.LeftCut, line.RightCut};
      TSideRange* range[2] = {&ranges.Left, &ranges.Right};
      for (const int k : {0, 1}) {
        TSideRange& side = *range[k];
        if (firstLine) side.First = side.Last = number[k];
        if (missing[k]) continue;
        if (!any[k]) side.First = number[k];
        any[k] = true;
        side.Last = number[k];
        if (!cut[k]) ++side.Count;
        if (changes) side.Changes = true;
      }
      firstLine = false;
    }
  }
  return ranges;
}

// Some change in the sections is not one that the report ignores: a hunk
// of ignored changes only is left out.
bool HasShownChange(const std::vector<const TSection*>& sections) {
  for (const TSection* section : sections) {
    if (section->Kind == TRowKind::Identical) continue;
    for (int i = 0; i < section->Count(); ++i) {
      if (!LineOf(*section, i).Ignored) return true;
    }
  }
  return false;
}

bool HasSide(const TSection& section, TSide side) {
  for (int i = 0; i < section.Count(); ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    if (!(side == TSide::Left ? line.LeftMissing : line.RightMissing)) return true;
  }
  return false;
}

}  // namespace

// ---- TFCReportLayout -------------------------------------------------------

TFCReportLayout::TFCReportLayout(TFileComparisonReport& report) : TReportLayout(report), fcReport_(report) {}

const TFCComparisonHeader& TFCReportLayout::Header() const {
  // Asked for at every patch line: the cast is made once per header.
  const TComparisonHeader* current = Report().CurrentHeader;
  if (current != nullptr && current == headerOf_) return *header_;
  const auto* header = dynamic_cast<const TFCComparisonHeader*>(current);
  if (header == nullptr) throw EReportError("The report has no comparison header");
  headerOf_ = current;
  header_ = header;
  return *header;
}

std::u16string TFCReportLayout::LineText(const TSegmentedLine& line) const {
  if (Report().OutputKind != TOutputKind::Printer) return line.PlainText();
  std::u16string text;
  const TWhitespaceGlyphs glyphs;
  for (int i = 0; i < line.SegmentCount(); ++i) text += line.SegmentText(i, glyphs);
  return text;
}

std::u16string TFCReportLayout::Heading() const {
  const TFCComparisonHeader& header = Header();
  const std::u16string left = Wide(header.LeftTitle.empty() ? header.LeftPath : header.LeftTitle);
  const std::u16string right = Wide(header.RightTitle.empty() ? header.RightPath : header.RightTitle);
  // Names that differ in letter case are two files here.
  if (right.empty() || left == right) return u"File: " + left;
  if (!left.empty()) return u"Left file: " + left + u"     Right file: " + right;
  return u"File: " + right;
}

TReportRowKind TFCReportLayout::RunRowKind(int index, int count) {
  if (count == 1) return TReportRowKind::secAll;
  if (index == 0) return TReportRowKind::secBegin;
  return index + 1 < count ? TReportRowKind::secMiddle : TReportRowKind::secEnd;
}

void TFCReportLayout::BeginDocument() {
  if (!NoTitle) EmitLine();
  if (!NoModeLine) EmitLine(u"Mode:  " + FilterText(fcReport_.Filter()));
}

void TFCReportLayout::BeginComparison(bool continued) {
  EmitLine();
  std::u16string text = Heading();
  if (continued) text += u" (continued)";
  EmitLine(text);
}

// ---- over-under ------------------------------------------------------------

void TOverUnderLayout::CreateRows() {
  row_ = &NewRow();
  AddCell(*row_, TCellStyle::LineRange, 0.9);
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
}

void TOverUnderLayout::EmitSection(const TSection& section) {
  if (section.Kind == TRowKind::Identical) {
    EmitMatching(section);
    return;
  }
  int nl = 0, nr = 0;
  for (int i = 0; i < section.Count(); ++i) {
    if (!LineOf(section, i).LeftMissing) ++nl;
    if (!LineOf(section, i).RightMissing) ++nr;
  }
  int k = 0;
  for (int i = 0; i < section.Count() && nl > 0; ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    if (line.LeftMissing) continue;
    row_->Clear();
    if (nl == 1) {
      row_->RowKind = nr == 0 ? TReportRowKind::secAll : TReportRowKind::secSubAll;
    } else if (k == 0) {
      row_->RowKind = TReportRowKind::secBegin;
    } else if (k + 1 < nl) {
      row_->RowKind = TReportRowKind::secMiddle;
    } else {
      row_->RowKind = nr == 0 ? TReportRowKind::secEnd : TReportRowKind::secSubEnd;
    }
    if (k == 0) row_->Cell(0).AddPiece(Tagged(u'L', line.LeftNumber));
    row_->Cell(1).FillByLineKind(line.LeftLine, line.LineKind);
    row_->Emit();
    ++k;
  }
  k = 0;
  for (int i = 0; i < section.Count() && nr > 0; ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    if (line.RightMissing) continue;
    row_->Clear();
    if (nr == 1) {
      row_->RowKind = TReportRowKind::secAll;
    } else if (k + 1 == nr) {
      row_->RowKind = TReportRowKind::secEnd;
    } else if (k > 0 || nl > 0) {
      row_->RowKind = TReportRowKind::secMiddle;
    } else {
      row_->RowKind = TReportRowKind::secBegin;
    }
    if (k == 0) row_->Cell(0).AddPiece(Tagged(u'R', line.RightNumber));
    row_->Cell(1).FillByLineKind(line.RightLine, line.LineKind);
    row_->Emit();
    ++k;
  }
  if (section.Has(TSection::GapFollows)) Handler().EmitGap();
}

void TOverUnderLayout::EmitMatching(const TSection& section) {
  // Matching lines are shown once. With unimportant differences ignored a
  // line of one side only can match nothing: it is shown with its own side's
  // number, and the lines of both sides after it start a new range.
  const int count = section.Count();
  TSideMask previous = TSideMask::None;
  for (int i = 0; i < count; ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    const TSideMask sides = (line.LeftMissing ? TSideMask::None : TSideMask::Left) |
                            (line.RightMissing ? TSideMask::None : TSideMask::Right);
    if (sides == TSideMask::None) continue;
    row_->Clear();
    row_->RowKind = RunRowKind(i, count);
    if (sides != previous) {
      std::u16string range;
      if (Contains(sides, TSide::Left)) range = Tagged(u'L', line.LeftNumber);
      if (sides == TSideMask::Both) range += u"=";
      if (Contains(sides, TSide::Right)) range += Tagged(u'R', line.RightNumber);
      row_->Cell(0).AddPiece(range);
    }
    previous = sides;
    row_->Cell(1).FillByLineKind(Contains(sides, TSide::Left) ? line.LeftLine : line.RightLine, line.LineKind);
    row_->Emit();
  }
  if (section.Has(TSection::GapFollows)) Handler().EmitGap();
}

// ---- side by side ----------------------------------------------------------

TSBSLayout::TSBSLayout(TFileComparisonReport& report, bool lineNumbers)
    : TFCReportLayout(report), LineNumbers(lineNumbers) {}

void TSBSLayout::CreateRows() {
  row_ = &NewRow();
  int cell = 0;
  if (LineNumbers) {
    AddCell(*row_, TCellStyle::LineNum, 0.5);
    ++cell;
  }
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
  leftText_ = cell++;
  AddCell(*row_, TCellStyle::AlignCenter, 0.25);
  marker_ = cell++;
  if (LineNumbers) {
    AddCell(*row_, TCellStyle::LineNum, 0.5);
    rightNumber_ = cell++;
  }
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
  rightText_ = cell;
}

void TSBSLayout::EmitSection(const TSection& section) {
  const int count = section.Count();
  for (int i = 0; i < count; ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    row_->Clear();
    row_->RowKind = RunRowKind(i, count);
    const auto fill = [&](bool missing, std::int32_t number, int numberCell, int textCell, const TSegmentedLine& text) {
      if (LineNumbers && !missing && number != 0) row_->Cell(numberCell).AddPiece(Number(number));
      if (missing) {
        row_->Cell(textCell).CellStyle = TCellStyle::Normal;
      } else {
        row_->Cell(textCell).FillByLineKind(text, line.LineKind);
      }
    };
    fill(line.LeftMissing, line.LeftNumber, 0, leftText_, line.LeftLine);
    fill(line.RightMissing, line.RightNumber, rightNumber_, rightText_, line.RightLine);
    if (i == 0) {
      std::u16string_view marker = u"<>";
      switch (section.Kind) {
        case TRowKind::Identical: marker = u"="; break;
        case TRowKind::Orphan: marker = line.RightMissing ? u"+-" : u"-+"; break;
        case TRowKind::None:
        case TRowKind::Unimportant:
        case TRowKind::Different:
        case TRowKind::Edited: break;
      }
      row_->Cell(marker_).AddPiece(marker);
    }
    row_->Emit();
  }
  if (section.Has(TSection::GapFollows)) Handler().EmitGap();
}

// ---- composite -------------------------------------------------------------

void TCompositeLayout::CreateRows() {
  row_ = &NewRow();
  AddCell(*row_, TCellStyle::LineNum, 0.5);
  AddCell(*row_, TCellStyle::LineNum, 0.5);
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
}

void TCompositeLayout::EmitSection(const TSection& section) {
  const int count = section.Count();
  if (section.Kind == TRowKind::Identical) {
    for (int i = 0; i < count; ++i) {
      const TFCMetaLine& line = LineOf(section, i);
      row_->Clear();
      row_->RowKind = RunRowKind(i, count);
      if (!line.LeftMissing && line.LeftNumber != 0) row_->Cell(0).AddPiece(Number(line.LeftNumber));
      if (!line.RightMissing && line.RightNumber != 0) row_->Cell(1).AddPiece(Number(line.RightNumber));
      row_->Cell(2).FillByLineKind(line.RightLine, line.LineKind);
      row_->Emit();
    }
  } else {
    for (const TSide side : kSides) {
      int n = 0;
      for (int i = 0; i < count; ++i) {
        const TFCMetaLine& line = LineOf(section, i);
        if (!(side == TSide::Left ? line.LeftMissing : line.RightMissing)) ++n;
      }
      int k = 0;
      for (int i = 0; i < count; ++i) {
        const TFCMetaLine& line = LineOf(section, i);
        if (side == TSide::Left ? line.LeftMissing : line.RightMissing) continue;
        row_->Clear();
        row_->RowKind = RunRowKind(k++, n);
        const bool similar = line.LineKind == TRowKind::Unimportant;
        if (side == TSide::Left) {
          row_->Cell(0).AddPiece(Number(line.LeftNumber));
          row_->Cell(2).FillFromLine(line.LeftLine, similar ? TCellStyle::UDeleted : TCellStyle::Deleted);
        } else {
          row_->Cell(1).AddPiece(Number(line.RightNumber));
          row_->Cell(2).FillFromLine(line.RightLine, similar ? TCellStyle::UAdded : TCellStyle::Added);
        }
        row_->Emit();
      }
    }
  }
  if (section.Has(TSection::GapFollows)) Handler().EmitGap();
}

// ---- patch -----------------------------------------------------------------

TPatchLayout::TPatchLayout(TFileComparisonReport& report) : TFCReportLayout(report) {
  NeedsNoMeasuring = true;
  // A line-count patch covers every line of the file; its sections are
  // written as they end, so that its lines need not all be held.
  SectionsStandAlone = report.PatchStyle == fpsClassic;
  NoTitle = true;
  NoModeLine = true;
}

void TPatchLayout::CreateRows() {
  row_ = &NewRow();
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
}

std::string TPatchLayout::ZoneSuffix(int minutesEastOfUtc) {
  const int minutes = std::abs(minutesEastOfUtc);
  char text[16];
  std::snprintf(text, sizeof text, "%c%.2d%.2d", minutesEastOfUtc > 0 ? '+' : '-', minutes / 60 % 100, minutes % 60);
  return text;
}

std::string TPatchLayout::TimeStamp(std::int64_t localFileTime) {
  if (localFileTime == kNoTime) return {};
  constexpr std::int64_t kPerSecond = 10'000'000;
  constexpr std::int64_t kPerMinute = 60 * kPerSecond;
  // The offset in force at that moment, so that the stamp names the instant
  // the file was written also across a change of daylight saving time.
  const std::int64_t offset = localFileTime - LocalToUtcFileTime(localFileTime);
  std::int64_t seconds = localFileTime - kFileTimeUnixEpoch;
  seconds = seconds >= 0 ? seconds / kPerSecond : -((-seconds + kPerSecond - 1) / kPerSecond);
  const auto clock = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (gmtime_r(&clock, &fields) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.000000000 ", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text + ZoneSuffix(static_cast<int>(offset / kPerMinute));
}

std::string TPatchLayout::SideHeading(TSide side) const {
  const TFCComparisonHeader& header = Header();
  const std::string& title = side == TSide::Left ? header.LeftTitle : header.RightTitle;
  if (!title.empty()) return title;
  const std::string& path = side == TSide::Left ? header.LeftPath : header.RightPath;
  // A side without a file reads as the empty file that patch programs know.
  if (path.empty()) return "/dev/null";
  const std::string name = QuotedFileName(path);
  TEntry* entry = side == TSide::Left ? header.LeftEntry.get() : header.RightEntry.get();
  std::string stamp;
  if (entry != nullptr) {
    try {
      stamp = TimeStamp(entry->GetModifiedTime());
    } catch (const std::exception&) {
      // A file gone meanwhile has no time; the heading goes without.
    }
  }
  return stamp.empty() ? name : name + "\t" + stamp;
}

std::string QuotedFileName(std::string_view name) {
  // Quotes are needed for a name that a patch program would otherwise cut
  // or misread: white space, controls, quotes, backslashes and bytes
  // outside ASCII (written as octal escapes, so that the heading is ASCII
  // and the bytes come back unchanged whatever their encoding).
  bool needed = name.empty();
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\') needed = true;
  }
  if (!needed) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; continue;
      case '\\': quoted += "\\\\"; continue;
      case '\a': quoted += "\\a"; continue;
      case '\b': quoted += "\\b"; continue;
      case '\f': quoted += "\\f"; continue;
      case '\n': quoted += "\\n"; continue;
      case '\r': quoted += "\\r"; continue;
      case '\t': quoted += "\\t"; continue;
      case '\v': quoted += "\\v"; continue;
      default: break;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
      quoted.append(octal, sizeof octal);
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void TPatchLayout::EmitText(std::u16string_view text) {
  row_->Clear();
  row_->Verbatim = false;
  row_->Cell(0).AddPiece(text);
  row_->Emit();
}

void TPatchLayout::EmitFileLine(std::u16string_view prefix, const TFCMetaLine& line, TSide side) {
  const TSegmentedLine& text = side == TSide::Left ? line.LeftLine : line.RightLine;
  const int lineEnd = side == TSide::Left ? line.LeftLineEnd : line.RightLineEnd;
  const bool cut = side == TSide::Left ? line.LeftCut : line.RightCut;
  const TFCComparisonHeader& header = Header();
  const bool gnu = FCReport().PatchStyle != fpsClassic;
  if (!pendingOpen_) {
    // The line is gathered as bytes while it is ASCII (nearly always), and
    // the handler may take them as they are.
    pendingAscii_ = true;
    pendingBytes_.clear();
    for (const char16_t c : prefix) {
      if (c >= 0x80) pendingAscii_ = false;
      pendingBytes_ += static_cast<char>(c);
    }
    if (!pendingAscii_) {
      pendingBytes_.clear();
      pending_ = prefix;
    }
    // A patch program reads a byte-order mark as bytes of line 1.
    const bool marked = side == TSide::Left ? header.LeftBom : header.RightBom;
    if (gnu && marked && (side == TSide::Left ? line.LeftNumber : line.RightNumber) == 1) {
      WidenPending();
      pending_ += u'\uFEFF';
    }
  }
  pendingOpen_ = true;
  if (!pendingAscii_ || line.TextSource == nullptr ||
      !line.TextSource->AppendAscii(line.TextIndex, side, pendingBytes_)) {
    WidenPending();
    if (line.TextSource != nullptr)
      line.TextSource->AppendText(line.TextIndex, side, pending_);
    else
      pending_ += LineText(text);
  }
  // A lone CR stays inside the line: patch programs end lines at LF only.
  if (gnu && lineEnd == leCR) {
    if (pendingAscii_)
      pendingBytes_ += '\r';
    else
      pending_ += u'\r';
  }
  // The rest of a cut line follows in the side's next line.
  if (cut) return;
  const bool unended = lineEnd == leNone || (gnu && lineEnd == leCR);
  const int codePage = side == TSide::Left ? header.LeftCodePage : header.RightCodePage;
  const int rowEnd = unended ? leLF : lineEnd;
  const int rowCodePage = codePage == 65535 || header.PatchInUtf8 ? -1 : codePage;
  if (pendingAscii_ && Handler().EmitVerbatimAscii(pendingBytes_, rowEnd, rowCodePage)) {
    pendingBytes_.clear();
    pendingOpen_ = false;
    if (unended && gnu) EmitText(u"\\ No newline at end of file");
    return;
  }
  WidenPending();
  row_->Clear();
  row_->Cell(0).SwapPiece(pending_);
  row_->Verbatim = true;
  row_->LineEnd = rowEnd;
  row_->LineCodePage = rowCodePage;
  row_->Emit();
  row_->Verbatim = false;
  pending_.clear();
  pendingOpen_ = false;
  if (unended && gnu) EmitText(u"\\ No newline at end of file");
}

void TPatchLayout::WidenPending() {
  if (!pendingAscii_) return;
  pending_.assign(pendingBytes_.begin(), pendingBytes_.end());
  pendingBytes_.clear();
  pendingAscii_ = false;
}

void TPatchLayout::EmitHeading() {
  if (!headingDue_) return;
  headingDue_ = false;
  const int style = FCReport().PatchStyle;
  if (style == fpsContext || style == fpsUnified) {
    if (headingContinued_) return;
    const bool context = style == fpsContext;
    EmitText(Wide((context ? "*** " : "--- ") + SideHeading(TSide::Left)));
    EmitText(Wide((context ? "--- " : "+++ ") + SideHeading(TSide::Right)));
    return;
  }
  TFCReportLayout::BeginComparison(headingContinued_);
}

void TPatchLayout::BeginComparison(bool continued) {
  const int style = FCReport().PatchStyle;
  const bool gnu = style == fpsNormal || style == fpsContext || style == fpsUnified;
  if (!gnu) {
    TFCReportLayout::BeginComparison(continued);
    return;
  }
  // The headings wait for the first hunk: a comparison without one writes
  // nothing at all, since a patch program takes headings without a hunk for
  // a broken patch (and hunks of ignored changes are left out).
  headingDue_ = true;
  headingContinued_ = continued;
}

void TPatchLayout::EndComparison() { FlushCopy(); }

void TPatchLayout::EmitRun(int first, int last) {
  switch (FCReport().PatchStyle) {
    case fpsContext: EmitContextHunk(first, last); break;
    case fpsUnified: EmitUnifiedHunk(first, last); break;
    default: TFCReportLayout::EmitRun(first, last); break;
  }
}

void TPatchLayout::EmitSection(const TSection& section) {
  switch (FCReport().PatchStyle) {
    case fpsNormal: EmitNormal(section); break;
    case fpsClassic: EmitClassic(section); break;
    default: throw EReportError("Unsupported patch format");
  }
}

void TPatchLayout::EmitNormal(const TSection& section) {
  if (section.Kind == TRowKind::Identical) return;
  const std::vector<const TSection*> sections{&section};
  if (!HasShownChange(sections)) return;
  EmitHeading();
  const TSideRanges ranges = SideRanges(sections);
  const TSideRange& left = ranges.Left;
  const TSideRange& right = ranges.Right;
  const char16_t letter = left.Count == 0 ? u'a' : right.Count == 0 ? u'd' : u'c';
  const auto range = [](const TSideRange& side) {
    std::u16string text = Number(side.First);
    if (side.Last != side.First) text += u"," + Number(side.Last);
    return text;
  };
  EmitText(range(left) + letter + range(right));
  for (const TSide side : kSides) {
    if ((side == TSide::Left && letter == u'a') || (side == TSide::Right && letter == u'd')) continue;
    if (side == TSide::Right && letter == u'c') EmitText(u"---");
    for (int i = 0; i < section.Count(); ++i) {
      const TFCMetaLine& line = LineOf(section, i);
      if (side == TSide::Left && !line.LeftMissing) EmitFileLine(u"< ", line, TSide::Left);
      if (side == TSide::Right && !line.RightMissing) EmitFileLine(u"> ", line, TSide::Right);
    }
  }
}

void TPatchLayout::EmitClassic(const TSection& section) {
  const std::vector<const TSection*> sections{&section};
  const TSideRanges ranges = SideRanges(sections);
  const int nl = ranges.Left.Count;
  const int nr = ranges.Right.Count;
  const auto command = [this](const char* name, int count) { EmitText(Wide(name) + Number(count)); };
  // Consecutive matching sections (a long stretch comes in several) are one
  // "copy". Ignoring unimportant differences, such a section can be a line
  // only the right file has (a blank line): the left has nothing to copy.
  if (section.Kind == TRowKind::Identical) {
    copy_ += nl;
    if (section.Has(TSection::EndOfComparison) || section.Has(TSection::GapFollows)) FlushCopy();
    return;
  }
  FlushCopy();
  if (nr == 0) {
    command("delete ", nl);
  } else if (nl == 0) {
    command("add ", nr);
  } else if (nl == nr) {
    command("replace ", nl);
  } else {
    command("delete ", nl);
    command("add ", nr);
  }
  if (nr == 0) return;
  for (int i = 0; i < section.Count(); ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    if (line.RightMissing) continue;
    EmitFileLine(u"", line, TSide::Right);
    // The right file's last line has no line end: said as unified diffs say
    // it, after the counted lines, so that the rebuilt file ends as it does.
    if (!line.RightCut && line.RightLineEnd == leNone) EmitText(u"\\ No newline at end of file");
  }
}

void TPatchLayout::FlushCopy() {
  if (copy_ > 0) EmitText(u"copy " + Number(copy_));
  copy_ = 0;
}

void TPatchLayout::EmitContextHunk(int first, int last) {
  const std::vector<const TSection*> sections = RunSections(*this, first, last);
  const TSideRanges ranges = SideRanges(sections);
  const TSideRange& left = ranges.Left;
  const TSideRange& right = ranges.Right;
  if (!HasShownChange(sections)) return;
  EmitHeading();
  const auto range = [](const TSideRange& side) {
    std::u16string text = Number(side.First);
    if (side.Last != side.First) text += u"," + Number(side.Last);
    return text;
  };
  // An empty new range after line n reads "n+1,n": GNU patch takes a single
  // n there for the one line n and refuses the hunk (n = 0 it knows).
  const auto newRange = [&range](const TSideRange& side) {
    if (side.Count > 0 || side.First == 0) return range(side);
    return Number(side.First + 1) + u"," + Number(side.First);
  };
  EmitText(u"***************");
  EmitText(u"*** " + range(left) + u" ****");
  for (const TSide side : kSides) {
    if (side == TSide::Right) EmitText(u"--- " + newRange(right) + u" ----");
    if (!(side == TSide::Left ? left.Changes : right.Changes)) continue;
    for (const TSection* section : sections) {
      // A change that has lines on both sides is marked "!" on both, as
      // patch programs expect; one-sided runs are deletions or insertions.
      std::u16string_view prefix = u"  ";
      if (section->Kind != TRowKind::Identical) {
        const bool both = HasSide(*section, TSide::Left) && HasSide(*section, TSide::Right);
        prefix = both ? u"! " : side == TSide::Left ? u"- " : u"+ ";
      }
      // Context is the left text on both sides, as in a unified diff: with
      // unimportant differences ignored the right one may differ from it.
      const TSide from = section->Kind == TRowKind::Identical ? TSide::Left : side;
      for (int i = 0; i < section->Count(); ++i) {
        const TFCMetaLine& line = LineOf(*section, i);
        if (!(from == TSide::Left ? line.LeftMissing : line.RightMissing)) EmitFileLine(prefix, line, from);
      }
    }
  }
}

void TPatchLayout::EmitUnifiedHunk(int first, int last) {
  const std::vector<const TSection*> sections = RunSections(*this, first, last);
  const TSideRanges ranges = SideRanges(sections);
  const TSideRange& left = ranges.Left;
  const TSideRange& right = ranges.Right;
  if (!HasShownChange(sections)) return;
  EmitHeading();
  const auto range = [](const TSideRange& side) {
    std::u16string text = Number(side.First);
    if (side.Count != 1) text += u"," + Number(side.Count);
    return text;
  };
  EmitText(u"@@ -" + range(left) + u" +" + range(right) + u" @@");
  for (const TSection* section : sections) {
    const int count = section->Count();
    if (section->Kind == TRowKind::Identical) {
      for (int i = 0; i < count; ++i) {
        const TFCMetaLine& line = LineOf(*section, i);
        if (!line.LeftMissing) EmitFileLine(u" ", line, TSide::Left);
      }
      continue;
    }
    for (int i = 0; i < count; ++i) {
      const TFCMetaLine& line = LineOf(*section, i);
      if (!line.LeftMissing) EmitFileLine(u"-", line, TSide::Left);
    }
    for (int i = 0; i < count; ++i) {
      const TFCMetaLine& line = LineOf(*section, i);
      if (!line.RightMissing) EmitFileLine(u"+", line, TSide::Right);
    }
  }
}

// ---- statistics ------------------------------------------------------------

TStatisticsLayout::TStatisticsLayout(TFileComparisonReport& report) : TFCReportLayout(report) {
  NoModeLine = true;
  IncludeTotals = true;
}

void TStatisticsLayout::CreateRows() {
  // Each heading stands over a count and its label.
  heading_ = &NewRow(TReportRowKind::secBegin);
  AddCell(*heading_, TCellStyle::Normal, TCell::kAutoWidth).ColumnSpan = 2;
  AddCell(*heading_, TCellStyle::Normal, TCell::kAutoWidth).ColumnSpan = 2;
  counts_ = &NewRow(TReportRowKind::secMiddle);
  AddCell(*counts_, TCellStyle::AlignRight, 0.5);
  AddCell(*counts_, TCellStyle::Normal, TCell::kAutoWidth);
  AddCell(*counts_, TCellStyle::AlignRight, 0.5);
  AddCell(*counts_, TCellStyle::Normal, TCell::kAutoWidth);
}

void TStatisticsLayout::BeginComparison(bool continued) {
  const TFCComparisonHeader& header = Header();
  const std::u16string p1 = Wide(header.LeftPath);
  const std::u16string p2 = Wide(header.RightPath);
  std::u16string text;
  if (p1.empty() && p2.empty()) {
    text = u"Comparison Total";
  } else if (p2.empty()) {
    text = u"Deleted file \"" + p1 + u"\"";
  } else if (p1.empty()) {
    text = u"Added file \"" + p2 + u"\"";
  } else if (p1 == p2) {
    text = u"Comparison of \"" + p1 + u"\"";
  } else {
    text = u"Comparison of \"" + p1 + u"\" and \"" + p2 + u"\"";
  }
  if (continued) text += u" (continued)";
  EmitLine();
  EmitLine(text);
  heading_->Clear();
  heading_->Cell(0).AddPiece(u"Important Lines");
  heading_->Cell(1).AddPiece(u"Unimportant Lines");
  heading_->Emit();
}

void TStatisticsLayout::EndComparison() {
  const TFCComparisonHeader& header = Header();
  const struct {
    std::int32_t Important;
    const char16_t* Label;
    std::int32_t Unimportant;
  } rows[] = {
      {header.ImportantOriginal, u"original line(s)", header.UnimportantOriginal},
      {header.ImportantAdded, u"line(s) added", header.UnimportantAdded},
      {header.ImportantDeleted, u"line(s) deleted", header.UnimportantDeleted},
      {header.ImportantModified, u"line(s) modified", header.UnimportantModified},
  };
  for (const auto& row : rows) {
    counts_->Clear();
    counts_->RowKind = &row == &rows[3] ? TReportRowKind::secEnd : TReportRowKind::secMiddle;
    counts_->Cell(0).AddPiece(Number(row.Important));
    counts_->Cell(1).AddPiece(row.Label);
    counts_->Cell(2).AddPiece(Number(row.Unimportant));
    counts_->Cell(3).AddPiece(row.Label);
    counts_->Emit();
  }
}

// ---- statistics as CSV -----------------------------------------------------

TLOSLayout::TLOSLayout(TFileComparisonReport& report) : TFCReportLayout(report) {
  IncludeTotals = true;
  NoPageBreaks = true;
}

void TLOSLayout::CreateRows() {
  row_ = &NewRow();
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
}

void TLOSLayout::BeginDocument() {
  row_->EmitText(u"SourceFile,CompareFile,ISource,IAdded,IDeleted,IChanged,USource,UAdded,UDeleted,UChanged");
}

void TLOSLayout::EndComparison() {
  const TFCComparisonHeader& header = Header();
  // A quote inside a path is doubled, so that the field still ends where it
  // should.
  const auto quoted = [](const std::string& path) {
    std::u16string text = u"\"";
    for (const char16_t c : Wide(path)) {
      text += c;
      if (c == u'"') text += u'"';
    }
    return text + u"\"";
  };
  std::u16string line;
  if (!header.LeftPath.empty() || !header.RightPath.empty()) {
    line = quoted(header.LeftPath) + u"," + quoted(header.RightPath) + u",";
  } else {
    line = u"\"Comparison Total\",\"\",";
  }
  const std::int32_t counters[] = {
      header.ImportantOriginal,   header.ImportantAdded,   header.ImportantDeleted,   header.ImportantModified,
      header.UnimportantOriginal, header.UnimportantAdded, header.UnimportantDeleted, header.UnimportantModified,
  };
  for (std::size_t i = 0; i < std::size(counters); ++i) {
    if (i > 0) line += u",";
    line += Number(counters[i]);
  }
  row_->EmitText(line);
}

// ---- XML dump --------------------------------------------------------------

std::u16string EscapeXmlText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'&') {
      out += u"&amp;";
    } else if (c == u'<') {
      out += u"&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

TXMLLayout::TXMLLayout(TFileComparisonReport& report) : TFCReportLayout(report) {
  NoTitle = true;
  NeedsNoMeasuring = true;
}

void TXMLLayout::CreateRows() {
  row_ = &NewRow();
  AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
}

void TXMLLayout::EmitXml(int level, std::u16string_view text) {
  const bool printed = Report().OutputKind == TOutputKind::Printer;
  std::u16string line;
  for (int i = 0; i < level; ++i) line += printed ? u"  " : u"\t";
  line += text;
  row_->EmitText(line);
}

namespace {

// The encoding declaration a file of XML in the handler's code page needs;
// empty for UTF-8, which a reader assumes without one, and for output that
// is not a file of bytes (printed, HTML, the clipboard's text).
std::u16string XmlDeclaration(const TXXReport& report, const TOutputHandler& handler) {
  if (report.OutputKind != TOutputKind::PlainText) return {};
  const auto* file = dynamic_cast<const TFileHandler*>(&handler);
  if (file == nullptr || file->ClipboardMode) return {};
  std::string name;
  if (file->CodePage == cpUtf16LE || file->CodePage == cpUtf16BE) {
    name = "UTF-16";  // after its byte order mark
  } else {
    // A code page that cannot be written is written as ANSI.
    const int codePage = ResolveCodePage(IsValidCodePage(file->CodePage) ? file->CodePage : cpAnsi);
    if (codePage == cpUtf8) return {};
    name = CharsetName(codePage);
  }
  if (name.empty()) return {};
  return u"<?xml version=\"1.0\" encoding=\"" + Wide(name) + u"\"?>";
}

}  // namespace

void TXMLLayout::BeginDocument() {
  const TXXReport& report = Report();
  if (const std::u16string declaration = XmlDeclaration(report, Handler()); !declaration.empty()) {
    EmitXml(0, declaration);
  }
  EmitXml(0, u"<xrreport created=\"" + EscapeXmlText(Wide(report.Produced)) + u"\">");
  EmitXml(1, u"<ltpath>" + EscapeXmlText(report.LeftBaseFolder) + u"</ltpath>");
  EmitXml(1, u"<rtpath>" + EscapeXmlText(report.RightBaseFolder) + u"</rtpath>");
}

void TXMLLayout::BeginComparison(bool continued) {
  if (continued) return;
  unit_ = TUnit();
  const TFCComparisonHeader& header = Header();
  EmitXml(1, u"<filecomparison created=\"" + EscapeXmlText(Wide(Report().Produced)) + u"\">");
  EmitXml(2, u"<filename1>" + EscapeXmlText(Wide(header.LeftPath)) + u"</filename1>");
  EmitXml(2, u"<filename2>" + EscapeXmlText(Wide(header.RightPath)) + u"</filename2>");
}

void TXMLLayout::EmitSection(const TSection& section) {
  // The pieces of a cut line come as rows of their own, possibly in several
  // sections: each side's text is gathered until the lines of both sides are
  // whole, and the unit's lines are then written pair by pair.
  for (int i = 0; i < section.Count(); ++i) {
    const TFCMetaLine& line = LineOf(section, i);
    const bool missing[2] = {line.LeftMissing, line.RightMissing};
    const bool cut[2] = {line.LeftCut, line.RightCut};
    const TSegmentedLine* text[2] = {&line.LeftLine, &line.RightLine};
    const std::int32_t number[2] = {line.LeftNumber, line.RightNumber};
    for (const int k : {0, 1}) {
      if (missing[k]) continue;
      if (!unit_.Open[k]) unit_.Lines[k].push_back({std::u16string(), number[k]});
      unit_.Lines[k].back().Text += LineText(*text[k]);
      unit_.Open[k] = cut[k];
    }
    if (missing[0] || missing[1]) {
      unit_.OneSided = unit_.OneSided || missing[0] != missing[1];
    } else {
      switch (line.LineKind) {
        case TRowKind::Identical:
        case TRowKind::Unimportant:
        case TRowKind::Different: unit_.Kind = std::max(unit_.Kind, line.LineKind); break;
        case TRowKind::None:
        case TRowKind::Orphan:
        case TRowKind::Edited: unit_.Unknown = true; break;
      }
    }
    if (!unit_.Open[0] && !unit_.Open[1]) FlushUnit();
  }
}

void TXMLLayout::FlushUnit() {
  const std::vector<TUnitLine>& left = unit_.Lines[0];
  const std::vector<TUnitLine>& right = unit_.Lines[1];
  std::u16string_view paired = u"??";
  if (unit_.OneSided && !unit_.Unknown) {
    paired = u"different";
  } else if (!unit_.Unknown) {
    switch (unit_.Kind) {
      case TRowKind::Identical: paired = u"exact"; break;
      case TRowKind::Unimportant: paired = u"similar"; break;
      case TRowKind::Different: paired = u"different"; break;
      case TRowKind::None:
      case TRowKind::Orphan:
      case TRowKind::Edited: break;
    }
  }
  for (std::size_t k = 0; k < std::max(left.size(), right.size()); ++k) {
    const TUnitLine* l = k < left.size() ? &left[k] : nullptr;
    const TUnitLine* r = k < right.size() ? &right[k] : nullptr;
    const std::u16string_view status = l == nullptr ? u"rtonly" : r == nullptr ? u"ltonly" : paired;
    EmitXml(2, u"<linecomp status=\"" + std::u16string(status) + u"\">");
    if (status == u"exact") {
      EmitXml(3, u"<text ltid=\"" + Number(l->Number) + u"\" rtid=\"" + Number(r->Number) + u"\">" +
                     EscapeXmlText(l->Text) + u"</text>");
    } else {
      if (l != nullptr) EmitXml(3, u"<text ltid=\"" + Number(l->Number) + u"\">" + EscapeXmlText(l->Text) + u"</text>");
      if (r != nullptr) EmitXml(3, u"<text rtid=\"" + Number(r->Number) + u"\">" + EscapeXmlText(r->Text) + u"</text>");
    }
    EmitXml(2, u"</linecomp>");
  }
  unit_ = TUnit();
}

void TXMLLayout::EndComparison() {
  // A unit is whole at the end of its comparison; should a piece still be
  // open, what was gathered is not lost.
  if (!unit_.Lines[0].empty() || !unit_.Lines[1].empty()) FlushUnit();
  EmitXml(1, u"</filecomparison>");
}

void TXMLLayout::EndDocument() { EmitXml(0, u"</xrreport>"); }

}  // namespace xr
