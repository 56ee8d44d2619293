/*
 * Converts shortcuts held as 16-bit values, with a key code in the low byte and the kShortcut
 * flags above it, to and from Qt key sequences and text such as "Ctrl+Shift+F5". Every conversion
 * goes through one key-code table: letters and digits are their characters, F1 to F12 are kF1 to
 * kF1+11, and the other keys come from kNamedKeys. It also builds the fixed list of open-with
 * shortcuts and saves and loads menu shortcuts under the settings key \FileViewer\Menu, storing
 * only the ones that differ from their defaults.
 */
#include "viewer/uiShortcuts.h"

#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "settings/xrSettings.h"

namespace xr {
namespace {

struct TKeyName {
  std::uint8_t Code;
  Qt::Key Key;
  const char* Text;
};

// The named keys; letters, digits and F1 to F12 are computed.
constexpr TKeyName kNamedKeys[] = {
    {0x08, Qt::Key_Backspace, "BkSp"}, {0x09, Qt::Key_Tab, "Tab"},     {0x0D, Qt::Key_Return, "Enter"},
    {0x1B, Qt::Key_Escape, "Esc"},     {0x20, Qt::Key_Space, "Space"}, {0x21, Qt::Key_PageUp, "PgUp"},
    {0x22, Qt::Key_PageDown, "PgDn"},  {0x23, Qt::Key_End, "End"},     {0x24, Qt::Key_Home, "Home"},
    {0x25, Qt::Key_Left, "Left"},      {0x26, Qt::Key_Up, "Up"},       {0x27, Qt::Key_Right, "Right"},
    {0x28, Qt::Key_Down, "Down"},      {0x2D, Qt::Key_Insert, "Ins"},  {0x2E, Qt::Key_Delete, "Del"},
};

constexpr std::uint8_t kF1 = 0x70;

// The key code of a Qt key; 0 for none.
std::uint8_t CodeOfKey(int key) {
  // Qt's key values for A–Z and 0–9 equal their uppercase characters, so they serve directly as
  // codes.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint8_t>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint8_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<std::uint8_t>(kF1 + (key - Qt::Key_F1));
  // Keypad Enter maps to the same code as Return, so a round trip gives back Return.
  if (key == Qt::Key_Enter) return 0x0D;
  for (const TKeyName& named : kNamedKeys)
    if (named.Key == key) return named.Code;
  return 0;
}

int KeyOfCode(std::uint8_t code) {
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
  if (code >= kF1 && code < kF1 + 12) return Qt::Key_F1 + (code - kF1);
  for (const TKeyName& named : kNamedKeys)
    if (named.Code == code) return named.Key;
  return 0;
}

QString TextOfCode(std::uint8_t code) {
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return QString(QChar(code));
  // For example kF1 + 4 gives "F5".
  if (code >= kF1 && code < kF1 + 12) return QStringLiteral("F%1").arg(code - kF1 + 1);
  for (const TKeyName& named : kNamedKeys)
    if (named.Code == code) return QString::fromLatin1(named.Text);
  return {};
}

std::uint8_t CodeOfText(const QString& text) {
  if (text.size() == 1) {
    // Single characters are upper-cased, so "a" gives 'A'; names and F-keys compare
    // case-insensitively.
    const QChar c = text.at(0).toUpper();
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return static_cast<std::uint8_t>(c.unicode());
  }
  for (std::uint8_t i = 0; i < 12; ++i)
    if (text.compare(QStringLiteral("F%1").arg(i + 1), Qt::CaseInsensitive) == 0) return kF1 + i;
  for (const TKeyName& named : kNamedKeys)
    if (text.compare(QString::fromLatin1(named.Text), Qt::CaseInsensitive) == 0) return named.Code;
  return 0;
}

}  // namespace

QKeySequence ShortcutToKeySequence(std::uint16_t shortcut) {
  const int key = KeyOfCode(static_cast<std::uint8_t>(shortcut & 0xFF));
  // A code with no key gives an empty sequence.
  if (key == 0) return {};
  Qt::KeyboardModifiers modifiers;
  if (shortcut & kShortcutShift) modifiers |= Qt::ShiftModifier;
  if (shortcut & kShortcutCtrl) modifiers |= Qt::ControlModifier;
  if (shortcut & kShortcutAlt) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

std::uint16_t KeySequenceToShortcut(const QKeySequence& sequence) {
  if (sequence.isEmpty()) return 0;
  // Only the first key combination is read, and modifiers other than Shift, Ctrl and Alt are
  // dropped.
  const QKeyCombination combination = sequence[0];
  const std::uint8_t code = CodeOfKey(combination.key());
  if (code == 0) return 0;
  std::uint16_t shortcut = code;
  const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
  if (modifiers & Qt::ShiftModifier) shortcut |= kShortcutShift;
  if (modifiers & Qt::ControlModifier) shortcut |= kShortcutCtrl;
  if (modifiers & Qt::AltModifier) shortcut |= kShortcutAlt;
  return shortcut;
}

QString ShortcutText(std::uint16_t shortcut) {
  const QString key = TextOfCode(static_cast<std::uint8_t>(shortcut & 0xFF));
  if (key.isEmpty()) return {};
  QString text;
  // Modifiers are always written in the order Alt, Ctrl, Shift, which is the same order
  // CapturedShortcutText produces.
  if (shortcut & kShortcutAlt) text += QStringLiteral("Alt+");
  if (shortcut & kShortcutCtrl) text += QStringLiteral("Ctrl+");
  if (shortcut & kShortcutShift) text += QStringLiteral("Shift+");
  return text + key;
}

std::uint16_t TextToShortcut(const QString& text) {
  QString rest = text.trimmed();
  std::uint16_t modifiers = 0;
  for (;;) {
    const auto take = [&rest](const char* prefix) {
      // A prefix with nothing after it is not taken, so "Shift+" alone is looked up as a key name
      // and gives 0.
      if (!rest.startsWith(QLatin1String(prefix), Qt::CaseInsensitive) || rest.size() == int(std::strlen(prefix)))
        return false;
      rest.remove(0, static_cast<int>(std::strlen(prefix)));
      return true;
    };
    // Prefixes may come in any order and may repeat: "ctrl+shift+f5" gives Ctrl | Shift | kF1+4.
    if (take("Shift+")) {
      modifiers |= kShortcutShift;
    } else if (take("Ctrl+")) {
      modifiers |= kShortcutCtrl;
    } else if (take("Alt+")) {
      modifiers |= kShortcutAlt;
    } else {
      break;
    }
  }
  const std::uint8_t code = CodeOfText(rest);
  return code == 0 ? 0 : static_cast<std::uint16_t>(modifiers | code);
}

// Returns the text for a key pressed in a capture box, or empty when the combination is not
// allowed. Delete on its own means "(None)". Letters and digits need Ctrl or Alt, F-keys are
// allowed with anything except Alt alone, Enter, Esc and Space need Ctrl, and arrow keys need some
// modifier.
QString CapturedShortcutText(int key, Qt::KeyboardModifiers modifiers) {
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool alt = modifiers & Qt::AltModifier;
  QString k;
  if (key == Qt::Key_Delete) {
    if (shift || ctrl || alt) return {};
    return QStringLiteral("(None)");
  }
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    if (!ctrl && !alt) return {};
    k = QString(QChar(key));
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    if (alt && !ctrl && !shift) return {};
    k = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space) {
    if (!ctrl) return {};
    k = key == Qt::Key_Escape  ? QStringLiteral("Esc")
        : key == Qt::Key_Space ? QStringLiteral("Space")
                               : QStringLiteral("Enter");
  } else if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
    if (!shift && !ctrl && !alt) return {};
    k = key == Qt::Key_Left    ? QStringLiteral("Left")
        : key == Qt::Key_Up    ? QStringLiteral("Up")
        : key == Qt::Key_Right ? QStringLiteral("Right")
                               : QStringLiteral("Down");
  } else {
    return {};
  }
  // Prepending Shift, then Ctrl, then Alt gives "Alt+Ctrl+Shift+key".
  if (shift) k = QStringLiteral("Shift+") + k;
  if (ctrl) k = QStringLiteral("Ctrl+") + k;
  if (alt) k = QStringLiteral("Alt+") + k;
  return k;
}

std::span<const std::uint16_t> OpenWithShortcuts() {
  // Built once on first call: 26 Ctrl letters, 26 Ctrl+Alt letters, 48 F-keys under four modifier
  // sets, and 8 Ins, Del and BkSp combinations, 108 in all, which fills the array exactly.
  static const std::array<std::uint16_t, 108> list = [] {
    std::array<std::uint16_t, 108> result{};
    std::size_t n = 0;
    for (std::uint16_t c = 'A'; c <= 'Z'; ++c) result[n++] = kShortcutCtrl | c;
    for (std::uint16_t c = 'A'; c <= 'Z'; ++c) result[n++] = kShortcutCtrl | kShortcutAlt | c;
    for (std::uint16_t mods : {0, int(kShortcutCtrl), int(kShortcutShift), int(kShortcutShift | kShortcutCtrl)})
      for (std::uint16_t f = 0; f < 12; ++f) result[n++] = static_cast<std::uint16_t>(mods | (kF1 + f));
    for (std::uint16_t s : {0x2D, kShortcutShift | 0x2D, kShortcutCtrl | 0x2D, 0x2E, kShortcutShift | 0x2E,
                            kShortcutCtrl | 0x2E, kShortcutAlt | 0x08, kShortcutShift | kShortcutAlt | 0x08})
      result[n++] = s;
    return result;
  }();
  return list;
}

void SaveMenuShortcuts(std::span<const TMenuShortcut> commands, TXRSettings& store) {
  try {
    // The key is deleted first so that entries for commands now back at their default disappear.
    store.DeleteKey("\\FileViewer\\Menu");
    store.OpenKey("\\FileViewer\\Menu");
    try {
      for (const TMenuShortcut& command : commands) {
        if (command.Current == command.Default) continue;
        // Only changed shortcuts are written, each combined with kMenuVisibilityUnchanged.
        store.WriteInteger(command.Name, static_cast<std::int32_t>(kMenuVisibilityUnchanged | command.Current));
      }
    } catch (...) {
      // Closes the key before rethrowing so the outer handler passes the error to ReportWriteError
      // with no key left open.
      store.CloseKey();
      throw;
    }
    store.CloseKey();
  } catch (const std::exception& error) {
    ReportWriteError(error);
  }
}

void LoadMenuShortcuts(std::span<TMenuShortcut> commands, TXRSettings& store) {
  // Defaults are set first, so a missing key, value or unreadable entry leaves the command at its
  // default.
  for (TMenuShortcut& command : commands) command.Current = command.Default;
  if (!store.KeyExists("\\FileViewer\\Menu")) return;
  try {
    store.OpenKey("\\FileViewer\\Menu");
    for (TMenuShortcut& command : commands) {
      try {
        if (!store.ValueExists(command.Name)) continue;
        const auto value = static_cast<std::uint32_t>(store.ReadInteger(command.Name));
        // A value with kMenuShortcutUnchanged set keeps the default; otherwise the low 16 bits
        // become the shortcut.
        if ((value & kMenuShortcutUnchanged) == 0) command.Current = static_cast<std::uint16_t>(value & 0xFFFF);
      } catch (const std::exception&) {
        // A value of another kind is left out, as if it were missing.
      }
    }
    store.CloseKey();
  } catch (const std::exception&) {
  }
}

}  // namespace xr
