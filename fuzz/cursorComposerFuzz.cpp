// Cursor's composer documents (the "composerData:" values of its state database): decoding never
// crashes, a composer is shown only with a project, and what is shown fits the snapshot
// document; a composer that the head of its document passes over (its id read there has no
// project) is one the decoding leaves out. The input is split at zero bytes into several
// composers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/Writable.hpp"
#include "kit/readers/CursorReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> composers;
  for (size_t start = 0; start <= input.size();) {
    size_t end = std::min(input.find('\0', start), input.size());
    composers.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const CursorReader::ProjectMap projects = {{"a", "site"}, {"b", "driftnote"}, {"", "empty"}};
  const Date now = dateFromSeconds(1750000000);
  std::optional<int64_t> editor = input.size() % 2 ? std::optional<int64_t>(42) : std::nullopt;
  std::vector<Conversation> found =
      CursorReader::conversationsFromComposers(composers, projects, now, editor);
  fuzzing::require(found.size() <= composers.size());
  for (const Conversation& c : found) {
    fuzzing::requireWritable(c, Agent::cursor);
    fuzzing::require(projects.contains(c.id) && projects.at(c.id) == c.project);
    fuzzing::require(c.pid == editor.value_or(0) && c.appPID == editor);
    fuzzing::require(!c.contextPercent && !c.contextTokens && !c.branch);
  }
  for (const std::string& composer : composers)
    for (size_t head : {composer.size(), composer.size() / 2, size_t(16)}) {
      std::optional<std::string_view> id =
          CursorReader::leadingComposerId(std::string_view(composer).substr(0, head));
      if (id && !projects.contains(std::string(*id)))
        fuzzing::require(
            CursorReader::conversationsFromComposers({composer}, projects, now, editor).empty());
    }
  return 0;
}
