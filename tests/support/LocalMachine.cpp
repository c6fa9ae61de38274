#include "tests/support/LocalMachine.hpp"

#include <ctime>

#include "kit/store/SnapshotStore.hpp"

namespace tidemark::testing {

namespace fs = std::filesystem;

fs::path tidemarkProgram() {
  return builtProgram("apps/tidemark/tidemark");
}

LocalMachine::LocalMachine() {
  fs::permissions(runtime.path(), fs::perms::owner_all);
}

void LocalMachine::follow(const std::string& hosts, const std::string& extra) {
  writeFile(config / "ssh_config", sshConfig);
  writeFile(config / "tidemark/tidemark.conf", "[daemon]\nagents=claude\n[remote]\nhosts=" + hosts +
                                                   "\nssh=/usr/bin/ssh -F " +
                                                   (config / "ssh_config").string() + extra + "\n");
}

std::vector<std::string> LocalMachine::daemonArgv() const {
  std::vector<std::string> argv{"/usr/bin/env"};
  std::string closed = "https://127.0.0.1:9";
  for (const std::string& word : std::vector<std::string>{
           "XDG_CACHE_HOME=" + cache.path().string(), "XDG_RUNTIME_DIR=" + runtime.path().string(),
           "XDG_CONFIG_HOME=" + config.path().string(), "PATH=/usr/bin:/bin",
           "TIDEMARK_CLAUDE_API_BASE=" + closed, "TIDEMARK_STATUS_CLAUDE=" + closed + "/",
           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", tidemarkProgram().string(), "daemon",
           "--home", home.path().string(), "--dir", state.path().string()})
    argv.push_back(word);
  return argv;
}

std::map<std::string, std::string> LocalMachine::environment() const {
  return {{"XDG_CONFIG_HOME", config.path().string()},
          {"XDG_RUNTIME_DIR", runtime.path().string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
          {"HOME", home.path().string()},
          {"COLUMNS", "120"}};
}

std::optional<Snapshot> LocalMachine::snapshot() const {
  return SnapshotStore(state.path()).read();
}

RunResult LocalMachine::command(std::vector<std::string> words) const {
  words.insert(words.begin(), tidemarkProgram().string());
  words.insert(words.end(), {"--dir", state.path().string()});
  return run(words, environment());
}

void writeClaudeUsage(const fs::path& home, int percent) {
  writeFile(home / ".claude/cache/usage.json", R"({"five_hour":{"utilization":)" +
                                                   std::to_string(percent) +
                                                   R"(,"resets_at":"2099-06-01T15:00:00Z"}})");
}

void writeClaudeSession(const fs::path& home, int64_t pid, const fs::path& project) {
  writeFile(home / ".claude/sessions/one.json",
            R"({"pid":)" + std::to_string(pid) + R"(,"sessionId":"s-1","cwd":")" +
                project.string() + R"(","name":"Port the tests","status":"busy","updatedAt":)" +
                std::to_string(static_cast<long long>(time(nullptr)) * 1000) + "}");
}

}  // namespace tidemark::testing
