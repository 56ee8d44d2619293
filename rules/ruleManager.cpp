/*
 * Keeps the ordered list of rule sets, each owned through a unique_ptr, with bounds-checked
 * access, and moves it to and from the stored rules file. Loading reads the whole file into
 * memory, falling back to the built-in bytes, then checks the header and rebuilds one rule set per
 * nested parameter list. Saving builds the parameter list first, then writes the header and list
 * to memory and replaces the target file in one step. The free functions choose a rule set by list
 * order: the first set whose masks match wins.
 */
#include "rules/ruleManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/xrFiles.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "settings/ruleParams.h"
#include "settings/xrSettings.h"
#include "settings/zkMasks.h"

namespace xr {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'X', 'R', 'R', 'U'};
constexpr std::uint16_t kFormatVersion = 256;
// 4 magic bytes, 2 for the format version, 2 for the lowest reader version, 8 for the time stamp
// and 2 reserved bytes; a saved header leaves those last two bytes zero.
constexpr std::size_t kHeaderSize = 18;
// Rules files are a few kilobytes; anything this large is not one.
constexpr off_t kLargestRulesFile = 64 * 1024 * 1024;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeEpochOffset = 116444736000000000ULL;

std::uint64_t LocalFileTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // tm_gmtoff is in seconds, so it is scaled to nanoseconds before the sum is cut to 100-ns units;
  // at UTC+2 this adds 7200 s, or 72,000,000,000 units.
  const auto local100ns = (sinceEpoch + static_cast<long long>(local.tm_gmtoff) * 1'000'000'000LL) / 100;
  return kFileTimeEpochOffset + static_cast<std::uint64_t>(local100ns);
}

std::string SystemError(const std::string& prefix) { return prefix + std::strerror(errno); }

// Reads a whole file into memory; throws EStreamError.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check below then
  // refuses it as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EStreamError(SystemError("Cannot open file \"" + path + "\". "));
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // A non-regular or oversized file is refused before any buffer is allocated, and as a bad rules
  // file rather than as a stream error.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestRulesFile) {
    ::close(fd);
    throw ERulesFileError();
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // If the file shrank while it was read, only the bytes actually read are kept, not trailing
  // zeros.
  bytes.resize(done);
  return bytes;
}

}  // namespace

TRulesManager::TRulesManager() = default;
TRulesManager::~TRulesManager() = default;

TRules& TRulesManager::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *rules_[static_cast<std::size_t>(index)];
}

int TRulesManager::IndexOf(const TRules* rules) const {
  for (std::size_t i = 0; i < rules_.size(); ++i)
    if (rules_[i].get() == rules) return static_cast<int>(i);
  return -1;
}

int TRulesManager::AddNew(const TRules& prototype) { return Add(prototype.Create()); }

int TRulesManager::Add(std::unique_ptr<TRules> rules) {
  rules_.push_back(std::move(rules));
  return Count() - 1;
}

void TRulesManager::Delete(int index) {
  // Called only for its bounds check, so a bad index throws before the vector changes.
  Items(index);
  rules_.erase(rules_.begin() + index);
}

void TRulesManager::Move(int from, int to) {
  Items(from);
  Items(to);
  // The item is removed and then inserted at to in the shortened list, so to < Count() stays
  // valid: Move(0, 2) on A B C gives B C A.
  auto item = std::move(rules_[static_cast<std::size_t>(from)]);
  rules_.erase(rules_.begin() + from);
  rules_.insert(rules_.begin() + to, std::move(item));
}

void TRulesManager::LoadFromStream(TStream& stream) {
  rules_.clear();
  try {
    std::array<std::uint8_t, kHeaderSize> header{};
    if (stream.Read(header.data(), 4) < 4) throw ERulesFileError();
    stream.SetPosition(0);
    // Reading 4 bytes, rewinding and reading all 18 refuses any stream shorter than a full header,
    // reading from position 0 wherever the stream stood.
    if (stream.Read(header.data(), kHeaderSize) < kHeaderSize) throw ERulesFileError();
    // Bytes 6 and 7 hold the lowest reader version, low byte first; the format version in bytes 4
    // and 5 is not checked.
    const auto lowestReader = static_cast<std::uint16_t>(header[6] | (header[7] << 8));
    if (!std::equal(kMagic.begin(), kMagic.end(), header.begin()) || lowestReader < kFormatVersion)
      throw ERulesFileError();

    TParameterList list;
    list.LoadFromStream(stream);
    for (int i = 0; i < list.Count(); ++i) {
      const TParameter& item = list.Items(i);
      if (item.Kind() != pkList) continue;
      const TParameterList& settings = static_cast<const TListParameter&>(item).List;
      // Nested lists of any other rules class are passed over without error.
      if (settings.GetString("RulesClass") != "TFreeForm1Rules") continue;
      auto rules = std::make_unique<TFreeForm1Rules>();
      rules->SetName(item.Name);
      rules->SetFileTypes(settings.GetString("FileTypes"));
      rules->Version = settings.GetString("Version");
      rules->LoadParameters(settings);
      rules_.push_back(std::move(rules));
    }
  } catch (...) {
    // A partly built list is dropped so a failed load always leaves it empty.
    rules_.clear();
    throw;
  }
}

void TRulesManager::LoadFromFile(const std::string& path) {
  fileName_ = path;
  rules_.clear();
  struct stat st {};
  // An empty path, a failed stat or a directory loads the built-in rules, but fileName_ still
  // keeps path for the next save.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    TMemoryStream stream(ReadFile(path));
    LoadFromStream(stream);
  } else {
    TMemoryStream stream(DefaultRulesBytes());
    LoadFromStream(stream);
  }
}

void TRulesManager::SaveToStream(TStream& stream, std::uint64_t timeStamp, bool omitEmptyVersion) const {
  TParameterList list;
  for (const auto& rules : rules_) {
    auto item = std::make_unique<TListParameter>(rules->GetName());
    item->List.SetString("RulesClass", rules->ClassName());
    item->List.SetString("FileTypes", rules->GetFileTypes());
    if (!(omitEmptyVersion && rules->Version.empty())) item->List.SetString("Version", rules->Version);
    rules->SaveParameters(item->List);
    list.Add(std::move(item));
  }
  if (timeStamp == 0) timeStamp = LocalFileTimeNow();
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  header[4] = kFormatVersion & 0xFF;
  // Little-endian: 256 is written as 0x00 then 0x01.
  header[5] = kFormatVersion >> 8;
  header[6] = kFormatVersion & 0xFF;
  header[7] = kFormatVersion >> 8;
  // Bytes 8 to 15 hold the time stamp, least significant byte first.
  for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<std::uint8_t>(timeStamp >> (8 * i));
  stream.WriteBuffer(header.data(), header.size());
  list.SaveToStream(stream);
}

void TRulesManager::SaveToFile(const std::string& path) {
  const std::string target = path.empty() ? fileName_ : path;
  try {
    struct stat st {};
    // A missing file passes this test, and only an existing file without the owner's write bit is
    // left untouched.
    if (::stat(target.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
      readOnly_ = true;
      return;
    }
    readOnly_ = false;
    TMemoryStream stream;
    SaveToStream(stream);
    // Reading the settings made no folder; the first save makes it.
    MakeFolderFor(target);
    // Written beside the old file and renamed over it (through a link to
    // where it points), so a failed or interrupted save never truncates it.
    const auto& bytes = stream.Bytes();
    if (const int error = ReplaceFileAtomically(
            target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644))
      throw EStreamError("Cannot create file \"" + target + "\". " + std::strerror(error));
  } catch (const EStreamError& e) {
    // Only stream errors set readOnly_; any other exception is reported with readOnly_ still
    // false.
    readOnly_ = true;
    ReportWriteError(e);
  } catch (const std::exception& e) {
    ReportWriteError(e);
  }
}

TRules* FindRulesForFile(const TRulesManager& manager, std::string_view name) {
  if (name.empty()) return nullptr;
  for (int i = 0; i < manager.Count(); ++i)
    if (manager.Items(i).MatchesFileName(name)) return &manager.Items(i);
  return nullptr;
}

TRules* FindRulesForFiles(const TRulesManager& manager, const std::vector<std::string>& names) {
  // Two identical names need only one search.
  if (names.size() == 2 && names[0] == names[1]) return FindRulesForFile(manager, names[0]);
  int best = -1;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const int index = manager.IndexOf(FindRulesForFile(manager, name));
    if (index >= 0 && (best < 0 || index < best)) best = index;
    // No match can come before index 0, so the search stops there.
    if (best == 0) break;
  }
  return best < 0 ? nullptr : &manager.Items(best);
}

bool IsRulesUnreachable(const TRulesManager& manager, int index) {
  const TzkMaskSet masks(manager.Items(index).GetFileTypes());
  if (masks.Count() == 0) return true;
  const auto takenEarlier = [&](const std::string& name) {
    for (int i = 0; i < index; ++i) {
      try {
        // A broken mask throws from MatchesFileName, and that earlier set is then treated as no
        // match.
        if (manager.Items(i).MatchesFileName(name)) return true;
      } catch (const EMaskException&) {
        // An earlier set whose first tried mask is broken takes nothing.
      }
    }
    return false;
  };
  for (int m = 0; m < masks.Count(); ++m)
    if (!takenEarlier(masks.Mask(m).Text())) return false;
  return true;
}

}  // namespace xr
