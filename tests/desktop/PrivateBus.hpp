// A session bus of the test's own: a `dbus-daemon --session` that the value starts and ends.
#pragma once

#include <memory>
#include <string>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

class PrivateBus {
 public:
  PrivateBus();
  // The bus's address for DBUS_SESSION_BUS_ADDRESS; empty when it could not be started.
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

}  // namespace tidemark::testing
