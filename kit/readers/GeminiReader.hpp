// Gemini CLI's local state: the signed-in Google account ("google_accounts.json" in its folder,
// ~/.gemini), the model names its quota buckets carry, and the context window each model has.
// Gemini CLI keeps no quota on disk: its windows are the account reading's (AccountUsage). The
// running conversations are GeminiConversations.hpp.
//
// Stateless; nothing is reported: what cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/models/Reading.hpp"

namespace tidemark::GeminiReader {

// The reading of the Gemini folder `folder`: the e-mail of the active account that Gemini CLI
// keeps in "google_accounts.json" ({"active": "…", "old": […]}); no windows.
Reading read(const std::filesystem::path& folder);

// A model id as its quota bucket is titled: "gemini-" taken off, then the version and each word
// capitalised ("gemini-2.5-pro" → "2.5 Pro", "gemini-2.5-flash-lite" → "2.5 Flash Lite",
// "gemini-3-pro-preview" → "3 Pro Preview"). An id with nothing after "gemini-" stays as it is.
std::string modelLabel(std::string_view modelId);

// The tokens of the model's context window as Gemini CLI counts them for its "% used" figure:
// 256 000 for the Gemma 4 models, 1 048 576 for every other.
int64_t contextWindow(std::string_view modelId);

}  // namespace tidemark::GeminiReader
