// Running another program from an argument vector, never through a shell: its words reach it as
// they are, whatever they hold.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tidemark::Subprocess {

// How long a program may take unless the caller says otherwise.
inline constexpr std::chrono::milliseconds defaultTimeLimit{5000};

// Runs `argv` (argv[0] is searched on PATH unless it holds a "/") with standard input and error
// on /dev/null, and gives what it printed on standard output, whole. Absent when the program
// cannot be started, ends by a signal, exits with a status other than 0, prints more than
// 16 MiB, or has not ended within `timeLimit` (it is then killed and reaped).
std::optional<std::string> output(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeLimit = defaultTimeLimit);

// Whether `argv` ran and exited with status 0 within `timeLimit`; what it printed is dropped.
bool succeeds(const std::vector<std::string>& argv,
              std::chrono::milliseconds timeLimit = defaultTimeLimit);

}  // namespace tidemark::Subprocess
