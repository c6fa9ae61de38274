// A Claude Code session file ("sessions/*.json" of a live process) and the conversation made of
// it. The session file's decoder is reached only through the folder, so each input is written
// into a private temporary Claude folder; every pid counts as running.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/Writable.hpp"
#include "kit/readers/ClaudeConversations.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::string name = (fs::temp_directory_path() / "tidemark-fuzz-XXXXXX").string();
    path = ::mkdtemp(name.data());
    fs::create_directories(path / "sessions");
    // A transcript for the session "s" in the working directory "/w", so that the context
    // fields are reached too.
    fs::create_directories(path / "projects" / "-w");
    std::ofstream(path / "projects" / "-w" / "s.jsonl")
        << R"({"type":"assistant","gitBranch":"main","message":{"model":"claude-opus-4-1",)"
           R"("content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":900}}})"
        << "\n";
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  static Folder folder;
  {
    std::ofstream out(folder.path / "sessions" / "1.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<Conversation> found = ClaudeReader::conversations(
      folder.path, [](int64_t) { return true; }, [](int64_t) { return std::optional<int64_t>(); });
  fuzzing::require(found.size() <= 1);
  for (const Conversation& c : found) {
    fuzzing::requireWritable(c, Agent::claude);
    fuzzing::require(!c.appPID);
  }
  return 0;
}
