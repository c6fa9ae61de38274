// A Claude Code session file ("sessions/*.json" of a live process) and the conversation made of
// it. The session file's decoder is reached only through the folder, so each input is written
// into a private temporary Claude folder; every pid counts as running.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzFiles.hpp"
#include "fuzz/Writable.hpp"
#include "kit/readers/ClaudeConversations.hpp"

namespace {

namespace fs = std::filesystem;

// A Claude folder with a transcript for the session "s" in the working directory "/w", so that
// the context fields are reached too.
fs::path claudeFolder() {
  static tidemark::fuzzing::PrivateFolder folder;
  fs::create_directories(folder.path / "sessions");
  fs::create_directories(folder.path / "projects" / "-w");
  std::ofstream(folder.path / "projects" / "-w" / "s.jsonl")
      << R"({"type":"assistant","gitBranch":"main","message":{"model":"claude-opus-4-1",)"
         R"("content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":900}}})"
      << "\n";
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  static const fs::path folder = claudeFolder();
  fuzzing::writeInput(folder / "sessions" / "1.json", data, size);
  std::vector<Conversation> found = ClaudeReader::conversations(
      folder, [](int64_t) { return true; }, [](int64_t) { return std::optional<int64_t>(); });
  fuzzing::require(found.size() <= 1);
  for (const Conversation& c : found) {
    fuzzing::requireWritable(c, Agent::claude);
    fuzzing::require(!c.appPID);
  }
  return 0;
}
