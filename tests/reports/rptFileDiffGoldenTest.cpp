// Every layout of the file comparison report over one report of seven small
// comparisons, checked against golden files (XR_UPDATE_GOLDEN=1 rewrites
// them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/xrProcess.h"
#include "reports/rptFileDiff.h"
#include "rptFileDiffTestSupport.h"

namespace xr {
namespace {

using test::ReadBytes;
using test::TFCTestReport;
using test::WriteBytes;

// When XR_UPDATE_GOLDEN is set in any form, the golden file is overwritten with the actual output
// and nothing is checked.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(XR_SOURCE_DIR) + "/tests/reports/golden/" + name;
  if (std::getenv("XR_UPDATE_GOLDEN") != nullptr) {
    WriteBytes(path, actual);
    return;
  }
  // The bytes must match exactly, so line ends and encoding count as well.
  EXPECT_EQ(ReadBytes(path), actual) << "golden file " << name << " (XR_UPDATE_GOLDEN=1 rewrites it)";
}

// Adds seven comparisons, each from left name, left text, right text (or none) and right name,
// that every layout below renders.
class FileReportGoldenTest : public test::TFileReportTest {
 protected:
  // The scenarios, one comparison each.
  void AddScenarios() {
    // ASCII files read as UTF-8, whatever the locale of the test run.
    const auto cpp = test::CppRules();
    cpp->CodePage = 65001;
    // Free-form rules for the plain-text scenario, set to the same code page as the C++ rules.
    TFreeForm1Rules plain;
    plain.CodePage = 65001;
    Compare("same.c", "int a;\nint b;\n", "int a;\nint b;\n", "SAME.C", cpp.get());
    Compare("old/insert.c", "one();\ntwo();\nthree();\n", "one();\ntwo();\nnew1();\nnew2();\nthree();\n",
            "new/insert.c", cpp.get());
    Compare("old/delete.c", "keep();\ndrop();\nkeep2();\n", "keep();\nkeep2();\n", "new/delete.c", cpp.get());
    Compare("old/change.c", "int x = 1;\nint y = 2;\nint z = 3;\n", "int x = 1;\nint y = 20;\nint z = 3;\n",
            "new/change.c", cpp.get());
    Compare("old/unimportant.c", "int  a; // old note\nint b;\n", "int a; // new note\nint b;\n", "new/unimportant.c",
            cpp.get());
    // No right text and no right name: a left file with nothing to compare it to.
    Compare("old/gone.c", "only();\nleft();\n", std::nullopt, "", cpp.get());
    Compare("old/controls.txt",
            "a\tb & <c>\nform\x0c"
            "feed\nesc\x1b[0m\nlast",
            "a\tB & <c>\nform\x0c"
            "feed\nesc\x1b[1m\nlast",
            "new/controls.txt", &plain);
  }
};

TEST_F(FileReportGoldenTest, EveryLayoutInPlainTextAndHtml) {
  // Fixes the time zone while the test runs, so the output does not depend on the host's zone.
  test::TScopedTimeZone zone("UTC0");
  AddScenarios();
  struct Variant {
    const char* name;
    std::uint8_t layout;
    int option;  // patch style or statistics option
    bool html;
  };
  // Each variant is written as fc_<name>.txt and, if html is set, also as fc_<name>.htm; option is
  // read only for patch and statistics layouts.
  const Variant variants[] = {
      {"overunder", flOverUnder, 0, true},
      {"sbs", flSideBySide, 0, true},
      {"sbs_nonumbers", flSideBySideNoNumbers, 0, false},
      {"composite", flComposite, 0, true},
      {"patch_normal", flPatch, fpsNormal, false},
      {"patch_context", flPatch, fpsContext, false},
      {"patch_unified", flPatch, fpsUnified, true},
      {"patch_classic", flPatch, fpsClassic, false},
      {"stats", flStatistics, fsoDescriptive, true},
      {"stats_csv", flStatistics, fsoCSV, true},
      {"xml", flXML, 0, true},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    TFCTestReport report;
    Attach(report);
    report.ContextLines = 1;
    report.LayoutKind = variant.layout;
    if (variant.layout == flPatch) report.PatchStyle = variant.option;
    if (variant.layout == flStatistics) report.StatsOption = variant.option;
    report.OutputKind = TOutputKind::PlainText;
    ExpectGolden(std::string("fc_") + variant.name + ".txt", Render(report));
    // The XML output is also checked with xmllint, but only where that program is installed.
    if (variant.layout == flXML && ::access("/usr/bin/xmllint", X_OK) == 0) {
      EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", folder_ / "report.out"}), 0);
    }
    if (variant.html) {
      // The same report is rendered again with only its output kind changed.
      report.OutputKind = TOutputKind::HTML;
      ExpectGolden(std::string("fc_") + variant.name + ".htm", Render(report));
    }
  }
}

}  // namespace
}  // namespace xr
