// Claude Code's ~/.claude.json, of which the reading takes the account's e-mail: the file is
// Claude Code's own (settings and every project's history) and reached only through the home
// folder, so each input is written into a private temporary one. Decoding never crashes and the
// identity fits the snapshot document.
#include <cstdint>
#include <filesystem>

#include "fuzz/FuzzFiles.hpp"
#include "fuzz/Writable.hpp"
#include "kit/readers/ClaudeReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  static const fuzzing::PrivateFolder home;
  fuzzing::writeInput(home.path / ".claude.json", data, size);
  // No sign-in file in the agent's folder: the plan stays absent.
  Identity identity = ClaudeReader::identity(home.path / ".claude", home.path);
  fuzzing::require(!identity.plan && !identity.name);
  Reading reading;
  reading.identity = identity;
  fuzzing::requireWritable(reading, Agent::claude);
  return 0;
}
