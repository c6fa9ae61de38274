#include "kit/fetch/AccountFetch.hpp"

#include "kit/accounts/GeminiUsage.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/support/HomeDirectory.hpp"

namespace tidemark::AccountUsage {

namespace {

template <class T>
std::future<T> ready(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

// Gemini's account is asked in two steps: the second request needs the project that the first
// answer names, so it is sent when the first answer is taken.
std::future<Result> gemini(Http::Session& session, Date now, const std::filesystem::path& home) {
  std::optional<Credentials::Gemini> signIn = Credentials::gemini(home, now);
  if (!signIn) return ready<Result>(std::unexpected(NotSignedIn{}));
  if (signIn->hasExpired) return ready<Result>(std::unexpected(SignInExpired{}));
  auto sent = session.send(geminiAccountRequest(*signIn));
  return std::async(std::launch::deferred,
                    [&session, signIn = *signIn, sent = std::move(sent)]() mutable -> Result {
                      auto account = geminiAccountAnswer(sent.get());
                      if (!account) return std::unexpected(account.error());
                      return geminiAnswer(
                          session.send(geminiQuotaRequest(signIn, *account->project)).get(),
                          *account);
                    });
}

}  // namespace

std::future<Result> fetch(Agent agent, Http::Session& session, Date now,
                          const std::filesystem::path& home,
                          const std::optional<Credentials::CursorSignIn>& cursor,
                          const std::optional<std::filesystem::path>& folder) {
  std::error_code ec;
  if (folder ? !std::filesystem::exists(*folder, ec) : !isInstalled(agent, home))
    return ready<Result>(std::unexpected(NotInstalled{}));
  if (agent == Agent::gemini) return gemini(session, now, home);
  std::optional<Credentials::Claude> claude;
  if (agent == Agent::claude) {
    claude = folder ? Credentials::claudeInFolder(*folder, now) : Credentials::claude(home, now);
    if (!claude) return ready<Result>(std::unexpected(NotSignedIn{}));
  }
  auto built = request(agent, now, claude, home, cursor, folder);
  if (!built) return ready<Result>(std::unexpected(built.error()));
  auto sent = session.send(std::move(*built));
  std::optional<std::string> plan = claude ? claude->plan : std::nullopt;
  return std::async(std::launch::deferred, [agent, plan, sent = std::move(sent)]() mutable {
    return answer(agent, sent.get(), plan);
  });
}

std::future<Result> fetch(Agent agent, Http::Session& session, Date now) {
  return fetch(agent, session, now, HomeDirectory::url());
}

}  // namespace tidemark::AccountUsage
