// Rule sets: how files of one kind are read, classified, aligned and written
// back. TRules holds what every rule set has (name, file masks, viewer kind,
// version); TTextRules is the interface through which the comparison model
// uses a text rule set, and the line store reads through its TLineReader side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/zkMasks.h"
#include "text/textParser.h"  // TLineEnd
#include "text/textRecord.h"

namespace xr {

class TEntry;
class TParameterList;
class TStream;

class TRules {
 public:
  TRules() = default;
  virtual ~TRules();
  TRules(const TRules&) = delete;
  TRules& operator=(const TRules&) = delete;

  virtual std::string GetName() const { return Name; }
  virtual void SetName(std::string_view name) { Name = name; }
  virtual std::string GetFileTypes() const { return FileTypes; }
  virtual void SetFileTypes(std::string_view masks);
  virtual std::string GetViewerKind() const { return ViewerKind; }
  virtual std::string GetViewerCaption() const { return ViewerKind; }
  virtual void AssignTo(TRules& target) const;
  // An empty rule set of the same class.
  virtual std::unique_ptr<TRules> Create() const = 0;
  // Shows the rule set's editor; true when the user confirmed.
  virtual bool Edit() = 0;
  virtual void LoadParameters(const TParameterList& /*list*/) {}
  virtual void SaveParameters(TParameterList& /*list*/) const {}
  virtual void Assign(const TRules& source);
  // Throws EMaskException when the first mask tried is an invalid pattern.
  virtual bool MatchesFileName(std::string_view name) const;
  virtual std::unique_ptr<TRules> Clone() const = 0;
  // The class name stored in the rules file.
  virtual std::string ClassName() const = 0;

  std::string Name;
  std::string FileTypes;
  std::string ViewerKind;
  std::string Version;

 private:
  mutable std::unique_ptr<TzkMaskSet> masks_;  // built at the first match
};

class TTextRules : public TRules, public TLineReader {
 public:
  // Copies the base fields, then every setting through a parameter list, so
  // each setting travels through the same keys as in the rules file.
  void Assign(const TRules& source) override;

  virtual int GetSkew() const { return 500; }
  virtual bool GetNoCloseness() const { return true; }
  virtual int GetTabWidth() const { return 8; }
  virtual int GetLineEndKind() const { return leCRLF; }
  virtual int GetLoadErrors() const { return 0; }
  virtual bool IsReadOnly() const { return false; }
  virtual bool GetCompareLineEnds() const { return false; }
  virtual bool GetLineEndsUnimportant() const { return true; }
  // Opens entry for reading and returns the code page in use.
  virtual int BeginLoad(TEntry& entry, bool interactive) = 0;
  virtual void BeginSave(TStream& stream) = 0;
  virtual void WriteLine(std::u16string_view text, int lineEnd) = 0;
  virtual void EndSave() = 0;
};

}  // namespace xr
