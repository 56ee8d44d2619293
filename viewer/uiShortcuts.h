// Shortcuts in their stored form and the window's shortcut customisation.
//
// A stored shortcut is 16 bits: a key code in the low byte (the classic
// virtual-key numbers: "A" to "Z" and "0" to "9" are their characters, F1
// is 0x70, Delete 0x2E, ...) with Shift 0x2000, Ctrl 0x4000 and Alt 0x8000
// over it; 0 is no shortcut. The "Open With" entries and the menu
// customisation keep them in this form, and the user interface turns them
// into QKeySequence and back here, nowhere else.
#pragma once

#include <QKeySequence>
#include <QString>
#include <cstdint>
#include <span>

class QAction;

namespace xr {

class TXRSettings;

constexpr std::uint16_t kShortcutShift = 0x2000;
constexpr std::uint16_t kShortcutCtrl = 0x4000;
constexpr std::uint16_t kShortcutAlt = 0x8000;

// An empty sequence for 0 or a key code this program does not know.
QKeySequence ShortcutToKeySequence(std::uint16_t shortcut);
// The first key of the sequence; 0 when it has no stored form.
std::uint16_t KeySequenceToShortcut(const QKeySequence& sequence);

// The text shown for a shortcut: the modifiers in the order "Alt+", "Ctrl+",
// "Shift+", then the key ("Ctrl+S", "Alt+Ctrl+Shift+F1", "Del"); "" for 0.
QString ShortcutText(std::uint16_t shortcut);
// Reads such a text back; "(None)", "" and an unknown text give 0.
std::uint16_t TextToShortcut(const QString& text);

// The shortcut text a key pressed on the keyboard page stands for, with the
// modifiers in front: "(None)" for Delete alone; a letter or digit with Ctrl
// or Alt; F1 to F12 unless Alt is the only modifier; Enter, Esc and Space
// with Ctrl; an arrow with any modifier. "" when the key stands for nothing.
QString CapturedShortcutText(int key, Qt::KeyboardModifiers modifiers);

// The 108 shortcuts an "Open With" entry may take, in list order.
std::span<const std::uint16_t> OpenWithShortcuts();

// --- the menu customisation, stored under "\FileViewer\Menu"
//
// One value per command whose shortcut differs from its default, named by the
// command's item name: the shortcut in the low 16 bits and 0x1000000 (the
// toolbar visibility was not changed). A value with 0x2000000 leaves the
// default shortcut alone.
struct TMenuShortcut {
  const char* Name;
  std::uint16_t Default;
  std::uint16_t Current;
};

constexpr std::uint32_t kMenuVisibilityUnchanged = 0x1000000;
constexpr std::uint32_t kMenuShortcutUnchanged = 0x2000000;

// Replaces the key with the values of the commands that differ from their
// defaults; failures go to ReportWriteError.
void SaveMenuShortcuts(std::span<const TMenuShortcut> commands, TXRSettings& store);
// Sets each command's Current from the store: its stored shortcut, else its
// default. Unreadable values count as missing.
void LoadMenuShortcuts(std::span<TMenuShortcut> commands, TXRSettings& store);

}  // namespace xr
