#include "kit/signin/SecretStore.hpp"

#include <unistd.h>

#include "kit/process/Subprocess.hpp"

namespace tidemark::SecretStore {

std::vector<std::string> lookupCommand(std::string_view service, bool useMacTool) {
  if (useMacTool)
    return {std::string(macTool), "find-generic-password", "-s", std::string(service), "-w"};
  return {"secret-tool", "lookup", "service", std::string(service)};
}

std::optional<std::string> output(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeLimit) {
  std::optional<std::string> bytes = Subprocess::output(argv, timeLimit);
  if (bytes && !bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  return bytes;
}

std::optional<std::string> password(std::string_view service) {
  bool useMacTool = access(std::string(macTool).c_str(), X_OK) == 0;
  return output(lookupCommand(service, useMacTool));
}

}  // namespace tidemark::SecretStore
