// A whole Codex rollout on disk, matched to a running codex process: the session header
// (its first line, read in chunks), the tail and the conversation made of them. The file-free
// parts take text, but the header is only reached through a file, so each input is written into
// today's day folder of a private temporary Codex folder.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "fuzz/FuzzFiles.hpp"
#include "fuzz/Writable.hpp"
#include "kit/readers/CodexConversations.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  static fuzzing::PrivateFolder folder;
  static const Date now = currentDate();
  static const fs::path rollout = [] {
    time_t seconds = static_cast<time_t>(std::floor(secondsSince1970(now)));
    tm local{};
    localtime_r(&seconds, &local);
    char day[32];
    std::strftime(day, sizeof day, "%Y/%m/%d", &local);
    fs::path dayFolder = folder.path / "sessions" / day;
    fs::create_directories(dayFolder);
    return dayFolder / "rollout-2026-01-01T00-00-00-a.jsonl";
  }();
  fuzzing::writeInput(rollout, data, size);
  // Two processes in the session's directory: one rollout, so one conversation at most.
  std::vector<RunningProcess> processes = {{.pid = 7, .path = "/usr/bin/codex", .cwd = "/w"},
                                           {.pid = 8, .path = "/usr/bin/codex", .cwd = "/w"}};
  std::vector<Conversation> found = CodexReader::conversations(
      folder.path, processes, now, [](int64_t) { return std::optional<int64_t>(); });
  fuzzing::require(found.size() <= 1);
  for (const Conversation& c : found) {
    fuzzing::requireWritable(c, Agent::codex);
    fuzzing::require(c.pid == 7 && c.project == "w" && !c.name.empty() && !c.appPID);
  }
  return 0;
}
