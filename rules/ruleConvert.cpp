#include "rules/ruleConvert.h"

#include "entries/entBase.h"
#include "rules/ruleFreeForm.h"

namespace xr {

std::unique_ptr<TStream> TFreeForm1Rules::OpenInput(TEntry& entry) {
  conversion_ = {};
  auto stream = entry.OpenRead();
  stream->SetPosition(0);
  return stream;
}

std::unique_ptr<TOutputStream> TFreeForm1Rules::WrapOutput(TStream& target) {
  return std::make_unique<TPassThroughOutput>(target);
}

}  // namespace xr
