#include "kit/readers/ClaudeReader.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kit/signin/Credentials.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Text.hpp"
#include "kit/support/Trim.hpp"

namespace tidemark::ClaudeReader {

namespace {

using Lenient::Fields;

constexpr double fiveHours = 18000;
constexpr double oneWeek = 604800;
constexpr std::string_view scopedWindowPrefix = "seven_day_";

// The decoders, one per record of the usage document.

// "locked_reason" and "is_active" are read only in their own type: their shapes are not pinned
// down by Claude Code's own code, and another must not drop the whole document.
Window window(Fields& o) {
  return {.utilization = o.number("utilization"),
          .resetsAt = o.text("resets_at"),
          .lockedReason = Lenient::textIfText(o, "locked_reason")};
}

std::optional<std::string> model(Fields& o) {
  return o.text("display_name");
}

std::optional<std::string> scope(Fields& o) {
  return o.record("model", model).value_or(std::nullopt);
}

Limit limit(Fields& o) {
  return {.kind = o.text("kind"),
          .group = o.text("group"),
          .percent = o.number("percent"),
          .resetsAt = o.text("resets_at"),
          .modelName = o.record("scope", scope).value_or(std::nullopt),
          .isActive = Lenient::booleanIfBoolean(o, "is_active"),
          .lockedReason = Lenient::textIfText(o, "locked_reason")};
}

ExtraUsage extraUsage(Fields& o) {
  return {.isEnabled = o.boolean("is_enabled"),
          .monthlyLimit = o.number("monthly_limit"),
          .usedCredits = o.number("used_credits"),
          .utilization = o.number("utilization"),
          .currency = o.text("currency")};
}

Money money(Fields& o) {
  return {.amountMinor = o.number("amount_minor"),
          .currency = o.text("currency"),
          .exponent = o.integer("exponent")};
}

Spend spend(Fields& o) {
  return {.used = o.record("used", money),
          .limit = o.record("limit", money),
          .balance = o.record("balance", money),
          .percent = o.number("percent"),
          .enabled = o.boolean("enabled")};
}

std::vector<ScopedWindow> scopedWindows(Fields& o) {
  std::vector<ScopedWindow> out;
  for (auto& [key, w] : o.failableMembers(scopedWindowPrefix, window))
    out.push_back({.scope = key.substr(scopedWindowPrefix.size()), .window = std::move(w)});
  return out;
}

UsageFile usageFile(Fields& o) {
  return {.fiveHour = o.record("five_hour", window),
          .sevenDay = o.record("seven_day", window),
          .sevenDayScoped = scopedWindows(o),
          .limits = o.list("limits", limit),
          .extraUsage = o.record("extra_usage", extraUsage),
          .spend = o.record("spend", spend)};
}

struct Account {
  std::optional<std::string> email;        // "emailAddress"
  std::optional<std::string> accountUuid;  // "accountUuid"
};

Account account(Fields& o) {
  return {.email = o.text("emailAddress"), .accountUuid = o.text("accountUuid")};
}

std::optional<Account> oauthAccount(Fields& o) {
  return o.record("oauthAccount", account);
}

// The last usage answer Claude Code kept, for the account it asked for.
struct CachedUsage {
  std::optional<double> fetchedAtMs;       // milliseconds since 1970
  std::optional<std::string> accountUuid;  // the account asked for
  std::optional<UsageFile> utilization;    // the answer
};

CachedUsage cachedUsage(Fields& o) {
  return {.fetchedAtMs = o.number("fetchedAtMs"),
          .accountUuid = o.text("accountUuid"),
          .utilization = o.record("utilization", usageFile)};
}

std::optional<CachedUsage> cachedUsageUtilization(Fields& o) {
  return o.record("cachedUsageUtilization", cachedUsage);
}

// Each part of ".claude.json" on its own: the file holds every project's history too, and one
// part of an unexpected shape costs only itself.
template <class Decode>
auto accountPart(std::string_view bytes, Decode decode) {
  auto got = Lenient::decode(bytes, decode);
  return got ? std::move(*got) : std::nullopt;
}

// Claude Code keeps its settings and every project's history in it: it grows to megabytes.
std::optional<std::string> accountBytes(const std::filesystem::path& in,
                                        const std::filesystem::path& home) {
  return FileTail::readWhole(accountFile(in, home), FileTail::storedDocumentLimit);
}

// The kept usage answer as a reading dated by its fetch, when it was asked for the account
// signed in now.
std::optional<Reading> cachedReading(std::string_view bytes) {
  std::optional<CachedUsage> cached = accountPart(bytes, cachedUsageUtilization);
  std::optional<Account> signedIn = accountPart(bytes, oauthAccount);
  if (!cached || !cached->utilization || !cached->fetchedAtMs || !cached->accountUuid ||
      !signedIn || signedIn->accountUuid != cached->accountUuid)
    return std::nullopt;
  Date fetched = dateFromSeconds(*cached->fetchedAtMs / 1000);
  if (!ISODate::canFormat(fetched)) return std::nullopt;
  return Reading{.limits = limits(*cached->utilization),
                 .credits = credits(*cached->utilization),
                 .written = fetched};
}

// The plan of the sign-in file in `in` and the e-mail of the account file's `bytes`.
Identity identityOf(const std::filesystem::path& in, const std::optional<std::string>& bytes) {
  Identity found;
  // Only the file: a reading never asks the secret store (a locked one could prompt), and an
  // expired sign-in still names its plan.
  if (auto credentials =
          FileTail::readWhole(in / ".credentials.json", FileTail::smallDocumentLimit))
    if (auto signIn = Credentials::claudeFromDocument(*credentials, Date{}))
      found.plan = signIn->plan;
  if (bytes)
    if (std::optional<Account> account = accountPart(*bytes, oauthAccount)) {
      found.email = account->email;
      found.accountId = account->accountUuid;
    }
  return found;
}

// The rules that make limits of the document.

UsageLimit claudeLimit(std::string title, double percent, std::optional<Date> resetsAt,
                       std::optional<double> windowLength) {
  return {.agent = Agent::claude,
          .title = std::move(title),
          .percentUsed = percent,
          .resetsAt = resetsAt,
          .windowLength = windowLength};
}

const std::vector<Limit>& limitsOf(const UsageFile& file) {
  static const std::vector<Limit> none;
  return file.limits ? *file.limits : none;
}

// A locked reason in words: "weekly_limit" gives "weekly limit"; a blank one says no more than
// that the window is locked.
std::string lockedWords(std::string_view reason) {
  std::string words = Trim::blanks(reason);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words.empty() ? "locked" : words;
}

// Why a window blocks: its own locked reason, else its "limits" element's; an element that is
// the active one and used up blocks as a reached usage limit.
std::optional<std::string> blockedReason(const std::optional<Window>& own, const Limit* element) {
  if (own && own->lockedReason) return lockedWords(*own->lockedReason);
  if (!element) return std::nullopt;
  if (element->lockedReason) return lockedWords(*element->lockedReason);
  if (element->isActive == true && element->percent && *element->percent >= 100)
    return "usage limit reached";
  return std::nullopt;
}

const Limit* firstOfKind(const UsageFile& file, std::string_view kind) {
  for (const Limit& l : limitsOf(file))
    if (l.kind == kind) return &l;
  return nullptr;
}

// A window from its own key when it has a utilization, else from the first "limits" element
// of `kind` when that one has a percent (later elements of the kind are not considered).
std::optional<UsageLimit> mainWindow(const UsageFile& file, const std::optional<Window>& own,
                                     std::string_view kind, std::string title, double length) {
  const Limit* element = firstOfKind(file, kind);
  std::optional<UsageLimit> found;
  if (own && own->utilization)
    found = claudeLimit(std::move(title), *own->utilization, ISODate::parse(own->resetsAt), length);
  else if (element && element->percent)
    found =
        claudeLimit(std::move(title), *element->percent, ISODate::parse(element->resetsAt), length);
  if (found) found->reachedReason = blockedReason(own, element);
  return found;
}

// A scope key as a title: "opus" gives "Opus", "oauth_apps" gives "Oauth Apps".
std::string scopeName(std::string_view scope) {
  std::string name;
  for (std::string_view word : Text::nonEmptyParts(scope, '_')) {
    std::string lower = Text::lowerCased(word);
    if (lower[0] >= 'a' && lower[0] <= 'z') lower[0] = static_cast<char>(lower[0] - 'a' + 'A');
    name += (name.empty() ? "" : " ") + lower;
  }
  return name;
}

// One weekly window per model family, the first of names that differ only in case winning;
// the all-models window has its own place. The "limits" list's windows come first, so where a
// model has both forms the list wins.
std::vector<UsageLimit> scopedWeeklyLimits(const UsageFile& file) {
  std::vector<UsageLimit> out;
  std::set<std::string> seen;
  for (const Limit& l : limitsOf(file)) {
    if (l.kind != "weekly_scoped" || !l.percent) continue;
    if (!l.modelName) continue;
    std::string name = Trim::blanks(*l.modelName);
    if (name.empty()) continue;
    std::string key = Text::lowerCased(name);
    if (key == "all models" || !seen.insert(key).second) continue;
    out.push_back(claudeLimit("Weekly · " + name, *l.percent, ISODate::parse(l.resetsAt), oneWeek));
    out.back().reachedReason = blockedReason(std::nullopt, &l);
  }
  for (const ScopedWindow& scoped : file.sevenDayScoped) {
    if (!scoped.window.utilization) continue;
    std::string name = scopeName(scoped.scope);
    if (name.empty() || !seen.insert(Text::lowerCased(name)).second) continue;
    out.push_back(claudeLimit("Weekly · " + name, *scoped.window.utilization,
                              ISODate::parse(scoped.window.resetsAt), oneWeek));
    out.back().reachedReason = blockedReason(scoped.window, nullptr);
  }
  return out;
}

// A computed percent that is no finite number (a cap vanishingly close to 0) has no JSON form
// and would make the snapshot unwritable, so it gives no limit.
std::optional<double> finite(double value) {
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<UsageLimit> extraUsageLimit(const UsageFile& file) {
  if (!file.extraUsage || !file.extraUsage->isEnabled.value_or(false)) return std::nullopt;
  const ExtraUsage& extra = *file.extraUsage;
  std::optional<double> percent = extra.utilization;
  if (!percent && extra.usedCredits && extra.monthlyLimit && *extra.monthlyLimit > 0)
    percent = finite(*extra.usedCredits / *extra.monthlyLimit * 100);
  if (!percent) return std::nullopt;
  return claudeLimit("Extra usage", *percent, std::nullopt, std::nullopt);
}

std::optional<UsageLimit> creditsLimit(const UsageFile& file) {
  if (!file.spend || !file.spend->enabled.value_or(false)) return std::nullopt;
  const Spend& spend = *file.spend;
  // Plain values rather than optionals: GCC's optimiser takes an optional double made from a
  // conditional for one that may be read uninitialised.
  const bool hasLimit = spend.limit && spend.limit->amount().has_value();
  const double limit = hasLimit ? *spend.limit->amount() : 0;
  std::optional<double> usedAmount = spend.used ? spend.used->amount() : std::nullopt;
  std::optional<double> percent;
  if (spend.percent && hasLimit)
    percent = spend.percent;
  else if (usedAmount && limit > 0)
    percent = finite(*usedAmount / limit * 100);
  if (!percent) return std::nullopt;
  return claudeLimit("Credits", *percent, std::nullopt, std::nullopt);
}

}  // namespace

std::filesystem::path accountFile(const std::filesystem::path& in,
                                  const std::filesystem::path& home) {
  if (in.lexically_normal() == (home / ".claude").lexically_normal()) return home / ".claude.json";
  return in / ".claude.json";
}

std::vector<std::filesystem::path> readingFiles(const std::filesystem::path& in,
                                                const std::filesystem::path& home) {
  return {in / "cache" / "usage.json", accountFile(in, home), in / ".credentials.json"};
}

std::optional<double> Money::amount() const {
  if (!amountMinor) return std::nullopt;
  return finite(*amountMinor / std::pow(10.0, static_cast<double>(exponent.value_or(2))));
}

std::optional<UsageFile> decodeUsageFile(std::string_view bytes) {
  return Lenient::decode(bytes, usageFile);
}

Reading read(const std::filesystem::path& in, const std::filesystem::path& home) {
  Reading result;
  std::filesystem::path usage = in / "cache" / "usage.json";
  if (auto bytes = FileTail::readWhole(usage, FileTail::smallDocumentLimit)) {
    result = reading(*bytes);
    result.written = FileTail::modificationDate(usage);
  }
  std::optional<std::string> account = accountBytes(in, home);
  // The fresher of the two local answers wins.
  if (account)
    if (std::optional<Reading> cached = cachedReading(*account))
      if (!result.written || *cached->written > *result.written) result = std::move(*cached);
  result.identity = result.identity.merged(identityOf(in, account));
  return result;
}

Reading reading(std::string_view bytes) {
  std::optional<UsageFile> file = decodeUsageFile(bytes);
  if (!file) return {};
  return {.limits = limits(*file), .credits = credits(*file)};
}

std::vector<UsageLimit> limits(const UsageFile& file) {
  std::vector<UsageLimit> out;
  if (auto l = mainWindow(file, file.fiveHour, "session", "5h", fiveHours)) out.push_back(*l);
  if (auto l = mainWindow(file, file.sevenDay, "weekly_all", "Weekly · all models", oneWeek))
    out.push_back(*l);
  for (UsageLimit& l : scopedWeeklyLimits(file)) out.push_back(std::move(l));
  if (auto l = extraUsageLimit(file)) out.push_back(*l);
  if (auto l = creditsLimit(file)) out.push_back(*l);
  return sortedByWindow(std::move(out));
}

std::optional<Credits> credits(const UsageFile& file) {
  if (!file.spend || !file.spend->balance) return std::nullopt;
  const Money& balance = *file.spend->balance;
  std::optional<double> amount = balance.amount();
  if (!amount || *amount <= 0) return std::nullopt;
  return Credits{
      .balance = amount, .currency = balance.currency.value_or("USD"), .isUnlimited = false};
}

Identity identity(const std::filesystem::path& in, const std::filesystem::path& home) {
  return identityOf(in, accountBytes(in, home));
}

void takeStatusLine(Reading& reading, const ClaudeStatusLine::Record& record) {
  if (!record.windowsAt || record.windows.empty() ||
      (reading.written && *record.windowsAt <= *reading.written))
    return;
  std::erase_if(reading.limits, [&](const UsageLimit& l) {
    return std::ranges::any_of(record.windows,
                               [&](const UsageLimit& r) { return r.title == l.title; });
  });
  reading.limits.insert(reading.limits.end(), record.windows.begin(), record.windows.end());
  reading.limits = sortedByWindow(std::move(reading.limits));
  reading.written = record.windowsAt;
}

}  // namespace tidemark::ClaudeReader
