// The daemon's lines in the system log (journald): one line per pass at debug level, problems
// at warning. Where journald does not run nothing is sent. With TIDEMARK_LOG_STDERR=1 every
// line is also copied to standard error; without it, a daemon started by hand (not by the
// service manager, whose journal already takes standard error) copies its notices and warnings.
#pragma once

#include <string_view>

namespace tidemark::cli::DaemonLog {

void debug(std::string_view message);
void notice(std::string_view message);
void warning(std::string_view message);

}  // namespace tidemark::cli::DaemonLog
