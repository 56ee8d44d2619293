// The "Open With" application dialog: one entry of the "Open With" list, its
// description, command line, shortcut and (on the advanced panel) working
// folder, accepted kinds, path delimiter and options.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace xr {

struct TOpenWithRec;

class TOpenWithDlg : public QDialog {
  Q_OBJECT

 public:
  // Shows rec; OK writes the controls back into it.
  explicit TOpenWithDlg(TOpenWithRec& rec, QWidget* parent = nullptr);

  void accept() override;

  QLineEdit* Description() const { return description_; }
  QLineEdit* CommandLine() const { return commandLine_; }
  QComboBox* Shortcut() const { return shortcut_; }
  QComboBox* WorkingDir() const { return workingDir_; }
  QLineEdit* Delimiter() const { return delimiter_; }
  QCheckBox* Files() const { return files_; }
  QCheckBox* Folders() const { return folders_; }
  QCheckBox* Refresh() const { return refresh_; }
  QCheckBox* Multiple() const { return multiple_; }
  QCheckBox* Wait() const { return wait_; }
  QPushButton* Advanced() const { return advanced_; }
  bool AdvancedShown() const;

 private:
  void BrowseApplication();
  void BrowseFolder();
  void UpdateEnabled();

  TOpenWithRec& rec_;
  QLineEdit* description_ = nullptr;
  QLineEdit* commandLine_ = nullptr;
  QComboBox* shortcut_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  QComboBox* workingDir_ = nullptr;
  QCheckBox* files_ = nullptr;
  QCheckBox* folders_ = nullptr;
  QLineEdit* delimiter_ = nullptr;
  QCheckBox* refresh_ = nullptr;
  QCheckBox* multiple_ = nullptr;
  QCheckBox* wait_ = nullptr;
};

}  // namespace xr
