// What the viewer's searches share across windows: the find-and-replace
// choices, the last go-to-line number and the recent-text lists; and the two
// dialogs that set them, "Find Text" (find and replace) and "Go To Line".
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace xr {

// The choices of the last find or replace, for every window of the process.
struct TSearchData {
  std::u16string FindText;
  std::u16string ReplaceWith;
  std::uint32_t Sides = 3;  // 1 left, 2 right
  bool ReplaceMode = false;
  bool ReplaceAll = false;
  bool Prompt = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool RegularExpression = false;
  bool WrapSearch = false;
  bool Backward = false;
  bool SelectedOnly = false;
  bool EntireScope = false;  // consumed by the next search
  bool SelectAll = false;
};

TSearchData& SearchData();
// The number the Go To Line dialog offers: the last one used, 0 at first.
int& GoToLineNumber();

// The recent-text lists, most recent first, under a settings key such as
// "\Recent\Files\Find": values "1", "2", ... up to MRUSize.
inline constexpr const char* kRecentFindKey = "\\Recent\\Files\\Find";
inline constexpr const char* kRecentReplaceKey = "\\Recent\\Files\\Replace";
std::vector<std::u16string> ReadRecentList(std::string_view key);
// Writes the first MRUSize entries as "1" on and deletes every other value
// of the key.
void WriteRecentList(std::string_view key, const std::vector<std::u16string>& list);
// Moves text to the top of list (inserting it when new) and trims the list
// to size entries.
void PushRecent(std::vector<std::u16string>& list, const std::u16string& text, int size);

// "Find Text": copies SearchData() in, and on OK or the extra button
// ("Replace &All" / "Select &All") writes it back and stores the recent
// lists.
class TFindDialog : public QDialog {
  Q_OBJECT

 public:
  // sides: the sides that may be searched (1 left, 2 right);
  // activeSide takes the place of an empty side set; selectionScope presets
  // the scope to the selected rows.
  TFindDialog(bool replaceForm, std::uint32_t sides, int activeSide, bool selectionScope, QWidget* parent);

  QComboBox* FindBox() const { return find_; }
  QComboBox* ReplaceBox() const { return replace_; }
  QPushButton* ExtraButton() const { return extra_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Store(bool extra);

  bool replaceForm_;
  std::uint32_t available_;
  TSearchData data_;
  QComboBox* find_ = nullptr;
  QComboBox* replace_ = nullptr;
  QCheckBox* caseSensitive_ = nullptr;
  QCheckBox* wholeWords_ = nullptr;
  QCheckBox* regularExpression_ = nullptr;
  QCheckBox* wrap_ = nullptr;
  QCheckBox* left_ = nullptr;
  QCheckBox* right_ = nullptr;
  QRadioButton* forward_ = nullptr;
  QRadioButton* backward_ = nullptr;
  QRadioButton* global_ = nullptr;
  QRadioButton* selected_ = nullptr;
  QRadioButton* fromCursor_ = nullptr;
  QRadioButton* entireScope_ = nullptr;
  QPushButton* extra_ = nullptr;
  QPushButton* examples_ = nullptr;
  bool filled_ = false;
};

// "Go To Line": the line number (digits only) and the side.
class TGoToLineDialog : public QDialog {
  Q_OBJECT

 public:
  TGoToLineDialog(int activeSide, QWidget* parent);

  struct TChoice {
    int Line = 0;
    int Side = 1;
  };
  // After OK: the number and side; none for an empty field or a number that
  // does not convert (the latter beeps).
  std::optional<TChoice> Choice() const;
  QLineEdit* NumberBox() const { return number_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* number_ = nullptr;
  QRadioButton* left_ = nullptr;
  QRadioButton* right_ = nullptr;
};

}  // namespace xr
