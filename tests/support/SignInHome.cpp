#include "tests/support/SignInHome.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

SignIns writeSignIns(const std::filesystem::path& home, long long expiresAt) {
  std::string exp = std::to_string(expiresAt);
  SignIns s{.claudeToken = "sk-ant-oat01-claude-secret",
            .codexToken = tokenWithClaims(R"({"exp":)" + exp + "}"),
            .cursorToken = tokenWithClaims(R"({"sub":"auth0|user_1","exp":)" + exp + "}")};
  s.cursorCookie = "WorkosCursorSessionToken=user_1%3A%3A" + s.cursorToken;
  s.geminiToken = "ya29.gemini-secret";
  writeFile(home / ".gemini" / "oauth_creds.json",
            R"({"access_token":")" + s.geminiToken +
                R"(","refresh_token":"1//gemini-refresh","token_type":"Bearer","expiry_date":)" +
                exp + "000}");
  writeFile(home / ".gemini" / "settings.json",
            R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
  writeFile(home / ".claude" / ".credentials.json",
            R"({"claudeAiOauth":{"accessToken":")" + s.claudeToken +
                R"(","refreshToken":"sk-ant-ort01-claude-refresh","expiresAt":)" + exp + "000" +
                R"(,"scopes":["user:inference","user:profile"],"subscriptionType":"max",)"
                R"("rateLimitTier":"default_claude_max_20x"}})");
  writeFile(home / ".codex" / "auth.json",
            R"({"tokens":{"access_token":")" + s.codexToken + R"(","account_id":"acct-1"}})");
  auto db = home / ".config/Cursor/User/globalStorage/state.vscdb";
  std::filesystem::create_directories(db.parent_path());
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK)
    throw std::runtime_error("cannot make " + db.string());
  std::string sql =
      "create table ItemTable (key text unique, value blob);"
      "insert into ItemTable values ('cursorAuth/accessToken', '" +
      s.cursorToken + "');";
  int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot fill " + db.string());
  return s;
}

}  // namespace tidemark::testing
