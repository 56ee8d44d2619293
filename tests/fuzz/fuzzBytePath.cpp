// Feeds arbitrary bytes through every built-in rule set (and one using every
// kind of classifier) twice, classifying lines straight from the bytes and
// decoding them first, and aborts on the first difference in a record, hash,
// weight, classification state or load result.
//
// The first byte chooses the code page, the second the longest line and
// whether chunks are read again as the line store does; the rest is the
// file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "rules/ruleManager.h"
#include "tests/rules/ruleBytePath.h"

namespace {

using namespace xr;

struct TFixture {
  std::vector<std::unique_ptr<test::TBytesRules>> Rules;
  std::filesystem::path File;
  TEntryRef Entry;

  TFixture() {
    TMemoryStream stream(DefaultRulesBytes());
    TRulesManager manager;
    manager.LoadFromStream(stream);
    for (int i = 0; i < manager.Count(); ++i) {
      if (manager.Items(i).ClassName() != "TFreeForm1Rules") continue;
      auto rules = std::make_unique<test::TBytesRules>();
      manager.Items(i).AssignTo(*rules);
      Rules.push_back(std::move(rules));
    }
    auto every = std::make_unique<test::TBytesRules>();
    Rules.front()->AssignTo(*every);
    test::AddEveryKindOfClassifier(*every);
    Rules.push_back(std::move(every));
    // The rules read the fuzzer's bytes; the entry only has to exist.
    File = std::filesystem::temp_directory_path() / ("xr-fuzz-bytepath-" + std::to_string(getpid()) + ".txt");
    std::ofstream(File, std::ios::binary) << "";
    Entry = EntryFactory().FindEntry(File.string());
    std::filesystem::remove(File);
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

constexpr int kPages[] = {65001, 1252, 28591, 1251, 37, 20127, 866, 10000, 0};
constexpr int kMaxLengths[] = {4096, 1, 2, 3, 5, 8, 64, 8192};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TFixture& fixture = Fixture();
  if (!fixture.Entry) std::abort();
  const int codePage = kPages[data[0] % std::size(kPages)];
  const int maxLength = kMaxLengths[data[1] % std::size(kMaxLengths)];
  const std::size_t chunk = (data[1] >> 4) % 4;  // 0: no chunked reads
  for (const auto& rules : fixture.Rules) {
    rules->CodePage = codePage;
    rules->MaxLineLength = maxLength;
    rules->Input.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string difference = test::CompareBytePath(*rules, *fixture.Entry, chunk);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s, code page %d, longest line %d, chunks of %zu: %s\n", rules->GetName().c_str(), codePage,
                   maxLength, chunk, difference.c_str());
      std::abort();
    }
  }
  return 0;
}
