#include "platform/xrShell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace xr {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

// Absolute and without ".", ".." or repeated separators, resolved by name:
// the trash must record the path the user knew, not where links lead.
std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    full = cwd + "/" + path;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const auto part : parts) result.append("/").append(part);
  return result.empty() ? "/" : result;
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// mkdir -p; folders the trash creates are private to the user.
int MakeFolders(const std::string& path, mode_t mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (path != "/") {
    if (const int error = MakeFolders(ParentOf(path), mode)) return error;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// RFC 2396 escaping, as the trash info's Path value asks.
std::string EscapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// A name for the trash's "files" folder: the original name when it is free,
// else with ".2", ".3", ... appended. Long names are cut so that the info
// file's name ("<name>.trashinfo") still fits the file system's limit.
std::string TrashName(const std::string& name, int attempt) {
  constexpr std::size_t kMaxBase = 200;
  std::string base = name;
  if (base.size() > kMaxBase) {
    std::size_t cut = kMaxBase;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    base.resize(cut);
  }
  return attempt == 1 ? base : base + "." + std::to_string(attempt);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves path into trash (a folder holding "files" and "info"); infoPath is the
// Path value to record.
int MoveInto(const std::string& path, const std::string& trash, const std::string& infoPath) {
  if (const int error = MakeFolders(trash + "/files", 0700)) return error;
  if (const int error = MakeFolders(trash + "/info", 0700)) return error;
  const std::string info = "[Trash Info]\nPath=" + EscapePath(infoPath) + "\nDeletionDate=" + DeletionDate() + "\n";
  const std::string name = BaseName(path);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string slot = TrashName(name, attempt);
    const std::string infoFile = trash + "/info/" + slot + ".trashinfo";
    const int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const bool written = WriteAll(fd, info);
    const int writeError = errno;
    close(fd);
    if (!written) {
      unlink(infoFile.c_str());
      return writeError != 0 ? writeError : EIO;
    }
    const std::string target = trash + "/files/" + slot;
    // An orphan in "files" without its info file must not be overwritten.
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0) {
      unlink(infoFile.c_str());
      continue;
    }
    if (rename(path.c_str(), target.c_str()) != 0) {
      const int error = errno;
      unlink(infoFile.c_str());
      return error;
    }
    return 0;
  }
  return EEXIST;
}

// The top directory of the mount holding path's folder.
std::string TopDirOf(const std::string& path, dev_t device) {
  char real[PATH_MAX];
  if (realpath(ParentOf(path).c_str(), real) == nullptr) return {};
  std::string dir = real;
  while (dir != "/") {
    const std::string parent = ParentOf(dir);
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    dir = parent;
  }
  return dir;
}

// "$topdir/.Trash/$uid" when ".Trash" is a real sticky folder, else
// "$topdir/.Trash-$uid"; empty when neither can be used.
std::string TopDirTrash(const std::string& topdir) {
  const std::string base = topdir == "/" ? std::string() : topdir;
  const std::string uid = std::to_string(getuid());
  struct stat st {};
  const std::string shared = base + "/.Trash";
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string mine = shared + "/" + uid;
    if (mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) {
      if (lstat(mine.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return mine;
    }
  }
  const std::string own = base + "/.Trash-" + uid;
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return own;
}

std::mutex gShellLock;
std::unique_ptr<TShell> gShell;

}  // namespace

std::string HomeTrashFolder() {
  const std::string home = EnvOr("HOME", "/");
  return EnvOr("XDG_DATA_HOME", (home == "/" ? std::string() : home) + "/.local/share") + "/Trash";
}

int TPosixShell::MoveToTrash(const std::string& path) {
  const std::string full = AbsolutePath(path);
  if (full.empty()) return errno != 0 ? errno : ENOENT;
  if (full == "/") return EINVAL;
  struct stat st {};
  if (lstat(full.c_str(), &st) != 0) return errno;

  const std::string home = HomeTrashFolder();
  if (const int error = MakeFolders(home, 0700)) return error;
  struct stat homeStat {};
  if (stat(home.c_str(), &homeStat) != 0) return errno;
  int error = EXDEV;
  if (homeStat.st_dev == st.st_dev) {
    error = MoveInto(full, home, full);
    if (error != EXDEV) return error;
  }
  // Another file system (or a bind mount of the home one): its own trash.
  const std::string topdir = TopDirOf(full, st.st_dev);
  if (topdir.empty()) return error;
  const std::string trash = TopDirTrash(topdir);
  if (trash.empty()) return error;
  char real[PATH_MAX];
  if (realpath(ParentOf(full).c_str(), real) == nullptr) return errno;
  std::string relative = std::string(real) + "/" + BaseName(full);
  relative.erase(0, topdir == "/" ? 1 : topdir.size() + 1);
  return MoveInto(full, trash, relative);
}

int TPosixShell::OpenWithDefaultApp(const std::string& path) {
  // A relative name that begins with "-" would read as an option.
  std::string target = path;
  if (target.find("://") == std::string::npos && !target.empty() && target[0] != '/') target = AbsolutePath(target);
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return error;
  // Reap the child so that it does not linger as a zombie; nobody waits for
  // the application itself.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

TShell& Shell() {
  std::lock_guard lock(gShellLock);
  if (!gShell) gShell = std::make_unique<TPosixShell>();
  return *gShell;
}

std::unique_ptr<TShell> SetShell(std::unique_ptr<TShell> impl) {
  std::lock_guard lock(gShellLock);
  std::swap(gShell, impl);
  return impl;
}

}  // namespace xr
