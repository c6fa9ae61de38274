// Each agent's web account asked over HTTPS: AccountUsage's request, sent on a session.
//
// The credential lookups block (a secret-store tool, file reads, a database copy) and are made
// before the request is sent; the request itself runs on the session, so the agents' fetches
// can be in flight at once. One request per call, no retry, except Gemini's account, whose
// second request (the quota of the project the first answer names) is sent when the result is
// taken.
#pragma once

#include <filesystem>
#include <future>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/fetch/Session.hpp"

namespace tidemark::AccountUsage {

// Finds the sign-in under `home`, sends the request through `session` at once and gives the
// result when the caller asks the future for it. NotInstalled, without looking for a sign-in,
// when the agent's folder is not in `home`. Cursor's sign-in is taken from `cursor` when it is
// given (what a copy of its database just held) instead of from a copy of its own. With
// `folder`, the account of that agent folder (another home of the agent) is asked, and it is
// NotInstalled when that folder does not exist.
std::future<Result> fetch(Agent agent, Http::Session& session, Date now,
                          const std::filesystem::path& home,
                          const std::optional<Credentials::CursorSignIn>& cursor = std::nullopt,
                          const std::optional<std::filesystem::path>& folder = std::nullopt);
std::future<Result> fetch(Agent agent, Http::Session& session, Date now);

}  // namespace tidemark::AccountUsage
