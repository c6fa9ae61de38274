// The signals the daemon takes itself (SIGTERM and SIGINT end it, SIGHUP reads the settings
// again, SIGUSR1 asks for a pass). They are blocked as the very first thing a program that runs
// the daemon does, the front before it hands over too: a blocked signal stays pending across
// exec and through the start-up of tidemark-full, until the daemon's listener takes it, so no
// moment of the start ends the daemon by the default action or loses a request.
//
// Threading: call from the main thread before any other thread starts; threads started later
// inherit the mask.
#pragma once

#include <signal.h>

#include <string_view>

namespace tidemark::cli {

inline sigset_t daemonSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, s);
  return set;
}

// Blocks the daemon's signals when `command` is the daemon's.
inline void holdDaemonSignals(std::string_view command) {
  if (command != "daemon") return;
  sigset_t set = daemonSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace tidemark::cli
