// Copilot CLI's sign-in, found as Copilot CLI itself finds it: a token in the environment
// (COPILOT_GITHUB_TOKEN, GH_TOKEN, GITHUB_TOKEN, in that order), else the token `copilot login`
// stored in Copilot CLI's "config.json" (where no keyring answered it), else the token of
// GitHub's own command line (gh) in its "hosts.yml".
//
// Read-only, afresh on every call; no token reaches a log, an error text or any output. Every
// failure is an absent result. Stateless; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark::Credentials {

struct Copilot {
  std::string token;                 // a GitHub token, never empty
  std::optional<std::string> login;  // the account's login, where the source names it
  bool operator==(const Copilot&) const = default;
};

// The variables Copilot CLI takes a token from, in its order.
inline constexpr std::string_view copilotTokenVariables[] = {"COPILOT_GITHUB_TOKEN", "GH_TOKEN",
                                                             "GITHUB_TOKEN"};

// The value of an environment variable; absent when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> processEnvironment(std::string_view name);

// Copilot CLI's sign-in for `home`: the first variable of copilotTokenVariables that holds a
// token, else copilotFromConfig of Copilot CLI's folder's "config.json" (folderIn), else
// ghToken of gh's "hosts.yml" ($GH_CONFIG_DIR when it is an absolute path, else ".config/gh"
// under `home`).
std::optional<Copilot> copilot(const std::filesystem::path& home,
                               const Environment& environment = processEnvironment);

// The token of the last user `copilot login` signed in ("lastLoggedInUser": its "host" and
// "login"), from "authTokens" under "HOST:LOGIN"; the document may begin with comment lines.
// Absent when it names no user or holds no token for that user.
std::optional<Copilot> copilotFromConfig(std::string_view document);

// gh's token for github.com from its "hosts.yml": the "oauth_token" of the host (with its "user"
// as the login) or, where gh keeps several accounts, of its active user under "users". Absent
// when gh keeps the token in the keyring instead.
std::optional<Copilot> ghToken(std::string_view hostsYaml);

}  // namespace tidemark::Credentials
