// The printers of the snapshot's records for test failures (GoogleTest's PrintTo), apart from
// the records' own files: nothing but the tests calls them, so the lean front, which links the
// records, never links what the printers reach (Conversation's collator, Credits' ICU caption).
#include <ostream>
#include <string>

#include "kit/models/Credits.hpp"
#include "kit/models/Identity.hpp"
#include "kit/models/Pace.hpp"
#include "kit/models/Reading.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark {

void PrintTo(const Identity& i, std::ostream* os) {
  *os << "Identity{plan=" << i.plan.value_or("-") << ", email=" << i.email.value_or("-")
      << ", name=" << i.name.value_or("-") << "}";
}

void PrintTo(const Credits& c, std::ostream* os) {
  *os << "Credits{balance=" << (c.balance ? std::to_string(*c.balance) : "-")
      << ", currency=" << c.currency << ", unlimited=" << c.isUnlimited << "}";
}

void PrintTo(const PercentReading& r, std::ostream* os) {
  *os << "PercentReading{" << ISODate::format(r.at) << ", " << r.percent << "}";
}

void PrintTo(const Pace& p, std::ostream* os) {
  constexpr const char* forecasts[] = {"unknown", "lasts", "runsOut"};
  *os << "Pace{even=" << p.evenPercent << ", ahead=" << p.ahead
      << ", forecast=" << forecasts[static_cast<int>(p.forecast)]
      << ", runsOutAt=" << (p.runsOutAt ? ISODate::format(*p.runsOutAt) : "-")
      << ", rate=" << (p.rate ? std::to_string(*p.rate) : "-") << "}";
}

void PrintTo(const Reading& r, std::ostream* os) {
  *os << "Reading{limits=[";
  for (const UsageLimit& limit : r.limits) {
    if (&limit != &r.limits.front()) *os << ", ";
    PrintTo(limit, os);
  }
  *os << "], credits=";
  if (r.credits)
    PrintTo(*r.credits, os);
  else
    *os << "-";
  *os << ", identity=";
  PrintTo(r.identity, os);
  *os << ", written=" << (r.written ? ISODate::format(*r.written) : "-") << "}";
}

void PrintTo(const AccountStatus& a, std::ostream* os) {
  *os << "AccountStatus{fetchedAt=" << (a.fetchedAt ? ISODate::format(*a.fetchedAt) : "-")
      << ", problem=" << a.problem.value_or("-") << "}";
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
  *os << "}";
}

void PrintTo(const HostState& h, std::ostream* os) {
  *os << "HostState{answeredAt=" << (h.answeredAt ? ISODate::format(*h.answeredAt) : "-")
      << ", problem=" << h.problem.value_or("-") << "}";
}

}  // namespace tidemark
