// A real Wayland desktop for the live tests: sway headless (pixman, no input devices) on one
// output of 1280 × 720 points (a window of the app id "floating" floats at 100, 100, 400 × 300),
// with a configuration and runtime folder of its own. sway refuses to run as root, so when the
// tests run as root sway and every client of the session (the widget, swaybg, grim, foot, the
// virtual pointer) run as the unprivileged `nobody`, in folders of the session that it owns.
// Screenshots come from grim (kept in $TIDEMARK_TEST_SHOTS when set, for a person to look at). Used
// from the test's thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/live/Screenshot.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

// A pointer device that appears on the session's seat when made and goes with the value: the
// tidemark_virtual_pointer client, told one command at a time.
class VirtualPointer {
 public:
  explicit VirtualPointer(const std::vector<std::string>& argv);
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  bool ready() const { return ready_; }
  // The pointer to x, y of the output (points); the first button.
  bool moveTo(double x, double y);
  bool press();
  bool release();

 private:
  // Sends one command and waits for the compositor to have handled it.
  bool command(const std::string& line);

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool ready_ = false;
};

class SwaySession {
 public:
  static constexpr int width = 1280, height = 720;

  SwaySession();
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // Whether sway came up; when not, why.
  bool ready() const { return child_ != nullptr; }
  const std::string& problem() const { return problem_; }

  // The session's variables for its clients (XDG_RUNTIME_DIR, WAYLAND_DISPLAY, SWAYSOCK, HOME,
  // no DISPLAY and no session bus), with `more` over them.
  std::map<std::string, std::string> environment(
      const std::map<std::string, std::string>& more = {}) const;
  // `argv` run as the session's user.
  std::vector<std::string> asUser(std::vector<std::string> argv) const;
  // A client of the session, with its environment and `more`.
  std::unique_ptr<Child> start(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& more = {}) const;
  RunResult run(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& more = {}) const;

  // A folder of the session that its user owns (made when missing).
  std::filesystem::path folder(const std::string& name) const;
  // The built programs `relativePaths` (one folder's), where the session's user can run them:
  // in place when it can reach them, else copied into a folder of the session. The first's path.
  std::filesystem::path program(const std::vector<std::string>& relativePaths) const;

  // swaybg with a solid colour (0xRRGGBB), replacing the one before; waits until grim shows it.
  bool startWallpaper(uint32_t color);
  // The rectangle `g` of the output as grim captures it (with the pointer's image: sway draws
  // it into the output); empty when grim fails.
  Screenshot screenshot(const Geometry& g) const;
  // A sway IPC message through swaymsg (`-t type` and the payload); its output.
  std::string swaymsg(const std::vector<std::string>& arguments) const;
  // A new pointer device on the seat.
  std::unique_ptr<VirtualPointer> pointer() const;

  TempDir tmp;

 private:
  void chownToUser(const std::filesystem::path& path) const;

  std::optional<std::pair<uid_t, gid_t>> user_;  // when run as root
  std::filesystem::path runtime_;
  std::string display_, ipc_, problem_;
  std::unique_ptr<Child> child_, wallpaper_;
};

}  // namespace tidemark::testing
