#include "reports/rptOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "entries/entReplacingFile.h"
#include "entries/entStreams.h"
#include "platform/xrClipboard.h"
#include "platform/xrUtf.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"
#include "text/textParser.h"

namespace xr {

// The built-in style sheets, embedded from resources/.
const std::vector<std::uint8_t>& HtmlColorCssBytes();
const std::vector<std::uint8_t>& HtmlMonoCssBytes();

namespace {

// Output is handed to the stream in blocks of this size rather than line by
// line; a failing write still surfaces while the report is being written.
constexpr std::size_t kWriteBlock = 64 * 1024;

constexpr char16_t kControlGlyph = u'\u25A1';
constexpr char16_t kReplacement = u'\uFFFD';

// The plain-text separator never grows past a classic terminal line.
constexpr int kMaxSeparator = 72;

std::string SystemText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

std::string Expanded(const std::string& fileName) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(fileName, ignored);
  return full.empty() ? fileName : full.lexically_normal().string();
}

[[noreturn]] void ThrowCreateError(const std::string& fileName, int error) {
  throw EFCreateError("Cannot create file \"" + Expanded(fileName) + "\". " + SystemText(error), error);
}

// A failure of the file being replaced, in the words the report's file
// errors have always had.
[[noreturn]] void ThrowFileError(const EReplaceError& failure, const std::string& fileName) {
  const int error = failure.Error();
  switch (failure.Step()) {
    case TReplaceStep::Refused:
      throw EFOpenError("Cannot open file \"" + Expanded(fileName) + "\". " + SystemText(error), error);
    case TReplaceStep::Open:
      throw EFOpenError("Cannot open file \"" + Expanded(failure.File()) + "\". " + SystemText(error), error);
    case TReplaceStep::Write: throw EStreamError("Stream write error. " + SystemText(error));
    case TReplaceStep::Create:
    case TReplaceStep::Rename: break;
  }
  ThrowCreateError(fileName, error);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// With bytes, an escaped byte (a byte its code page could not decode) does
// not count: the encoders write it back as that byte.
bool HasUnpairedSurrogate(std::u16string_view line, bool bytes = false) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (IsHighSurrogate(c)) {
      if (i + 1 >= line.size() || !IsLowSurrogate(line[i + 1])) return true;
      ++i;
    } else if (IsLowSurrogate(c) && !(bytes && IsEscapedByte(line, i))) {
      return true;
    }
  }
  return false;
}

// Appends the line as bytes when every unit is ASCII (and, with
// printable, none a control character but TAB): what the UTF-8 encoder
// writes for it, without the encoder's work per unit. False, with nothing
// appended, otherwise.
bool AppendAscii(std::u16string_view line, bool printable, std::string& out) {
  // Copied while checked, in one loop simple enough to run on whole vectors
  // of units (a side-by-side line is long): a line is nearly always ASCII.
  const std::size_t size = line.size();
  const std::size_t at = out.size();
  out.resize(at + size);
  const char16_t* source = line.data();
  char* target = out.data() + at;
  unsigned bits = 0, controls = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned c = source[i];
    bits |= c;
    controls |= static_cast<unsigned>(c < 0x20u) & static_cast<unsigned>(c != 0x09u);
    target[i] = static_cast<char>(c);
  }
  if (bits < 0x80 && !(printable && controls != 0)) return true;
  out.resize(at);
  return false;
}

bool NeedsCleaning(std::u16string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c < 0x20 && c != u'\t') return true;
    if (IsHighSurrogate(c)) {
      if (i + 1 >= line.size() || !IsLowSurrogate(line[i + 1])) return true;
      ++i;
    } else if (IsLowSurrogate(c)) {
      return true;
    }
  }
  return false;
}

// The line with every unpaired surrogate as U+FFFD (but escaped bytes, with
// bytes) and, with controls, every control character but TAB as U+25A1.
std::u16string Cleaned(std::u16string_view line, bool controls = true, bool bytes = false) {
  std::u16string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (controls && c < 0x20 && c != u'\t') {
      out += kControlGlyph;
    } else if (IsHighSurrogate(c)) {
      if (i + 1 < line.size() && IsLowSurrogate(line[i + 1])) {
        out += c;
        out += line[++i];
      } else {
        out += kReplacement;
      }
    } else if (IsLowSurrogate(c)) {
      out += bytes && IsEscapedByte(line, i) ? c : kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string Wide(std::string_view text) { return Utf8ToUtf16(text); }

// Reads a whole regular file; false when it cannot be read.
bool ReadStyleFile(const std::string& path, std::string& text) {
  try {
    TXRFileStream stream(path, fmOpenRead | fmShareDenyWrite);
    if (!stream.IsRegularFile()) return false;
    char block[16 * 1024];
    for (;;) {
      const std::size_t n = stream.Read(block, sizeof block);
      if (n == 0) break;
      text.append(block, n);
    }
    return stream.LastError() == 0;
  } catch (const EStreamError&) {
    return false;
  }
}

// Lines split at LF, a CR before it dropped; a last line without LF counts.
std::vector<std::string> SplitLines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool EndsWith(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The file of the last "View in Browser", deleted when the program ends.
struct TBrowserFile {
  std::mutex lock;
  std::string name;
  ~TBrowserFile() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

TBrowserFile& BrowserFile() {
  static TBrowserFile file;
  return file;
}

}  // namespace

// ---- TOutputHandler --------------------------------------------------------

TReportLayout& TOutputHandler::Layout() const {
  if (!report_.Layout) throw EReportError("The report has no layout");
  return *report_.Layout;
}

void TOutputHandler::BeginDocument() {
  InsideComparison = false;
  Layout().BeginDocument();
}

void TOutputHandler::BeginComparison() {
  Layout().BeginComparison(false);
  InsideComparison = true;
}

void TOutputHandler::EndComparison() {
  Layout().EndComparison();
  InsideComparison = false;
}

void TOutputHandler::EndDocument() { Layout().EndDocument(); }

// ---- TFileHandler ----------------------------------------------------------

TFileHandler::TFileHandler(TXXReport& report) : TOutputHandler(report) {}

TFileHandler::~TFileHandler() = default;

void TFileHandler::OpenFile(const std::string& fileName, int codePage) {
  Abandon();
  FileName = fileName;
  CodePage = codePage;
  if (codePage != cpUtf16LE && codePage != cpUtf16BE) {
    encoder_ = CreateTextEncoder(IsValidCodePage(codePage) ? codePage : cpAnsi);
  }
  utf8Output_ = ResolveCodePage(IsValidCodePage(codePage) ? codePage : cpAnsi) == cpUtf8;
  try {
    file_.Open(fileName);
  } catch (const EReplaceError& failure) {
    Reset();
    ThrowFileError(failure, fileName);
  }
  try {
    sink_ = &file_.Stream();
    if (codePage == cpUtf16LE) Put("\xFF\xFE");
    if (codePage == cpUtf16BE) Put("\xFE\xFF");
    FlushBuffer();
  } catch (...) {
    Abandon();
    throw;
  }
}

void TFileHandler::OpenStream(TStream& stream, int codePage) {
  Abandon();
  CodePage = codePage;
  if (codePage != cpUtf16LE && codePage != cpUtf16BE) {
    encoder_ = CreateTextEncoder(IsValidCodePage(codePage) ? codePage : cpAnsi);
  }
  utf8Output_ = ResolveCodePage(IsValidCodePage(codePage) ? codePage : cpAnsi) == cpUtf8;
  sink_ = &stream;
  if (codePage == cpUtf16LE) Put("\xFF\xFE");
  if (codePage == cpUtf16BE) Put("\xFE\xFF");
}

void TFileHandler::OpenClipboard() {
  Abandon();
  ClipboardMode = true;
}

void TFileHandler::Finish() {
  try {
    // A caller's stream gets what is buffered and stays open.
    FlushBuffer();
    file_.Finish();
  } catch (const EReplaceError& failure) {
    const std::string fileName = FileName;
    Abandon();
    ThrowFileError(failure, fileName);
  } catch (...) {
    Abandon();
    throw;
  }
  Reset();
}

void TFileHandler::Abandon() { Reset(); }

void TFileHandler::Reset() {
  sink_ = nullptr;
  file_.Abandon();
  encoder_.reset();
  utf8Output_ = false;
  buffer_.clear();
  Lines.clear();
  FileName.clear();
  ClipboardMode = false;
}

void TFileHandler::WriteLine(std::u16string_view line) {
  if (Measuring) return;
  // Most lines are plain ASCII: nothing to clean, and their bytes are their
  // units.
  if (sink_ != nullptr && utf8Output_ && AppendAscii(line, true, buffer_)) {
    buffer_ += '\n';
    if (buffer_.size() >= kWriteBlock) FlushBuffer();
    return;
  }
  std::u16string cleaned;
  if (NeedsCleaning(line)) {
    cleaned = Cleaned(line);
    line = cleaned;
  }
  if (sink_ == nullptr) {
    if (ClipboardMode) Lines.emplace_back(line);
    return;
  }
  Encode(line, -1);
  PutLineEnd(leLF);
  if (buffer_.size() >= kWriteBlock) FlushBuffer();
}

void TFileHandler::WriteVerbatim(std::u16string_view line, int lineEnd, int codePage) {
  if (Measuring) return;
  if (sink_ != nullptr && utf8Output_ && (codePage < 0 || codePage == CodePage) && AppendAscii(line, false, buffer_)) {
    PutLineEnd(lineEnd);
    if (buffer_.size() >= kWriteBlock) FlushBuffer();
    return;
  }
  // Only a surrogate without its partner is replaced: it has no bytes in any
  // code page. Control characters and escaped bytes are the file's own and
  // stay.
  std::u16string cleaned;
  if (HasUnpairedSurrogate(line, true)) {
    cleaned = Cleaned(line, false, true);
    line = cleaned;
  }
  if (sink_ == nullptr) {
    if (ClipboardMode) Lines.emplace_back(line);
    return;
  }
  Encode(line, codePage);
  PutLineEnd(lineEnd);
  if (buffer_.size() >= kWriteBlock) FlushBuffer();
}

bool TFileHandler::WriteVerbatimAscii(std::string_view line, int lineEnd, int codePage) {
  if (Measuring) return true;
  if (sink_ == nullptr || !utf8Output_ || (codePage >= 0 && codePage != CodePage)) return false;
  buffer_.append(line);
  PutLineEnd(lineEnd);
  if (buffer_.size() >= kWriteBlock) FlushBuffer();
  return true;
}

bool TFileHandler::WideOutput() const { return CodePage == cpUtf16LE || CodePage == cpUtf16BE; }

void TFileHandler::PutUnit(char16_t unit) {
  const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
  const bool bigEndian = CodePage == cpUtf16BE;
  buffer_ += bigEndian ? high : low;
  buffer_ += bigEndian ? low : high;
}

void TFileHandler::Encode(std::u16string_view line, int codePage) {
  if (WideOutput()) {
    for (const char16_t unit : line) PutUnit(unit);
    return;
  }
  // A line of another byte code page than the output's (a patch line of the
  // right file) is written in its own, so that its bytes are the file's.
  if (codePage >= 0 && codePage != CodePage && codePage != cpUtf16LE && codePage != cpUtf16BE &&
      IsValidCodePage(codePage)) {
    auto& encoder = lineEncoders_[codePage];
    if (!encoder) encoder = CreateTextEncoder(codePage);
    encoder->Encode(line, buffer_);
    return;
  }
  encoder_->Encode(line, buffer_);
}

void TFileHandler::PutLineEnd(int lineEnd) {
  std::u16string_view end;
  switch (lineEnd) {
    case leCRLF: end = u"\r\n"; break;
    case leLF: end = u"\n"; break;
    case leCR: end = u"\r"; break;
    case leCRCRLF: end = u"\r\r\n"; break;
    default: return;
  }
  if (WideOutput()) {
    for (const char16_t unit : end) PutUnit(unit);
  } else {
    for (const char16_t unit : end) buffer_ += static_cast<char>(unit);
  }
}

void TFileHandler::Put(std::string_view bytes) { buffer_.append(bytes); }

void TFileHandler::FlushBuffer() {
  if (buffer_.empty() || sink_ == nullptr) return;
  if (sink_->Write(buffer_.data(), buffer_.size()) != buffer_.size()) WriteFailed();
  buffer_.clear();
}

void TFileHandler::WriteFailed() {
  const int error = file_.IsOpen() ? file_.Stream().LastError() : 0;
  throw EStreamError(error != 0 ? "Stream write error. " + SystemText(error) : std::string("Stream write error"));
}

// ---- HTML ------------------------------------------------------------------

std::u16string EscapeHtml(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u' ': {
        // A run of n spaces: n-1 that the browser must keep, then one where
        // it may wrap.
        std::size_t end = i + 1;
        while (end < text.size() && text[end] == u' ') ++end;
        for (std::size_t k = i + 1; k < end; ++k) out += u"&nbsp;";
        out += u' ';
        i = end - 1;
        break;
      }
      default: out += c;
    }
  }
  return out;
}

std::u16string EscapeHtmlAttribute(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::u16string CellHtml(const TCell& cell) {
  static constexpr std::u16string_view kSpanEnd = u"</span>";
  std::u16string out;
  for (int i = 0; i < cell.Count(); ++i) {
    const TTextSegment& piece = cell.Piece(i);
    const std::u16string escaped = EscapeHtml(piece.Text);
    // Two pieces meeting with a space each would show as one space.
    if (!escaped.empty() && escaped.front() == u' ') {
      if (!out.empty() && out.back() == u' ') {
        out.pop_back();
        out += u"&nbsp;";
      } else if (EndsWith(out, u" </span>")) {
        out.replace(out.size() - kSpanEnd.size() - 1, 1, u"&nbsp;");
      }
    }
    if (piece.TextKind != TTextKind::None && !escaped.empty()) {
      out += u"<span class=\"";
      out += Wide(TextKindName(piece.TextKind));
      out += u"\">";
      out += escaped;
      out += kSpanEnd;
    } else {
      out += escaped;
    }
  }
  if (out.empty()) out = u"&nbsp;";
  return out;
}

std::string HtmlColor(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return text;
}

std::string HtmlTextStyle(const TXRTextStyle& style) {
  std::string text = "color: " + HtmlColor(style.Color);
  if (style.Bold) text += "; font-weight: bold";
  if (style.Italic) text += "; font-style: italic";
  text += ";";
  return text;
}

std::string ReplaceStylePlaceholders(std::string line, const TReportColors& colors, bool htmlWrap) {
  const std::pair<std::string_view, std::string> replacements[] = {
      {"$BGSIMILAR$", HtmlColor(colors.Similar.Background)},
      {"$BGDIFFERENT$", HtmlColor(colors.Different.Background)},
      {"$DIFFERENT$", HtmlTextStyle(colors.Different)},
      {"$SIMILAR$", HtmlTextStyle(colors.Similar)},
      {"$NEWER$", HtmlColor(colors.Newer)},
      {"$OLDER$", HtmlColor(colors.Older)},
      {"$ORPHAN$", HtmlColor(colors.Orphan)},
      {"$GHOST$", HtmlColor(colors.Ghost)},
      {"$WRAP$", htmlWrap ? std::string() : std::string("white-space: nowrap; ")},
  };
  for (const auto& [placeholder, value] : replacements) {
    const std::size_t at = line.find(placeholder);
    if (at != std::string::npos) line.replace(at, placeholder.size(), value);
  }
  return line;
}

std::string_view BuiltInStyleSheet(TStyleKind kind) {
  const std::vector<std::uint8_t>& bytes = kind == TStyleKind::Monochrome ? HtmlMonoCssBytes() : HtmlColorCssBytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string MakeHtmlFormat(std::string_view html, std::size_t fragmentStart, std::size_t fragmentEnd) {
  // The header is 92 bytes while every offset fits in eight digits; past
  // that the numbers widen it, and the offsets are counted again from the
  // wider header so that they stay exact.
  std::size_t headerSize = kHtmlFormatHeaderSize;
  std::string header;
  for (;;) {
    char text[256];
    const int length = std::snprintf(
        text, sizeof text, "Version:0.9\nStartHTML:%8zu\nEndHTML:%8zu\nStartFragment:%8zu\nEndFragment:%8zu\n",
        headerSize, headerSize + html.size(), headerSize + fragmentStart, headerSize + fragmentEnd);
    header.assign(text, static_cast<std::size_t>(length));
    if (header.size() == headerSize) break;
    headerSize = header.size();
  }
  std::string format = header;
  format.reserve(header.size() + html.size() + 1);
  format.append(html);
  format.push_back('\0');
  return format;
}

void THTMLHandler::BeginDocument() {
  TXXReport& report = Report();
  InTable = false;
  LastCellCount = 0;
  fragmentStartLine_ = std::string::npos;
  fragmentEndLine_ = std::string::npos;
  WriteLine(u"<html><head>");
  // The charset is named only when the bytes really are in it: a code page
  // that cannot be converted to is written through ANSI.
  if (!ClipboardMode && IsValidCodePage(CodePage)) {
    const std::string charset = CharsetName(CodePage);
    if (!charset.empty()) {
      WriteLine(u"<META http-equiv=\"Content-Type\" content=\"text/html; charset=" + Wide(charset) + u"\">");
    }
  }
  if (report.StyleKind == TStyleKind::External) {
    WriteLine(u"<link rel=\"stylesheet\" type=\"text/css\" href=\"" + EscapeHtmlAttribute(Wide(report.StyleURL)) +
              u"\">");
  } else {
    WriteStyleSheet();
  }
  WriteLine(u"</head><body>");
  if (ClipboardMode) {
    fragmentStartLine_ = Lines.size();
    WriteLine(u"<!--StartFragment-->");
  }
  if (!Layout().NoTitle) {
    // The title is the user's text, not markup: "<script>" in it is shown,
    // never run.
    WriteLine(EscapeHtml(report.Title) + u"<br />");
    WriteLine(u"Produced: " + EscapeHtml(Wide(report.Produced)) + u"<br />");
  }
  TFileHandler::BeginDocument();
}

void THTMLHandler::WriteStyleSheet() {
  const TXXReport& report = Report();
  const bool mono = report.StyleKind == TStyleKind::Monochrome;
  std::string text;
  std::string path;
  if (!report.StyleSheetFolder.empty()) {
    path = report.StyleSheetFolder;
    if (path.back() != '/') path += '/';
    path += mono ? "HTMLMono.css" : "HTMLColor.css";
  }
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    // A sheet that is there but cannot be read gives no style at all, not
    // the built-in one: the user meant to replace it.
    if (!ReadStyleFile(path, text)) return;
  } else {
    text = BuiltInStyleSheet(report.StyleKind);
  }
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) return;
  WriteLine(u"<style>");
  for (const std::string& line : lines) {
    WriteLine(Wide(ReplaceStylePlaceholders(line, report.Colors, report.HTMLWrap)));
  }
  WriteLine(u"</style>");
}

void THTMLHandler::EmitRow(TRow& row) {
  if (!InTable && row.RowKind != TReportRowKind::Plain) {
    WriteLine(u"<table class=\"" + Wide(Report().TableClass) + u"\" cellspacing=\"0\" cellpadding=\"0\">");
    InTable = true;
  }
  if (InTable) WriteLine(u"<tr class=\"" + Wide(RowKindName(row.RowKind)) + u"\">");
  int columns = 0;
  for (int i = 0; i < row.Count(); ++i) {
    const TCell& cell = row.Cell(i);
    const int span = std::max(1, cell.ColumnSpan);
    columns += span;
    if (InTable) {
      std::u16string td = u"<td class=\"" + Wide(CellStyleName(cell.CellStyle)) + u"\"";
      if (span > 1) td += u" colspan=\"" + Wide(std::to_string(span)) + u"\"";
      WriteLine(td + u">" + CellHtml(cell) + u"</td>");
    } else {
      WriteLine(CellHtml(cell) + u" &nbsp;");
    }
  }
  LastCellCount = columns;
  WriteLine(InTable ? u"</tr>" : u"<br />");
}

void THTMLHandler::EmitGap() {
  if (InTable) {
    WriteLine(u"<tr class=\"secGap\"><td colspan=\"" + Wide(std::to_string(LastCellCount)) + u"\">&nbsp;</td></tr>");
  } else {
    WriteLine(u"<br />");
  }
}

void THTMLHandler::EndComparison() {
  // The layout's closing rows (the statistics' counts) belong to the
  // comparison's table: closing it first would put them in a box of their
  // own.
  TFileHandler::EndComparison();
  if (InTable) {
    WriteLine(u"</table>");
    InTable = false;
  }
}

void THTMLHandler::EndDocument() {
  TFileHandler::EndDocument();
  // Rows emitted after the last comparison (or with none) still close their
  // table.
  if (InTable) {
    WriteLine(u"</table>");
    InTable = false;
  }
  if (ClipboardMode) {
    fragmentEndLine_ = Lines.size();
    WriteLine(u"<!--EndFragment-->");
  }
  WriteLine(u"</body></html>");
}

void THTMLHandler::Finish() {
  if (!ClipboardMode) {
    TFileHandler::Finish();
    return;
  }
  // "HTML Format" keeps the CR LF line ends it was defined with; the plain
  // text beside it ends its lines as text here does.
  std::string html;
  std::u16string text;
  std::size_t fragmentStart = 0;
  std::size_t fragmentEnd = std::string::npos;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i == fragmentEndLine_) fragmentEnd = html.size();
    html += Utf16ToUtf8(Lines[i]);
    if (i == fragmentStartLine_) fragmentStart = html.size();
    html += "\r\n";
    text += Lines[i];
    text += u'\n';
  }
  if (fragmentEnd == std::string::npos) fragmentEnd = html.size();
  Reset();
  HtmlFormat = MakeHtmlFormat(html, fragmentStart, fragmentEnd);
  // The platform clipboard takes the document that the envelope delimits
  // and adds its own envelope where the desktop wants one.
  const std::size_t start = HtmlFormat.size() - 1 - html.size();
  if (!Clipboard().SetHtml(HtmlFormat.substr(start, html.size()), text)) throw EXRException("Cannot open clipboard");
}

// ---- plain text ------------------------------------------------------------

void TPlainTextHandler::BeginDocument() {
  SeparatorWidth = 0;
  if (!Layout().NoTitle) {
    const TXXReport& report = Report();
    WriteLine(report.Title);
    WriteLine(u"Produced: " + Wide(report.Produced));
  }
  TFileHandler::BeginDocument();
}

void TPlainTextHandler::EmitRow(TRow& row) {
  const int count = row.Count();
  if (row.Verbatim) {
    // A patch line is one piece: written from where it is.
    if (count == 1 && row.Cell(0).Count() == 1) {
      WriteVerbatim(row.Cell(0).Piece(0).Text, row.LineEnd, row.LineCodePage);
      return;
    }
    std::u16string line;
    for (int i = 0; i < count; ++i) line += row.Cell(i).Text();
    WriteVerbatim(line, row.LineEnd, row.LineCodePage);
    return;
  }
  if (count == 1 && row.Cell(0).Count() <= 1) {
    // A row of one cell of one piece (a patch's headings): written as it
    // is, without gathering its text first.
    TCell& cell = row.Cell(0);
    const std::u16string_view text = cell.Count() == 1 ? std::u16string_view(cell.Piece(0).Text) : u"";
    cell.WidestText = std::max(cell.WidestText, static_cast<int>(text.size()));
    if (!Measuring) WriteLine(text);
    EndSection(row);
    return;
  }
  // The cells' texts and the line are gathered in buffers kept from row to
  // row.
  std::vector<std::u16string>& texts = texts_;
  if (texts.size() < static_cast<std::size_t>(count)) texts.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TCell& cell = row.Cell(i);
    std::u16string& text = texts[static_cast<std::size_t>(i)];
    text.clear();
    for (int k = 0; k < cell.Count(); ++k) text += cell.Piece(k).Text;
    cell.WidestText = std::max(cell.WidestText, static_cast<int>(text.size()));
  }
  if (!Measuring) {
    std::u16string& line = line_;
    line.clear();
    if (count == 1) {
      line = texts.front();
    } else {
      for (int i = 0; i < count; ++i) {
        const std::u16string& text = texts[static_cast<std::size_t>(i)];
        line += text;
        if (i + 1 < count) {
          const int widest = row.Cell(i).WidestText;
          line.append(static_cast<std::size_t>(std::max(0, widest - static_cast<int>(text.size()))), u' ');
          line += u' ';
        }
      }
      while (!line.empty() && line.back() == u' ') line.pop_back();
    }
    WriteLine(line);
  }
  EndSection(row);
}

void TPlainTextHandler::EndSection(const TRow& row) {
  const int count = row.Count();
  if (row.RowKind == TReportRowKind::secEnd || row.RowKind == TReportRowKind::secAll) {
    int width = count - 1;
    for (int i = 0; i < count; ++i) width += row.Cell(i).WidestText;
    SeparatorWidth = std::clamp(width, 0, kMaxSeparator);
    WriteLine(std::u16string(static_cast<std::size_t>(SeparatorWidth), u'-'));
  }
}

void TPlainTextHandler::EmitGap() { WriteLine(std::u16string(static_cast<std::size_t>(SeparatorWidth), u'-')); }

void TPlainTextHandler::Finish() {
  if (!ClipboardMode) {
    TFileHandler::Finish();
    return;
  }
  std::u16string text;
  for (const std::u16string& line : Lines) {
    text += line;
    text += u'\n';
  }
  Reset();
  if (text.empty()) {
    Clipboard().Clear();
  } else if (!Clipboard().SetText(text)) {
    throw EXRException("Cannot open clipboard");
  }
}

// ---- "View in Browser" files -----------------------------------------------

std::string BrowserReportFile() {
  TBrowserFile& file = BrowserFile();
  std::lock_guard lock(file.lock);
  return file.name;
}

void DeleteBrowserReportFile() {
  TBrowserFile& file = BrowserFile();
  std::lock_guard lock(file.lock);
  if (!file.name.empty()) ::unlink(file.name.c_str());
  file.name.clear();
}

std::string CreateBrowserReportFile(const std::string& folder, std::uint32_t firstNumber) {
  constexpr std::uint32_t kNames = 0x100000;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") dir.clear();
  for (std::uint32_t attempt = 0; attempt < kNames; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "rpt%05X.htm", static_cast<unsigned>((firstNumber + attempt) % kNames));
    const std::string path = dir + "/" + name;
    // Made exclusively and never through a link: in a shared folder a name
    // someone else planted is passed over like one in use.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      TBrowserFile& file = BrowserFile();
      std::lock_guard lock(file.lock);
      file.name = path;
      return path;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace xr
