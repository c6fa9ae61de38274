// What `line` and `statusline` read from the state folder: the snapshot (or that it is missing
// or damaged), the services' statuses of status.json and the last hour of history.jsonl.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/PanelLine.hpp"

namespace tidemark::cli {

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

}  // namespace tidemark::cli
