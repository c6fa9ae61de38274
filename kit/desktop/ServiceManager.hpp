// Telling the user's service manager how the daemon is doing (sd_notify): ready after the first
// pass, alive at each watchdog interval, stopping. Outside a unit of Type=notify every call does
// nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tidemark::ServiceManager {

// READY=1 with a status line.
void ready(std::string_view status);
// WATCHDOG=1.
void alive();
// STATUS=… for `systemctl --user status`.
void status(std::string_view status);
// STOPPING=1.
void stopping();
// How often the service manager wants WATCHDOG=1 (half its watchdog time-out); absent when it
// watches nothing.
std::optional<std::chrono::microseconds> watchdogInterval();

}  // namespace tidemark::ServiceManager
