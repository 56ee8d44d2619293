// Prints the file differences report of two files to a PDF file through the
// viewer's printer, as the report dialog's "&Print..." does, for the script
// checks of printed output:
//   xr_print_pdf [--layout=sbs|nonumbers|overunder|composite] [--pages=FIRST-LAST]
//                [--copies=N] [--title=TEXT] [--mono] [--wrap=0|1|2] LEFT RIGHT OUT.pdf
// Prints the page count on standard output. Runs on Qt's offscreen platform
// unless another is asked for.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "platform/xrUtf.h"
#include "reports/rptFileDiff.h"
#include "reports/rptPrint.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "viewer/uiReportPrinter.h"

namespace {

// Prints the synopsis to standard error and returns 2, the same status main returns for a missing
// input file, so scripts can tell bad arguments from a failed print (status 1).
int Usage() {
  std::cerr << "usage: xr_print_pdf [--layout=sbs|nonumbers|overunder|composite] [--pages=FIRST-LAST] "
               "[--copies=N] [--title=TEXT] [--mono] [--wrap=0|1|2] LEFT RIGHT OUT.pdf\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set only when QT_QPA_PLATFORM is unset, so a platform named in the
  // environment wins; it has to be set before the QGuiApplication below is built, because the
  // platform is chosen then.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  using namespace xr;

  std::uint8_t layout = flSideBySide;
  int first = 1;
  // 0x7FFFFFFF stands for "no last page given"; at the PrintPages call it is replaced by the
  // counted number of pages.
  int last = 0x7FFFFFFF;
  int copies = 1;
  std::string title = "Sample report";
  bool mono = false;
  int wrap = 2;
  std::vector<std::string> files;
  // Options and paths may come in any order; any argument that matches none of the prefixes is
  // taken as a path.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--layout=", 0) == 0) {
      const std::string name = arg.substr(9);
      if (name == "sbs") {
        layout = flSideBySide;
      } else if (name == "nonumbers") {
        layout = flSideBySideNoNumbers;
      } else if (name == "overunder") {
        layout = flOverUnder;
      } else if (name == "composite") {
        layout = flComposite;
      } else {
        return Usage();
      }
    } else if (arg.rfind("--pages=", 0) == 0) {
      // Both numbers must be read, so "--pages=3" alone is refused; the range is written
      // FIRST-LAST, for example "--pages=2-4".
      if (std::sscanf(arg.c_str() + 8, "%d-%d", &first, &last) != 2) return Usage();
    } else if (arg.rfind("--copies=", 0) == 0) {
      // atoi turns text that is not a number into 0.
      copies = std::atoi(arg.c_str() + 9);
    } else if (arg.rfind("--title=", 0) == 0) {
      title = arg.substr(8);
    } else if (arg == "--mono") {
      mono = true;
    } else if (arg.rfind("--wrap=", 0) == 0) {
      // A wrap value that is not a number reads as 0 through atoi and so passes the 0 to 2 check
      // below.
      wrap = std::atoi(arg.c_str() + 7);
    } else {
      files.push_back(arg);
    }
  }
  // Exactly three paths are needed, LEFT, RIGHT and OUT.pdf in that order, and wrap must be 0, 1
  // or 2 because it is cast straight to TWrapMode.
  if (files.size() != 3 || wrap < 0 || wrap > 2) return Usage();
  // All three paths become absolute and normalized, for example "sub/../a.cpp" run in /tmp becomes
  // "/tmp/a.cpp", so headers show full paths and the entry factory gets one form of each name.
  for (std::string& file : files) file = std::filesystem::absolute(file).lexically_normal().string();

  try {
    TRulesManager manager;
    TMemoryStream rulesStream(DefaultRulesBytes());
    manager.LoadFromStream(rulesStream);
    // The rule set is chosen by the left file's name from the built-in rules; a match is cloned so
    // the report works on its own copy, and with no match plain free-form rules are used.
    const TRules* rules = FindRulesForFile(manager, files[0]);
    std::unique_ptr<TRules> copy = rules != nullptr ? rules->Clone() : std::make_unique<TFreeForm1Rules>();

    TEntryRef left = EntryFactory().FindEntry(files[0]);
    TEntryRef right = EntryFactory().FindEntry(files[1]);
    if (!left || !right) {
      std::cerr << "xr_print_pdf: an input file is missing\n";
      return 2;
    }
    TFileComparison model(false);
    model.Prepare(left.get(), right.get(), copy.get());
    // Start gets a callback that does nothing, and Wait blocks until the comparison is finished,
    // so the report sees every row.
    model.Start([] {});
    model.Wait();

    TQtReportPrinter printer;
    printer.SetOutputFile(files[2]);
    SetReportPrinter(&printer);
    InstallPrintHandler();

    TFileComparisonReport report;
    report.LayoutKind = layout;
    report.OutputKind = TOutputKind::Printer;
    report.StyleKind = mono ? TStyleKind::Monochrome : TStyleKind::Color;
    report.WrapMode = static_cast<TWrapMode>(wrap);
    report.Title = Utf8ToUtf16(title);
    // The lambda captures files, left, right and model by reference; all of them live in this try
    // block as long as report does.
    report.AddComparisons = [&](TFileComparisonReport& target) {
      auto header = std::make_unique<TFCComparisonHeader>();
      header->LeftPath = files[0];
      header->RightPath = files[1];
      header->LeftEntry = left;
      header->RightEntry = right;
      target.AddComparison(std::move(header), model);
    };
    // The order matters: printer settings first, then Prepare, then CountPages, and only after
    // that are PageCount and the page range valid.
    report.ApplyPrinterSettings();
    report.Prepare();
    report.CountPages();
    const int pages = report.PageCount();
    report.PrintPages(first, last == 0x7FFFFFFF ? pages : last, false, copies);
    // The count printed is the pages of the whole report, not the number in the printed range.
    std::cout << pages << "\n";
    SetReportPrinter(nullptr);
  } catch (const std::exception& error) {
    std::cerr << "xr_print_pdf: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
