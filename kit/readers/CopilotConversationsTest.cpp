#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>

#include "kit/readers/CopilotConversations.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using CopilotReader::SessionState;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

std::string fixture(const std::string& name) {
  return tidemark::testing::readFile(tidemark::testing::sourceDir() / "tests/fixtures/copilot" /
                                     name);
}

// The fixture's events up to (without) its shutdown: the session as it was while it ran.
std::string runningEvents() {
  std::string text = fixture("events.jsonl");
  return text.substr(0, text.find(R"({"type":"session.shutdown")"));
}

std::string line(std::string_view type, std::string_view data,
                 std::string_view timestamp = "2027-01-02T04:00:00.000Z") {
  return R"({"type":")" + std::string(type) + R"(","data":)" + std::string(data) +
         R"(,"id":"e","timestamp":")" + std::string(timestamp) +
         R"(","parentId":null})"
         "\n";
}

TEST(CopilotSessionState, TheRealEventsGiveFolderModelTokensAndTheEnd) {
  SessionState running = SessionState::fromEvents(runningEvents());
  EXPECT_EQ(running.cwd, "/home/dev/tide");
  // The background calls' "model.*" events name another model; the session's stays.
  EXPECT_EQ(running.model, "gpt-5-mini");
  EXPECT_EQ(running.effort, "medium");
  EXPECT_EQ(running.contextTokens, 12020);
  ASSERT_TRUE(running.contextPercent);
  EXPECT_NEAR(*running.contextPercent, 100.0 * 12020 / 128000, 1e-9);
  EXPECT_EQ(running.lastSaid, "and again");
  EXPECT_FALSE(running.isBusy);
  EXPECT_FALSE(running.hasEnded);
  EXPECT_EQ(running.lastActivity, ISODate::parse("2027-01-02T03:13:57.028Z"));

  SessionState ended = SessionState::fromEvents(fixture("events.jsonl"));
  EXPECT_TRUE(ended.hasEnded);
  // Resumed later (`copilot --resume`): running again, with the model it resumed with.
  SessionState resumed = SessionState::fromEvents(
      fixture("events.jsonl") +
      line("session.resume", R"({"resumeTime":"2027-01-02T04:18:55.935Z","eventCount":11,)"
                             R"("selectedModel":"claude-sonnet-4.5","reasoningEffort":"high",)"
                             R"("context":{"cwd":"/w"},"alreadyInUse":false})"));
  EXPECT_FALSE(resumed.hasEnded);
  EXPECT_EQ(resumed.model, "claude-sonnet-4.5");
  EXPECT_EQ(resumed.effort, "high");
  EXPECT_EQ(resumed.cwd, "/w");
}

TEST(CopilotSessionState, BusyFromThePromptUntilATurnEndsWithoutTools) {
  const std::string prompt = line("user.message", R"({"content":"fix it","turnId":"0"})");
  const std::string start = line("assistant.turn_start", R"({"turnId":"0"})");
  const std::string askTools =
      line("assistant.message",
           R"({"model":"gpt-5-mini","content":"","toolRequests":[{"name":"bash"}]})");
  const std::string answer =
      line("assistant.message", R"({"model":"gpt-5-mini","content":"done","toolRequests":[]})");
  const std::string end = line("assistant.turn_end", R"({"turnId":"0"})");
  struct Case {
    const char* what;
    std::string events;
    bool busy;
  };
  const Case cases[] = {
      {"prompt just sent", runningEvents() + prompt, true},
      {"turn begun", runningEvents() + prompt + start, true},
      {"turn ended asking for tools", runningEvents() + prompt + start + askTools + end, true},
      {"the next turn answered",
       runningEvents() + prompt + start + askTools + end + start + answer + end, false},
      {"shut down mid-turn", runningEvents() + prompt + start + line("session.shutdown", "{}"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SessionState::fromEvents(c.events).isBusy, c.busy);
  }
}

TEST(CopilotSessionState, AToolsPermissionPromptWaitsAndAnAbortEndsThePrompt) {
  const std::string text = fixture("events-tools.jsonl");
  // Up to the first answer of a permission, up to the end of that prompt, up to the second
  // prompt's two unanswered requests, and all of it (the user pressed Escape).
  auto upTo = [&](std::string_view mark, int nth = 1) {
    size_t at = 0;
    for (int i = 0; i < nth; ++i) at = text.find(mark, at + 1);
    return text.substr(0, text.rfind('\n', at) + 1);
  };
  struct Case {
    const char* what;
    std::string events;
    bool busy;
    std::optional<std::string> waitingFor;
  };
  const Case cases[] = {
      {"asked to allow the tool", upTo(R"({"type":"permission.completed")"), true,
       "permission prompt"},
      {"allowed, the tool's turn ended", upTo(R"({"type":"assistant.turn_start")", 2), true,
       std::nullopt},
      {"answered", upTo(R"({"type":"user.message")", 2), false, std::nullopt},
      {"asked twice", upTo(R"({"type":"permission.completed")", 2), true, "permission prompt"},
      {"stopped", text, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionState state = SessionState::fromEvents(c.events);
    EXPECT_EQ(state.isBusy, c.busy);
    EXPECT_EQ(state.waitingFor, c.waitingFor);
  }
}

TEST(CopilotSessionState, ModelChangesAndBrokenLines) {
  std::string text =
      line("session.start", R"({"context":{"cwd":"/w/tide","branch":"main"}})") + "not json\n" +
      line("session.model_change", R"({"newModel":"claude-sonnet-4.5"})") +
      line("session.usage_record", R"({"usage":{"inputTokens":9,"interactionType":"sub-agent"}})") +
      line("session.usage_record", R"({"usage":{"inputTokens":"many"}})");
  SessionState state = SessionState::fromEvents(text);
  EXPECT_EQ(state.branch, "main");
  EXPECT_EQ(state.model, "claude-sonnet-4.5");
  EXPECT_EQ(state.contextTokens, std::nullopt);
}

TEST(CopilotWorkspace, FlatYamlWithQuotedValues) {
  CopilotReader::Workspace w = CopilotReader::Workspace::fromYaml(fixture("workspace.yaml"));
  EXPECT_EQ(w.name, R"(Tide: "hi" #1 it's)");
  EXPECT_EQ(w.cwd, "/home/dev/tide");
  EXPECT_EQ(w.branch, "tide-branch");
  EXPECT_EQ(CopilotReader::Workspace::fromYaml("name: say hello\r\n  branch: nested\n").name,
            "say hello");
  EXPECT_EQ(CopilotReader::Workspace::fromYaml("  branch: nested\n").branch, std::nullopt);
}

class CopilotConversations : public ::testing::Test {
 protected:
  fs::path session(const std::string& id, const std::string& events,
                   const std::vector<std::string>& locks) {
    fs::path folder = dir_ / ".copilot/session-state" / id;
    writeFile(folder / "events.jsonl", events);
    for (const std::string& lock : locks) writeFile(folder / lock, "");
    return folder;
  }
  std::vector<Conversation> read(FileMemo* files = nullptr) const {
    return CopilotReader::conversations(
        dir_ / ".copilot", [this](int64_t pid) { return agents_.contains(pid); },
        [](int64_t pid) { return std::optional<int64_t>(pid + 1); }, files);
  }

  TempDir dir_;
  std::set<int64_t> agents_ = {4242, 5151};
};

TEST_F(CopilotConversations, ALockOfARunningCopilotMakesTheSessionAConversation) {
  fs::path live = session("840ae2fc-450c-4d63-99c9-7e1b5b78a1b4", runningEvents(),
                          {"inuse.4242.lock", "inuse.4242.hold"});
  writeFile(live / "workspace.yaml", fixture("workspace.yaml"));
  // Ended, although its lock was left behind; and a lock naming another process.
  session("ended", fixture("events.jsonl"), {"inuse.5151.lock"});
  session("other", runningEvents(), {"inuse.77.lock", "inuse.x.lock", "inuse.-1.lock"});
  session("unlocked", runningEvents(), {});

  std::vector<Conversation> found = read();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Conversation{.agent = Agent::copilot,
                                    .id = "840ae2fc-450c-4d63-99c9-7e1b5b78a1b4",
                                    .name = R"(Tide: "hi" #1 it's)",
                                    .project = "tide",
                                    .pid = 4242,
                                    .contextPercent = 100.0 * 12020 / 128000,
                                    .contextTokens = 12020,
                                    .model = "gpt-5-mini",
                                    .effort = "medium",
                                    .branch = "tide-branch",
                                    .appPID = 4243,
                                    .lastActivity = ISODate::parse("2027-01-02T03:13:57.028Z")}));
}

TEST_F(CopilotConversations, WithoutAWorkspaceNameTheLastPromptThenTheProjectName) {
  session("a", runningEvents(), {"inuse.4242.lock"});
  session("b", line("session.start", R"({"context":{"cwd":"/w/reef"}})"), {"inuse.5151.lock"});
  std::vector<Conversation> found = read();
  ASSERT_EQ(found.size(), 2u);
  std::set<std::string> names = {found[0].name, found[1].name};
  EXPECT_EQ(names, (std::set<std::string>{"and again", "reef"}));
}

// Kept between reads, a session's events through seeded appends (lines long enough to move the
// tail's start, lines in two writes with a read between, one that ends as no JSON), cuts, same-size
// replacements, touches and a renamed workspace read at every step as a fresh read does; appended
// events are read from their old end.
TEST_F(CopilotConversations, KeptEventsReadAsFreshOnesThroughSeededSteps) {
  const std::string start =
      line("session.start", R"({"context":{"cwd":"/w/tide","branch":"main"},)"
                            R"("selectedModel":"gpt-5-mini","reasoningEffort":"low"})");
  const std::vector<std::string> lines = {
      line("user.message", R"({"content":"fix it"})", "2027-01-02T04:01:00.000Z"),
      line("assistant.turn_start", R"({"turnId":"0"})"),
      line("assistant.message", R"({"model":"gpt-5","content":"","toolRequests":[{"n":1}]})"),
      line("assistant.message", R"({"model":"gpt-5-mini","content":"done","toolRequests":[]})"),
      line("assistant.turn_end", R"({"turnId":"0"})", "2027-01-02T04:02:00.000Z"),
      line("permission.requested", R"({"requestId":"r1"})"),
      line("permission.completed", R"({"requestId":"r1"})"),
      line("session.model_change", R"({"newModel":"claude-sonnet-4.5","reasoningEffort":"high"})"),
      line("session.usage_record",
           R"({"usage":{"inputTokens":900,"outputTokens":9,"maxPromptTokens":128000,)"
           R"("interactionType":"conversation-agent"}})"),
      line("abort", "{}"),
      line("session.shutdown", "{}"),
      line("session.resume", R"({"selectedModel":"gpt-5","context":{"cwd":"/w/reef"}})"),
      line("tool.execution_complete", R"({"result":")" + std::string(150000, 'r') + R"("})"),
      "not json\n",
  };
  const fs::path folder = session("s", start, {"inuse.4242.lock"});
  const fs::path events = folder / "events.jsonl";
  auto append = [&](const std::string& text) {
    std::ofstream(events, std::ios::app | std::ios::binary) << text;
  };
  std::mt19937 random(27);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  FileMemo files;
  auto readsAsFresh = [&](const std::string& what) {
    SCOPED_TRACE(what + ", size " + std::to_string(fs::file_size(events)));
    std::vector<Conversation> fresh = read();
    ASSERT_EQ(read(&files), fresh);
    files.endPass();
  };
  for (int step = 0; step < 300; ++step) {
    const std::string at = "step " + std::to_string(step);
    std::string text = lines[pick(lines.size())];
    size_t action = pick(40);
    if (action == 0) {
      fs::resize_file(events, start.size() + pick(fs::file_size(events) - start.size() + 1));
    } else if (action == 1) {
      std::string same = start;
      while (same.size() < fs::file_size(events)) same += lines[pick(lines.size())];
      same.resize(fs::file_size(events));
      writeFile(dir_ / "new.jsonl", same);
      fs::rename(dir_ / "new.jsonl", events);
    } else if (action == 2) {
      fs::last_write_time(events, fs::last_write_time(events) + std::chrono::seconds(1));
    } else if (action == 3) {
      writeFile(folder / "workspace.yaml", "name: step " + std::to_string(step) + "\n");
    } else if (action == 4) {
      // A whole event without its line feed, then the line ended as no JSON.
      append(text.substr(0, text.size() - 1));
      readsAsFresh(at + ", no line feed yet");
      append(" and more\n");
    } else if (action < 8) {
      size_t half = pick(text.size());
      append(text.substr(0, half));
      readsAsFresh(at + ", half a line");
      append(text.substr(half));
    } else {
      append(text);
    }
    readsAsFresh(at);
    if (HasFatalFailure()) return;
  }

  // An event appended to a long session is read with the few bytes before it that tell an
  // append, and taken on from what was kept: where the tail starts in a long line, and where
  // the tail's start moves past a short one (then the new start is found with a few more).
  auto appendedReads = [&](const std::string& session, const std::string& event) {
    SCOPED_TRACE(event);
    writeFile(events, session);
    ASSERT_EQ(read(&files), read());
    append(event);
    auto before = tidemark::testing::bytesReadByThisProcess();
    std::vector<Conversation> kept = read(&files);
    EXPECT_LT(tidemark::testing::bytesReadByThisProcess() - before, event.size() + 4096);
    EXPECT_EQ(kept, read());
  };
  appendedReads(start + lines[12] + lines[12] + lines[12] + lines[12], lines[0]);
  std::string prompts = start;
  while (prompts.size() < 2 * CopilotReader::eventsTailBytes) prompts += lines[0];
  appendedReads(prompts, lines[1]);
}

// Kept between reads, a session whose tail's start moves past what set its state, one part at a
// time: what was said, a permission asked for, and an answer that asked for tools, on which the
// turn's end after it depends (a later answer asks for none). Each read gives what a fresh read
// gives.
TEST_F(CopilotConversations, KeptEventsFollowATailThatLeavesTheirStateBehind) {
  // Each filler is more than a quarter of the tail: four of them push out what came before.
  const std::string filler =
      line("tool.execution_complete", R"({"result":")" + std::string(150000, 'r') + R"("})");
  const fs::path folder =
      session("s", line("session.start", R"({"context":{"cwd":"/w/tide"}})"), {"inuse.4242.lock"});
  const std::vector<std::string> steps = {
      line("user.message", R"({"content":"fix it"})"),
      filler,
      line("permission.requested", R"({"requestId":"r1"})"),
      filler,
      line("assistant.message", R"({"content":"","toolRequests":[{"n":1}]})"),
      filler,
      line("assistant.turn_end", R"({"turnId":"0"})"),
      line("assistant.message", R"({"content":"later","toolRequests":[]})"),
      filler,  // the prompt leaves the tail
      filler,  // the request
      filler,  // the answer that asked for tools
      filler,
      filler,
  };
  FileMemo files;
  for (size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::ofstream(folder / "events.jsonl", std::ios::app | std::ios::binary) << steps[step];
    std::vector<Conversation> fresh = read();
    ASSERT_EQ(read(&files), fresh);
    files.endPass();
  }
}

TEST(CopilotLocks, OnlyInUseLocksNamePids) {
  TempDir dir;
  for (const char* name : {"inuse.12.lock", "inuse.3.lock", "inuse.12.hold", "inuse..lock",
                           "inuse.9x.lock", "inuse.0.lock", "x.inuse.5.lock"})
    writeFile(dir / name, "");
  EXPECT_EQ(CopilotReader::lockPIDs(dir.path()), (std::vector<int64_t>{3, 12}));
}

}  // namespace
