#include "rules/ruleBase.h"

#include <cstring>
#include <new>

#include "rules/ruleParams.h"

namespace xr {

TLineRecordPtr AllocateLineRecord(std::uint16_t importantLength, std::uint16_t layoutLength) {
  const std::size_t size = sizeof(TLineRecord) + 2u * (std::size_t{importantLength} + layoutLength);
  auto* record = static_cast<TLineRecord*>(::operator new(size));
  std::memset(record, 0, sizeof(TLineRecord));
  record->ImportantLength = importantLength;
  record->LayoutLength = layoutLength;
  return TLineRecordPtr(record);
}

TRules::~TRules() = default;

void TRules::SetFileTypes(std::string_view masks) {
  FileTypes = masks;
  masks_.reset();
}

void TRules::AssignTo(TRules& target) const {
  target.Name = Name;
  target.FileTypes = FileTypes;
  target.ViewerKind = ViewerKind;
  target.Version = Version;
  target.masks_.reset();
}

void TRules::Assign(const TRules& source) {
  if (&source == this) return;
  source.TRules::AssignTo(*this);
}

bool TRules::MatchesFileName(std::string_view name) const {
  if (!masks_) masks_ = std::make_unique<TzkMaskSet>(FileTypes);
  return masks_->Matches(name);
}

void TTextRules::Assign(const TRules& source) {
  if (&source == this) return;
  TRules::Assign(source);
  TParameterList settings;
  source.SaveParameters(settings);
  LoadParameters(settings);
}

}  // namespace xr
