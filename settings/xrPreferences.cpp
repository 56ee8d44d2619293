/*
 * Loads and saves the program's preferences in a hierarchical settings store, one key per section,
 * and supplies the text forms some values take there. Each plain section is described once by a
 * Visit function. TLoader reads what exists and keeps in-memory values otherwise, while TWriter
 * writes only values marked wrWritten. Load walks every section through Loading, which absorbs
 * failures. Each Save method runs its key through WithKey inside Saving, which reports failures
 * and lets the caller go on. Lists with free-form names (open-with entries, filters, passwords,
 * web equivalents) are saved by clearing their key and writing every entry afresh.
 */
#include "settings/xrPreferences.h"

#include <utility>

namespace xr {
namespace {

// Key paths handed to OpenKey. The nested ones, such as kPasswords under the FTP key, share their
// first level with a section's own key.
constexpr char kSettings[] = "\\Settings";
constexpr char kFolderViewer[] = "\\FolderViewer";
constexpr char kFileViewer[] = "\\FileViewer";
constexpr char kTransfer[] = "\\FTP";
constexpr char kSnapshot[] = "\\Snapshot";
constexpr char kScripting[] = "\\Scripting";
constexpr char kOpenWith[] = "\\OpenWith";
constexpr char kOpenWithMenu[] = "\\OpenWith\\Menu";
constexpr char kFilters[] = "\\Filters";
constexpr char kPasswords[] = "\\FTP\\Passwords";
constexpr char kWebEquiv[] = "\\FTP\\WebEquiv";

// A mask value holding this text keeps the built-in mask set.
constexpr char kMaskMarker[] = "***";

// Bits 0-3 carry the four tip flags, and TipsToValue sets every other bit. Example: tips {true,
// false, true, false} give 0xFFFFFFF0 | 0x5 = 0xFFFFFFF5.
constexpr std::uint32_t kTipBits = 0xF;

// Order matters: IsDefaultFilterList compares entry by entry, so the same filters in another order
// count as a user list and get stored.
const std::array<std::string_view, 5> kDefaultFilters = {
    "All files (*.*)",
    "C++ source (*.cpp;*.hpp;*.c;*.h)",
    "Delphi source (*.pas;*.dfm;*.dpr;*.inc)",
    "HTML source (*.htm;*.html;*.xml;*.jpg;*.gif;*.png)",
    "Java source (*.java;*.jj;*.jjt)",
};

// How a value of a section takes part in the section's save.
enum TWrite {
  wrWritten,     // written by the section's save
  wrNever,       // read, never written by this program
  wrSavedApart,  // read with the section, written by an operation of its own
};

// Each section is described once, as a walk over its values in stored order;
// loading and saving are two visitors of that walk, so the two can never
// disagree about a name or a type. Defaults are the fields' initialisers.
template <class V>
void VisitSettings(TXRSettingsSection& s, V& v) {
  // ConfigMode is also written on its own by SaveConfigMode.
  v.Integer("ConfigMode", s.ConfigMode);
  v.Bool("Recycle", s.Recycle);
  v.Bool("OldCopyMethod", s.OldCopyMethod, wrNever);
  v.Bool("StripCDReadonly", s.StripCDReadonly);
  v.Bool("ConfirmReadonly", s.ConfirmReadonly);
  v.Bool("BackupOnCopy", s.BackupOnCopy);
  v.Bool("BackupOnSave", s.BackupOnSave);
  v.String("BackupMask", s.BackupMask);
  v.String("BackupPath", s.BackupPath);
  v.String("BackupOption", s.BackupOption, wrNever);
  v.Byte("WalkMode", s.WalkMode);
  v.Bool("WalkBeep", s.WalkBeep);
  v.Bool("WalkConfirm", s.WalkConfirm);
  v.Bool("WalkSection", s.WalkSection);
  v.Bool("WalkSelect", s.WalkSelect);
  v.Bool("Walk1Folder", s.Walk1Folder);
  v.Integer("BeepType", s.BeepType);
  // The four tip flags share one integer value in the form built by TipsToValue.
  v.Tips("Tip_0", s.Tips);
  // Stored as CustomColor0 to CustomColor15, one value per array slot.
  v.CustomColors(s.CustomColors);
  v.Byte("LogMode", s.LogMode);
  v.String("Font", s.Font);
  v.Bool("Hints", s.Hints);
  v.Integer("MRUSize", s.MRUSize);

  v.Bool("AllowMultipleViewers", s.AllowMultipleViewers);
  v.Bool("AllowMultiInstances", s.AllowMultiInstances);
  v.Byte("ShowOnStartup", s.ShowOnStartup);
  v.Byte("FileOnlyCompare", s.FileOnlyCompare);
  v.Bool("FileOnlySkipOnMismatch", s.FileOnlySkipOnMismatch);
  v.Bool("AudibleNotice", s.AudibleNotice);
  v.Byte("LastCompareType", s.LastCompareType);
  v.Integer("LastSync", s.LastSync);
  v.Integer("LastPathType", s.LastPathType);
  v.Bool("SyncUseSelection", s.SyncUseSelection);
  v.Bool("SyncCreateEmpty", s.SyncCreateEmpty);
  v.Bool("SyncDisplayFilters", s.SyncDisplayFilters);
  // SaveSettings skips these three. SaveSync writes them, so a settings save leaves what that
  // operation stored as it is.
  v.Byte("SyncInteractive", s.SyncInteractive, wrSavedApart);
  v.Sync("SyncRight", s.SyncRight, wrSavedApart);
  v.Sync("SyncLeft", s.SyncLeft, wrSavedApart);
  v.Bool("ConfirmFileCopy", s.ConfirmFileCopy);
  v.Bool("ConfirmFileMove", s.ConfirmFileMove);
  v.Bool("ConfirmFolderCreate", s.ConfirmFolderCreate);
  v.Bool("ConfirmMoveOverExisting", s.ConfirmMoveOverExisting);
  v.Bool("ConfirmCopyOverNewer", s.ConfirmCopyOverNewer);
  v.Bool("ConfirmContentCompare", s.ConfirmContentCompare);
  v.Bool("ConfirmFileCompare", s.ConfirmFileCompare);
  v.Bool("AutoSave", s.AutoSave);
  // A stored "***" leaves the built-in mask set in place on load.
  v.Masks("ArchiveMasks", s.ArchiveMasks);
  v.String("LogFile", s.LogFile);
  v.String("SharedSessions", s.SharedSessions);
  v.Integer("StreamCacheSize", s.StreamCacheSize);
  v.Bool("ViewersInExplorer", s.ViewersInExplorer);
  // wrNever values are read when present, but no save here ever writes them, so whatever the store
  // holds stays.
  v.Bool("ConfirmFileDelete", s.ConfirmFileDelete, wrNever);
  v.Bool("SafeDeleteConfirm", s.SafeDeleteConfirm, wrNever);
  v.Bool("NoCommaInRules", s.NoCommaInRules, wrNever);
  v.String("SharedDataPath", s.SharedDataPath, wrNever);
  v.Bool("FullArchiveCompare", s.FullArchiveCompare, wrNever);
  v.Bool("DisableXRSSAssoc", s.DisableXRSSAssoc, wrNever);
}

template <class V>
void VisitFolderViewer(TXRFolderViewerSection& s, V& v) {
  v.String("Font", s.Font);
  v.Color("MatchingColor", s.MatchingColor);
  v.Color("OlderThanColor", s.OlderThanColor);
  v.Color("OrphanColor", s.OrphanColor);
  v.Color("NewerColor", s.NewerColor);
  v.Color("OlderColor", s.OlderColor);
  v.Color("FolderStampColor", s.FolderStampColor);
  v.Color("BGColor", s.BGColor);
  v.Color("SelectedBG", s.SelectedBG);
  v.Color("StripeColor", s.StripeColor);
  v.Color("LogColor", s.LogColor);
  v.Bool("ClassicIcons", s.ClassicIcons);
  v.Bool("UseStripes", s.UseStripes);
  v.Bool("ColoredFolders", s.ColoredFolders);
  v.Integer("DisplayFilterStyle", s.DisplayFilterStyle);
  v.Integer("DisplayFilters", s.DisplayFilters);
  v.Bool("ShowEmpties", s.ShowEmpties);
  v.Bool("SimilarAreExact", s.SimilarAreExact);
}

template <class V>
void VisitFileViewer(TXRFileViewerSection& s, V& v) {
  v.Byte("ComparePriority", s.ComparePriority);
  v.Integer("ContextLines", s.ContextLines);
  v.Bool("CopyBothOverUnder", s.CopyBothOverUnder);
  v.String("CopyBothSeperator", s.CopyBothSeperator, wrNever);
  v.Bool("DetailsOnTop", s.DetailsOnTop, wrNever);
  v.Color("MissingColor", s.MissingColor);
  v.Bool("Crosshatch", s.Crosshatch);
  v.Color("NotDifferentFG", s.NotDifferentFG);
  v.Bool("OpenToFirstDiff", s.OpenToFirstDiff);
  v.Bool("HideVScroll", s.HideVScroll, wrNever);
  v.Bool("SaveState", s.SaveState);
  v.Bool("SpaceIndent", s.SpaceIndent);
  v.Color("SelectedBG", s.SelectedBG);
  v.Font("Font", s.Font);
  v.Integer("StateFlags", s.StateFlags);
  // The five styles are indexed by the ts constants and stored as Text0 to Text4.
  v.Style("Text0", s.TextStyles[tsMatching]);
  v.Style("Text1", s.TextStyles[tsUnimportant]);
  v.Style("Text2", s.TextStyles[tsImportant]);
  v.Style("Text3", s.TextStyles[tsReport]);
  v.Style("Text4", s.TextStyles[tsEdited]);
  v.Color("StripeColor", s.StripeColor);
  v.Bool("UseStripes", s.UseStripes);
  v.Word("VisSpace", s.VisSpace, wrNever);
  v.Word("VisTab", s.VisTab, wrNever);
  v.Word("VisFill", s.VisFill, wrNever);
  v.Word("VisLF", s.VisLF, wrNever);
  v.Word("VisCRLF", s.VisCRLF, wrNever);
  v.Word("VisCR", s.VisCR, wrNever);
  v.Word("VisCRCRLF", s.VisCRCRLF, wrNever);
  v.Masks("AsWebPageMasks", s.AsWebPageMasks);
  v.Bool("IgnoreUnicodeErrors", s.IgnoreUnicodeErrors);
  v.Bool("ReadonlyOnError", s.ReadonlyOnError);
}

template <class V>
void VisitTransfer(TXRTransferSection& s, V& v) {
  v.Bool("AutoReconnect", s.AutoReconnect);
  v.Bool("DetailedTimestamps", s.DetailedTimestamps);
  v.Bool("FTPStripVMSVersions", s.FTPStripVMSVersions);
  v.Bool("PromptOnInitialFTP", s.PromptOnInitialFTP);
  v.Bool("LastDontSave", s.LastDontSave);
  v.String("EMail", s.EMail);
  v.Byte("LinkResolution", s.LinkResolution);
  v.Byte("TransferType", s.TransferType);
  v.Masks("ASCIIMasks", s.ASCIIMasks);
  v.String("ListOptions", s.ListOptions);
  v.Byte("NameMangling", s.NameMangling);
  v.Bool("PASVMode", s.PASVMode);
  v.Bool("UseFirewall", s.UseFirewall);
  v.String("ProxyHost", s.ProxyHost);
  v.String("ProxyUsername", s.ProxyUsername);
  v.String("ProxyPassword", s.ProxyPassword);
  v.Integer("ProxyPort", s.ProxyPort);
  v.Byte("ProxyType", s.ProxyType);
  v.Integer("Timeout", s.Timeout);
  v.String("AfterLogin", s.AfterLogin);
  v.Bool("NoMDTM", s.NoMDTM, wrNever);
}

template <class V>
void VisitSnapshot(TXRSnapshotSection& s, V& v) {
  v.Bool("CRC", s.CRC);
  v.Bool("StoreVersion", s.StoreVersion);
  // The value was renamed; older stores still hold the old name.
  v.Bool("ExpandZips", s.ExpandArchives, wrNever);
  v.Bool("ExpandArchives", s.ExpandArchives);
  v.Bool("UseFilters", s.UseFilters);
}

template <class V>
void VisitScripting(TXRScriptingSection& s, V& v) {
  v.Bool("BeepWhenDone", s.BeepWhenDone);
  v.Bool("CloseWhenDone", s.CloseWhenDone);
  v.String("SharedPath", s.SharedPath);
}

std::string CustomColorName(std::size_t index) { return "CustomColor" + std::to_string(index); }

// Reads what exists and is of the expected kind; anything else keeps the value
// in memory, silently: a hand-edited or foreign store must not stop start-up.
class TLoader {
 public:
  explicit TLoader(TXRSettings& store) : store_(store) {}

  void Bool(std::string_view name, bool& value, TWrite = wrWritten) {
    Read(name, [&] { value = store_.ReadBool(name); });
  }
  void Integer(std::string_view name, std::int32_t& value, TWrite = wrWritten) {
    Read(name, [&] { value = store_.ReadInteger(name); });
  }
  void Byte(std::string_view name, std::uint8_t& value, TWrite = wrWritten) {
    // Only the low byte is kept: a stored 300 loads as 44.
    Read(name, [&] { value = static_cast<std::uint8_t>(store_.ReadInteger(name) & 0xFF); });
  }
  void Word(std::string_view name, char16_t& value, TWrite = wrWritten) {
    // Only the low 16 bits are kept: a stored 0x10041 loads as 0x0041.
    Read(name, [&] { value = static_cast<char16_t>(store_.ReadInteger(name) & 0xFFFF); });
  }
  void Color(std::string_view name, TColor& value, TWrite = wrWritten) {
    Read(name, [&] { value = static_cast<TColor>(store_.ReadInteger(name)); });
  }
  void String(std::string_view name, std::string& value, TWrite = wrWritten) {
    Read(name, [&] { value = store_.ReadString(name); });
  }
  void Masks(std::string_view name, TzkMaskSet& masks, TWrite = wrWritten) {
    Read(name, [&] {
      const std::string text = store_.ReadString(name);
      // Only an exact "***" keeps the current set. Any other text, including an empty one,
      // replaces it.
      if (text != kMaskMarker) masks.SetText(text);
    });
  }
  void Font(std::string_view name, TXRFont& font, TWrite = wrWritten) {
    Read(name, [&] {
      // An empty text would leave a font without a name; keep the one we have.
      const std::string text = store_.ReadString(name);
      if (!text.empty()) TextToFont(text, font);
    });
  }
  void Style(std::string_view name, TXRTextStyle& style, TWrite = wrWritten) {
    Read(name, [&] { TextToStyle(store_.ReadString(name), style); });
  }
  void Tips(std::string_view name, std::array<bool, 4>& tips, TWrite = wrWritten) {
    // A stored -1 becomes 0xFFFFFFFF after the cast, which ValueToTips ignores.
    Read(name, [&] { ValueToTips(static_cast<std::uint32_t>(store_.ReadInteger(name)), tips); });
  }
  void CustomColors(std::array<TColor, 16>& colors) {
    // Each colour goes through Color, so a missing CustomColorN keeps that slot's current value.
    for (std::size_t i = 0; i < colors.size(); ++i) Color(CustomColorName(i), colors[i]);
  }
  void Sync(std::string_view name, TXRSyncRec& rec, TWrite = wrWritten) {
    Read(name, [&] { TextToSync(store_.ReadString(name), rec); });
  }

 private:
  template <class F>
  void Read(std::string_view name, F&& read) {
    try {
      // Absent names are skipped before any read. A read that throws a std::exception is dropped,
      // and the following values are still read.
      if (store_.ValueExists(name)) read();
    } catch (const std::exception&) {
      // Another kind than expected, or unreadable: the value stays.
    }
  }

  TXRSettings& store_;
};

// Writes the values of a section that its save owns.
class TWriter {
 public:
  explicit TWriter(TXRSettings& store) : store_(store) {}

  void Bool(std::string_view name, bool& value, TWrite write = wrWritten) {
    // The TWrite argument alone decides. wrNever and wrSavedApart values are left in the store
    // untouched.
    if (write == wrWritten) store_.WriteBool(name, value);
  }
  void Integer(std::string_view name, std::int32_t& value, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteInteger(name, value);
  }
  void Byte(std::string_view name, std::uint8_t& value, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteInteger(name, value);
  }
  void Word(std::string_view name, char16_t& value, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteInteger(name, value);
  }
  void Color(std::string_view name, TColor& value, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteInteger(name, static_cast<std::int32_t>(value));
  }
  void String(std::string_view name, std::string& value, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteString(name, value);
  }
  void Masks(std::string_view name, TzkMaskSet& masks, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteString(name, masks.Text());
  }
  void Font(std::string_view name, TXRFont& font, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteString(name, FontToText(font));
  }
  void Style(std::string_view name, TXRTextStyle& style, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteString(name, StyleToText(style));
  }
  void Tips(std::string_view name, std::array<bool, 4>& tips, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteInteger(name, static_cast<std::int32_t>(TipsToValue(tips)));
  }
  // Only colours the user changed are stored, so that a better default in a
  // later version reaches everyone who never touched it.
  void CustomColors(std::array<TColor, 16>& colors) {
    // The defaults come from a freshly constructed section, so changing a field initialiser
    // changes which colours count as changed.
    const std::array<TColor, 16> defaults = TXRSettingsSection{}.CustomColors;
    for (std::size_t i = 0; i < colors.size(); ++i) {
      const std::string name = CustomColorName(i);
      // A colour equal to its default has any stored value deleted, so a later load keeps the
      // in-memory default.
      if (colors[i] != defaults[i])
        store_.WriteInteger(name, static_cast<std::int32_t>(colors[i]));
      else
        store_.DeleteValue(name);
    }
  }
  void Sync(std::string_view name, TXRSyncRec& rec, TWrite write = wrWritten) {
    if (write == wrWritten) store_.WriteString(name, SyncToText(rec));
  }

 private:
  TXRSettings& store_;
};

// Runs fn with key open, and closes the key whatever happens; a failure of fn
// wins over one of closing.
template <class F>
void WithKey(TXRSettings& store, std::string_view key, F&& fn) {
  // OpenKey sits outside the try: if it throws there is no key to close, and its exception
  // propagates.
  store.OpenKey(key);
  try {
    fn();
  } catch (...) {
    try {
      store.CloseKey();
    } catch (...) {
      // The first failure is the one worth reporting.
    }
    // Rethrows fn's exception after the close attempt.
    throw;
  }
  // On success, a failing CloseKey propagates to the caller.
  store.CloseKey();
}

// A save: every failure goes to the one write-error report, and the caller
// goes on with the preferences in memory as they are.
template <class F>
void Saving(F&& fn) {
  try {
    fn();
  } catch (const std::exception& error) {
    ReportWriteError(error);
  } catch (...) {
    // Exceptions not derived from std::exception are reported with a generic ESettingsError, so
    // the report always has a message.
    ReportWriteError(ESettingsError("Unknown failure writing settings"));
  }
}

// A load: nothing is reported; what could not be read keeps its value.
template <class F>
void Loading(TXRSettings& store, std::string_view key, F&& fn) {
  try {
    // Only std::exception is absorbed; anything else propagates out of Load.
    WithKey(store, key, std::forward<F>(fn));
  } catch (const std::exception&) {
    // The key could not be opened or created: the values stay as they are.
  }
}

void DeleteAllValues(TXRSettings& store) {
  for (const std::string& name : store.GetValueNames()) store.DeleteValue(name);
}

bool IsDefaultFilterList(const std::vector<std::string>& filters) {
  if (filters.size() != kDefaultFilters.size()) return false;
  for (std::size_t i = 0; i < filters.size(); ++i)
    if (filters[i] != kDefaultFilters[i]) return false;
  return true;
}

// A family program may have stored a folder with either separator.
std::string SharedSessionsFrom(const std::string& dataPath) {
  std::string path = dataPath;
  // dataPath must not be empty, since back() is unguarded; Load calls this only with a non-empty
  // path. Example: C:\Data has a backslash and no slash, so it gets a backslash before
  // Shared.xrse. /srv/data becomes /srv/data/Shared.xrse, and a path holding both separators gets
  // '/'.
  if (path.back() != '/' && path.back() != '\\') {
    const bool windowsPath = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
    path += windowsPath ? '\\' : '/';
  }
  return path + "Shared.xrse";
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
std::size_t Utf8Length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  // Example: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. Continuation bytes 0x80-0xBF and bytes
  // 0xF8 and above give 1.
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

std::string Quoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    // Each quote is doubled, so a"b becomes "a""b", which TakeOptionText reads back as a"b.
    if (c == '"') result += '"';
    result += c;
  }
  return result + '"';
}

// The argument of "P" or "W" at pos: a double-quoted text (a doubled quote
// stands for one), or one character. pos moves past it.
std::string TakeOptionText(std::string_view prefix, std::size_t& pos) {
  if (pos >= prefix.size()) return {};
  if (prefix[pos] != '"') {
    // An unquoted argument is one UTF-8 character, clipped to what is left of the prefix.
    const std::size_t length = std::min(Utf8Length(prefix[pos]), prefix.size() - pos);
    std::string text(prefix.substr(pos, length));
    pos += length;
    return text;
  }
  std::string text;
  ++pos;
  while (pos < prefix.size()) {
    if (prefix[pos] == '"') {
      // A doubled quote is a literal quote and a single quote ends the text. Without a closing
      // quote the rest of the prefix is taken.
      if (pos + 1 < prefix.size() && prefix[pos + 1] == '"') {
        text += '"';
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    text += prefix[pos++];
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text forms owned by the preferences

std::string SyncToText(const TXRSyncRec& rec) {
  std::string text;
  // Each action is written as its last decimal digit, one character per action, followed by one
  // '1' or '0' per flag.
  for (std::uint8_t action : rec.Actions) text += static_cast<char>('0' + action % 10);
  for (bool flag : rec.Flags) text += flag ? '1' : '0';
  return text;
}

void TextToSync(std::string_view text, TXRSyncRec& rec) {
  std::size_t pos = 0;
  // Reading stops when the text runs out, so a short text leaves the remaining actions and all
  // flags as they were. A non-digit gives action 0.
  for (std::size_t i = 0; i < rec.Actions.size() && pos < text.size(); ++i, ++pos) {
    const char c = text[pos];
    rec.Actions[i] = (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
  }
  // Any character other than '1' clears the flag.
  for (std::size_t i = 0; i < rec.Flags.size() && pos < text.size(); ++i, ++pos) rec.Flags[i] = text[pos] == '1';
}

std::uint32_t TipsToValue(const std::array<bool, 4>& tips) {
  // All bits outside kTipBits are set. A value with all four tips false is therefore 0xFFFFFFF0,
  // distinct from the all-ones "no information" value.
  std::uint32_t value = ~kTipBits;
  for (std::size_t i = 0; i < tips.size(); ++i)
    if (tips[i]) value |= 1u << i;
  return value;
}

void ValueToTips(std::uint32_t value, std::array<bool, 4>& tips) {
  // All ones is what an unset value looked like to the program that first
  // stored the flags; it means "no information".
  if (value == 0xFFFFFFFFu) return;
  for (std::size_t i = 0; i < tips.size(); ++i) tips[i] = (value & (1u << i)) != 0;
}

std::string OpenWithToText(const TOpenWithRec& rec) {
  const TOpenWithRec defaults;
  // Any option differing from its default forces the bracketed prefix form.
  const bool options = rec.Accepts != defaults.Accepts || rec.MultipleInstances || rec.WaitForPrevious ||
                       rec.RefreshWhenFinished || !rec.PathDelimiter.empty() || !rec.WorkingDir.empty();
  // A command line that itself begins with "<" gets an empty prefix, or it
  // would be read back as options.
  if (!options && (rec.CommandLine.empty() || rec.CommandLine.front() != '<')) return rec.CommandLine;

  // Example: Accepts 2, MultipleInstances and WorkingDir /tmp with command edit %f give
  // <2MW"/tmp">edit %f. A plain command starting with < and no options gives <> followed by the
  // command.
  std::string text = "<";
  // Only 2 and 3 are written as digits; other Accepts values add nothing to the prefix.
  if (rec.Accepts >= 2 && rec.Accepts <= 3) text += static_cast<char>('0' + rec.Accepts);
  if (rec.MultipleInstances) text += 'M';
  if (rec.WaitForPrevious) text += 'X';
  if (rec.RefreshWhenFinished) text += 'R';
  if (!rec.PathDelimiter.empty()) {
    text += 'P';
    // True when the delimiter is exactly one UTF-8 character, judged from its lead byte.
    const bool oneCharacter = Utf8Length(rec.PathDelimiter.front()) == rec.PathDelimiter.size();
    // A lone quote or ">" would be misread, so those are quoted as well.
    if (oneCharacter && rec.PathDelimiter != "\"" && rec.PathDelimiter != ">")
      text += rec.PathDelimiter;
    else
      text += Quoted(rec.PathDelimiter);
  }
  if (!rec.WorkingDir.empty()) text += 'W' + Quoted(rec.WorkingDir);
  return text + '>' + rec.CommandLine;
}

void TextToOpenWith(std::string_view text, TOpenWithRec& rec) {
  const TOpenWithRec defaults;
  // Every option field is reset first, so options absent from the text take their defaults.
  // Description and ShortCut are left alone.
  rec.WorkingDir = defaults.WorkingDir;
  rec.PathDelimiter = defaults.PathDelimiter;
  rec.Accepts = defaults.Accepts;
  rec.MultipleInstances = defaults.MultipleInstances;
  rec.WaitForPrevious = defaults.WaitForPrevious;
  rec.RefreshWhenFinished = defaults.RefreshWhenFinished;
  rec.CommandLine = std::string(text);
  // Text that does not start with < is a plain command line.
  if (text.empty() || text.front() != '<') return;

  std::size_t close = std::string_view::npos;
  bool quoted = false;
  // The first > outside double quotes closes the prefix, so a quoted working directory may contain
  // >. A doubled quote toggles twice and leaves the state unchanged.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == '>' && !quoted) {
      close = i;
      break;
    }
  }
  // With no closing >, the whole text stays the command line and the options keep their defaults.
  if (close == std::string_view::npos) return;

  const std::string_view prefix = text.substr(1, close - 1);
  rec.CommandLine = std::string(text.substr(close + 1));
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    // Option letters are accepted in either case and unknown characters are skipped. A later
    // option of the same kind overrides an earlier one.
    const char c = prefix[pos++];
    switch (c) {
      case '1':
      case '2':
      case '3': rec.Accepts = static_cast<std::uint8_t>(c - '0'); break;
      case 'M':
      case 'm': rec.MultipleInstances = true; break;
      case 'X':
      case 'x': rec.WaitForPrevious = true; break;
      case 'R':
      case 'r': rec.RefreshWhenFinished = true; break;
      case 'P':
      case 'p': rec.PathDelimiter = TakeOptionText(prefix, pos); break;
      case 'W':
      case 'w': rec.WorkingDir = TakeOptionText(prefix, pos); break;
      default: break;
    }
  }
}

TOpenWithRec DefaultOpenWith() {
  TOpenWithRec rec;
  rec.Description = "Text Editor";
  rec.CommandLine = "xdg-open %f";
  return rec;
}

const std::array<std::string_view, 5>& DefaultFilters() { return kDefaultFilters; }

// ---------------------------------------------------------------------------
// TXRPreferences

TXRPreferences::TXRPreferences() = default;

TXRPreferences::~TXRPreferences() = default;

void TXRPreferences::SetDefaults() {
  // Each section is replaced by a fresh value, so the field initialisers are the defaults.
  Settings = TXRSettingsSection{};
  FolderViewer = TXRFolderViewerSection{};
  FileViewer = TXRFileViewerSection{};
  FTP = TXRTransferSection{};
  Snapshot = TXRSnapshotSection{};
  Scripting = TXRScriptingSection{};
  OpenWith.clear();
  OpenWith.push_back(std::make_unique<TOpenWithRec>(DefaultOpenWith()));
  Filters.assign(kDefaultFilters.begin(), kDefaultFilters.end());
  Passwords.Clear();
  WebEquiv.Clear();
}

void TXRPreferences::Load(TXRSettings& store) {
  TLoader loader(store);
  Loading(store, kSettings, [&] {
    VisitSettings(Settings, loader);
    // Derived only when SharedSessions is still empty and a SharedDataPath exists, which also
    // meets SharedSessionsFrom's non-empty precondition.
    if (Settings.SharedSessions.empty() && !Settings.SharedDataPath.empty())
      Settings.SharedSessions = SharedSessionsFrom(Settings.SharedDataPath);
  });
  Loading(store, kFolderViewer, [&] { VisitFolderViewer(FolderViewer, loader); });
  // Runs even when the folder viewer key could not be opened, using whatever font is in memory.
  SetSecondFont(FolderViewer.Font, FolderViewer.SecondFont);
  Loading(store, kFileViewer, [&] { VisitFileViewer(FileViewer, loader); });
  Loading(store, kTransfer, [&] { VisitTransfer(FTP, loader); });
  Loading(store, kSnapshot, [&] { VisitSnapshot(Snapshot, loader); });
  Loading(store, kScripting, [&] { VisitScripting(Scripting, loader); });

  Loading(store, kOpenWith, [&] {
    const std::vector<std::string> names = store.GetValueNames();
    // An empty key keeps the current list, such as the default entry from SetDefaults.
    if (names.empty()) return;
    TOpenWithList list;
    for (const std::string& name : names) {
      try {
        auto rec = std::make_unique<TOpenWithRec>();
        // The value name is the entry's description; the value text carries the command and
        // options.
        rec->Description = name;
        TextToOpenWith(store.ReadString(name), *rec);
        list.push_back(std::move(rec));
      } catch (const std::exception&) {
        // Not a text: not an entry.
      }
    }
    // The list is replaced only after every value was tried, and values that are not texts are
    // left out.
    OpenWith = std::move(list);
  });
  // Runs after OpenWith so shortcuts are matched to the descriptions just loaded. An entry with no
  // stored shortcut keeps its current one.
  Loading(store, kOpenWithMenu, [&] {
    for (const auto& rec : OpenWith) {
      // Read through an int32 copy because the visitor's Integer takes int32 while ShortCut is
      // 16-bit.
      std::int32_t shortCut = rec->ShortCut;
      loader.Integer(rec->Description, shortCut);
      rec->ShortCut = static_cast<std::uint16_t>(shortCut & 0xFFFF);
    }
  });

  // Name/value lists: each stored text is taken as it is; the scrambled
  // passwords in particular are never looked into.
  const auto loadNamedTexts = [&](std::string_view key, TParameterList& list) {
    Loading(store, key, [&] {
      for (const std::string& name : store.GetValueNames()) {
        try {
          // SetString merges into the existing list. Entries already in memory stay, and names
          // differing only in ASCII case overwrite one another.
          list.SetString(name, store.ReadString(name));
        } catch (const std::exception&) {
          // Not a text: skipped.
        }
      }
    });
  };
  loadNamedTexts(kPasswords, Passwords);
  loadNamedTexts(kWebEquiv, WebEquiv);

  Loading(store, kFilters, [&] {
    const std::vector<std::string> names = store.GetValueNames();
    if (names.empty()) return;
    std::vector<std::string> filters;
    for (const std::string& name : names) {
      try {
        filters.push_back(store.ReadString(name));
      } catch (const std::exception&) {
        // Not a text: skipped.
      }
    }
    // Filters are replaced only when the key holds at least one value, in the order GetValueNames
    // returns.
    Filters = std::move(filters);
  });
}

void TXRPreferences::SaveSettings(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kSettings, [&] {
      TWriter writer(store);
      VisitSettings(Settings, writer);
      // A session choice of a family program's last run; stale once the
      // settings were edited here.
      store.DeleteValue("SessionPick");
    });
  });
  // Called after Saving returns, so the callback also runs when the write failed.
  if (OnHintsWritten) OnHintsWritten(Settings.Hints);
}

void TXRPreferences::SaveConfigMode(TXRSettings& store) {
  Saving([&] { WithKey(store, kSettings, [&] { store.WriteInteger("ConfigMode", Settings.ConfigMode); }); });
}

void TXRPreferences::SaveFolderViewer(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kFolderViewer, [&] {
      TWriter writer(store);
      VisitFolderViewer(FolderViewer, writer);
    });
  });
}

void TXRPreferences::SaveFileViewer(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kFileViewer, [&] {
      TWriter writer(store);
      VisitFileViewer(FileViewer, writer);
    });
  });
}

void TXRPreferences::SaveTransfer(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kTransfer, [&] {
      TWriter writer(store);
      VisitTransfer(FTP, writer);
    });
  });
}

void TXRPreferences::SaveSnapshot(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kSnapshot, [&] {
      TWriter writer(store);
      VisitSnapshot(Snapshot, writer);
    });
  });
}

void TXRPreferences::SaveOpenWith(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kOpenWith, [&] {
      // Clearing first removes entries that were deleted or renamed in memory.
      DeleteAllValues(store);
      for (const auto& rec : OpenWith) store.WriteString(rec->Description, OpenWithToText(*rec));
    });
    // The menu key is deleted and recreated, so it holds only entries with a non-zero shortcut. On
    // load, the others keep the shortcut they have.
    store.DeleteKey(kOpenWithMenu);
    WithKey(store, kOpenWithMenu, [&] {
      for (const auto& rec : OpenWith)
        if (rec->ShortCut != 0) store.WriteInteger(rec->Description, rec->ShortCut);
    });
  });
}

void TXRPreferences::SaveFilters(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kFilters, [&] {
      DeleteAllValues(store);
      // The built-in list is left unstored, so that it can improve later.
      if (IsDefaultFilterList(Filters)) return;
      // Values are named 1 to n in list order.
      for (std::size_t i = 0; i < Filters.size(); ++i) store.WriteString(std::to_string(i + 1), Filters[i]);
    });
  });
}

void TXRPreferences::SavePasswords(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kPasswords, [&] {
      DeleteAllValues(store);
      for (int i = 0; i < Passwords.Count(); ++i) {
        // Only string items are written; items of any other kind are skipped.
        if (const auto* item = dynamic_cast<const TStringParameter*>(&Passwords.Items(i)))
          store.WriteString(item->Name, item->Text);
      }
    });
  });
}

void TXRPreferences::SaveWebEquiv(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kWebEquiv, [&] {
      DeleteAllValues(store);
      for (int i = 0; i < WebEquiv.Count(); ++i) {
        const auto* item = dynamic_cast<const TStringParameter*>(&WebEquiv.Items(i));
        // Empty texts are not written, so clearing an equivalent removes it from the store.
        if (item != nullptr && !item->Text.empty()) store.WriteString(item->Name, item->Text);
      }
    });
  });
}

void TXRPreferences::SaveScripting(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kScripting, [&] {
      TWriter writer(store);
      VisitScripting(Scripting, writer);
    });
  });
}

void TXRPreferences::SaveSync(TXRSettings& store) {
  Saving([&] {
    WithKey(store, kSettings, [&] {
      // Writes the three values VisitSettings marks wrSavedApart.
      store.WriteString("SyncRight", SyncToText(Settings.SyncRight));
      store.WriteString("SyncLeft", SyncToText(Settings.SyncLeft));
      store.WriteInteger("SyncInteractive", Settings.SyncInteractive);
    });
  });
}

void TXRPreferences::SaveAll(bool withPasswords, TXRSettings& store) {
  // Each call has its own Saving, so a failed section is reported and the remaining sections are
  // still written.
  SaveSettings(store);
  SaveConfigMode(store);
  SaveFolderViewer(store);
  SaveFileViewer(store);
  SaveTransfer(store);
  SaveSnapshot(store);
  SaveOpenWith(store);
  SaveFilters(store);
  // Without withPasswords the stored passwords are left as they are.
  if (withPasswords) SavePasswords(store);
  SaveWebEquiv(store);
  SaveScripting(store);
  SaveSync(store);
}

TXRPreferences& Preferences() {
  // Constructed on first call; C++ makes that initialisation thread-safe and destroys the object
  // at program exit.
  static TXRPreferences preferences;
  return preferences;
}

}  // namespace xr
