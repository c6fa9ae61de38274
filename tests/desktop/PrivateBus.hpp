// A session bus of the test's own: a `dbus-daemon` that the value starts and ends. It starts no
// service on demand (the machine's own notification services, dunst or mako, are never
// activated behind a test's back): a test runs what it wants on the bus itself, or gives the
// folder of the service files the bus may start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

class PrivateBus {
 public:
  // `serviceFolder`: the only folder of D-Bus service files the bus activates, when given.
  explicit PrivateBus(const std::filesystem::path& serviceFolder = {});
  // A bus of another user's: `runAs` (a command, such as setpriv's, that runs the rest as that
  // user) starts it, with its socket in `folder`, which that user owns. The bus lets in that
  // user's clients alone.
  PrivateBus(const std::filesystem::path& folder, const std::vector<std::string>& runAs);
  // The bus's address for DBUS_SESSION_BUS_ADDRESS; empty when it could not be started.
  const std::string& address() const { return address_; }

 private:
  void start(const std::filesystem::path& folder, const std::filesystem::path& serviceFolder,
             std::vector<std::string> argv);

  TempDir folder_;
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

}  // namespace tidemark::testing
