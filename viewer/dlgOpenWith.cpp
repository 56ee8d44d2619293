/*
 * Edits one "Open With" entry, held by reference. The constructor copies every field of the entry
 * into the controls, and accept() writes them back, so Cancel leaves the entry untouched. The less
 * common settings sit on a second page of a stacked widget. A checkable Advanced button switches
 * to it, and it is shown from the start when any of those settings differs from its plain default.
 * Two browse buttons fill the command line and the working folder from the platform file dialogs.
 */
#include "viewer/dlgOpenWith.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/xrPreferences.h"
#include "viewer/dlgCommon.h"
#include "viewer/uiShortcuts.h"

namespace xr {
namespace {

// Preset entries of the editable working-folder box. If chosen, they are stored as this literal
// text.
constexpr const char* kParentFolder = "<parent folder>";
constexpr const char* kBaseFolder = "<base folder>";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TOpenWithDlg::TOpenWithDlg(TOpenWithRec& rec, QWidget* parent) : QDialog(parent), rec_(rec) {
  setWindowTitle(QStringLiteral("\"Open With\" Application"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  description_ = new QLineEdit(this);
  form->addRow(QStringLiteral("Description:"), description_);
  commandLine_ = new QLineEdit(this);
  auto* browse = new QToolButton(this);
  browse->setText(QStringLiteral("..."));
  browse->setToolTip(QStringLiteral("Browse for Application"));
  auto* commandRow = new QHBoxLayout;
  commandRow->addWidget(commandLine_, 1);
  commandRow->addWidget(browse);
  form->addRow(QStringLiteral("Command Line:"), commandRow);
  shortcut_ = new QComboBox(this);
  // Item data holds the shortcut code, with 0 for none, which accept() reads back through
  // currentData.
  shortcut_->addItem(QStringLiteral("(none)"), 0);
  for (std::uint16_t s : OpenWithShortcuts()) shortcut_->addItem(ShortcutText(s), s);
  form->addRow(QStringLiteral("Shortcut:"), shortcut_);
  layout->addLayout(form);

  panels_ = new QStackedWidget(this);
  auto* simple = new QWidget;
  auto* simpleGrid = new QFormLayout(simple);
  simpleGrid->addRow(new QLabel(QStringLiteral("Command line can include these parameters:")));
  simpleGrid->addRow(QStringLiteral("%f"), new QLabel(QStringLiteral("filename (clicked over)")));
  simpleGrid->addRow(QStringLiteral("%l"), new QLabel(QStringLiteral("current line number (when in viewer)")));
  auto* both =
      new QLabel(QStringLiteral("(To pass both left and right filenames to application, specify %f and/or %l twice)"));
  both->setWordWrap(true);
  simpleGrid->addRow(both);
  panels_->addWidget(simple);

  auto* advanced = new QWidget;
  auto* advancedForm = new QFormLayout(advanced);
  workingDir_ = new QComboBox(advanced);
  workingDir_->setEditable(true);
  // The box stays editable, so any folder text may be typed besides these two entries.
  workingDir_->addItems({kParentFolder, kBaseFolder});
  auto* browseFolder = new QToolButton(advanced);
  browseFolder->setText(QStringLiteral("..."));
  browseFolder->setToolTip(QStringLiteral("Browse for Working Directory"));
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(workingDir_, 1);
  folderRow->addWidget(browseFolder);
  advancedForm->addRow(QStringLiteral("Working Directory:"), folderRow);
  files_ = new QCheckBox(QStringLiteral("Files"), advanced);
  folders_ = new QCheckBox(QStringLiteral("Folders"), advanced);
  auto* accepts = new QHBoxLayout;
  accepts->addWidget(files_);
  accepts->addWidget(folders_);
  accepts->addStretch();
  advancedForm->addRow(QStringLiteral("Accepts:"), accepts);
  delimiter_ = new QLineEdit(advanced);
  // At most two characters.
  delimiter_->setMaxLength(2);
  delimiter_->setMaximumWidth(40);
  advancedForm->addRow(QStringLiteral("Path Delimiter:"), delimiter_);
  auto* options = new QVBoxLayout;
  refresh_ = new QCheckBox(QStringLiteral("Refresh when finished"), advanced);
  multiple_ = new QCheckBox(QStringLiteral("Multiple instances"), advanced);
  wait_ = new QCheckBox(QStringLiteral("Wait for previous instance to finish"), advanced);
  options->addWidget(refresh_);
  options->addWidget(multiple_);
  options->addWidget(wait_);
  advancedForm->addRow(QStringLiteral("Options:"), options);
  panels_->addWidget(advanced);
  layout->addWidget(panels_);

  auto* buttons = new QHBoxLayout;
  advanced_ = new QPushButton(QStringLiteral("&Advanced"), this);
  advanced_->setCheckable(true);
  // Not an auto-default button, so Enter still reaches OK while Advanced has focus.
  advanced_->setAutoDefault(false);
  buttons->addWidget(advanced_);
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  help->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic("Configure_Open_With_applic.html"); });
  // Page 0 is the simple help text and page 1 the advanced fields.
  connect(advanced_, &QPushButton::toggled, this, [this](bool on) { panels_->setCurrentIndex(on ? 1 : 0); });
  // Wait is only enabled while Multiple instances is ticked.
  connect(multiple_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(browse, &QToolButton::clicked, this, [this] { BrowseApplication(); });
  connect(browseFolder, &QToolButton::clicked, this, [this] { BrowseFolder(); });

  // Showing: every control from the entry.
  description_->setText(Q(rec.Description));
  commandLine_->setText(Q(rec.CommandLine));
  const int shortcutIndex = shortcut_->findData(rec.ShortCut);
  // A code not in the list falls back to "(none)", and OK then stores 0.
  shortcut_->setCurrentIndex(shortcutIndex < 0 ? 0 : shortcutIndex);
  workingDir_->setEditText(Q(rec.WorkingDir));
  // Bit 1 of Accepts means files and bit 2 means folders.
  files_->setChecked(rec.Accepts & 1);
  folders_->setChecked(rec.Accepts & 2);
  delimiter_->setText(Q(rec.PathDelimiter));
  refresh_->setChecked(rec.RefreshWhenFinished);
  multiple_->setChecked(rec.MultipleInstances);
  wait_->setChecked(rec.WaitForPrevious);
  // Any setting away from its default opens on the advanced page. Accepts 1 with everything else
  // empty or off opens on the simple page; Accepts 3 opens on the advanced page.
  const bool advancedSet = !rec.WorkingDir.empty() || !rec.PathDelimiter.empty() || rec.RefreshWhenFinished ||
                           rec.MultipleInstances || rec.WaitForPrevious || rec.Accepts != 1;
  advanced_->setChecked(advancedSet);
  // Set directly as well, because setChecked(false) on an unchecked button emits no toggled
  // signal.
  panels_->setCurrentIndex(advancedSet ? 1 : 0);
  UpdateEnabled();
}

// True when the advanced page is the visible one.
bool TOpenWithDlg::AdvancedShown() const { return panels_->currentIndex() == 1; }

// Called once at the end of the constructor and then on every toggle of Multiple instances.
void TOpenWithDlg::UpdateEnabled() { wait_->setEnabled(multiple_->isChecked()); }

void TOpenWithDlg::BrowseApplication() {
  const QString text = commandLine_->text().trimmed();
  const QFileInfo info(text);
  // Starts the file dialog at the field's text when it names an existing file, as an absolute
  // path; otherwise it starts at the raw text.
  const QString start = info.isFile() ? info.absoluteFilePath() : text;
  const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Browse for Application"), start,
                                                      QStringLiteral("Executable Files (*)"));
  // Cancel returns an empty string and leaves the command line as it was.
  if (!chosen.isEmpty()) commandLine_->setText(chosen);
}

void TOpenWithDlg::BrowseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Browse for Working Directory"),
                                                           workingDir_->currentText());
  // Cancel leaves the folder text unchanged.
  if (!chosen.isEmpty()) workingDir_->setEditText(chosen);
}

void TOpenWithDlg::accept() {
  // Every text field is trimmed before it is stored.
  rec_.Description = description_->text().trimmed().toStdString();
  rec_.CommandLine = commandLine_->text().trimmed().toStdString();
  rec_.WorkingDir = workingDir_->currentText().trimmed().toStdString();
  rec_.PathDelimiter = delimiter_->text().trimmed().toStdString();
  rec_.RefreshWhenFinished = refresh_->isChecked();
  rec_.MultipleInstances = multiple_->isChecked();
  // Wait is stored only while Multiple instances is ticked, so a hidden tick is dropped.
  rec_.WaitForPrevious = wait_->isEnabled() && wait_->isChecked();
  // Files gives 1 and Folders gives 2; both give 3 and neither gives 0.
  rec_.Accepts = static_cast<std::uint8_t>((files_->isChecked() ? 1 : 0) + (folders_->isChecked() ? 2 : 0));
  rec_.ShortCut = static_cast<std::uint16_t>(shortcut_->currentData().toUInt());
  QDialog::accept();
}

}  // namespace xr
