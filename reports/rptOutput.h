// Output handlers: the base every output derives from, the file handler that
// writes lines to a file or collects them for the clipboard, and the HTML and
// plain-text writers on top of it. A print handler derives TOutputHandler
// directly.
//
// Lines the program writes end with LF (the platform's line end); the one
// clipboard format that defines its own line ends, "HTML Format", gets CR LF.
// Every line is made well-formed on its way out: a control character other
// than TAB becomes U+25A1 and an unpaired surrogate U+FFFD, so no input can
// break a line in two or make bytes that are not text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entries/entReplacingFile.h"
#include "reports/rptBase.h"

namespace xr {

class TStream;
class TTextEncoder;
class TXRFileStream;

class TOutputHandler {
 public:
  explicit TOutputHandler(TXXReport& report) : report_(report) {}
  virtual ~TOutputHandler() = default;
  TOutputHandler(const TOutputHandler&) = delete;
  TOutputHandler& operator=(const TOutputHandler&) = delete;

  // The width rows share among their cells, in device units; 0 shares
  // nothing.
  virtual int PageTextWidth() const { return 0; }
  virtual void EmitRow(TRow& row) = 0;
  // A verbatim row (TRow::Verbatim) of one piece whose text is these ASCII
  // bytes, written as EmitRow would write it, without the row: a handler
  // that can take the bytes as they are does and says true. False, with
  // nothing written, leaves the row to EmitRow.
  virtual bool EmitVerbatimAscii(std::string_view /*bytes*/, int /*lineEnd*/, int /*codePage*/) { return false; }
  // Marks rows left out between two sections.
  virtual void EmitGap() = 0;

  // These forward to the layout and keep InsideComparison.
  virtual void BeginDocument();
  virtual void BeginComparison();
  virtual void EndComparison();
  virtual void EndDocument();

  // A handler that must see every row once before it writes (to line up
  // columns) asks for a measuring pass; Render then runs the document twice,
  // with SetMeasuring(true) around the first.
  virtual bool WantsMeasuringPass() const { return false; }
  virtual void SetMeasuring(bool /*measuring*/) {}

  TXXReport& Report() const { return report_; }
  // The report's layout; EReportError when it has none.
  TReportLayout& Layout() const;

  bool InsideComparison = false;

 private:
  TXXReport& report_;
};

// Idle, writing a file (OpenFile .. Finish), writing into a caller's stream
// (OpenStream .. Finish) or collecting lines for the clipboard (OpenClipboard
// .. Finish).
//
// A file is replaced whole (TReplacingFile): written into a new temporary
// file beside it, which replaces the file only when Finish succeeds; a
// failure (Abandon) removes it, so a good file is never left half-written. A
// target that is not a regular file (a device, a pipe), or one whose folder
// takes no new file, is written in place.
class TFileHandler : public TOutputHandler {
 public:
  explicit TFileHandler(TXXReport& report);
  ~TFileHandler() override;

  // Opens the output; code page 1200 writes the mark FF FE, 1201 FE FF. A
  // code page that cannot be converted to writes through ANSI. Raises the
  // file stream's error.
  virtual void OpenFile(const std::string& fileName, int codePage);
  // Opens output into a stream that stays the caller's (standard output of
  // the command line): Finish writes what is still buffered into it and
  // leaves it open; Abandon drops what is buffered. Code pages as OpenFile.
  virtual void OpenStream(TStream& stream, int codePage);
  virtual void OpenClipboard();
  // Completes the output: the file replaces its target, the clipboard gets
  // the collected text. Back to idle, also when it fails.
  virtual void Finish();
  // Drops the output after a failure: the temporary file is removed, the
  // clipboard is left alone. Back to idle.
  virtual void Abandon();

  void SetMeasuring(bool measuring) override { Measuring = measuring; }

  // Writes one line: nothing while Measuring; collected in clipboard mode;
  // else encoded and followed by the line end.
  void WriteLine(std::u16string_view line);
  // Writes one line of a file as it is (TRow::Verbatim): control characters
  // and escaped bytes (textConvert.h) stay (any other unpaired surrogate
  // still becomes U+FFFD), the line is encoded
  // in codePage when that is another byte code page than the output's (-1:
  // the output's), and lineEnd (a line-end kind, 0 none) ends it.
  void WriteVerbatim(std::u16string_view line, int lineEnd, int codePage);
  // The same for a line of ASCII bytes, when they are what the encoding
  // would write (UTF-8 output, the line in the output's code page); false,
  // with nothing written, when they are not.
  bool WriteVerbatimAscii(std::string_view line, int lineEnd, int codePage);

  // The lines collected for the clipboard.
  std::vector<std::u16string> Lines;
  std::string FileName;
  int CodePage = 0;
  bool ClipboardMode = false;
  bool Measuring = false;

 protected:
  // Back to idle without touching the target.
  void Reset();

 private:
  void Put(std::string_view bytes);
  bool WideOutput() const;
  void PutUnit(char16_t unit);
  void Encode(std::u16string_view line, int codePage);
  void PutLineEnd(int lineEnd);
  void FlushBuffer();
  [[noreturn]] void WriteFailed();

  TReplacingFile file_;
  TStream* sink_ = nullptr;                                    // file_'s stream, a caller's stream, or null
  std::unique_ptr<TTextEncoder> encoder_;                      // null for UTF-16
  bool utf8Output_ = false;                                    // encoder_ writes UTF-8
  std::map<int, std::unique_ptr<TTextEncoder>> lineEncoders_;  // for verbatim lines of other code pages
  std::string buffer_;
};

// HTML: a document with the report's table class, one table per comparison,
// the class vocabulary on rows, cells and spans, and a style sheet (built in,
// beside the program, or linked).
class THTMLHandler : public TFileHandler {
 public:
  using TFileHandler::TFileHandler;

  void BeginDocument() override;
  void EndComparison() override;
  void EndDocument() override;
  void EmitRow(TRow& row) override;
  void EmitGap() override;
  void Finish() override;

  bool InTable = false;
  int LastCellCount = 0;
  // The "HTML Format" data of the last copy to the clipboard (MakeHtmlFormat).
  std::string HtmlFormat;

 private:
  void WriteStyleSheet();

  // Indexes in Lines of the fragment markers, for the clipboard's offsets.
  std::size_t fragmentStartLine_ = 0;
  std::size_t fragmentEndLine_ = 0;
};

// Plain text: columns padded to the widest text each cell held in the
// measuring pass, a line of "-" after each section.
class TPlainTextHandler : public TFileHandler {
 public:
  using TFileHandler::TFileHandler;

  bool WantsMeasuringPass() const override { return true; }
  void BeginDocument() override;
  void EmitRow(TRow& row) override;
  bool EmitVerbatimAscii(std::string_view bytes, int lineEnd, int codePage) override {
    return WriteVerbatimAscii(bytes, lineEnd, codePage);
  }
  void EmitGap() override;
  void Finish() override;

  int SeparatorWidth = 0;

 private:
  // The line of "-" after the last row of a section.
  void EndSection(const TRow& row);

  std::vector<std::u16string> texts_;  // EmitRow's cell texts
  std::u16string line_;                // EmitRow's line
};

// HTML text for a cell piece: "&" as "&amp;", each run of n >= 2 spaces as
// n-1 "&nbsp;" and a space, then "<", ">" and the double quote as entities.
std::u16string EscapeHtml(std::u16string_view text);
// An attribute value between double quotes: "&", "<", ">", the double and
// the single quote as entities, spaces kept.
std::u16string EscapeHtmlAttribute(std::u16string_view text);
// A cell's pieces as HTML: escaped, spans around pieces of a kind, a space
// that would meet another kept as "&nbsp;"; "&nbsp;" for an empty cell.
std::u16string CellHtml(const TCell& cell);

// The colour and text-style texts of style sheet placeholders: "#RRGGBB";
// "color: #RRGGBB; font-weight: bold; font-style: italic;".
std::string HtmlColor(TColor color);
std::string HtmlTextStyle(const TXRTextStyle& style);
// A style sheet line with the first occurrence of each placeholder replaced.
std::string ReplaceStylePlaceholders(std::string line, const TReportColors& colors, bool htmlWrap);
// The built-in style sheets ("HTML_COLOR_CSS", "HTML_MONO_CSS").
std::string_view BuiltInStyleSheet(TStyleKind kind);

// The clipboard's "HTML Format": a 92-byte header whose StartHTML, EndHTML,
// StartFragment and EndFragment give byte offsets ("%8d") into the whole,
// then html and a terminating zero byte. fragmentStart is the offset in html
// of the first byte after "<!--StartFragment-->", fragmentEnd that of
// "<!--EndFragment-->".
inline constexpr std::size_t kHtmlFormatHeaderSize = 92;
std::string MakeHtmlFormat(std::string_view html, std::size_t fragmentStart, std::size_t fragmentEnd);

// The name of the last "View in Browser" file; empty when there is none.
std::string BrowserReportFile();
// Deletes that file (when it still exists) and forgets it.
void DeleteBrowserReportFile();
// A new empty file "rpt" + five hexadecimal digits + ".htm" in folder, the
// number taken from firstNumber and counted up past names in use; empty,
// with errno set, when none can be made.
std::string CreateBrowserReportFile(const std::string& folder, std::uint32_t firstNumber);

}  // namespace xr
