#include "kit/companion/AccountMerge.hpp"

#include <algorithm>

#include "kit/support/Text.hpp"

namespace tidemark::AccountMerge {

namespace {

// One home's records of one agent.
struct Entry {
  const Snapshot* document = nullptr;
  const AccountHome* home = nullptr;
  Identity identity;
  std::vector<UsageLimit> limits;
  std::optional<Date> freshness;  // the latest of the files' writes and the good asks
};

template <class Map>
auto* find(const Map& map, Agent agent) {
  auto it = map.find(agent);
  return it == map.end() ? nullptr : &it->second;
}

bool gaveAnything(const Snapshot& d, Agent agent) {
  return !d.limitsFor(agent).empty() || find(d.identities, agent) || find(d.lastWritten, agent) ||
         std::any_of(d.conversations.begin(), d.conversations.end(),
                     [agent](const Conversation& c) { return c.agent == agent; });
}

Entry entryOf(const Part& part, Agent agent) {
  const Snapshot& d = part.document;
  Entry e{&d, find(part.homes, agent), {}, d.limitsFor(agent), std::nullopt};
  if (auto* identity = find(d.identities, agent)) e.identity = *identity;
  if (auto* written = find(d.lastWritten, agent)) e.freshness = *written;
  if (auto* status = find(d.accounts, agent); status && status->fetchedAt && !status->problem)
    e.freshness = std::max(e.freshness.value_or(*status->fetchedAt), *status->fetchedAt);
  return e;
}

bool oneAccount(const Entry& a, const Entry& b) {
  return AccountMerge::sameAccount(a.identity, b.identity);
}

// The homes of one account, in the order they came.
using Group = std::vector<const Entry*>;

std::vector<Group> grouped(const std::vector<Entry>& entries) {
  std::vector<Group> groups;
  for (const Entry& e : entries) {
    auto same = std::find_if(groups.begin(), groups.end(), [&e](const Group& g) {
      return std::any_of(g.begin(), g.end(), [&e](const Entry* o) { return oneAccount(e, *o); });
    });
    if (same == groups.end())
      groups.push_back({&e});
    else
      same->push_back(&e);
  }
  return groups;
}

// The windows of the group's freshest home that has some.
std::vector<UsageLimit> windowsOf(const Group& group) {
  const Entry* best = nullptr;
  for (const Entry* e : group)
    if (!e->limits.empty() && (!best || e->freshness > best->freshness)) best = e;
  return best ? best->limits : std::vector<UsageLimit>{};
}

// What names one account: the account (its e-mail, else its home's label, else the folder) and
// the label beside it where that is something else.
struct Name {
  std::string account;
  std::optional<std::string> label;
};

// `taken` holds the accounts named so far: a label given twice without an e-mail names the
// second account by its folder, so that no two accounts share window ids.
Name nameOf(const Group& group, const std::filesystem::path& home,
            std::vector<std::string>& taken) {
  std::optional<std::string> email, label;
  for (const Entry* e : group) {
    if (!email) email = e->identity.email;
    if (!label && e->home) label = e->home->label;
  }
  const std::filesystem::path folder =
      group.front()->home ? group.front()->home->folder : std::filesystem::path();
  std::string account = email ? *email : label ? *label : shownFolder(folder, home);
  if (std::find(taken.begin(), taken.end(), account) != taken.end())
    account = shownFolder(folder, home);
  taken.push_back(account);
  if (label == account) label.reset();
  return {account, label};
}

// The account's last ask: that of its first home that was asked (another home of the same
// account is not asked).
std::optional<AccountStatus> statusOf(const Group& group, Agent agent) {
  for (const Entry* e : group)
    if (auto* status = find(e->document->accounts, agent); status && status->fetchedAt)
      return *status;
  return std::nullopt;
}

// A home that gave nothing but whose ask went wrong (signed in long ago, never used since, say):
// its problem is that of an account of its own. One whose agent is not installed there is none.
bool failedAlone(const Part& part, Agent agent) {
  auto* status = find(part.document.accounts, agent);
  return status && status->problem && *status->problem != AccountStatus::notInstalled &&
         !gaveAnything(part.document, agent);
}

void addAgent(Snapshot& out, const std::vector<Part>& parts, Agent agent,
              const std::filesystem::path& home) {
  std::vector<Entry> entries;
  const Snapshot* first = nullptr;  // the first document that has anything of the agent
  for (const Part& part : parts) {
    if (!first && (find(part.document.accounts, agent) || gaveAnything(part.document, agent)))
      first = &part.document;
    if (gaveAnything(part.document, agent)) entries.push_back(entryOf(part, agent));
  }
  if (!entries.empty()) first = entries.front().document;
  // Of homes that gave nothing, one whose agent is there at all says more than one where it is not.
  for (const Part& part : parts)
    if (entries.empty() && failedAlone(part, agent)) {
      first = &part.document;
      break;
    }
  if (!first) return;

  std::vector<Group> groups = grouped(entries);
  std::vector<std::string> taken;
  for (size_t i = 0; i < groups.size(); ++i) {
    std::vector<UsageLimit> limits = windowsOf(groups[i]);
    if (groups.size() > 1) {
      Name name = nameOf(groups[i], home, taken);
      for (UsageLimit& l : limits) {
        l.account = name.account;
        l.accountLabel = name.label;
      }
      // The first account's status is the agent's; each further one's is named as its windows.
      if (auto status = statusOf(groups[i], agent); status && i > 0) {
        status->account = name.account;
        status->accountLabel = name.label;
        out.furtherAccounts[agent].push_back(*status);
      }
    }
    out.limits.insert(out.limits.end(), limits.begin(), limits.end());
  }
  for (const Part& part : parts) {
    if (&part.document == first || !failedAlone(part, agent)) continue;
    Entry alone{&part.document, find(part.homes, agent), {}, {}, std::nullopt};
    Name name = nameOf({&alone}, home, taken);
    AccountStatus status = part.document.accounts.at(agent);
    status.account = name.account;
    status.accountLabel = name.label;
    out.furtherAccounts[agent].push_back(status);
  }
  for (const Entry& e : entries) {
    for (const Conversation& c : e.document->conversations)
      if (c.agent == agent) out.conversations.push_back(c);
    if (auto* written = find(e.document->lastWritten, agent);
        written && (!out.lastWritten.contains(agent) || *written > out.lastWritten[agent]))
      out.lastWritten[agent] = *written;
  }
  // A document that keeps the agent as it was (the stored one's, for an agent outside the pass)
  // keeps its further accounts too.
  if (auto* further = find(first->furtherAccounts, agent);
      further && !out.furtherAccounts.contains(agent))
    out.furtherAccounts[agent] = *further;
  if (auto* status = find(first->accounts, agent)) out.accounts[agent] = *status;
  if (auto* credits = find(first->credits, agent)) out.credits[agent] = *credits;
  if (auto* identity = find(first->identities, agent)) out.identities[agent] = *identity;
}

}  // namespace

bool sameAccount(const Identity& a, const Identity& b) {
  if (a.email && b.email) return Text::equalIgnoringCase(*a.email, *b.email);
  return a.accountId && b.accountId && *a.accountId == *b.accountId;
}

Snapshot combined(const std::vector<Part>& parts, const std::filesystem::path& home, Date now) {
  Snapshot out{.readAt = now};
  for (Agent agent : allAgents) addAgent(out, parts, agent, home);
  std::stable_sort(out.conversations.begin(), out.conversations.end(),
                   [](const Conversation& a, const Conversation& b) {
                     return a.lastActivity.value_or(Date{}) > b.lastActivity.value_or(Date{});
                   });
  return out;
}

}  // namespace tidemark::AccountMerge
