/*
 * Converts colours, fonts, text styles and window placements to and from the short texts the
 * settings store keeps. Every reader splits its text with Split, fetches pieces with Piece (a
 * missing piece reads as empty) and converts numbers with ParseNumber, so short or partial texts
 * fall back to defaults piece by piece. System colours and fonts come from hooks the viewer
 * installs under hooksLock; until then DefaultSystemColor and the TXRSystemFonts defaults answer.
 * FontToText resolves system colours before writing, StyleToText does not.
 */
#include "settings/xrTextForms.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <vector>

namespace xr {
namespace {

// Installed once by the viewer at start-up, read by reports on worker threads.
std::mutex hooksLock;
// Empty until SetSystemColorResolver installs one; while empty, ColorToRGB answers through
// DefaultSystemColor.
std::function<TColor(int)> colorResolver;
// Holds the TXRSystemFonts defaults until SetSystemFonts copies the viewer's set over them.
TXRSystemFonts systemFonts;

// Index 5 is clWindow's low byte and gives white; every other index, clWindowText's 8 included,
// gives black.
TColor DefaultSystemColor(int index) {
  constexpr int kWindow = 5;
  return index == kWindow ? clWhite : clBlack;
}

// Always yields one more piece than there are separators: "" gives one empty piece, and "a;;b"
// gives "a", "" and "b". The pieces view text, so text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// An index past the end gives an empty view, which every reader treats like an empty piece.
std::string_view Piece(const std::vector<std::string_view>& pieces, std::size_t index) {
  return index < pieces.size() ? pieces[index] : std::string_view();
}

// "$" then upper-case hexadecimal, zero-padded to minDigits: Hex(0xFF, 4) gives "$00FF". Sixteen
// bytes hold "$", eight digits and the terminator.
std::string Hex(TColor value, int minDigits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "$%0*" PRIX32, minDigits, value);
  return buffer;
}

// Folds only ASCII A to Z, which is all the keywords "icon" and "gui" need.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (!IsSystemColor(color)) return color;
  // A system colour names its index in the low byte.
  const int index = static_cast<int>(color & 0xFF);
  std::lock_guard<std::mutex> guard(hooksLock);
  // The lock is held while the resolver runs, so a resolver that calls ColorToRGB or
  // SetSystemColorResolver would block on this non-recursive mutex. The mask drops any high byte
  // the resolver returns.
  return (colorResolver ? colorResolver(index) : DefaultSystemColor(index)) & 0xFFFFFF;
}

void SetSystemColorResolver(std::function<TColor(int index)> resolver) {
  std::lock_guard<std::mutex> guard(hooksLock);
  colorResolver = std::move(resolver);
}

// The sign comes before the prefix: "-$10" parses, "$-10" does not.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checking after every digit keeps value at most 0xFFFFFFFF before the next multiply, so the
    // 64-bit arithmetic cannot overflow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (negative) {
    // The largest magnitude allowed is 0x80000000. "-1" gives 0xFFFFFFFF and "-2147483648" gives
    // 0x80000000.
    if (value > 0x80000000ull) return std::nullopt;
    return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value));
  }
  return static_cast<std::uint32_t>(value);
}

// ---------------------------------------------------------------------------
// Fonts

std::string FontToText(const TXRFont& font) {
  std::string text = font.Name + ";" + std::to_string(font.Size);
  const TColor rgb = ColorToRGB(font.Color);
  // A colour or character set forces the style piece, even when it is empty, so later pieces keep
  // their positions. Bold red (0x0000FF) at size 10 gives "Arial;10;B;$00FF".
  const bool colourOrCharset = rgb != clBlack || font.Charset != 0;
  if (font.Bold || font.Italic || colourOrCharset) {
    text += ';';
    if (font.Bold) text += 'B';
    if (font.Italic) text += 'I';
  }
  if (colourOrCharset) {
    text += ';';
    if (rgb != clBlack) text += Hex(rgb, 4);
    // A black font with a character set leaves the colour piece empty, as in "Name;9;;;2".
    if (font.Charset != 0) text += ";" + std::to_string(font.Charset);
  }
  return text;
}

void TextToFont(std::string_view text, TXRFont& font) {
  const std::vector<std::string_view> pieces = Split(text, ';');
  font.Name = std::string(Piece(pieces, 0));

  const std::string_view size = Piece(pieces, 1);
  if (size.empty()) {
    font.Size = 8;
  } else if (const auto number = ParseNumber(size)) {
    font.Size = static_cast<std::int32_t>(*number);
  } else {
    // Style, colour and character set keep the values they had before this call.
    return;
  }

  const std::string_view style = Piece(pieces, 2);
  // A missing style piece is an empty view, so both flags are cleared. Only the upper-case letters
  // count.
  font.Bold = style.find('B') != std::string_view::npos;
  font.Italic = style.find('I') != std::string_view::npos;

  const std::string_view colour = Piece(pieces, 3);
  if (colour.empty()) {
    font.Color = clBlack;
  } else if (const auto number = ParseNumber(colour)) {
    // Stored as parsed, so a system colour stays a system colour.
    font.Color = *number;
  } else {
    return;
  }

  const std::string_view charset = Piece(pieces, 4);
  if (charset.empty()) {
    font.Charset = 0;
  } else if (const auto number = ParseNumber(charset)) {
    // An unreadable character set leaves the previous one.
    font.Charset = static_cast<std::int32_t>(*number);
  }
}

const TXRSystemFonts& SystemFonts() {
  // Start-up installs the fonts before any window or worker reads them.
  return systemFonts;
}

void SetSystemFonts(const TXRSystemFonts& fonts) {
  std::lock_guard<std::mutex> guard(hooksLock);
  systemFonts = fonts;
}

void SetDialogFont(std::string_view text, TXRFont& font) {
  const TXRSystemFonts& fonts = SystemFonts();
  if (text.empty() || EqualsIgnoringCase(text, "icon")) {
    font = fonts.IconFont;
    // The icon font's face at the GUI font's size.
    font.Size = fonts.GuiFont.Size;
  } else if (EqualsIgnoringCase(text, "gui")) {
    font = fonts.GuiFont;
  } else {
    TextToFont(text, font);
  }
}

void SetSecondFont(std::string_view text, TXRFont& font) {
  if (!text.empty()) {
    TextToFont(text, font);
    return;
  }
  // Reached only for an empty text.
  font = SystemFonts().IconFont;
  // That bitmap font has no smaller sizes that stay legible in a list.
  if (font.Name == "MS Sans Serif" && font.Size < 8) font.Size = 8;
}

// ---------------------------------------------------------------------------
// Text styles

std::string StyleToText(const TXRTextStyle& style) {
  // Colours are written unresolved: clWindow becomes "$FF000005".
  std::string text = Hex(style.Color, 6) + ";" + Hex(style.Background, 6);
  if (style.Bold || style.Italic) {
    text += ';';
    if (style.Bold) text += 'B';
    if (style.Italic) text += 'I';
  }
  return text;
}

void TextToStyle(std::string_view text, TXRTextStyle& style) {
  if (text.empty()) return;
  std::string_view colour = text;
  std::string_view background;
  std::string_view rest;
  // Only the first two semicolons split. "$0000FF" alone leaves background empty, and so it reads
  // as clWindow.
  if (const std::size_t first = text.find(';'); first != std::string_view::npos) {
    colour = text.substr(0, first);
    background = text.substr(first + 1);
    if (const std::size_t second = background.find(';'); second != std::string_view::npos) {
      rest = background.substr(second + 1);
      background = background.substr(0, second);
    }
  }
  style.Color = ParseNumber(colour).value_or(clWindowText);
  style.Background = ParseNumber(background).value_or(clWindow);
  style.Bold = rest.find('B') != std::string_view::npos;
  style.Italic = rest.find('I') != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Window positions

std::string WindowPosToText(const TXRPlacedWindow& window) {
  // The restored rectangle from the placement is saved, not the current bounds, so a maximised
  // window keeps its normal size.
  const TXRWindowPlacement placement = window.GetPlacement();
  const TXRRect& r = placement.NormalRect;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom, placement.ShowCmd,
                static_cast<int>(placement.Flags), window.PixelsPerInch());
  return buffer;
}

void RestoreWindowPos(TXRPlacedWindow& window, std::string_view text) {
  const std::vector<std::string_view> pieces = Split(text, ',');
  const auto number = [&](std::size_t index) -> std::optional<int> {
    const auto value = ParseNumber(Piece(pieces, index));
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
  };

  // Pixels differ between densities: a rectangle saved at another one would
  // put the window somewhere meaningless, so only the minimised position is
  // fixed then.
  if (number(6).value_or(96) == window.PixelsPerInch()) {
    // A text without the pixels-per-inch piece counts as written at 96.
    TXRWindowPlacement placement = window.GetPlacement();
    // The window's state is set below through SetWindowState, so this SetPlacement does not show
    // the window.
    placement.ShowCmd = swHide;
    if (const auto flags = number(5)) placement.Flags = static_cast<std::uint32_t>(*flags);
    window.UseDesignedPosition();
    const TXRRect bounds = window.Bounds();
    // Missing coordinates fall back to the window's bounds, read after UseDesignedPosition has
    // been applied.
    placement.NormalRect = {number(0).value_or(bounds.Left), number(1).value_or(bounds.Top),
                            number(2).value_or(bounds.Right), number(3).value_or(bounds.Bottom)};
    // An empty or inverted rectangle, such as "0,0,0,0", leaves the window where it is.
    if (placement.NormalRect.Left < placement.NormalRect.Right) window.SetPlacement(placement);

    // A missing show piece reads as 0 (swHide), which takes the Normal branch below.
    const int show = number(4).value_or(0);
    if (show == swShowMaximized) {
      window.SetWindowState(TXRWindowState::Maximized);
    } else if (show != swShowMinimized && show != swMinimize) {
      // A window that was minimised when it was saved comes back as it is
      // now: starting minimised would hide the program from its user.
      window.SetWindowState(TXRWindowState::Normal);
    }
  }

  // Runs whatever the density, so the minimised position is always moved out by the frame size
  // once the native window exists.
  if (window.HasWindow() && !window.IsLoading()) {
    TXRWindowPlacement placement = window.GetPlacement();
    // A hidden window stays hidden when the placement is applied.
    if (!window.IsVisible()) placement.ShowCmd = swHide;
    placement.MinX = -window.FrameWidth();
    placement.MinY = -window.FrameHeight();
    window.SetPlacement(placement);
  }
}

}  // namespace xr
