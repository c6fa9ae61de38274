// Hyprland through its request socket, .socket.sock in the instance's folder
// ($XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE, older releases /tmp/hypr/...): one text
// request per connection, answered and closed. "j/clients" lists the windows as JSON with their
// pids; "dispatch focuswindow pid:N" brings one forward and answers "ok".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/desktop/WindowDesk.hpp"

namespace tidemark {

class HyprlandDesk final : public WindowDesk {
 public:
  static constexpr std::string_view clientsRequest = "j/clients";

  explicit HyprlandDesk(std::filesystem::path socket) : socket_(std::move(socket)) {}
  // The desk of $HYPRLAND_INSTANCE_SIGNATURE; absent when it is unset or not a plain name.
  static std::unique_ptr<HyprlandDesk> ofThisSession();
  // The request socket of the instance `signature` with the runtime folder `runtime` (empty
  // when unset): under it when the instance's folder is there, else under /tmp/hypr. Absent
  // for a signature that is not a plain file name.
  static std::optional<std::filesystem::path> socketOf(std::string_view signature,
                                                       const std::filesystem::path& runtime);

  std::string_view name() const override { return "Hyprland"; }
  std::vector<int64_t> windowPIDs() override;
  bool focus(int64_t pid) override;

  // "dispatch focuswindow pid:42".
  static std::string focusRequest(int64_t pid);
  // The pids of the windows in the answer to clientsRequest, in its order.
  static std::vector<int64_t> windowPIDsIn(std::string_view clients);

 private:
  std::filesystem::path socket_;
};

}  // namespace tidemark
