// The documents of an agent's several homes made one: each home is read and asked by a pass of
// its own (Pass), and this puts their windows side by side, each with its account, where the
// agent has more than one account.
//
// Per agent, over the homes that gave anything (windows, an identity, a written date or a
// conversation):
//   - two homes are one account when both know the signed-in e-mail and it is the same (in any
//     case), or, where one of them knows no e-mail, when both know the account id and it is the
//     same;
//   - each account's windows are those of its freshest home (the latest of its files' writes
//     and its account's good asks) that has windows: one account's windows are never shown
//     twice;
//   - with one account the windows carry no account (a document of one account is the same as
//     before there were several); with more, each window carries its account's e-mail, else its
//     home's label, else the home's folder ("~/.claude-work"), and the label beside it;
//   - the conversations of every home are kept; the agent's written date is the latest, its
//     identity, credits and account status those of its first home that gave anything;
//   - each further account's last ask (that of its first home that was asked) is in
//     `furtherAccounts`, named as its windows are; so is that of a home that gave nothing but
//     whose ask went wrong (other than "not installed"), named by its label, else its folder.
//
// Stateless.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "kit/companion/AccountHome.hpp"
#include "kit/models/Snapshot.hpp"

namespace tidemark::AccountMerge {

// What one pass made, and the home it read each of its agents in.
struct Part {
  Snapshot document;
  std::map<Agent, AccountHome> homes;
};

// Whether two homes signed in as `a` and `b` are one account (the rule above).
bool sameAccount(const Identity& a, const Identity& b);

// The parts as one document read at `now`, agents in the catalogue's order; `home` is the home
// folder that shortens a folder named as an account.
Snapshot combined(const std::vector<Part>& parts, const std::filesystem::path& home, Date now);

}  // namespace tidemark::AccountMerge
