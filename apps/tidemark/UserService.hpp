// The daemon as a systemd user service: the unit (dist/tidemark.service with this program's
// path), where it goes, and the service manager's commands, run with argument vectors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidemark::cli::UserService {

inline constexpr const char* unitName = "tidemark.service";

// $XDG_CONFIG_HOME/systemd/user/tidemark.service (~/.config/… by default).
std::filesystem::path unitPath();
// The unit text with `program` (an absolute path) as the daemon's program, quoted as systemd
// reads a command line; absent when `program` holds a quote, a backslash or a control
// character, which systemd refuses in a program's path.
std::optional<std::string> unitText(const std::filesystem::path& program);
// The tidemark people run: the front beside this program, else this program.
std::filesystem::path thisProgram();

// The result of one `systemctl --user …`.
struct Outcome {
  int status = -1;     // exit status; -1 when it could not be started
  std::string output;  // standard output and error, trimmed
};
Outcome systemctl(const std::vector<std::string>& arguments);

// A user service manager answers here (`systemctl --user` can reach it).
bool managerRuns();

}  // namespace tidemark::cli::UserService
