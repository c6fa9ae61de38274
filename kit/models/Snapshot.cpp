#include "kit/models/Snapshot.hpp"

#include <ostream>

#include "kit/support/ISODate.hpp"

namespace tidemark {

void Snapshot::take(const Reading& reading, Agent agent) {
  limits.insert(limits.end(), reading.limits.begin(), reading.limits.end());
  if (reading.credits) credits[agent] = *reading.credits;
  if (!reading.identity.isEmpty()) {
    auto stored = identities.find(agent);
    Identity base = stored == identities.end() ? Identity() : stored->second;
    identities[agent] = base.merged(reading.identity);
  }
  if (reading.written) lastWritten[agent] = *reading.written;
  if (reading.problem) readProblems[agent] = *reading.problem;
}

std::vector<UsageLimit> Snapshot::limitsFor(Agent agent) const {
  std::vector<UsageLimit> out;
  for (const auto& limit : limits)
    if (limit.agent == agent) out.push_back(limit);
  return out;
}

std::optional<Date> Snapshot::latestActivity(Agent agent) const {
  std::optional<Date> latest;
  for (const auto& c : conversations)
    if (c.agent == agent && c.lastActivity && (!latest || *c.lastActivity > *latest))
      latest = c.lastActivity;
  return latest;
}

std::optional<UsageLimit> Snapshot::worstLimit(Date now) const {
  const UsageLimit* worst = nullptr;
  for (const auto& limit : limits)
    if (!limit.hasRolledOver(now) && (!worst || limit.percentUsed > worst->percentUsed))
      worst = &limit;
  return worst ? std::optional<UsageLimit>(*worst) : std::nullopt;
}

void PrintTo(const AccountStatus& a, std::ostream* os) {
  *os << "AccountStatus{fetchedAt=" << (a.fetchedAt ? ISODate::format(*a.fetchedAt) : "-")
      << ", problem=" << a.problem.value_or("-") << ", account=" << a.account.value_or("-")
      << ", accountLabel=" << a.accountLabel.value_or("-") << "}";
}

void PrintTo(const Snapshot& s, std::ostream* os) {
  *os << "Snapshot{readAt=" << ISODate::format(s.readAt) << ", limits=[";
  for (const UsageLimit& limit : s.limits) {
    *os << "\n  ";
    PrintTo(limit, os);
  }
  *os << "], conversations=[";
  for (const Conversation& c : s.conversations) {
    *os << "\n  ";
    PrintTo(c, os);
  }
  *os << "],";
  for (const auto& [agent, written] : s.lastWritten)
    *os << "\n  written " << rawValue(agent) << "=" << ISODate::format(written);
  for (const auto& [agent, status] : s.accounts) {
    *os << "\n  account " << rawValue(agent) << "=";
    PrintTo(status, os);
  }
  for (const auto& [agent, statuses] : s.furtherAccounts)
    for (const AccountStatus& status : statuses) {
      *os << "\n  further account " << rawValue(agent) << "=";
      PrintTo(status, os);
    }
  for (const auto& [agent, credits] : s.credits) {
    *os << "\n  credits " << rawValue(agent) << "=";
    PrintTo(credits, os);
  }
  for (const auto& [agent, identity] : s.identities) {
    *os << "\n  identity " << rawValue(agent) << "=";
    PrintTo(identity, os);
  }
  for (const auto& [name, state] : s.hosts) {
    *os << "\n  host " << name << "=";
    PrintTo(state, os);
  }
  for (const auto& [agent, problem] : s.readProblems)
    *os << "\n  problem " << rawValue(agent) << "=" << problem;
  *os << "}";
}

void PrintTo(const HostState& h, std::ostream* os) {
  *os << "HostState{answeredAt=" << (h.answeredAt ? ISODate::format(*h.answeredAt) : "-")
      << ", problem=" << h.problem.value_or("-") << "}";
}

}  // namespace tidemark
