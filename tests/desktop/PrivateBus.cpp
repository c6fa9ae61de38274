#include "tests/desktop/PrivateBus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tidemark::testing {

namespace {

// A session bus's configuration with no standard service folders.
std::string configuration(const std::filesystem::path& socketFolder,
                          const std::filesystem::path& serviceFolder) {
  std::string services =
      serviceFolder.empty() ? "" : "  <servicedir>" + serviceFolder.string() + "</servicedir>\n";
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         socketFolder.string() + "</listen>\n" + services +
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

PrivateBus::PrivateBus(const std::filesystem::path& serviceFolder) {
  start(folder_.path(), serviceFolder, {});
}

PrivateBus::PrivateBus(const std::filesystem::path& folder, const std::vector<std::string>& runAs) {
  start(folder, {}, runAs);
}

void PrivateBus::start(const std::filesystem::path& folder,
                       const std::filesystem::path& serviceFolder, std::vector<std::string> argv) {
  std::filesystem::path config = folder / "session.conf";
  writeFile(config, configuration(folder, serviceFolder));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  fcntl(fds[1], F_SETFD, 0);  // the daemon inherits the writing end
  argv.insert(argv.end(), {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                           "--print-address=" + std::to_string(fds[1])});
  daemon_ = std::make_unique<Child>(argv);
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
}

}  // namespace tidemark::testing
