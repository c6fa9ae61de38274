// The real agents that the contract tests run: npm packages installed by tests/agents/install
// into the user's cache folder, once per version, pinned in tests/agents/versions. With
// TIDEMARK_AGENTS_LATEST=1 (scripts/agents-latest) the newest version npm serves is taken.
// Safe to call from several test processes at once.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tidemark::testing {

// The path of `command` (say "codex") of `package` (say "@openai/codex"), installing the package
// first when it is missing; else why it could not be installed.
std::expected<std::filesystem::path, std::string> agentCommand(const std::string& package,
                                                               const std::string& command);

// The version of `package` that agentCommand installs: the pinned one, or the newest npm serves.
std::string agentVersion(const std::string& package);

}  // namespace tidemark::testing
