#include "kit/readers/GeminiReader.hpp"

#include <cctype>

#include "kit/support/FileTail.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::GeminiReader {

Reading read(const std::filesystem::path& folder) {
  Reading reading;
  std::optional<std::string> text =
      FileTail::readWhole(folder / "google_accounts.json", FileTail::smallDocumentLimit);
  if (!text) return reading;
  auto active = Lenient::decode(*text, [](Lenient::Fields& o) { return o.text("active"); });
  if (active && *active && !(*active)->empty()) reading.identity.email = **active;
  return reading;
}

std::string modelLabel(std::string_view modelId) {
  std::string_view rest = modelId;
  if (rest.starts_with("gemini-")) rest.remove_prefix(7);
  std::vector<std::string_view> words = Text::nonEmptyParts(rest, '-');
  if (words.empty()) return std::string(modelId);
  std::string label;
  for (std::string_view word : words) {
    if (!label.empty()) label += ' ';
    label += word;
    if (std::islower(static_cast<unsigned char>(label[label.size() - word.size()])))
      label[label.size() - word.size()] =
          static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
  }
  return label;
}

int64_t contextWindow(std::string_view modelId) {
  // Gemini CLI's own table: the Gemma 4 models have a smaller window, every Gemini model and any
  // model it does not know the default one.
  if (modelId == "gemma-4-31b-it" || modelId == "gemma-4-26b-a4b-it") return 256000;
  return 1048576;
}

}  // namespace tidemark::GeminiReader
