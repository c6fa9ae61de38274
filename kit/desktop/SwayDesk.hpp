// sway through its IPC socket ($SWAYSOCK): the i3 IPC framing ("i3-ipc", the payload's length
// and the message type as 32-bit integers in the machine's byte order, then the payload).
// GET_TREE gives the windows with their pids; RUN_COMMAND "[pid=N] focus" brings one forward.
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

class SwayDesk final : public WindowDesk {
 public:
  static constexpr uint32_t runCommand = 0;
  static constexpr uint32_t getTree = 4;

  explicit SwayDesk(std::filesystem::path socket) : socket_(std::move(socket)) {}
  // The desk of $SWAYSOCK; absent when it is unset or empty.
  static std::unique_ptr<SwayDesk> ofThisSession();

  std::string_view name() const override { return "sway"; }
  std::vector<int64_t> windowPIDs() override;
  bool focus(int64_t pid) override;

  // One framed message.
  static std::string message(uint32_t type, std::string_view payload);
  // Whether `reply` holds one whole framed message.
  static bool isWhole(std::string_view reply);
  // The payload of a whole reply of `type`; absent for anything else.
  static std::optional<std::string> payloadOf(std::string_view reply, uint32_t type);
  // The command that focuses the window of `pid`: "[pid=42] focus".
  static std::string focusCommand(int64_t pid);
  // The pids of the windows in a GET_TREE payload, tiled and floating, in tree order.
  static std::vector<int64_t> windowPIDsIn(std::string_view tree);
  // Whether a RUN_COMMAND payload reports every command done: [{"success": true}].
  static bool succeeded(std::string_view commandReply);

 private:
  std::optional<std::string> ask(uint32_t type, std::string_view payload) const;

  std::filesystem::path socket_;
};

}  // namespace tidemark
