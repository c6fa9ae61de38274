#include "kit/desktop/HyprlandDesk.hpp"

#include <simdjson.h>

#include <cstdlib>

#include "kit/desktop/IpcSocket.hpp"

namespace fs = std::filesystem;

namespace tidemark {

namespace {

// Hyprland answers and closes: the answer is whole when the connection ends.
bool never(std::string_view) {
  return false;
}

}  // namespace

std::optional<fs::path> HyprlandDesk::socketOf(std::string_view signature,
                                               const fs::path& runtime) {
  if (signature.empty() || signature == "." || signature == ".." ||
      signature.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return std::nullopt;
  std::error_code error;
  if (!runtime.empty() && fs::is_directory(runtime / "hypr" / signature, error))
    return runtime / "hypr" / signature / ".socket.sock";
  return fs::path("/tmp/hypr") / signature / ".socket.sock";
}

std::unique_ptr<HyprlandDesk> HyprlandDesk::ofThisSession() {
  const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!signature) return nullptr;
  std::optional<fs::path> socket = socketOf(signature, runtime ? runtime : "");
  if (!socket) return nullptr;
  return std::make_unique<HyprlandDesk>(*socket);
}

std::string HyprlandDesk::focusRequest(int64_t pid) {
  return "dispatch focuswindow pid:" + std::to_string(pid);
}

std::vector<int64_t> HyprlandDesk::windowPIDsIn(std::string_view clients) {
  std::vector<int64_t> pids;
  simdjson::dom::parser parser;
  simdjson::dom::array windows;
  if (parser.parse(simdjson::padded_string(clients)).get(windows) != simdjson::SUCCESS) return pids;
  for (simdjson::dom::element window : windows) {
    int64_t pid;
    if (window["pid"].get(pid) == simdjson::SUCCESS && pid > 0) pids.push_back(pid);
  }
  return pids;
}

std::vector<int64_t> HyprlandDesk::windowPIDs() {
  std::optional<std::string> answer = IpcSocket::exchange(socket_, clientsRequest, never);
  return answer ? windowPIDsIn(*answer) : std::vector<int64_t>{};
}

bool HyprlandDesk::focus(int64_t pid) {
  return IpcSocket::exchange(socket_, focusRequest(pid), never) == "ok";
}

}  // namespace tidemark
