#include "cli/cliCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace xr {

namespace {

// A slot's name is written while the slot is claimed and only then made
// visible; the handler reads only visible slots. Slot buffers are never
// freed, and slots are taken in turn, so a freed slot is written again only
// after every other one was: a handler racing an unregistration still reads
// a whole name.
constexpr int kSlots = 16;
enum : int { slFree = 0, slClaimed = 1, slVisible = 2 };

struct TSlot {
  std::atomic<int> State{slFree};
  char Path[PATH_MAX] = {};
};

std::array<TSlot, kSlots> gSlots;
std::atomic<unsigned> gNextSlot{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void OnSignal(int signal) {
  const int saved = errno;
  for (TSlot& slot : gSlots)
    if (slot.State.load(std::memory_order_acquire) == slVisible) ::unlink(slot.Path);
  errno = saved;
  // End the program as the signal would have, so that the parent sees it.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

void TCleanupName::Set(const std::string& path) {
  Clear();
  if (path.size() >= PATH_MAX) throw std::length_error("file name too long to clean up");
  const unsigned start = gNextSlot.fetch_add(1, std::memory_order_relaxed);
  for (int k = 0; k < kSlots; ++k) {
    const std::size_t i = (start + static_cast<unsigned>(k)) % kSlots;
    int expected = slFree;
    if (!gSlots[i].State.compare_exchange_strong(expected, slClaimed, std::memory_order_acq_rel)) continue;
    std::memcpy(gSlots[i].Path, path.c_str(), path.size() + 1);
    gSlots[i].State.store(slVisible, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
  throw std::length_error("too many temporary files");
}

void TCleanupName::Clear() noexcept {
  if (slot_ < 0) return;
  gSlots[static_cast<std::size_t>(slot_)].State.store(slFree, std::memory_order_release);
  slot_ = -1;
}

void InstallCleanupHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    // A signal ignored by whoever started us stays ignored (nohup).
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace xr
