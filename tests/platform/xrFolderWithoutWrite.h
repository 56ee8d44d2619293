// Runs test code where a folder takes no new files while the files in it may
// still be written.
//
// Permissions do not stop root, and the tests run as root: as root the code
// runs in a child process that has given up root for the "nobody" user, so
// the folder (root's, mode 0755) refuses it for real. Under any other user
// the folder's write permission is taken away while the child runs. Either
// way the files the code must write need mode 0666, and every folder above
// must let others pass (the helper opens the folder itself to 0755).
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace xr::test {

// The child's exit status when it could not give up root.
inline constexpr int kCannotDropRoot = 77;

// Runs body in a child process that cannot create files in folder and
// returns the child's exit status (body's result; 2 when body threw, -1 when
// the child did not exit).
inline int RunWithoutWriteTo(const std::filesystem::path& folder, const std::function<int()>& body) {
  const bool root = ::geteuid() == 0;
  ::chmod(folder.c_str(), root ? 0755 : 0555);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(kCannotDropRoot);
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 2;
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  const bool ended = pid > 0 && ::waitpid(pid, &status, 0) == pid;
  ::chmod(folder.c_str(), 0755);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace xr::test
