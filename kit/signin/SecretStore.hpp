// The user's secret store, asked for the secret of one generic-password item by its service
// name, read-only and without ever asking the user.
//
// The store is reached through its command-line tool: the Mac keychain tool
// "/usr/bin/security" where it exists, else libsecret's "secret-tool" (found on PATH). The tool
// is started from an argument vector, never through a shell, with standard input and standard
// error on the null device; the secret never reaches a log or an error text.
//
// A tool that waits (a locked keyring's unlock prompt, a hung D-Bus) is given 3 seconds, then
// ended; the lookup then gives nothing.
//
// Threading: any thread; a lookup blocks until the tool exits or its time is up.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::SecretStore {

// The Mac keychain tool.
inline constexpr std::string_view macTool = "/usr/bin/security";

// The argument vector that looks up the item `service`: the Mac tool's
// "find-generic-password -s NAME -w" when `useMacTool`, else "secret-tool lookup service NAME".
std::vector<std::string> lookupCommand(std::string_view service, bool useMacTool);

// How long the tool may take.
inline constexpr std::chrono::milliseconds lookupTimeLimit{3000};

// Runs `argv` (argv[0] is searched on PATH unless it holds a "/") and gives what it printed on
// standard output, without one trailing line feed. Absent when the program cannot be started,
// ends by a signal, exits with a status other than 0, or has not ended within `timeLimit`
// (it is then killed).
std::optional<std::string> output(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeLimit = lookupTimeLimit);

// The secret of the generic-password item `service`, or absent (no such item, no tool, access
// refused). The secret may be empty.
std::optional<std::string> password(std::string_view service);

}  // namespace tidemark::SecretStore
