// The process-wide preferences.
//
// One TXRPreferences object holds every preference of the product family in
// memory: the viewer's own and those of the family's folder comparison,
// transfers, snapshots and scripting, which this program reads, defaults and
// writes back unchanged so that the other programs sharing the store lose
// nothing. Each section of the store is one struct below, named after its key;
// the fields carry the stored value names and their defaults.
//
// Start-up calls LocateSettings, SetDefaults and Load; from then on the
// values live in memory, and the user interface writes the sections it changed
// with the Save operations. Reading never reports anything: a missing value, or
// one of another kind, keeps the value in memory. Each Save catches its own
// failures and hands them to ReportWriteError.
//
// Threads: the object has no lock; it is used on the UI thread, and a worker is
// handed the values it needs when it is created.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ruleParams.h"
#include "settings/xrSettings.h"
#include "settings/xrTextForms.h"
#include "settings/zkMasks.h"

namespace xr {

// One folder-synchronisation record of the product family, stored as seven
// decimal digits and three flags "1"/"0" ("0002020100").
struct TXRSyncRec {
  std::array<std::uint8_t, 7> Actions{};
  std::array<bool, 3> Flags{};

  friend bool operator==(const TXRSyncRec&, const TXRSyncRec&) = default;
};
std::string SyncToText(const TXRSyncRec& rec);
// Takes up to seven characters as numbers (a non-digit counts 0) and then
// three as flags ("1" is true); a shorter text stops early and leaves the rest.
void TextToSync(std::string_view text, TXRSyncRec& rec);

// The tip flags stored in Tip_0: bits 0 to 3 are the flags, bits 4 to 31 are
// written as 1. Reading ignores 0xFFFFFFFF.
std::uint32_t TipsToValue(const std::array<bool, 4>& tips);
void ValueToTips(std::uint32_t value, std::array<bool, 4>& tips);

// An application of the "Open With" menu.
struct TOpenWithRec {
  std::string Description;    // menu caption and stored value name
  std::string CommandLine;    // with placeholders
  std::string WorkingDir;     // a folder, "<parent folder>", "<base folder>" or empty
  std::string PathDelimiter;  // up to 2 characters; replaces "\" and "/" in expanded paths
  std::uint8_t Accepts = 1;   // 1 files, 2 folders, 3 both
  bool MultipleInstances = false;
  bool WaitForPrevious = false;      // wait for the started program to end
  bool RefreshWhenFinished = false;  // stored and edited only
  std::uint16_t ShortCut = 0;        // Shift 0x2000, Ctrl 0x4000, Alt 0x8000 over a key code; 0 none

  friend bool operator==(const TOpenWithRec&, const TOpenWithRec&) = default;
};
using TOpenWithList = std::vector<std::unique_ptr<TOpenWithRec>>;

// The stored text of an entry: when any option differs from its default, a
// prefix "<", the Accepts digit (when not 1), "M", "X", "R", "P" and the
// delimiter, "W" and the quoted working folder, ">"; then the command line.
std::string OpenWithToText(const TOpenWithRec& rec);
// Sets rec's options and CommandLine from a stored text (Description and
// ShortCut are kept).
void TextToOpenWith(std::string_view text, TOpenWithRec& rec);

// "\Settings".
struct TXRSettingsSection {
  // Used by this program.
  std::int32_t ConfigMode = 0;
  bool Recycle = true;
  bool OldCopyMethod = false;  // read, never written
  bool StripCDReadonly = false;
  bool ConfirmReadonly = true;
  bool BackupOnCopy = false;
  bool BackupOnSave = false;
  std::string BackupMask = "*.*;$2$4.~$3";
  std::string BackupPath;
  std::string BackupOption;  // read, never written
  std::uint8_t WalkMode = 2;
  bool WalkBeep = false;
  bool WalkConfirm = true;
  bool WalkSection = true;
  bool WalkSelect = false;
  bool Walk1Folder = true;
  std::int32_t BeepType = 0;
  std::array<bool, 4> Tips{true, true, true, true};  // Tip_0
  std::array<TColor, 16> CustomColors{0xE9E9E9, 0xFBE9E9, 0xE9FBE9, 0xFBFBE9, 0xE9E9FB, 0xFBE9FB,
                                      0xE9FBFB, 0xFBFBFB, 0xE0E0E0, 0xF8EDED, 0xEDF8ED, 0xF8F8ED,
                                      0xEDEDF8, 0xF8EDF8, 0xEDF8F8, 0xF8F8F8};  // CustomColor0..15
  std::uint8_t LogMode = 1;
  std::string Font;  // the dialog font: "", "icon", "gui" or a font text
  bool Hints = true;
  std::int32_t MRUSize = 9;

  // Kept for the product family.
  bool AllowMultipleViewers = true;
  bool AllowMultiInstances = true;
  std::uint8_t ShowOnStartup = 2;
  std::uint8_t FileOnlyCompare = 2;
  bool FileOnlySkipOnMismatch = false;
  bool AudibleNotice = false;
  std::uint8_t LastCompareType = 2;
  std::int32_t LastSync = 0;
  std::int32_t LastPathType = 1;
  bool SyncUseSelection = false;
  bool SyncCreateEmpty = true;
  bool SyncDisplayFilters = true;
  std::uint8_t SyncInteractive = 0;                                   // written by SaveSync
  TXRSyncRec SyncRight{{0, 0, 0, 2, 0, 2, 0}, {true, false, false}};  // written by SaveSync
  TXRSyncRec SyncLeft{{0, 0, 0, 0, 1, 0, 1}, {true, false, false}};   // written by SaveSync
  bool ConfirmFileCopy = true;
  bool ConfirmFileMove = true;
  bool ConfirmFolderCreate = true;
  bool ConfirmMoveOverExisting = true;
  bool ConfirmCopyOverNewer = true;
  bool ConfirmContentCompare = true;
  bool ConfirmFileCompare = true;
  bool AutoSave = true;
  TzkMaskSet ArchiveMasks{"*.zip;*.gz;*.tgz;*.tar;*.cab;*.jar;*.ear;*.war"};
  std::string LogFile;
  std::string SharedSessions;  // derived from SharedDataPath when empty
  std::int32_t StreamCacheSize = 4194304;
  bool ViewersInExplorer = true;
  // Read, never written.
  bool ConfirmFileDelete = true;
  bool SafeDeleteConfirm = false;
  bool NoCommaInRules = false;
  std::string SharedDataPath;
  bool FullArchiveCompare = false;
  bool DisableXRSSAssoc = false;
};

// "\FolderViewer", the product family's folder list; read and written back.
// The reports use OlderThanColor, OrphanColor, NewerColor and OlderColor.
struct TXRFolderViewerSection {
  std::string Font;                             // font text, or empty for the icon font
  TXRFont SecondFont = SystemFonts().IconFont;  // set from Font by Load
  TColor MatchingColor = 0;
  TColor OlderThanColor = 0x808000;
  TColor OrphanColor = 0xFF0000;
  TColor NewerColor = 0x0000FF;
  TColor OlderColor = 0x808080;
  TColor FolderStampColor = 0xC0C0C0;
  TColor BGColor = clWindow;
  TColor SelectedBG = 0xCCFFCC;
  TColor StripeColor = 0xF0F8F0;
  TColor LogColor = 0xCAE0C9;
  bool ClassicIcons = false;
  bool UseStripes = true;
  bool ColoredFolders = true;
  std::int32_t DisplayFilterStyle = 0;
  std::int32_t DisplayFilters = 0;
  bool ShowEmpties = false;
  bool SimilarAreExact = false;
};

// Indices into TXRFileViewerSection::TextStyles; entry 0 is never used.
enum TXRTextStyleIndex : int {
  tsMatching = 1,     // Text0
  tsUnimportant = 2,  // Text1
  tsImportant = 3,    // Text2
  tsReport = 4,       // Text3, reports only
  tsEdited = 5,       // Text4
};

// "\FileViewer".
struct TXRFileViewerSection {
  std::uint8_t ComparePriority = 2;  // 0 idle to 6 time-critical
  std::int32_t ContextLines = 6;
  bool CopyBothOverUnder = true;
  std::string CopyBothSeperator;  // read, never written
  bool DetailsOnTop = false;      // read, never written
  TColor MissingColor = clSilver;
  bool Crosshatch = true;
  TColor NotDifferentFG = clWindowText;
  bool OpenToFirstDiff = false;
  bool HideVScroll = false;  // read, never written
  bool SaveState = true;
  bool SpaceIndent = false;
  TColor SelectedBG = 0xCCFFCC;
  TXRFont Font{"Courier New", 9};  // the comparison lists' font
  std::int32_t StateFlags = 0;
  // Entries 1 to 5 are Text0 to Text4; entry 0 stays all zero.
  std::array<TXRTextStyle, 6> TextStyles{{
      {},
      {0x000000, 0xFFFFFF, false, false},
      {0xFF0000, 0xFFF0F0, false, false},
      {0x0000FF, 0xF0F0FF, false, false},
      {0x0000FF, 0xF0F0FF, false, false},
      {0x808000, 0xA8FFFF, false, true},
  }};
  TColor StripeColor = 0xDFFFE8;
  bool UseStripes = false;
  // Visible characters, UTF-16 code units; read, never written.
  char16_t VisSpace = u'\u007E';
  char16_t VisTab = u'\u00BB';
  char16_t VisFill = u'\u0020';
  char16_t VisLF = u'\u00B6';
  char16_t VisCRLF = u'\u00A4';
  char16_t VisCR = u'\u00AB';
  char16_t VisCRCRLF = u'\u00A4';
  TzkMaskSet AsWebPageMasks{"*.html;*.htm;*.xml;*.php;*.asp;*.jpg;*.gif"};
  bool IgnoreUnicodeErrors = false;
  bool ReadonlyOnError = false;
};

// "\FTP", the product family's transfers; read and written back.
struct TXRTransferSection {
  bool AutoReconnect = false;
  bool DetailedTimestamps = false;
  bool FTPStripVMSVersions = false;
  bool PromptOnInitialFTP = true;
  bool LastDontSave = false;
  std::string EMail;
  std::uint8_t LinkResolution = 0;
  std::uint8_t TransferType = 2;
  TzkMaskSet ASCIIMasks{
      "*.txt;*.htm;*.html;*.shtml;*.xml;*.css;*.js;*.php;*.asp;*.pl;*.cgi;*.py;*.sh;*.ini;*.c;*.cpp;*.h;*.hpp;*.pas"};
  std::string ListOptions;
  std::uint8_t NameMangling = 0;
  bool PASVMode = false;
  bool UseFirewall = false;
  std::string ProxyHost;
  std::string ProxyUsername;
  // Scrambled by the program that wrote it; kept byte for byte and never shown.
  std::string ProxyPassword;
  std::int32_t ProxyPort = 21;
  std::uint8_t ProxyType = 0;
  std::int32_t Timeout = 120;
  std::string AfterLogin;
  bool NoMDTM = false;  // read, never written
};

// "\Snapshot"; read and written back.
struct TXRSnapshotSection {
  bool CRC = true;
  bool StoreVersion = false;
  bool ExpandArchives = false;  // read from "ExpandZips", written to "ExpandArchives"
  bool UseFilters = true;
};

// "\Scripting"; read and written back.
struct TXRScriptingSection {
  bool BeepWhenDone = false;
  bool CloseWhenDone = false;
  std::string SharedPath;
};

class TXRPreferences {
 public:
  // Every value at its default; the lists are empty until SetDefaults.
  TXRPreferences();
  ~TXRPreferences();
  TXRPreferences(const TXRPreferences&) = delete;
  TXRPreferences& operator=(const TXRPreferences&) = delete;

  // Sets every value to its default and gives the lists their default entries.
  void SetDefaults();
  // Reads every section and list; creates the section keys that are missing.
  void Load(TXRSettings& store = SettingsStore());

  void SaveSettings(TXRSettings& store = SettingsStore());    // "\Settings"
  void SaveConfigMode(TXRSettings& store = SettingsStore());  // ConfigMode alone
  void SaveFolderViewer(TXRSettings& store = SettingsStore());
  void SaveFileViewer(TXRSettings& store = SettingsStore());
  void SaveTransfer(TXRSettings& store = SettingsStore());  // "\FTP"
  void SaveSnapshot(TXRSettings& store = SettingsStore());
  void SaveOpenWith(TXRSettings& store = SettingsStore());  // "\OpenWith", "\OpenWith\Menu"
  void SaveFilters(TXRSettings& store = SettingsStore());
  void SavePasswords(TXRSettings& store = SettingsStore());  // "\FTP\Passwords"
  void SaveWebEquiv(TXRSettings& store = SettingsStore());   // "\FTP\WebEquiv"
  void SaveScripting(TXRSettings& store = SettingsStore());
  void SaveSync(TXRSettings& store = SettingsStore());  // SyncRight, SyncLeft, SyncInteractive
  // Every save above in that order; "\FTP\Passwords" only with withPasswords.
  void SaveAll(bool withPasswords, TXRSettings& store = SettingsStore());

  TXRSettingsSection Settings;
  TXRFolderViewerSection FolderViewer;
  TXRFileViewerSection FileViewer;
  TXRTransferSection FTP;
  TXRSnapshotSection Snapshot;
  TXRScriptingSection Scripting;

  TOpenWithList OpenWith;  // by default one entry, DefaultOpenWith()
  // By default "All files (*.*)" and four source-file filters; the viewer
  // does not use them.
  std::vector<std::string> Filters;
  // Transfer passwords by site, scrambled by the program that wrote them; kept
  // byte for byte and never shown.
  TParameterList Passwords;
  TParameterList WebEquiv;  // web equivalents by site

  // Called with Settings.Hints after SaveSettings wrote it; the viewer sets
  // the application's hint display.
  std::function<void(bool)> OnHintsWritten;
};

// The default "Open With" entry ("Text Editor", the desktop's handler of the
// file through xdg-open) and the default file filters.
TOpenWithRec DefaultOpenWith();
const std::array<std::string_view, 5>& DefaultFilters();

// The process-wide preferences object.
TXRPreferences& Preferences();

}  // namespace xr
