// tidemark line and tidemark statusline, run as panels, tmux and Claude Code run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "kit/status/StatusDocument.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;
using testing::runWithInput;
using testing::TempDir;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");
const std::string nowText = "2026-12-21T12:00:00Z";

Snapshot snapshot(Date readAt) {
  Snapshot s;
  s.readAt = readAt;
  s.limits = {{Agent::claude, "5h", 42, now + Seconds(7500), 18000, std::nullopt},
              {Agent::codex, "Weekly", 91, now + Seconds(343000), 604800, std::nullopt}};
  return s;
}

std::map<std::string, std::string> utc() {
  return {{"TZ", "UTC"}, {"LC_ALL", "C"}};
}

TEST(LineCommand, FormsOverTheStoredDocuments) {
  TempDir tmp;
  auto dir = tmp.path().string();
  auto line = [&](std::vector<std::string> words) {
    std::vector<std::string> argv = {tidemark(), "line", "--dir", dir, "--now", nowText};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, utc());
  };
  auto none = line({});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "Tidemark: no snapshot yet\n");

  testing::writeFile(tmp / "snapshot.json", "{\"limits\":");
  EXPECT_EQ(line({"--format", "tmux"}).out, "Tidemark: snapshot unreadable\n");

  ASSERT_FALSE(SnapshotStore(dir).write(snapshot(now - Seconds(60))));
  ServiceStatus down;
  down.level = StatusLevel::outage;
  down.checkedAt = now;
  ASSERT_FALSE((StatusDocument{now, {{Agent::claude, down}}}.write(dir)));
  EXPECT_EQ(line({}).out, "Claude 42% 2h 5m (down) \u00b7 Codex 91%! 3d 23h\n");
  EXPECT_EQ(line({"--agents", "codex", "--format", "polybar"}).out,
            "%{F#e06c5f}Codex 91%%! 3d 23h%{F-}\n");
  auto waybar = line({"--format", "waybar"}).out;
  EXPECT_NE(waybar.find("\"class\":\"critical\",\"percentage\":91}"), std::string::npos) << waybar;
  EXPECT_NE(waybar.find("Claude: Major outage"), std::string::npos) << waybar;

  // History of the last hour drives the forecast: Claude went from 12 % to 42 % in 30 minutes.
  testing::writeFile(tmp / "history.jsonl",
                     "{\"at\":\"2026-12-21T11:30:00Z\",\"id\":\"claude|5h\",\"percent\":12}\n"
                     "not a line\n"
                     "{\"at\":\"2026-12-21T12:00:00Z\",\"id\":\"claude|5h\",\"percent\":42}\n");
  EXPECT_EQ(line({"--window", "claude|5h"}).out, "Claude 5h 42%! 2h 5m (down)\n");
  // Ids compare without regard to case; a mistyped one is named with the closest known id.
  EXPECT_EQ(line({"--window", "CLAUDE|5H"}).out, "Claude 5h 42%! 2h 5m (down)\n");
  auto mistyped = line({"--window", "codex|Weeky"});
  EXPECT_EQ(
      mistyped.err,
      "tidemark line: --window codex|Weeky is no known window; the closest is codex|Weekly\n");

  auto bad = line({"--format", "xml"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--format is plain, waybar"), std::string::npos) << bad.err;
  auto unknown = line({"--agents", "nope"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.starts_with("tidemark line: unknown agent nope (the agents are "))
      << unknown.err;

  // A stored title that would clear the screen is printed in its printable form.
  Snapshot forged = snapshot(now - Seconds(60));
  forged.limits[0].title = "5h\x1b[2J";
  ASSERT_FALSE(SnapshotStore(dir).write(forged));
  EXPECT_EQ(line({"--window", "claude|5h\x1b[2J"}).out, "Claude 5h\uFFFD[2J 42% 2h 5m (down)\n");
}

// A running `tidemark line --follow` and the lines it has printed.
class Follower {
 public:
  explicit Follower(const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      setenv("TZ", "UTC", 1);
      dup2(out[1], 1);
      close(out[0]);
      execl(tidemark().c_str(), tidemark().c_str(), "line", "--follow", "--dir", dir.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Follower() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // The next line, waiting up to 10 seconds; empty when none came.
  std::string next() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buffer_.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    auto end = buffer_.find('\n');
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return line;
  }

  // The first line that starts with `start` (the lines before it show the state just before,
  // printed twice when a folder event and a document event tell of one change); empty when none
  // came in time.
  std::string until(const std::string& start) {
    for (std::string line = next(); !line.empty(); line = next())
      if (line.rfind(start, 0) == 0) return line;
    return "";
  }

  // Closes the reading end, as a panel that quits does.
  void closeReader() {
    close(fd_);
    fd_ = -1;
  }

  // The exit status once the process ends within `ms` milliseconds; absent while it runs.
  std::optional<int> exitWithin(int ms) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < until;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Whether a line comes within `ms` milliseconds.
  bool quietFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return buffer_.empty() && poll(&p, 1, ms) == 0;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

TEST(LineCommand, FollowPrintsOnEveryReplacementAndSurvivesDamage) {
  TempDir tmp;
  auto dir = (tmp / "state").string();  // does not exist yet
  Follower follower(dir);
  EXPECT_EQ(follower.next(), "Tidemark: no snapshot yet");

  Snapshot fresh = snapshot(currentDate());
  fresh.limits[0].resetsAt = currentDate() + Seconds(7530);
  fresh.limits[1].resetsAt = currentDate() + Seconds(343030);
  ASSERT_FALSE(SnapshotStore(dir).write(fresh));
  EXPECT_NE(follower.until("Claude 42% 2h 5m \u00b7 Codex 91%"), "");

  testing::writeFile(tmp / "state/snapshot.json", "damaged");
  EXPECT_NE(follower.until("Tidemark: snapshot unreadable"), "");

  ASSERT_FALSE(SnapshotStore(dir).write(fresh));
  EXPECT_NE(follower.until("Claude 42%"), "");
  ServiceStatus down;
  down.level = StatusLevel::outage;
  down.checkedAt = currentDate();
  ASSERT_FALSE((StatusDocument{currentDate(), {{Agent::claude, down}}}.write(dir)));
  EXPECT_NE(follower.until("Claude 42% 2h 5m (down)"), "");
  // The same document written again is a new line (a tmux hook runs on it) ...
  ASSERT_FALSE((StatusDocument{currentDate(), {{Agent::claude, down}}}.write(dir)));
  EXPECT_NE(follower.until("Claude 42% 2h 5m (down)"), "");
  // ... other files of the folder are not.
  while (!follower.quietFor(300)) follower.next();
  testing::writeFile(tmp / "state/widget.conf", "x");
  EXPECT_TRUE(follower.quietFor(300));
}

TEST(LineCommand, FollowPrintsWhenTheLineChangesWithTimeAlone) {
  TempDir tmp;
  auto dir = tmp.path().string();
  Snapshot s = snapshot(currentDate());
  // Two seconds before Claude's time left turns from 2h 6m to 2h 5m.
  s.limits[0].resetsAt = currentDate() + Seconds(7562);
  ASSERT_FALSE(SnapshotStore(dir).write(s));
  Follower follower(dir);
  EXPECT_EQ(follower.next().rfind("Claude 42% 2h 6m", 0), 0u);
  EXPECT_EQ(follower.next().rfind("Claude 42% 2h 5m", 0), 0u);
}

std::string claudeInput(bool withLimits);

// A panel that quits closes its end of the pipe: the follower ends promptly even when nothing is
// due for hours, not at its next line.
TEST(LineCommand, FollowEndsWhenItsReaderGoes) {
  TempDir tmp;
  Follower follower(tmp.path().string());
  EXPECT_EQ(follower.next(), "Tidemark: no snapshot yet");
  follower.closeReader();
  EXPECT_EQ(follower.exitWithin(5000), 1);
}

// A line that cannot be written is a failure of `line`, said on standard error; `statusline`
// still exits 0 (Claude Code shows the status) but does no more: no record is written.
TEST(LineCommand, AFullOutputIsAFailureOfLineAndTheEndOfStatusline) {
  TempDir tmp;
  auto dir = tmp.path().string();
  ASSERT_FALSE(SnapshotStore(dir).write(snapshot(now - Seconds(60))));
  auto toFull = [&](std::vector<std::string> words, std::string_view input = "") {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh", tidemark()};
    argv.insert(argv.end(), words.begin(), words.end());
    return runWithInput(argv, input, utc());
  };
  auto line = toFull({"line", "--dir", dir, "--now", nowText});
  EXPECT_EQ(line.status, 1);
  EXPECT_EQ(line.err, "tidemark line: cannot write the line: No space left on device\n");
  auto follow = toFull({"line", "--follow", "--dir", dir});
  EXPECT_EQ(follow.status, 1);
  auto status = toFull({"statusline", "--dir", dir, "--now", nowText}, claudeInput(true));
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.err, "");
  EXPECT_FALSE(std::filesystem::exists(tmp / "claude-statusline.json"));
}

std::string claudeInput(bool withLimits) {
  std::string limits =
      withLimits ? R"(,"rate_limits":{"five_hour":{"used_percentage":23.4,"resets_at":1797861900},)"
                   R"("seven_day":{"used_percentage":41,"resets_at":1798034400}})"
                 : "";
  return R"({"hook_event_name":"Status","session_id":"abc","transcript_path":"/tmp/t.jsonl",)"
         R"("cwd":"/work/site","model":{"id":"claude-opus-4-1","display_name":"Opus"},)"
         R"("workspace":{"current_dir":"/work/site","project_dir":"/work/site"},"version":"2.0.1",)"
         R"("context_window":{"context_window_size":200000,"total_input_tokens":9000,)"
         R"("current_usage":{"input_tokens":2000,"output_tokens":300,)"
         R"("cache_creation_input_tokens":4000,"cache_read_input_tokens":78000}})" +
         limits + "}";
}

TEST(StatuslineCommand, RealShapedInputsGarbageAndAnUnwritableFolder) {
  TempDir tmp;
  auto dir = (tmp / "state").string();
  ASSERT_FALSE(SnapshotStore(dir).write(snapshot(now - Seconds(60))));
  struct Case {
    std::string name;
    std::string input;
    std::string dir;
    std::string expected;
  };
  const std::string others = "Codex 91%! 3d 23h";
  const std::vector<Case> cases = {
      {"without rate_limits, nothing recorded", claudeInput(false), dir,
       "Opus \u00b7 ctx 42% \u00b7 5h 42% 2h 5m \u00b7 " + others},
      {"with rate_limits", claudeInput(true), dir,
       "Opus \u00b7 ctx 42% \u00b7 5h 23% 2h 5m \u00b7 Weekly 41% 2d 2h \u00b7 " + others},
      // The recorded windows stand in when the input has none.
      {"without rate_limits, recorded", claudeInput(false), dir,
       "Opus \u00b7 ctx 42% \u00b7 5h 23% 2h 5m \u00b7 Weekly 41% 2d 2h \u00b7 " + others},
      {"garbage", "\x01not json{", dir, "5h 23% 2h 5m \u00b7 Weekly 41% 2d 2h \u00b7 " + others},
      {"nothing", "", dir, "5h 23% 2h 5m \u00b7 Weekly 41% 2d 2h \u00b7 " + others},
      {"a model of the wrong shape", R"({"model":"Opus","context_window":{"used_percentage":7}})",
       dir, "ctx 7% \u00b7 5h 23% 2h 5m \u00b7 Weekly 41% 2d 2h \u00b7 " + others},
      {"unwritable folder", claudeInput(true), (tmp / "state/snapshot.json/below").string(),
       "Opus \u00b7 ctx 42% \u00b7 5h 23% 2h 5m \u00b7 Weekly 41% 2d 2h"},
  };
  for (const Case& c : cases) {
    auto result =
        runWithInput({tidemark(), "statusline", "--dir", c.dir, "--now", nowText}, c.input, utc());
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, c.expected + "\n") << c.name;
  }
  auto record = testing::readFile(tmp / "state/claude-statusline.json");
  EXPECT_NE(record.find(R"("sessions":[{"id":"abc","contextWindowSize":2e+05)"), std::string::npos)
      << record;
}

// A reset that no date can hold is no reset: the window shows without its time left, and the
// record keeps no wrapped date.
TEST(StatuslineCommand, AResetNoDateCanHoldIsRefused) {
  TempDir tmp;
  for (const char* reset : {"1e300", "1e17", "-5"}) {
    const std::string input =
        R"({"model":{"display_name":"Opus"},"rate_limits":{"five_hour":{"used_percentage":23,)"
        R"("resets_at":)" +
        std::string(reset) + "}}}";
    auto result = runWithInput(
        {tidemark(), "statusline", "--dir", tmp.path().string(), "--now", nowText}, input, utc());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Opus \u00b7 5h 23% \u2014\n") << reset;
    auto record = testing::readFile(tmp / "claude-statusline.json");
    EXPECT_EQ(record.find("resetsAt"), std::string::npos) << reset << ": " << record;
  }
}

TEST(StatuslineCommand, InstallKeepsEverySettingAndBacksUpFirst) {
  TempDir home;
  auto settings = home / ".claude/settings.json";
  const std::string original =
      "{\n  \"model\": \"opus\",\n  \"permissions\": {\"allow\": [\"Bash(ls)\"]}\n}\n";
  testing::writeFile(settings, original);
  auto env = std::map<std::string, std::string>{{"HOME", home.path().string()}};
  auto first = run({tidemark(), "statusline", "--install"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(testing::readFile(home / ".claude/settings.json.tidemark-backup"), original);
  std::string command = "'" + std::filesystem::canonical(tidemark()).string() + "' statusline";
  std::string entry = R"({"type":"command","command":")" + command + R"(","padding":0})";
  EXPECT_EQ(testing::readFile(settings),
            "{\n  \"statusLine\": " + entry + "," + original.substr(1));

  // Again: nothing to do, and the backup still holds the settings from before.
  const std::string installed = testing::readFile(settings);
  auto again = run({tidemark(), "statusline", "--install"}, env);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;
  EXPECT_EQ(testing::readFile(settings), installed);
  EXPECT_EQ(testing::readFile(home / ".claude/settings.json.tidemark-backup"), original);

  // Another status line: replaced (and backed up), the other settings keep their values.
  const std::string other =
      "{\"statusLine\": {\"type\": \"command\", \"command\": \"mine\"},\n  \"model\": \"opus\"}";
  testing::writeFile(settings, other);
  ASSERT_EQ(run({tidemark(), "statusline", "--install"}, env).status, 0);
  EXPECT_EQ(testing::readFile(settings),
            "{\n  \"statusLine\": " + entry + ",\n  \"model\": \"opus\"\n}\n");
  EXPECT_EQ(testing::readFile(home / ".claude/settings.json.tidemark-backup"), other);

  // Tidemark's entry from another path (the package's, after the build tree's): the entry
  // changes, the backup keeps the settings from before Tidemark's first entry.
  testing::writeFile(
      settings, R"({"statusLine":{"type":"command","command":"'/usr/bin/tidemark' statusline"}})");
  ASSERT_EQ(run({tidemark(), "statusline", "--install"}, env).status, 0);
  EXPECT_EQ(testing::readFile(settings), "{\n  \"statusLine\": " + entry + "\n}\n");
  EXPECT_EQ(testing::readFile(home / ".claude/settings.json.tidemark-backup"), other);

  // Settings it cannot edit are left as they were, with the reason.
  const std::pair<std::string, std::string> refusals[] = {
      {"[1, 2]", "is not a JSON object"},
      {"{\"model\": ", "is not valid JSON"},
      {"\xEF\xBB\xBF{\"model\": \"opus\"}", "starts with a byte-order mark; save it without one"},
  };
  for (const auto& [text, reason] : refusals) {
    testing::writeFile(settings, text);
    auto refused = run({tidemark(), "statusline", "--install"}, env);
    EXPECT_EQ(refused.status, 1) << text;
    EXPECT_TRUE(refused.err.starts_with("tidemark statusline: " + settings.string() + " " + reason))
        << refused.err;
    EXPECT_TRUE(refused.err.ends_with("; it was left as it was\n")) << refused.err;
    EXPECT_EQ(testing::readFile(settings), text);
  }
}

}  // namespace
}  // namespace tidemark
