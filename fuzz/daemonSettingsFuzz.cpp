// The daemon's settings (tidemark.conf), written by hand: parsing never crashes, every value
// taken is one the daemon can use (an account's home is a folder in ~ or an absolute one, of an
// agent whose folder can move), each problem is one printable line naming the file, and the
// settings taken, written out as a file (every group), read back to the same settings without
// a problem.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/companion/Settings.hpp"

namespace {

using tidemark::Settings;

std::string number(double value) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The settings as the file that gives them.
std::string file(const Settings& s) {
  std::string out = "[daemon]\nagents=";
  for (auto agent : s.agents) out += std::string(tidemark::rawValue(agent)) + ";";
  out += "\naccount-interval=" + std::to_string(s.accountInterval.count()) + "s";
  out += std::string("\nnotify=") + (s.notify ? "true" : "false");
  out += "\nnotify-at=";
  for (double level : s.notifyAt) out += number(level) + ",";
  out += std::string("\ntray=") + (s.tray ? "yes" : "no") + "\n[accounts]\n";
  // One line per agent: its homes are together, in their order.
  for (size_t i = 0; i < s.accounts.size(); ++i) {
    const auto& home = s.accounts[i];
    if (i == 0 || s.accounts[i - 1].agent != home.agent)
      out += (i ? "\n" : "") + std::string(tidemark::rawValue(home.agent)) + "=";
    out += home.folder.string() + (home.label ? " label=" + *home.label : "") + ";";
  }
  out += "\n";
  out += "[remote]\nhosts=";
  for (const auto& host : s.hosts) out += host + ";";
  // Each word in single quotes, a quote in it as '\'' (closed, escaped, opened again).
  out += "\nssh=";
  for (const auto& word : s.ssh) {
    out += "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += "' ";
  }
  out += std::string("\nidentities=") + (s.identities ? "true" : "false") + "\n";
  if (!s.publish.empty()) out += "publish=" + s.publish.string() + "\n";
  if (!s.gather.empty()) out += "gather=" + s.gather.string() + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  Settings s =
      Settings::parse(std::string_view(reinterpret_cast<const char*>(data), size), "tidemark.conf");
  fuzzing::require(!s.agents.empty());
  fuzzing::require(s.accountInterval.count() >= 1 && s.accountInterval.count() <= 7 * 86400);
  for (double level : s.notifyAt) fuzzing::require(level > 0 && level <= 100);
  // No host that ssh would take as an option, and always a command to run.
  for (const std::string& host : s.hosts)
    fuzzing::require(!host.empty() && host.front() != '-' &&
                     host.find_first_of(" \t;,") == std::string::npos);
  fuzzing::require(!s.ssh.empty());
  for (const auto* folder : {&s.publish, &s.gather})
    fuzzing::require(folder->empty() || folder->is_absolute());
  for (const AccountHome& home : s.accounts) {
    const std::string& folder = home.folder.native();
    fuzzing::require(canHaveSeveralHomes(home.agent));
    fuzzing::require(folder == "~" || folder.starts_with("~/") || folder.starts_with("/"));
    fuzzing::require(!home.label || !home.label->empty());
  }
  for (const std::string& problem : s.problems)
    fuzzing::require(problem.starts_with("tidemark.conf:") && fuzzing::isPrintable(problem));
  Settings written = s;
  written.problems.clear();
  written.agentsNamed = true;  // the file names them
  fuzzing::require(Settings::parse(file(written), "tidemark.conf") == written);
  return 0;
}
