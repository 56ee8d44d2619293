/*
 * Holds the search state shared by every viewer window and the two dialogs that edit it.
 * SearchData() and GoToLineNumber() are function-local statics, created on first use. The recent
 * find and replace texts live in the settings store; they are read, reordered with PushRecent and
 * written back, each time inside InKey, which opens and closes the key. TFindDialog works on a
 * copy of SearchData(). It fills its controls from that copy on the first show, and Store writes
 * the controls back to the shared copy and to the recent lists. TGoToLineDialog filters key
 * presses so that only digits are typed, and Choice parses the result.
 */
#include "viewer/dlgFind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/xrUi.h"
#include "platform/xrUtf.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "viewer/dlgCommon.h"

namespace xr {
namespace {

// A negative MRUSize counts as 0, so the recent lists are then read and written empty.
int RecentSize() { return std::max(0, Preferences().Settings.MRUSize); }

// Replaces the items with list and puts its first entry in the edit field. An empty list leaves no
// current item and an empty field.
void FillBox(QComboBox* box, const std::vector<std::u16string>& list) {
  box->clear();
  for (const std::u16string& text : list) box->addItem(QString::fromStdU16String(text));
  box->setCurrentIndex(list.empty() ? -1 : 0);
  box->setEditText(list.empty() ? QString() : QString::fromStdU16String(list.front()));
}

// The settings key stays closed when anything fails.
template <class TFn>
void InKey(std::string_view key, TFn&& fn) {
  // If OpenKey throws, fn never runs and there is nothing to close.
  TXRSettings& store = SettingsStore();
  store.OpenKey(key);
  try {
    fn(store);
  } catch (...) {
    // Errors from closing are swallowed so that the exception from fn is the one rethrown.
    try {
      store.CloseKey();
    } catch (...) {
    }
    throw;
  }
  store.CloseKey();
}

}  // namespace

TSearchData& SearchData() {
  // One instance for the whole process, shared by every window that opens the Find dialog.
  static TSearchData data;
  return data;
}

int& GoToLineNumber() {
  // Returned by reference, so callers store the last number through it.
  static int number = 0;
  return number;
}

std::vector<std::u16string> ReadRecentList(std::string_view key) {
  std::vector<std::u16string> list;
  const int size = RecentSize();
  InKey(key, [&](TXRSettings& store) {
    // Missing names are skipped without leaving a gap. Values "1" and "3" give a two-entry list.
    for (int i = 1; i <= size; ++i) {
      const std::string name = std::to_string(i);
      if (store.ValueExists(name)) list.push_back(Utf8ToUtf16(store.ReadString(name)));
    }
  });
  return list;
}

void WriteRecentList(std::string_view key, const std::vector<std::u16string>& list) {
  // Worked example: a 3-entry list with MRUSize 10 writes "1" to "3". The loop below then deletes
  // "4" to "10" and any other value under the key.
  const std::size_t size = std::min(list.size(), static_cast<std::size_t>(RecentSize()));
  InKey(key, [&](TXRSettings& store) {
    for (std::size_t i = 0; i < size; ++i) store.WriteString(std::to_string(i + 1), Utf16ToUtf8(list[i]));
    for (const std::string& name : store.GetValueNames()) {
      bool ours = false;
      // A linear search of the names "1" to size, because the store reports names as strings.
      for (std::size_t i = 0; i < size && !ours; ++i) ours = name == std::to_string(i + 1);
      if (!ours) store.DeleteValue(name);
    }
  });
}

void PushRecent(std::vector<std::u16string>& list, const std::u16string& text, int size) {
  // Every equal entry is removed first, so the text appears only once, at the top. Pushing b onto
  // {a, b, c} with size 2 gives {b, a}.
  list.erase(std::remove(list.begin(), list.end(), text), list.end());
  list.insert(list.begin(), text);
  // A negative size leaves the list untrimmed.
  if (size >= 0 && list.size() > static_cast<std::size_t>(size)) list.resize(static_cast<std::size_t>(size));
}

// --- Find Text ----------------------------------------------------------------

TFindDialog::TFindDialog(bool replaceForm, std::uint32_t sides, int activeSide, bool selectionScope, QWidget* parent)
    : QDialog(parent), replaceForm_(replaceForm), available_(sides), data_(SearchData()) {
  setWindowTitle("Find Text");
  setObjectName("FindText");
  // An empty side set, here only in the copy, falls back to the active side: 2 picks right and
  // anything else picks left.
  if (data_.Sides == 0) data_.Sides = activeSide == 2 ? 2u : 1u;

  auto* layout = new QVBoxLayout(this);
  auto* texts = new QGridLayout;
  find_ = new QComboBox(this);
  find_->setObjectName("FindTextBox");
  find_->setEditable(true);
  // Typed text is not added to the drop-down here; Store records it in the recent list instead.
  find_->setInsertPolicy(QComboBox::NoInsert);
  find_->setMinimumWidth(320);
  auto* findLabel = new QLabel("&Text to find:", this);
  findLabel->setBuddy(find_);
  texts->addWidget(findLabel, 0, 0);
  texts->addWidget(find_, 0, 1);
  replace_ = new QComboBox(this);
  replace_->setObjectName("ReplaceBox");
  replace_->setEditable(true);
  replace_->setInsertPolicy(QComboBox::NoInsert);
  auto* replaceLabel = new QLabel("R&eplace with:", this);
  replaceLabel->setBuddy(replace_);
  texts->addWidget(replaceLabel, 1, 0);
  texts->addWidget(replace_, 1, 1);
  // The find form hides the replace row, and Store then leaves ReplaceWith as it was.
  replaceLabel->setVisible(replaceForm_);
  replace_->setVisible(replaceForm_);
  layout->addLayout(texts);

  auto* groups = new QGridLayout;
  auto* options = new QGroupBox("Options", this);
  auto* optionsLayout = new QVBoxLayout(options);
  caseSensitive_ = new QCheckBox("&Case sensitive", options);
  wholeWords_ = new QCheckBox("&Whole words only", options);
  regularExpression_ = new QCheckBox("Regular e&xpression", options);
  wrap_ = new QCheckBox("Wra&p search", options);
  for (QCheckBox* box : {caseSensitive_, wholeWords_, regularExpression_, wrap_}) optionsLayout->addWidget(box);
  groups->addWidget(options, 0, 0);

  auto* sidesBox = new QGroupBox("Sides", this);
  auto* sidesLayout = new QVBoxLayout(sidesBox);
  left_ = new QCheckBox("&Left", sidesBox);
  right_ = new QCheckBox("&Right", sidesBox);
  sidesLayout->addWidget(left_);
  sidesLayout->addWidget(right_);
  sidesLayout->addStretch();
  groups->addWidget(sidesBox, 0, 1);

  // Both radio buttons share one group box, which makes them mutually exclusive. The lambda writes
  // them into the member pointers passed by reference.
  auto radios = [this](const char* title, const char* first, const char* second, QRadioButton*& a, QRadioButton*& b) {
    auto* box = new QGroupBox(title, this);
    auto* boxLayout = new QVBoxLayout(box);
    a = new QRadioButton(first, box);
    b = new QRadioButton(second, box);
    boxLayout->addWidget(a);
    boxLayout->addWidget(b);
    return box;
  };
  groups->addWidget(radios("Direction", "&Forward", "&Backward", forward_, backward_), 1, 0);
  groups->addWidget(radios("Scope", "&Global", "&Selected Text", global_, selected_), 1, 1);
  groups->addWidget(radios("Origin", "From C&ursor", "E&ntire Scope", fromCursor_, entireScope_), 2, 0);
  layout->addLayout(groups);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  extra_ = buttons->addButton(replaceForm_ ? "Replace &All" : "Select &All", QDialogButtonBox::ActionRole);
  extra_->setObjectName("ExtraButton");
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  examples_ = buttons->addButton("RE Examples", QDialogButtonBox::HelpRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  // Both OK and the extra button store and then accept. Only the flag passed to Store tells the
  // two apart.
  connect(ok, &QPushButton::clicked, this, [this] {
    Store(false);
    accept();
  });
  connect(extra_, &QPushButton::clicked, this, [this] {
    Store(true);
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(examples_, &QPushButton::clicked, this, [] { ShowHelpTopic("Sample_regular_expressions.html"); });
  // A regular expression disables Whole words and enables the examples button. showEvent sets the
  // same pair for the first state, because setChecked emits nothing when the state does not
  // change.
  connect(regularExpression_, &QCheckBox::toggled, this, [this](bool on) {
    wholeWords_->setEnabled(!on);
    examples_->setEnabled(on);
  });

  // The presets that do not come from the last search.
  (selectionScope ? selected_ : global_)->setChecked(true);
  (selectionScope ? entireScope_ : fromCursor_)->setChecked(true);
  // Direction always starts forward. Like scope and origin above, it is not taken from the last
  // search.
  forward_->setChecked(true);
}

void TFindDialog::showEvent(QShowEvent* event) {
  // The controls are filled only on the first show, so reopening a hidden dialog keeps what the
  // user typed.
  if (!filled_) {
    filled_ = true;
    // A settings error yields an empty list instead of keeping the dialog from opening.
    auto read = [](const char* key) {
      try {
        return ReadRecentList(key);
      } catch (...) {
        return std::vector<std::u16string>{};
      }
    };
    FillBox(find_, read(kRecentFindKey));
    if (replaceForm_) FillBox(replace_, read(kRecentReplaceKey));
    left_->setEnabled((available_ & 1u) != 0);
    right_->setEnabled((available_ & 2u) != 0);
    // A side is ticked only if it is both available and in the last choice. With available_ 1 and
    // Sides 3, Left is ticked and Right is unticked and disabled.
    left_->setChecked((available_ & 1u) != 0 && (data_.Sides & 1u) != 0);
    right_->setChecked((available_ & 2u) != 0 && (data_.Sides & 2u) != 0);
    caseSensitive_->setChecked(data_.CaseSensitive);
    wholeWords_->setChecked(data_.WholeWords);
    regularExpression_->setChecked(data_.RegularExpression);
    wrap_->setChecked(data_.WrapSearch);
    wholeWords_->setEnabled(!data_.RegularExpression);
    examples_->setEnabled(data_.RegularExpression);
    find_->lineEdit()->selectAll();
    find_->setFocus();
    adjustSize();
  }
  QDialog::showEvent(event);
}

void TFindDialog::Store(bool extra) {
  // Prompt is always set by the dialog.
  data_.Prompt = true;
  // The extra button means Replace All in the replace form and Select All in the find form.
  data_.ReplaceAll = extra && replaceForm_;
  data_.SelectAll = extra && !replaceForm_;
  data_.ReplaceMode = replaceForm_;
  data_.FindText = find_->currentText().toStdU16String();
  if (replaceForm_) data_.ReplaceWith = replace_->currentText().toStdU16String();
  // Both boxes unticked gives 0, which the next dialog turns back into the active side.
  data_.Sides = (left_->isChecked() ? 1u : 0u) | (right_->isChecked() ? 2u : 0u);
  data_.CaseSensitive = caseSensitive_->isChecked();
  data_.WholeWords = wholeWords_->isChecked();
  data_.RegularExpression = regularExpression_->isChecked();
  data_.WrapSearch = wrap_->isChecked();
  data_.SelectedOnly = selected_->isChecked();
  data_.Backward = backward_->isChecked();
  data_.EntireScope = entireScope_->isChecked();
  // Written back before the recent lists so that a settings failure below cannot lose the choices.
  SearchData() = data_;

  try {
    const int size = RecentSize();
    // Empty texts are never added to the recent lists.
    if (!data_.FindText.empty()) {
      std::vector<std::u16string> finds = ReadRecentList(kRecentFindKey);
      PushRecent(finds, data_.FindText, size);
      WriteRecentList(kRecentFindKey, finds);
    }
    if (replaceForm_ && !data_.ReplaceWith.empty()) {
      std::vector<std::u16string> replaces = ReadRecentList(kRecentReplaceKey);
      PushRecent(replaces, data_.ReplaceWith, size);
      WriteRecentList(kRecentReplaceKey, replaces);
    }
    TXRSettings& store = SettingsStore();
    // The key is deleted only after the recent lists are written, and only when it exists.
    if (store.KeyExists("\\FileViewer\\Find")) store.DeleteKey("\\FileViewer\\Find");
  } catch (...) {
    // Errors are shown, not thrown, so the button's accept() still runs.
    ShowException(std::current_exception());
  }
}

// --- Go To Line ---------------------------------------------------------------

TGoToLineDialog::TGoToLineDialog(int activeSide, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Go To Line");
  setObjectName("GoToLine");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  number_ = new QLineEdit(this);
  number_->setObjectName("LineNumber");
  auto* label = new QLabel("Line #:", this);
  label->setBuddy(number_);
  row->addWidget(label);
  row->addWidget(number_);
  layout->addLayout(row);
  auto* sides = new QHBoxLayout;
  left_ = new QRadioButton("At &Left", this);
  right_ = new QRadioButton("At &Right", this);
  sides->addWidget(left_);
  sides->addWidget(right_);
  layout->addLayout(sides);
  (activeSide == 2 ? right_ : left_)->setChecked(true);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The field starts empty until a positive number has been stored.
  if (GoToLineNumber() > 0) number_->setText(QString::number(GoToLineNumber()));
  number_->selectAll();
  // Key presses in the field pass through eventFilter first.
  number_->installEventFilter(this);
  // The dialog cannot be resized.
  setFixedSize(sizeHint());
}

bool TGoToLineDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == number_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys that type a character: digits and backspace only; the others
    // (Enter, Escape, Tab, arrows, shortcuts) go their usual way.
    const bool types = !text.isEmpty() && text.at(0).isPrint() &&
                       (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    // A printable key other than a single digit is beeped and swallowed. Keys held with Ctrl, Alt
    // or Meta pass, so clipboard shortcuts still work.
    if (types && !(text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9')) {
      Ui().Beep();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Reads the field after OK; surrounding spaces are ignored.
std::optional<TGoToLineDialog::TChoice> TGoToLineDialog::Choice() const {
  const QString text = number_->text().trimmed();
  // An empty field gives no choice and no beep.
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const int line = text.toInt(&ok);
  if (!ok) {
    Ui().Beep();
    return std::nullopt;
  }
  // The right radio button gives side 2; otherwise side 1.
  return TChoice{line, right_->isChecked() ? 2 : 1};
}

}  // namespace xr
