// tidemark install [--now] and tidemark uninstall: the daemon as a systemd user service.
#include <iostream>

#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/UserService.hpp"
#include "kit/desktop/LinkHandler.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/support/HomeDirectory.hpp"

namespace tidemark::cli {

namespace {

namespace fs = std::filesystem;

// Runs `systemctl --user ARGUMENTS`; on failure explains and gives false.
bool manage(const std::vector<std::string>& arguments, const std::string& command) {
  auto outcome = UserService::systemctl(arguments);
  if (outcome.status == 0) return true;
  std::string words;
  for (const auto& a : arguments) words += " " + a;
  std::cerr << "tidemark " << command << ": systemctl --user" << words << " failed"
            << (outcome.output.empty() ? "" : ": " + outcome.output) << "\n";
  return false;
}

std::string byHand(const fs::path& program) {
  return "no user service manager answers here (a container, or a session without systemd).\n"
         "Run the daemon by hand instead, for example from your session's start-up programs:\n"
         "    " +
         program.string() + " daemon\n";
}

// The desktop's handler of the widget's tidemark:// links, made the user's default.
bool installLinkHandler(const fs::path& program) {
  const fs::path data = HomeDirectory::dataHome(), config = HomeDirectory::configHome();
  if (std::error_code error = LinkHandler::install(program, data, config)) {
    std::cerr << "tidemark install: cannot install the handler of tidemark:// links in "
              << (data / "applications").string() << " and " << (config / "mimeapps.list").string()
              << ": " << error.message() << "\n";
    return false;
  }
  std::cout << "wrote " << (data / "applications" / LinkHandler::entryName).string()
            << " and made it the default handler of tidemark:// links in "
            << (config / "mimeapps.list").string() << "\n";
  return true;
}

int install(const Args& args) {
  const bool now = args.has("--now");
  const fs::path program = UserService::thisProgram();
  const fs::path unit = UserService::unitPath();
  std::error_code error;
  fs::create_directories(unit.parent_path(), error);
  if (!error) error = AtomicFile::replace(unit, UserService::unitText(program), 0644);
  if (error)
    return fail("tidemark install: cannot write " + unit.string() + ": " + error.message());
  std::cout << "wrote " << unit.string() << " (it runs " << program.string() << " daemon)\n";
  if (!installLinkHandler(program)) return failure;
  if (!UserService::managerRuns()) {
    std::cout << byHand(program);
    return ok;
  }
  if (!manage({"daemon-reload"}, "install")) return failure;
  std::cout << "reloaded the user service manager\n";
  std::vector<std::string> enable{"enable"};
  if (now) enable.push_back("--now");
  enable.push_back(UserService::unitName);
  if (!manage(enable, "install")) return failure;
  if (now) {
    // A daemon that was already running keeps its old program until it starts again.
    manage({"restart", UserService::unitName}, "install");
    std::cout << "enabled and started tidemark.service: it keeps the snapshot fresh from now on "
                 "and whenever you log in\n";
  } else {
    std::cout << "enabled tidemark.service: it starts when you next log in (or now with "
                 "systemctl --user start tidemark)\n";
  }
  return ok;
}

int uninstall(const Args&) {
  const fs::path unit = UserService::unitPath();
  bool manager = UserService::managerRuns();
  if (manager && fs::exists(unit)) {
    if (!manage({"disable", "--now", UserService::unitName}, "uninstall")) return failure;
    std::cout << "stopped and disabled tidemark.service\n";
  }
  std::error_code error;
  if (fs::remove(unit, error))
    std::cout << "removed " << unit.string() << "\n";
  else if (error)
    return fail("tidemark uninstall: cannot remove " + unit.string() + ": " + error.message());
  else
    std::cout << "no unit at " << unit.string() << "\n";
  if (manager && manage({"daemon-reload"}, "uninstall"))
    std::cout << "reloaded the user service manager\n";
  error = LinkHandler::uninstall(HomeDirectory::dataHome(), HomeDirectory::configHome());
  if (error)
    return fail("tidemark uninstall: cannot remove the handler of tidemark:// links: " +
                error.message());
  std::cout << "removed the handler of tidemark:// links\n";
  return ok;
}

}  // namespace

const Command& installCommand() {
  static const Command command{
      "install",
      "[--now]",
      "Installs the daemon as a systemd user service.\n"
      "Writes tidemark.service (with this program's absolute path) to\n"
      "$XDG_CONFIG_HOME/systemd/user, reloads the user's service manager and enables the unit, so\n"
      "it starts at each login; --now also starts it at once. Without a user service manager (a\n"
      "container) it says how to run `tidemark daemon` by hand. It also writes the handler of the\n"
      "widget's tidemark:// links, tidemark-focus.desktop (which runs `tidemark focus`), to\n"
      "$XDG_DATA_HOME/applications and makes it the default in $XDG_CONFIG_HOME/mimeapps.list.",
      {{"--now", "", "start the daemon now too"}},
      install};
  return command;
}

const Command& uninstallCommand() {
  static const Command command{
      "uninstall",
      "",
      "Stops and disables the daemon's user service and removes its unit.\n"
      "Removes the handler of tidemark:// links and its default too. The state folder (snapshot,\n"
      "history) is left as it is.",
      {},
      uninstall};
  return command;
}

}  // namespace tidemark::cli
