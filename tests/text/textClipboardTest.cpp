/*
 * Tests the clipboard text helpers and the canvas text helpers. Each clipboard test replaces the
 * clipboard with SetClipboard(nullptr) and restores the previous one afterwards. The canvas test
 * uses TRecordingCanvas, which reports a fixed width per character and records where and how
 * DrawText was called.
 */
#include "text/textClipboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/xrClipboard.h"
#include "platform/xrStream.h"
#include "text/textCanvas.h"

namespace xr {
namespace {

class ClipboardTextTest : public testing::Test {
 protected:
  // SetClipboard returns the clipboard it replaces, and TearDown puts it back so later tests see
  // the original.
  void SetUp() override { previous_ = SetClipboard(nullptr); }
  void TearDown() override { SetClipboard(std::move(previous_)); }

 private:
  std::unique_ptr<TClipboard> previous_;
};

TEST_F(ClipboardTextTest, TextGoesInAndComesOutAsUtf16LittleEndian) {
  EXPECT_EQ(GetClipboardText(), u"");
  SetClipboardText(u"a\u20ac\r\n");
  EXPECT_EQ(GetClipboardText(), u"a\u20ac\r\n");

  TMemoryStream stream;
  stream.WriteBuffer("X", 1);
  ASSERT_TRUE(ClipboardToStream(stream));
  // ClipboardToStream appends after the existing "X", writing each UTF-16 unit low byte first, so
  // the euro sign 0x20AC becomes 0xAC, 0x20.
  const std::vector<std::uint8_t> expected = {'X', 'a', 0, 0xAC, 0x20, '\r', 0, '\n', 0};
  EXPECT_EQ(stream.Bytes(), expected);
}

TEST_F(ClipboardTextTest, EmptyTextClearsTheClipboard) {
  Clipboard().SetHtml("<b>x</b>", u"x");
  SetClipboardText(u"");
  EXPECT_FALSE(Clipboard().Text().has_value());
  EXPECT_FALSE(Clipboard().Html().has_value());
  TMemoryStream stream;
  // With nothing on the clipboard, ClipboardToStream returns false and writes no bytes.
  EXPECT_FALSE(ClipboardToStream(stream));
  EXPECT_EQ(stream.Size(), 0);
}

TEST_F(ClipboardTextTest, HtmlCarriesItsPlainText) {
  Clipboard().SetHtml("<p>caf\xC3\xA9</p>", u"caf\u00e9");
  EXPECT_EQ(Clipboard().Html(), "<p>caf\xC3\xA9</p>");
  EXPECT_EQ(GetClipboardText(), u"caf\u00e9");
  // Plain text replaces the HTML as well.
  SetClipboardText(u"plain");
  EXPECT_FALSE(Clipboard().Html().has_value());
}

class TRecordingCanvas : public TTextCanvas {
 public:
  bool clearBrush = false;
  bool rightToLeft = false;
  int x = 0;
  bool opaque = false;

  // Seven per UTF-16 unit, so "abc" is 21 wide and "ab" is 14.
  int TextWidth(std::u16string_view text) override { return 7 * static_cast<int>(text.size()); }
  void DrawText(const TTextRect&, int atX, int, std::u16string_view, bool isOpaque) override {
    x = atX;
    opaque = isOpaque;
  }
  bool BrushClear() const override { return clearBrush; }
  bool RightToLeft() const override { return rightToLeft; }
};

TEST(CanvasTest, OpaqueUnlessTheBrushIsClearAndRightToLeftStartsAtTheRightEnd) {
  TRecordingCanvas canvas;
  WideTextRect(canvas, {0, 0, 100, 10}, 5, 0, u"abc");
  EXPECT_EQ(canvas.x, 5);
  EXPECT_TRUE(canvas.opaque);

  canvas.clearBrush = true;
  canvas.rightToLeft = true;
  WideTextRect(canvas, {0, 0, 100, 10}, 5, 0, u"abc");
  // Right to left, the text starts at the given 5 plus its 21 width plus one.
  EXPECT_EQ(canvas.x, 5 + 21 + 1);
  EXPECT_FALSE(canvas.opaque);
  EXPECT_EQ(WideTextWidth(canvas, u"ab"), 14);
}

}  // namespace
}  // namespace xr
