#include "tests/live/SwaySession.hpp"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tidemark::testing {

namespace fs = std::filesystem;

namespace {

// `argv` with the environment changed by `env` (an empty value removes a variable), through
// env(1) in the child: the test's own environment is never changed, since threads of the
// libraries it uses read it at any time (fontconfig's start, on a thread of pango's).
std::vector<std::string> withEnvironment(const std::map<std::string, std::string>& env,
                                         const std::vector<std::string>& argv) {
  std::vector<std::string> out = {"/usr/bin/env"};
  for (const auto& [name, value] : env)
    if (value.empty()) out.insert(out.end(), {"-u", name});
  for (const auto& [name, value] : env)
    if (!value.empty()) out.push_back(name + "=" + value);
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// One line from `fd` (without its end), waiting up to 20 seconds; none at its end or time-out.
std::optional<std::string> lineFrom(int fd) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) < 1) continue;
    char c;
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

// Whether `uid`/`gid` may search every folder above `path` and run it.
bool reachable(const fs::path& path, uid_t uid, gid_t gid) {
  const auto allows = [&](const fs::path& p, mode_t owner, mode_t group, mode_t other) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (st.st_uid == uid) return (st.st_mode & owner) != 0;
    if (st.st_gid == gid) return (st.st_mode & group) != 0;
    return (st.st_mode & other) != 0;
  };
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    if (!allows(p, S_IXUSR, S_IXGRP, S_IXOTH)) return false;
    if (p == p.root_path()) break;
  }
  return allows(path, S_IXUSR, S_IXGRP, S_IXOTH);
}

}  // namespace

VirtualPointer::VirtualPointer(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]), close(out[1]);
  to_ = in[1], from_ = out[0];
  // A helper that ended fails the command that writes to it, not the test.
  signal(SIGPIPE, SIG_IGN);
  ready_ = pid_ > 0 && lineFrom(from_) == "ready";
}

VirtualPointer::~VirtualPointer() {
  // The end of its input ends it, and the device with it.
  if (to_ >= 0) close(to_);
  if (pid_ > 0) {
    const bool ended = eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; });
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (from_ >= 0) close(from_);
}

bool VirtualPointer::command(const std::string& line) {
  if (!ready_) return false;
  const std::string sent = line + "\n";
  if (::write(to_, sent.data(), sent.size()) != ssize_t(sent.size())) return false;
  return lineFrom(from_) == "ok";
}

bool VirtualPointer::moveTo(double x, double y) {
  return command("move " + std::to_string(x) + " " + std::to_string(y));
}
bool VirtualPointer::press() {
  return command("press");
}
bool VirtualPointer::release() {
  return command("release");
}

SwaySession::SwaySession() {
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    user_ = nobody ? std::pair(nobody->pw_uid, nobody->pw_gid) : std::pair(65534u, 65534u);
    // The user reaches its own folders inside the test's.
    fs::permissions(tmp.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  runtime_ = folder("runtime");
  fs::permissions(runtime_, fs::perms::owner_all);
  // No wallpaper of sway's own (swaybg comes from the tests), no XWayland, no borders; the
  // output at scale 1, so that grim's pixels are the widget's points; windows of the app id
  // "floating" float at 100, 100, 400 × 300 points.
  const fs::path config = tmp / "sway.conf";
  writeFile(config, "output HEADLESS-1 mode " + std::to_string(width) + "x" +
                        std::to_string(height) +
                        " position 0 0 scale 1\n"
                        "xwayland disable\n"
                        "default_border none\n"
                        "default_floating_border none\n"
                        "focus_follows_mouse no\n"
                        "for_window [app_id=\"^floating$\"] floating enable, resize set 400 300, "
                        "move position 100 100\n");
  child_ =
      std::make_unique<Child>(asUser(withEnvironment({{"WLR_BACKENDS", "headless"},
                                                      {"WLR_RENDERER", "pixman"},
                                                      {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                      {"XDG_RUNTIME_DIR", runtime_.string()},
                                                      {"HOME", folder("home").string()},
                                                      {"WAYLAND_DISPLAY", ""},
                                                      {"WAYLAND_SOCKET", ""},
                                                      {"DISPLAY", ""},
                                                      {"SWAYSOCK", ""}},
                                                     {"/usr/bin/sway", "-c", config.string()})));
  const bool listening = eventually([&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime_, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(ec)) continue;
      if (name.starts_with("wayland-")) display_ = name;
      if (name.starts_with("sway-ipc.")) ipc_ = entry.path().string();
    }
    return !display_.empty() && !ipc_.empty();
  });
  // The output is there once sway answers for it.
  if (!listening || !eventually([&] {
        return swaymsg({"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos;
      })) {
    problem_ = "sway did not come up (display \"" + display_ + "\", IPC \"" + ipc_ + "\")";
    child_.reset();
  }
}

SwaySession::~SwaySession() {
  wallpaper_.reset();
  child_.reset();
  // For a person to look at: every screenshot of the session, kept where asked.
  if (const char* keep = std::getenv("TIDEMARK_TEST_SHOTS"); keep && *keep) {
    std::error_code ec;
    fs::create_directories(keep, ec);
    for (const auto& shot : fs::directory_iterator(tmp / "shots", ec))
      fs::copy_file(shot.path(), fs::path(keep) / shot.path().filename(),
                    fs::copy_options::overwrite_existing, ec);
  }
}

std::map<std::string, std::string> SwaySession::environment(
    const std::map<std::string, std::string>& more) const {
  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime_.string()},
                                            {"WAYLAND_DISPLAY", display_},
                                            {"SWAYSOCK", ipc_},
                                            {"HOME", (tmp / "home").string()},
                                            {"XDG_CONFIG_HOME", ""},
                                            {"XDG_DATA_HOME", ""},
                                            {"XDG_STATE_HOME", ""},
                                            {"XDG_CACHE_HOME", ""},
                                            {"DISPLAY", ""},
                                            {"HYPRLAND_INSTANCE_SIGNATURE", ""},
                                            {"TMUX", ""},
                                            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  for (const auto& [name, value] : more) env[name] = value;
  return env;
}

std::vector<std::string> SwaySession::asUser(std::vector<std::string> argv) const {
  if (!user_) return argv;
  std::vector<std::string> as = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user_->first),
                                 "--regid=" + std::to_string(user_->second), "--clear-groups",
                                 "--"};
  as.insert(as.end(), argv.begin(), argv.end());
  return as;
}

std::unique_ptr<Child> SwaySession::start(const std::vector<std::string>& argv,
                                          const std::map<std::string, std::string>& more) const {
  return std::make_unique<Child>(asUser(withEnvironment(environment(more), argv)));
}

RunResult SwaySession::run(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& more) const {
  return testing::run(asUser(argv), environment(more));
}

void SwaySession::chownToUser(const fs::path& path) const {
  if (user_ && chown(path.c_str(), user_->first, user_->second) != 0) std::perror(path.c_str());
}

fs::path SwaySession::folder(const std::string& name) const {
  const fs::path path = tmp / name;
  if (!fs::exists(path)) {
    fs::create_directories(path);
    chownToUser(path);
  }
  return path;
}

fs::path SwaySession::program(const std::vector<std::string>& relativePaths) const {
  std::vector<fs::path> built;
  for (const auto& p : relativePaths) built.push_back(builtProgram(p));
  if (!user_ || reachable(built.front(), user_->first, user_->second)) return built.front();
  // A build in root's home: the user runs copies (helpers beside their program, as built).
  const fs::path bin = folder("bin");
  for (const auto& p : built)
    fs::copy_file(p, bin / p.filename(), fs::copy_options::overwrite_existing);
  return bin / built.front().filename();
}

bool SwaySession::startWallpaper(uint32_t color) {
  wallpaper_.reset();
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%06x", unsigned(color & 0xffffff));
  wallpaper_ = start({"/usr/bin/swaybg", "-c", hex, "-m", "solid_color"});
  // A corner no widget covers.
  return eventually([&] {
    const Screenshot s = screenshot({0, height - 1, 1, 1});
    return !s.pixels.empty() && s.pixels[0] == (color & 0xffffff);
  });
}

Screenshot SwaySession::screenshot(const Geometry& g) const {
  static int taken = 0;
  const fs::path file = folder("shots") / ("shot-" + std::to_string(++taken) + ".png");
  std::vector<std::string> argv = {"/usr/bin/grim"};
  argv.insert(argv.end(), {"-g",
                           std::to_string(g.x) + "," + std::to_string(g.y) + " " +
                               std::to_string(g.width) + "x" + std::to_string(g.height),
                           file.string()});
  Screenshot shot;
  if (run(argv).status != 0) return shot;
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(png);
    shot.width = cairo_image_surface_get_width(png);
    shot.height = cairo_image_surface_get_height(png);
    const int stride = cairo_image_surface_get_stride(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        shot.pixels.push_back(reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x] &
                              0xffffff);
  }
  cairo_surface_destroy(png);
  return shot;
}

std::string SwaySession::swaymsg(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/bin/swaymsg", "-s", ipc_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv).out;
}

std::unique_ptr<VirtualPointer> SwaySession::pointer() const {
  return std::make_unique<VirtualPointer>(
      asUser(withEnvironment(environment(), {program({"tests/tidemark_virtual_pointer"}).string(),
                                             std::to_string(width), std::to_string(height)})));
}

}  // namespace tidemark::testing
