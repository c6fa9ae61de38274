// tidemark status: the status pages of the agents' vendors, fetched at once; with --watch, one
// line per change of a service's state.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <thread>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/daemon/StatusCache.hpp"
#include "apps/tidemark/daemon/StatusPages.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/fetch/StatusFetch.hpp"
#include "kit/http/BaseAddress.hpp"
#include "kit/status/ServiceStatusJson.hpp"
#include "kit/status/StatusDocument.hpp"
#include "kit/status/StatusReader.hpp"
#include "kit/status/StatusWatch.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

std::string problemLine(Agent agent, const StatusOutcome& o) {
  std::string line = std::string(title(agent)) + ": " + *o.problem;
  if (o.error) line += " (" + *o.error + ")";
  return line;
}

// "Codex: Partial outage (Elevated errors on the API)".
std::string levelLine(Agent agent, const ServiceStatus& status) {
  std::string line = std::string(title(agent)) + ": " + std::string(tidemark::title(status.level));
  if (auto detail = status.detail()) line += " (" + Text::printable(*detail) + ")";
  return line;
}

void printText(Agent agent, const ServiceStatus& status) {
  std::cout << levelLine(agent, status) << "\n";
  for (const Incident& incident : status.incidents) {
    std::cout << "  " << Text::printable(incident.name);
    if (incident.url) std::cout << "  " << Text::printable(*incident.url);
    std::cout << "\n";
  }
}

void printJson(const std::vector<Agent>& agents, const std::map<Agent, StatusOutcome>& outcomes) {
  JsonWriter out;
  out.beginObject();
  for (Agent agent : agents) {
    const StatusOutcome& o = outcomes.at(agent);
    out.key(rawValue(agent)).beginObject();
    if (o.status) {
      out.key("status");
      ServiceStatusJson::write(*o.status, out);
      out.key("unchanged").boolean(o.unchanged);
    } else {
      out.key("problem").string(*o.problem);
    }
    out.endObject();
  }
  out.endObject();
  std::cout << out.text() << "\n";
}

int report(const std::vector<Agent>& agents, const std::map<Agent, StatusOutcome>& outcomes,
           bool json) {
  if (json) printJson(agents, outcomes);
  bool allRead = true;
  for (Agent agent : agents) {
    const StatusOutcome& o = outcomes.at(agent);
    if (o.status && !json) printText(agent, *o.status);
    if (!o.status) {
      allRead = false;
      std::cerr << "tidemark status: " << problemLine(agent, o) << "\n";
    }
  }
  return allRead ? ok : failure;
}

// Prints each agent as its page answers (the JSON document once all have).
int showOnce(const std::vector<Agent>& agents, bool json) {
  Http::Session session;
  if (json) return report(agents, fetchStatuses(agents, session, StatusCache::standard()), json);
  bool allRead = true;
  fetchStatuses(agents, session, StatusCache::standard(), [&](Agent agent, const StatusOutcome& o) {
    if (!o.status) {
      allRead = false;
      std::cerr << "tidemark status: " << problemLine(agent, o) << "\n";
      return;
    }
    printText(agent, *o.status);
    std::cout.flush();
  });
  return allRead ? ok : failure;
}

// Takes SIGTERM, SIGINT and SIGHUP for the watch on a thread of its own: the first one closes
// the session, so that answers on their way end at once and no further request goes out. The
// signals are blocked in every thread made after this value (the session's among them).
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals_, signal);
    pthread_sigmask(SIG_BLOCK, &signals_, &saved_);
  }
  ~StopSignals() {
    finish();
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void closeOnSignal(Http::Session& session) {
    listener_ = std::thread([this, &session] {
      int signal = 0;
      while (sigwait(&signals_, &signal) != 0) {
      }
      if (finished_) return;
      received_ = signal;
      session.close();
    });
  }
  // Ends the thread that waits for the signals; before the session goes away.
  void finish() {
    if (!listener_.joinable()) return;
    finished_ = true;
    pthread_kill(listener_.native_handle(), SIGTERM);
    listener_.join();
  }
  // The signal that came, or 0.
  int received() const { return received_; }

  // Ends the process by the signal that came, as if nothing had caught it.
  [[noreturn]] void endBySignal() {
    int signal = received_;
    std::cout.flush();
    std::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    std::_Exit(128 + signal);
  }

 private:
  sigset_t signals_, saved_;
  std::thread listener_;
  std::atomic<bool> finished_ = false;
  std::atomic<int> received_ = 0;
};

// Sleeps `seconds`, waking early when a stop signal came.
void pause(double seconds, const StopSignals& stop) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stop.received() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The time of day a watch's line is stamped with: "14:05:09", local.
std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string transitionLine(Agent agent, const StatusWatch::Transition& t) {
  if (auto* down = std::get_if<StatusWatch::WentDown>(&t))
    return std::string(title(agent)) + ": went down (" + std::string(tidemark::title(down->level)) +
           ")";
  return std::string(title(agent)) + ": came back";
}

int watch(const std::vector<Agent>& agents, double interval, std::optional<int64_t> readings) {
  StopSignals stop;
  Http::Session session;
  stop.closeOnSignal(session);
  StatusCache cache = StatusCache::standard();
  std::map<Agent, StatusWatch> watches;
  std::map<Agent, std::optional<std::string>> lastProblem;
  for (int64_t round = 0; !stop.received() && (!readings || round < *readings); ++round) {
    if (round > 0) pause(interval, stop);
    if (stop.received()) break;
    auto outcomes = fetchStatuses(agents, session, cache);
    // Answers cut short by a stop signal are no readings.
    if (stop.received()) break;
    for (Agent agent : agents) {
      const StatusOutcome& o = outcomes.at(agent);
      // A failed reading leaves the watch as it is; its problem is told once, when it starts.
      if (!o.status) {
        if (lastProblem[agent] != o.problem)
          std::cerr << stamp() << "  " << problemLine(agent, o) << "\n";
        lastProblem[agent] = o.problem;
        continue;
      }
      lastProblem[agent].reset();
      // The first reading is told once as it is; after that, only the changes.
      bool first = !watches.contains(agent);
      auto transition = watches[agent].record(o.status->level);
      if (first)
        std::cout << stamp() << "  " << levelLine(agent, *o.status) << std::endl;
      else if (transition)
        std::cout << stamp() << "  " << transitionLine(agent, *transition) << std::endl;
    }
  }
  if (stop.received()) stop.endBySignal();
  stop.finish();
  return ok;
}

std::optional<double> positiveNumber(const std::string& text) {
  auto n = Text::numberFromText(text);
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

// The statuses the daemon last wrote to status.json, without asking any page.
int showCached(const Args& args, const std::vector<Agent>& agents) {
  auto store = storeFor(args);
  if (!store) return failure;
  const auto folder = store->url().parent_path();
  auto document = StatusDocument::read(folder);
  if (!document)
    return fail("tidemark status: no status.json in " + folder.string() +
                " (the daemon writes it: tidemark daemon, or tidemark install --now)");
  std::map<Agent, StatusOutcome> outcomes;
  for (Agent agent : agents) {
    auto it = document->statuses.find(agent);
    if (it != document->statuses.end())
      outcomes[agent].status = it->second;
    else
      outcomes[agent].problem = "no status in " + (folder / StatusDocument::fileName).string();
  }
  return report(agents, outcomes, args.has("--json"));
}

int run(const Args& args) {
  auto agents = agentsFrom(args, "tidemark status");
  if (!agents) return usage;
  bool watching = args.has("--watch");
  if (args.has("--cached") && watching)
    return usageError("tidemark status: --cached does not go with --watch");
  if (args.has("--dir") && !args.has("--cached"))
    return usageError("tidemark status: --dir goes with --cached");
  if (args.has("--cached")) return showCached(args, *agents);
  if (!watching && (args.has("--interval") || args.has("--readings")))
    return usageError("tidemark status: --interval and --readings go with --watch");
  if (watching && args.has("--json"))
    return usageError("tidemark status: --json does not go with --watch");
  double interval = 120;
  if (auto text = args.value("--interval")) {
    auto n = positiveNumber(*text);
    if (!n) return usageError("tidemark status: --interval needs a number of seconds above 0");
    interval = *n;
  }
  std::optional<int64_t> readings;
  if (auto text = args.value("--readings")) {
    auto n = positiveNumber(*text);
    // (checked against 2^63 first: a double past int64_t has no defined conversion)
    if (!n || *n >= 0x1p63 || *n != static_cast<double>(static_cast<int64_t>(*n)))
      return usageError("tidemark status: --readings needs a whole number above 0");
    readings = static_cast<int64_t>(*n);
  }
  std::vector<const BaseAddress*> settings;
  for (Agent agent : *agents) settings.push_back(&statusBase(agent));
  if (auto problems = problemsOf(settings); !problems.empty()) {
    for (const auto& p : problems) std::cerr << "tidemark status: " << p << "\n";
    return failure;
  }
  if (watching) return watch(*agents, interval, readings);
  return showOnce(*agents, args.has("--json"));
}

}  // namespace

const Command& statusCommand() {
  static const Command command{
      "status",
      "[--agents LIST] [--json] [--watch [--interval SECONDS] [--readings N]] | [--cached [--dir "
      "DIR]]",
      "Fetches the vendors' status pages: each agent's service level.\n"
      "The pages are fetched at once; per agent it prints the level, what is wrong and the\n"
      "open incidents with their links. The last status and its entity tag are kept in\n"
      "$XDG_CACHE_HOME/tidemark (~/.cache/tidemark), so an unchanged page is not sent again.\n"
      "Exits 1 when a page could not be read.\n"
      "With --watch, reads the pages again and again and prints one line per change, such as\n"
      "\"Codex: went down (Partial outage)\" and \"Codex: came back\", once two readings in a\n"
      "row agree. The status sites are settings: TIDEMARK_STATUS_CLAUDE, TIDEMARK_STATUS_CODEX,\n"
      "TIDEMARK_STATUS_CURSOR, TIDEMARK_STATUS_COPILOT (https addresses).\n"
      "With --cached, asks no page: prints what the daemon last wrote to status.json in the\n"
      "shared folder.",
      {agentsOption(),
       {"--json", "", "print the statuses as JSON (the kept one, marked unchanged, on a 304)"},
       {"--watch", "", "keep reading and print each change of a service's state"},
       {"--interval", "SECONDS", "time between readings with --watch (default 120)"},
       {"--readings", "N", "stop after N readings (default: until interrupted)"},
       {"--cached", "", "the statuses the daemon last read (status.json), without fetching"},
       dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
