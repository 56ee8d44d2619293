// Colours, fonts, text styles and window positions, and the short texts in
// which the settings store keeps them ("Courier New;9", "$000000;$FFFFFF",
// "10,10,810,610,1,0,96").
//
// Nothing here knows a toolkit: a font is a descriptor, a window is reached
// through TXRPlacedWindow, and the system's colours and fonts are whatever the
// viewer installs (SetSystemColorResolver, SetSystemFonts) on top of plain
// defaults that serve the command line and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace xr {

// A colour value: the low byte is red, the next green, the next blue
// (0x0000FF is pure red). A value whose high byte is 0xFF names a system
// colour by its index in the low byte.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = 0xFF000005;      // the window background
inline constexpr TColor clWindowText = 0xFF000008;  // the window text

inline constexpr bool IsSystemColor(TColor color) { return (color >> 24) == 0xFF; }
// A system colour resolved to its plain value; other colours as they are.
TColor ColorToRGB(TColor color);
// Installs the resolver of system colour indices (the viewer asks its
// palette); an empty function restores the defaults (white window, black
// text, black for every other index).
void SetSystemColorResolver(std::function<TColor(int index)> resolver);

// A number as the text forms write it: optional sign, then decimal digits, or
// "$" (or "0x") and hexadecimal digits; nothing else around it. nullopt when
// the text is not such a number or does not fit in 32 bits (signed or not).
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// A font descriptor.
struct TXRFont {
  std::string Name;
  int Size = 8;  // points
  bool Bold = false;
  bool Italic = false;
  TColor Color = clBlack;
  int Charset = 0;

  friend bool operator==(const TXRFont&, const TXRFont&) = default;
};

// "Name;Size", then ";" and the style letters "B"/"I" when there is a style,
// a colour or a character set, then ";" with "$" and the colour (system colours
// resolved; at least four hexadecimal digits) when not black, then ";" and the
// character set when not 0. A plain black font of character set 0 is
// "Courier New;9"; one with only a character set is "Name;9;;;2".
std::string FontToText(const TXRFont& font);
// Reads the five pieces of a font text into font: the name as given; an empty
// size gives 8; the style is cleared and takes "B" and "I"; an empty colour
// gives black and an empty character set 0. A size, colour or character set
// that is not a number ends the reading there, keeping what was set before.
void TextToFont(std::string_view text, TXRFont& font);

// The fonts the system offers. The viewer installs its own; the defaults are
// fontconfig's "Sans" at 9 points for both.
struct TXRSystemFonts {
  TXRFont IconFont{"Sans", 9};
  TXRFont GuiFont{"Sans", 9};
};
const TXRSystemFonts& SystemFonts();
void SetSystemFonts(const TXRSystemFonts& fonts);

// The dialog font from the "\Settings" value Font: empty or "icon" gives the
// icon font at the size of the default GUI font; "gui" the default GUI font;
// anything else is a font text.
void SetDialogFont(std::string_view text, TXRFont& font);
// The folder list's font from the "\FolderViewer" value Font: a font text when
// not empty, else the icon font.
void SetSecondFont(std::string_view text, TXRFont& font);

// The colours and emphasis of one class of text.
struct TXRTextStyle {
  TColor Color = 0;
  TColor Background = 0;
  bool Bold = false;
  bool Italic = false;

  friend bool operator==(const TXRTextStyle&, const TXRTextStyle&) = default;
};

// "$" and the text colour, ";$" and the background (each at least six upper-case
// hexadecimal digits), and ";" with "B" and/or "I" only when bold or italic.
std::string StyleToText(const TXRTextStyle& style);
// An empty text leaves style unchanged. Otherwise the first piece is the text
// colour and the second the background (decimal or "$" hexadecimal; an empty
// or unreadable piece gives clWindowText and clWindow); the rest sets bold when
// it holds "B" and italic when it holds "I".
void TextToStyle(std::string_view text, TXRTextStyle& style);

// Show states, numbered as the placement texts store them.
enum TXRShowCmd : int {
  swHide = 0,
  swShowNormal = 1,
  swShowMinimized = 2,
  swShowMaximized = 3,
  swMinimize = 6,
};

struct TXRRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  friend bool operator==(const TXRRect&, const TXRRect&) = default;
};

// Where a top-level window is and how it shows.
struct TXRWindowPlacement {
  std::uint32_t Flags = 0;
  int ShowCmd = swShowNormal;
  int MinX = -1, MinY = -1;  // where it goes when minimised
  int MaxX = -1, MaxY = -1;  // where it goes when maximised
  TXRRect NormalRect;        // its restored rectangle

  friend bool operator==(const TXRWindowPlacement&, const TXRWindowPlacement&) = default;
};

enum class TXRWindowState { Normal, Minimized, Maximized };

// What saving and restoring a window position needs of a window; the viewer
// implements it over its top-level widgets.
class TXRPlacedWindow {
 public:
  virtual ~TXRPlacedWindow() = default;
  virtual int PixelsPerInch() const = 0;
  virtual TXRWindowPlacement GetPlacement() const = 0;
  virtual void SetPlacement(const TXRWindowPlacement& placement) = 0;
  // The window's current rectangle.
  virtual TXRRect Bounds() const = 0;
  // Stop placing the window by rule (centred, default position): it stays
  // where it was designed or put.
  virtual void UseDesignedPosition() = 0;
  // Normal or maximised; the window repaints.
  virtual void SetWindowState(TXRWindowState state) = 0;
  // The native window exists and the window is not being built.
  virtual bool HasWindow() const = 0;
  virtual bool IsLoading() const = 0;
  virtual bool IsVisible() const = 0;
  // Width and height of the frame for the window's border style.
  virtual int FrameWidth() const = 0;
  virtual int FrameHeight() const = 0;
};

// "left,top,right,bottom,show,flags,ppi" of the restored rectangle, the show
// state, the placement flags and the window's pixels per inch.
std::string WindowPosToText(const TXRPlacedWindow& window);
// Puts the window where text says. A text written at other pixels per inch
// restores nothing but the minimised position; a minimised show state restores
// the rectangle and leaves the window's state alone.
void RestoreWindowPos(TXRPlacedWindow& window, std::string_view text);

}  // namespace xr
