#include "kit/desktop/ServiceManager.hpp"

#include <systemd/sd-daemon.h>

#include <string>

namespace tidemark::ServiceManager {

namespace {

void notify(const std::string& state) {
  sd_notify(0, state.c_str());
}

}  // namespace

void ready(std::string_view line) {
  notify("READY=1\nSTATUS=" + std::string(line));
}
void alive() {
  notify("WATCHDOG=1");
}
void status(std::string_view line) {
  notify("STATUS=" + std::string(line));
}
void stopping() {
  notify("STOPPING=1");
}

std::optional<std::chrono::microseconds> watchdogInterval() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  return std::chrono::microseconds(usec / 2);
}

}  // namespace tidemark::ServiceManager
