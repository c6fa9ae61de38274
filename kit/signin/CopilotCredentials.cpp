#include "kit/signin/CopilotCredentials.hpp"

#include <cstdlib>
#include <map>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::Credentials {

namespace {

constexpr std::string_view githubHost = "github.com";

struct User {
  std::optional<std::string> host;
  std::optional<std::string> login;
};

User user(Lenient::Fields& o) {
  return {.host = o.text("host"), .login = o.text("login")};
}

struct Config {
  std::optional<User> lastUser;
  std::optional<simdjson::dom::element> tokens;
};

Config config(Lenient::Fields& o) {
  return {.lastUser = o.record("lastLoggedInUser", user), .tokens = o.raw("authTokens")};
}

std::optional<std::string> token(Lenient::Fields& o) {
  return o.text("token");
}

// A YAML scalar as gh writes one: plain, or quoted.
std::string scalar(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The scalars of a block-style YAML mapping by their key paths ("github.com/users/me/oauth_token").
std::map<std::string, std::string> yamlScalars(std::string_view text) {
  std::map<std::string, std::string> out;
  std::vector<std::pair<size_t, std::string>> open;  // the enclosing keys with their indents
  for (std::string_view line : Text::nonEmptyParts(text, '\n')) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || line[indent] == '#') continue;
    std::string_view rest = line.substr(indent);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    while (!open.empty() && open.back().first >= indent) open.pop_back();
    std::string path;
    for (const auto& [_, key] : open) path += key + "/";
    std::string key = scalar(rest.substr(0, colon));
    std::string_view after = rest.substr(colon + 1);
    size_t start = after.find_first_not_of(' ');
    std::string value = start == std::string_view::npos ? "" : scalar(after.substr(start));
    if (value.empty())
      open.emplace_back(indent, key);
    else
      out[path + key] = value;
  }
  return out;
}

std::optional<Copilot> nonEmpty(std::optional<std::string> token,
                                std::optional<std::string> login = std::nullopt) {
  if (!token || token->empty()) return std::nullopt;
  return Copilot{.token = std::move(*token), .login = std::move(login)};
}

fs::path ghHosts(const fs::path& home, const Environment& environment) {
  if (auto moved = environment("GH_CONFIG_DIR"); moved && moved->starts_with('/'))
    return fs::path(*moved) / "hosts.yml";
  return home / ".config/gh/hosts.yml";
}

}  // namespace

std::optional<std::string> processEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return value;
}

std::optional<Copilot> copilotFromConfig(std::string_view document) {
  const std::string json = Lenient::withoutCommentLines(document);
  auto found = Lenient::withDocument(json, [](simdjson::dom::element root) {
    std::optional<Config> c = Lenient::Value(root).record(config);
    if (!c || !c->lastUser || !c->lastUser->host || !c->lastUser->login || !c->tokens)
      return std::optional<Copilot>();
    const std::string key = *c->lastUser->host + ":" + *c->lastUser->login;
    simdjson::dom::element entry;
    if (c->tokens->at_key(key).get(entry) != simdjson::SUCCESS) return std::optional<Copilot>();
    std::optional<std::optional<std::string>> t = Lenient::Value(entry).record(token);
    return nonEmpty(t ? *t : std::nullopt, c->lastUser->login);
  });
  return found ? *found : std::nullopt;
}

std::optional<Copilot> ghToken(std::string_view hostsYaml) {
  std::map<std::string, std::string> values = yamlScalars(hostsYaml);
  const std::string host = std::string(githubHost) + "/";
  std::optional<std::string> login;
  if (auto it = values.find(host + "user"); it != values.end()) login = it->second;
  if (auto it = values.find(host + "oauth_token"); it != values.end())
    return nonEmpty(it->second, login);
  if (!login) return std::nullopt;
  if (auto it = values.find(host + "users/" + *login + "/oauth_token"); it != values.end())
    return nonEmpty(it->second, login);
  return std::nullopt;
}

std::optional<Copilot> copilot(const fs::path& home, const Environment& environment) {
  for (std::string_view variable : copilotTokenVariables)
    if (auto found = nonEmpty(environment(variable))) return found;
  if (auto file = FileTail::readWhole(folderIn(Agent::copilot, home) / "config.json",
                                      FileTail::smallDocumentLimit))
    if (auto found = copilotFromConfig(*file)) return found;
  if (auto file = FileTail::readWhole(ghHosts(home, environment), FileTail::smallDocumentLimit))
    return ghToken(*file);
  return std::nullopt;
}

}  // namespace tidemark::Credentials
