#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/support/FileTail.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using CodexReader::SessionState;
using tidemark::testing::Child;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

std::string meta(std::string_view id, std::string_view cwd, std::string_view branch = "main") {
  return R"({"timestamp":"2025-06-15T09:00:00.000Z","type":"session_meta","payload":{"id":")" +
         std::string(id) + R"(","cwd":")" + std::string(cwd) +
         R"(","originator":"codex_cli_rs","instructions":null,"git":{"commit_hash":"abc","branch":")" +
         std::string(branch) +
         R"("}}})"
         "\n";
}
std::string event(std::string_view payload) {
  return R"({"timestamp":"2025-06-15T09:01:00.000Z","type":"event_msg","payload":)" +
         std::string(payload) + "}\n";
}
std::string message(std::string_view role, std::string_view partType, std::string_view text) {
  return R"({"type":"response_item","payload":{"type":"message","role":")" + std::string(role) +
         R"(","content":[{"type":")" + std::string(partType) + R"(","text":")" + std::string(text) +
         R"("}]}})"
         "\n";
}
std::string turnContext(std::string_view model, std::string_view effort) {
  return R"({"type":"turn_context","ordinal":9,"payload":{"cwd":"/w","approval_policy":"on-request",)"
         R"("model":")" +
         std::string(model) + R"(","effort":")" + std::string(effort) +
         R"(","summary":"auto"}})"
         "\n";
}
std::string tokens(int64_t input, int64_t output, int64_t window) {
  return event(R"({"type":"token_count","rate_limits":null,"info":{"total_token_usage":{},)"
               R"("last_token_usage":{"input_tokens":)" +
               std::to_string(input) + R"(,"cached_input_tokens":0,"output_tokens":)" +
               std::to_string(output) + R"(},"model_context_window":)" + std::to_string(window) +
               "}}");
}

TEST(CodexSessionState, TheLatestLineOfEachKindWins) {
  std::string text =
      meta("s", "/w") + turnContext("gpt-4", "low") +
      message("user", "input_text", "an older question") + event(R"({"type":"task_started"})") +
      tokens(120000, 3000, 258400) + event(R"({"type":"task_complete"})") +
      event(R"({"type":"task_started"})") + turnContext("gpt-5-codex", "high") +
      message("assistant", "output_text", "**Done:** the build passes") +
      message("user", "input_text", "<environment_context>cwd</environment_context>") +
      tokens(0, 10, 258400) + event(R"({"type":"token_count","info":null,"rate_limits":null})") +
      R"({"type":"a_newer_kind","ordinal":40,"payload":{"x":1}})"
      "\n" +
      R"({"type":"event_msg","payload":{"type":"task_compl)";
  SessionState state = SessionState::fromTranscript(text);
  EXPECT_TRUE(state.isBusy);
  EXPECT_EQ(state.lastSaid, "Done: the build passes");
  EXPECT_EQ(state.model, "gpt-5-codex");
  EXPECT_EQ(state.effort, "high");
  EXPECT_EQ(state.contextTokens, 123000);
  ASSERT_TRUE(state.contextPercent);
  EXPECT_EQ(std::round(*state.contextPercent * 10) / 10, 47.6);
}

TEST(CodexSessionState, Cases) {
  struct Case {
    std::string name, text;
    SessionState expected;
  } cases[] = {
      {"empty", "", {}},
      {"the last task event is a completion",
       event(R"({"type":"task_started"})") + event(R"({"type":"task_complete"})"),
       {}},
      // Ends of a turn other than its completion, as Codex writes them.
      {"an interrupted turn",
       event(R"({"type":"task_started","model_context_window":258400})") +
           event(R"({"type":"turn_aborted","reason":"interrupted"})"),
       {}},
      {"a failed turn",
       event(R"({"type":"task_started"})") +
           event(
               R"({"type":"error","message":"You've hit your usage limit.","codex_error_info":"usage_limit_exceeded"})"),
       {}},
      {"a failure that Codex retries goes on with the turn",
       event(R"({"type":"task_started"})") +
           event(R"({"type":"stream_error","message":"Reconnecting... 1/5"})"),
       {.isBusy = true}},
      {"a new turn after an interrupted one",
       event(R"({"type":"turn_aborted","reason":"interrupted"})") +
           event(R"({"type":"task_started"})"),
       {.isBusy = true}},
      {"a turn context without a model leaves an older one to set both",
       turnContext("gpt-5", "medium") + R"({"type":"turn_context","payload":{"effort":"high"}})"
                                        "\n",
       {.model = "gpt-5", .effort = "medium"}},
      {"the context is capped at 100 percent",
       tokens(300, 0, 200),
       {.contextPercent = 100, .contextTokens = 300}},
      {"no window: tokens without a percent", tokens(50, 5, 0), {.contextTokens = 55}},
      {"a message whose text part is empty falls back to an older one",
       message("user", "input_text", "first") + message("assistant", "output_text", ""),
       {.lastSaid = "first"}},
      {"only user and assistant speak",
       message("user", "input_text", "asked") + message("system", "input_text", "sys") +
           message("assistant", "reasoning_text", "thought"),
       {.lastSaid = "asked"}},
      {"the last text part of a message is chosen",
       R"({"type":"response_item","payload":{"type":"message","role":"user","content":[)"
       R"({"type":"input_text","text":"one"},{"type":"input_image","image_url":"x"},7,)"
       R"({"type":"input_text","text":"two"},{"type":"input_text","text":5}]}})"
       "\n",
       {.lastSaid = "two"}},
      {"a line with a value of the wrong type is skipped",
       message("user", "input_text", "kept") +
           R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x"}})"
           "\n",
       {.lastSaid = "kept"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionState::fromTranscript(c.text), c.expected) << c.name;
}

TEST(CodexFirstLine, ReadsUpToTheFirstLineFeedWithinFourMebibytes) {
  TempDir dir;
  std::string longLine(CodexReader::firstLineChunkBytes * 2 + 17, 'a');
  struct Case {
    std::string contents;
    std::optional<std::string> line;
  } cases[] = {
      {"first\nsecond\n", "first"},
      {"no line feed", "no line feed"},
      {"", ""},
      {"\nsecond", ""},
      {longLine + "\nrest", longLine},
      {"bad \xff byte\nsecond", std::nullopt},
      {"first\n\xff", "first"},
  };
  for (const auto& c : cases) {
    writeFile(dir / "f", c.contents);
    EXPECT_EQ(CodexReader::firstLine(dir / "f"), c.line) << c.contents.substr(0, 20);
  }
  writeFile(dir / "huge", std::string(CodexReader::firstLineLimitBytes + 100000, 'b') + "\n");
  EXPECT_EQ(CodexReader::firstLine(dir / "huge")->size(), CodexReader::firstLineLimitBytes);
  EXPECT_EQ(CodexReader::firstLine(dir / "missing"), std::nullopt);
}

// The local day folder of `date`, as the test sees it.
std::string dayOf(Date date) {
  time_t t = static_cast<time_t>(secondsSince1970(date));
  tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

struct CodexConversationsTest : ::testing::Test {
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  TempDir home;
  fs::path folder = home / ".codex";
  fs::path sessions = folder / "sessions";
  // 2025-06-15T00:10:00 in Berlin (UTC+2): just after midnight.
  Date now = dateFromSeconds(1749939000);
};

TEST_F(CodexConversationsTest, RecentRolloutsAreTodaysThenYesterdaysNewestFirst) {
  ASSERT_EQ(dayOf(now), "2025/06/15");
  writeFile(sessions / "2025/06/15/rollout-2025-06-15T00-05-00-b.jsonl", meta("b", "/w"));
  writeFile(sessions / "2025/06/15/rollout-2025-06-15T00-01-00-a.jsonl", meta("a", "/w"));
  writeFile(sessions / "2025/06/14/rollout-2025-06-14T23-50-00-y.jsonl", meta("y", "/w"));
  writeFile(sessions / "2025/06/13/rollout-2025-06-13T10-00-00-old.jsonl", meta("old", "/w"));
  // An older rollout without the envelope, one with another first line, and no rollout at all.
  writeFile(sessions / "2025/06/15/rollout-2025-06-15T00-06-00-c.jsonl",
            R"({"id":"c","timestamp":"2025-06-15T00:06:00Z","instructions":""})"
            "\n");
  writeFile(sessions / "2025/06/15/rollout-2025-06-15T00-07-00-d.jsonl",
            event(R"({"type":"task_started"})"));
  writeFile(sessions / "2025/06/15/notes.txt", meta("txt", "/w"));

  std::vector<std::string> ids;
  for (const auto& r : CodexReader::recentRollouts(sessions, 2, now)) ids.push_back(*r.meta.id);
  EXPECT_THAT(ids, ::testing::ElementsAre("b", "a", "y"));
  EXPECT_EQ(CodexReader::recentRollouts(sessions, 1, now).size(), 2u);
  EXPECT_EQ(CodexReader::recentRollouts(sessions, 2, now).front(),
            (CodexReader::RolloutFile{sessions / "2025/06/15/rollout-2025-06-15T00-05-00-b.jsonl",
                                      {"b", "/w", "main"}}));
}

RunningProcess process(int64_t pid, std::string path, std::string cwd) {
  return {pid, std::move(path), std::move(cwd)};
}

TEST_F(CodexConversationsTest, ProcessesClaimTheNewestRolloutsOfTheirDirectory) {
  std::string day = "2025/06/15/";
  writeFile(
      sessions / (day + "rollout-3.jsonl"),
      meta("newest", "/work/app", "feature") + message("user", "input_text", "Fix the *tests*"));
  writeFile(sessions / (day + "rollout-2.jsonl"), meta("middle", "/work/app"));
  writeFile(sessions / (day + "rollout-1.jsonl"), meta("oldest", "/work/app"));
  writeFile(sessions / "2025/06/14/rollout-9.jsonl",
            meta("other", "/work/site") + event(R"({"type":"task_started"})") +
                message("user", "input_text", "```\\nnpm test\\n```"));

  std::vector<RunningProcess> processes = {
      process(10, "/usr/local/bin/codex", "/work/app"),
      process(11, "/opt/codex/codex-server", "/work/app"),  // not the command-line agent
      process(12, "/home/me/.npm/bin/codex", "/work/app"),
      process(13, "/usr/bin/codex", "/work/site"),
      process(14, "/usr/bin/codex", "/work/elsewhere"),
  };
  auto owner = [](int64_t pid) -> std::optional<int64_t> {
    return pid == 10 ? std::optional<int64_t>(100) : std::nullopt;
  };
  std::vector<Conversation> found = CodexReader::conversations(folder, processes, now, owner);
  ASSERT_EQ(found.size(), 3u);
  std::map<int64_t, Conversation> byPID;
  for (const auto& c : found) byPID[c.pid] = c;

  EXPECT_EQ(byPID[10], (Conversation{.agent = Agent::codex,
                                     .id = "newest",
                                     .name = "Fix the tests",
                                     .project = "app",
                                     .pid = 10,
                                     .branch = "feature",
                                     .appPID = 100,
                                     .lastActivity = FileTail::modificationDate(
                                         sessions / (day + "rollout-3.jsonl"))}));
  EXPECT_EQ(byPID[12].id, "middle");
  EXPECT_EQ(byPID[12].name, "app");  // nothing said: named after the project
  EXPECT_EQ(byPID[13].id, "other");  // yesterday's rollout
  EXPECT_TRUE(byPID[13].isBusy);
  EXPECT_EQ(byPID[13].name, "site");  // only a code block said: no line to show
  EXPECT_EQ(byPID[13].appPID, std::nullopt);

  EXPECT_THAT(
      CodexReader::conversations(folder, {process(11, "/x/codex-server", "/work/app")}, now),
      ::testing::IsEmpty());
}

// With the match and the rollouts kept between reads, each read gives what a fresh one gives,
// through appends, a new rollout, a header written after its file was made, a truncation, a
// replacement and a thread's new name; a process seen before keeps its rollout while nothing new
// appeared.
TEST_F(CodexConversationsTest, KeptMatchesAndRolloutsReadAsFreshOnes) {
  const fs::path day = sessions / "2025/06/15";
  writeFile(day / "rollout-1.jsonl",
            meta("first", "/work/app") + message("user", "input_text", "one"));
  writeFile(sessions / "2025/06/14/rollout-9.jsonl", meta("site", "/work/site"));
  std::vector<RunningProcess> processes = {process(10, "/usr/bin/codex", "/work/app"),
                                           process(13, "/usr/bin/codex", "/work/site")};
  auto append = [](const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::app) << text;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"the first read", [] {}},
      {"nothing changed", [] {}},
      {"a turn appended",
       [&] { append(day / "rollout-1.jsonl", event(R"({"type":"task_started"})")); }},
      {"half a line", [&] { append(day / "rollout-1.jsonl", R"({"type":"event_msg",)"); }},
      {"the line ended",
       [&] {
         append(day / "rollout-1.jsonl", R"("payload":{"type":"task_complete"}})"
                                         "\n");
       }},
      {"a whole event without its line feed yet",
       [&] {
         std::string started = event(R"({"type":"task_started"})");
         started.pop_back();
         append(day / "rollout-1.jsonl", started);
       }},
      {"the line ended as no JSON", [&] { append(day / "rollout-1.jsonl", " and more\n"); }},
      {"a new rollout, its header not yet written",
       [&] { writeFile(day / "rollout-2.jsonl", ""); }},
      {"the header written", [&] { append(day / "rollout-2.jsonl", meta("second", "/work/app")); }},
      {"said in the new one",
       [&] { append(day / "rollout-2.jsonl", message("user", "input_text", "two")); }},
      {"shortened",
       [&] { fs::resize_file(day / "rollout-2.jsonl", meta("second", "/work/app").size()); }},
      {"replaced",
       [&] {
         writeFile(home / "new.jsonl", meta("second", "/work/app") + tokens(5000, 10, 10000));
         fs::rename(home / "new.jsonl", day / "rollout-2.jsonl");
       }},
      {"a rate-limit report",
       [&] {
         append(
             day / "rollout-2.jsonl",
             event(
                 R"({"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":12,"window_minutes":300}}})"));
       }},
      {"a thread named",
       [&] {
         append(folder / "session_index.jsonl", R"({"id":"second","thread_name":"Named"})"
                                                "\n");
       }},
      {"a newer rollout of another day folder",
       [&] { writeFile(sessions / "2025/06/16/rollout-3.jsonl", meta("third", "/work/other")); }},
      {"the process gone", [&] { processes.pop_back(); }},
  };
  FileMemo files;
  CodexReader::Matches matches;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    std::vector<Conversation> fresh = CodexReader::conversations(folder, processes, now);
    EXPECT_EQ(CodexReader::conversations(folder, processes, now,
                                         CodexReader::defaultOwningApplication, &files, &matches),
              fresh);
    EXPECT_EQ(CodexReader::read(folder, now, &files), CodexReader::read(folder, now));
    files.endPass();
  }
  ASSERT_EQ(matches.paired.size(), 1u);
  EXPECT_EQ(matches.paired.front().second.meta.id, "second");
}

// A kept rollout tail through seeded steps, lines long and short (long ones push facts out of the
// tail), lines written in two parts with a read between, truncations, same-size replacements and
// touches: each read gives what a fresh one gives.
TEST_F(CodexConversationsTest, AKeptRolloutTailReadsAsAFreshOneThroughSeededSteps) {
  const fs::path rollout = sessions / "2025/06/15/rollout-1.jsonl";
  const std::string header = meta("first", "/work/app");
  const std::vector<std::string> lines = {
      event(R"({"type":"task_started"})"),
      event(R"({"type":"task_complete"})"),
      event(R"({"type":"turn_aborted","reason":"interrupted"})"),
      tokens(1200, 30, 258400),
      tokens(90000, 0, 0),
      turnContext("gpt-5", "medium"),
      turnContext("gpt-5-codex", "high"),
      R"({"type":"turn_context","payload":{"effort":"low"}})"
      "\n",
      message("user", "input_text", "Fix the tests"),
      message("assistant", "output_text", "**Done**"),
      message("user", "input_text", "<environment_context>cwd</environment_context>"),
      R"({"type":"response_item","payload":{"type":"function_call_output","output":")" +
          std::string(90000, 'o') + "\"}}\n",
      "not json\n",
  };
  const std::vector<RunningProcess> processes = {process(10, "/usr/bin/codex", "/work/app")};
  writeFile(rollout, header);
  std::mt19937 random(15);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto line = [&] { return lines[pick(lines.size())]; };
  FileMemo files;
  CodexReader::Matches matches;
  auto readsAsFresh = [&](const std::string& what) {
    SCOPED_TRACE(what + ", size " + std::to_string(fs::file_size(rollout)));
    std::vector<Conversation> fresh = CodexReader::conversations(folder, processes, now);
    ASSERT_EQ(CodexReader::conversations(folder, processes, now,
                                         CodexReader::defaultOwningApplication, &files, &matches),
              fresh);
    files.endPass();
  };
  for (int step = 0; step < 300; ++step) {
    const std::string at = "step " + std::to_string(step);
    size_t action = pick(40);
    if (action == 0) {
      // Cut, the header kept.
      auto size = fs::file_size(rollout);
      fs::resize_file(rollout, header.size() + pick(static_cast<size_t>(size - header.size()) + 1));
    } else if (action == 1) {
      // Another file of the same size in its place.
      auto size = static_cast<size_t>(fs::file_size(rollout));
      std::string text = header;
      while (text.size() < size) text += line();
      text.resize(size);
      writeFile(sessions / "new.jsonl", text);
      fs::rename(sessions / "new.jsonl", rollout);
    } else if (action == 2) {
      struct stat info {};
      ASSERT_EQ(::stat(rollout.c_str(), &info), 0);
      timespec times[2] = {info.st_atim, info.st_mtim};
      times[1].tv_sec += 1;
      ASSERT_EQ(::utimensat(AT_FDCWD, rollout.c_str(), times, 0), 0);
    } else if (action < 8) {
      std::string text = line();
      size_t half = pick(text.size());
      std::ofstream(rollout, std::ios::app) << text.substr(0, half);
      readsAsFresh(at + ", half a line");
      std::ofstream(rollout, std::ios::app) << text.substr(half);
    } else {
      std::ofstream(rollout, std::ios::app) << line();
    }
    readsAsFresh(at);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(CodexConversationsTest, RealCodexProcessesInTwoDirectories) {
  fs::path bin = home / "bin";
  fs::path codex = tidemark::testing::sleepNamed(bin, "codex");
  fs::create_directories(home / "app");
  fs::create_directories(home / "site");
  Child first({codex.string(), "30"}, home / "app");
  Child second({codex.string(), "30"}, home / "site");
  std::string today = dayOf(currentDate());
  writeFile(sessions / today / "rollout-a.jsonl",
            meta("a", (home / "app").string()) + message("user", "input_text", "in app"));
  writeFile(sessions / today / "rollout-s.jsonl",
            meta("s", (home / "site").string()) + message("user", "input_text", "in site"));

  std::vector<RunningProcess> ours;
  for (const RunningProcess& p : ProcessTree::processesWhosePathContains("codex"))
    if (p.pid == first.pid() || p.pid == second.pid()) ours.push_back(p);
  ASSERT_EQ(ours.size(), 2u);

  std::vector<Conversation> found = CodexReader::conversations(folder, ours, currentDate());
  ASSERT_EQ(found.size(), 2u);
  std::map<int64_t, std::string> said;
  for (const auto& c : found) said[c.pid] = c.name;
  EXPECT_EQ(said[first.pid()], "in app");
  EXPECT_EQ(said[second.pid()], "in site");
}

// The processes of `children` as the process table gives them.
std::vector<RunningProcess> processesOf(const std::vector<const Child*>& children) {
  std::vector<RunningProcess> ours;
  for (const RunningProcess& p : ProcessTree::processesWhosePathContains("codex"))
    for (const Child* child : children)
      if (p.pid == child->pid()) ours.push_back(p);
  return ours;
}

// Waits until `pid` runs an executable ending in `name` and, when given, holds `file` open.
void waitForProcess(pid_t pid, std::string_view name, const fs::path& file = {}) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto ready = [&] {
    auto exe = ProcessTree::executablePath(pid);
    if (!exe || !exe->ends_with(name)) return false;
    if (file.empty()) return true;
    auto open = ProcessTree::openFiles(pid);
    return std::find(open.begin(), open.end(), fs::weakly_canonical(file).string()) != open.end();
  };
  while (!ready() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Codex's interactive session runs its turns in helpers started from a copy of itself; they
// hold the rollouts and outlive the session. Only the codex the user runs is a conversation,
// and a codex of another Codex home is none of this one.
TEST_F(CodexConversationsTest, HelpersAndCodexOfAnotherHomeAreNoConversations) {
  fs::path project = home / "app";
  fs::create_directories(project);
  fs::path codex = tidemark::testing::sleepNamed(home / "bin", "codex");
  // A copy of tail named codex: "codex app-server -f" runs as Codex's helpers do, holding a file.
  fs::path helper = home / "daemon/bin/codex";
  fs::create_directories(helper.parent_path());
  fs::copy_file("/usr/bin/tail", helper);
  std::string today = dayOf(currentDate());
  fs::path rollout = sessions / today / "rollout-2025-06-15T09-00-00-live.jsonl";
  writeFile(rollout, meta("live", project.string()) + message("user", "input_text", "hi"));
  // An earlier session in the same folder, which a helper must not be taken for.
  writeFile(sessions / today / "rollout-2025-06-15T08-00-00-earlier.jsonl",
            meta("earlier", project.string()));
  writeFile(project / "app-server", "");

  Child user({codex.string(), "30"}, project);
  Child byArgument({helper.string(), "app-server", "-f", rollout.string()}, project);
  Child byPidFile({codex.string(), "31"}, project);
  Child otherHome(
      {"/usr/bin/env", "CODEX_HOME=" + (home / "elsewhere").string(), codex.string(), "32"},
      project);
  waitForProcess(user.pid(), "/codex");
  waitForProcess(byArgument.pid(), "/codex", rollout);
  waitForProcess(byPidFile.pid(), "/codex");
  waitForProcess(otherHome.pid(), "/codex");
  writeFile(folder / "app-server-daemon/daemon.pid",
            R"({"pid":)" + std::to_string(byPidFile.pid()) + R"(,"processStartTime":"x"})");

  EXPECT_EQ(CodexReader::helperPIDs(folder), (std::set<int64_t>{byPidFile.pid()}));
  std::vector<RunningProcess> all = processesOf({&user, &byArgument, &byPidFile, &otherHome});
  ASSERT_EQ(all.size(), 4u);
  std::vector<Conversation> found = CodexReader::conversations(folder, all, currentDate());
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
  EXPECT_EQ(found[0].pid, user.pid());
  EXPECT_EQ(found[0].id, "live");
}

// A process holding a rollout open is paired with it, whatever its folder; one holding a rollout
// of another Codex home is no conversation of this one.
TEST_F(CodexConversationsTest, TheRolloutAProcessHoldsOpenIsItsOwn) {
  fs::path project = home / "app";
  fs::create_directories(project);
  fs::path codex = home / "bin/codex";
  fs::create_directories(codex.parent_path());
  fs::copy_file("/usr/bin/tail", codex);
  std::string today = dayOf(currentDate());
  // The newer rollout of the folder is another session's; the process holds the older one.
  fs::path held = sessions / today / "rollout-2025-06-15T09-00-00-held.jsonl";
  writeFile(held, meta("held", "/somewhere/else") + message("user", "input_text", "mine"));
  writeFile(sessions / today / "rollout-2025-06-15T10-00-00-newer.jsonl",
            meta("newer", project.string()) + message("user", "input_text", "not mine"));
  fs::path foreign = home / "other/.codex/sessions" / today / "rollout-2025-06-15T11-00-00-x.jsonl";
  writeFile(foreign, meta("x", project.string()));

  Child holder({codex.string(), "-f", held.string()}, project);
  Child stranger({codex.string(), "-f", foreign.string()}, project);
  waitForProcess(holder.pid(), "/codex", held);
  waitForProcess(stranger.pid(), "/codex", foreign);
  EXPECT_EQ(CodexReader::heldRollout(holder.pid(), folder), fs::weakly_canonical(held));

  std::vector<Conversation> found =
      CodexReader::conversations(folder, processesOf({&holder, &stranger}), currentDate());
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
  EXPECT_EQ(found[0].pid, holder.pid());
  EXPECT_EQ(found[0].id, "held");
  EXPECT_EQ(found[0].name, "mine");
}

// The name the user gave a thread (/rename) is in session_index.jsonl, its latest line winning;
// Codex's state database names the others by their name or title.
TEST_F(CodexConversationsTest, ThreadNamesComeFromTheIndexThenTheStateDatabase) {
  writeFile(folder / "session_index.jsonl",
            R"({"id":"a","thread_name":"first name","updated_at":"2025-06-15T09:00:00Z"})"
            "\n"
            R"({"id":"b","thread_name":""})"
            "\n"
            R"({"id":"a","thread_name":"Tide probe","updated_at":"2025-06-15T09:05:00Z"})"
            "\n"
            R"({"id":"c","thread_name":7})"
            "\n");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "state_5.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "create table threads (id text primary key, title text not null, "
                         "name text);"
                         "insert into threads values ('a', 'hello there', null),"
                         " ('b', 'say hi', null), ('c', 'a title', 'a name'), ('d', '', null);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  EXPECT_EQ(
      CodexReader::threadNames(folder, {"a", "b", "c", "d"}),
      (std::map<std::string, std::string>{{"a", "Tide probe"}, {"b", "say hi"}, {"c", "a name"}}));
}

}  // namespace
