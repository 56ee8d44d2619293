// Code pages, keyed by their Windows numbers as the rules file and the
// settings store them: the table of known code pages with their descriptions
// and character-set names, the list offered in the dialogs, and what the two
// symbolic pages, ANSI (0) and DOS/OEM (1), stand for on this system.
//
// Conversion is done by ICU converters; the table says which ICU converter
// serves each number. Numbers without an ICU converter stay in the table (for
// their character-set names) but are not offered and are not valid.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

enum : int {
  cpAnsi = 0,  // the user's locale character set
  cpOem = 1,   // the DOS/OEM code page of the user's locale
  cpUtf16LE = 1200,
  cpUtf16BE = 1201,
  cpUtf8 = 65001,
};

// A code page that cannot be used, or a conversion that failed.
class ECodePageError : public EXRException {
 public:
  using EXRException::EXRException;
};

struct TCodePageItem {
  std::string Text;  // as shown in the dialogs (UTF-8)
  int CodePage = 0;
};

// "ANSI", "DOS/OEM", "Unicode", "Unicode (Big Endian)", "UTF-8", a separator
// " " (code page 0), then every other code page of the table that can be
// converted, shown as "01252  (ANSI Latin I)" and sorted by that text. Built
// on first use; the reference stays valid until the program ends.
const std::vector<TCodePageItem>& CodePageList();

// The character-set name for HTML documents: "windows-1252", "Shift_JIS",
// "UTF-8". ANSI and DOS/OEM give the name of what they stand for; a number
// that is not in the table gives an empty name.
std::string CharsetName(int codePage);

// True when text can be decoded and encoded with this code page: ANSI,
// DOS/OEM, UTF-16 in both byte orders, UTF-8 and every table entry that has a
// converter.
bool IsValidCodePage(int codePage);

// The table number of the locale's character set (65001 on most systems), or
// 0 when that character set has no number in the table; it is then converted
// by its name. A locale whose character set is plain ASCII (the "C" locale)
// counts as UTF-8.
int AnsiCodePage();
// The DOS/OEM code page of the locale's language: 437 unless the locale names
// a language whose DOS code page is another (850 for Western Europe, 866 for
// Cyrillic, 932 for Japanese, ...).
int OemCodePage();
// ANSI and DOS/OEM replaced by what they stand for (ANSI stays 0 when the
// locale's character set has no number); other numbers unchanged.
int ResolveCodePage(int codePage);
// The ICU converter name for a code page; empty when there is none.
std::string ConverterName(int codePage);
// True when the code page's converter turns every byte into a character of
// its own, without a shift state or lead bytes (Latin-1, the windows-125x and
// DOS pages, KOI8, the single-byte EBCDIC pages...), so that a line can be
// decoded byte by byte through a table.
bool IsSingleByteCodePage(int codePage);

// The pieces of the locale rules above, for tests and diagnostics.
int OemCodePageForLocale(std::string_view localeName);        // "ru_RU.UTF-8" -> 866
std::string AnsiCharsetForCodeset(std::string_view codeset);  // "ANSI_X3.4-1968" -> "UTF-8"
int CodePageOfCharset(std::string_view charset);              // "ISO-8859-1" -> 28591; 0 when not in the table

}  // namespace xr
