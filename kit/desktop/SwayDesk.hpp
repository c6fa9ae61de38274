// sway through its IPC socket ($SWAYSOCK): the i3 IPC framing ("i3-ipc", the payload's length
// and the message type as 32-bit integers in the machine's byte order, then the payload).
// GET_TREE gives the windows with their pids, titles and ids; RUN_COMMAND "[pid=N] focus" brings
// the window of a process forward, "[con_id=N] focus" one of several.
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
  bool focusNamed(int64_t pid, const std::vector<std::string>& names) override;

  // A window of the tree: sway's id for it, its owner, its title.
  struct Window {
    int64_t id = 0, pid = 0;
    std::string title;
    bool operator==(const Window&) const = default;
  };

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
  // Its windows, in the same order.
  static std::vector<Window> windowsIn(std::string_view tree);
  // The id of the window of `pid` among `windows` that `names` tell (as focusNamed says);
  // absent when none does.
  static std::optional<int64_t> namedWindow(const std::vector<Window>& windows, int64_t pid,
                                            const std::vector<std::string>& names);
  // Whether a RUN_COMMAND payload reports every command done: [{"success": true}].
  static bool succeeded(std::string_view commandReply);

 private:
  std::optional<std::string> ask(uint32_t type, std::string_view payload) const;

  std::filesystem::path socket_;
};

}  // namespace tidemark
