#include "entries/entClipboard.h"

#include <gtest/gtest.h>

#include "platform/xrClipboard.h"
#include "platform/xrStream.h"

namespace xr::test {
namespace {

std::vector<std::uint8_t> ReadAll(TEntry& entry) {
  std::unique_ptr<TStream> stream = entry.OpenRead();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->Size()));
  if (!bytes.empty()) stream->Read(bytes.data(), bytes.size());
  return bytes;
}

class ClipboardEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetClipboard(nullptr); }
  void TearDown() override { SetClipboard(std::move(previous_)); }
  std::unique_ptr<TClipboard> previous_;
};

// The text as UTF-16 little-endian behind a byte-order mark, taken once: a
// later change of the clipboard does not reach an entry that was read.
TEST_F(ClipboardEntryTest, HoldsTheTextOfItsFirstRead) {
  Clipboard().SetText(u"a\r\n\u00E9\uF10C");
  TEntryRef entry(new TClipboardEntry);
  EXPECT_EQ(entry->GetSize(), -1);
  const std::vector<std::uint8_t> expected = {0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0xE9, 0, 0x0C, 0xF1};
  EXPECT_EQ(ReadAll(*entry), expected);
  Clipboard().SetText(u"changed");
  EXPECT_EQ(ReadAll(*entry), expected);
  EXPECT_EQ(entry->GetSize(), static_cast<std::int64_t>(expected.size()));
  EXPECT_TRUE(TClipboardEntry::Is(entry.get()));
  EXPECT_NE(entry->Kind() & ekPlaceholder, 0);
  // A second entry reads the clipboard as it is now.
  TClipboardEntry second;
  second.ReadClipboard();
  EXPECT_EQ(second.GetSize(), 2 + 2 * 7);
}

TEST_F(ClipboardEntryTest, AnEmptyClipboardIsAnError) {
  Clipboard().Clear();
  TEntryRef entry(new TClipboardEntry);
  try {
    ReadAll(*entry);
    FAIL() << "no error";
  } catch (const EContainerError& error) {
    EXPECT_STREQ(error.what(), "No text found on clipboard");
  }
  // An empty text is text.
  Clipboard().SetText(u"");
  EXPECT_EQ(ReadAll(*entry), (std::vector<std::uint8_t>{0xFF, 0xFE}));
}

}  // namespace
}  // namespace xr::test
