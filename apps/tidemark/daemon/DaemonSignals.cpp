#include "apps/tidemark/daemon/DaemonSignals.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace tidemark::cli {

namespace {

// Run by the C library before anything else of the program (its preinit array, with the
// program's arguments), ahead of the sanitizers' start, the libraries' constructors and main.
// So it touches nothing that needs them: no sanitizer checks, no library call but the system
// call itself, and the kernel's own signal mask.
__attribute__((no_sanitize("address", "undefined"))) void holdEarly(int argc, char** argv, char**) {
  if (argc < 2 || argv[1] == nullptr) return;
  const char* word = argv[1];
  const char daemon[] = "daemon";
  for (int i = 0; daemon[i] != '\0'; ++i)
    if (word[i] != daemon[i]) return;
  if (word[sizeof daemon - 1] != '\0') return;
  unsigned long mask = 0;
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) mask |= 1ul << (s - 1);
  syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const holdEarlyEntry)(int, char**,
                                                                           char**) = holdEarly;

}  // namespace

}  // namespace tidemark::cli
