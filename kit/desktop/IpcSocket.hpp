// One request and its answer over a compositor's Unix stream socket, with a time-out: how sway
// and Hyprland are asked.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark::IpcSocket {

// Whether the bytes read so far are a whole answer.
using Complete = std::function<bool(std::string_view reply)>;

// Connects to `socket`, sends `request` and reads until `complete` holds or the peer closes
// (the bytes read then are the answer). Absent when the socket cannot be reached, or the answer
// does not come within `limit`, or it grows past 64 MiB.
std::optional<std::string> exchange(const std::filesystem::path& socket, std::string_view request,
                                    const Complete& complete,
                                    std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace tidemark::IpcSocket
