// The signals the daemon takes itself (SIGTERM and SIGINT end it, SIGHUP reads the settings
// again, SIGUSR1 asks for a pass). Both programs block them as the very first thing they do
// when their first word is `daemon` (DaemonSignals.cpp, linked into each, runs before main):
// a blocked signal stays pending across the front's exec and through the start-up of
// tidemark-full, until the daemon's listener takes it, so no moment of the start ends the
// daemon by the default action or loses a request.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace tidemark::cli {

inline sigset_t daemonSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, s);
  return set;
}

}  // namespace tidemark::cli
