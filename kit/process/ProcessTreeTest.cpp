#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "kit/process/ProcessTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::sleepNamed;
using testing::TempDir;

// Waits until `ready` holds, for at most five seconds.
template <class Ready>
bool eventually(Ready ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The processes started from `program` (a unique path), once `count` of them run.
std::vector<RunningProcess> waitFor(const std::filesystem::path& program, size_t count) {
  std::vector<RunningProcess> found;
  eventually([&] {
    found = ProcessTree::processesWhosePathContains(program.string());
    return found.size() >= count;
  });
  return found;
}

TEST(ProcessTree, IsRunningByTheNullSignal) {
  EXPECT_TRUE(ProcessTree::isRunning(getpid()));
  EXPECT_TRUE(ProcessTree::isRunning(1));
  TempDir dir;
  int64_t ended;
  {
    Child child({sleepNamed(dir.path(), "short").string(), "0"});
    ended = child.pid();
    child.wait();
  }
  EXPECT_FALSE(ProcessTree::isRunning(ended));
  // 0 and -1 would signal process groups; beyond 32 bits is no pid at all.
  for (int64_t pid : {int64_t(0), int64_t(-1), int64_t(-getpid()), int64_t(1) << 32})
    EXPECT_FALSE(ProcessTree::isRunning(pid)) << pid;
}

TEST(ProcessTree, AnotherUsersProcessIsRunning) {
  // The null signal to another user's process fails for lack of permission: the asker must be
  // unprivileged, so as root the question is put from a child that gives up root first.
  if (getuid() != 0) {
    EXPECT_TRUE(ProcessTree::isRunning(1));
    return;
  }
  pid_t asker = fork();
  ASSERT_GE(asker, 0);
  if (asker == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    if (kill(getppid(), 0) == 0 || errno != EPERM) _exit(3);  // the premise
    _exit(ProcessTree::isRunning(getppid()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(asker, &status, 0), asker);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessTree, ListsEveryProcessAndTellsWhenAPidIsHandedOut) {
  std::vector<int64_t> pids = ProcessTree::pids();
  EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
  EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), getpid()));
  // Another thread's id answers in /proc, but names no process.
  std::atomic<int64_t> thread = 0;
  std::atomic<bool> done = false;
  std::thread running([&] {
    thread = gettid();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(eventually([&] { return thread != 0; }));
  EXPECT_TRUE(ProcessTree::isRunning(thread));
  EXPECT_FALSE(ProcessTree::isProcess(thread));
  EXPECT_TRUE(ProcessTree::isProcess(getpid()));
  done = true;
  running.join();
  TempDir dir;
  std::optional<int64_t> before = ProcessTree::newestPID();
  ASSERT_TRUE(before);
  Child child({sleepNamed(dir.path(), "short").string(), "0"});
  std::optional<int64_t> after = ProcessTree::newestPID();
  EXPECT_NE(after, before);
  // Pids are handed out in rising order, unless they wrapped around meanwhile.
  EXPECT_TRUE(*after >= child.pid() || *after < *before) << *before << " " << *after;
}

TEST(ProcessTree, FindsProcessesByPathWithTheirFoldersInPidOrder) {
  TempDir dir;
  std::filesystem::path codex = sleepNamed(dir / "bin", "codex");
  std::filesystem::path shouted = sleepNamed(dir / "bin", "Codex");
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  Child first({codex.string(), "30"}, dir / "one");
  Child second({codex.string(), "30"}, dir / "two");
  Child other({shouted.string(), "30"}, dir / "one");

  std::vector<RunningProcess> found = waitFor(dir / "bin/codex", 2);
  std::vector<RunningProcess> expected = {
      {first.pid(), codex.string(), (dir / "one").string()},
      {second.pid(), codex.string(), (dir / "two").string()},
  };
  if (first.pid() > second.pid()) std::swap(expected[0], expected[1]);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(waitFor(dir / "bin/Codex", 1),
            (std::vector<RunningProcess>{{other.pid(), shouted.string(), (dir / "one").string()}}));
}

TEST(ProcessTree, ADeletedExecutableKeepsItsPath) {
  TempDir dir;
  std::filesystem::path codex = sleepNamed(dir.path(), "codex");
  Child child({codex.string(), "30"}, dir.path());
  ASSERT_EQ(waitFor(codex, 1).size(), 1u);
  std::filesystem::remove(codex);
  EXPECT_EQ(ProcessTree::processesWhosePathContains(codex.string()),
            (std::vector<RunningProcess>{{child.pid(), codex.string(), dir.path().string()}}));
}

TEST(ProcessTree, ParentPidReadsPastAnyCommandName) {
  TempDir dir;
  for (std::string name : {"plain", "a) b (c", "two  blanks)", ") 1 2 3"}) {
    std::filesystem::path program = sleepNamed(dir.path(), name);
    Child child({program.string(), "30"});
    ASSERT_EQ(waitFor(program, 1).size(), 1u) << name;
    EXPECT_EQ(ProcessTree::parentPID(child.pid()), getpid()) << name;
    // Clock ticks since boot: the child started after this process, within the hour.
    long long started = std::stoll(ProcessTree::startTime(child.pid()).value_or("-1"));
    long long self = std::stoll(ProcessTree::startTime(getpid()).value_or("-1"));
    EXPECT_GE(started, self) << name;
    EXPECT_LT(started - self, 3600 * sysconf(_SC_CLK_TCK)) << name;
  }
  int64_t ended;
  {
    Child child({sleepNamed(dir.path(), "short").string(), "0"});
    ended = child.pid();
    child.wait();
  }
  EXPECT_EQ(ProcessTree::parentPID(ended), std::nullopt);
  EXPECT_EQ(ProcessTree::parentPID(0), std::nullopt);
  EXPECT_EQ(ProcessTree::parentPID(-5), std::nullopt);
}

// A chain of `length` processes: `length` - 1 shells, each the parent of the next, and a
// sleeping leaf. The leaf's end makes every shell above it end, the top one reaped by Child.
class Chain {
 public:
  Chain(const TempDir& dir, int length) {
    std::filesystem::path script = dir / "chain.sh";
    testing::writeFile(
        script,
        "exec 2>/dev/null\n"
        "if [ \"$1\" -gt 1 ]; then /bin/sh \"$0\" $(($1 - 1)) \"$2\"; s=$?; exit $s; fi\n"
        "exec \"$2\" 30\n");
    leafProgram_ = sleepNamed(dir / "leaf", "agent");
    top_.emplace(std::vector<std::string>{"/bin/sh", script.string(), std::to_string(length),
                                          leafProgram_.string()});
    std::vector<RunningProcess> leaves = waitFor(leafProgram_, 1);
    if (leaves.empty()) return;
    pids_.push_back(leaves[0].pid);
    for (int i = 1; i < length; ++i)
      pids_.push_back(ProcessTree::parentPID(pids_.back()).value_or(-1));
  }
  ~Chain() {
    if (!pids_.empty() && pids_[0] > 0) ::kill(static_cast<pid_t>(pids_[0]), SIGKILL);
    top_->wait();
  }
  // From the leaf up to the top of the chain.
  const std::vector<int64_t>& pids() const { return pids_; }
  int64_t top() const { return top_->pid(); }

 private:
  std::filesystem::path leafProgram_;
  std::optional<Child> top_;
  std::vector<int64_t> pids_;
};

TEST(ProcessTree, LineageRunsFromTheProcessUpThroughItsAncestors) {
  TempDir dir;
  Chain chain(dir, 3);
  ASSERT_EQ(chain.pids().size(), 3u);
  std::vector<int64_t> lineage = ProcessTree::lineage(chain.pids()[0]);
  ASSERT_GE(lineage.size(), 5u);
  EXPECT_EQ(std::vector<int64_t>(lineage.begin(), lineage.begin() + 4),
            (std::vector<int64_t>{chain.pids()[0], chain.pids()[1], chain.top(), getpid()}));
  EXPECT_NE(lineage.back(), 1);
  EXPECT_EQ(ProcessTree::lineage(0), std::vector<int64_t>{});

  int64_t leaf = chain.pids()[0];
  EXPECT_EQ(ProcessTree::ownerUID(leaf), getuid());
  EXPECT_EQ(ProcessTree::commandName(leaf), "agent");
  EXPECT_EQ(ProcessTree::executablePath(leaf), (dir / "leaf" / "agent").string());
  EXPECT_EQ(ProcessTree::workingDirectory(leaf), std::filesystem::current_path().string());
  EXPECT_EQ(ProcessTree::ownerUID(-1), std::nullopt);
  EXPECT_EQ(ProcessTree::executablePath(0), std::nullopt);
}

TEST(ProcessTree, ADaemonHasNoControllingTerminal) {
  TempDir dir;
  std::filesystem::path program = sleepNamed(dir.path(), "detached");
  // setsid leaves the session, and with it the terminal the tests may run in.
  Child child({"/usr/bin/setsid", program.string(), "30"});
  std::vector<RunningProcess> found = waitFor(program, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(ProcessTree::hasControllingTerminal(found[0].pid));
  EXPECT_FALSE(ProcessTree::hasControllingTerminal(0));
}

TEST(ProcessTree, OwningApplicationIsTheNearestRegularOneThenTheLowestHelper) {
  TempDir dir;
  Chain chain(dir, 4);
  ASSERT_EQ(chain.pids().size(), 4u);
  ASSERT_EQ(chain.pids()[3], chain.top());
  const std::vector<int64_t>& p = chain.pids();
  int64_t self = getpid();

  const RegisteredApplication regular{true, "org.example.Terminal"};
  const RegisteredApplication helper{false, "org.example.Helper"};
  const RegisteredApplication anonymous{false, std::nullopt};
  struct Case {
    std::string what;
    std::map<int64_t, RegisteredApplication> apps;
    std::optional<int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"no application", {}, std::nullopt},
      {"the process itself", {{p[0], regular}}, p[0]},
      {"an ancestor beyond the chain", {{self, regular}}, self},
      {"regular above a helper", {{p[1], helper}, {self, regular}}, self},
      {"lowest of two helpers", {{p[1], helper}, {p[3], helper}}, p[1]},
      {"helper without identifier", {{p[1], anonymous}}, std::nullopt},
      {"nearest regular", {{p[2], regular}, {p[3], regular}}, p[2]},
  };
  for (const Case& c : cases) {
    auto registry = [&](int64_t pid) -> std::optional<RegisteredApplication> {
      auto found = c.apps.find(pid);
      return found == c.apps.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(ProcessTree::owningApplicationPID(p[0], registry), c.expected) << c.what;
  }
  EXPECT_EQ(ProcessTree::owningApplicationPID(p[0]), std::nullopt);
}

TEST(ProcessTree, OwningApplicationLooksAtTwelveProcessesAtMost) {
  for (int length : {12, 13}) {
    TempDir dir;
    Chain chain(dir, length);
    ASSERT_EQ(chain.pids().size(), size_t(length));
    ASSERT_EQ(chain.pids().back(), chain.top());
    auto registry = [&](int64_t pid) -> std::optional<RegisteredApplication> {
      if (pid == chain.top()) return RegisteredApplication{true, std::nullopt};
      return std::nullopt;
    };
    std::optional<int64_t> expected;
    if (length == 12) expected = chain.top();
    EXPECT_EQ(ProcessTree::owningApplicationPID(chain.pids()[0], registry), expected) << length;
  }
}

}  // namespace
}  // namespace tidemark
