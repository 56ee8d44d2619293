// The binding to the version-control product's source-control provider: the
// provider library found through the registry, one connection to it for the
// whole process, and four operations on single files (status, check out,
// undo check-out, check in).
//
// Nothing here shows a message or throws to its caller: a provider that is
// missing, cannot be loaded, lacks a function or fails a call leaves the
// proxy inactive or makes the operation return false. The provider may show
// windows of its own.
//
// Threads: everything runs on the UI thread; nothing is locked. Provider
// calls are synchronous.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xr {

// The provider functions, in the order of their table.
enum TSccEntry : int {
  sccGetVersion,
  sccInitialize,
  sccUninitialize,
  sccOpenProject,
  sccCloseProject,
  sccGetProjPath,
  sccGet,
  sccCheckout,
  sccUncheckout,
  sccCheckin,
  sccAdd,
  sccRemove,
  sccRename,
  sccDiff,
  sccHistory,
  sccProperties,
  sccQueryInfo,
  sccGetEvents,
  sccRunScc,
  sccAddFromScc,
  sccSetOption,
  sccEntryCount
};
// The exported name of an entry ("SccGetVersion", ...).
const char* SccEntryName(TSccEntry entry);

// One loaded provider library and its table of entry points; unloading it
// (the destructor) clears the table.
class TSccProvider {
 public:
  ~TSccProvider();
  TSccProvider(const TSccProvider&) = delete;
  TSccProvider& operator=(const TSccProvider&) = delete;

  // Loads the library at path: null when it cannot be loaded, lacks
  // "SccGetVersion", or reports a major version of 0.
  static std::unique_ptr<TSccProvider> Load(const std::string& path);
  // The provider's library path from the registry: "ProviderRegKey" of the
  // machine's "Software\SourceCodeControlProvider" when it names a key
  // holding "Fenwold", else "Software\Quorvel Software\Fenwold" of the
  // machine or, when the machine lacks it, of the current user; there the
  // string "SCCServerPath". Empty when anything is missing or fails.
  static std::string FindPath();
  // FindPath, then Load; null when there is no provider.
  static std::unique_ptr<TSccProvider> Find();

  // The entry's address in the library; null when the library lacks it.
  void* Entry(TSccEntry entry) const { return entries_[entry]; }
  std::int32_t Version() const { return version_; }
  const std::string& Path() const { return path_; }

 private:
  TSccProvider() = default;
  void Unload();

  std::string path_;
  void* module_ = nullptr;
  std::int32_t version_ = 0;
  std::array<void*, sccEntryCount> entries_{};
};

class TSccProxy {
 public:
  // The caller name given to the provider.
  static constexpr const char* CallerName = "Tandemry 2";

  // Opens the connection through provider (which may be null: no provider).
  // When "SccInitialize" is missing or fails, the provider is unloaded and
  // the proxy stays inactive.
  explicit TSccProxy(std::unique_ptr<TSccProvider> provider);
  // Closes the connection and unloads the provider.
  ~TSccProxy();
  TSccProxy(const TSccProxy&) = delete;
  TSccProxy& operator=(const TSccProxy&) = delete;

  bool Active() const { return active_; }
  const std::string& ProviderName() const { return providerName_; }
  std::int32_t Capabilities() const { return capabilities_; }
  const std::string& AuxPathLabel() const { return auxPathLabel_; }
  std::int32_t CheckoutCommentLength() const { return checkoutCommentLength_; }
  std::int32_t CommentLength() const { return commentLength_; }

  // Each takes the full path of one local file and returns false at once when
  // the proxy is not active, when the provider lacks the function, or when
  // the path cannot be passed (it holds a NUL).
  //
  // True when the provider knows the file as controlled; checkedOut is then
  // whether this user has it checked out (it is left alone otherwise).
  bool QueryStatus(std::string_view path, bool& checkedOut);
  bool CheckOut(std::string_view path);
  bool UndoCheckOut(std::string_view path);
  // The comment is cut to the length the provider allows (at a character
  // boundary); an empty comment is passed as none.
  bool CheckIn(std::string_view path, std::string_view comment, bool keepCheckedOut);

 private:
  void Close();

  bool active_ = false;
  void* context_ = nullptr;
  std::string providerName_;
  std::int32_t capabilities_ = 0;
  std::string auxPathLabel_;
  std::int32_t checkoutCommentLength_ = 0;
  std::int32_t commentLength_ = 0;
  std::unique_ptr<TSccProvider> provider_;
};

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character;
// nothing when maxBytes is 0 or less.
std::string CutComment(std::string_view comment, std::int32_t maxBytes);

// The process's proxy. OpenSccProxy finds the provider and opens the
// connection, once per process: the start-up sequence calls it after the
// settings are located, and a second call (or one after a failure) does
// nothing. CloseSccProxy closes the connection at shutdown and leaves an
// inactive proxy. Until OpenSccProxy, SccProxy() is an inactive proxy.
void OpenSccProxy();
void CloseSccProxy();
TSccProxy& SccProxy();

// The viewer's texts of source control.
inline constexpr const char* SccCheckedOutText = "Checked out";
inline constexpr const char* SccCheckedInText = "Checked in";
inline constexpr const char* SccCheckOutCaption = "Check Out";
inline constexpr const char* SccCheckInCaption = "Check In";
inline constexpr const char* SccUndoCheckOutCaption = "Undo Check Out";
inline constexpr const char* SccCommentDialogCaption = "Check-In Comment";
inline constexpr const char* SccKeepCheckedOutCaption = "&Keep files checked-out";

// A side's status text with its source-control state added: "Checked out" or
// "Checked in" after " / " when the text already says something, the text
// unchanged when the side is not under source control.
std::string WithSccStatus(const std::string& statusText, bool underSourceControl, bool checkedOut);

// The questions of the viewer's source-control flows, asked through Ui() as
// confirmations with Yes and No; true on Yes. path is the side's path.
bool AskCheckOutReadOnly(const std::string& path);
bool AskUndoCheckOut(const std::string& path);

}  // namespace xr
