// One live widget per state folder: the first `run` holds a lock there for its life and listens
// on a socket beside it; a later `run` finds the lock held and hands its arguments over the
// socket to the running one, which answers with a status and a message. Only a process of the
// same user is heard.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::cli {

class SingleInstance {
 public:
  // What the running instance answered.
  struct Answer {
    int status = 0;  // 0 to 9
    std::string message;

    bool operator==(const Answer&) const = default;
  };

  // A request as it goes over the socket: each word ended by a NUL. Reading it back, bytes after
  // the last NUL are no word.
  static std::string encodeWords(const std::vector<std::string>& words);
  static std::vector<std::string> decodeWords(std::string_view data);
  // An answer as it comes back: the status as one digit (clamped to 0-9), then the message.
  // Absent for bytes that do not start with a digit.
  static std::string encodeAnswer(const Answer& answer);
  static std::optional<Answer> decodeAnswer(std::string_view data);

  // The claim of this process on `folder`; none when another process holds it. `problem` tells
  // why no claim could be made at all (then run without one).
  static std::optional<SingleInstance> claim(const std::filesystem::path& folder,
                                             std::string& problem);
  // Hands `words` to the instance running for `folder`; none when none answers.
  static std::optional<Answer> send(const std::filesystem::path& folder,
                                    const std::vector<std::string>& words);
  // Whether some process holds the claim on `folder`.
  static bool running(const std::filesystem::path& folder);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  // The listening socket, for the main loop.
  int listener() const { return listener_; }
  // Accepts one request: the words another `run` sent; none for a stranger or a broken one.
  // `reply` is then called with the answer to send back.
  std::optional<std::vector<std::string>> receive(int& connection);
  static void reply(int connection, const Answer& answer);

 private:
  SingleInstance(int lock, int listener, std::filesystem::path socket)
      : lock_(lock), listener_(listener), socket_(std::move(socket)) {}

  int lock_ = -1;
  int listener_ = -1;
  std::filesystem::path socket_;
};

}  // namespace tidemark::cli
