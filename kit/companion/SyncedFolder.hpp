// A folder that a sync tool (Syncthing, NFS) shares between machines that cannot reach each
// other over SSH. Each machine publishes its own reading there as "<machine id>.json" (replaced
// atomically at each change; no secret, no e-mail or name), and gathers every other machine's
// file as a host of its own, dated by the file's time: a file not replaced for 10 minutes is
// "not published lately", and one that cannot be read says so.
//
// The file: {"machine":"<its host name>","reading":<the snapshot document>}.
//
// Plain functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kit/companion/RemoteMerge.hpp"

namespace tidemark::SyncedFolder {

inline constexpr std::chrono::seconds staleAfter{600};

// This machine's id (/etc/machine-id, else its host name) and the name it is shown by.
std::string machineId();
std::string machineName();

// Writes `reading` as this machine's file in `folder` (made when missing).
std::error_code publish(const std::filesystem::path& folder, const Snapshot& reading,
                        const std::string& id, const std::string& name);

// Every other machine's file in `folder`, as hosts for the merge, at `now`.
std::vector<RemoteMerge::Remote> gather(const std::filesystem::path& folder,
                                        const std::string& ownId, Date now);

}  // namespace tidemark::SyncedFolder
