/*
 * Turns the parsed options into the settings of the viewer's file comparison report and a header
 * naming both sides. It then streams the report while the comparison runs, either into the -o
 * file's TStream or, through WriteToOstream, into the given std::ostream.
 */
#include "cli/cliReport.h"

#include <ostream>

#include "compare/textFileComp.h"
#include "entries/entBase.h"
#include "platform/xrUtf.h"
#include "reports/rptFileDiff.h"

namespace xr {

namespace {

// Side by side chooses its numbered or unnumbered form from LineNumbers. Patch leaves the switch
// and falls to flPatch, as would any value not listed.
std::uint8_t LayoutKind(const TCliOptions& options) {
  switch (options.Layout) {
    case TCliLayout::SideBySide: return options.LineNumbers ? flSideBySide : flSideBySideNoNumbers;
    case TCliLayout::OverUnder: return flOverUnder;
    case TCliLayout::Composite: return flComposite;
    case TCliLayout::Xml: return flXML;
    case TCliLayout::Stats: return flStatistics;
    case TCliLayout::Patch: break;
  }
  return flPatch;
}

}  // namespace

void WriteCliReport(const TCliOptions& options, TFileComparison& model, const TCliReportInput& input, std::ostream& out,
                    TStream* file, const std::function<void()>& idle) {
  TFileComparisonReport report;
  report.LayoutKind = LayoutKind(options);
  report.PatchStyle = options.PatchStyle;
  report.StatsOption = options.StatsCsv ? fsoCSV : fsoDescriptive;
  report.ContextLines = options.ContextLines;
  // Reports other than patches show every line unless told otherwise, as
  // the viewer's report does; patches always show differences with context.
  report.SetFilter(PresetFilter(options.Filter.value_or(fpAllLines)));
  report.SetIgnoreUnimportant(options.IgnoreUnimportant);
  if (options.Title) report.Title = Utf8ToUtf16(*options.Title);
  report.OutputKind = options.Html ? TOutputKind::HTML : TOutputKind::PlainText;
  // Only the exact words "color" and "mono" pick a built-in style. Any other value, such as
  // "site.css", is used as an external style sheet's URL.
  if (options.Style == "color") {
    report.StyleKind = TStyleKind::Color;
  } else if (options.Style == "mono") {
    report.StyleKind = TStyleKind::Monochrome;
  } else {
    report.StyleKind = TStyleKind::External;
    report.StyleURL = options.Style;
  }
  auto header = std::make_unique<TFCComparisonHeader>();
  header->LeftPath = input.LeftName;
  header->RightPath = input.RightName;
  // The first label replaces the left title and the second the right; the names from the command
  // line stay as paths.
  if (!options.Labels.empty()) header->LeftTitle = options.Labels[0];
  if (options.Labels.size() > 1) header->RightTitle = options.Labels[1];
  // Standard input and pipes were copied into temporary files, whose times
  // mean nothing to the reader of a patch.
  if (!input.LeftSpooled) header->LeftEntry = input.LeftEntry;
  if (!input.RightSpooled) header->RightEntry = input.RightEntry;
  // The header is moved into the single call made, so the report is streamed once. Without a file,
  // WriteToOstream hands the lambda a TStream to write into in place of out.
  if (file == nullptr) {
    WriteToOstream(out, [&](TStream& stream) { report.StreamComparison(std::move(header), model, stream, idle); });
  } else {
    report.StreamComparison(std::move(header), model, *file, idle);
  }
}

}  // namespace xr
