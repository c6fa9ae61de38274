#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/readers/ClaudeConversations.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using ClaudeReader::ContextUse;
using testing::Child;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  return testing::readFile(testing::sourceDir() / "tests/fixtures/claude" / name);
}

// An assistant line with the given usage counts, in Claude Code's shape.
std::string assistantLine(const std::string& usage, const std::string& extra = "") {
  return R"({"type":"assistant","effort":"medium",)" + extra +
         R"("message":{"id":"msg_1","model":"claude-sonnet-4-5-20250929","role":"assistant",)"
         R"("content":[{"type":"text","text":"Done."}],"usage":)" +
         usage + "}}";
}

TEST(ClaudeConversations, ContextUseOfTheFixtureTranscript) {
  // The newest line holds its content as a plain text and is skipped whole (its branch too);
  // the newest text is the user's; the usage comes from the older assistant lines that share
  // one message; the "[1m]" in the skipped line's text selects no window.
  std::optional<ContextUse> use =
      ClaudeReader::contextUseFromTranscript(fixture("transcript.jsonl"));
  EXPECT_EQ(use, (ContextUse{.tokens = 152010,
                             .model = "Opus 4.1",
                             .effort = "high",
                             .branch = "main",
                             .lastSaid = "Next run the tests again"}));
}

TEST(ClaudeConversations, TokensAndTheWindow) {
  struct Case {
    std::string what;
    std::string transcript;
    std::optional<int64_t> tokens;
    std::optional<double> percent;
  };
  const std::vector<Case> cases = {
      {"standard window",
       assistantLine(
           R"({"input_tokens":10,"cache_read_input_tokens":150000,"cache_creation_input_tokens":2000})"),
       152010, std::nullopt},
      {"beyond 200000 tokens", assistantLine(R"({"input_tokens":300000,"output_tokens":7})"),
       300000, 30},
      {"the marker",
       "{\"type\":\"user\",\"message\":{\"content\":\"/model sonnet[1m]\"}}\n" +
           assistantLine(R"({"input_tokens":500000})"),
       500000, 50},
      {"capped at 100", assistantLine(R"({"input_tokens":2000000})"), 2000000, 100},
      {"absent counts are 0", assistantLine(R"({"cache_read_input_tokens":7})"), 7, std::nullopt},
      {"the latest usage decides, even at 0",
       assistantLine(R"({"input_tokens":900})") + "\n" + assistantLine("{}"), std::nullopt,
       std::nullopt},
      {"no usage at all", R"({"type":"user","message":{"content":[{"type":"text","text":"hi"}]}})",
       std::nullopt, std::nullopt},
      {"a half-written last line",
       assistantLine(R"({"input_tokens":40})") + "\n" + R"({"type":"assistant","message":{"usa)",
       40, std::nullopt},
      {"a line whose usage has the wrong type",
       assistantLine(R"({"input_tokens":40})") + "\n" + assistantLine(R"({"input_tokens":"9"})"),
       40, std::nullopt},
      {"counts beyond 64 bits stop at the largest",
       assistantLine(R"({"input_tokens":9223372036854775807,"cache_read_input_tokens":5})"),
       INT64_MAX, 100},
      {"empty text", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ContextUse> use = ClaudeReader::contextUseFromTranscript(c.transcript);
    ASSERT_EQ(use.has_value(), c.tokens.has_value()) << c.what;
    if (!use) continue;
    EXPECT_EQ(use->tokens, *c.tokens) << c.what;
    ASSERT_EQ(use->percent.has_value(), c.percent.has_value()) << c.what;
    if (c.percent) {
      EXPECT_DOUBLE_EQ(*use->percent, *c.percent) << c.what;
    }
    EXPECT_EQ(use->model, "Sonnet 4.5") << c.what;
    EXPECT_EQ(use->effort, "medium") << c.what;
  }
}

TEST(ClaudeConversations, LastSaidAndBranch) {
  const std::string usage = assistantLine(R"({"input_tokens":5})");
  struct Case {
    std::string what;
    std::vector<std::string> lines;  // oldest first
    std::optional<std::string> lastSaid;
    std::optional<std::string> branch;
  };
  const std::vector<Case> cases = {
      {"the last text block of the newest line with one",
       {usage, R"({"type":"assistant","gitBranch":"dev","message":{"content":[
          {"type":"text","text":"first"},{"type":"text","text":"**second**"},
          {"type":"tool_use","name":"Bash"},{"type":"text","text":""}]}})"},
       "second",
       "dev"},
      {"a malformed block costs only itself",
       {usage, R"({"type":"assistant","message":{"content":[{"type":"text","text":"kept"},
          {"type":"text","text":7}]}})"},
       "kept",
       std::nullopt},
      {"other line types say nothing",
       {usage, R"({"type":"system","message":{"content":[{"type":"text","text":"no"}]}})"},
       "Done.",
       std::nullopt},
      {"an empty branch is no branch",
       {R"({"type":"summary","gitBranch":"old"})", usage, R"({"type":"user","gitBranch":""})"},
       "Done.",
       "old"},
      {"a text that is only code is said as nothing",
       {usage, R"({"type":"user","message":{"content":[{"type":"text","text":"```\nx\n```"}]}})"},
       "",
       std::nullopt},
      {"Claude Code's own marker says nothing, nor does a line it wrote itself",
       {usage, R"({"type":"user","message":{"content":[{"type":"text","text":"Run it"}]}})",
        R"({"type":"user","message":{"content":[{"type":"text",
          "text":"[Request interrupted by user for tool use]"}]}})",
        R"({"type":"user","message":{"content":[{"type":"text","text":"[Request interrupted by user]"}]}})",
        R"({"type":"user","rowSource":"harness","message":{"content":[{"type":"text","text":"x"}]}})"},
       "Run it",
       std::nullopt},
      {"outside a repository the branch HEAD is no branch",
       {R"({"type":"summary","gitBranch":"work"})", usage, R"({"type":"user","gitBranch":"HEAD"})"},
       "Done.",
       "work"},
      {"a long text is cut at 140 characters",
       {usage, R"({"type":"user","message":{"content":[{"type":"text","text":")" +
                   std::string(150, 'w') + R"("}]}})"},
       std::string(140, 'w'),
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::string transcript;
    for (std::string line : c.lines) {
      std::erase(line, '\n');  // the cases are wrapped to fit; a transcript line is one line
      transcript += line + "\n\n";
    }
    std::optional<ContextUse> use = ClaudeReader::contextUseFromTranscript(transcript);
    ASSERT_TRUE(use) << c.what;
    EXPECT_EQ(use->lastSaid, c.lastSaid) << c.what;
    EXPECT_EQ(use->branch, c.branch) << c.what;
  }
}

TEST(ClaudeConversations, TheMillionWindowIsChosenWithTheModelNeverByText) {
  // Every real transcript names "[1m]" in a skill's description.
  const std::string skill = R"({"type":"attachment","attachment":{"type":"skill_listing",)"
                            R"("content":"model ids such as `[1m]`"}})";
  const std::string usage = R"({"input_tokens":30000,"cache_creation_input_tokens":2000,)"
                            R"("cache_read_input_tokens":1200})";
  std::optional<ContextUse> text =
      ClaudeReader::contextUseFromTranscript(skill + "\n" + assistantLine(usage));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->tokens, 33200);
  EXPECT_EQ(text->percent, std::nullopt);

  std::string million = assistantLine(usage);
  million.replace(million.find("claude-sonnet-4-5-20250929"), 26, "claude-sonnet-4-5[1m]");
  std::optional<ContextUse> model = ClaudeReader::contextUseFromTranscript(million);
  ASSERT_TRUE(model);
  EXPECT_DOUBLE_EQ(model->percent.value_or(0), 3.32);
}

TEST(ClaudeConversations, TheTitlesOfTheTranscript) {
  const std::string transcript =
      R"({"type":"ai-title","aiTitle":"Old title","sessionId":"s"})"
      "\n"
      R"({"type":"custom-title","customTitle":"Tide work","sessionId":"s"})"
      "\n" +
      assistantLine(R"({"input_tokens":5})") + "\n" +
      R"({"type":"ai-title","aiTitle":"Port the reader","sessionId":"s"})"
      "\n"
      R"({"type":"custom-title","customTitle":"","sessionId":"s"})"
      "\n";
  std::optional<ContextUse> use = ClaudeReader::contextUseFromTranscript(transcript);
  ASSERT_TRUE(use);
  EXPECT_EQ(use->customTitle, "Tide work");
  EXPECT_EQ(use->aiTitle, "Port the reader");
}

TEST(ClaudeConversations, SyntheticLinesNeverCount) {
  // After a reached limit Claude Code writes its own assistant line, with zero usage; the
  // context is the newest real exchange's.
  const std::string synthetic =
      R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":"/w","sessionId":"s",)"
      R"("version":"1.0.51","gitBranch":"main","type":"assistant","uuid":"u",)"
      R"("timestamp":"2025-07-15T20:31:22.000Z","message":{"id":"m","model":"<synthetic>",)"
      R"("role":"assistant","stop_reason":"stop_sequence","stop_sequence":"","type":"message",)"
      R"("usage":{"input_tokens":0,"output_tokens":0,"cache_creation_input_tokens":0,)"
      R"("cache_read_input_tokens":0,"server_tool_use":{"web_search_requests":0},)"
      R"("service_tier":null},"content":[{"type":"text",)"
      R"("text":"Claude AI usage limit reached|1752616800"}]},"isApiErrorMessage":true})";
  std::optional<ContextUse> use = ClaudeReader::contextUseFromTranscript(
      assistantLine(R"({"input_tokens":10,"cache_read_input_tokens":150000})") + "\n" + synthetic +
      "\n");
  EXPECT_EQ(use, (ContextUse{.tokens = 150010,
                             .model = "Sonnet 4.5",
                             .effort = "medium",
                             .branch = "main",
                             .lastSaid = "Done."}));
  // A transcript of synthetic lines alone has no context use.
  EXPECT_EQ(ClaudeReader::contextUseFromTranscript(synthetic), std::nullopt);
}

TEST(ClaudeConversations, ProjectFolderNames) {
  struct Case {
    std::string cwd, folder;
  };
  const std::vector<Case> cases = {
      {"/Users/me/dev/site.io", "-Users-me-dev-site-io"},
      {"/home/dev/my_project", "-home-dev-my-project"},
      {"/home/dev/My Project (2)", "-home-dev-My-Project--2-"},
      {"/home/dev/caf\u00E9/\u00FCber", "-home-dev-caf---ber"},  // one "-" per character
      {"/w/\U0001F600x", "-w---x"},  // beyond U+FFFF: two, as JavaScript counts
      {"/w/\xff\xfe", "-w---"},      // bytes that are not UTF-8: one each
      {"/a/../b", "-a----b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClaudeReader::projectFolderName(c.cwd), c.folder) << c.cwd;
  }
}

TEST(ClaudeConversations, TranscriptLocationOnDisk) {
  TempDir dir;
  auto at = [&](const std::string& folder, const std::string& session) {
    return dir / "projects" / folder / (session + ".jsonl");
  };
  // The current name first, then the name of older releases.
  writeFile(at("-w-my-app", "s"), "");
  writeFile(at("-w-my_app", "s"), "");
  writeFile(at("-w-my_app", "old"), "");
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), "/w/my_app", "s"), at("-w-my-app", "s"));
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), "/w/my_app", "old"), at("-w-my_app", "old"));
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), "/w/my_app", "new"), at("-w-my-app", "new"));

  // A long path's folder is cut at 200 characters and ends in "-" and a hash: found by its
  // start, and only where the session's own transcript is.
  std::string cwd = "/home/dev/" + std::string(120, 'a') + "/" + std::string(120, 'b');
  std::string cut = ClaudeReader::projectFolderName(cwd).substr(0, 200);
  writeFile(at(cut + "-1x9kq3", "other"), "");
  writeFile(at(cut + "-7wz2lk", "long"), "");
  writeFile(at(cut.substr(0, 150) + "-u8r", "long2"), "");
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), cwd, "long"), at(cut + "-7wz2lk", "long"));
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), cwd, "long2"),
            at(cut.substr(0, 150) + "-u8r", "long2"));
  std::string whole = ClaudeReader::projectFolderName(cwd);
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), cwd, "missing"), at(whole, "missing"));
  // A folder of another path that happens to hold a transcript of that name is not taken.
  writeFile(at("-home-dev-other-h4sh", "elsewhere"), "");
  EXPECT_EQ(ClaudeReader::transcriptURL(dir.path(), "/home/dev/another/x", "elsewhere"),
            at("-home-dev-another-x", "elsewhere"));
}

TEST(ClaudeConversations, TranscriptLocation) {
  EXPECT_EQ(ClaudeReader::transcriptURL("/h/.claude", "/Users/me/dev/site.io", "s1"),
            std::filesystem::path("/h/.claude/projects/-Users-me-dev-site-io/s1.jsonl"));
  EXPECT_EQ(ClaudeReader::transcriptURL("/h/.claude", "/a/../b", ".."),
            std::filesystem::path("/h/.claude/projects/-a----b/...jsonl"));
  EXPECT_EQ(ClaudeReader::transcriptURL("/h/.claude", "/a", "../../../etc/passwd"), std::nullopt);
  EXPECT_EQ(ClaudeReader::transcriptURL("/h/.claude", "/a", std::string("s\0/x", 4)), std::nullopt);
}

TEST(ClaudeConversations, OnlyTheTailOfALargeTranscriptIsRead) {
  TempDir dir;
  std::string filler = R"({"type":"user","message":{"content":[{"type":"text","text":")" +
                       std::string(4000, 'x') + "\"}]}}\n";
  std::string transcript;
  while (transcript.size() < 8 * 1024 * 1024) transcript += filler;
  transcript += fixture("transcript.jsonl");
  writeFile(*ClaudeReader::transcriptURL(dir.path(), "/w", "big"), transcript);

  std::uint64_t before = testing::bytesReadByThisProcess();
  std::optional<ContextUse> use = ClaudeReader::contextUse(dir.path(), "/w", "big");
  std::uint64_t read = testing::bytesReadByThisProcess() - before;
  ASSERT_TRUE(use);
  EXPECT_EQ(use->tokens, 152010);
  EXPECT_LE(read, ClaudeReader::transcriptTailBytes + 16 * 1024);

  // An attachment line longer than the tail (a prompt snapshot) after the newest usage: the
  // transcript is read further back, up to its bound and no further.
  writeFile(*ClaudeReader::transcriptURL(dir.path(), "/w", "snapshot"),
            transcript +
                R"({"type":"attachment","attachment":{"type":"prompt_snapshot",)"
                R"("systemPrompt":[")" +
                std::string(600000, 'p') + "\"]}}\n");
  use = ClaudeReader::contextUse(dir.path(), "/w", "snapshot");
  ASSERT_TRUE(use);
  EXPECT_EQ(use->tokens, 152010);
  writeFile(*ClaudeReader::transcriptURL(dir.path(), "/w", "silent"),
            filler + std::string(8 * 1024 * 1024, '\n'));
  before = testing::bytesReadByThisProcess();
  EXPECT_EQ(ClaudeReader::contextUse(dir.path(), "/w", "silent"), std::nullopt);
  EXPECT_LE(testing::bytesReadByThisProcess() - before,
            2 * ClaudeReader::transcriptLongestTailBytes);

  // A tail that is not UTF-8 gives nothing.
  writeFile(dir / "projects/-w/bad.jsonl", "\xff" + fixture("transcript.jsonl"));
  EXPECT_EQ(ClaudeReader::contextUse(dir.path(), "/w", "bad"), std::nullopt);
}

// A memo's reads of one transcript through appends of every kind of line, lines written in
// pieces, attachments that push the newest usage out of the tail, truncations and replacements
// give at every step exactly what a fresh read gives.
TEST(ClaudeConversations, AMemoisedTranscriptReadsAsAFreshOne) {
  TempDir dir;
  const std::filesystem::path file = dir / "projects/-w/s.jsonl";
  writeFile(file, "");
  const std::vector<std::string> lines = {
      assistantLine(R"({"input_tokens":7,"cache_read_input_tokens":1000})"),
      assistantLine(R"({"input_tokens":9})", R"("gitBranch":"feature",)"),
      R"({"type":"user","gitBranch":"main","message":{"content":[{"type":"text","text":"Next step"}]}})",
      R"({"type":"user","gitBranch":"HEAD","message":{"content":"plain"}})",
      R"({"type":"custom-title","customTitle":"Tide work"})",
      R"({"type":"custom-title","customTitle":""})",
      R"({"type":"ai-title","aiTitle":"Port the reader"})",
      R"({"type":"assistant","message":{"model":"<synthetic>","usage":{"input_tokens":0},)"
      R"("content":[{"type":"text","text":"limit reached"}]}})",
      R"({"type":"attachment","attachment":")" + std::string(70000, 'a') + "\"}",
      "not json at all",
  };
  std::mt19937 random(26);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  FileMemo memo;
  for (int step = 0; step < 400; ++step) {
    size_t action = pick(40);
    std::string text = lines[pick(lines.size())] + "\n";
    if (action == 0) {
      fs::resize_file(file, pick(static_cast<size_t>(fs::file_size(file)) + 1));
    } else if (action == 1) {
      writeFile(dir / "new.jsonl", text);
      fs::rename(dir / "new.jsonl", file);
    } else if (action < 8) {
      // A line in two writes, a pass between them.
      size_t half = pick(text.size());
      std::ofstream(file, std::ios::app) << text.substr(0, half);
      SCOPED_TRACE("step " + std::to_string(step) + ", half a line");
      ASSERT_EQ(ClaudeReader::contextUseOfTranscript(file, memo),
                ClaudeReader::contextUseOfTranscript(file));
      std::ofstream(file, std::ios::app) << text.substr(half);
    } else {
      std::ofstream(file, std::ios::app) << text;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ", size " + std::to_string(fs::file_size(file)));
    ASSERT_EQ(ClaudeReader::contextUseOfTranscript(file, memo),
              ClaudeReader::contextUseOfTranscript(file));
  }
}

// An agent folder with session files naming processes that the test starts.
class Sessions : public ::testing::Test {
 protected:
  void session(const std::string& file, const std::string& json) {
    writeFile(dir / "sessions" / file, json);
  }
  std::unique_ptr<Child> live() {
    return std::make_unique<Child>(std::vector<std::string>{claude.string(), "30"});
  }
  int64_t deadPid() {
    Child child({claude.string(), "0"});
    child.wait();
    return child.pid();
  }
  TempDir dir;
  std::filesystem::path claude = testing::sleepNamed(dir / "bin", "claude");
};

TEST_F(Sessions, LiveSessionsBecomeConversationsInActivityOrder) {
  auto first = live(), second = live(), third = live(), fourth = live();
  const std::string pid1 = std::to_string(first->pid()), pid2 = std::to_string(second->pid()),
                    pid3 = std::to_string(third->pid()), pid4 = std::to_string(fourth->pid());
  writeFile(*ClaudeReader::transcriptURL(dir.path(), "/home/me/dev/driftnote", "s1"),
            fixture("transcript.jsonl"));
  session("a.json", R"({"pid":)" + pid1 + R"(,"sessionId":"s1","cwd":"/home/me/dev/driftnote",
          "name":"ignored","status":"busy","updatedAt":1748788200000,
          "statusUpdatedAt":1748788260500,"kind":"interactive"})");
  session("b.json", R"({"pid":)" + pid2 + R"(,"cwd":"/home/me/dev/site.io/","name":"",
          "status":"idle","updatedAt":1748788000000})");
  session("c.json", R"({"pid":)" + pid3 + R"(,"sessionId":"s-missing","cwd":"/x",
          "name":"My session","statusUpdatedAt":1748788100000,"updatedAt":null})");
  session("d.json", R"({"pid":)" + std::to_string(deadPid()) + R"(,"sessionId":"dead"})");
  session("e.json", R"({"sessionId":"no pid"})");
  session("f.json", R"({"pid":)" + pid4 + R"(,"sessionId":"s1",)");  // half-written
  session("g.json", R"({"pid":")" + pid4 + R"("})");                 // wrong type
  session("h.txt", R"({"pid":)" + pid4 + "}");
  session("i.json", R"({"pid":0})");
  session("j.json", R"({"pid":)" + pid4 + R"(,"updatedAt":1e300})");  // no date the document holds

  std::vector<int64_t> asked;
  auto app = [&](int64_t pid) -> std::optional<int64_t> {
    asked.push_back(pid);
    return pid == first->pid() ? std::optional<int64_t>(4242) : std::nullopt;
  };
  std::vector<Conversation> found =
      ClaudeReader::conversations(dir.path(), ProcessTree::isRunning, app);

  std::vector<Conversation> expected = {
      {.agent = Agent::claude,
       .id = "s1",
       .name = "Next run the tests again",
       .project = "driftnote",
       .isBusy = true,
       .pid = first->pid(),
       .contextTokens = 152010,
       .model = "Opus 4.1",
       .effort = "high",
       .branch = "main",
       .appPID = 4242,
       .lastActivity = dateFromSeconds(1748788260.5)},
      {.agent = Agent::claude,
       .id = "s-missing",
       .name = "My session",
       .project = "x",
       .pid = third->pid(),
       .lastActivity = dateFromSeconds(1748788100)},
      {.agent = Agent::claude,
       .id = pid2,
       .name = "site.io",
       .project = "site.io",
       .pid = second->pid(),
       .lastActivity = dateFromSeconds(1748788000)},
      {.agent = Agent::claude, .id = pid4, .name = "", .pid = fourth->pid()},
  };
  EXPECT_EQ(found, expected);
  std::sort(asked.begin(), asked.end());
  std::vector<int64_t> live = {first->pid(), second->pid(), third->pid(), fourth->pid()};
  std::sort(live.begin(), live.end());
  EXPECT_EQ(asked, live);

  // The defaults ask the process table; Linux has no application registry to ask.
  std::vector<Conversation> byDefault = ClaudeReader::conversations(dir.path());
  ASSERT_EQ(byDefault.size(), 4u);
  EXPECT_EQ(byDefault[0].appPID, std::nullopt);
}

TEST_F(Sessions, AnEmptyLastSaidLeavesTheSessionsName) {
  auto child = live();
  std::string pid = std::to_string(child->pid());
  writeFile(*ClaudeReader::transcriptURL(dir.path(), "/w/app", "s"),
            assistantLine(R"({"input_tokens":5})") + "\n" +
                R"({"type":"user","message":{"content":[{"type":"text","text":"```\nls\n```"}]}})");
  session("a.json", R"({"pid":)" + pid + R"(,"sessionId":"s","cwd":"/w/app","name":"Named"})");
  std::vector<Conversation> found = ClaudeReader::conversations(dir.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Named");
  EXPECT_EQ(found[0].contextTokens, 5);

  session("a.json", R"({"pid":)" + pid + R"(,"sessionId":"s","cwd":"/w/app"})");
  EXPECT_EQ(ClaudeReader::conversations(dir.path()).at(0).name, "app");
}

TEST_F(Sessions, AKeptTranscriptsPlaceIsLookedForAgainOnceItCannotBeRead) {
  // The session file unchanged between passes, its transcript moves between the place of this
  // release and the one of older releases: each pass with the memo reads as a fresh one.
  auto child = live();
  session("a.json",
          R"({"pid":)" + std::to_string(child->pid()) + R"(,"sessionId":"s","cwd":"/w/my_app"})");
  const fs::path current = dir / "projects/-w-my-app/s.jsonl";
  const fs::path older = dir / "projects/-w-my_app/s.jsonl";
  auto said = [](const std::string& text) {
    return assistantLine(R"({"input_tokens":5})") + "\n" +
           R"({"type":"user","message":{"content":[{"type":"text","text":")" + text + R"("}]}})" +
           "\n";
  };
  FileMemo memo;
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"in this release's place", [&] { writeFile(current, said("current")); }},
      {"an older place besides", [&] { writeFile(older, said("older")); }},
      {"only the older place", [&] { fs::remove(current); }},
      {"back in this release's place", [&] { writeFile(current, said("again")); }},
      {"no longer a file",
       [&] {
         fs::remove(current);
         fs::create_directories(current);
       }},
  };
  for (const auto& [what, act] : steps) {
    SCOPED_TRACE(what);
    act();
    std::vector<Conversation> kept = ClaudeReader::conversations(
        dir.path(), ProcessTree::isRunning, [](int64_t) { return std::nullopt; }, nullptr, &memo);
    memo.endPass();
    EXPECT_EQ(kept, ClaudeReader::conversations(dir.path(), ProcessTree::isRunning,
                                                [](int64_t) { return std::nullopt; }));
  }
}

TEST_F(Sessions, OneConversationPerProcessFromItsNewestSessionFile) {
  // Thousands of session files name one live process; the newest by date speaks for it.
  auto child = live(), other = live();
  std::string pid = std::to_string(child->pid());
  for (int i = 0; i < 3000; ++i) {
    std::string file = "s" + std::to_string(i) + ".json";
    session(file, R"({"pid":)" + pid + R"(,"sessionId":"s)" + std::to_string(i) +
                      R"(","name":"Session )" + std::to_string(i) + R"("})");
    // Dates out of the names' order: file 1234 is the newest.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + (i * 7919) % 3000, 0}};
    if (i == 1234) times[1].tv_sec = 1800000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "sessions" / file).c_str(), times, 0), 0);
  }
  session("other.json", R"({"pid":)" + std::to_string(other->pid()) + R"(,"name":"Other"})");

  std::vector<Conversation> found = ClaudeReader::conversations(dir.path());
  ASSERT_EQ(found.size(), 2u);
  std::sort(found.begin(), found.end(),
            [](const Conversation& a, const Conversation& b) { return a.name < b.name; });
  EXPECT_EQ(found[0].name, "Other");
  EXPECT_EQ(found[1].name, "Session 1234");
  EXPECT_EQ(found[1].id, "s1234");
  EXPECT_EQ(found[1].pid, child->pid());
}

TEST_F(Sessions, NoSessionsFolderGivesNothing) {
  EXPECT_TRUE(ClaudeReader::conversations(dir.path()).empty());
  writeFile(dir / "sessions", "a file, not a folder");
  EXPECT_TRUE(ClaudeReader::conversations(dir.path()).empty());
}

TEST_F(Sessions, TheUsersNameComesFirstThenTheModelsThenWhatWasSaid) {
  auto child = live();
  const std::string pid = std::to_string(child->pid());
  const std::string said = assistantLine(R"({"input_tokens":5})");
  struct Case {
    std::string what, sessionName, transcript, name;
  };
  const std::vector<Case> cases = {
      {"the user's /rename", R"("name":"Tide work","nameSource":"user")",
       R"({"type":"custom-title","customTitle":"Older"})", "Tide work"},
      {"the transcript's /rename over a name the model gave",
       R"("name":"Auto","nameSource":"auto")", R"({"type":"custom-title","customTitle":"Mine"})",
       "Mine"},
      {"a name the model gave over its title line", R"("name":"Auto","nameSource":"auto")",
       R"({"type":"ai-title","aiTitle":"Titled"})", "Auto"},
      {"the model's title over what was said", R"("name":"tide-b5","nameSource":"derived")",
       R"({"type":"ai-title","aiTitle":"Titled"})", "Titled"},
      {"a name derived from the folder names nothing", R"("name":"tide-b5","nameSource":"derived")",
       "", "Done."},
      {"a marker is never a name", R"("name":"tide-b5","nameSource":"derived")",
       R"({"type":"user","message":{"content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]}})",
       "Done."},
  };
  // A memo kept from case to case names each the same, in the pass that reads the change and
  // in the next one.
  FileMemo memo;
  auto memoised = [&] {
    std::vector<Conversation> read = ClaudeReader::conversations(
        dir.path(), ProcessTree::isRunning,
        [](int64_t pid) { return ProcessTree::owningApplicationPID(pid); }, nullptr, &memo);
    memo.endPass();
    return read;
  };
  for (const Case& c : cases) {
    writeFile(*ClaudeReader::transcriptURL(dir.path(), "/w/tide", "s"), said + "\n" + c.transcript);
    session("a.json",
            R"({"pid":)" + pid + R"(,"sessionId":"s","cwd":"/w/tide",)" + c.sessionName + "}");
    std::vector<Conversation> found = ClaudeReader::conversations(dir.path());
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(found[0].name, c.name) << c.what;
    EXPECT_EQ(memoised(), found) << c.what;
    EXPECT_EQ(memoised(), found) << c.what;
  }
}

TEST_F(Sessions, AWaitingSessionSaysWhatItWaitsFor) {
  auto child = live();
  const std::string pid = std::to_string(child->pid());
  struct Case {
    std::string status;
    std::optional<std::string> waitingFor;
  };
  for (const Case& c : std::vector<Case>{
           {R"("status":"waiting","waitingFor":"permission prompt")", "permission prompt"},
           {R"("status":"waiting")", "your answer"},
           {R"("status":"idle","waitingFor":"permission prompt")", std::nullopt},
           {R"("status":"busy")", std::nullopt}}) {
    session("a.json", R"({"pid":)" + pid + R"(,"sessionId":"s",)" + c.status + "}");
    std::vector<Conversation> found = ClaudeReader::conversations(dir.path());
    ASSERT_EQ(found.size(), 1u) << c.status;
    EXPECT_EQ(found[0].waitingFor, c.waitingFor) << c.status;
    EXPECT_EQ(found[0].isBusy, c.status == R"("status":"busy")") << c.status;
  }
}

TEST_F(Sessions, APidUsedAgainByAnotherProcessIsNotTheSession) {
  auto child = live();
  const std::string pid = std::to_string(child->pid());
  const std::optional<std::string> started = ProcessTree::startTime(child->pid());
  ASSERT_TRUE(started);
  for (const auto& [procStart, isSession] : std::vector<std::pair<std::string, bool>>{
           {R"(,"procStart":")" + *started + "\"", true},
           {R"(,"procStart":"1")", false},
           {"", true}}) {  // older releases wrote no start time
    session("a.json", R"({"pid":)" + pid + R"(,"sessionId":"s")" + procStart + "}");
    EXPECT_EQ(ClaudeReader::conversations(dir.path()).size(), isSession ? 1u : 0u) << procStart;
  }
  EXPECT_TRUE(ClaudeReader::isSessionProcess("7", 42, [](int64_t) { return "7"; }));
  EXPECT_FALSE(ClaudeReader::isSessionProcess("7", 42, [](int64_t) { return "8"; }));
  EXPECT_FALSE(ClaudeReader::isSessionProcess(
      "7", 42, [](int64_t) { return std::optional<std::string>(); }));
}

TEST_F(Sessions, TheStatusLinesRecordGivesTheTranscriptTheNameAndClaudesOwnFigure) {
  auto child = live();
  const std::string pid = std::to_string(child->pid());
  // The transcript is where the status line said, not where the folder name would put it.
  const std::filesystem::path exact = dir / "projects" / "moved" / "s.jsonl";
  writeFile(exact, assistantLine(R"({"input_tokens":33200})"));
  session("a.json", R"({"pid":)" + pid +
                        R"(,"sessionId":"s","cwd":"/w/tide","name":"tide-b5",)"
                        R"("nameSource":"derived"})");
  ClaudeStatusLine::Record record;
  record.sessions = {{.id = "s",
                      .contextWindowSize = 1000000,
                      .usedPercentage = 8,
                      .transcriptPath = exact.string(),
                      .name = "Tide work",
                      .at = dateFromSeconds(1)}};
  auto withRecord = [&] {
    return ClaudeReader::conversations(
        dir.path(), ProcessTree::isRunning, [](int64_t) { return std::optional<int64_t>(); },
        &record);
  };
  std::vector<Conversation> found = withRecord();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].contextTokens, 33200);
  EXPECT_EQ(found[0].contextPercent, 8);
  EXPECT_EQ(found[0].name, "Tide work");

  // Without Claude Code's figure, the recorded window size; a path outside the folder's
  // projects is not taken.
  record.sessions[0].usedPercentage.reset();
  record.sessions[0].transcriptPath = "/etc/passwd.jsonl";
  writeFile(*ClaudeReader::transcriptURL(dir.path(), "/w/tide", "s"),
            assistantLine(R"({"input_tokens":50000})"));
  found = withRecord();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].contextTokens, 50000);
  EXPECT_DOUBLE_EQ(found[0].contextPercent.value_or(0), 5);
}

}  // namespace
}  // namespace tidemark
