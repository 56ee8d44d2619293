// The rules editor and its criteria and weight dialogs, driven as a person
// would: through the editor hook that TFreeForm1Rules::Edit calls, with the
// modal dialogs answered from a timer.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/ruleParams.h"
#include "viewer/dlgCommon.h"
#include "viewer/dlgCriteria.h"
#include "viewer/dlgRules.h"
#include "viewer/dlgWeight.h"
#include "viewer/uiListTable.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

// The rule set's settings in their stored form.
std::vector<std::uint8_t> Stored(const TRules& rules) {
  TParameterList list;
  rules.SaveParameters(list);
  TMemoryStream stream;
  list.SaveToStream(stream);
  return stream.Bytes();
}

// Loads the default rule sets into a fresh manager on every call and copies entry `index` into a
// new rule set, so each caller gets its own copy to change. `index` must be below
// `BuiltInCount()`.
std::unique_ptr<TFreeForm1Rules> BuiltIn(int index) {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  manager.Items(index).AssignTo(*rules);
  return rules;
}

// Parses the same default bytes again. The data functions use this count to add one row per
// built-in rule set.
int BuiltInCount() {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  return manager.Count();
}

template <typename T>
T* Child(QWidget& dialog, const char* name) {
  // Looks the control up by object name. A miss stops the whole run with qFatal instead of
  // returning null, so callers can use the pointer straight away.
  T* child = dialog.findChild<T*>(name);
  if (child == nullptr) qFatal("no control %s", name);
  return child;
}

QPushButton* ButtonCaptioned(QWidget& dialog, const QString& caption) {
  // Compares the caption exactly and returns the first button that matches. The tests use this for
  // the dialog buttons "OK", "Cancel" and "Help".
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == caption) return button;
  qFatal("no button %s", qPrintable(caption));
}

// Acts on modal dialogs as they come up: each step waits for a modal dialog
// whose title begins with its text and that is not the one the last step
// acted on. The action runs from the event loop, so it may open dialogs of
// its own.
class TModalDriver : public QObject {
 public:
  // Title is matched as a prefix of the dialog's window title. Act receives the dialog that
  // matched.
  struct TStep {
    QString Title;
    std::function<void(QWidget&)> Act;
  };

  // Polling starts at construction, every 5 ms. The driver must therefore exist before the call
  // that opens the modal dialog, whose own event loop then fires this timer.
  explicit TModalDriver(std::vector<TStep> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }
  // Counts steps handed off, not steps finished: next_ moves on before the step's action runs.
  bool Finished() const { return next_ == steps_.size(); }

 private:
  void Poll() {
    // `dialog` is the widget currently on top of the modal stack, or null when none is open.
    QWidget* dialog = QApplication::activeModalWidget();
    // Forgets the last dialog once another modal widget is on top. The same dialog can then match
    // again after a nested dialog closes. Example: the editor matches step 1, the criteria dialog
    // clears acted_ and matches step 2, and the editor on top again matches step 3.
    if (dialog != acted_.data()) acted_.clear();
    // Waits while all steps are done, no modal dialog is open, it is not shown yet, or it was
    // already acted on.
    if (next_ == steps_.size() || dialog == nullptr || !dialog->isVisible() || dialog == acted_.data()) return;
    // A dialog whose title does not match is not skipped. The driver keeps waiting with the same
    // step until a matching one is on top.
    if (!dialog->windowTitle().startsWith(steps_[next_].Title)) return;
    acted_ = dialog;
    // The action is copied out before next_ advances, because the step vector entry is not touched
    // again once the action is queued.
    auto act = steps_[next_++].Act;
    QPointer<QWidget> target = dialog;
    // Queued with the dialog as context, so Poll returns before the action runs. If the dialog is
    // destroyed first, the call is dropped, and the QPointer check covers it as well. An action
    // that opens a nested modal dialog blocks in that dialog's loop, where this timer keeps
    // polling for the next step.
    QTimer::singleShot(0, dialog, [target, act] {
      if (target) act(*target);
    });
  }

  // A member, so destroying the driver stops the polling.
  QTimer timer_;
  std::vector<TStep> steps_;
  // Index of the step waiting for its dialog.
  std::size_t next_ = 0;
  // The dialog the last step acted on. The QPointer turns null if that widget is deleted.
  QPointer<QWidget> acted_;
};

class TRulesEditorTest : public QObject {
  Q_OBJECT

 private:
  // Points into the scripted UI installed by init. The global UI owns it, and it is only valid
  // between init and cleanup.
  TScriptedUi* ui_ = nullptr;
  // The UI that was installed before this test, put back in cleanup.
  std::unique_ptr<TUi> previous_;
  // Scratch directory for the input files that Important writes, removed in cleanupTestCase.
  fs::path dir_;

  // The lines' important text as the rule set reads them from a file.
  std::vector<std::u16string> Important(TFreeForm1Rules& rules, const std::string& bytes) {
    // Each call overwrites the same file, so only the latest input is read.
    const fs::path path = dir_ / "input.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    TEntryRef entry = EntryFactory().FindEntry(path.string());
    // BeginLoad must come before the ReadLine loop, and EndLoad after it.
    rules.BeginLoad(*entry, false);
    std::vector<std::u16string> lines;
    TLineRecordPtr record;
    // Outputs of ReadLine that these tests do not check.
    int maxWidth = 0, weight = 0;
    std::uint32_t hash = 0;
    // Reads until ReadLine returns false. Each record adds its important text, taken as pointer
    // plus length, so an empty important part still yields an empty line.
    while (rules.ReadLine(record, maxWidth, weight, hash, true))
      lines.emplace_back(record->Important(), record->ImportantLength);
    rules.EndLoad();
    return lines;
  }

  static void Leave(QWidget* field) {
    // A synthetic focus-out sent straight to the field runs its on-leave handling without a real
    // focus change, which a headless run may not give.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
  }

 private slots:
  void initTestCase() {
    // Installs once for all tests; cleanupTestCase clears the editor hook again.
    InstallRulesEditor();
    dir_ = fs::temp_directory_path() / "xr-rules-editor";
    fs::create_directories(dir_);
  }
  void cleanupTestCase() {
    TFreeForm1Rules::SetEditorHook({});
    fs::remove_all(dir_);
  }
  void init() {
    // A fresh scripted UI per test, so the beeps, error boxes and message dialogs it records start
    // empty for each test.
    auto ui = std::make_unique<TScriptedUi>();
    ui_ = ui.get();
    previous_ = SetUi(std::move(ui));
  }
  void cleanup() {
    // ui_ dangles from here on. Any help handler a test installed is cleared as well.
    SetUi(std::move(previous_));
    SetHelpTopicHandler({});
  }

  // Opening a rule set and pressing OK stores what was there, byte for byte.
  void openAndOkChangesNothing_data() {
    QTest::addColumn<int>("builtIn");
    // Negative rows build their own rule set in the test function. Non-negative rows index the
    // built-in rule sets.
    QTest::newRow("Speed 0") << -1;
    QTest::newRow("mixed classifier order, weights, external conversion") << -2;
    for (int i = 0; i < BuiltInCount(); ++i) QTest::newRow(BuiltIn(i)->GetName().c_str()) << i;
  }
  void openAndOkChangesNothing() {
    QFETCH(int, builtIn);
    std::unique_ptr<TFreeForm1Rules> rules;
    if (builtIn >= 0) {
      rules = BuiltIn(builtIn);
    } else {
      rules = std::make_unique<TFreeForm1Rules>();
      rules->SetName("Plain");
      rules->SetFileTypes("*.log");
      // Skew 30 with closeness off is what row -1 checks to be stored as Speed 0. A missing Speed
      // value makes the check compare -1 and fail.
      rules->Skew = 30;
      rules->Closeness = false;
      QCOMPARE(rules->GetSkew(), 30);
      if (builtIn == -2) {
        // Row -2 replaces the plain set with built-in 0 and then changes nearly every setting in
        // it.
        rules = BuiltIn(0);
        rules->Classifiers.front()->Importance = imImportant;  // now "+", before the "-" ones
        auto weight = std::make_unique<TWeightClassification>();
        weight->SetExpression(u"^\\s*}~");
        weight->Weight = 7;
        rules->Weights.push_back(std::move(weight));
        rules->Conversion = cvExternal;
        rules->LoadCommand = "conv %1 %2";
        rules->SaveCommand = "back %1 %2";
        rules->ConvertedReadOnly = false;
        rules->TabWidth = 0;
        rules->CompareLineEnds = true;
        rules->LineEndsUnimportant = true;
        rules->LineAlign = 1;
        rules->CharAlign = 2;
        rules->Skew = 12345;  // above what the editor takes as a new value
        rules->CodePage = 65535;
      }
    }
    // Name and file types are compared on their own after Edit, besides the stored bytes.
    const auto before = Stored(*rules);
    const std::string name = rules->GetName(), types = rules->GetFileTypes();
    if (builtIn == -1) {
      TParameterList list;
      rules->SaveParameters(list);
      QCOMPARE(list.IndexOf("Speed") >= 0 ? list.GetInteger("Speed") : -1, 0);
    }

    // The title carries the rule set's name, so the driver only answers the editor opened for this
    // set.
    TModalDriver driver({{"File Comparison Rules - " + QString::fromStdString(name),
                          [](QWidget& dialog) { ButtonCaptioned(dialog, "OK")->click(); }}});
    // Blocks in the editor's modal loop until the driver clicks OK; Edit then returns true.
    QVERIFY(rules->Edit());
    QVERIFY(driver.Finished());
    QCOMPARE(Stored(*rules), before);
    QCOMPARE(rules->GetName(), name);
    QCOMPARE(rules->GetFileTypes(), types);
    // An accepted dialog sets Version to "###". The refused-field test checks that it stays empty
    // when OK is refused.
    QCOMPARE(rules->Version, std::string("###"));
    QVERIFY(ui_->Beeps().empty());
  }

  // Everything changed in the dialog is dropped by Cancel, the classifiers
  // and weight rules included.
  void cancelLeavesTheRuleSetAlone() {
    auto rules = BuiltIn(0);
    auto weight = std::make_unique<TWeightClassification>();
    weight->SetExpression(u"^#");
    rules->Weights.push_back(std::move(weight));
    const auto before = Stored(*rules);
    QVERIFY(!rules->Classifiers.empty());

    // Built directly rather than through Edit, so the test drives the controls without a modal
    // loop.
    TFreeForm1Properties dialog(*rules);
    dialog.show();
    Child<QLineEdit>(dialog, "Name")->setText("Other");
    Child<QLineEdit>(dialog, "TabStops")->setText("3");
    Child<QCheckBox>(dialog, "IgnoreCase")->toggle();
    Child<QSlider>(dialog, "Slider")->setValue(9);
    Child<QRadioButton>(dialog, "ConvNone")->setChecked(true);
    auto* list = Child<QListWidget>(dialog, "UnimportantList");
    list->setCurrentRow(0);
    Child<QPushButton>(dialog, "UnimportantDelete")->click();
    auto* weights = Child<TListTable>(dialog, "Weights");
    weights->SetItemIndex(0);
    Child<QPushButton>(dialog, "WeightDelete")->click();
    // The row is gone from the dialog's table, yet the stored bytes below still match.
    QCOMPARE(weights->Count(), 0);
    QCOMPARE(Stored(*rules), before);  // nothing reaches the rule set before OK

    ButtonCaptioned(dialog, "Cancel")->click();
    // Cancel leaves the result Rejected and the stored settings as before.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Stored(*rules), before);
    QCOMPARE(rules->GetName(), std::string("C/C++ Source"));
  }

  // A field that is refused on OK keeps the dialog open on its page, and
  // nothing of the rule set changes, also settings stored before it.
  void refusedFieldsStoreNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("beeps");
    QTest::newRow("empty name") << "Name"
                                << ""
                                << "Rules must have a non-empty name" << 0 << true;
    QTest::newRow("blank name") << "Name"
                                << "  "
                                << "Rules must have a non-empty name" << 0 << true;
    QTest::newRow("tab stops") << "TabStops"
                               << "abc"
                               << "'abc' is not a valid integer value" << 0 << false;
    QTest::newRow("no tab stops") << "TabStops"
                                  << "0"
                                  << "Tab stops must be greater than zero" << 0 << false;
    QTest::newRow("line length") << "MaxLineLength"
                                 << "4k"
                                 << "'4k' is not a valid integer value" << 0 << false;
    QTest::newRow("no line length") << "MaxLineLength"
                                    << "0"
                                    << "The maximum line length must be from 1 to 8192 characters" << 0 << false;
    QTest::newRow("huge skew") << "Skew"
                               << "20000"
                               << "A skew tolerance of 20000 would need an alignment table of 381 MB. Enter a skew "
                                  "tolerance of 8000 or less."
                               << 2 << false;
  }
  void refusedFieldsStoreNothing() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(bool, beeps);
    auto rules = BuiltIn(0);
    const auto before = Stored(*rules);
    const std::string types = rules->GetFileTypes();
    TFreeForm1Properties dialog(*rules);
    dialog.show();
    // Changes on every page, before and after the refused field.
    Child<QLineEdit>(dialog, "FileTypes")->setText("*.zz");
    Child<QCheckBox>(dialog, "IgnoreCase")->toggle();
    Child<QRadioButton>(dialog, "ConvNone")->setChecked(true);
    Child<QRadioButton>(dialog, "TabsAndSpaces")->setChecked(true);
    dialog.Pages()->setCurrentIndex(3);
    // Skew is a spin box; the other fields are line edits found by the row's name.
    if (field == "Skew") {
      Child<QSpinBox>(dialog, "Skew")->setValue(value.toInt());
    } else {
      Child<QLineEdit>(dialog, field.toLatin1().constData())->setText(value);
    }

    ButtonCaptioned(dialog, "OK")->click();
    // A refused OK neither closes nor accepts the dialog.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Stored(*rules), before);
    QCOMPARE(rules->GetFileTypes(), types);
    QCOMPARE(rules->Version, std::string());
    // Error boxes and message dialogs are gathered together; exactly one message of either kind is
    // allowed.
    QStringList shown;
    for (const std::string& text : ui_->ErrorBoxes()) shown << QString::fromStdString(text);
    for (const auto& asked : ui_->Dialogs()) shown << QString::fromStdString(asked.Text);
    QCOMPARE(shown, QStringList{message});
    // Only the name rows expect a beep.
    QCOMPARE(!ui_->Beeps().empty(), beeps);
    QCOMPARE(dialog.Pages()->currentIndex(), page);
    // A spin box passes its focus on to its own line edit.
    QWidget* focus = dialog.focusWidget();
    QVERIFY(focus != nullptr);
    // The spin box case is met by its inner line edit, whose parent is the spin box.
    QVERIFY(focus->objectName() == field || focus->parentWidget()->objectName() == field);
  }

  // A skew tolerance above what the editor takes is kept when it was there.
  void aStoredLargeSkewSurvivesOk() {
    auto rules = BuiltIn(0);
    // Above the 8000 that the editor refuses as a new value.
    rules->Skew = 30000;
    TFreeForm1Properties dialog(*rules);
    // The spin box's range admits the stored value, so opening does not clip it.
    QCOMPARE(Child<QSpinBox>(dialog, "Skew")->value(), 30000);
    // accept is called directly, without showing the dialog or clicking OK.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(rules->Skew, 30000);
  }

  void sliderAndAlignmentBoxes() {
    TFreeForm1Rules rules;
    rules.SetName("r");
    rules.Skew = 30;
    rules.Closeness = false;
    rules.NoAlignMismatches = true;
    TFreeForm1Properties dialog(rules);
    auto* slider = Child<QSlider>(dialog, "Slider");
    auto* skew = Child<QSpinBox>(dialog, "Skew");
    auto* closeness = Child<QCheckBox>(dialog, "Closeness");
    auto* noAlign = Child<QCheckBox>(dialog, "NoAlignMismatches");
    // Opening keeps skew 30 instead of snapping it to a slider position.
    QCOMPARE(skew->value(), 30);  // opening moved nothing
    QVERIFY(!closeness->isChecked());
    QVERIFY(noAlign->isChecked());

    // Position 6 gives skew 2400 and turns closeness on, and closeness and NoAlignMismatches clear
    // each other. The slider rows fit 400 skew per step: 3 gives 1200 and 6 gives 2400.
    slider->setValue(6);
    QCOMPARE(skew->value(), 2400);
    QVERIFY(closeness->isChecked());
    QVERIFY(!noAlign->isChecked());
    noAlign->setChecked(true);
    QVERIFY(!closeness->isChecked());
    closeness->setChecked(true);
    QVERIFY(!noAlign->isChecked());
    slider->setValue(3);
    QCOMPARE(skew->value(), 1200);
    QVERIFY(!closeness->isChecked());

    Child<QRadioButton>(dialog, "AlternateMethod")->setChecked(true);
    // The alternate method disables the slider, the skew box and the closeness box.
    QVERIFY(!slider->isEnabled() && !skew->isEnabled() && !closeness->isEnabled());
    Child<QRadioButton>(dialog, "StandardMethod")->setChecked(true);
    slider->setValue(6);
    dialog.accept();
    // Accept stores what the last slider move set: 2400 with closeness on.
    QCOMPARE(rules.Skew, 2400);
    QVERIFY(rules.Closeness);
    QVERIFY(!rules.NoAlignMismatches);
  }

  void openingPlacesTheSlider_data() {
    QTest::addColumn<int>("skew");
    QTest::addColumn<bool>("closeness");
    QTest::addColumn<int>("position");
    QTest::newRow("Speed 6") << 2400 << true << 6;
    QTest::newRow("Speed 3") << 1200 << false << 3;
    // Skew 30 is below any slider value and places the slider at 2. Skew 2000 matches position 5.
    // A closeness that disagrees with position 6 places the slider at 5.
    QTest::newRow("Speed 0, below the slider") << 30 << false << 2;
    QTest::newRow("no Speed value") << 2000 << false << 5;
    QTest::newRow("closeness disagrees") << 2400 << false << 5;
  }
  void openingPlacesTheSlider() {
    QFETCH(int, skew);
    QFETCH(bool, closeness);
    QFETCH(int, position);
    TFreeForm1Rules rules;
    rules.Skew = skew;
    rules.Closeness = closeness;
    TFreeForm1Properties dialog(rules);
    QCOMPARE(Child<QSlider>(dialog, "Slider")->value(), position);
    QCOMPARE(Child<QSpinBox>(dialog, "Skew")->value(), skew);
  }

  void lineLengthIsCorrectedOnLeaving() {
    TFreeForm1Rules rules;
    rules.SetName("r");
    TFreeForm1Properties dialog(rules);
    auto* length = Child<QLineEdit>(dialog, "MaxLineLength");
    // A new rule set shows 4096.
    QCOMPARE(length->text(), QString("4096"));
    length->setText("8192");
    Leave(length);
    QCOMPARE(length->text(), QString("8192"));
    QVERIFY(ui_->Beeps().empty());
    length->setText("9000");
    // 9000 is cut back to 8192 with one beep, while 8192 itself passes without one. Zero is
    // refused with a message instead, as the refused-field rows show.
    Leave(length);
    QCOMPARE(length->text(), QString("8192"));
    QCOMPARE(ui_->Beeps().size(), std::size_t{1});

    // OK without leaving the field corrects it the same way.
    length->setText("100000");
    // Accept applies the same cut: a second beep, and 8192 stored.
    dialog.accept();
    QCOMPARE(ui_->Beeps().size(), std::size_t{2});
    QCOMPARE(rules.MaxLineLength, 8192);
  }

  void tabStopsAndLineEndsDependOnTheirBoxes() {
    TFreeForm1Rules rules;
    rules.SetName("t");
    rules.TabWidth = 0;
    TFreeForm1Properties dialog(rules);
    auto* tabs = Child<QLineEdit>(dialog, "TabStops");
    // A tab width of 0 still shows 8, with the field disabled until spaces are chosen.
    QCOMPARE(tabs->text(), QString("8"));
    QVERIFY(!tabs->isEnabled());
    Child<QRadioButton>(dialog, "TabsAndSpaces")->setChecked(true);
    QVERIFY(tabs->isEnabled());
    tabs->setText("4");
    auto* lineEnds = Child<QCheckBox>(dialog, "LineEndsUnimportant");
    QVERIFY(!lineEnds->isEnabled());
    // The box is checked while still disabled, and checking CompareLineEnds then enables it. Both
    // reach the rule set on accept.
    lineEnds->setChecked(true);
    Child<QCheckBox>(dialog, "CompareLineEnds")->setChecked(true);
    QVERIFY(lineEnds->isEnabled());
    dialog.accept();
    QCOMPARE(rules.TabWidth, 4);
    QVERIFY(rules.CompareLineEnds && rules.LineEndsUnimportant);
    QCOMPARE(rules.Version, std::string("###"));
  }

  // A classifier added through the editor and its criteria dialog changes
  // how the rule set reads the file.
  void anEditChangesTheClassification() {
    TFreeForm1Rules rules;
    rules.SetName("Plain");
    // Before the edit, the whole line is important text.
    QCOMPARE(Important(rules, "a // b\n"), std::vector<std::u16string>{u"a // b"});

    QString criteriaTitle;
    TModalDriver driver({
        {"File Comparison Rules - Plain",
         [](QWidget& editor) { Child<QPushButton>(editor, "UnimportantNew")->click(); }},
        {"Unimportant Text",
         [&criteriaTitle](QWidget& criteria) {
           criteriaTitle = criteria.windowTitle();
           Child<QLineEdit>(criteria, "StartText")->setText("//");
           // With only a start text and no end, OK stays disabled until DelimStopAtEnd is checked.
           QVERIFY(!ButtonCaptioned(criteria, "OK")->isEnabled());
           Child<QCheckBox>(criteria, "DelimStopAtEnd")->setChecked(true);
           ButtonCaptioned(criteria, "OK")->click();
         }},
        {"File Comparison Rules - Plain",
         [](QWidget& editor) {
           QCOMPARE(Child<QListWidget>(editor, "UnimportantList")->count(), 1);
           QCOMPARE(Child<QListWidget>(editor, "UnimportantList")->item(0)->text(),
                    QString("Text from // to end of line"));
           ButtonCaptioned(editor, "OK")->click();
         }},
    });
    QVERIFY(rules.Edit());
    QVERIFY(driver.Finished());
    // Opened from the unimportant list, the criteria dialog is titled "Unimportant Text".
    QCOMPARE(criteriaTitle, QString("Unimportant Text"));
    QCOMPARE(rules.Classifiers.size(), std::size_t{1});
    QCOMPARE(rules.Classifiers[0]->Importance, imUnimportant);
    // After the edit, everything from "//" to the end of the line is dropped from the important
    // text.
    QCOMPARE(Important(rules, "a // b\n"), std::vector<std::u16string>{u"a "});
  }

  // Editing keeps a classifier's place among the others; one list's
  // selection clears the other's.
  void classifierListsEditInPlace() {
    auto rules = BuiltIn(0);
    const std::size_t count = rules->Classifiers.size();
    // At least two classifiers are needed so that keeping the first one's place means something.
    QVERIFY(count >= 2);
    TFreeForm1Properties dialog(*rules);
    auto* unimportant = Child<QListWidget>(dialog, "UnimportantList");
    auto* important = Child<QListWidget>(dialog, "ImportantList");
    // Edit buttons stay disabled until a row of their list is selected.
    QVERIFY(!Child<QPushButton>(dialog, "UnimportantEdit")->isEnabled());
    important->setCurrentRow(0);
    QVERIFY(Child<QPushButton>(dialog, "ImportantEdit")->isEnabled());
    unimportant->setCurrentRow(0);
    // Selecting in one list clears the other list's selection and disables that list's Delete.
    QVERIFY(important->selectedItems().isEmpty());
    QVERIFY(!Child<QPushButton>(dialog, "ImportantDelete")->isEnabled());

    TModalDriver driver({{"Unimportant Text", [](QWidget& criteria) {
                            // When an existing classifier is edited, its category cannot be
                            // changed.
                            QVERIFY(!Child<QComboBox>(criteria, "Category")->isEnabled());
                            Child<QLineEdit>(criteria, "StartText")->setText("(*");
                            ButtonCaptioned(criteria, "OK")->click();
                          }}});
    // A double click on an entry.
    emit unimportant->itemDoubleClicked(unimportant->item(0));
    QVERIFY(driver.Finished());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    dialog.accept();
    QCOMPARE(rules->Classifiers.size(), count);
    // Same count, and the edited classifier is still first, with its new start text.
    QCOMPARE(rules->Classifiers[0]->GetDescription(), std::string("Text from (* to */"));
  }

  void criteriaDialogChecksItsFields_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<QStringList>("fields");  // name=value
    QTest::addColumn<QString>("warning");     // empty: accepted
    // The category index picks the fields: 1 holds an expression, 2 columns, 3 a heading line
    // count. A warning of "*" accepts any non-empty text.
    QTest::newRow("zero column") << 2 << QStringList{"StartColumn=0", "StopColumn=5"}
                                 << "Columns must be greater than zero";
    QTest::newRow("negative stop") << 2 << QStringList{"StartColumn=3", "StopColumn=-2"}
                                   << "Columns must be greater than zero";
    QTest::newRow("not a number") << 2 << QStringList{"StartColumn=x", "StopColumn=5"}
                                  << "'x' is not a valid integer value";
    QTest::newRow("columns") << 2 << QStringList{"StartColumn=3", "StopColumn=5"} << "";
    QTest::newRow("bad expression") << 1 << QStringList{"Expression=(ab"} << "*";
    QTest::newRow("expression") << 1 << QStringList{"Expression=^#.*$"} << "";
    QTest::newRow("headings") << 3 << QStringList{"LineCount=2"} << "";
    QTest::newRow("heading count") << 3 << QStringList{"LineCount=two"} << "'two' is not a valid integer value";
  }
  void criteriaDialogChecksItsFields() {
    QFETCH(int, category);
    QFETCH(QStringList, fields);
    QFETCH(QString, warning);
    // A null classifier means a new one is made.
    TEditCriteriaDlg dialog("String Literals", nullptr);
    dialog.show();
    Child<QComboBox>(dialog, "Category")->setCurrentIndex(category);
    for (const QString& field : fields) {
      // Each entry is "object name=value".
      const auto parts = field.split('=');
      Child<QLineEdit>(dialog, parts[0].toLatin1().constData())->setText(parts[1]);
    }
    ButtonCaptioned(dialog, "OK")->click();
    const auto dialogs = ui_->Dialogs();
    if (warning.isEmpty()) {
      QVERIFY(dialogs.empty());
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      auto made = dialog.TakeResult();
      QVERIFY(made != nullptr);
      // A new classifier from this dialog comes back important.
      QCOMPARE(made->Importance, imImportant);
      return;
    }
    // A refusal shows exactly one warning with only an OK button and keeps the dialog open with no
    // result.
    QCOMPARE(dialogs.size(), std::size_t{1});
    QCOMPARE(dialogs[0].Type, mtWarning);
    QCOMPARE(dialogs[0].Buttons, TMsgDlgButtons{mbOK});
    if (warning != "*") QCOMPARE(QString::fromStdString(dialogs[0].Text), warning);
    QVERIFY(!dialogs[0].Text.empty());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.TakeResult() == nullptr);
  }

  void criteriaDialogEnablesOk() {
    TEditCriteriaDlg dialog("String Literals", nullptr);
    QPushButton* ok = ButtonCaptioned(dialog, "OK");
    // The delimiter category enables OK only with both start and end text.
    QVERIFY(!ok->isEnabled());
    Child<QLineEdit>(dialog, "StartText")->setText("\"");
    QVERIFY(!ok->isEnabled());
    Child<QLineEdit>(dialog, "EndText")->setText("\"");
    QVERIFY(ok->isEnabled());
    // The column category needs a start column plus either a stop column or ColumnStopAtEnd.
    // Checking ColumnStopAtEnd disables StopColumn.
    Child<QComboBox>(dialog, "Category")->setCurrentIndex(2);
    QVERIFY(!ok->isEnabled());
    Child<QLineEdit>(dialog, "StartColumn")->setText("1");
    QVERIFY(!ok->isEnabled());
    Child<QCheckBox>(dialog, "ColumnStopAtEnd")->setChecked(true);
    QVERIFY(ok->isEnabled());
    QVERIFY(!Child<QLineEdit>(dialog, "StopColumn")->isEnabled());
  }

  // Editing a classifier shows its fields and gives back an equal one; the
  // given one is left as it was.
  void criteriaDialogRoundTrips() {
    TDelimiterClassification delim;
    delim.StartText = u"\"";
    delim.EndText = u"\"";
    delim.EscapeChar = u'\\';
    delim.MultiLine = true;
    delim.Importance = imUnimportant;
    TEditCriteriaDlg dialog("Unimportant Text", &delim);
    QCOMPARE(Child<QLineEdit>(dialog, "EscapeChar")->text(), QString("\\"));
    // The end text is set, so the stop-at-end box opens unchecked.
    QVERIFY(!Child<QCheckBox>(dialog, "DelimStopAtEnd")->isChecked());
    Child<QLineEdit>(dialog, "EndText")->setText("'");
    dialog.accept();
    auto made = dialog.TakeResult();
    auto* edited = dynamic_cast<TDelimiterClassification*>(made.get());
    QVERIFY(edited != nullptr);
    QVERIFY(edited->StartText == u"\"" && edited->EndText == u"'" && edited->EscapeChar == u'\\');
    QVERIFY(edited->MultiLine);
    QCOMPARE(edited->Importance, imUnimportant);
    // The dialog builds a new classifier; the one passed in keeps its end text.
    QVERIFY(delim.EndText == u"\"");
  }

  void weightDialog() {
    TEditWeightDlg fresh(nullptr);
    QCOMPARE(fresh.windowTitle(), QString("Edit Weight"));
    // A new weight starts at 100, and the spin box allows up to 30000.
    QCOMPARE(Child<QSpinBox>(fresh, "Weight")->value(), 100);
    QCOMPARE(Child<QSpinBox>(fresh, "Weight")->maximum(), 30000);
    Child<QLineEdit>(fresh, "Expression")->setText("a~b(");  // not compiled here
    fresh.accept();
    auto made = fresh.TakeResult();
    QVERIFY(made != nullptr);
    QVERIFY(made->ExpressionText() == u"a~b(");
    QCOMPARE(made->Weight, 100);

    TEditWeightDlg edit(made.get());
    QCOMPARE(Child<QLineEdit>(edit, "Expression")->text(), QString("a~b("));
    Child<QSpinBox>(edit, "Weight")->setValue(250);
    edit.accept();
    QCOMPARE(edit.TakeResult()->Weight, 250);
    // Editing yields a new object, so `made` keeps 100.
    QCOMPARE(made->Weight, 100);
  }

  // The weights table shows an expression with "~" in one cell; Edit without
  // a row beeps; a row edited through the dialog is stored on OK.
  void weightsTable() {
    TFreeForm1Rules rules;
    rules.SetName("w");
    auto weight = std::make_unique<TWeightClassification>();
    weight->SetExpression(u"x~y");
    weight->Weight = 5;
    rules.Weights.push_back(std::move(weight));
    TFreeForm1Properties dialog(rules);
    auto* table = Child<TListTable>(dialog, "Weights");
    QCOMPARE(table->Count(), 1);
    QCOMPARE(table->Cells(0), QStringList({"x~y", "5"}));
    QCOMPARE(table->SectionCaption(1), QString("Weight"));

    Child<QPushButton>(dialog, "WeightEdit")->click();
    // With no row selected, Edit only beeps.
    QCOMPARE(ui_->Beeps().size(), std::size_t{1});

    table->SetItemIndex(0);
    TModalDriver driver({{"Edit Weight", [](QWidget& edit) {
                            Child<QSpinBox>(edit, "Weight")->setValue(40);
                            ButtonCaptioned(edit, "OK")->click();
                          }}});
    Child<QPushButton>(dialog, "WeightEdit")->click();
    QVERIFY(driver.Finished());
    QCOMPARE(table->Cells(0), QStringList({"x~y", "40"}));
    // The table shows 40, but the rule set keeps 5 until OK.
    QCOMPARE(rules.Weights[0]->Weight, 5);
    dialog.accept();
    QCOMPARE(rules.Weights.size(), std::size_t{1});
    QCOMPARE(rules.Weights[0]->Weight, 40);
    QVERIFY(rules.Weights[0]->ExpressionText() == u"x~y");
  }

  void conversionFieldsFollowTheType() {
    TFreeForm1Rules rules;
    rules.SetName("c");
    rules.DFMConverter = "/opt/convert";
    TFreeForm1Properties dialog(rules);
    auto* dfm = Child<QLineEdit>(dialog, "DFMConverter");
    auto* save = Child<QLineEdit>(dialog, "SaveCommand");
    auto* readOnly = Child<QCheckBox>(dialog, "ConvertedReadOnly");
    // With a converter path set, the DFM field opens enabled.
    QVERIFY(dfm->isEnabled());
    QVERIFY(readOnly->isChecked());  // checked by default
    QVERIFY(!save->isEnabled());
    Child<QRadioButton>(dialog, "ConvExternal")->setChecked(true);
    QVERIFY(!dfm->isEnabled());
    QVERIFY(!save->isEnabled());
    readOnly->setChecked(false);
    // SaveCommand is enabled only for external conversion with ConvertedReadOnly unchecked.
    QVERIFY(save->isEnabled());
    Child<QLineEdit>(dialog, "LoadCommand")->setText("in %1 %2");
    save->setText("out %1 %2");
    dialog.accept();
    QCOMPARE(int(rules.Conversion), int(cvExternal));
    // With external conversion accepted, the DFM converter path is cleared.
    QCOMPARE(rules.DFMConverter, std::string());
    QCOMPARE(rules.LoadCommand, std::string("in %1 %2"));
    QCOMPARE(rules.SaveCommand, std::string("out %1 %2"));
    QVERIFY(!rules.ConvertedReadOnly);
  }

  void helpFollowsThePage() {
    std::vector<std::string> topics;
    // Records each topic asked for; cleanup removes the handler.
    SetHelpTopicHandler([&](const std::string& topic) { topics.push_back(topic); });
    TFreeForm1Rules rules;
    TFreeForm1Properties dialog(rules);
    QCOMPARE(dialog.Pages()->currentIndex(), 0);
    for (int page = 0; page < 4; ++page) {
      dialog.Pages()->setCurrentIndex(page);
      ButtonCaptioned(dialog, "Help")->click();
    }
    // One Help click per page in order, so each topic belongs to the page at the same index.
    QCOMPARE(topics, (std::vector<std::string>{"Rules_general.html", "Rules_importance.html", "Rules_alignment.html",
                                               "Rules_conversion.html"}));
  }
};

}  // namespace

// Returns a new object, which the caller owns.
QObject* MakeRulesEditorTest() { return new TRulesEditorTest; }

}  // namespace xr::test

#include "dlgRulesTest.moc"
