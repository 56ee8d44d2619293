#include "cli/cliRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/xrSettings.h"
#include "app/xrStartup.h"
#include "cli/cliReport.h"
#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "entries/entStreams.h"
#include "platform/xrUiHeadless.h"
#include "reports/rptFileDiff.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "text/textCodePages.h"

namespace xr {

namespace {

// Trouble: the message is printed after "xrdiff: " and the run ends with 2.
class ETrouble : public EXRException {
 public:
  using EXRException::EXRException;
};

std::string Reason(int error) { return std::strerror(error); }

// Copies a stream that can be read only once (standard input, a pipe) into a
// temporary file, so that the loader can re-read parts of it.
std::string SpoolToTempFile(int fd, const std::string& name) {
  std::string temp = GetTempFileName();
  if (temp.empty()) throw ETrouble(name + ": cannot create a temporary file: " + Reason(errno));
  const int out = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (out < 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw ETrouble(name + ": cannot write a temporary file: " + Reason(error));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(out);
      ::unlink(temp.c_str());
      throw ETrouble(name + ": " + Reason(error));
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int error = errno;
        ::close(out);
        ::unlink(temp.c_str());
        throw ETrouble(name + ": cannot write a temporary file: " + Reason(error));
      }
      done += put;
    }
  }
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw ETrouble(name + ": cannot write a temporary file: " + Reason(error));
  }
  return temp;
}

// One operand: what the user named, and the regular file that is read.
struct TInput {
  std::string Name;  // as given; "-" for standard input
  std::string Path;  // the file to read
  std::string Temp;  // a temporary copy to delete, or empty

  TInput() = default;
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;
  ~TInput() {
    if (!Temp.empty()) ::unlink(Temp.c_str());
  }
};

void Resolve(const std::string& operand, TInput& input) {
  input.Name = operand;
  if (operand == "-") {
    input.Temp = input.Path = SpoolToTempFile(STDIN_FILENO, "-");
    return;
  }
  struct stat info {};
  if (::stat(operand.c_str(), &info) != 0) throw ETrouble(operand + ": " + Reason(errno));
  if (S_ISDIR(info.st_mode)) throw ETrouble(operand + ": is a directory, not a regular file");
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    // Process substitution and devices: read once, into a file we can seek.
    const int fd = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ETrouble(operand + ": " + Reason(errno));
    try {
      input.Temp = input.Path = SpoolToTempFile(fd, operand);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return;
  }
  if (!S_ISREG(info.st_mode)) throw ETrouble(operand + ": not a regular file");
  if (::access(operand.c_str(), R_OK) != 0) throw ETrouble(operand + ": " + Reason(errno));
  input.Path = std::filesystem::absolute(operand).lexically_normal().string();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void LoadRules(const TCliOptions& options, TRulesManager& manager) {
  std::string path = options.RulesFile;
  if (path.empty()) {
    LocateSettings();
    path = RulesFile();
  } else if (!std::filesystem::exists(path)) {
    throw ETrouble(path + ": " + Reason(ENOENT));
  }
  try {
    manager.LoadFromFile(path);
  } catch (const std::exception& error) {
    throw ETrouble(path + ": " + error.what());
  }
}

const TRules* ChooseRules(const TCliOptions& options, const TRulesManager& manager, const TInput& left,
                          const TInput& right) {
  if (!options.RulesName.empty()) {
    for (int i = 0; i < manager.Count(); ++i)
      if (Lower(manager.Items(i).GetName()) == Lower(options.RulesName)) return &manager.Items(i);
    throw ETrouble("no rule set named '" + options.RulesName + "' (see --list-rules)");
  }
  // As the viewer does: the first rule set, in precedence order, that
  // matches either file's name. Standard input has none.
  std::vector<std::string> names;
  for (const TInput* input : {&left, &right})
    if (input->Name != "-") names.push_back(std::filesystem::path(input->Name).filename().string());
  try {
    return FindRulesForFiles(manager, names);
  } catch (const std::exception& error) {
    throw ETrouble(error.what());
  }
}

// The progress line on a terminal, shown once a comparison takes longer
// than a second, and the waiting that lets the comparison's end arrive.
class TProgress {
 public:
  TProgress(TFileComparison& model, TCliContext& context, bool allowed)
      : model_(model), context_(context), allowed_(allowed), ui_(dynamic_cast<THeadlessUi*>(&Ui())) {}
  ~TProgress() { End(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // Waits up to timeout for UI work (the comparison's end among it) and
  // does it; refreshes the line.
  void Idle(std::chrono::milliseconds timeout) {
    if (ui_ != nullptr) {
      ui_->WaitForEvents(timeout);
      ui_->ProcessEvents();
    } else {
      model_.Wait();
    }
    const auto now = std::chrono::steady_clock::now();
    if (!allowed_ || !model_.Running() || now - start_ < std::chrono::seconds(1) ||
        now - shownAt_ < std::chrono::milliseconds(200))
      return;
    const int lines = std::max(model_.LeftLines().Count(), model_.RightLines().Count());
    context_.Err << "\rxrdiff: comparing... " << model_.RowCount() << " rows, " << lines << " lines read" << std::flush;
    shown_ = true;
    shownAt_ = now;
  }
  void End() {
    if (shown_) context_.Err << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  TFileComparison& model_;
  TCliContext& context_;
  const bool allowed_;
  THeadlessUi* ui_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shownAt_{};
  bool shown_ = false;
};

// Waits for the comparison to end, keeping a progress line on a terminal.
void WaitForComparison(TFileComparison& model, TCliContext& context) {
  TProgress progress(model, context, context.ProgressAllowed);
  while (model.Running()) progress.Idle(std::chrono::milliseconds(200));
  model.Wait();
  progress.End();
}

int Run(const TCliOptions& options, TCliContext& context) {
  if (options.Help) {
    context.Out << CliHelpText();
    return csSame;
  }
  if (options.Version) {
    context.Out << "xrdiff (XRDiffer) " << VersionLine() << "\n";
    return csSame;
  }
  TRulesManager manager;
  LoadRules(options, manager);
  if (options.ListRules) {
    for (int i = 0; i < manager.Count(); ++i)
      context.Out << manager.Items(i).GetName() << "\t" << manager.Items(i).GetFileTypes() << "\n";
    return csSame;
  }
  if (options.CodePage && !IsValidCodePage(*options.CodePage))
    throw ETrouble("code page " + std::to_string(*options.CodePage) + " cannot be converted on this system");

  TInput left;
  TInput right;
  Resolve(options.Operands[0], left);
  Resolve(options.Operands[1], right);

  const TRules* chosen = ChooseRules(options, manager, left, right);
  std::unique_ptr<TRules> copy;
  if (chosen != nullptr) copy = chosen->Clone();
  if (options.CodePage) {
    if (!copy) copy = std::make_unique<TFreeForm1Rules>();
    if (auto* form = dynamic_cast<TFreeForm1Rules*>(copy.get())) form->CodePage = *options.CodePage;
  }

  TEntryRef leftEntry = EntryFactory().FindEntry(left.Path);
  TEntryRef rightEntry = EntryFactory().FindEntry(right.Path);
  if (!leftEntry) throw ETrouble(left.Name + ": " + Reason(ENOENT));
  if (!rightEntry) throw ETrouble(right.Name + ": " + Reason(ENOENT));

  TFileComparison model(false);
  try {
    model.Prepare(leftEntry.get(), rightEntry.get(), copy.get());
  } catch (const std::exception& error) {
    // Which side failed is not known here; name both unless one is clear.
    throw ETrouble(left.Name + " / " + right.Name + ": " + error.what());
  }
  const bool gnuPatch =
      !options.Brief && !options.Html && options.Layout == TCliLayout::Patch && options.PatchStyle != psClassic;
  if (gnuPatch) {
    // A file of a UTF-8 mark alone has no line to carry the mark.
    bool markOnly[2];
    for (const int side : {sdLeft, sdRight}) {
      std::error_code error;
      const std::string& path = side == sdLeft ? left.Path : right.Path;
      markOnly[side - 1] =
          TFileComparisonReport::HasUtf8Bom(model, side) && std::filesystem::file_size(path, error) == 3 && !error;
    }
    if (markOnly[0] != markOnly[1])
      throw ETrouble((markOnly[0] ? left.Name : right.Name) +
                     ": a byte-order mark without a line after it cannot be written in a patch");
  }
  model.Start({});
  if (gnuPatch && TFileComparisonReport::PatchNeedsUtf8(model)) {
    context.Err << "xrdiff: " << left.Name << ", " << right.Name
                << ": the patch is written in UTF-8 and applies to UTF-8 copies of the files\n";
  }
  if (options.Brief) {
    WaitForComparison(model, context);
  } else {
    TCliReportInput report{left.Name,       right.Name,       left.Path,          right.Path,
                           leftEntry.get(), rightEntry.get(), !left.Temp.empty(), !right.Temp.empty()};
    // The report is written as the comparison goes; a progress line would
    // break into it on the same terminal.
    TProgress progress(model, context,
                       context.ProgressAllowed && (!options.OutputFile.empty() || !context.OutIsTerminal));
    WriteCliReport(options, model, report, context.Out, [&progress] { progress.Idle(std::chrono::milliseconds(2)); });
    progress.End();
  }
  // What the report shows: line ends and byte-order marks that the rules do
  // not compare count as unimportant differences.
  const int result = TFileComparisonReport::ShownResult(model);
  const bool differ = options.IgnoreUnimportant ? result == 3 : result != 1;
  if (options.Brief && differ) context.Out << "Files " << left.Name << " and " << right.Name << " differ\n";
  return differ ? csDifferent : csSame;
}

}  // namespace

int RunXrdiff(const TCliOptions& options, TCliContext& context) {
  try {
    return Run(options, context);
  } catch (const std::exception& error) {
    context.Out.flush();
    context.Err << "xrdiff: " << error.what() << "\n";
    return csTrouble;
  }
}

int XrdiffMain(int argc, char** argv, TCliContext& context) {
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  TCliOptions options;
  try {
    options = ParseCliOptions(args);
  } catch (const ECliUsage& error) {
    context.Err << "xrdiff: " << error.what() << "\nTry 'xrdiff --help' for more information.\n";
    return csTrouble;
  }
  return RunXrdiff(options, context);
}

}  // namespace xr
