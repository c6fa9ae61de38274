// The real Codex from npm, run in fresh homes against the Responses stand-in on loopback: what
// it writes is read by the built tidemark, and what tidemark shows is held against what Codex
// itself wrote and showed (its rollout's token_count lines, its /status screen, its footer).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <set>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/agents/CodexHome.hpp"
#include "tests/agents/standins/CodexAccountStandIn.hpp"
#include "tests/agents/standins/CodexResponsesStandIn.hpp"
#include "tests/agents/standins/OutsideGuard.hpp"

namespace fs = std::filesystem;

namespace tidemark {
namespace {

using testing::CodexAccountStandIn;
using testing::CodexHome;
using testing::CodexResponsesStandIn;
using testing::OutsideGuard;
using testing::RunResult;

long long inSeconds(long long seconds) {
  return static_cast<long long>(time(nullptr)) + seconds;
}

// The headers of the account's own limit: a 5-hour and a weekly window.
std::map<std::string, std::string> accountHeaders(int fiveHour, int weekly,
                                                  std::string weeklyMinutes = "10080") {
  return {{"x-codex-primary-used-percent", std::to_string(fiveHour)},
          {"x-codex-primary-window-minutes", "300"},
          {"x-codex-primary-reset-at", std::to_string(inSeconds(3600))},
          {"x-codex-secondary-used-percent", std::to_string(weekly)},
          {"x-codex-secondary-window-minutes", weeklyMinutes},
          {"x-codex-secondary-reset-at", std::to_string(inSeconds(3 * 86400))}};
}

// The headers of a model's own limit (Spark), which Codex reports on its own.
std::map<std::string, std::string> sparkHeaders(int fiveHour) {
  return {{"x-codex-bengalfox-primary-used-percent", std::to_string(fiveHour)},
          {"x-codex-bengalfox-primary-window-minutes", "300"},
          {"x-codex-bengalfox-primary-reset-at", std::to_string(inSeconds(3600))},
          {"x-codex-bengalfox-limit-name", "GPT-5.3-Codex-Spark"}};
}

std::map<std::string, std::string> creditHeaders(const std::string& balance) {
  return {{"x-codex-credits-has-credits", "true"},
          {"x-codex-credits-unlimited", "false"},
          {"x-codex-credits-balance", balance}};
}

std::map<std::string, std::string> joined(std::map<std::string, std::string> a,
                                          const std::map<std::string, std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The snapshot's windows as "title percent" texts, in order.
std::vector<std::string> windows(const Snapshot& snapshot) {
  std::vector<std::string> out;
  for (const UsageLimit& limit : snapshot.limits) {
    std::string text = limit.title + " " + std::to_string(std::lround(limit.percentUsed));
    if (limit.reachedReason) text += " (" + *limit.reachedReason + ")";
    out.push_back(text);
  }
  return out;
}

// The rate-limit reports Codex wrote into the newest rollout of `home`, as raw lines.
std::vector<std::string> tokenCountLines(const fs::path& codexFolder) {
  std::vector<fs::path> rollouts;
  for (const auto& entry : fs::recursive_directory_iterator(codexFolder / "sessions"))
    if (entry.path().extension() == ".jsonl") rollouts.push_back(entry.path());
  std::sort(rollouts.begin(), rollouts.end());
  std::vector<std::string> lines;
  if (rollouts.empty()) return lines;
  std::ifstream in(rollouts.back());
  for (std::string line; std::getline(in, line);)
    if (line.find("\"token_count\"") != std::string::npos) lines.push_back(line);
  return lines;
}

class CodexContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<fs::path> command = CodexHome::command();
    if (!command) GTEST_FAIL() << "no codex to run";
    codex = *command;
    home = std::make_unique<CodexHome>(codex, standIn, guard);
  }
  void TearDown() override {
    home.reset();
    for (const std::string& request : guard.requests())
      EXPECT_TRUE(expectedOutside.contains(request))
          << "Codex tried to reach the outside: " << request;
    for (const std::string& request : standIn.requests()) EXPECT_EQ(request, "POST /v1/responses");
  }

  // The interactive codex fetches its tip of the day from the outside at start, whatever its
  // settings say (0.177.4, tui's announcement_tip.toml): the guard refuses it, and only it.
  void expectTipOfTheDay() {
    expectedOutside.insert("CONNECT raw.githubusercontent.com:443 HTTP/1.1");
  }

  void exec(const std::string& prompt) {
    RunResult ran = home->exec(prompt);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  }
  // `tidemark read --write` into a state folder of the test, then `show` and `line` on it.
  RunResult show(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> words = {"show", "--dir", state.path().string()};
    words.insert(words.end(), extra.begin(), extra.end());
    return home->tidemark(words);
  }
  void write() {
    RunResult written = home->tidemark({"read", "--home", home->home().string(), "--agents",
                                        "codex", "--write", "--dir", state.path().string()});
    ASSERT_EQ(written.status, 0) << written.err;
  }
  RunResult line() { return home->tidemark({"line", "--dir", state.path().string()}); }

  OutsideGuard guard;
  CodexResponsesStandIn standIn;
  fs::path codex;
  std::unique_ptr<CodexHome> home;
  testing::TempDir state;
  std::set<std::string> expectedOutside;
};

TEST_F(CodexContract, OneShotRunReadsAsCodexReportsItsWindowsAndCredits) {
  standIn.setHeaders(joined(accountHeaders(42, 17), creditHeaders("12.50")));
  exec("say hi");

  // Codex's own report of the answer's headers.
  std::vector<std::string> reports = tokenCountLines(home->codexFolder());
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find(R"("used_percent":42.0,"window_minutes":300)"), std::string::npos)
      << reports.back();
  EXPECT_NE(reports.back().find(R"("balance":"12.50")"), std::string::npos) << reports.back();
  // The spending-cap fields of plans with a cap, which no header of the answer fills (tried:
  // x-codex-rate-limit-reached-type, x-codex-active-limit): when Codex starts writing them, this
  // fails, and the reader learns their shape from what it writes.
  EXPECT_NE(reports.back().find(R"("individual_limit":null,"spend_control_reached":null)"),
            std::string::npos)
      << reports.back();

  Snapshot read = home->read();
  EXPECT_EQ(windows(read), (std::vector<std::string>{"5h 42", "Weekly 17"}));
  ASSERT_EQ(read.limits.size(), 2u);
  EXPECT_EQ(read.limits[0].windowLength, 18000);
  ASSERT_TRUE(read.limits[0].resetsAt);
  EXPECT_NEAR(secondsSince1970(*read.limits[0].resetsAt), inSeconds(3600), 60);
  // Codex's credits are credits, not money: "13 credits", as its /status says.
  ASSERT_TRUE(read.credits.contains(Agent::codex));
  EXPECT_EQ(read.credits.at(Agent::codex).currency, "");
  EXPECT_EQ(read.credits.at(Agent::codex).caption(), "13 credits");

  write();
  RunResult shown = show({"--json"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::optional<Snapshot> stored = SnapshotJson::decode(shown.out);
  ASSERT_TRUE(stored) << shown.out;
  EXPECT_EQ(stored->limits, read.limits);
  EXPECT_EQ(stored->credits, read.credits);
  EXPECT_NE(line().out.find("Codex 42%"), std::string::npos);
}

TEST_F(CodexContract, SecondaryWindowOfNoMinutesIsNoWindow) {
  standIn.setHeaders(accountHeaders(42, 0, "0"));
  exec("say hi");
  std::vector<std::string> reports = tokenCountLines(home->codexFolder());
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find(R"("window_minutes":0)"), std::string::npos) << reports.back();
  EXPECT_EQ(windows(home->read()), (std::vector<std::string>{"5h 42"}));
}

// Codex writes one limit family per report: after a turn on Spark, the newest rollout holds only
// Spark's windows, and the account's come from the rollout before it.
TEST_F(CodexContract, ModelsOwnReportKeepsTheAccountsWindowsOfAnEarlierRollout) {
  standIn.setHeaders(accountHeaders(42, 17));
  exec("first");
  standIn.setHeaders(sparkHeaders(61));
  exec("second");
  std::vector<std::string> reports = tokenCountLines(home->codexFolder());
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find(R"("limit_id":"codex_bengalfox")"), std::string::npos);
  EXPECT_EQ(reports.back().find(R"("limit_id":"codex")"), std::string::npos);

  Snapshot read = home->read();
  EXPECT_EQ(windows(read), (std::vector<std::string>{"5h 42", "5h · Spark 61", "Weekly 17"}));
  auto spark = std::find_if(read.limits.begin(), read.limits.end(),
                            [](const UsageLimit& l) { return l.isScoped(); });
  ASSERT_NE(spark, read.limits.end());
  EXPECT_EQ(spark->fullName, "GPT-5.3-Codex-Spark");
}

// A report that carries credits only (its windows null) is the newest word on credits and hides
// no window.
TEST_F(CodexContract, ReportWithoutWindowsHidesNothing) {
  standIn.setHeaders(joined(accountHeaders(42, 17), creditHeaders("12.50")));
  exec("first");
  standIn.setHeaders(creditHeaders("3"));
  exec("second");
  std::vector<std::string> reports = tokenCountLines(home->codexFolder());
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find(R"("primary":null,"secondary":null)"), std::string::npos);

  Snapshot read = home->read();
  EXPECT_EQ(windows(read), (std::vector<std::string>{"5h 42", "Weekly 17"}));
  EXPECT_EQ(read.credits.at(Agent::codex).caption(), "3 credits");
}

// The service refuses a turn once the limit is reached, with no figures: Codex ends the turn on
// "usage_limit_exceeded", and the window it was filling shows as reached, with the reason.
TEST_F(CodexContract, TurnEndedOnAReachedLimitShowsTheWindowReached) {
  standIn.setHeaders(accountHeaders(97, 40));
  exec("first");
  standIn.setHeaders({});
  standIn.reachLimit(true, inSeconds(3600));
  RunResult refused = home->exec("second");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE((refused.out + refused.err).find("usage limit"), std::string::npos) << refused.err;

  EXPECT_EQ(windows(home->read()),
            (std::vector<std::string>{"5h 100 (usage limit reached)", "Weekly 40"}));
  write();
  EXPECT_NE(show().out.find("usage limit reached"), std::string::npos) << show().out;
  EXPECT_NE(line().out.find("Codex 100%"), std::string::npos) << line().out;
  EXPECT_NE(line().out.find("usage limit reached"), std::string::npos) << line().out;
}

// CODEX_HOME moves Codex's whole folder; tidemark follows it as Codex does.
TEST_F(CodexContract, CodexHomeElsewhereIsReadWhereCodexWroteIt) {
  fs::path elsewhere = state / "codex-elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(home->codexFolder() / "config.toml", elsewhere / "config.toml");
  standIn.setHeaders(accountHeaders(42, 17));
  std::map<std::string, std::string> env = home->environment();
  env["CODEX_HOME"] = elsewhere.string();
  RunResult ran = testing::run(
      {codex.string(), "exec", "--skip-git-repo-check", "--cd", home->project().string(), "hi"},
      env);
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_FALSE(fs::exists(home->codexFolder() / "sessions"));

  std::vector<std::string> words = {"read",     "--home", home->home().string(),
                                    "--agents", "codex",  "--json"};
  RunResult read = home->tidemark(words, {{"CODEX_HOME", elsewhere.string()}});
  std::optional<Snapshot> snapshot = SnapshotJson::decode(read.out);
  ASSERT_TRUE(snapshot) << read.out << read.err;
  EXPECT_EQ(windows(*snapshot), (std::vector<std::string>{"5h 42", "Weekly 17"}));
  EXPECT_EQ(windows(home->read()), std::vector<std::string>{});
}

// The interactive Codex runs its turns in helper processes (an app-server daemon started from a
// copy of itself inside the home) that hold the rollout and outlive the session. The one
// conversation is the codex the user runs; once it ends, none is left.
TEST_F(CodexContract, InteractiveSessionIsOneConversationOfTheUsersCodex) {
  standIn.setHeaders(joined(accountHeaders(42, 17), creditHeaders("12.50")));
  expectTipOfTheDay();
  home->startInteractive();
  ASSERT_TRUE(home->submit("hello there", "Hello from the stand-in.")) << home->screen();
  // Codex's footer names the thread after its first message.
  ASSERT_TRUE(home->waitForScreen("· hello there")) << home->screen();
  const pid_t user = home->interactivePID();
  ASSERT_GT(user, 0);
  ASSERT_FALSE(home->helperPIDs().empty());

  Snapshot live = home->read();
  ASSERT_EQ(live.conversations.size(), 1u) << ::testing::PrintToString(live.conversations);
  EXPECT_EQ(live.conversations[0].pid, user);
  EXPECT_EQ(live.conversations[0].name, "hello there");
  EXPECT_EQ(live.conversations[0].project, "project");
  EXPECT_FALSE(live.conversations[0].isBusy);

  // Its /status says what tidemark reads.
  ASSERT_TRUE(home->submit("/status", "Session status")) << home->screen();
  EXPECT_NE(home->screen().find("58% left"), std::string::npos) << home->screen();
  EXPECT_NE(home->screen().find("13 credits"), std::string::npos) << home->screen();
  EXPECT_EQ(windows(live), (std::vector<std::string>{"5h 42", "Weekly 17"}));
  EXPECT_EQ(live.credits.at(Agent::codex).caption(), "13 credits");
  home->type({"Escape"});
  ASSERT_TRUE(home->waitForScreen("Ask Codex")) << home->screen();

  // A name the user gives the thread (/rename) names the conversation, as in Codex's footer.
  ASSERT_TRUE(home->submit("/rename", "Rename thread")) << home->screen();
  home->type({"C-u"});
  ASSERT_TRUE(home->submit("Tide probe", "· Tide probe")) << home->screen();
  Snapshot renamed = home->read();
  ASSERT_EQ(renamed.conversations.size(), 1u);
  EXPECT_EQ(renamed.conversations[0].name, "Tide probe");

  // The helpers are no conversations, and focus refuses them.
  for (pid_t helper : home->helperPIDs()) {
    RunResult focus = home->tidemark({"focus", "tidemark://focus?pid=" + std::to_string(helper)},
                                     {{"HOME", home->home().string()}});
    EXPECT_EQ(focus.status, 1) << helper;
    EXPECT_NE(focus.err.find("is not"), std::string::npos) << focus.err;
  }

  home->quitInteractive();
  ASSERT_FALSE(home->helperPIDs().empty()) << "Codex's helpers outlive the session";
  EXPECT_EQ(home->read().conversations, std::vector<Conversation>{});
}

// Two Codex homes, one project: the codex of one home is never paired with the rollouts of
// the other.
TEST_F(CodexContract, CodexOfAnotherHomeIsNoConversationOfThisOne) {
  expectTipOfTheDay();
  CodexHome other(codex, standIn, guard);
  standIn.setHeaders(accountHeaders(42, 17));
  // This home's rollout in the other home's project, today.
  std::map<std::string, std::string> env = home->environment();
  RunResult ran = testing::run(
      {codex.string(), "exec", "--skip-git-repo-check", "--cd", other.project().string(), "hi"},
      env);
  ASSERT_EQ(ran.status, 0) << ran.err;
  other.startInteractive();
  ASSERT_GT(other.interactivePID(), 0);

  EXPECT_EQ(home->read().conversations, std::vector<Conversation>{});
  ASSERT_TRUE(other.submit("hi", "Hello from the stand-in.")) << other.screen();
  Snapshot read = other.read();
  ASSERT_EQ(read.conversations.size(), 1u);
  EXPECT_EQ(read.conversations[0].pid, other.interactivePID());
  EXPECT_EQ(home->read().conversations, std::vector<Conversation>{});
}

// The line of Codex's app server that answers `method` (request id 2, after the handshake), or
// empty when none comes within a minute. Its standard input stays open until then: the server
// drops the requests still open when its input ends.
std::string appServerAnswer(const fs::path& codex, const std::map<std::string, std::string>& env,
                            const std::string& method) {
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (!env.contains(std::string(v.substr(0, v.find('='))))) variables.emplace_back(v);
  }
  for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = codex.string(), word = "app-server";
  char* argv[] = {program.data(), word.data(), nullptr};

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::string requests =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"tidemark-test","title":null,"version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":")" +
      method +
      R"(","params":null})"
      "\n";
  bool sent =
      write(in[1], requests.data(), requests.size()) == static_cast<ssize_t>(requests.size());
  std::string received, answer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sent && answer.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd wait = {out[0], POLLIN, 0};
    if (poll(&wait, 1, 200) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
    for (size_t end; answer.empty() && (end = received.find('\n')) != std::string::npos;) {
      std::string line = received.substr(0, end);
      received.erase(0, end + 1);
      if (line.find(R"("id":2)") != std::string::npos) answer = line;
    }
  }
  close(in[1]);
  close(out[0]);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return answer;
}

// What Codex's own account read ("account/rateLimits/read" of `codex app-server`) makes of a
// usage answer with a plan's spending cap and limit resets, held against tidemark's reading of
// the same answer. Codex decodes the answer strictly: one that it would refuse fails here first.
TEST_F(CodexContract, AccountAnswersSpendingCapAndLimitResetsReadAsCodexReadsThem) {
  CodexAccountStandIn account;
  const long long capReset = inSeconds(20 * 86400);
  const std::string usage =
      R"({"plan_type":"plus","rate_limit":{"allowed":true,"limit_reached":false,)"
      R"("primary_window":{"used_percent":30,"limit_window_seconds":18000,"reset_after_seconds":600,)"
      R"("reset_at":)" +
      std::to_string(inSeconds(600)) +
      R"(},"secondary_window":null},)"
      R"("spend_control":{"reached":true,"individual_limit":{"unit":"usd","limit":"50.00",)"
      R"("used":"12.50","remaining":"37.50","used_percent":25,"remaining_percent":75,)"
      R"("reset_after_seconds":1728000,"reset_at":)" +
      std::to_string(capReset) +
      "}},"
      R"("rate_limit_reset_credits":{"available_count":2}})";
  account.setUsage(usage);
  // A ChatGPT sign-in and the account host on loopback (a key before the file's first table).
  testing::writeFile(
      home->codexFolder() / "auth.json",
      R"({"auth_mode":"chatgpt","OPENAI_API_KEY":null,"tokens":{"id_token":")" +
          testing::tokenWithClaims(
              R"({"email":"me@example.com","exp":)" + std::to_string(inSeconds(86400)) +
              R"(,"https://api.openai.com/auth":{"chatgpt_plan_type":"plus",)"
              R"("chatgpt_account_id":"acct-1","chatgpt_user_id":"user-1"}})") +
          R"(","access_token":"standin-access","refresh_token":"standin-refresh",)"
          R"("account_id":"acct-1"},"last_refresh":")" +
          ISODate::format(dateFromSeconds(static_cast<double>(time(nullptr)))) + R"("})");
  std::ifstream settings(home->codexFolder() / "config.toml");
  std::string config((std::istreambuf_iterator<char>(settings)), {});
  testing::writeFile(home->codexFolder() / "config.toml",
                     "chatgpt_base_url = \"" + account.baseURL() + "\"\n" + config);

  std::string answer = appServerAnswer(codex, home->environment(), "account/rateLimits/read");
  ASSERT_NE(answer.find(R"("individualLimit":{"unit":"usd","limit":"50.00","used":"12.50",)"
                        R"("remainingPercent":75,"resetsAt":)" +
                        std::to_string(capReset) + "}"),
            std::string::npos)
      << answer << "\nrequests: " << account.requests().size();
  EXPECT_NE(answer.find(R"("spendControlReached":true)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("rateLimitResetCredits":{"availableCount":2)"), std::string::npos)
      << answer;

  Reading reading = AccountUsage::codexReading(usage);
  auto cap = std::ranges::find(reading.limits, std::string("Spending cap"), &UsageLimit::title);
  ASSERT_NE(cap, reading.limits.end());
  EXPECT_EQ(cap->reachedReason, "spending cap reached");
  EXPECT_EQ(cap->resetsAt, dateFromSeconds(static_cast<double>(capReset)));
  ASSERT_TRUE(reading.credits);
  EXPECT_EQ(reading.credits->limitResets, 2);
  EXPECT_EQ(reading.credits->caption(), "2 limit resets");
}

}  // namespace
}  // namespace tidemark
