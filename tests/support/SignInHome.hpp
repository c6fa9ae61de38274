// A home folder with the agents' sign-ins, as the agents write them: Claude Code's credentials
// file, Codex's auth file, Cursor's state database and Gemini CLI's OAuth file with the settings
// that choose it.
#pragma once

#include <filesystem>
#include <string>

namespace tidemark::testing {

struct SignIns {
  std::string claudeToken;   // Claude's access token that expires at the given time (its plan:
                             // "Max 20x")
  std::string codexToken;    // a token that expires at the given time; account "acct-1"
  std::string cursorToken;   // a token for the user "user_1" that expires at the given time
  std::string cursorCookie;  // the "Cookie" value Cursor's account expects
  std::string geminiToken;   // Gemini CLI's Google access token that expires at the given time
};

// Writes the sign-ins under `home`; the tokens expire at `expiresAt` (seconds since 1970).
SignIns writeSignIns(const std::filesystem::path& home, long long expiresAt);

}  // namespace tidemark::testing
