// The readings of other machines merged into this machine's snapshot. Conversations are united,
// each remote one with its `host`; the conversations of a host that has a problem are left out
// (they may have ended unseen). An agent's windows are its account's, whichever machine read
// them: the freshest reading of the agent (its files' last write or its account's last ask)
// wins, and windows only a remote reads come in from it, with its plan and credits where this
// machine has none. A remote signed in to another account of the agent (both documents name
// their account, by id or e-mail, and differently) never replaces this machine's windows: its
// windows come in beside them as that account's, named by the host, the freshest remote's of
// each account once. Every window a remote gave carries that remote's `host`. Each host's state
// goes into `hosts`.
//
// Plain functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/models/Snapshot.hpp"

namespace tidemark::RemoteMerge {

struct Remote {
  std::string host;
  HostState state;
  std::optional<Snapshot> reading;  // the last it sent
};

Snapshot merged(Snapshot local, const std::vector<Remote>& remotes);

}  // namespace tidemark::RemoteMerge
