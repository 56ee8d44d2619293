#include "cli/cliRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/cliOutput.h"
#include "cli/cliReport.h"
#include "cli/cliSpool.h"
#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "entries/entStreams.h"
#include "platform/xrUiHeadless.h"
#include "reports/rptFileDiff.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/xrSettings.h"
#include "settings/xrStartup.h"
#include "text/textCodePages.h"

namespace xr {

namespace {

using ETrouble = ECliTrouble;

std::string Reason(int error) { return std::strerror(error); }

// One operand: what the user named, how it is read, and which file it is.
struct TInput {
  std::string Name;  // as given; "-" for standard input
  std::string Path;  // the regular file read, empty when spooled
  std::shared_ptr<TSpool> Spool;
  dev_t Device = 0;
  ino_t Inode = 0;

  bool SameFile(const struct stat& info) const { return info.st_dev == Device && info.st_ino == Inode; }
};

bool IsDevNull(const struct stat& info) {
  struct stat null {};
  return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         info.st_rdev == null.st_rdev;
}

// Resolves an operand. An input that can be read only once and was named
// already (standard input twice, one FIFO twice) is read once: both sides
// share its copy, so it is compared with itself.
void Resolve(const std::string& operand, TInput& input, const TInput* other) {
  input.Name = operand;
  struct stat info {};
  const bool standardInput = operand == "-";
  if (standardInput ? ::fstat(STDIN_FILENO, &info) != 0 : ::stat(operand.c_str(), &info) != 0)
    throw ETrouble(operand + ": " + Reason(errno));
  input.Device = info.st_dev;
  input.Inode = info.st_ino;
  if (S_ISDIR(info.st_mode)) throw ETrouble(operand + ": is a directory, not a regular file");
  struct stat in {};
  const bool isStandardInput = standardInput || (::fstat(STDIN_FILENO, &in) == 0 && info.st_dev == in.st_dev &&
                                                 info.st_ino == in.st_ino && !S_ISREG(info.st_mode));
  // Devices would be copied without end (/dev/zero); /dev/null, which git
  // difftool passes for a missing side, is an empty file, and a terminal
  // given as standard input is read until its end of file.
  if (S_ISCHR(info.st_mode) && !isStandardInput && !IsDevNull(info)) throw ETrouble(operand + ": not a regular file");
  if (!standardInput && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
    throw ETrouble(operand + ": not a regular file");
  if (standardInput || !S_ISREG(info.st_mode)) {
    if (other != nullptr && other->Spool && other->SameFile(info)) {
      input.Spool = other->Spool;
      return;
    }
    if (standardInput) {
      input.Spool = std::make_shared<TSpool>(STDIN_FILENO, false, operand);
      return;
    }
    const int fd = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ETrouble(operand + ": " + Reason(errno));
    input.Spool = std::make_shared<TSpool>(fd, true, operand);
    return;
  }
  if (::access(operand.c_str(), R_OK) != 0) throw ETrouble(operand + ": " + Reason(errno));
  input.Path = std::filesystem::absolute(operand).lexically_normal().string();
}

// Whether two regular files hold the same bytes. Then every line of one
// pairs with its twin under any rule set, so a GNU-style patch is empty and
// -q has nothing to say: neither needs the files' lines. A file that cannot
// be read here is left to the comparison, which reports it.
bool SameBytes(const std::string& leftPath, const std::string& rightPath) {
  struct TFd {
    int Fd;
    ~TFd() {
      if (Fd >= 0) ::close(Fd);
    }
  };
  const TFd left{::open(leftPath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (left.Fd < 0) return false;
  const TFd right{::open(rightPath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (right.Fd < 0) return false;
  struct stat leftInfo {};
  struct stat rightInfo {};
  if (::fstat(left.Fd, &leftInfo) != 0 || ::fstat(right.Fd, &rightInfo) != 0 || !S_ISREG(leftInfo.st_mode) ||
      !S_ISREG(rightInfo.st_mode) || leftInfo.st_size != rightInfo.st_size)
    return false;
  if (leftInfo.st_dev == rightInfo.st_dev && leftInfo.st_ino == rightInfo.st_ino) return true;
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  const auto buffer = std::make_unique_for_overwrite<char[]>(2 * kBlock);
  char* const a = buffer.get();
  char* const b = a + kBlock;
  // Reads exactly count bytes unless the file ends first.
  const auto fill = [](int fd, char* target, std::size_t count) -> std::ptrdiff_t {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(fd, target + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
  };
  for (;;) {
    const std::ptrdiff_t n = fill(left.Fd, a, kBlock);
    const std::ptrdiff_t m = fill(right.Fd, b, kBlock);
    if (n < 0 || n != m) return false;
    if (n == 0) return true;
    if (std::memcmp(a, b, static_cast<std::size_t>(n)) != 0) return false;
  }
}

// Writing the report over an input would destroy what is being compared.
// Devices are written in place and replace nothing.
void CheckOutputIsNoInput(const std::string& output, const TInput& left, const TInput& right) {
  struct stat info {};
  if (output.empty() || ::stat(output.c_str(), &info) != 0 || S_ISCHR(info.st_mode)) return;
  for (const TInput* input : {&left, &right})
    if (input->SameFile(info)) throw ETrouble(output + ": is the same file as the input " + input->Name);
}

// Ends the copies of one-time inputs, so that loaders waiting for more of a
// pipe that stays open see its end; before the model stops its loaders.
class TStopSpools {
 public:
  TStopSpools(const TInput& left, const TInput& right) : left_(left), right_(right) {}
  ~TStopSpools() { Stop(); }
  TStopSpools(const TStopSpools&) = delete;
  TStopSpools& operator=(const TStopSpools&) = delete;
  void Stop() {
    for (const TInput* input : {&left_, &right_})
      if (input->Spool) input->Spool->Stop();
  }
  // A copy that failed makes the comparison worthless.
  void Check() const {
    for (const TInput* input : {&left_, &right_})
      if (input->Spool)
        if (std::string error = input->Spool->Error(); !error.empty()) throw ETrouble(error);
  }

 private:
  const TInput& left_;
  const TInput& right_;
};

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
  } else {
    // The rules loader falls back to the built-in rules for a path it
    // cannot read as a file; a path given on purpose must be one.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw ETrouble(path + ": " + Reason(errno));
    if (S_ISDIR(info.st_mode)) throw ETrouble(path + ": " + Reason(EISDIR));
    if (::access(path.c_str(), R_OK) != 0) throw ETrouble(path + ": " + Reason(errno));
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
    const int lines = std::max(model_.SideProgress(TSide::Left).Count, model_.SideProgress(TSide::Right).Count);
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

// Whether the rows so far show a difference that counts. Rows are only ever
// added, so once they do, the whole comparison will.
// What the report shows: line ends and byte-order marks that the rules do
// not compare count as unimportant differences.
bool Differs(TFileComparison& model, const TCliOptions& options) {
  const TCompareResult result = TFileComparisonReport::ShownResult(model);
  return options.IgnoreUnimportant ? result == TCompareResult::Different : result != TCompareResult::Identical;
}

// Waits for the comparison to end, keeping a progress line on a terminal;
// stops it at the first difference that counts: whether the files differ
// is all -q says.
void WaitForAnswer(TFileComparison& model, const TCliOptions& options, TCliContext& context, TStopSpools& spools) {
  TProgress progress(model, context, context.ProgressAllowed);
  int checked = 0;
  while (model.Running()) {
    progress.Idle(std::chrono::milliseconds(200));
    const int rows = model.RowCount();
    if (rows == checked) continue;
    checked = rows;
    if (Differs(model, options)) {
      // The loaders stop waiting for input nobody needs before the
      // comparison is cancelled.
      spools.Stop();
      model.Cancel();
      break;
    }
  }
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
  Resolve(options.Operands[0], left, nullptr);
  Resolve(options.Operands[1], right, &left);
  CheckOutputIsNoInput(options.OutputFile, left, right);

  const TRules* chosen = ChooseRules(options, manager, left, right);
  std::unique_ptr<TRules> copy;
  if (chosen != nullptr) copy = chosen->Clone();
  if (options.CodePage) {
    if (!copy) copy = std::make_unique<TFreeForm1Rules>();
    if (auto* form = dynamic_cast<TFreeForm1Rules*>(copy.get())) form->CodePage = *options.CodePage;
  }

  const auto entryOf = [](const TInput& input) {
    TEntryRef entry = input.Spool ? MakeSpoolEntry(input.Spool) : EntryFactory().FindEntry(input.Path);
    if (!entry) throw ETrouble(input.Name + ": " + Reason(ENOENT));
    return entry;
  };
  TEntryRef leftEntry = entryOf(left);
  TEntryRef rightEntry = entryOf(right);

  const bool gnuPatch =
      !options.Brief && !options.Html && options.Layout == TCliLayout::Patch && options.PatchStyle != psClassic;
  // Before the loaders start, so that they do not compete for the disk.
  const bool sameBytes =
      (gnuPatch || options.Brief) && !left.Path.empty() && !right.Path.empty() && SameBytes(left.Path, right.Path);

  std::unique_ptr<TCliOutputFile> output;
  if (!options.OutputFile.empty() && !options.Brief) output = std::make_unique<TCliOutputFile>(options.OutputFile);

  TFileComparison model(false);
  TStopSpools spools(left, right);
  try {
    model.Prepare(leftEntry.get(), rightEntry.get(), copy.get());
  } catch (const std::exception& error) {
    spools.Check();
    // Which side failed is not known here; name both unless one is clear.
    throw ETrouble(left.Name + " / " + right.Name + ": " + error.what());
  }
  if (gnuPatch) {
    // A file of a UTF-8 mark alone has no line to carry the mark.
    bool markOnly[2] = {false, false};
    for (const TSide side : kSides) {
      std::error_code error;
      const std::string& path = side == TSide::Left ? left.Path : right.Path;
      markOnly[SideIndex(side)] =
          TFileComparisonReport::HasUtf8Bom(model, side) && std::filesystem::file_size(path, error) == 3 && !error;
    }
    if (markOnly[0] != markOnly[1])
      throw ETrouble((markOnly[0] ? left.Name : right.Name) +
                     ": a byte-order mark without a line after it cannot be written in a patch");
  }
  // A patch in plain text shows which rows pair identical lines and the
  // lines of each side, never how differing lines pair up.
  model.SetOnlyIdenticalRowsMatter(!options.Brief && !options.Html && !options.IgnoreUnimportant &&
                                   options.Layout == TCliLayout::Patch);
  const auto noticeUtf8 = [&] {
    if (gnuPatch && TFileComparisonReport::PatchNeedsUtf8(model)) {
      context.Err << "xrdiff: " << left.Name << ", " << right.Name
                  << ": the patch is written in UTF-8 and applies to UTF-8 copies of the files\n";
    }
  };
  if (sameBytes) {
    // The same empty patch and answer as from comparing every line, without
    // reading a line.
    noticeUtf8();
    model.Clear();
    if (output) output->Finish();
    return csSame;
  }
  model.Start({});
  noticeUtf8();
  if (options.Brief) {
    WaitForAnswer(model, options, context, spools);
    if (!model.IsCancelled()) spools.Check();
  } else {
    TCliReportInput report{left.Name,       right.Name,       left.Path,    right.Path,
                           leftEntry.get(), rightEntry.get(), !!left.Spool, !!right.Spool};
    // The report is written as the comparison goes; a progress line would
    // break into it on the same terminal.
    TProgress progress(model, context,
                       context.ProgressAllowed && (!options.OutputFile.empty() || !context.OutIsTerminal));
    try {
      WriteCliReport(options, model, report, context.Out, output ? &output->Stream() : nullptr,
                     [&progress] { progress.Idle(std::chrono::milliseconds(2)); });
    } catch (const EStreamError&) {
      // The stream's own text names neither the output nor the reason.
      if (output) throw ETrouble(output->WriteFailure());
      const int error = context.OutError ? context.OutError() : 0;
      throw ETrouble(std::string("standard output: ") + (error != 0 ? Reason(error) : "write error"));
    }
    progress.End();
    spools.Check();
    if (output) output->Finish();
  }
  const bool differ = Differs(model, options);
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
