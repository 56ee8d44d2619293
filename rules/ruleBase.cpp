/*
 * Copies and matches the fields every rule set shares. The file-mask set is built on the first
 * match and dropped whenever the masks change or are assigned, so it is never stale.
 */
#include "rules/ruleBase.h"

#include "settings/ruleParams.h"

namespace xr {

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
  // A qualified call, so only the base fields are copied, whatever class the source is.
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
