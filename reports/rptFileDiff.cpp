#include "reports/rptFileDiff.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

#include "app/xrPreferences.h"
#include "app/xrSettings.h"
#include "app/xrStartup.h"
#include "app/xrTextForms.h"
#include "compare/textFileComp.h"
#include "platform/xrUtf.h"
#include "reports/rptFileDiffLayouts.h"

namespace xr {
namespace {

constexpr const char* kSettingsKey = "\\Reports";
constexpr std::uint16_t kClassBits = 0xFF;

std::mutex gDialogLock;
TFileComparisonReport::TReportDialog gDialog;

bool HasContext(std::uint16_t filter) { return (filter >> 8) != 0; }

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

// ---- the walk over one comparison ------------------------------------------

// Adds one comparison's rows to the meta report. It walks "units": single
// rows, or for a patch whole lines of the files (a line the reader cut into
// pieces spans several rows), so that a patch never shows, hides or splits
// part of a line.
class TFileComparisonReport::TWalk {
 public:
  TWalk(TFileComparisonReport& report, TFCComparisonHeader& header, TFileComparison& model, bool patch)
      : report_(report), header_(header), model_(model), patch_(patch), rowCount_(model.RowCount()) {
    if (patch_) ScanLines();
  }

  // Rows first..last (within the model's rows).
  void AddRange(int first, int last, int context) {
    if (first > last) return;
    const int firstUnit = UnitOfRow(first);
    const int lastUnit = UnitOfRow(last);
    if (report_.LayoutKind == flStatistics) {
      Count(firstUnit, lastUnit);
      return;
    }
    const std::uint16_t filter = report_.filter_;
    const int c = context;
    int e = firstUnit;
    bool open = false;
    int g = 0;
    for (int h = firstUnit; h <= lastUnit; ++h) {
      const bool shown = (filter & (1u << UnitCategory(h))) != 0;
      if (!shown) {
        if (open) {
          Emit(e, h - 1);
          e = h;
          g = 2 * c;
          open = false;
        } else if (g > 0) {
          if (g == 1) {
            Emit(e, e + c - 1);
            e += c;
          }
          --g;
        }
      } else if (!open) {
        if (g == 0 && e < h - c) {
          MarkGap();
          Count(e, h - c - 1);
          e = h - c;
        }
        Emit(e, h - 1);
        e = h;
        g = 0;
        open = true;
      }
    }
    if (open || g > 0) {
      Emit(e, lastUnit);
    } else {
      Count(e, lastUnit);
    }
  }

  // Rows were left out after what has been added so far.
  void MarkGap() {
    if (TSection* last = report_.MetaReport->Last()) last->Flags |= TSection::GapFollows;
    section_ = nullptr;
  }

 private:
  // What a patch needs to know of each row before the walk.
  struct TRowFacts {
    std::int32_t Number[2] = {0, 0};  // the files' line numbers, carried over missing sides
    std::uint8_t LineEnd[2] = {0, 0};
    bool Cut[2] = {false, false};
    bool Differs = false;
  };

  static int Index(int side) { return side == sdRight ? 1 : 0; }

  // One pass over every row: line ends, pieces of cut lines, the files' line
  // numbers and the whole lines (units).
  void ScanLines() {
    facts_.resize(static_cast<std::size_t>(rowCount_));
    unitStart_.reserve(static_cast<std::size_t>(rowCount_) + 1);
    const int count[2] = {model_.Lines(sdLeft).Count(), model_.Lines(sdRight).Count()};
    std::int32_t physical[2] = {0, 0};   // whole lines finished before the row
    bool continues[2] = {false, false};  // the side's last line was a piece
    for (int r = 0; r < rowCount_; ++r) {
      TRowFacts& facts = facts_[static_cast<std::size_t>(r)];
      if (!continues[0] && !continues[1]) unitStart_.push_back(r);
      bool present[2] = {false, false};
      for (const int side : {sdLeft, sdRight}) {
        const int i = Index(side);
        present[i] = !model_.IsMissing(r, side);
        if (!present[i]) {
          facts.Number[i] = physical[i];
          continue;
        }
        // From the line facts: a pass over every row must not read every
        // line's text again.
        const int lineEnd = model_.SideLineEnd(r, side);
        facts.LineEnd[i] = static_cast<std::uint8_t>(lineEnd);
        const int number = model_.LineNumber(r, side);
        facts.Cut[i] = lineEnd == 0 && number > 0 && number < count[i];
        facts.Number[i] = physical[i] + 1;
        if (!facts.Cut[i]) ++physical[i];
        continues[i] = facts.Cut[i];
      }
      // A line end the rules do not compare still changes the file's bytes.
      facts.Differs = model_.DiffSide(r) != 0 ||
                      (present[0] && present[1] && facts.LineEnd[0] != facts.LineEnd[1] && !model_.IgnoreUnimportant);
    }
    unitStart_.push_back(rowCount_);
    unitCategory_.assign(unitStart_.size() - 1, 0);
    for (std::size_t k = 0; k + 1 < unitStart_.size(); ++k) {
      const int first = unitStart_[k];
      const int end = unitStart_[k + 1];
      int category = 0;
      for (int r = first; r < end; ++r) {
        if (!facts_[static_cast<std::size_t>(r)].Differs) continue;
        const int side = model_.DiffSide(r);
        const int rowCategory = side != 0 ? side : 3;
        category = category == 0 && end - first == 1 ? rowCategory : 3;
      }
      if (category != 0) {
        for (int r = first; r < end; ++r) facts_[static_cast<std::size_t>(r)].Differs = true;
      }
      unitCategory_[k] = static_cast<std::uint8_t>(category);
    }
  }

  int UnitOfRow(int row) const {
    if (!patch_) return row;
    const auto at = std::upper_bound(unitStart_.begin(), unitStart_.end(), row);
    return static_cast<int>(at - unitStart_.begin()) - 1;
  }
  int FirstRow(int unit) const { return patch_ ? unitStart_[static_cast<std::size_t>(unit)] : unit; }
  int EndRow(int unit) const { return patch_ ? unitStart_[static_cast<std::size_t>(unit) + 1] : unit + 1; }
  int UnitCategory(int unit) const {
    return patch_ ? unitCategory_[static_cast<std::size_t>(unit)] : model_.DiffSide(unit);
  }

  void Emit(int firstUnit, int lastUnit) {
    if (firstUnit > lastUnit) return;
    const int end = EndRow(lastUnit);
    for (int r = FirstRow(firstUnit); r < end; ++r) {
      auto line = std::make_unique<TFCMetaLine>();
      Fill(r, *line);
      Append(std::move(line));
    }
  }

  void Count(int firstUnit, int lastUnit) {
    if (firstUnit > lastUnit) return;
    const int end = EndRow(lastUnit);
    for (int r = FirstRow(firstUnit); r < end; ++r) CountOnly(r);
  }

  // Fill for a row that is only counted. A side's importance (some segment
  // of a class below 4) is exactly "has important characters" for a line
  // shown unedited while unimportant classes keep their own, so the line
  // facts answer it without comparing the row's text.
  void CountOnly(int r) {
    const int left = model_.SideImportantLength(r, sdLeft);
    const int right = model_.SideImportantLength(r, sdRight);
    const bool leftMissing = model_.IsMissing(r, sdLeft);
    const bool rightMissing = model_.IsMissing(r, sdRight);
    if (model_.IgnoreUnimportant || (left < 0 && !leftMissing) || (right < 0 && !rightMissing)) {
      Fill(r, scratch_);
      return;
    }
    TFCMetaLine& line = scratch_;
    line.LeftLine.Clear();
    line.RightLine.Clear();
    line.LeftMissing = leftMissing;
    line.RightMissing = rightMissing;
    FillNumbers(r, line);
    CountLine(line, left > 0, right > 0);
  }

  // Appends to the current section, or starts a new one where an exact row
  // meets a row of another kind.
  void Append(std::unique_ptr<TFCMetaLine> line) {
    const int kind = line->LineKind;
    if (section_ == nullptr || (kind != section_->Kind && (kind == 1 || section_->Kind == 1))) {
      auto section = std::make_unique<TSection>();
      section->Kind = static_cast<std::uint8_t>(kind == 1 || kind == 4 ? kind : 3);
      if (section->Kind != 1) ++header_.DifferingSections;
      section_ = section.get();
      report_.MetaReport->Add(std::move(section));
    } else if (kind != section_->Kind) {
      section_->Kind = 3;
    }
    section_->Add(std::move(line));
  }

  void Fill(int r, TFCMetaLine& line) {
    int lineEnd = 0;
    model_.GetSegments(sdLeft, r, lineEnd, line.LeftLine);
    line.LeftLineEnd = static_cast<std::uint8_t>(lineEnd);
    model_.GetSegments(sdRight, r, lineEnd, line.RightLine);
    line.RightLineEnd = static_cast<std::uint8_t>(lineEnd);
    line.LeftMissing = model_.IsMissing(r, sdLeft);
    line.RightMissing = model_.IsMissing(r, sdRight);
    FillNumbers(r, line);
    CountLine(line, IsImportant(line.LeftLine), IsImportant(line.RightLine));
  }

  // The line kind and the line numbers of row r.
  void FillNumbers(int r, TFCMetaLine& line) {
    line.LineKind = static_cast<std::uint8_t>(model_.RowKind(r));
    if (patch_) {
      const TRowFacts& facts = facts_[static_cast<std::size_t>(r)];
      line.LeftNumber = facts.Number[0];
      line.RightNumber = facts.Number[1];
      line.LeftCut = facts.Cut[0];
      line.RightCut = facts.Cut[1];
      if (facts.Differs && line.LineKind == 1) line.LineKind = 2;
    } else {
      line.LeftNumber = Number(r, sdLeft);
      line.RightNumber = Number(r, sdRight);
    }
    carryRow_ = r;
    carry_[0] = line.LeftNumber;
    carry_[1] = line.RightNumber;
  }

  // The row's line number on a side; for a missing side the nearest earlier
  // one.
  int Number(int r, int side) {
    const int own = model_.IsMissing(r, side) ? 0 : model_.LineNumber(r, side);
    if (own != 0 || !model_.IsMissing(r, side)) return own;
    if (r == carryRow_ + 1) return carry_[Index(side)];
    for (int k = r - 1; k >= 0; --k) {
      const int number = model_.LineNumber(k, side);
      if (number != 0) return number;
    }
    return 0;
  }

  void CountLine(const TFCMetaLine& line, bool leftImportant, bool rightImportant) {
    TFCComparisonHeader& h = header_;
    if (line.RightMissing) {
      if (line.LeftMissing) return;
      if (leftImportant) {
        ++h.ImportantOriginal;
        ++h.ImportantDeleted;
      } else {
        ++h.UnimportantOriginal;
        ++h.UnimportantDeleted;
      }
      return;
    }
    if (line.LeftMissing) {
      ++(rightImportant ? h.ImportantAdded : h.UnimportantAdded);
      return;
    }
    ++(leftImportant ? h.ImportantOriginal : h.UnimportantOriginal);
    if (leftImportant == rightImportant) {
      if (line.LineKind == 2) ++h.UnimportantModified;
      if (line.LineKind == 3) ++h.ImportantModified;
    } else if (leftImportant) {
      ++h.ImportantDeleted;
      ++h.UnimportantAdded;
    } else {
      ++h.ImportantAdded;
      ++h.UnimportantDeleted;
    }
  }

  TFileComparisonReport& report_;
  TFCComparisonHeader& header_;
  TFileComparison& model_;
  const bool patch_;
  const int rowCount_;
  TSection* section_ = nullptr;
  TFCMetaLine scratch_;
  int carryRow_ = -2;
  int carry_[2] = {0, 0};
  std::vector<TRowFacts> facts_;
  std::vector<int> unitStart_;  // first row of each whole line, then the row count
  std::vector<std::uint8_t> unitCategory_;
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

void TFileComparisonReport::AddComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model) {
  if (!header) throw EReportError("AddComparison needs a comparison header");
  if (!MetaReport) throw EReportError("AddComparison is called while the meta report is built");
  CodePage = model.CodePage(sdLeft);
  header->LeftCodePage = model.CodePage(sdLeft);
  header->RightCodePage = model.CodePage(sdRight);

  // The model shows unimportant differences as matching only for this
  // build, whatever happens.
  struct TRestore {
    TFileComparison& model;
    bool value;
    ~TRestore() { model.IgnoreUnimportant = value; }
  } restore{model, model.IgnoreUnimportant};
  model.IgnoreUnimportant = ignoreUnimportant_ && LayoutKind != flStatistics;

  const int context = HasContext(filter_) ? std::max(0, ContextLines) : 0;
  TFCComparisonHeader& current = *header;
  CurrentHeader = header.get();
  MetaReport->Add(std::move(header));

  TWalk walk(*this, current, model, LayoutKind == flPatch);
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

void TFileComparisonReport::Prepare() {
  if (LayoutKind == flPatch) SetFilter(kFilterDifferencesWithContext);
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
