// The heavy home the readers' and the daemon's benchmarks share, made once per program in a
// private temporary folder: 20 live Claude Code sessions with 50 MB transcripts, 200 Codex
// rollouts over today and yesterday with 10 live codex processes, and a Cursor state database
// of 5,000 composers (about 200 MB with the other rows) whose newest rows are only in its
// write-ahead log while a writer (this process) holds it open. Cursor's database is copied into
// `runtime`, this process's $XDG_RUNTIME_DIR: memory, as on a desktop.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.hpp"

namespace tidemark::bench {

struct HeavyHome {
  static constexpr int claudeSessions = 20;
  static constexpr std::uint64_t transcriptBytes = 50ull << 20;
  static constexpr int rolloutsPerDay = 100;
  static constexpr int liveCodex = 10;
  static constexpr std::uint64_t rolloutBytes = 1ull << 20;
  static constexpr int composers = 5000;
  static constexpr int composersInLog = 500;  // updated last, still only in the write-ahead log
  static constexpr int bubblesPerComposer = 4;
  static constexpr int projects = 20;
  static constexpr int transcriptsPerProject = 15;  // composers with an agent-transcript entry
  static constexpr int recentComposers = 30;        // of those, updated in the last half hour

  Scratch scratch;
  MemoryFolder runtime;
  std::filesystem::path home = scratch / "home";
  std::filesystem::path cache = scratch / "cache";
  std::filesystem::path database;                         // Cursor's state database
  std::vector<std::filesystem::path> tails256, tails512;  // every tail the readers need
  std::unique_ptr<Sleepers> claude, codex;
  sqlite3* cursorWriter = nullptr;

  HeavyHome();
  ~HeavyHome();
  HeavyHome(const HeavyHome&) = delete;
  HeavyHome& operator=(const HeavyHome&) = delete;

  // Runs `sql` as Cursor writing to its database.
  void cursorWrites(const char* sql);

 private:
  void writeClaude();
  void writeCodex();
  void writeCursor();
};

// A Cursor composer's row value as the readers find it: its name, its headers and its model,
// last updated at `updatedMs` (milliseconds since 1970).
std::string cursorComposerDocument(int i, double updatedMs);

// The program's one heavy home, made on first use.
HeavyHome& heavyHome();

// A line of a Claude Code transcript as the heavy home's are written: a message of `type` with
// the content parts `content` (JSON), its usage the same in every line.
std::string claudeLine(const std::string& type, const std::string& content);

}  // namespace tidemark::bench
