// What `line` and `statusline` read from the state folder: the snapshot (or that it is missing
// or damaged), the services' statuses of status.json and the last hour of history.jsonl.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "kit/companion/PanelLine.hpp"

namespace tidemark::cli {

// The folder `--dir DIR` names, else the shared container; absent when neither resolves.
std::optional<std::filesystem::path> statePath(const Args& args);
// Whether `folder` may be used as the state folder (AppGroup::checked); standard error says
// why not: "tidemark: not using FOLDER as the state folder: owned by user bob (uid 1001)".
bool usableStateFolder(const std::filesystem::path& folder);
// statePath's folder when it may be used; absent (explained) otherwise.
std::optional<std::filesystem::path> stateFolder(const Args& args);

// `in` with the documents of `folder` read at `in.now`. A missing or unreadable status.json or
// history.jsonl leaves its part empty.
void readPanelInput(const std::filesystem::path& folder, PanelLine::Input& in);

// The id of `known` that `chosen` names, case aside (`--window` takes "Codex|weekly").
std::optional<std::string> knownWindow(std::string_view chosen,
                                       const std::vector<std::string>& known);
// Names on standard error, after `command`, each of `chosen` that is none of `known`, with the
// closest known id, and with `listKnown` every known id. Gives how many were unknown.
int nameUnknownWindows(const std::string& command, const std::vector<std::string>& chosen,
                       const std::vector<std::string>& known, bool listKnown);

// `--now DATE` as ISO 8601, else the clock; absent (explained) for a bad date.
std::optional<Date> nowFrom(const Args& args, const std::string& command);
Option nowOption();

}  // namespace tidemark::cli
