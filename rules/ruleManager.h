// The rules manager: the ordered list of every rule set (order is
// precedence), loaded from the user's rules file or the built-in defaults and
// saved back after each change, and the choice of a rule set for files.
//
// Rules file: "XRRU", format version and lowest reader version (16 bits
// each, written as 256), the local time of saving as a FILETIME, 2 reserved
// bytes, then one parameter list holding a nested list per rule set.
//
// Used on the UI thread only; background work uses clones.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/ruleBase.h"

namespace xr {

class TStream;

class ERulesFileError : public EXRException {
 public:
  ERulesFileError() : EXRException("Invalid rules file") {}
};

class TRulesManager {
 public:
  TRulesManager();
  ~TRulesManager();
  TRulesManager(const TRulesManager&) = delete;
  TRulesManager& operator=(const TRulesManager&) = delete;

  int Count() const { return static_cast<int>(rules_.size()); }
  TRules& Items(int index) const;
  int IndexOf(const TRules* rules) const;
  void Clear() { rules_.clear(); }
  // Appends an empty rule set of prototype's class; returns its index.
  int AddNew(const TRules& prototype);
  int Add(std::unique_ptr<TRules> rules);
  void Delete(int index);
  void Move(int from, int to);

  // Loads path, or the built-in rules when no file is there. Any failure
  // leaves the list empty and propagates.
  void LoadFromFile(const std::string& path);
  // Saves to path (empty: the last loaded path). A read-only file is left
  // alone; failures are reported once per run and do not propagate.
  void SaveToFile(const std::string& path = {});

  // Reading and writing the stored form itself.
  void LoadFromStream(TStream& stream);
  // timeStamp: the FILETIME to store; the current local time when 0. The
  // built-in rules carry no Version key at all; a saved rules file always
  // has one, even when empty.
  void SaveToStream(TStream& stream, std::uint64_t timeStamp = 0, bool omitEmptyVersion = false) const;

  const std::string& FileName() const { return fileName_; }
  bool ReadOnly() const { return readOnly_; }

 private:
  std::vector<std::unique_ptr<TRules>> rules_;
  std::string fileName_;
  bool readOnly_ = false;
};

// The built-in rules: a complete rules file.
const std::vector<std::uint8_t>& DefaultRulesBytes();

// The first rule set, in list order, whose masks match name; none for an
// empty name.
TRules* FindRulesForFile(const TRulesManager& manager, std::string_view name);
// The rule set with the smallest index that matches any of names.
TRules* FindRulesForFiles(const TRulesManager& manager, const std::vector<std::string>& names);

// Whether the rule set at index can never be chosen, so the lists draw it in
// red: it has no masks at all, or each of its masks, taken as a file name, is
// matched by some rule set before it. A mask that is not a valid pattern
// blocks nothing.
bool IsRulesUnreachable(const TRulesManager& manager, int index);

}  // namespace xr
