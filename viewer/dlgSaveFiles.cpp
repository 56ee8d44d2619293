/*
 * Builds the viewer's save dialogs. TSaveFilesDialog reads a TSaveFilesSetup once, in its
 * constructor, to hide, disable and preselect each side's radio buttons. After exec, Answer turns
 * the checked buttons back into a TSaveFilesAnswer. TXRSaveDialog forces Qt's own file dialog so
 * it can add a panel widget to that dialog's layout, and TSaveAsDialog fills the panel with a
 * line-end box and an encoding box. Call Prepare before each exec to set the title, folder, name,
 * filters and panel choices; ChosenFile, LineEnd and CodePage read the outcome afterwards.
 */
#include "viewer/dlgSaveFiles.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "platform/xrExceptions.h"
#include "platform/xrUi.h"
#include "text/textCodePages.h"

namespace xr {

// --- Save Files -----------------------------------------------------------------

TSaveFilesDialog::TSaveFilesDialog(const TSaveFilesSetup& setup, QWidget* parent) : QDialog(parent), setup_(setup) {
  setWindowTitle("Save Files");
  setObjectName("SaveFiles");
  auto* icon = new QLabel(this);
  // The icon is sized by the style's message-box metric, so it matches the warning icon of an
  // ordinary message box.
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);

  auto* groups = new QVBoxLayout;
  for (TSide side : kSides) {
    // SideIndex gives the slot, 0 or 1, that the four per-side arrays share; Answer walks the same
    // two slots directly.
    const int i = SideIndex(side);
    auto* group = new QGroupBox(side == TSide::Left ? "Left File" : "Right File", this);
    group->setObjectName(side == TSide::Left ? "LeftFile" : "RightFile");
    auto* layout = new QVBoxLayout(group);
    // The button group makes the three radios exclusive within one side. It is parented to the
    // group box, so it is deleted with it.
    auto* buttons = new QButtonGroup(group);
    save_[i] = new QRadioButton("Save changes", group);
    saveAs_[i] = new QRadioButton("Save changes as...", group);
    discard_[i] = new QRadioButton("Discard changes", group);
    for (QRadioButton* item : {save_[i], saveAs_[i], discard_[i]}) {
      buttons->addButton(item);
      layout->addWidget(item);
    }
    const bool save = setup.SaveAllowed[i];
    const bool saveAs = setup.SaveAsAllowed[i];
    // At most one save item is hidden. Save As hides whenever it is not allowed; plain Save hides
    // only when Save As is allowed and Save is not. With neither allowed, Save stays visible, but
    // the disabled group below makes it unusable.
    if (!saveAs) {
      saveAs_[i]->hide();
    } else if (!save) {
      save_[i]->hide();
    }
    // Preselection order: a disabled group gets no check. A preselected, allowed Save As wins
    // next. An unedited side defaults to Discard. An edited side gets Save, or Save As when plain
    // saving is not allowed. Example: Edited true, SaveAllowed false, SaveAsAllowed true, not
    // preselected: the last branch checks Save As.
    if (!save && !saveAs) {
      group->setEnabled(false);  // nothing chosen
    } else if (setup.SaveAsPreselected[i] && saveAs) {
      saveAs_[i]->setChecked(true);
    } else if (!setup.Edited[i]) {
      discard_[i]->setChecked(true);
    } else {
      (save ? save_[i] : saveAs_[i])->setChecked(true);
    }
    groups_[i] = group;
    groups->addWidget(group);
  }

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Discard All exists only when the set-up is for closing. It calls accept, so exec reports
  // Accepted just as for OK. The caller tells the two apart only through Answer, which sees
  // discardedAll_ already set.
  if (setup.Closing) {
    discardAll_ = box->addButton("&Discard All", QDialogButtonBox::DestructiveRole);
    connect(discardAll_, &QPushButton::clicked, this, [this] {
      discardedAll_ = true;
      accept();
    });
  }

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(groups, 1);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(top);
  outer->addWidget(box);
  setMinimumWidth(300);
}

void TSaveFilesDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The beep sounds each time the dialog is shown, after Qt's own show handling has run.
  Ui().Beep();
}

TSaveFilesAnswer TSaveFilesDialog::Answer() const {
  TSaveFilesAnswer answer;
  // After Discard All the answer stays default-constructed, whatever the radios show.
  if (discardedAll_) return answer;
  for (int i : {0, 1}) {
    // A disabled group has nothing checked, and a discarded side needs no save. Both keep the
    // answer's defaults for that slot.
    if (!groups_[i]->isEnabled() || discard_[i]->isChecked()) continue;
    // Save is true for both save items, so a caller that tests only Save still saves the side.
    // SaveAs then says whether a new name is wanted.
    answer.Save[i] = save_[i]->isChecked() || saveAs_[i]->isChecked();
    answer.SaveAs[i] = setup_.SaveAsAllowed[i] && saveAs_[i]->isChecked();
  }
  return answer;
}

// --- the save dialog with a panel ---------------------------------------------

TXRSaveDialog::TXRSaveDialog(QWidget* parent, int kind) : QFileDialog(parent), kind_(kind) {
  // The kind is checked before any widget is made, so a bad kind leaves no panel behind.
  if (kind != 2 && kind != 4) throw EXRException("Invalid property value");
  // Only Qt's own dialog has a widget layout that the panel can join. A native one has no such
  // layout.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  panel_ = new QWidget(this);
  panel_->setObjectName("SavePanel");
  // For kind 2 the panel takes a new row under all existing rows, spanning every column. For kind
  // 4 it takes a new column right of all columns, spanning every row. Any other layout simply gets
  // the panel appended.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    if (kind == 2) {
      grid->addWidget(panel_, grid->rowCount(), 0, 1, grid->columnCount());
    } else {
      grid->addWidget(panel_, 0, grid->columnCount(), grid->rowCount(), 1);
    }
  } else if (layout() != nullptr) {
    layout()->addWidget(panel_);
  }
}

// --- Save As ------------------------------------------------------------------

TSaveAsDialog::TSaveAsDialog(QWidget* parent) : TXRSaveDialog(parent, 2) {
  setObjectName("SaveAs");
  auto* form = new QFormLayout(Panel());
  form->setContentsMargins(0, 0, 0, 0);
  format_ = new QComboBox(Panel());
  format_->setObjectName("FileFormat");
  const char* formats[] = {"No change", "Windows/DOS", "Unix", "Macintosh"};
  // Each item's data is its own index, 0 to 3. Prepare finds the item by that value, and LineEnd
  // hands it back.
  for (int value = 0; value < 4; ++value) format_->addItem(formats[value], value);
  encoding_ = new QComboBox(Panel());
  encoding_->setObjectName("Encoding");
  for (const TCodePageItem& item : CodePageList()) {
    // A list entry with code page 0 and the text " " becomes a separator. Separators carry no
    // data, so findData in Prepare can never select one.
    if (item.CodePage == 0 && item.Text == " ") {
      encoding_->insertSeparator(encoding_->count());
      continue;
    }
    encoding_->addItem(QString::fromStdString(item.Text), item.CodePage);
  }
  form->addRow("File format:", format_);
  form->addRow("Encoding:", encoding_);
}

void TSaveAsDialog::Prepare(TSide side, const std::string& target, bool locked, int lineEnd, int codePage,
                            int otherCodePage) {
  setWindowTitle(side == TSide::Left ? "Save Left Side As" : "Save Right Side As");
  // A line end with no matching item falls back to index 0, "No change".
  const int format = format_->findData(lineEnd);
  format_->setCurrentIndex(format >= 0 ? format : 0);
  // A side whose code page is 65535 takes the other side's. If that is 65535 too, 1200 is looked
  // up instead. A page missing from the list selects the first entry.
  int page = codePage != 65535 ? codePage : otherCodePage;
  if (page == 65535) page = 1200;
  const int encoding = encoding_->findData(page);
  encoding_->setCurrentIndex(encoding >= 0 ? encoding : 0);

  const QString path = QString::fromStdString(target);
  const QFileInfo info(path);
  // An empty or relative target leaves the dialog in whatever folder it already shows.
  if (!target.empty() && info.isAbsolute()) {
    // The nearest folder on the way up that exists.
    QDir folder = info.absoluteDir();
    while (!folder.exists() && folder.cdUp()) {
    }
    if (folder.exists()) setDirectory(folder);
  }
  // A locked side proposes no name, so the user has to type one.
  selectFile(locked ? QString() : info.fileName());
  QStringList filters;
  const QString extension = info.suffix();
  if (!extension.isEmpty()) {
    // The caption in capitals; the pattern keeps the name's own letter case,
    // since the dialog gives a typed name the chosen filter's extension and
    // "notes.TXT" is another file than "notes.txt" here.
    filters << QString("%1 files (*.%2)").arg(extension.toUpper(), extension);
  }
  // "*" rather than "*.*": here a name without a dot is a file too.
  filters << "All files (*)";
  setNameFilters(filters);
  // The first filter is the extension filter when the target has an extension, otherwise "All
  // files (*)".
  selectNameFilter(filters.front());
}

std::string TSaveAsDialog::ChosenFile() const {
  const QStringList files = selectedFiles();
  // encodeName gives the path in the local file-name encoding. The result is empty when nothing
  // was selected.
  return files.isEmpty() ? std::string() : QFile::encodeName(files.front()).toStdString();
}

int TSaveAsDialog::LineEnd() const { return format_->currentData().toInt(); }
int TSaveAsDialog::CodePage() const { return encoding_->currentData().toInt(); }

}  // namespace xr
