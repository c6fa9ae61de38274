// Bringing a conversation of another machine to the front, in this order:
//   1. the terminals here that run an ssh session to its host: ssh processes of this user with a
//      controlling terminal whose command line reaches the host (SshCommandLine), those whose
//      remote command is tmux first;
//   2. its tmux pane there, as the host's reading names it, selected through the connection the
//      daemon keeps to the host (RemoteHost::commandThere);
//   3. the first of those terminals that can be raised, as a conversation of this machine is
//      (Focus::raise: the local tmux pane that runs ssh, else its nearest ancestor's window);
//   4. where no terminal runs ssh to the host, or none can be raised, nothing comes forward and
//      the outcome says where the conversation runs ("Claude runs on devbox, in tmux pane work:1.1,
//      in ~/src/app").
//
// Threading: any thread; it waits for the programs it runs (ssh up to 15 seconds).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "kit/companion/RemoteHost.hpp"
#include "kit/desktop/Focus.hpp"
#include "kit/models/Conversation.hpp"

namespace tidemark::RemoteFocus {

// Step 1: the pids of the ssh processes that run a session to `host` in a terminal here.
std::vector<int64_t> sshSessionsTo(const std::string& host);

// The argument vector that selects `pane` on `host` through `link`; refused, with the reason,
// when its server or its id is not of tmux's form (nothing else reaches the remote's shell).
std::expected<std::vector<std::string>, std::string> selectCommand(const RemoteHost::Link& link,
                                                                   const std::string& host,
                                                                   const ConversationPane& pane);

// Where `conversation`, of another machine, runs: its agent, its host, its tmux pane there and
// its folder there (else its project).
std::string whereItRuns(const Conversation& conversation);

// The steps above for `conversation`, which has a host, with the session's `desks`.
FocusOutcome bringToFront(const Conversation& conversation, const RemoteHost::Link& link,
                          const std::vector<std::unique_ptr<WindowDesk>>& desks);
// The same with WindowDesk::ofThisSession().
FocusOutcome bringToFront(const Conversation& conversation, const RemoteHost::Link& link);

}  // namespace tidemark::RemoteFocus
