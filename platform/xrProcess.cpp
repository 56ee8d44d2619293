#include "platform/xrProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/xrUi.h"

extern char** environ;

namespace xr {
namespace {

std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

[[noreturn]] void Fail(const std::string& program, int error) {
  throw EProcessError("Cannot run \"" + program + "\". " + ErrorText(error), error);
}

std::string CurrentFolder() {
  std::string cwd(4096, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return {};
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The absolute file name of the program, found as execvp would find it;
// throws when there is none. The program is started from its own folder, so
// a relative name must be made absolute before the folder changes.
std::string ResolveProgram(const std::string& program) {
  if (program.empty()) Fail(program, ENOENT);
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/') return program;
    const std::string cwd = CurrentFolder();
    if (cwd.empty()) Fail(program, errno);
    return Joined(cwd, program);
  }
  const char* path = std::getenv("PATH");
  const std::string_view search = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  int error = ENOENT;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    std::string folder(search.substr(start, end - start));
    // An empty entry of PATH stands for the current folder.
    if (folder.empty() || folder.front() != '/') folder = Joined(CurrentFolder(), folder);
    const std::string candidate = Joined(folder, program);
    if (IsExecutableFile(candidate)) return candidate;
    if (access(candidate.c_str(), F_OK) == 0) error = EACCES;
    start = end + 1;
  }
  Fail(program, error);
}

std::string FolderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  return slash == 0 ? "/" : file.substr(0, slash);
}

// posix_spawn's attributes and file actions, released in every case.
class TSpawnSetup {
 public:
  TSpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Waits for the child; on the UI thread the user interface keeps running
// meanwhile.
TProgramEnd WaitFor(pid_t pid) {
  TUi& ui = Ui();
  const bool pump = ui.IsUiThread();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, pump ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    // Somebody else reaped it (SIGCHLD ignored): it has ended all the same,
    // and how it ended can no longer be known.
    if (done < 0) return {};
    ui.ProcessEvents();
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {0, WTERMSIG(status)};
  return {};
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      if (i + 1 < commandLine.size()) current.push_back(commandLine[++i]);
      continue;
    }
    if (c != '\'' && c != '"') {
      current.push_back(c);
      continue;
    }
    const std::size_t open = i;
    for (++i; i < commandLine.size() && commandLine[i] != c; ++i) {
      if (c == '"' && commandLine[i] == '\\' && i + 1 < commandLine.size() &&
          std::string_view("\\\"$`").find(commandLine[i + 1]) != std::string_view::npos)
        ++i;
      current.push_back(commandLine[i]);
    }
    if (i == commandLine.size()) {
      throw EProcessError("Cannot run \"" + std::string(commandLine) + "\". Unmatched " +
                              (c == '"' ? "double" : "single") + " quote at position " + std::to_string(open + 1),
                          EINVAL);
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::string TProgramEnd::Describe() const {
  if (Signal == 0) return "exit status " + std::to_string(ExitStatus);
  std::string result = "signal " + std::to_string(Signal);
  if (const char* text = sigdescr_np(Signal)) result += std::string(" (") + text + ")";
  return result;
}

int RunProgram(const std::vector<std::string>& arguments) {
  const TProgramEnd end = RunProgramToEnd(arguments);
  return end.Signal != 0 ? 128 + end.Signal : end.ExitStatus;
}

void RunProgramToSuccess(const std::vector<std::string>& arguments) {
  const TProgramEnd end = RunProgramToEnd(arguments);
  if (end.Succeeded()) return;
  const std::string program = "\"" + arguments.front() + "\" ";
  if (end.Signal != 0) throw EProcessError(program + "was ended by " + end.Describe(), 0);
  throw EProcessError(program + "failed with " + end.Describe(), 0);
}

namespace {

TProgramEnd EndOf(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {0, WTERMSIG(status)};
  return {};
}

// Starts the program in folder (its own when empty); stdout goes to
// /dev/null when quietOutput.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& workingFolder, bool quietOutput) {
  if (arguments.empty()) Fail({}, ENOENT);
  const std::string program = ResolveProgram(arguments.front());
  const std::string folder = workingFolder.empty() ? FolderOf(program) : workingFolder;
  // posix_spawn would report a missing folder as a failure of the program
  // itself; name the folder instead.
  struct stat st {};
  const bool found = stat(folder.c_str(), &st) == 0;
  if (!found || !S_ISDIR(st.st_mode)) {
    const int error = found ? ENOTDIR : errno;
    throw EProcessError("Cannot run \"" + arguments.front() + "\" in \"" + folder + "\". " + ErrorText(error), error);
  }

  TSpawnSetup setup;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  // Like the hidden console of old: the program cannot read the terminal
  // and a Ctrl+C meant for us does not reach it.
  flags |= POSIX_SPAWN_SETSID;
#endif
  posix_spawnattr_setflags(&setup.attributes_, flags);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attributes_, &signals);
  // Ignored or caught signals of ours (SIGPIPE in particular) start as their
  // defaults in the program.
  sigfillset(&signals);
  sigdelset(&signals, SIGKILL);
  sigdelset(&signals, SIGSTOP);
  posix_spawnattr_setsigdefault(&setup.attributes_, &signals);
  // A program that asks for input must not wait for it forever.
  posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  if (quietOutput) posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&setup.actions_, folder.c_str());

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), environ);
  if (error != 0) Fail(arguments.front(), error);
  return pid;
}

}  // namespace

TProgramEnd RunProgramToEnd(const std::vector<std::string>& arguments) { return WaitFor(Spawn(arguments, {}, true)); }

struct TStartedProgram::TState {
  pid_t Pid = 0;
  std::atomic<bool> Ended{false};
  TProgramEnd End;  // written before Ended is set
};

int TStartedProgram::Pid() const { return state_ ? state_->Pid : 0; }

bool TStartedProgram::Ended() const { return !state_ || state_->Ended.load(std::memory_order_acquire); }

TProgramEnd TStartedProgram::Wait() const {
  TUi& ui = Ui();
  const bool pump = ui.IsUiThread();
  while (!Ended()) {
    if (pump) ui.ProcessEvents();
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return state_ ? state_->End : TProgramEnd{};
}

TStartedProgram StartProgram(const std::vector<std::string>& arguments, const std::string& workingFolder) {
  TStartedProgram started;
  started.state_ = std::make_shared<TStartedProgram::TState>();
  started.state_->Pid = Spawn(arguments, workingFolder, false);
  // The reaper holds its own share, so the program may outlive every copy.
  std::thread([state = started.state_] {
    int status = 0;
    pid_t done = 0;
    do {
      done = waitpid(state->Pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == state->Pid) state->End = EndOf(status);
    state->Ended.store(true, std::memory_order_release);
  }).detach();
  return started;
}

}  // namespace xr
