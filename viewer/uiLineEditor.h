// The one-line editor of Edit Line and the text it edits.
//
// A line may hold characters an edit control cannot show or keep: NUL,
// vertical tab and form feed. The editor shows each as a private-use
// character (U+F100, U+F10B, U+F10C) and the commit turns them back. A file
// may hold those private-use characters themselves, so the stand-ins are
// chosen per line among the private-use characters the line does not hold:
// every line comes back unchanged from an edit that changed nothing.
#pragma once

#include <QLineEdit>
#include <string>

namespace xr {

// The stand-ins of one edit for NUL, vertical tab and form feed.
struct TEditTextMap {
  char16_t StandIn[3] = {u'\uF100', u'\uF10B', u'\uF10C'};
};

// Stand-ins the line does not hold, the usual ones where they are free.
TEditTextMap EditTextMapFor(const std::u16string& line);
// The line as the editor shows it, and the editor's text as a line again.
std::u16string ToEditText(const std::u16string& line, const TEditTextMap& map);
std::u16string FromEditText(const std::u16string& text, const TEditTextMap& map);

// The column of a caret position counted from 1, tabs taken to the next
// multiple of tabSize.
int EditColumn(const std::u16string& text, int caret, int tabSize);

// The line editor: Enter commits, Escape cancels, Tab is typed into the text,
// and the window's shortcuts for undo, cut, copy, paste, delete and select
// all reach the editor while it has the focus.
class TLineEditor : public QLineEdit {
  Q_OBJECT

 public:
  explicit TLineEditor(QWidget* parent);

 signals:
  void CommitRequested();
  void CancelRequested();
  void FocusLost();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace xr
