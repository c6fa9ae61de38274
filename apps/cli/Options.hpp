// The options that commands of both tools share, each with one spelling, one help text and one
// parse: --dir (the state folder), --home (where the agents' files are), --now (the present) and
// --agents (some agents of the catalogue). A parse that refuses a value explains it on standard
// error after `who` (the words that start the message, "tidemark read"), naming the value back
// printable (Text::printable), and gives nothing. Called from the command's own thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "kit/models/Agent.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::cli {

Option dirOption();
Option homeOption();
Option nowOption();
Option agentsOption();

// The folder --dir names, else the shared container (AppGroup::container); absent when neither
// resolves.
std::optional<std::filesystem::path> statePath(const Args& args);
// Whether `folder` may be used as the state folder (AppGroup::checked); standard error says
// why not: "tidemark: not using FOLDER as the state folder: owned by user bob (uid 1001)".
bool usableStateFolder(const std::filesystem::path& folder);
// statePath's folder when it may be used; absent otherwise, explained: usableStateFolder's
// reason, or "WHO: no state folder (set TIDEMARK_GROUP_CONTAINER, XDG_STATE_HOME or HOME, or
// give --dir DIR)" when none resolves.
std::optional<std::filesystem::path> stateFolder(const Args& args, const std::string& who);

// --home DIR, else the real home folder; a DIR that is no folder is a failure ("WHO: no folder
// DIR").
std::optional<std::filesystem::path> homeFrom(const Args& args, const std::string& who);

// --now as an ISO 8601 date-time, else the clock; a bad date is bad usage.
std::optional<Date> nowFrom(const Args& args, const std::string& who);

// The agents --agents names (comma-separated raw values of the catalogue, the option may be
// repeated), in the catalogue's order and each once; every agent when it is not given. An
// unknown name, or none at all, is bad usage.
std::optional<std::vector<Agent>> agentsFrom(const Args& args, const std::string& who);

}  // namespace tidemark::cli
