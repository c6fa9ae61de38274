#include "kit/desktop/Tmux.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "kit/process/Subprocess.hpp"

namespace fs = std::filesystem;

namespace tidemark {

std::string TmuxPane::name() const {
  return session + ":" + window + "." + index;
}

}  // namespace tidemark

namespace tidemark::Tmux {

namespace {

// tmux writes the format's fields with a tab between them; the session's name comes last, so a
// tab in it stays in the name.
constexpr const char* paneFormat =
    "#{pane_id}\t#{pane_pid}\t#{window_index}\t#{pane_index}\t#{session_id}\t#{session_name}";
constexpr const char* clientFormat = "#{client_pid}\t#{session_id}\t#{client_name}";

std::vector<std::string> fieldsOf(const std::string& line, size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < count) {
    size_t tab = line.find('\t', start);
    if (tab == std::string::npos) return {};
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<int64_t> number(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// -u: without a UTF-8 locale (a service's, an SSH command's) tmux writes a tab of the format,
// and every letter beyond ASCII, as "_".
std::vector<std::string> tmux(const fs::path& socket, std::vector<std::string> words) {
  words.insert(words.begin(), {"tmux", "-u", "-S", socket.string()});
  return words;
}

fs::path socketFolder() {
  const char* folder = std::getenv("TMUX_TMPDIR");
  fs::path base = folder && *folder ? fs::path(folder) : fs::path("/tmp");
  return base / ("tmux-" + std::to_string(getuid()));
}

}  // namespace

std::vector<fs::path> servers() {
  std::vector<fs::path> sockets;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(socketFolder(), error)) {
    struct stat status;
    if (::lstat(entry.path().c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        status.st_uid == getuid())
      sockets.push_back(entry.path());
  }
  std::sort(sockets.begin(), sockets.end());
  return sockets;
}

std::vector<std::string> listPanesCommand(const fs::path& socket) {
  return tmux(socket, {"list-panes", "-a", "-F", paneFormat});
}

std::vector<TmuxPane> panesIn(const std::string& output, const fs::path& socket) {
  std::vector<TmuxPane> panes;
  for (const std::string& line : lines(output)) {
    std::vector<std::string> f = fieldsOf(line, 6);
    if (f.empty() || !f[0].starts_with('%')) continue;
    std::optional<int64_t> pid = number(f[1]);
    if (!pid) continue;
    panes.push_back({socket, f[0], *pid, f[2], f[3], f[4], f[5]});
  }
  return panes;
}

std::vector<TmuxPane> panes() {
  std::vector<TmuxPane> all;
  for (const fs::path& socket : servers())
    if (std::optional<std::string> output = Subprocess::output(listPanesCommand(socket)))
      for (TmuxPane& pane : panesIn(*output, socket)) all.push_back(std::move(pane));
  return all;
}

std::optional<TmuxPane> paneRunning(const std::vector<int64_t>& lineage,
                                    const std::vector<TmuxPane>& panes) {
  const TmuxPane* best = nullptr;
  size_t bestRank = lineage.size();
  for (const TmuxPane& pane : panes) {
    size_t rank = std::find(lineage.begin(), lineage.end(), pane.pid) - lineage.begin();
    if (rank < bestRank) {
      bestRank = rank;
      best = &pane;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<TmuxPane> paneRunning(const std::vector<int64_t>& lineage) {
  return paneRunning(lineage, panes());
}

bool isPaneID(std::string_view id) {
  return id.size() > 1 && id.front() == '%' &&
         std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> selectCommand(const std::string& socket, const std::string& id) {
  return tmux(socket, {"select-window", "-t", id, ";", "select-pane", "-t", id});
}

bool select(const TmuxPane& pane) {
  return Subprocess::succeeds(selectCommand(pane.server, pane.id));
}

std::vector<TmuxClient> clients(const TmuxPane& pane) {
  std::optional<std::string> output =
      Subprocess::output(tmux(pane.server, {"list-clients", "-F", clientFormat}));
  if (!output) return {};
  std::vector<TmuxClient> found;
  for (const std::string& line : lines(*output)) {
    std::vector<std::string> f = fieldsOf(line, 3);
    if (f.empty()) continue;
    if (std::optional<int64_t> pid = number(f[0])) found.push_back({*pid, f[1], f[2]});
  }
  std::stable_partition(found.begin(), found.end(),
                        [&](const TmuxClient& c) { return c.sessionID == pane.sessionID; });
  return found;
}

bool show(const TmuxClient& client, const TmuxPane& pane) {
  return Subprocess::succeeds(
      tmux(pane.server, {"switch-client", "-c", client.name, "-t", pane.id}));
}

}  // namespace tidemark::Tmux
