// The line store reads a file in chunks of 128 lines and may read any chunk
// again later, from the position and classification state saved at its
// start. Whatever the order, every record must come out exactly as in one
// uninterrupted read.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "tests/entries/entTestSupport.h"

namespace xr {
namespace {

constexpr int kChunk = 128;

struct TRecord {
  std::string bytes;  // header, important text and layout
  std::uint32_t hash;
  int weight;
  bool operator==(const TRecord&) const = default;
};

struct TChunkStart {
  std::int64_t position;
  TClassifyState state;
};

class ChunkedReadingTest : public test::EntriesTest {
 protected:
  static bool Next(TFreeForm1Rules& rules, TRecord& out) {
    TLineRecordPtr record;
    int width = 0;
    out = {};
    if (!rules.ReadLine(record, width, out.weight, out.hash, true)) return false;
    out.bytes.assign(reinterpret_cast<const char*>(record.get()), record->ByteSize());
    return true;
  }
};

TEST_F(ChunkedReadingTest, ChunksReadAgainInAnyOrderGiveTheSameRecords) {
  // C rules with three heading lines per page. A form feed on line 127 makes
  // lines 128-130 headings, across the first chunk boundary; one on line 383
  // starts the headings exactly at the third; a comment opens on line 251
  // and closes on line 262, across the second.
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  TFreeForm1Rules rules;
  manager.Items(0).AssignTo(rules);
  ASSERT_EQ(rules.GetName(), "C/C++ Source");
  auto headings = std::make_unique<TPageHeadingClassification>();
  headings->LineCount = 3;
  headings->Importance = imUnimportant;
  rules.Classifiers.push_back(std::move(headings));

  std::string text;
  for (int line = 1; line <= 700; ++line) {
    const std::string n = std::to_string(line);
    if (line == 127 || line == 383) {
      text += "\f/* page */\n";
    } else if (line == 251) {
      text += "x" + n + "(); /* opens\r\n";
    } else if (line == 262) {
      text += "   closes */ y" + n + "();\r\n";
    } else if (line % 10 == 0) {
      text += "\ts = \"caf\xC3\xA9 \\\" " + n + "\"; // note\n";
    } else {
      text += "int v" + n + " = " + n + ";\n";
    }
  }
  WriteFile("chunks.c", text);
  TEntryRef entry = Find("chunks.c");

  rules.BeginLoad(*entry, false);
  std::vector<TRecord> whole;
  for (TRecord record; Next(rules, record);) whole.push_back(record);
  rules.EndLoad();
  ASSERT_EQ(whole.size(), 700u);

  // Chunk by chunk, saving and restoring the state at each start.
  rules.BeginLoad(*entry, false);
  std::vector<TChunkStart> starts;
  for (std::size_t line = 0;; ++line) {
    if (line % kChunk == 0) {
      starts.push_back({rules.GetPosition(), rules.SaveState()});
      rules.RestoreState(starts.back().state);
      rules.SetPosition(starts.back().position);
    }
    TRecord record;
    if (!Next(rules, record)) break;
    ASSERT_LT(line, whole.size());
    ASSERT_EQ(record, whole[line]) << "line " << line + 1;
  }
  ASSERT_EQ(starts.size(), 6u);

  // Chunks again, out of order.
  for (const std::size_t chunk : {3u, 0u, 5u, 1u, 2u, 4u, 1u}) {
    rules.SetPosition(starts[chunk].position);
    rules.RestoreState(starts[chunk].state);
    for (std::size_t line = chunk * kChunk; line < (chunk + 1) * kChunk; ++line) {
      TRecord record;
      if (line == whole.size()) {
        EXPECT_FALSE(Next(rules, record));
        break;
      }
      ASSERT_TRUE(Next(rules, record));
      ASSERT_EQ(record, whole[line]) << "chunk " << chunk << ", line " << line + 1;
    }
  }
  rules.EndLoad();

  // The records themselves show the open comment and the headings.
  const auto important = [&](std::size_t line) {
    const auto* record = reinterpret_cast<const TLineRecord*>(whole[line - 1].bytes.data());
    return std::u16string(record->Important(), record->ImportantLength);
  };
  EXPECT_EQ(important(251), u"x251();");
  EXPECT_EQ(important(256), u"");
  EXPECT_EQ(important(262), u"y262();");
  for (const std::size_t line : {128u, 129u, 130u, 384u, 385u, 386u}) EXPECT_EQ(important(line), u"") << line;
  EXPECT_EQ(important(131), u"intv131=131;");
  EXPECT_EQ(important(1), u"");  // the first page's headings
}

}  // namespace
}  // namespace xr
