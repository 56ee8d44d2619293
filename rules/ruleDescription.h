// Reads the readable description of rule sets that the built-in rules are
// made from (resources/defaultRules.txt) and turns it into a rules file with
// the program's own writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace xr {

class TRulesManager;

// 2003-01-01 00:00, the time stamp stored in the built-in rules.
constexpr std::uint64_t kDefaultRulesTimeStamp = 126858528000000000ULL;

// Fills manager from a description; throws EXRException naming the line of
// anything it does not understand.
void LoadRulesDescription(std::string_view text, TRulesManager& manager);
// The rules file of a description, stamped with kDefaultRulesTimeStamp.
std::vector<std::uint8_t> BuildRulesFile(std::string_view description);

}  // namespace xr
