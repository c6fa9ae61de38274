#include "kit/desktop/SwayDesk.hpp"

#include <simdjson.h>

#include <cstdlib>
#include <cstring>

#include "kit/desktop/IpcSocket.hpp"

namespace tidemark {

namespace {

constexpr std::string_view magic = "i3-ipc";
constexpr size_t headerSize = magic.size() + 8;

uint32_t wordAt(std::string_view bytes, size_t offset) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return word;
}

void appendWord(std::string& bytes, uint32_t word) {
  bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
}

void collectWindows(simdjson::dom::element node, std::vector<SwayDesk::Window>& windows,
                    int depth) {
  if (depth > 64 || !node.is_object()) return;
  SwayDesk::Window w;
  if (node["pid"].get(w.pid) == simdjson::SUCCESS && w.pid > 0) {
    int64_t id = 0;
    std::string_view title;
    if (node["id"].get(id) == simdjson::SUCCESS) w.id = id;
    if (node["name"].get(title) == simdjson::SUCCESS) w.title = title;
    windows.push_back(std::move(w));
  }
  for (const char* key : {"nodes", "floating_nodes"}) {
    simdjson::dom::array children;
    if (node[key].get(children) != simdjson::SUCCESS) continue;
    for (simdjson::dom::element child : children) collectWindows(child, windows, depth + 1);
  }
}

}  // namespace

std::unique_ptr<SwayDesk> SwayDesk::ofThisSession() {
  const char* socket = std::getenv("SWAYSOCK");
  if (!socket || !*socket) return nullptr;
  return std::make_unique<SwayDesk>(socket);
}

std::string SwayDesk::message(uint32_t type, std::string_view payload) {
  std::string bytes(magic);
  appendWord(bytes, static_cast<uint32_t>(payload.size()));
  appendWord(bytes, type);
  bytes.append(payload);
  return bytes;
}

bool SwayDesk::isWhole(std::string_view reply) {
  return reply.size() >= headerSize && reply.starts_with(magic) &&
         reply.size() - headerSize >= wordAt(reply, magic.size());
}

std::optional<std::string> SwayDesk::payloadOf(std::string_view reply, uint32_t type) {
  if (!isWhole(reply) || wordAt(reply, magic.size() + 4) != type) return std::nullopt;
  return std::string(reply.substr(headerSize, wordAt(reply, magic.size())));
}

std::string SwayDesk::focusCommand(int64_t pid) {
  return "[pid=" + std::to_string(pid) + "] focus";
}

std::vector<int64_t> SwayDesk::windowPIDsIn(std::string_view tree) {
  std::vector<int64_t> pids;
  for (const Window& w : windowsIn(tree)) pids.push_back(w.pid);
  return pids;
}

std::vector<SwayDesk::Window> SwayDesk::windowsIn(std::string_view tree) {
  std::vector<Window> windows;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(simdjson::padded_string(tree)).get(root) != simdjson::SUCCESS) return windows;
  collectWindows(root, windows, 0);
  return windows;
}

std::optional<int64_t> SwayDesk::namedWindow(const std::vector<Window>& windows, int64_t pid,
                                             const std::vector<std::string>& names) {
  std::vector<int64_t> ids;
  std::vector<std::string> titles;
  for (const Window& w : windows)
    if (w.pid == pid) ids.push_back(w.id), titles.push_back(w.title);
  if (const std::optional<size_t> told = toldBy(titles, names)) return ids[*told];
  return std::nullopt;
}

bool SwayDesk::succeeded(std::string_view commandReply) {
  simdjson::dom::parser parser;
  simdjson::dom::array results;
  if (parser.parse(simdjson::padded_string(commandReply)).get(results) != simdjson::SUCCESS ||
      results.size() == 0)
    return false;
  for (simdjson::dom::element result : results) {
    bool success = false;
    if (result["success"].get(success) != simdjson::SUCCESS || !success) return false;
  }
  return true;
}

std::optional<std::string> SwayDesk::ask(uint32_t type, std::string_view payload) const {
  std::optional<std::string> reply = IpcSocket::exchange(socket_, message(type, payload), isWhole);
  if (!reply) return std::nullopt;
  return payloadOf(*reply, type);
}

std::vector<int64_t> SwayDesk::windowPIDs() {
  std::optional<std::string> tree = ask(getTree, "");
  return tree ? windowPIDsIn(*tree) : std::vector<int64_t>{};
}

bool SwayDesk::focus(int64_t pid) {
  std::optional<std::string> reply = ask(runCommand, focusCommand(pid));
  return reply && succeeded(*reply);
}

bool SwayDesk::focusNamed(int64_t pid, const std::vector<std::string>& names) {
  std::optional<std::string> tree = ask(getTree, "");
  if (!tree) return false;
  std::optional<int64_t> id = namedWindow(windowsIn(*tree), pid, names);
  if (!id) return false;
  std::optional<std::string> reply = ask(runCommand, "[con_id=" + std::to_string(*id) + "] focus");
  return reply && succeeded(*reply);
}

}  // namespace tidemark
