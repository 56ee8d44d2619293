/*
 * Tests the text forms used for settings. These cover numbers in decimal, $ hex or 0x hex that
 * must fit 32 bits; style and font strings made of ;-separated fields; dialog fonts and colours
 * taken from the installed system fonts and a replaceable colour resolver; and window position
 * text and its restore. Readers change only the fields they manage to parse and stop at the first
 * bad one, so each row starts from a known before value and checks what survived.
 */
#include "settings/xrTextForms.h"

#include <gtest/gtest.h>

#include <vector>

namespace xr {
namespace {

TEST(TextFormsTest, Numbers) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> value;
  } rows[] = {
      {"12", 12u},
      {"$00FF", 0xFFu},
      {"$ff000005", 0xFF000005u},
      {"0x1A", 0x1Au},
      {"-1", 0xFFFFFFFFu},
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {" 1", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseNumber(row.text), row.value);
  }
}

TEST(TextFormsTest, StyleTextReading) {
  const TXRTextStyle before{0x111111, 0x222222, true, true};
  const struct {
    const char* text;
    TXRTextStyle style;
  } rows[] = {
      {"12;;B", {12, clWindow, true, false}},
      {"", before},  // an empty text leaves the style as it was
      {"$0000FF;$F0F0FF", {0x0000FF, 0xF0F0FF, false, false}},
      {"$808000;$A8FFFF;I", {0x808000, 0xA8FFFF, false, true}},
      {"x;y;BI", {clWindowText, clWindow, true, true}},
      {"5", {5, clWindow, false, false}},
      // A "B" inside a hexadecimal colour is a digit, not the bold flag.
      {"$00B0FF;$BBBBBB", {0x00B0FF, 0xBBBBBB, false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TXRTextStyle style = before;
    TextToStyle(row.text, style);
    EXPECT_EQ(style, row.style);
  }
}

TEST(TextFormsTest, StyleTextWriting) {
  EXPECT_EQ(StyleToText({0, 0xFFFFFF, false, false}), "$000000;$FFFFFF");
  EXPECT_EQ(StyleToText({0x808000, 0xA8FFFF, false, true}), "$808000;$A8FFFF;I");
  // A system colour such as clWindow is written here as its raw value, not resolved as FontToText
  // does.
  EXPECT_EQ(StyleToText({0x12, clWindow, true, true}), "$000012;$FF000005;BI");
}

TEST(TextFormsTest, FontTextReading) {
  const TXRFont before{"Courier New", 9, true, true, 0x123456, 2};
  const struct {
    const char* text;
    TXRFont font;
  } rows[] = {
      {"Arial", {"Arial", 8, false, false, clBlack, 0}},
      // The size is not a number: the name is all that is read.
      {"Arial;x;B", {"Arial", 9, true, true, 0x123456, 2}},
      {"Courier New;9", {"Courier New", 9, false, false, clBlack, 0}},
      {"Name;10;BI;$00FF;2", {"Name", 10, true, true, 0xFF, 2}},
      {"Name;9;;;2", {"Name", 9, false, false, clBlack, 2}},
      // A bad colour stops before the character set.
      {"Name;11;I;blue;3", {"Name", 11, false, true, 0x123456, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TXRFont font = before;
    TextToFont(row.text, font);
    EXPECT_EQ(font, row.font);
  }
}

TEST(TextFormsTest, FontTextWritingReadsBack) {
  const struct {
    TXRFont font;
    const char* text;
  } rows[] = {
      {{"Courier New", 9}, "Courier New;9"},
      {{"Name", 9, false, false, clBlack, 2}, "Name;9;;;2"},
      {{"Name", 12, true, false}, "Name;12;B"},
      {{"Name", 10, false, true, 0xFF}, "Name;10;I;$00FF"},
      {{"Name", 10, true, true, 0xABCDEF, 1}, "Name;10;BI;$ABCDEF;1"},
      // A system colour is written as the colour it stands for.
      {{"Name", 10, false, false, clWindow}, "Name;10;;$FFFFFF"},
      {{"Name", 10, false, false, clWindowText}, "Name;10"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FontToText(row.font), row.text);
    // System colours are written resolved and cannot read back as themselves, so only the other
    // rows are checked for a round trip.
    if (!IsSystemColor(row.font.Color)) {
      TXRFont back;
      TextToFont(row.text, back);
      EXPECT_EQ(back, row.font);
    }
  }
}

TEST(TextFormsTest, SystemFontsAndColoursFollowTheInstalledOnes) {
  const TXRSystemFonts saved = SystemFonts();
  SetSystemFonts({{"Icons", 7}, {"Gui", 10}});
  // Through this resolver clWindow resolves to 0x101010, as checked below.
  SetSystemColorResolver([](int index) { return index == 5 ? TColor{0x101010} : TColor{0x202020}; });

  TXRFont font;
  // An empty name and "ICON" both give Icons at size 10, and "gui" gives Gui, ignoring case; any
  // other text is read as a font string.
  SetDialogFont("", font);
  EXPECT_EQ(font, (TXRFont{"Icons", 10}));
  SetDialogFont("ICON", font);
  EXPECT_EQ(font, (TXRFont{"Icons", 10}));
  SetDialogFont("gui", font);
  EXPECT_EQ(font, (TXRFont{"Gui", 10}));
  SetDialogFont("Serif;12;B", font);
  EXPECT_EQ(font, (TXRFont{"Serif", 12, true}));
  SetSecondFont("", font);
  EXPECT_EQ(font, (TXRFont{"Icons", 7}));
  EXPECT_EQ(ColorToRGB(clWindow), 0x101010u);
  EXPECT_EQ(ColorToRGB(0x0000FF), 0x0000FFu);

  // Without a resolver, clWindow and clWindowText fall back to fixed white and black.
  SetSystemColorResolver(nullptr);
  SetSystemFonts(saved);
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
}

// A window that records what is done to it.
class TFakeWindow : public TXRPlacedWindow {
 public:
  int PixelsPerInch() const override { return ppi; }
  TXRWindowPlacement GetPlacement() const override { return placement; }
  void SetPlacement(const TXRWindowPlacement& p) override {
    placement = p;
    placements.push_back(p);
  }
  TXRRect Bounds() const override { return bounds; }
  void UseDesignedPosition() override { designed = true; }
  void SetWindowState(TXRWindowState s) override { state = s; }
  bool HasWindow() const override { return true; }
  bool IsLoading() const override { return false; }
  bool IsVisible() const override { return visible; }
  int FrameWidth() const override { return 4; }
  int FrameHeight() const override { return 5; }

  int ppi = 96;
  bool visible = true;
  bool designed = false;
  TXRRect bounds{10, 20, 110, 220};
  // Starts with flags 0x2, the normal show command, and a normal rectangle equal to the bounds.
  TXRWindowPlacement placement{0x2, swShowNormal, -1, -1, -1, -1, {10, 20, 110, 220}};
  std::vector<TXRWindowPlacement> placements;
  std::optional<TXRWindowState> state;
};

TEST(TextFormsTest, WindowPositionText) {
  TFakeWindow window;
  window.placement.NormalRect = {1, 2, 803, 604};
  window.placement.ShowCmd = swShowMaximized;
  // The fields are the normal rectangle, the show command (3 here for maximised), the flags from
  // the placement and the density of 96.
  EXPECT_EQ(WindowPosToText(window), "1,2,803,604,3,2,96");
}

TEST(TextFormsTest, RestoringAWindowPosition) {
  {
    SCOPED_TRACE("maximised, at this density");
    TFakeWindow window;
    window.visible = false;
    // At the same density the saved rectangle is applied while the window stays hidden, with the
    // text's flags of 0. The window then gets the designed position and the maximised state, and a
    // second placement puts the minimised position at minus the frame width and height.
    RestoreWindowPos(window, "100,50,900,650,3,0,96");
    ASSERT_EQ(window.placements.size(), 2u);
    EXPECT_EQ(window.placements[0].NormalRect, (TXRRect{100, 50, 900, 650}));
    EXPECT_EQ(window.placements[0].ShowCmd, swHide);
    EXPECT_EQ(window.placements[0].Flags, 0u);
    EXPECT_TRUE(window.designed);
    EXPECT_EQ(window.state, TXRWindowState::Maximized);
    EXPECT_EQ(window.placements[1].MinX, -4);
    EXPECT_EQ(window.placements[1].MinY, -5);
    EXPECT_EQ(window.placements[1].ShowCmd, swHide);
  }
  {
    SCOPED_TRACE("minimised: the rectangle comes back, the state stays");
    TFakeWindow window;
    RestoreWindowPos(window, "100,50,900,650,2,0,96");
    EXPECT_EQ(window.placement.NormalRect, (TXRRect{100, 50, 900, 650}));
    EXPECT_FALSE(window.state.has_value());
  }
  {
    SCOPED_TRACE("another density: only the minimised position");
    TFakeWindow window;
    // The saved density of 120 differs from the window's 96, so the rectangle and state are
    // ignored and only the minimised position is set.
    RestoreWindowPos(window, "100,50,900,650,1,0,120");
    ASSERT_EQ(window.placements.size(), 1u);
    EXPECT_EQ(window.placement.NormalRect, (TXRRect{10, 20, 110, 220}));
    EXPECT_EQ(window.placement.MinX, -4);
    EXPECT_FALSE(window.designed);
    EXPECT_FALSE(window.state.has_value());
  }
  {
    SCOPED_TRACE("missing numbers take the window's own; flags stay");
    TFakeWindow window;
    // Only the left edge parses; the other edges come from the window, the flags keep 0x2, and the
    // state is Normal.
    RestoreWindowPos(window, "5,x");
    EXPECT_EQ(window.placements[0].NormalRect, (TXRRect{5, 20, 110, 220}));
    EXPECT_EQ(window.placements[0].Flags, 0x2u);
    EXPECT_EQ(window.state, TXRWindowState::Normal);
  }
  {
    SCOPED_TRACE("an empty rectangle is not applied");
    TFakeWindow window;
    // Left 500 lies beyond right 400, so the rectangle is empty and is skipped.
    RestoreWindowPos(window, "500,0,400,0,1,0,96");
    ASSERT_EQ(window.placements.size(), 1u);  // the minimised position only
    EXPECT_EQ(window.placement.NormalRect, (TXRRect{10, 20, 110, 220}));
  }
}

}  // namespace
}  // namespace xr
