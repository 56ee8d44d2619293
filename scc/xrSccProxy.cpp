#include "scc/xrSccProxy.h"

#include <dlfcn.h>

#include <cstring>
#include <exception>

#include "platform/xrRegistry.h"
#include "platform/xrUi.h"
#include "scc/xrSccApi.h"

namespace xr {
namespace {

constexpr const char* EntryNames[sccEntryCount] = {
    "SccGetVersion", "SccInitialize", "SccUninitialize", "SccOpenProject", "SccCloseProject", "SccGetProjPath",
    "SccGet",        "SccCheckout",   "SccUncheckout",   "SccCheckin",     "SccAdd",          "SccRemove",
    "SccRename",     "SccDiff",       "SccHistory",      "SccProperties",  "SccQueryInfo",    "SccGetEvents",
    "SccRunScc",     "SccAddFromScc", "SccSetOption",
};

constexpr const char* ProviderListKey = "Software\\SourceCodeControlProvider";
constexpr const char* FenwoldKey = "Software\\Quorvel Software\\Fenwold";

// A string value of an open key; empty when missing or of another kind.
std::string ReadStringValue(TRegistry& reg, std::string_view name) {
  const TRegDataType type = reg.GetDataType(name);
  if (type != rdString && type != rdExpandString) return {};
  return reg.ReadString(name);
}

// The provider key and the hive that holds it; false when there is none.
bool FindProviderKey(THive& hive, std::string& key) {
  std::string named;
  {
    TRegistry machine(THive::LocalMachine);
    if (machine.OpenKeyReadOnly(ProviderListKey)) named = ReadStringValue(machine, "ProviderRegKey");
  }
  if (named.find("Fenwold") != std::string::npos) {
    hive = THive::LocalMachine;
    key = named;
    return true;
  }
  key = FenwoldKey;
  for (const THive candidate : {THive::LocalMachine, THive::CurrentUser}) {
    TRegistry reg(candidate);
    if (reg.KeyExists(key)) {
      hive = candidate;
      return true;
    }
  }
  return false;
}

// The provider's function of the entry, cast to its type; null when missing.
template <typename Fn>
Fn EntryAs(const TSccProvider* provider, TSccEntry entry) {
  return provider != nullptr ? reinterpret_cast<Fn>(provider->Entry(entry)) : nullptr;
}

// A path that can be handed to C: none when it holds a NUL.
bool Passable(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

std::unique_ptr<TSccProxy>& ProcessProxy() {
  static std::unique_ptr<TSccProxy> proxy;
  return proxy;
}
bool processSearched = false;

}  // namespace

const char* SccEntryName(TSccEntry entry) { return entry >= 0 && entry < sccEntryCount ? EntryNames[entry] : ""; }

// ---------------------------------------------------------------------------
// TSccProvider

TSccProvider::~TSccProvider() { Unload(); }

void TSccProvider::Unload() {
  entries_.fill(nullptr);
  if (module_ != nullptr) dlclose(module_);
  module_ = nullptr;
}

std::unique_ptr<TSccProvider> TSccProvider::Load(const std::string& path) {
  if (!Passable(path)) return nullptr;
  std::unique_ptr<TSccProvider> provider(new TSccProvider);
  provider->path_ = path;
  // RTLD_LOCAL: the provider's own symbols never stand in for the program's.
  provider->module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (provider->module_ == nullptr) {
    dlerror();
    return nullptr;
  }
  auto getVersion = reinterpret_cast<TSccGetVersionFn>(dlsym(provider->module_, EntryNames[sccGetVersion]));
  if (getVersion == nullptr) return nullptr;
  provider->version_ = getVersion();
  if (XR_SCC_VERSION_MAJOR(provider->version_) == 0) return nullptr;
  for (int entry = 0; entry < sccEntryCount; ++entry)
    provider->entries_[entry] = dlsym(provider->module_, EntryNames[entry]);
  dlerror();
  return provider;
}

std::string TSccProvider::FindPath() {
  try {
    THive hive = THive::LocalMachine;
    std::string key;
    if (!FindProviderKey(hive, key)) return {};
    TRegistry reg(hive);
    if (!reg.OpenKeyReadOnly(key)) return {};
    return ReadStringValue(reg, "SCCServerPath");
  } catch (const std::exception&) {
    // A hive that cannot be read is no provider, like a missing key.
    return {};
  }
}

std::unique_ptr<TSccProvider> TSccProvider::Find() {
  const std::string path = FindPath();
  if (path.empty()) return nullptr;
  return Load(path);
}

// ---------------------------------------------------------------------------
// TSccProxy

TSccProxy::TSccProxy(std::unique_ptr<TSccProvider> provider) : provider_(std::move(provider)) {
  auto initialize = EntryAs<TSccInitializeFn>(provider_.get(), sccInitialize);
  if (initialize == nullptr) {
    provider_.reset();
    return;
  }
  // The buffers get one byte more than the provider is told of, so that a
  // name filling all of them still ends in a zero here.
  char name[XR_SCC_NAME_LEN + 1] = {};
  char label[XR_SCC_NAME_LEN + 1] = {};
  const int32_t result =
      initialize(&context_, nullptr, CallerName, name, &capabilities_, label, &checkoutCommentLength_, &commentLength_);
  if (result != XR_SCC_OK) {
    context_ = nullptr;
    provider_.reset();
    return;
  }
  active_ = true;
  providerName_.assign(name, strnlen(name, XR_SCC_NAME_LEN));
  auxPathLabel_.assign(label, strnlen(label, XR_SCC_NAME_LEN));
}

TSccProxy::~TSccProxy() { Close(); }

void TSccProxy::Close() {
  if (active_) {
    if (auto uninitialize = EntryAs<TSccUninitializeFn>(provider_.get(), sccUninitialize)) uninitialize(context_);
  }
  active_ = false;
  context_ = nullptr;
  provider_.reset();
}

bool TSccProxy::QueryStatus(std::string_view path, bool& checkedOut) {
  auto queryInfo = EntryAs<TSccQueryInfoFn>(provider_.get(), sccQueryInfo);
  if (!active_ || queryInfo == nullptr || !Passable(path)) return false;
  const std::string file(path);
  const char* files[] = {file.c_str()};
  int32_t status = XR_SCC_STATUS_INVALID;
  if (queryInfo(context_, 1, files, &status) != XR_SCC_OK) return false;
  if (status == XR_SCC_STATUS_INVALID || (status & XR_SCC_STATUS_CONTROLLED) == 0) return false;
  checkedOut = (status & XR_SCC_STATUS_OUTBYUSER) != 0;
  return true;
}

bool TSccProxy::CheckOut(std::string_view path) {
  auto checkout = EntryAs<TSccCheckoutFn>(provider_.get(), sccCheckout);
  if (!active_ || checkout == nullptr || !Passable(path)) return false;
  const std::string file(path);
  const char* files[] = {file.c_str()};
  return checkout(context_, nullptr, 1, files, nullptr, 0, nullptr) == XR_SCC_OK;
}

bool TSccProxy::UndoCheckOut(std::string_view path) {
  auto uncheckout = EntryAs<TSccUncheckoutFn>(provider_.get(), sccUncheckout);
  if (!active_ || uncheckout == nullptr || !Passable(path)) return false;
  const std::string file(path);
  const char* files[] = {file.c_str()};
  return uncheckout(context_, nullptr, 1, files, 0, nullptr) == XR_SCC_OK;
}

bool TSccProxy::CheckIn(std::string_view path, std::string_view comment, bool keepCheckedOut) {
  auto checkin = EntryAs<TSccCheckinFn>(provider_.get(), sccCheckin);
  if (!active_ || checkin == nullptr || !Passable(path)) return false;
  const std::string file(path);
  const char* files[] = {file.c_str()};
  // A comment is C text: it ends at its first NUL, and it must fit the
  // provider's buffer.
  const std::string text = CutComment(comment.substr(0, comment.find('\0')), commentLength_);
  return checkin(context_, nullptr, 1, files, text.empty() ? nullptr : text.c_str(),
                 keepCheckedOut ? XR_SCC_KEEP_CHECKEDOUT : 0, nullptr) == XR_SCC_OK;
}

std::string CutComment(std::string_view comment, std::int32_t maxBytes) {
  if (maxBytes <= 0) return {};
  if (comment.size() <= static_cast<std::size_t>(maxBytes)) return std::string(comment);
  std::size_t end = static_cast<std::size_t>(maxBytes);
  // Back off over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(comment[end]) & 0xC0) == 0x80) --end;
  return std::string(comment.substr(0, end));
}

// ---------------------------------------------------------------------------
// The process's proxy

void OpenSccProxy() {
  if (processSearched) return;
  processSearched = true;
  ProcessProxy() = std::make_unique<TSccProxy>(TSccProvider::Find());
}

void CloseSccProxy() { ProcessProxy().reset(); }

TSccProxy& SccProxy() {
  // Before the connection is opened, and after it is closed, callers see a
  // proxy without a provider.
  static TSccProxy inactive(nullptr);
  auto& proxy = ProcessProxy();
  return proxy ? *proxy : inactive;
}

// ---------------------------------------------------------------------------
// Texts and questions

std::string WithSccStatus(const std::string& statusText, bool underSourceControl, bool checkedOut) {
  if (!underSourceControl) return statusText;
  const char* state = checkedOut ? SccCheckedOutText : SccCheckedInText;
  return statusText.empty() ? state : statusText + " / " + state;
}

bool AskCheckOutReadOnly(const std::string& path) {
  return Ui().MessageDlg(path + "\nThe file is under source control and is read-only.\nWould you like to check it out?",
                         mtConfirmation, mbYes | mbNo) == mrYes;
}

bool AskUndoCheckOut(const std::string& path) {
  return Ui().MessageDlg(path +
                             "\nAre you sure you want to restore this file to its previous state?\nAll edits made "
                             "since check-out wil be lost.",
                         mtConfirmation, mbYes | mbNo) == mrYes;
}

}  // namespace xr
