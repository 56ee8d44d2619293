#include "viewer/uiLineEditor.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <algorithm>

namespace xr {

namespace {
constexpr char16_t kControls[3] = {u'\0', u'\v', u'\f'};
}

TEditTextMap EditTextMapFor(const std::u16string& line) {
  TEditTextMap map;
  // A stand-in the line holds itself would come back as a control
  // character: take the next private-use character that is free instead.
  char16_t next = u'\uF110';
  const auto taken = [&](char16_t c, int upTo) {
    if (line.find(c) != std::u16string::npos) return true;
    for (int k = 0; k < upTo; ++k)
      if (map.StandIn[k] == c) return true;
    return false;
  };
  for (int k = 0; k < 3; ++k) {
    if (!taken(map.StandIn[k], k)) continue;
    while (taken(next, 3)) ++next;
    // Advancing next makes the following replacement search start past this one.
    map.StandIn[k] = next++;
  }
  return map;
}

std::u16string ToEditText(const std::u16string& line, const TEditTextMap& map) {
  std::u16string text = line;
  for (char16_t& c : text)
    for (int k = 0; k < 3; ++k)
      if (c == kControls[k]) c = map.StandIn[k];
  return text;
}

std::u16string FromEditText(const std::u16string& text, const TEditTextMap& map) {
  std::u16string line = text;
  for (char16_t& c : line)
    for (int k = 0; k < 3; ++k)
      if (c == map.StandIn[k]) c = kControls[k];
  return line;
}

int EditColumn(const std::u16string& text, int caret, int tabSize) {
  // A tabSize of zero or below falls back to 4, which keeps the division below from dividing by
  // zero.
  if (tabSize <= 0) tabSize = 4;
  int column = 0;
  const int end = std::clamp(caret, 0, static_cast<int>(text.size()));
  for (int k = 0; k < end; ++k)
    column = text[static_cast<std::size_t>(k)] == u'\t' ? (column / tabSize + 1) * tabSize : column + 1;
  return column + 1;
}

TLineEditor::TLineEditor(QWidget* parent) : QLineEdit(parent) {
  setFrame(true);
  hide();
}

bool TLineEditor::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The editor's own keys win over the window's shortcuts.
    auto* key = static_cast<QKeyEvent*>(event);
    // Ignoring the keypad modifier lets keypad Enter and similar keys match the plain comparisons.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    const bool ctrl = mods == Qt::ControlModifier;
    if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab || k == Qt::Key_Delete ||
        k == Qt::Key_Home || k == Qt::Key_End ||
        (ctrl && (k == Qt::Key_Z || k == Qt::Key_X || k == Qt::Key_C || k == Qt::Key_V || k == Qt::Key_A)) ||
        (mods == (Qt::ControlModifier | Qt::ShiftModifier) && k == Qt::Key_Z)) {
      // Accepting the ShortcutOverride makes Qt deliver the key as a KeyPress to the editor
      // instead of firing a window shortcut.
      event->accept();
      return true;
    }
  }
  // Tab is caught here because QWidget::event would otherwise use it to move the focus before
  // keyPressEvent sees it.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
    insert(QStringLiteral("\t"));
    return true;
  }
  return QLineEdit::event(event);
}

void TLineEditor::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The key is not passed on to QLineEdit, so its own Return handling does not run.
      event->accept();
      emit CommitRequested();
      return;
    case Qt::Key_Escape:
      event->accept();
      emit CancelRequested();
      return;
    default: QLineEdit::keyPressEvent(event);
  }
}

void TLineEditor::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A context menu of the editor's own keeps the edit running.
  if (event->reason() != Qt::PopupFocusReason) emit FocusLost();
}

}  // namespace xr
