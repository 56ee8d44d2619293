// The built-in rule sets, as tests of the rules and of the line stores use
// them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"

namespace xr::test {

// A copy of the built-in free-form rule set of that name; an empty one, and
// a test failure, when there is none.
inline std::unique_ptr<TFreeForm1Rules> BuiltInRules(const std::string& name) {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  for (int i = 0; i < manager.Count(); ++i) {
    if (manager.Items(i).GetName() != name) continue;
    auto rules = std::make_unique<TFreeForm1Rules>();
    manager.Items(i).AssignTo(*rules);
    return rules;
  }
  ADD_FAILURE() << "no rule set " << name;
  return std::make_unique<TFreeForm1Rules>();
}

}  // namespace xr::test
