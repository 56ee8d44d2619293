// A source-control provider over git, so that the viewer's "Check Out",
// "Check In" and "Undo Check Out" work on files of a git work tree.
//
// How git's model maps onto the provider's:
// - A file is under source control when the index of its work tree holds it.
// - It is checked out (by this user) when its work-tree text or its staged
//   text differs from what the index or HEAD hold.
// - Check Out changes nothing: a work tree's files are always writable. It
//   succeeds for tracked files, so the viewer's flow (offer, check out, edit)
//   still runs.
// - Undo Check Out restores the file's index entry and work-tree text from
//   HEAD (the viewer has asked first).
// - Check In commits that one file's work-tree text with the comment, leaving
//   whatever else is staged as it is.
//
// git runs through the platform process layer: an argument vector and no
// shell, every file name after "--" with literal pathspecs, so a name with
// blanks, a leading "-" or wildcard characters is just that name. Only exit
// statuses are read. The work tree is found here by looking for ".git" in the
// file's folder and its parents, before git runs at all, so that files
// outside any work tree cost no process and no complaint on standard error.
//
// The functions are called on one thread at a time and let no exception out.
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/xrProcess.h"
#include "scc/xrSccApi.h"

namespace {

constexpr int32_t ProviderVersion = 0x00010000;
constexpr int32_t LongestComment = 1 << 20;

struct TGitContext {
  std::string git = "git";  // the program, found on $PATH
};

// A file split into the folder git runs in and its name there.
struct TGitFile {
  std::string folder;
  std::string name;
};

// The file's folder and name when the file lies in a git work tree.
bool InWorkTree(const char* path, TGitFile& file) {
  if (path == nullptr || *path != '/') return false;
  const std::filesystem::path full(path);
  file.folder = full.parent_path().string();
  file.name = full.filename().string();
  if (file.name.empty() || file.name == "." || file.name == "..") return false;
  std::error_code error;
  for (std::filesystem::path dir = full.parent_path();; dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / ".git", error)) return true;
    if (dir == dir.parent_path()) return false;
  }
}

int RunGit(const TGitContext& context, const TGitFile& file, std::vector<std::string> command) {
  std::vector<std::string> arguments{context.git, "--literal-pathspecs", "-C", file.folder};
  arguments.insert(arguments.end(), command.begin(), command.end());
  // Provider calls are synchronous. On the UI thread the process layer would
  // hand the user interface its events while git runs, and one of them could
  // start another provider call inside this one; on a thread of its own it
  // simply waits.
  int result = -1;  // git cannot be started
  std::thread worker([&] {
    try {
      result = xr::RunProgram(arguments);
    } catch (const std::exception&) {
    }
  });
  worker.join();
  return result;
}

enum class TTracked { Yes, No, Unknown };

TTracked Tracked(const TGitContext& context, const TGitFile& file) {
  // Stage 0 of the index: rev-parse -q says nothing when it is missing.
  switch (RunGit(context, file, {"rev-parse", "-q", "--verify", ":0:./" + file.name})) {
    case 0: return TTracked::Yes;
    case 1: return TTracked::No;
    default: return TTracked::Unknown;
  }
}

int32_t StatusOf(const TGitContext& context, const char* path) {
  TGitFile file;
  if (!InWorkTree(path, file)) return XR_SCC_STATUS_NOTCONTROLLED;
  switch (Tracked(context, file)) {
    case TTracked::No: return XR_SCC_STATUS_NOTCONTROLLED;
    case TTracked::Unknown: return XR_SCC_STATUS_INVALID;
    case TTracked::Yes: break;
  }
  int changed = RunGit(context, file, {"diff", "--quiet", "--", file.name});
  if (changed == 0) changed = RunGit(context, file, {"diff", "--cached", "--quiet", "--", file.name});
  if (changed == 0) return XR_SCC_STATUS_CONTROLLED;
  if (changed == 1) return XR_SCC_STATUS_CONTROLLED | XR_SCC_STATUS_CHECKEDOUT | XR_SCC_STATUS_OUTBYUSER;
  return XR_SCC_STATUS_INVALID;
}

// Runs action for each file; the first failure ends the run.
template <typename Action>
int32_t ForEachFile(void* context, int32_t fileCount, const char** files, Action action) {
  if (context == nullptr || fileCount < 0 || (fileCount > 0 && files == nullptr)) return XR_SCC_E_NONSPECIFICERROR;
  try {
    const auto& git = *static_cast<const TGitContext*>(context);
    for (int32_t i = 0; i < fileCount; ++i) {
      const int32_t result = action(git, files[i]);
      if (result != XR_SCC_OK) return result;
    }
    return XR_SCC_OK;
  } catch (...) {
    return XR_SCC_E_NONSPECIFICERROR;
  }
}

// The file in its work tree when git tracks it, else the error to return.
int32_t TrackedFile(const TGitContext& git, const char* path, TGitFile& file) {
  if (!InWorkTree(path, file)) return XR_SCC_E_FILENOTCONTROLLED;
  switch (Tracked(git, file)) {
    case TTracked::Yes: return XR_SCC_OK;
    case TTracked::No: return XR_SCC_E_FILENOTCONTROLLED;
    case TTracked::Unknown: break;
  }
  return XR_SCC_E_ACCESSFAILURE;
}

void CopyName(char* buffer, const char* text) {
  if (buffer == nullptr) return;
  std::size_t i = 0;
  for (; text[i] != '\0' && i + 1 < XR_SCC_NAME_LEN; ++i) buffer[i] = text[i];
  buffer[i] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t SccGetVersion(void) { return ProviderVersion; }

__attribute__((visibility("default"))) int32_t SccInitialize(void** context, void* /*window*/, const char* /*caller*/,
                                                             char* providerName, int32_t* capabilities,
                                                             char* auxPathLabel, int32_t* checkoutCommentLen,
                                                             int32_t* commentLen) {
  if (context == nullptr) return XR_SCC_E_INITIALIZEFAILED;
  auto git = std::unique_ptr<TGitContext>(new (std::nothrow) TGitContext);
  if (!git) return XR_SCC_E_INITIALIZEFAILED;
  CopyName(providerName, "Git");
  CopyName(auxPathLabel, "Git work tree");
  if (capabilities != nullptr) *capabilities = 0;
  if (checkoutCommentLen != nullptr) *checkoutCommentLen = 0;  // check-outs take no comment
  if (commentLen != nullptr) *commentLen = LongestComment;
  // Ownership passes to the caller until SccUninitialize.
  *context = git.release();
  return XR_SCC_OK;
}

__attribute__((visibility("default"))) int32_t SccUninitialize(void* context) {
  std::unique_ptr<TGitContext> git(static_cast<TGitContext*>(context));
  return XR_SCC_OK;
}

__attribute__((visibility("default"))) int32_t SccQueryInfo(void* context, int32_t fileCount, const char** files,
                                                            int32_t* status) {
  if (status == nullptr && fileCount > 0) return XR_SCC_E_NONSPECIFICERROR;
  int32_t index = 0;
  return ForEachFile(context, fileCount, files, [&](const TGitContext& git, const char* path) {
    status[index++] = StatusOf(git, path);
    return XR_SCC_OK;
  });
}

__attribute__((visibility("default"))) int32_t SccCheckout(void* context, void* /*window*/, int32_t fileCount,
                                                           const char** files, const char* /*comment*/,
                                                           int32_t /*flags*/, void* /*options*/) {
  return ForEachFile(context, fileCount, files, [](const TGitContext& git, const char* path) {
    TGitFile file;
    return TrackedFile(git, path, file);
  });
}

__attribute__((visibility("default"))) int32_t SccUncheckout(void* context, void* /*window*/, int32_t fileCount,
                                                             const char** files, int32_t /*flags*/, void* /*options*/) {
  return ForEachFile(context, fileCount, files, [](const TGitContext& git, const char* path) {
    TGitFile file;
    const int32_t tracked = TrackedFile(git, path, file);
    if (tracked != XR_SCC_OK) return tracked;
    return RunGit(git, file, {"checkout", "-q", "HEAD", "--", file.name}) == 0 ? XR_SCC_OK : XR_SCC_E_NONSPECIFICERROR;
  });
}

__attribute__((visibility("default"))) int32_t SccCheckin(void* context, void* /*window*/, int32_t fileCount,
                                                          const char** files, const char* comment, int32_t /*flags*/,
                                                          void* /*options*/) {
  return ForEachFile(context, fileCount, files, [comment](const TGitContext& git, const char* path) {
    TGitFile file;
    const int32_t tracked = TrackedFile(git, path, file);
    if (tracked != XR_SCC_OK) return tracked;
    const int32_t status = StatusOf(git, path);
    if (status == XR_SCC_STATUS_INVALID) return XR_SCC_E_ACCESSFAILURE;
    if ((status & XR_SCC_STATUS_CHECKEDOUT) == 0) return XR_SCC_E_NOTCHECKEDOUT;
    // --only: this file's work-tree text alone, whatever else is staged.
    return RunGit(git, file,
                  {"commit", "-q", "--only", "--allow-empty-message",
                   std::string("--message=") + (comment != nullptr ? comment : ""), "--", file.name}) == 0
               ? XR_SCC_OK
               : XR_SCC_E_NONSPECIFICERROR;
  });
}

}  // extern "C"
