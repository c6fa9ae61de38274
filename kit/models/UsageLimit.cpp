#include "kit/models/UsageLimit.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>

#include "kit/support/ISODate.hpp"

namespace tidemark {

std::string UsageLimit::id() const {
  std::string agentPart(rawValue(agent));
  if (account) agentPart += ":" + *account;
  return agentPart + "|" + title;
}

std::optional<std::string> UsageLimit::accountName() const {
  return accountLabel ? accountLabel : account;
}

bool UsageLimit::isScoped() const {
  return title.find(" \u00B7 ") != std::string::npos;
}

bool UsageLimit::hasRolledOver(Date date) const {
  return resetsAt && *resetsAt < date;
}

std::optional<Date> UsageLimit::currentWindowEnd(Date now, std::optional<Date> activeSince) const {
  if (!resetsAt) return std::nullopt;
  if (*resetsAt >= now) return resetsAt;
  if (!windowLength || !(*windowLength > 0)) return std::nullopt;
  if (!activeSince || *activeSince <= *resetsAt) return std::nullopt;
  double d = (now - *resetsAt).count();
  double k = std::floor(d / *windowLength) + 1;
  return *resetsAt + Seconds(k * *windowLength);
}

std::vector<UsageLimit> sortedByWindow(std::vector<UsageLimit> limits) {
  // A missing length counts as the greatest finite double; so does a length that is not a
  // number, which keeps the comparison a strict weak order.
  auto length = [](const UsageLimit& l) {
    return l.windowLength && !std::isnan(*l.windowLength) ? *l.windowLength : DBL_MAX;
  };
  std::stable_sort(limits.begin(), limits.end(), [&](const UsageLimit& a, const UsageLimit& b) {
    if (length(a) != length(b)) return length(a) < length(b);
    return !a.isScoped() && b.isScoped();
  });
  return limits;
}

void PrintTo(const UsageLimit& l, std::ostream* os) {
  *os << "UsageLimit{" << rawValue(l.agent) << ", \"" << l.title << "\", " << l.percentUsed;
  *os << ", resetsAt=" << (l.resetsAt ? ISODate::format(*l.resetsAt) : "-");
  *os << ", windowLength=" << (l.windowLength ? std::to_string(*l.windowLength) : "-");
  *os << ", fullName=" << l.fullName.value_or("-")
      << ", reachedReason=" << l.reachedReason.value_or("-")
      << ", account=" << l.account.value_or("-")
      << ", accountLabel=" << l.accountLabel.value_or("-") << ", host=" << l.host.value_or("-")
      << "}";
}

}  // namespace tidemark

size_t std::hash<tidemark::UsageLimit>::operator()(const tidemark::UsageLimit& l) const noexcept {
  size_t h = std::hash<std::string>()(l.id());
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>()(l.percentUsed));
  if (l.resetsAt) mix(std::hash<double>()(tidemark::secondsSince1970(*l.resetsAt)));
  if (l.windowLength) mix(std::hash<double>()(*l.windowLength));
  if (l.fullName) mix(std::hash<std::string>()(*l.fullName));
  if (l.reachedReason) mix(std::hash<std::string>()(*l.reachedReason));
  if (l.accountLabel) mix(std::hash<std::string>()(*l.accountLabel));
  if (l.host) mix(std::hash<std::string>()(*l.host));
  return h;
}
