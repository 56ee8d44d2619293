// Shows one of the rules dialogs on the display, for a look at it:
//   xr_viewer_rules_demo editor [page 0-3] | criteria | weight | table
#include <QApplication>
#include <QString>
#include <QTabWidget>
#include <memory>

#include "platform/xrStream.h"
#include "rules/ruleClassify.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "viewer/dlgCriteria.h"
#include "viewer/dlgRules.h"
#include "viewer/dlgWeight.h"
#include "viewer/uiListTable.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no argument, or one that is not "criteria", "weight" or "table", the rules editor is
  // shown.
  const QString which = argc > 1 ? argv[1] : "editor";

  xr::TMemoryStream stream(xr::DefaultRulesBytes());
  xr::TRulesManager manager;
  manager.LoadFromStream(stream);
  xr::TFreeForm1Rules rules;
  // The first set of the built-in rules is copied into a free-form rules object, which every
  // dialog below shows or edits.
  manager.Items(0).AssignTo(rules);
  // Two weight rules are appended after any weights the copied set already holds, so the weight
  // views have entries.
  for (auto [expression, weight] : {std::pair{u"^\\s*}~$", 5}, std::pair{u"^\\s*(class|struct)\\s", 900}}) {
    auto rule = std::make_unique<xr::TWeightClassification>();
    rule->SetExpression(expression);
    rule->Weight = weight;
    rules.Weights.push_back(std::move(rule));
  }

  std::unique_ptr<QWidget> shown;
  if (which == "criteria") {
    // The criteria dialog shows the first classifier of the copied set, so that set needs at least
    // one.
    shown = std::make_unique<xr::TEditCriteriaDlg>("Unimportant Text", rules.Classifiers.front().get());
  } else if (which == "weight") {
    shown = std::make_unique<xr::TEditWeightDlg>(rules.Weights.front().get());
  } else if (which == "table") {
    auto table = std::make_unique<xr::TListTable>();
    table->SetHeader({{"Name", 160}, {"File types", 200}, {"Viewer", 100}});
    table->SetVertLines(true);
    table->SetMultiSelect(true);
    for (int i = 0; i < manager.Count(); ++i) {
      xr::TListRow row;
      row.Text = QString::fromStdString(manager.Items(i).GetName() + "\t" + manager.Items(i).GetFileTypes() + "\t" +
                                        manager.Items(i).GetViewerCaption());
      // Rule sets that IsRulesUnreachable flags are painted red, and the fourth row is underlined,
      // so both kinds of marking can be seen.
      if (xr::IsRulesUnreachable(manager, i)) row.Color = Qt::red;
      row.Underline = i == 3;
      table->Add(std::move(row));
    }
    // This row is added while tilde splitting is still on; it is switched off next, so the row
    // shows "red by cell~not split" as one cell.
    table->Add(xr::TListRow{"_x\tred by cell~not split\tviewer", {}, {QColor(), Qt::red}, false, {}});
    table->SetTildeForTab(false);
    table->SetSelected(1, true);
    table->SetSelected(2, true);
    table->SetFooterEnabled(true);
    table->SetFooter("Footer\tshown like a row");
    table->resize(520, 330);
    shown = std::move(table);
  } else {
    auto editor = std::make_unique<xr::TFreeForm1Properties>(rules);
    // The optional second argument picks the editor's tab; text that is not a number gives tab 0.
    if (argc > 2) editor->Pages()->setCurrentIndex(QString(argv[2]).toInt());
    shown = std::move(editor);
  }
  shown->show();
  return app.exec();
}
