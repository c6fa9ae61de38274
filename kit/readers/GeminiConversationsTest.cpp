#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "kit/readers/GeminiConversations.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using GeminiReader::SessionState;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

// Lines cut from a session file Gemini CLI 0.72.0 wrote ("gemini -p 'say hello'").
std::string header(std::string_view id = "bd4fc98d-8858-4c9e-9c57-19d92418688d") {
  return R"({"sessionId":")" + std::string(id) +
         R"(","projectHash":"2c30c739b490eb32ffb78e788a3157c135c094cf3f8f5aea2e186d21178780b8",)"
         R"("startTime":"2027-01-02T03:11:51.484Z","lastUpdated":"2027-01-02T03:11:51.484Z",)"
         R"("kind":"main"})"
         "\n";
}
const std::string context =
    R"({"id":"d04923d38bb0f6017037e74183378ef4","timestamp":"2027-01-02T03:11:51.485Z",)"
    R"("type":"user","content":[{"text":"<session_context>\nThis is the Gemini CLI. We are )"
    R"(setting up the context for our chat.\n</session_context>"}]})"
    "\n";
std::string set(std::string_view at) {
  return R"({"$set":{"lastUpdated":")" + std::string(at) +
         R"("}})"
         "\n";
}
std::string user(std::string_view text, std::string_view at = "2027-01-02T03:11:51.571Z") {
  return R"({"id":"e20f76c6","timestamp":")" + std::string(at) +
         R"(","type":"user","content":[{"text":")" + std::string(text) +
         R"("}]})"
         "\n";
}
std::string answer(int64_t input, std::string_view model = "gemini-2.5-pro",
                   std::string_view at = "2027-01-02T03:11:51.628Z") {
  return R"({"id":"7d5ee934","timestamp":")" + std::string(at) +
         R"(","type":"gemini","content":"Hello from the stand-in.","thoughts":[],)"
         R"("tokens":{"input":)" +
         std::to_string(input) +
         R"(,"output":12,"cached":1000,"thoughts":200,"tool":0,"total":5212},"model":")" +
         std::string(model) +
         R"("})"
         "\n";
}
const std::string summary =
    R"({"$set":{"summary":"Greeting the stand-in","memoryScratchpad":{"version":1}}})"
    "\n";

SessionState stateOf(const std::string& text) {
  return SessionState::fromText(text, text);
}

Date at(std::string_view text) {
  return *ISODate::parse(text);
}

}  // namespace

TEST(GeminiSessionState, ReadsTheNewestAnswerAndTheFirstPrompt) {
  const std::string answered = header() + context + set("2027-01-02T03:11:51.486Z") +
                               user("say hello") + set("2027-01-02T03:11:51.571Z") +
                               answer(314573) + set("2027-01-02T03:11:51.629Z");
  SessionState state = stateOf(answered);
  EXPECT_EQ(state.id, "bd4fc98d-8858-4c9e-9c57-19d92418688d");
  EXPECT_FALSE(state.isBusy);
  EXPECT_EQ(state.name, "say hello");
  EXPECT_EQ(state.model, "gemini-2.5-pro");
  EXPECT_EQ(state.contextTokens, 314573);
  ASSERT_TRUE(state.contextPercent);
  EXPECT_NEAR(*state.contextPercent, 30.0, 0.001);  // of 1 048 576, as Gemini CLI's "30% used"
  EXPECT_EQ(state.lastActivity, at("2027-01-02T03:11:51.629Z"));

  // Gemma's smaller window.
  EXPECT_NEAR(*stateOf(header() + user("hi") + answer(64000, "gemma-4-31b-it")).contextPercent,
              25.0, 0.001);
}

TEST(GeminiSessionState, BusyWhileTheNewestMessageIsAPrompt) {
  struct Case {
    const char* what;
    std::string text;
    bool busy;
  };
  const std::string asked = header() + context + user("say hello");
  for (const Case& c : {
           Case{"a prompt waiting for its answer", asked + set("2027-01-02T03:11:51.571Z"), true},
           Case{"answered", asked + answer(5000), false},
           Case{"a second prompt after an answer", asked + answer(5000) + user("and again"), true},
           Case{"a fresh session with only its context block", header() + context, false},
           Case{"a command after an answer", asked + answer(5000) + user("/model"), false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stateOf(c.text).isBusy, c.busy);
  }
}

TEST(GeminiSessionState, TheContextBlockAndCommandsNeverNameTheSession) {
  EXPECT_EQ(stateOf(header() + context).name, std::nullopt);
  EXPECT_EQ(stateOf(header() + context + user("/model") + user("  fix the parser\\nplease")).name,
            "fix the parser please");
}

TEST(GeminiSessionState, ASummaryAddedLaterNamesItButIsNoActivity) {
  const std::string text =
      header() + context + user("say hello") + answer(5000) + set("2027-01-02T03:11:51.629Z");
  SessionState state = stateOf(text + summary);
  EXPECT_EQ(state.name, "Greeting the stand-in");
  EXPECT_EQ(state.lastActivity, at("2027-01-02T03:11:51.629Z"));
  EXPECT_FALSE(state.isBusy);
}

TEST(GeminiSessionState, TheHeadGivesThePromptWhenTheTailHasLostIt) {
  const std::string head = header() + context + user("write the tests");
  const std::string tail = answer(9000) + user("now run them", "2027-01-02T04:00:00.000Z");
  SessionState state = SessionState::fromText(head, tail);
  EXPECT_EQ(state.name, "write the tests");
  EXPECT_TRUE(state.isBusy);
  EXPECT_EQ(state.lastActivity, at("2027-01-02T04:00:00.000Z"));
}

TEST(GeminiProcesses, TheOutermostGeminiProcessStandsForTheAgent) {
  const std::string bin = "/home/dev/.npm/node_modules/.bin/gemini";
  std::map<int64_t, std::vector<std::string>> words = {
      {100, {"node", bin}},
      {101, {"/usr/bin/node", "--max-old-space-size=12049", bin}},  // its child
      {200, {"node", "/usr/lib/node_modules/@google/gemini-cli/bundle/gemini.js", "-p", "x"}},
      {300, {"node", "/srv/app/server.js"}},
      {400, {"node", "/opt/tools/not-gemini"}},
  };
  std::map<int64_t, int64_t> parents = {{100, 50}, {101, 100}, {200, 1}, {300, 1}, {400, 1}};
  std::vector<RunningProcess> all;
  for (auto& [pid, argv] : words) all.push_back({.pid = pid, .path = "/usr/bin/node", .cwd = "/p"});
  all.push_back({.pid = 500, .path = "/usr/bin/python3", .cwd = "/p"});
  words[500] = {"python3", bin};

  std::vector<RunningProcess> agents = GeminiReader::agentProcesses(
      all, [&](int64_t pid) -> std::optional<std::vector<std::string>> { return words.at(pid); },
      [&](int64_t pid) -> std::optional<int64_t> { return parents[pid]; });
  std::vector<int64_t> pids;
  for (const RunningProcess& p : agents) pids.push_back(p.pid);
  EXPECT_EQ(pids, (std::vector<int64_t>{100, 200}));
}

class GeminiHome : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(folder_ / "projects.json",
              R"({"projects":{")" + project_.string() + R"(":"tide","/elsewhere":"../../etc"}})");
  }
  void session(const std::string& name, const std::string& text) {
    writeFile(folder_ / "tmp/tide/chats" / name, text);
  }
  std::vector<Conversation> read(const std::vector<RunningProcess>& agents,
                                 FileMemo* files = nullptr) {
    return GeminiReader::conversations(
        folder_, agents, [](int64_t) { return std::nullopt; }, files);
  }

  TempDir dir_;
  fs::path folder_ = dir_ / ".gemini";
  fs::path project_ = dir_ / "tide";
};

TEST_F(GeminiHome, EachAgentTakesTheNewestSessionOfItsProjectByName) {
  session("session-2027-01-02T03-11-bd4fc98d.jsonl",
          header("older") + context + user("first") + answer(5000) + summary);
  session("session-2027-01-02T03-12-0a0e415b.jsonl",
          header("newer") + context + user("second", "2027-01-02T03:12:55.762Z"));
  // The older file was written last (its summary): its time decides nothing.
  fs::last_write_time(folder_ / "tmp/tide/chats/session-2027-01-02T03-11-bd4fc98d.jsonl",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));

  std::vector<Conversation> one = read({{.pid = 41, .path = "/usr/bin/node", .cwd = project_}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].agent, Agent::gemini);
  EXPECT_EQ(one[0].id, "newer");
  EXPECT_EQ(one[0].name, "second");
  EXPECT_EQ(one[0].project, "tide");
  EXPECT_EQ(one[0].pid, 41);
  EXPECT_TRUE(one[0].isBusy);

  // Two agents in the project: the later one has the newest session.
  std::vector<Conversation> two = read({{.pid = 41, .path = "/usr/bin/node", .cwd = project_},
                                        {.pid = 52, .path = "/usr/bin/node", .cwd = project_}});
  ASSERT_EQ(two.size(), 2u);
  for (const Conversation& c : two) EXPECT_EQ(c.id, c.pid == 52 ? "newer" : "older");
}

TEST_F(GeminiHome, NoConversationWithoutARegisteredProjectOrASafeFolderName) {
  session("session-2027-01-02T03-11-bd4fc98d.jsonl", header() + context + user("first"));
  writeFile(dir_ / "etc/chats/session-2027-01-02T03-11-aaaaaaaa.jsonl", header() + user("x"));
  EXPECT_TRUE(read({{.pid = 41, .path = "/usr/bin/node", .cwd = dir_ / "other"}}).empty());
  EXPECT_TRUE(read({{.pid = 41, .path = "/usr/bin/node", .cwd = "/elsewhere"}}).empty());
  EXPECT_TRUE(read({}).empty());
}

TEST_F(GeminiHome, ASessionThatIsNoRegularFileIsNeverOpened) {
  fs::create_directories(folder_ / "tmp/tide/chats");
  // A FIFO would block whoever opens it for reading.
  ASSERT_EQ(
      mkfifo((folder_ / "tmp/tide/chats/session-2027-01-02T03-12-ffffffff.jsonl").c_str(), 0600),
      0);
  EXPECT_TRUE(read({{.pid = 41, .path = "/usr/bin/node", .cwd = project_}}).empty());
}

// Kept between reads, an unchanged session file is not read again, and one appended to, given a
// summary, rewritten whole at the same size, cut, touched or followed by a newer one reads as a
// fresh read does.
TEST_F(GeminiHome, AKeptSessionIsReadAgainOnlyWhenItChanged) {
  const fs::path chats = folder_ / "tmp/tide/chats";
  const fs::path file = chats / "session-2027-01-02T03-11-bd4fc98d.jsonl";
  const std::vector<RunningProcess> agents = {
      {.pid = 41, .path = "/usr/bin/node", .cwd = project_}};
  auto append = [&](const std::string& text) {
    std::ofstream(file, std::ios::app | std::ios::binary) << text;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"the first read",
       [&] { session(file.filename(), header() + context + user(std::string(4000, 'q'))); }},
      {"nothing changed", [] {}},
      {"an answer appended", [&] { append(answer(5000)); }},
      {"a summary set", [&] { append(summary); }},
      {"rewritten whole, the same size",
       [&] {
         std::string text = header("rewritten") + context + user(std::string(4000, 'w'));
         text.resize(fs::file_size(file), '\n');
         writeFile(dir_ / "new.jsonl", text);
         fs::rename(dir_ / "new.jsonl", file);
       }},
      {"cut", [&] { fs::resize_file(file, fs::file_size(file) / 2); }},
      {"touched",
       [&] { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1)); }},
      {"a newer session",
       [&] { session("session-2027-01-02T03-12-0a0e415b.jsonl", header("newer") + user("two")); }},
  };
  FileMemo files;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    std::vector<Conversation> fresh = read(agents);
    auto before = tidemark::testing::bytesReadByThisProcess();
    EXPECT_EQ(read(agents, &files), fresh);
    auto bytes = tidemark::testing::bytesReadByThisProcess() - before;
    if (std::string_view(step.what) == "nothing changed") {
      EXPECT_LT(bytes, 1024u);
    }
    files.endPass();
  }
}
