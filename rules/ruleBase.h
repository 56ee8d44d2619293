// Rule sets: how files of one kind are read, classified, aligned and written
// back. TRules holds what every rule set has (name, file masks, viewer kind,
// version); TTextRules is the interface through which the line store and the
// comparison model use a text rule set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rules/zkMasks.h"
#include "text/textParser.h"  // TLineEnd

namespace xr {

class TEntry;
class TParameterList;
class TStream;

// A classified line as the rule set hands it to the line store: a 12-byte
// header followed by the important characters and then the layout. The layout
// is the whole line with each run of important characters replaced by the two
// units 0xFFFF and the run's length.
struct TLineRecord {
  std::uint32_t LineNumber;
  std::uint8_t Flags;
  std::uint8_t LineEnd;
  std::uint16_t ImportantLength;
  std::uint16_t LayoutLength;
  std::uint16_t Reserved;

  char16_t* Important() { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* Important() const { return reinterpret_cast<const char16_t*>(this + 1); }
  char16_t* Layout() { return Important() + ImportantLength; }
  const char16_t* Layout() const { return Important() + ImportantLength; }
  std::size_t ByteSize() const { return sizeof(TLineRecord) + 2u * (ImportantLength + LayoutLength); }
};
static_assert(sizeof(TLineRecord) == 12, "the line record header is 12 bytes");

struct TLineRecordDeleter {
  void operator()(TLineRecord* record) const { ::operator delete(record); }
};
using TLineRecordPtr = std::unique_ptr<TLineRecord, TLineRecordDeleter>;
// Allocates a record with room for the given lengths; the header is zeroed
// but for the two lengths.
TLineRecordPtr AllocateLineRecord(std::uint16_t importantLength, std::uint16_t layoutLength);

// The classification state that lets a reader resume at a chunk boundary.
struct TClassifyState {
  std::uint8_t Bytes[16];
};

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

class TTextRules : public TRules {
 public:
  // Copies the base fields, then every setting through a parameter list, so
  // each setting travels through the same keys as in the rules file.
  void Assign(const TRules& source) override;

  virtual int GetSkew() const { return 500; }
  virtual bool GetNoCloseness() const { return true; }
  virtual bool GetBlankLinesUnimportant() const { return true; }
  virtual bool GetIgnoreCase() const { return true; }
  virtual int GetTabWidth() const { return 8; }
  virtual int GetLineEndKind() const { return leCRLF; }
  virtual std::int64_t GetPosition() = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual TClassifyState SaveState() const = 0;
  virtual void RestoreState(const TClassifyState& state) = 0;
  virtual int GetLoadErrors() const { return 0; }
  virtual bool IsClosed() const = 0;
  virtual bool IsReadOnly() const { return false; }
  virtual bool GetCompareLineEnds() const { return false; }
  virtual bool GetLineEndsUnimportant() const { return true; }
  // Opens entry for reading and returns the code page in use.
  virtual int BeginLoad(TEntry& entry, bool interactive) = 0;
  // The next classified line; false at the end of the input. With allocate,
  // record receives a new record, maxWidth is raised to the line's width and
  // hash and weight are computed; without, record must already hold room for
  // the longest line, hash is 0 and weight 10.
  virtual bool ReadLine(TLineRecordPtr& record, int& maxWidth, int& weight, std::uint32_t& hash, bool allocate) = 0;
  virtual void EndLoad() = 0;
  virtual void BeginSave(TStream& stream) = 0;
  virtual void WriteLine(std::u16string_view text, int lineEnd) = 0;
  virtual void EndSave() = 0;
};

}  // namespace xr
