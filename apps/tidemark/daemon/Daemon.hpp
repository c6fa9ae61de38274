// tidemark daemon's loop: it owns the snapshot while it runs.
//   - local passes at start, on a change of the agents' files or the end of the process of a
//     conversation of its document (at most one per 2 seconds), and at least every 4 minutes
//     (every 60 seconds where the files or the processes cannot be followed);
//   - account passes as the Schedule says (at start, every interval, backing off);
//   - status passes every 2 minutes, written to status.json;
//   - SIGHUP or a change of tidemark.conf reads the settings again; SIGUSR1 asks for a local
//     and an account pass at once, whose document is written even when unchanged (`tidemark
//     refresh` waits for it); SIGTERM and SIGINT end it (answers on their way cancelled).
// Each of an agent's homes (tidemark.conf's [accounts], else its usual folder and the folder
// its variable names) is read and asked as an account of its own, by a pass and a schedule of
// its own; their documents are made one (AccountMerge) before they are written.
// Its document holds only the agents it reads; a snapshot.json another writer replaced is the
// base of its next pass. Each pass's result is handed on in `handOn` (the notifications' and
// the tray's place).
#pragma once

#include <filesystem>

namespace tidemark::cli {

struct DaemonOptions {
  std::filesystem::path home;      // where the agents' folders are
  std::filesystem::path folder;    // the state folder (snapshot.json and the rest)
  std::filesystem::path settings;  // tidemark.conf
};

// Runs until told to stop; the exit status (1 when another daemon runs for the folder).
int runDaemon(const DaemonOptions& options);

}  // namespace tidemark::cli
