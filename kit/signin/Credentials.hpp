// The agents' sign-ins on this machine, found read-only and without asking the user: Claude
// Code's OAuth access token (secret store or credentials file), Codex's ChatGPT access token (its
// auth file) and Cursor's session token (its state database), and the account identity beside
// them.
//
// Nothing here writes, refreshes or caches a credential; every call reads its sources afresh.
// No token ever reaches a log, an error text or the command line's output. Every failure is an
// absent result. Stateless; any thread (a secret-store lookup blocks until its tool exits).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/models/Identity.hpp"
#include "kit/store/SQLiteCopy.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::Credentials {

struct Claude {
  std::string accessToken;          // never empty
  std::optional<std::string> plan;  // display name, such as "Max 20x"
  // The access token's "expiresAt" lies before the time asked about. Claude Code renews it the
  // next time it runs; until then nothing is sent with it.
  bool hasExpired = false;
  bool operator==(const Claude&) const = default;
};

struct Codex {
  std::string accessToken;               // a JSON Web Token, never empty
  std::optional<std::string> accountID;  // sent with requests when present
  Identity identity;                     // e-mail, name and plan from the ID token
  // The access token expired before `now`. Codex renews it the next time it runs; until then
  // the sign-in still names the account, but nothing is sent with it.
  bool hasExpired = false;
  bool operator==(const Codex&) const = default;
};

// The secret-store item that holds Claude Code's credentials document.
inline constexpr std::string_view claudeKeychainService = "Claude Code-credentials";

// Looks up the secret of a generic-password item by service name (SecretStore::password).
using SecretLookup = std::function<std::optional<std::string>(std::string_view service)>;

// Claude Code's sign-in: ".claude/.credentials.json" under `home` first (where Claude Code keeps
// it on Linux), then the secret-store item when the file is missing or is not an acceptable
// document. `hasExpired` against `now`.
std::optional<Claude> claude(const std::filesystem::path& home, Date now);
std::optional<Claude> claude(const std::filesystem::path& home, const SecretLookup& secrets,
                             Date now);
// The sign-in file ".credentials.json" of the Claude Code folder `folder` alone (a folder other
// than the usual one has no secret-store item of its own on Linux).
std::optional<Claude> claudeInFolder(const std::filesystem::path& folder, Date now);
// A Claude Code credentials document; absent when it does not decode or has no access token.
// `hasExpired` when "expiresAt" (milliseconds since 1970) lies before `now`.
std::optional<Claude> claudeFromDocument(std::string_view document, Date now);
// The plan's display name from the raw plan name and the raw tier, whose last "_"-part may be a
// usage multiplier: ("max", "default_claude_max_20x") gives "Max 20x". A tier alone names no
// plan.
std::optional<std::string> claudePlan(std::optional<std::string_view> plan,
                                      std::optional<std::string_view> tier);

// Codex's sign-in from "auth.json" in Codex's folder of `home` (folderIn: $CODEX_HOME, else
// ".codex").
std::optional<Codex> codex(const std::filesystem::path& home, Date now);
// The same from "auth.json" in the Codex folder `folder`.
std::optional<Codex> codexInFolder(const std::filesystem::path& folder, Date now);
// A Codex auth document: ChatGPT sign-in only (no "auth_mode", or exactly "chatgpt"), with an
// access token; `hasExpired` when the token's expiry lies before `now` (a token without a
// readable expiry has not expired). The identity comes from the ID token's claims: "email" (or
// the profile claim's "email"), "name", and the plan from the auth claim's "chatgpt_plan_type";
// its account id is the document's "account_id".
std::optional<Codex> codexFromDocument(std::string_view document, Date now);

// Cursor's state database under `home`.
std::filesystem::path cursorDatabase(const std::filesystem::path& home);
// The "Cookie" header value for Cursor's web account, from the access token in the state
// database under `home` (through a private copy, removed before returning).
std::optional<std::string> cursorSessionCookie(const std::filesystem::path& home, Date now);
// The same from an open copy of the database.
std::optional<std::string> cursorSessionCookie(const SQLiteCopy& database, Date now);
// "WorkosCursorSessionToken=" + the user part of "sub" + "%3A%3A" + the token; absent for a
// token without claims or "sub", an expired one, or one that a cookie value cannot carry.
std::optional<std::string> cursorSessionCookieFromToken(std::string_view accessToken, Date now);

// Cursor's sign-in as the account fetch needs it: the cookie of a token that has not expired,
// or only `hasExpired` for one that has. Absent without a usable token.
struct Cursor {
  std::string sessionCookie;  // empty when `hasExpired`
  bool hasExpired = false;
  bool operator==(const Cursor&) const = default;
};
// From the editor's state database under `home`, else from the sign-in of Cursor's command line
// (cursorAgentSignIn), for a machine with only the command line.
std::optional<Cursor> cursor(const std::filesystem::path& home, Date now);
// The file where Cursor's command line ("cursor-agent") keeps its sign-in under `home`:
// ".config/cursor/auth.json", {"accessToken": …, "refreshToken": …}.
std::filesystem::path cursorAgentSignInFile(const std::filesystem::path& home);
// The command line's access token from that file; none when it cannot be read.
struct CursorSignIn;
CursorSignIn cursorAgentSignIn(const std::filesystem::path& home);
// What a copy of the state database holds of the sign-in: its access token, when it has one.
// Kept in memory only, to be used again while the database is unchanged, so that asking the
// account does not copy the whole database once more.
struct CursorSignIn {
  std::optional<std::string> accessToken;
};
CursorSignIn cursorSignIn(const SQLiteCopy& database);
// The same as cursor() from what a copy held.
std::optional<Cursor> cursor(const CursorSignIn& signIn, Date now);

// The signed-in Cursor account: plan and e-mail from the state database under `home`; every
// field absent when the database cannot be copied.
Identity cursorIdentity(const std::filesystem::path& home);
// The same from an open copy of the database.
Identity cursorIdentity(const SQLiteCopy& database);

}  // namespace tidemark::Credentials
