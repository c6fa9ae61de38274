#include "kit/support/SignalCleanup.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tidemark {

namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t pathsPerSlot = 6;

// One armed value's paths, written before the slot is armed and read by the handler only then.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
  int count = 0;
  char paths[pathsPerSlot][PATH_MAX];
};

Slot slots[SignalCleanup::capacity];

void removeArmed() {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != 2) continue;
    for (int i = 0; i < slot.count; ++i)
      if (unlink(slot.paths[i]) != 0 && errno == EISDIR) rmdir(slot.paths[i]);
  }
}

// Async-signal-safe only: unlink, rmdir, sigaction, raise.
void onSignal(int signal) {
  int saved = errno;
  removeArmed();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  errno = saved;
  // Blocked while this handler runs: the signal ends the process as soon as it returns.
  raise(signal);
}

void installOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : caught) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
          (current.sa_flags & SA_SIGINFO) != 0)
        continue;
      struct sigaction ours {};
      ours.sa_handler = onSignal;
      sigemptyset(&ours.sa_mask);
      for (int other : caught) sigaddset(&ours.sa_mask, other);
      sigaction(signal, &ours, nullptr);
    }
  });
}

}  // namespace

SignalCleanup::SignalCleanup(const std::vector<std::filesystem::path>& paths) {
  if (paths.size() > pathsPerSlot) return;
  for (const auto& path : paths)
    if (path.native().size() >= PATH_MAX) return;
  installOnce();
  for (int i = 0; i < capacity; ++i) {
    int free = 0;
    if (!slots[i].state.compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
    slots[i].count = static_cast<int>(paths.size());
    for (size_t p = 0; p < paths.size(); ++p) {
      const std::string& text = paths[p].native();
      std::memcpy(slots[i].paths[p], text.c_str(), text.size() + 1);
    }
    slots[i].state.store(2, std::memory_order_release);
    slot_ = i;
    return;
  }
}

SignalCleanup::~SignalCleanup() {
  if (slot_ >= 0) slots[slot_].state.store(0, std::memory_order_release);
}

}  // namespace tidemark
