// A 1 GB Cursor state database while the runtime folder is a tmpfs of 800 MB: one pass
// (`tidemark-full read --agents cursor --json`) must succeed, with the private copy on disk (in
// the cache folder: the runtime folder takes a copy only within a quarter of its free space),
// and leave nothing behind in either folder. Counted: whether it succeeded and how many of
// Cursor's conversations it shows, the most each folder held while the pass ran (looked at every
// few milliseconds), the files left in them afterwards, the pass's wall and CPU time and its
// peak resident set, beside the floor: copying the database and its log once by hand.
//
// The tmpfs is mounted in a mount namespace of this process's own (as root, else in a user
// namespace of its own), so that nobody else sees it and it goes with the process. The database
// is made under $TMPDIR (or /tmp), which must be a disk with room for it and its copy (2.2 GB);
// the benchmark removes both. The copy is made by the kernel, so the figure depends on the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "bench/support/BenchSupport.hpp"
#include "bench/support/HeavyHome.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/store/SnapshotJson.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t blobBytes = 1ull << 20;
constexpr int blobs = 1000;         // with the rest, a little over 1 GB
constexpr int recentComposers = 5;  // updated a minute ago, each with its agent transcript
constexpr const char* runtimeSize = "size=800m";

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string what = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(what);
  }
}

// Cursor's database: its tables, a thousand rows of 1 MB (what its agent key-value rows and
// attachments come to after a few months), and the recent composers written last, still only in
// the write-ahead log while `writer` holds the database open as Cursor does.
sqlite3* writeDatabase(const fs::path& home) {
  fs::path database = Credentials::cursorDatabase(home);
  fs::create_directories(database.parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
  exec(db,
       "pragma journal_mode=wal;"
       "create table ItemTable (key text unique on conflict replace, value blob);"
       "create table cursorDiskKV (key text unique on conflict replace, value blob);"
       "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro'),"
       " ('cursorAuth/cachedEmail', 'me@example.com');");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into cursorDiskKV values (?, ?)", -1, &insert, nullptr);
  exec(db, "begin");
  for (int i = 0; i < blobs; ++i) {
    std::string key = "agentKv:blob:" + std::to_string(i);
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_zeroblob(insert, 2, static_cast<int>(blobBytes));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  exec(db, "commit");
  exec(db, "pragma wal_checkpoint(truncate); pragma wal_autocheckpoint=0;");
  double nowMs = static_cast<double>(time(nullptr)) * 1000;
  for (int i = 0; i < recentComposers; ++i) {
    std::string key = "composerData:composer-" + std::to_string(i);
    std::string value = cursorComposerDocument(i, nowMs - 60000.0);
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    writeFile(home / ".cursor/projects/home-me-dev-project/agent-transcripts" /
                  ("composer-" + std::to_string(i)),
              "");
  }
  sqlite3_finalize(insert);
  return db;
}

void writeIdMap(const char* file, const std::string& line) {
  std::ofstream out(file);
  out << line;
}

// A mount namespace of this process's own: as root directly, else inside a user namespace.
std::optional<std::string> ownMountNamespace() {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no mount namespace: ") + strerror(errno);
    writeIdMap("/proc/self/setgroups", "deny");
    writeIdMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeIdMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + strerror(errno);
  return std::nullopt;
}

// The bytes of the files under `folder`.
std::uintmax_t bytesUnder(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      std::uintmax_t size = it->file_size(sizeError);
      if (!sizeError) bytes += size;
    }
  }
  return bytes;
}

std::vector<fs::path> filesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (!it->is_directory(ec)) files.push_back(it->path());
  return files;
}

struct Pass {
  int status = -1;
  double wallSeconds = 0, cpuSeconds = 0, peakMB = 0;
  std::string out, err;
};

// Runs `argv` with `env`, its output into files of `scratch`, while `watch` is called every few
// milliseconds.
Pass run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
         const fs::path& scratch, const std::function<void()>& watch) {
  fs::path out = scratch / "out.json", err = scratch / "err.txt";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    execWithOnly(argv, env);
  }
  Pass pass;
  rusage usage{};
  int status = 0;
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    watch();
    std::this_thread::sleep_for(2ms);
  }
  pass.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  pass.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  pass.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  pass.peakMB = usage.ru_maxrss / 1024.0;
  std::ifstream outText(out), errText(err);
  pass.out.assign(std::istreambuf_iterator<char>(outText), {});
  pass.err.assign(std::istreambuf_iterator<char>(errText), {});
  return pass;
}

// The floor: the database and its log copied once, by the kernel, into the cache folder.
double copySeconds(const fs::path& database, const fs::path& into) {
  auto start = std::chrono::steady_clock::now();
  fs::create_directories(into);
  for (const char* suffix : {"", "-wal"}) {
    fs::path from = database.string() + suffix;
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open((into / ("floor" + std::string(suffix))).c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    off_t size = static_cast<off_t>(fs::file_size(from));
    for (off_t done = 0; done < size;) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
      if (n <= 0) break;
      done += n;
    }
    close(in);
    close(out);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(into);
  return seconds;
}

void BM_CursorGigabyteWithSmallRuntime(benchmark::State& state) {
  if (auto why = ownMountNamespace()) {
    state.SkipWithError(why->c_str());
    return;
  }
  Scratch s;
  const fs::path home = s / "home", runtime = s / "runtime", cache = s / "cache";
  fs::create_directories(runtime);
  fs::create_directories(cache);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  if (mount("tmpfs", runtime.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            (std::string(runtimeSize) + ",mode=0700").c_str()) != 0) {
    state.SkipWithError((std::string("cannot mount a tmpfs: ") + strerror(errno)).c_str());
    return;
  }
  sqlite3* writer = writeDatabase(home);
  const fs::path database = Credentials::cursorDatabase(home);
  std::error_code ec;
  const double databaseMB =
      static_cast<double>(fs::file_size(database) + fs::file_size(database.string() + "-wal", ec)) /
      1e6;

  const std::string nowhere = "https://127.0.0.1:9";
  std::vector<std::string> env{
      "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (s / "config").string(),
      "XDG_CACHE_HOME=" + cache.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
      "TIDEMARK_CURSOR_BASE=" + nowhere};
  std::vector<std::string> argv{
      TIDEMARK_FULL_PROGRAM, "read", "--agents", "cursor", "--json", "--home", home.string()};
  Pass pass;
  std::uintmax_t mostInRuntime = 0, mostInCache = 0;
  for (auto _ : state) {
    pass = run(argv, env, s.path(), [&] {
      mostInRuntime = std::max(mostInRuntime, bytesUnder(runtime));
      mostInCache = std::max(mostInCache, bytesUnder(cache));
    });
    state.SetIterationTime(pass.wallSeconds);
  }
  std::vector<fs::path> left = filesUnder(runtime), leftInCache = filesUnder(cache);
  left.insert(left.end(), leftInCache.begin(), leftInCache.end());
  std::optional<Snapshot> document = SnapshotJson::decode(pass.out);
  int conversations = 0;
  if (document)
    for (const Conversation& c : document->conversations) conversations += c.agent == Agent::cursor;

  state.counters["database_MB"] = databaseMB;
  state.counters["succeeded"] = pass.status == 0 && document && conversations == recentComposers;
  state.counters["cursor_conversations"] = conversations;
  state.counters["most_in_runtime_MB"] = static_cast<double>(mostInRuntime) / 1e6;
  state.counters["most_in_cache_MB"] = static_cast<double>(mostInCache) / 1e6;
  state.counters["files_left"] = static_cast<double>(left.size());
  state.counters["pass_cpu_s"] = pass.cpuSeconds;
  state.counters["pass_peak_rss_MB"] = pass.peakMB;
  state.counters["floor_copy_s"] = copySeconds(database, cache / "floor");

  sqlite3_close(writer);
  umount2(runtime.c_str(), MNT_DETACH);
  if (pass.status != 0 || !document || conversations != recentComposers || !left.empty()) {
    std::string what = "the pass failed (exit " + std::to_string(pass.status) + ", " +
                       std::to_string(conversations) + " conversations, " +
                       std::to_string(left.size()) + " files left): " + pass.err;
    state.SkipWithError(what.c_str());
  }
}
BENCHMARK(BM_CursorGigabyteWithSmallRuntime)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace
}  // namespace tidemark::bench
