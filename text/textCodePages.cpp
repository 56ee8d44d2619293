/*
 * Gives descriptions, character-set names and ICU converters for numbered code pages, and works
 * out which pages the user's locale means by ANSI and OEM. Lookups go through the number-sorted
 * table by binary search. Which entries ICU can really convert is learned once, on first need, and
 * that cache decides what the list offers, what is valid and how a charset maps back to a number.
 * The locale's pages are also computed once; ResolveCodePage turns the symbolic cpAnsi and cpOem
 * into them before other lookups.
 */
#include "text/textCodePages.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xr {
namespace {

// An entry whose Converter is nullptr still gives its charset name, but is never listed and is not
// a valid code page.
struct TCodePageName {
  int CodePage;
  const char* Description;
  const char* Charset;
  const char* Converter;  // ICU converter name; nullptr when ICU has none
};

// Sorted by number. The character-set names are the registered (IANA) names
// where one exists, since browsers read them from our HTML reports, and
// "x-" names otherwise.
constexpr TCodePageName kNames[] = {
    {37, "IBM EBCDIC US-Canada", "IBM037", "ibm-37"},
    {437, "OEM United States", "IBM437", "ibm-437"},
    {500, "IBM EBCDIC International", "IBM500", "ibm-500"},
    {708, "Arabic ASMO 708", "ASMO-708", "ASMO-708"},
    {709, "Arabic ASMO 449+, BCON V4", "x-cp709", nullptr},
    {710, "Arabic Transparent", "x-cp710", nullptr},
    {720, "Arabic Transparent ASMO (DOS)", "x-cp720", "ibm-720"},
    {737, "OEM Greek 437G", "x-cp737", "ibm-737"},
    {775, "OEM Baltic", "IBM775", "ibm-775"},
    {850, "OEM Multilingual Latin I", "IBM850", "ibm-850"},
    {852, "OEM Latin II", "IBM852", "ibm-852"},
    {855, "OEM Cyrillic", "IBM855", "ibm-855"},
    {857, "OEM Turkish", "IBM857", "ibm-857"},
    {858, "OEM Multilingual Latin I with Euro", "IBM00858", "ibm-858"},
    {860, "OEM Portuguese", "IBM860", "ibm-860"},
    {861, "OEM Icelandic", "IBM861", "ibm-861"},
    {862, "OEM Hebrew", "IBM862", "ibm-862"},
    {863, "OEM Canadian French", "IBM863", "ibm-863"},
    {864, "OEM Arabic", "IBM864", "ibm-864"},
    {865, "OEM Nordic", "IBM865", "ibm-865"},
    {866, "OEM Russian", "IBM866", "ibm-866"},
    {869, "OEM Modern Greek", "IBM869", "ibm-869"},
    {870, "IBM EBCDIC Multilingual Latin II", "IBM870", "ibm-870"},
    {874, "ANSI/OEM Thai", "windows-874", "windows-874"},
    {875, "IBM EBCDIC Modern Greek", "x-cp875", "ibm-875"},
    {932, "ANSI/OEM Japanese Shift-JIS", "Shift_JIS", "windows-932"},
    {936, "ANSI/OEM Simplified Chinese GBK", "GBK", "windows-936"},
    {949, "ANSI/OEM Korean Unified Hangul", "EUC-KR", "windows-949"},
    {950, "ANSI/OEM Traditional Chinese Big5", "Big5", "windows-950"},
    {1026, "IBM EBCDIC Turkish Latin 5", "IBM1026", "ibm-1026"},
    {1047, "IBM EBCDIC Latin 1 Open System", "IBM1047", "ibm-1047"},
    {1140, "IBM EBCDIC US-Canada with Euro", "IBM01140", "ibm-1140"},
    {1141, "IBM EBCDIC Germany with Euro", "IBM01141", "ibm-1141"},
    {1142, "IBM EBCDIC Denmark-Norway with Euro", "IBM01142", "ibm-1142"},
    {1143, "IBM EBCDIC Finland-Sweden with Euro", "IBM01143", "ibm-1143"},
    {1144, "IBM EBCDIC Italy with Euro", "IBM01144", "ibm-1144"},
    {1145, "IBM EBCDIC Latin America-Spain with Euro", "IBM01145", "ibm-1145"},
    {1146, "IBM EBCDIC United Kingdom with Euro", "IBM01146", "ibm-1146"},
    {1147, "IBM EBCDIC France with Euro", "IBM01147", "ibm-1147"},
    {1148, "IBM EBCDIC International with Euro", "IBM01148", "ibm-1148"},
    {1149, "IBM EBCDIC Icelandic with Euro", "IBM01149", "ibm-1149"},
    {1200, "Unicode UTF-16 little endian", "UTF-16LE", "UTF-16LE"},
    {1201, "Unicode UTF-16 big endian", "UTF-16BE", "UTF-16BE"},
    {1250, "ANSI Central European", "windows-1250", "windows-1250"},
    {1251, "ANSI Cyrillic", "windows-1251", "windows-1251"},
    {1252, "ANSI Latin I", "windows-1252", "windows-1252"},
    {1253, "ANSI Greek", "windows-1253", "windows-1253"},
    {1254, "ANSI Turkish", "windows-1254", "windows-1254"},
    {1255, "ANSI Hebrew", "windows-1255", "windows-1255"},
    {1256, "ANSI Arabic", "windows-1256", "windows-1256"},
    {1257, "ANSI Baltic", "windows-1257", "windows-1257"},
    {1258, "ANSI/OEM Vietnamese", "windows-1258", "windows-1258"},
    {1361, "Korean Johab", "x-johab", nullptr},
    {10000, "Mac Roman", "macintosh", "windows-10000"},
    {10001, "Mac Japanese", "x-mac-japanese", nullptr},
    {10002, "Mac Traditional Chinese Big5", "x-mac-chinesetrad", nullptr},
    {10003, "Mac Korean", "x-mac-korean", nullptr},
    {10004, "Mac Arabic", "x-mac-arabic", nullptr},
    {10005, "Mac Hebrew", "x-mac-hebrew", nullptr},
    {10006, "Mac Greek I", "x-mac-greek", "windows-10006"},
    {10007, "Mac Cyrillic", "x-mac-cyrillic", "windows-10007"},
    {10008, "Mac Simplified Chinese GB 2312", "x-mac-chinesesimp", nullptr},
    {10010, "Mac Romanian", "x-mac-romanian", nullptr},
    {10017, "Mac Ukrainian", "x-mac-ukrainian", nullptr},
    {10021, "Mac Thai", "x-mac-thai", nullptr},
    {10029, "Mac Latin II", "x-mac-ce", "windows-10029"},
    {10079, "Mac Icelandic", "x-mac-icelandic", nullptr},
    {10081, "Mac Turkish", "x-mac-turkish", "windows-10081"},
    {10082, "Mac Croatian", "x-mac-croatian", nullptr},
    {12000, "Unicode UTF-32 little endian", "UTF-32LE", "UTF-32LE"},
    {12001, "Unicode UTF-32 big endian", "UTF-32BE", "UTF-32BE"},
    {20000, "CNS Taiwan", "x-cp20000", nullptr},
    {20001, "TCA Taiwan", "x-cp20001", nullptr},
    {20002, "Eten Taiwan", "x-cp20002", nullptr},
    {20003, "IBM5550 Taiwan", "x-cp20003", nullptr},
    {20004, "TeleText Taiwan", "x-cp20004", nullptr},
    {20005, "Wang Taiwan", "x-cp20005", nullptr},
    {20105, "IA5 IRV International Alphabet No. 5", "x-IA5", nullptr},
    {20106, "IA5 German", "x-IA5-German", nullptr},
    {20107, "IA5 Swedish", "x-IA5-Swedish", nullptr},
    {20108, "IA5 Norwegian", "x-IA5-Norwegian", nullptr},
    {20127, "US-ASCII", "US-ASCII", "US-ASCII"},
    {20261, "T.61", "x-cp20261", nullptr},
    {20269, "ISO 6937 Non-Spacing Accent", "x-cp20269", nullptr},
    {20273, "IBM EBCDIC Germany", "IBM273", "ibm-273"},
    {20277, "IBM EBCDIC Denmark-Norway", "IBM277", "ibm-277"},
    {20278, "IBM EBCDIC Finland-Sweden", "IBM278", "ibm-278"},
    {20280, "IBM EBCDIC Italy", "IBM280", "ibm-280"},
    {20284, "IBM EBCDIC Latin America-Spain", "IBM284", "ibm-284"},
    {20285, "IBM EBCDIC United Kingdom", "IBM285", "ibm-285"},
    {20290, "IBM EBCDIC Japanese Katakana Extended", "IBM290", "ibm-290"},
    {20297, "IBM EBCDIC France", "IBM297", "ibm-297"},
    {20420, "IBM EBCDIC Arabic", "IBM420", "ibm-420"},
    {20423, "IBM EBCDIC Greek", "IBM423", nullptr},
    {20424, "IBM EBCDIC Hebrew", "IBM424", "ibm-424"},
    {20833, "IBM EBCDIC Korean Extended", "x-cp20833", nullptr},
    {20838, "IBM EBCDIC Thai", "IBM-Thai", "ibm-838"},
    {20866, "Russian KOI8-R", "KOI8-R", "KOI8-R"},
    {20871, "IBM EBCDIC Icelandic", "IBM871", "ibm-871"},
    {20880, "IBM EBCDIC Cyrillic Russian", "IBM880", nullptr},
    {20905, "IBM EBCDIC Turkish", "IBM905", nullptr},
    {20924, "IBM EBCDIC Latin 1 Open System with Euro", "IBM00924", nullptr},
    {20932, "Japanese JIS X 0208-1990 and 0212-1990", "EUC-JP", "EUC-JP"},
    {20936, "Simplified Chinese GB2312", "GB2312", "GB2312"},
    {21025, "IBM EBCDIC Cyrillic Serbian-Bulgarian", "x-cp21025", "ibm-1025"},
    {21027, "Extended Alpha Lowercase", "x-cp21027", nullptr},
    {21866, "Ukrainian KOI8-U", "KOI8-U", "KOI8-U"},
    {28591, "ISO 8859-1 Latin I", "ISO-8859-1", "ISO-8859-1"},
    {28592, "ISO 8859-2 Central Europe", "ISO-8859-2", "ISO-8859-2"},
    {28593, "ISO 8859-3 Latin 3", "ISO-8859-3", "ISO-8859-3"},
    {28594, "ISO 8859-4 Baltic", "ISO-8859-4", "ISO-8859-4"},
    {28595, "ISO 8859-5 Cyrillic", "ISO-8859-5", "ISO-8859-5"},
    {28596, "ISO 8859-6 Arabic", "ISO-8859-6", "ISO-8859-6"},
    {28597, "ISO 8859-7 Greek", "ISO-8859-7", "ISO-8859-7"},
    {28598, "ISO 8859-8 Hebrew visual", "ISO-8859-8", "ISO-8859-8"},
    {28599, "ISO 8859-9 Latin 5", "ISO-8859-9", "ISO-8859-9"},
    {28605, "ISO 8859-15 Latin 9", "ISO-8859-15", "ISO-8859-15"},
    {29001, "Europa 3", "x-Europa", nullptr},
    {38598, "ISO 8859-8 Hebrew logical", "ISO-8859-8-I", "ISO-8859-8-I"},
    {50220, "ISO 2022 Japanese, no halfwidth Katakana", "ISO-2022-JP", "ISO-2022-JP"},
    {50221, "ISO 2022 Japanese with halfwidth Katakana", "csISO2022JP", "ISO-2022-JP"},
    {50222, "ISO 2022 Japanese JIS X 0201-1989", "ISO-2022-JP", "ISO_2022,locale=ja,version=3"},
    {50225, "ISO 2022 Korean", "ISO-2022-KR", "ISO-2022-KR"},
    {50227, "ISO 2022 Simplified Chinese", "ISO-2022-CN", "ISO-2022-CN"},
    {50229, "ISO 2022 Traditional Chinese", "ISO-2022-CN-EXT", "ISO-2022-CN-EXT"},
    {50930, "EBCDIC Japanese Katakana Extended", "x-cp50930", "ibm-930"},
    {50931, "EBCDIC US-Canada and Japanese", "x-cp50931", "ibm-931"},
    {50933, "EBCDIC Korean Extended and Korean", "x-cp50933", "ibm-933"},
    {50935, "EBCDIC Simplified Chinese Extended and Simplified Chinese", "x-cp50935", "ibm-935"},
    {50936, "EBCDIC Simplified Chinese", "x-cp50936", nullptr},
    {50937, "EBCDIC US-Canada and Traditional Chinese", "x-cp50937", "ibm-937"},
    {50939, "EBCDIC Japanese Latin Extended and Japanese", "x-cp50939", "ibm-939"},
    {51932, "EUC Japanese", "EUC-JP", "EUC-JP"},
    {51936, "EUC Simplified Chinese", "EUC-CN", "EUC-CN"},
    {51949, "EUC Korean", "EUC-KR", "EUC-KR"},
    {51950, "EUC Traditional Chinese", "x-euc-tw", "EUC-TW"},
    {52936, "HZ-GB2312 Simplified Chinese", "HZ-GB-2312", "HZ"},
    {54936, "GB18030 Simplified Chinese", "GB18030", "GB18030"},
    {57002, "ISCII Devanagari", "x-iscii-de", "windows-57002"},
    {57003, "ISCII Bengali", "x-iscii-be", "windows-57003"},
    {57004, "ISCII Tamil", "x-iscii-ta", "windows-57004"},
    {57005, "ISCII Telugu", "x-iscii-te", "windows-57005"},
    {57006, "ISCII Assamese", "x-iscii-as", "windows-57006"},
    {57007, "ISCII Oriya", "x-iscii-or", "windows-57007"},
    {57008, "ISCII Kannada", "x-iscii-ka", "windows-57008"},
    {57009, "ISCII Malayalam", "x-iscii-ma", "windows-57009"},
    {57010, "ISCII Gujarati", "x-iscii-gu", "windows-57010"},
    {57011, "ISCII Punjabi", "x-iscii-pa", "windows-57011"},
    {65000, "Unicode UTF-7", "UTF-7", "UTF-7"},
    {65001, "Unicode UTF-8", "UTF-8", "UTF-8"},
};
// Pins the table's length: adding or removing an entry fails to compile until this count changes
// too.
static_assert(std::size(kNames) == 150, "the code page name table has 150 entries");
// FindName's binary search gives wrong answers on an unsorted table, so a new entry must go in its
// numeric place.
static_assert(std::is_sorted(std::begin(kNames), std::end(kNames),
                             [](const TCodePageName& a, const TCodePageName& b) { return a.CodePage < b.CodePage; }),
              "the code page name table is sorted by number");

// lower_bound stops at the first entry not below codePage and only an exact match counts: 999
// stops at 1026 and gives nullptr, and a number above 65001 reaches the end and gives nullptr too.
const TCodePageName* FindName(int codePage) {
  const auto it = std::lower_bound(std::begin(kNames), std::end(kNames), codePage,
                                   [](const TCodePageName& e, int cp) { return e.CodePage < cp; });
  return it != std::end(kNames) && it->CodePage == codePage ? &*it : nullptr;
}

// ICU's own name of a converter, or empty when it cannot be opened. ICU
// reports some aliases (windows-125x among them) with an ambiguity warning,
// which is success.
std::string CanonicalConverter(const char* name) {
  // ICU calls do nothing when handed a status that already holds an error, so it must start at
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &status);
  if (U_FAILURE(status)) return {};
  // status may still hold the open's warning here; a warning is no failure, so ucnv_getName runs
  // and the check below passes.
  std::string canonical = ucnv_getName(cnv, &status);
  ucnv_close(cnv);
  return U_SUCCESS(status) ? canonical : std::string();
}

// Which table entries ICU can convert, found once by opening each converter.
const std::array<std::string, std::size(kNames)>& Canonicals() {
  // Initialised once on the first call, which C++ guarantees even if threads race to it. Slot i
  // matches kNames entry i and stays empty when the entry has no Converter or ICU cannot open it,
  // so later lookups never open converters again.
  static const auto names = [] {
    std::array<std::string, std::size(kNames)> result;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (kNames[i].Converter) result[i] = CanonicalConverter(kNames[i].Converter);
    }
    return result;
  }();
  return names;
}

bool HasConverter(const TCodePageName* entry) {
  // The pointer's distance from the start of kNames is its slot, so entry must point into kNames,
  // as FindName's results do; a null entry from a failed lookup gives false.
  return entry && !Canonicals()[static_cast<std::size_t>(entry - kNames)].empty();
}

// LocalePages always assigns both numbers; Ansi ends up 0 when CodePageOfCharset finds no entry
// for the charset.
struct TLocalePages {
  std::string AnsiCharset;
  int Ansi = 0;
  int Oem = 437;
};

// The locale of the user's environment, whether or not the program has called
// setlocale: the loader and the command line must agree with the viewer.
const TLocalePages& LocalePages() {
  static const TLocalePages pages = [] {
    TLocalePages result;
    std::string codeset;
    // An empty locale name builds the locale from the environment whatever setlocale did, and
    // nl_langinfo_l reads it without touching the global locale. If newlocale fails, codeset stays
    // empty and becomes UTF-8 below.
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
      codeset = nl_langinfo_l(CODESET, loc);
      freelocale(loc);
    }
    result.AnsiCharset = AnsiCharsetForCodeset(codeset);
    // A codeset ICU cannot open is replaced too, so AnsiCharset always names a converter ICU
    // opens.
    if (CanonicalConverter(result.AnsiCharset.c_str()).empty()) result.AnsiCharset = "UTF-8";
    // Maps back through ICU's canonical names, so "UTF-8" gives 65001; a charset the table lacks
    // gives 0.
    result.Ansi = CodePageOfCharset(result.AnsiCharset);
    std::string_view localeName;
    // POSIX order: LC_ALL over LC_CTYPE over LANG, with a variable set to an empty string passed
    // over. With none set the name stays empty and the OEM page is 437.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(var);
      if (value && *value) {
        localeName = value;
        break;
      }
    }
    result.Oem = OemCodePageForLocale(localeName);
    return result;
  }();
  return pages;
}

}  // namespace

const std::vector<TCodePageItem>& CodePageList() {
  // Six fixed items come first, the symbolic pages, both UTF-16 orders, UTF-8 and a blank item
  // numbered 0; table entries follow below them.
  static const std::vector<TCodePageItem> list = [] {
    std::vector<TCodePageItem> items = {
        {"ANSI", cpAnsi},  {"DOS/OEM", cpOem}, {"Unicode", cpUtf16LE}, {"Unicode (Big Endian)", cpUtf16BE},
        {"UTF-8", cpUtf8}, {" ", 0},
    };
    std::vector<TCodePageItem> rest;
    for (const TCodePageName& entry : kNames) {
      // The three Unicode forms already have their own entries above.
      if (entry.CodePage == cpUtf16LE || entry.CodePage == cpUtf16BE || entry.CodePage == cpUtf8) continue;
      // So every numbered item is one IsValidCodePage accepts.
      if (!HasConverter(&entry)) continue;
      char number[16];
      // Zero-padding makes text order match number order: 437 becomes "00437  (OEM United States)"
      // and sorts before "01250"; unpadded, "437" would sort after "1250".
      std::snprintf(number, sizeof number, "%05d", entry.CodePage);
      std::string name = entry.Description;
      std::replace(name.begin(), name.end(), '\t', ' ');
      rest.push_back({std::string(number) + "  (" + name + ")", entry.CodePage});
    }
    // Each text starts with a distinct five-digit number, so the sort keeps numeric order; the
    // fixed items are not sorted and stay on top.
    std::stable_sort(rest.begin(), rest.end(),
                     [](const TCodePageItem& a, const TCodePageItem& b) { return a.Text < b.Text; });
    items.insert(items.end(), rest.begin(), rest.end());
    return items;
  }();
  return list;
}

std::string CharsetName(int codePage) {
  const int resolved = ResolveCodePage(codePage);
  // If the locale's page resolves back to cpAnsi itself, the locale's charset name is returned as
  // it stands instead of being looked up.
  if (resolved == cpAnsi) return LocalePages().AnsiCharset;
  const TCodePageName* entry = FindName(resolved);
  // No ICU support is required here: 1361 gives "x-johab" though it has no converter. A number not
  // in the table gives an empty string.
  return entry ? entry->Charset : std::string();
}

bool IsValidCodePage(int codePage) {
  // Any other number needs an entry whose converter ICU opens, so 709, listed without one, is
  // rejected like an unlisted number.
  return codePage == cpAnsi || codePage == cpOem || HasConverter(FindName(codePage));
}

int AnsiCodePage() { return LocalePages().Ansi; }

int OemCodePage() { return LocalePages().Oem; }

int ResolveCodePage(int codePage) {
  // Only the two symbolic values change; any other number, listed or not, passes through.
  if (codePage == cpAnsi) return AnsiCodePage();
  if (codePage == cpOem) return OemCodePage();
  return codePage;
}

std::string ConverterName(int codePage) {
  const int resolved = ResolveCodePage(codePage);
  if (resolved == cpAnsi) return LocalePages().AnsiCharset;
  const TCodePageName* entry = FindName(resolved);
  // The table's converter name, not ICU's canonical one, and only when ICU opened it; otherwise
  // empty.
  return HasConverter(entry) ? entry->Converter : std::string();
}

bool IsSingleByteCodePage(int codePage) {
  const int resolved = ResolveCodePage(codePage);
  if (resolved == cpUtf8 || resolved == cpUtf16LE || resolved == cpUtf16BE) return false;
  const std::string name = ConverterName(resolved);
  if (name.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return false;
  const UConverterType type = ucnv_getType(cnv);
  // Single byte means an SBCS, Latin-1 or US-ASCII converter whose characters are all exactly one
  // byte; the Shift_JIS converter has a maximum character size above 1 and fails. No converter, or
  // a failed open, gives false above.
  const bool single = (type == UCNV_SBCS || type == UCNV_LATIN_1 || type == UCNV_US_ASCII) &&
                      ucnv_getMinCharSize(cnv) == 1 && ucnv_getMaxCharSize(cnv) == 1;
  ucnv_close(cnv);
  return single;
}

int OemCodePageForLocale(std::string_view localeName) {
  // "ll_TT.codeset@modifier": the language decides, the territory only for
  // English and Chinese.
  const std::string_view base = localeName.substr(0, localeName.find_first_of(".@"));
  // "de_AT.UTF-8@euro" cuts at the first '.' or '@' to "de_AT", giving language "de", territory
  // "AT" and so 850; without '.', '@' or '_' the whole name is kept.
  const std::string_view language = base.substr(0, base.find('_'));
  const std::string_view territory =
      base.find('_') == std::string_view::npos ? std::string_view() : base.substr(base.find('_') + 1);
  struct TLanguagePage {
    const char* Language;
    int CodePage;
  };
  static constexpr TLanguagePage kPages[] = {
      {"af", 850}, {"ca", 850}, {"da", 850}, {"de", 850}, {"es", 850}, {"eu", 850}, {"fi", 850},  {"fo", 850},
      {"fr", 850}, {"ga", 850}, {"gl", 850}, {"id", 850}, {"is", 850}, {"it", 850}, {"ms", 850},  {"nb", 850},
      {"nl", 850}, {"nn", 850}, {"no", 850}, {"pt", 850}, {"sv", 850}, {"sw", 850}, {"bs", 852},  {"cs", 852},
      {"hr", 852}, {"hu", 852}, {"pl", 852}, {"ro", 852}, {"sk", 852}, {"sl", 852}, {"sq", 852},  {"sr", 855},
      {"be", 866}, {"bg", 866}, {"kk", 866}, {"ky", 866}, {"mk", 866}, {"mn", 866}, {"ru", 866},  {"tt", 866},
      {"uk", 866}, {"el", 737}, {"az", 857}, {"tr", 857}, {"he", 862}, {"ar", 720}, {"fa", 720},  {"ur", 720},
      {"et", 775}, {"lt", 775}, {"lv", 775}, {"th", 874}, {"ja", 932}, {"ko", 949}, {"vi", 1258},
  };
  // 437 for "en" and "en_US", 850 for "en_GB"; territories compare case-sensitively, so "en_us"
  // also gets 850.
  if (language == "en") return territory.empty() || territory == "US" ? 437 : 850;
  // Taiwan, Hong Kong and Macau get 950; any other territory, or none, gets 936.
  if (language == "zh") return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
  // Exact, case-sensitive match on the language, so "DE" finds nothing.
  for (const TLanguagePage& page : kPages) {
    if (language == page.Language) return page.CodePage;
  }
  // Unknown languages, "C", "POSIX" and an empty name all end here.
  return 437;
}

std::string AnsiCharsetForCodeset(std::string_view codeset) {
  // Plain ASCII is what a program sees when no locale is set up (a service, a
  // container); the files it meets are then far more likely UTF-8 than ASCII.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") return "UTF-8";
  // Other codesets such as "ISO-8859-15" pass unchanged; LocalePages checks that ICU opens them.
  return std::string(codeset);
}

int CodePageOfCharset(std::string_view charset) {
  // Canonicalising both sides lets different aliases of one converter match the same entry; a
  // charset ICU cannot open gives 0.
  const std::string canonical = CanonicalConverter(std::string(charset).c_str());
  if (canonical.empty()) return 0;
  const auto& canonicals = Canonicals();
  // The first match in table order wins, so where entries share a converter the lower number comes
  // back: "EUC-JP" gives 20932, not 51932, and "ISO-2022-JP" gives 50220, not 50221.
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (canonicals[i] == canonical) return kNames[i].CodePage;
  }
  return 0;
}

}  // namespace xr
