#include "apps/tidemark/daemon/Daemon.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "apps/cli/Cli.hpp"
#include "apps/tidemark/daemon/AgentSources.hpp"
#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/daemon/DaemonLog.hpp"
#include "apps/tidemark/daemon/DaemonSignals.hpp"
#include "apps/tidemark/daemon/DesktopPresence.hpp"
#include "apps/tidemark/daemon/StatusPages.hpp"
#include "kit/companion/AccountHome.hpp"
#include "kit/companion/AccountLayer.hpp"
#include "kit/companion/AlertStateJson.hpp"
#include "kit/companion/DaemonLock.hpp"
#include "kit/companion/DaemonState.hpp"
#include "kit/companion/History.hpp"
#include "kit/companion/Pass.hpp"
#include "kit/companion/RemoteHost.hpp"
#include "kit/companion/RemoteMerge.hpp"
#include "kit/companion/Schedule.hpp"
#include "kit/companion/Settings.hpp"
#include "kit/companion/SyncedFolder.hpp"
#include "kit/desktop/FileWatch.hpp"
#include "kit/desktop/ProcessWatch.hpp"
#include "kit/desktop/ServiceManager.hpp"
#include "kit/fetch/AccountFetch.hpp"
#include "kit/status/StatusDocument.hpp"
#include "kit/status/StatusWatch.hpp"
#include "kit/store/PrivateFolder.hpp"
#include "kit/store/SnapshotStore.hpp"

namespace tidemark::cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto quietTime = 2s;     // at most one local pass per 2 seconds
constexpr auto minuteQuiet = 60s;  // at least one local pass per minute
// While the files come by inotify and the agents' processes are followed, what an idle pass
// could still find (a conversation grown old, a process started that wrote nothing yet) waits
// this long at most.
constexpr auto followedQuiet = 240s;
constexpr auto statusInterval = 120s;  // the status pages
// An unchanged status page is written again (its check time) only this often, seldom enough
// that an idle hour writes little.
constexpr auto rewriteAfter = 480s;
// The widget and the panels call a snapshot stale after 10 minutes: an unchanged one is written
// again at the last publish (each local or status pass makes one) before it would be 9 minutes
// old.
constexpr auto freshFor = 540s;
constexpr const char* chartFile = "chart.png";  // where the tray's Chart draws the week

// The signals, taken by a thread of their own: a stop closes the session at once, so a pass
// waiting for answers ends within moments; every signal wakes the loop through a pipe.
class Signals {
 public:
  Signals() : set_(daemonSignals()) {
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~Signals() {
    if (listener_.joinable()) {
      finished_ = true;
      pthread_kill(listener_.native_handle(), SIGUSR1);
      listener_.join();
    }
    for (int fd : pipe_)
      if (fd >= 0) close(fd);
  }
  void listen(Http::Session& session) {
    listener_ = std::thread([this, &session] {
      while (!finished_) {
        int signal = 0;
        if (sigwait(&set_, &signal) != 0 || finished_) continue;
        if (signal == SIGTERM || signal == SIGINT) {
          stop = true;
          session.close();
        } else if (signal == SIGHUP) {
          reload = true;
        } else if (signal == SIGUSR1) {
          refresh = true;
        }
        char byte = 1;
        [[maybe_unused]] auto n = write(pipe_[1], &byte, 1);
      }
    });
  }
  int fd() const { return pipe_[0]; }
  void drain() {
    char buffer[64];
    while (read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
  }

  std::atomic<bool> stop = false, reload = false, refresh = false;

 private:
  sigset_t set_;
  int pipe_[2] = {-1, -1};
  std::thread listener_;
  std::atomic<bool> finished_ = false;
};

bool contains(const std::vector<Agent>& agents, Agent agent) {
  return std::find(agents.begin(), agents.end(), agent) != agents.end();
}

// What the local passes follow: the sources the readers declare in every home of every layer,
// and the settings file.
std::vector<FileWatch::Target> watchTargets(const std::vector<AccountLayer>& layers,
                                            const fs::path& home, const fs::path& settings,
                                            Date now) {
  std::vector<FileWatch::Target> targets{{settings.parent_path()}};
  for (auto& target : agentWatchTargets(layers, home, now)) targets.push_back(std::move(target));
  return targets;
}

// The snapshot without its reading time and its hosts' answer times (a keep-alive each minute
// is no change): what decides whether it is worth writing again.
bool sameContent(Snapshot a, Snapshot b) {
  a.readAt = b.readAt;
  for (auto* s : {&a, &b})
    for (auto& [name, host] : s->hosts) host.answeredAt.reset();
  return a == b;
}

// Which file a path names and how it was last written: a document another writer replaced
// (atomically, so a new file) differs.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};

  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

std::optional<FileIdentity> identityOf(const fs::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_mtim};
}

std::map<Agent, std::vector<UsageLimit>> accountWindows(const Pass& pass) {
  std::map<Agent, std::vector<UsageLimit>> out;
  for (const auto& [agent, account] : pass.accounts()) out[agent] = account.windows;
  return out;
}

// What a pass freed goes back to the system: an idle daemon's memory is what it keeps, not the
// most a pass once needed (a large tail read afresh, the rows of Cursor's copy).
void giveBackFreedMemory() {
  malloc_trim(0);
}

// The sample (`tidemark sample`) is a preview, never a reading: nothing of it is taken.
bool isSample(const Snapshot& document) {
  return document == Snapshot::sample(document.readAt);
}

class Daemon {
 public:
  Daemon(const DaemonOptions& o, Signals& signals)
      : options_(o),
        store_(o.folder),
        history_(o.folder),
        signals_(&signals),
        // The tray's "Refresh now" is the same request as SIGUSR1 from anyone else.
        desktop_([](const std::string& line) { DaemonLog::warning(line); },
                 [] { kill(getpid(), SIGUSR1); }, o.folder, o.folder / chartFile) {}

  int run();

 private:
  void loadSettings(bool told);
  // The layers of the settings' homes; a layer whose homes stay keeps what it knows.
  void arrangeLayers();
  // A layer for `homes` that nothing has read yet, with what daemon.json kept of their accounts.
  AccountLayer newLayer(bool first, const std::map<Agent, AccountHome>& homes) const;
  bool accountsDue(Date now) const;
  Pass& firstLayer() { return layers_.front().pass; }
  void localPass(Date now);
  // Takes the paths the watch reports as changed.
  void noticed(const std::set<fs::path>& paths);
  void accountPass(Date now, bool explicitRefresh);
  void statusPass(Date now);
  void takeReplacedDocument(Date now);
  void publish(Date now, const char* why, bool force = false);
  // Where each pass's previous and new snapshot and statuses are handed on (the statuses' watches
  // in statusWatches_): the notification decisions and the tray take them from here and keep
  // what they notified in state_.notified, which daemon.json keeps across restarts.
  void handOn(const std::optional<Snapshot>& before, const Snapshot& after,
              const std::map<Agent, ServiceStatus>& statusesBefore,
              const std::map<Agent, ServiceStatus>& statusesAfter);
  std::chrono::milliseconds timeout(Clock::time_point now) const;
  // The longest wait between local passes.
  Clock::duration longestQuiet() const;
  // Whether a file written at `written` would be 9 minutes old before the next publish.
  bool staleBeforeNextPublish(Clock::time_point written) const;
  void takeEarlierRun();
  void saveState();
  // Follows the hosts of the settings, each through `link_` (a changed link connects them again).
  void followHosts();
  // Takes what the hosts sent and connects those whose wait is over; true when a new reading
  // came or a host's problem changed.
  bool takeRemoteInput();
  // This machine's own reading into [remote] publish, when it changed.
  void publishToFolder(const Snapshot& reading);

  DaemonOptions options_;
  SnapshotStore store_;
  History history_;
  Settings settings_;
  std::vector<AccountLayer> layers_;  // never empty once the settings are read
  DaemonState state_;
  FileWatch watch_;
  ProcessWatch processes_;  // the processes of the document's conversations
  Http::Session session_;
  std::map<Agent, StatusWatch> statusWatches_;
  std::map<Agent, ServiceStatus> statuses_, statusesHandedOn_;
  std::optional<Snapshot> written_;
  std::optional<FileIdentity> writtenFile_;  // snapshot.json as this daemon last wrote it
  Date lastLocalAt_{};                       // when the last local pass read the files
  Clock::time_point lastLocal_{}, lastWrite_{}, lastStatus_{}, lastStatusWrite_{};
  std::optional<std::string> savedProblem_;
  std::optional<DaemonState::Desktop> savedDesktop_;
  std::string savedNotified_;
  bool changePending_ = false;
  Signals* signals_;
  AlertState notified_;  // what the notifications told, kept in state_.notified
  DesktopPresence desktop_;
  RemoteHost::Link link_;
  std::vector<std::unique_ptr<RemoteHost>> remotes_;
  std::optional<Snapshot> published_;  // what this machine last wrote to the synced folder
  Clock::time_point publishedAt_{};
  std::string machineId_ = SyncedFolder::machineId();
};

void Daemon::loadSettings(bool told) {
  Settings fresh = Settings::read(options_.settings);
  for (const auto& problem : fresh.problems) DaemonLog::warning(problem + " (skipped)");
  if (told || fresh != settings_)
    DaemonLog::notice("settings read from " + options_.settings.string());
  settings_ = fresh;
  arrangeLayers();
  followHosts();
}

AccountLayer Daemon::newLayer(bool first, const std::map<Agent, AccountHome>& homes) const {
  AccountLayer layer{Pass({}, options_.home), Schedule(), homes, first};
  if (first) {
    layer.schedule.setPlans(state_.accounts);
    return layer;
  }
  // What the run before knew of these homes' accounts.
  std::map<Agent, Schedule::Plan> plans;
  std::map<Agent, AccountStatus> statuses;
  std::vector<Agent> agents;
  for (const auto& [agent, home] : homes) {
    agents.push_back(agent);
    auto saved = state_.homes.find(home.folder);
    if (saved == state_.homes.end()) continue;
    if (auto p = saved->second.accounts.find(agent); p != saved->second.accounts.end())
      plans[agent] = p->second;
    if (auto s = saved->second.statuses.find(agent); s != saved->second.statuses.end())
      statuses[agent] = s->second;
  }
  layer.schedule.setPlans(plans);
  layer.pass.setAgents(agents);
  layer.pass.takeStatuses(statuses);
  return layer;
}

void Daemon::arrangeLayers() {
  auto ranks = AccountLayers::homeRanks(settings_.agents, settings_.accounts, options_.home);
  std::vector<AccountLayer> layers;
  for (size_t i = 0; i < ranks.size(); ++i) {
    // The first rank is always the same pass, whose agents follow the settings; a further one
    // stays while it reads the same homes.
    auto kept = std::find_if(layers_.begin(), layers_.end(), [&](const AccountLayer& l) {
      return i == 0 ? l.first : !l.first && l.homes == ranks[i];
    });
    layers.push_back(kept != layers_.end() ? std::move(*kept) : newLayer(i == 0, ranks[i]));
    AccountLayer& layer = layers.back();
    layer.assign(ranks[i], settings_.agents, options_.home);
    layer.schedule.setInterval(settings_.accountInterval);
  }
  layers_ = std::move(layers);
}

bool Daemon::accountsDue(Date now) const {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (!layers_[i]
             .schedule.due(AccountLayers::askedIn(layers_, i), now, accountWindows(layers_[i].pass))
             .empty())
      return true;
  return false;
}

void Daemon::followHosts() {
  RemoteHost::Link link{.ssh = settings_.ssh,
                        .controlFolder = link_.controlFolder,
                        .identities = settings_.identities};
  if (!settings_.hosts.empty() && link.controlFolder.empty()) {
    // The control sockets live in memory, in a folder only this user can enter.
    if (auto folder = PrivateFolder::first(PrivateFolder::runtimeFirst()))
      link.controlFolder = *folder;
    else
      DaemonLog::warning(
          "no private folder for the SSH control sockets: the hosts are not followed");
  }
  if (link != link_)
    for (auto& host : remotes_) host->disconnect();
  link_ = link;
  std::vector<std::unique_ptr<RemoteHost>> kept;
  for (const auto& name :
       link_.controlFolder.empty() ? std::vector<std::string>{} : settings_.hosts) {
    auto known = std::find_if(remotes_.begin(), remotes_.end(),
                              [&](const auto& host) { return host && host->name() == name; });
    kept.push_back(known != remotes_.end() ? std::move(*known)
                                           : std::make_unique<RemoteHost>(name));
  }
  remotes_ = std::move(kept);
  for (auto& host : remotes_) host->connectIfDue(link_, Clock::now());
}

bool Daemon::staleBeforeNextPublish(Clock::time_point written) const {
  auto nextPublishWithin = std::min<Clock::duration>(longestQuiet(), statusInterval);
  return Clock::now() - written + nextPublishWithin >= freshFor;
}

// The other machines date this machine's file by its time ("not published lately" after 10
// minutes): an unchanged reading is written again as seldom as the snapshot is.
void Daemon::publishToFolder(const Snapshot& reading) {
  static_assert(freshFor < SyncedFolder::staleAfter);
  if (settings_.publish.empty() ||
      (published_ && sameContent(reading, *published_) && !staleBeforeNextPublish(publishedAt_)))
    return;
  if (auto error = SyncedFolder::publish(settings_.publish, reading, machineId_,
                                         SyncedFolder::machineName())) {
    DaemonLog::warning("cannot publish to " + settings_.publish.string() + ": " + error.message());
  } else {
    published_ = reading;
    publishedAt_ = Clock::now();
  }
}

bool Daemon::takeRemoteInput() {
  bool changed = false;
  auto clock = Clock::now();
  Date now = currentDate();
  for (auto& host : remotes_) {
    HostState before = host->state();
    if (host->takeInput(clock, now)) changed = true;
    host->endIfSilent(clock);
    host->connectIfDue(link_, clock);
    HostState after = host->state();
    if (after.problem != before.problem) {
      changed = true;
      if (after.problem)
        DaemonLog::warning(host->name() + ": " + *after.problem);
      else
        DaemonLog::notice(host->name() + " answers");
    }
  }
  return changed;
}

void Daemon::localPass(Date now) {
  std::set<int64_t> pids;
  for (AccountLayer& layer : layers_) {
    layer.pass.readLocal(now);
    for (const Conversation& c : layer.pass.local().conversations) pids.insert(c.pid);
  }
  processes_.follow(pids);
  lastLocalAt_ = now;
  lastLocal_ = Clock::now();
  changePending_ = false;
  // A folder that has just appeared may have been written before it was watched: the settings
  // folder created with its file at once, an agent's folder with its first files.
  auto targets = watchTargets(layers_, options_.home, options_.settings, now);
  if (!settings_.gather.empty()) targets.push_back({settings_.gather});
  auto appeared = watch_.arm(targets);
  noticed(appeared);
  if (appeared.contains(options_.settings.parent_path())) {
    signals_->reload = true;
    changePending_ = true;  // the loop comes round soon to read them
  }
}

void Daemon::noticed(const std::set<fs::path>& paths) {
  for (const auto& path : paths) {
    if (path == options_.settings) signals_->reload = true;
    for (AccountLayer& layer : layers_)
      for (Agent agent : layer.pass.agents())
        if (path == layer.signInFile(agent, options_.home)) layer.schedule.signInChanged(agent);
    if (path != options_.settings && path != options_.settings.parent_path()) changePending_ = true;
  }
}

void Daemon::accountPass(Date now, bool explicitRefresh) {
  for (size_t i = 0; i < layers_.size() && !signals_->stop; ++i) {
    AccountLayer& layer = layers_[i];
    auto due = layer.schedule.due(AccountLayers::askedIn(layers_, i), now,
                                  accountWindows(layer.pass), explicitRefresh);
    if (due.empty()) continue;
    // Cursor's sign-in comes from the local pass's copy of its database; when the database has
    // changed since, a local pass copies it once for both rather than the ask copying it again
    // (unless one has just run: then there is no copy to be had, Cursor being absent, say).
    if (contains(due, Agent::cursor) && !layer.pass.cursorSignIn() &&
        Clock::now() - lastLocal_ >= quietTime)
      localPass(now);
    auto fetched = fetchAccounts(due, options_.home, now, session_, layer.pass.cursorSignIn(),
                                 layer.pass.folders());
    if (signals_->stop) return;  // answers cut short by the stop are no answers
    layer.pass.takeAccounts(fetched, now);
    for (const auto& [agent, result] : fetched) {
      layer.schedule.asked(agent, result, now);
      if (result || std::holds_alternative<AccountUsage::NotInstalled>(result.error())) continue;
      std::string which =
          layer.first ? ""
                      : " (" + shownFolder(layer.folder(agent, options_.home), options_.home) + ")";
      DaemonLog::warning(std::string(title(agent)) + " account" + which + ": " +
                         AccountUsage::description(result.error()));
    }
  }
}

void Daemon::statusPass(Date now) {
  lastStatus_ = Clock::now();
  auto outcomes = fetchStatuses(settings_.agents, session_, StatusCache::standard());
  if (signals_->stop) return;
  bool changed = false;
  for (const auto& [agent, outcome] : outcomes) {
    if (!outcome.status) {
      DaemonLog::warning(std::string(title(agent)) + " status page: " + *outcome.problem);
      continue;
    }
    statusWatches_[agent].record(outcome.status->level);
    // An unchanged page (its check time aside) is written again only now and then.
    auto known = statuses_.find(agent);
    ServiceStatus checkedAgain = *outcome.status;
    if (known != statuses_.end()) checkedAgain.checkedAt = known->second.checkedAt;
    changed = changed || known == statuses_.end() || !(checkedAgain == known->second);
    statuses_[agent] = *outcome.status;
  }
  if (statuses_.empty() || (!changed && Clock::now() - lastStatusWrite_ < rewriteAfter)) return;
  lastStatusWrite_ = Clock::now();
  if (auto error = StatusDocument{.written = now, .statuses = statuses_}.write(options_.folder))
    DaemonLog::warning("cannot write status.json: " + error.message());
}

void Daemon::handOn(const std::optional<Snapshot>&, const Snapshot& after,
                    const std::map<Agent, ServiceStatus>&,
                    const std::map<Agent, ServiceStatus>& statuses) {
  // A service counts once its watch agrees on a state; its latest reading gives the words.
  std::map<Agent, ServiceState> services;
  for (const auto& [agent, watch] : statusWatches_) {
    if (!watch.hasRead()) continue;
    auto status = statuses.find(agent);
    services[agent] = {
        .isDown = watch.isFailing(),
        .status = status == statuses.end() ? std::nullopt : std::optional(status->second)};
  }
  notified_ = desktop_.update(
      notified_, after, services,
      {.notify = settings_.notify, .notifyAt = settings_.notifyAt, .tray = settings_.tray},
      after.readAt);
  state_.notified = AlertStateJson::encode(notified_);
}

// A snapshot.json that another writer replaced (a refresh without the daemon, the daemon before
// a restart, the sample) is the base of this pass: its later account readings are taken, and
// when it was read after this daemon's last local pass the files are read again, so no older
// window or conversation is written back over it.
void Daemon::takeReplacedDocument(Date now) {
  auto file = identityOf(store_.url());
  if (!file || file == writtenFile_) return;
  writtenFile_ = file;
  auto document = store_.read();
  if (!document) return;
  DaemonLog::debug("snapshot.json was replaced by another writer: taken as the base");
  if (!isSample(*document)) firstLayer().takeAccountsOf(*document);
  written_ = document;
  if (document->readAt > lastLocalAt_) localPass(now);
}

void Daemon::publish(Date now, const char* why, bool force) {
  takeReplacedDocument(now);
  // Only what this daemon reads: agents it does not read are left out of its document.
  Snapshot snapshot = AccountLayers::combined(layers_, options_.home, now);
  publishToFolder(snapshot);
  std::vector<RemoteMerge::Remote> remotes;
  for (const auto& host : remotes_)
    remotes.push_back({host->name(), host->state(), host->reading()});
  if (!settings_.gather.empty())
    for (auto& gathered : SyncedFolder::gather(settings_.gather, machineId_, now))
      remotes.push_back(std::move(gathered));
  if (!remotes.empty()) snapshot = RemoteMerge::merged(std::move(snapshot), remotes);
  auto before = written_;
  bool changed = !written_ || !sameContent(snapshot, *written_);
  // An explicit refresh always writes: `tidemark refresh` waits for that document.
  // An unchanged one only keeps its reading time fresh, as seldom as that allows.
  if (changed || force || staleBeforeNextPublish(lastWrite_)) {
    if (auto error = store_.write(snapshot)) {
      state_.problem = "cannot write " + store_.url().string() + ": " + error.message();
      DaemonLog::warning(*state_.problem);
    } else {
      written_ = snapshot;
      writtenFile_ = identityOf(store_.url());
      lastWrite_ = Clock::now();
      state_.problem.reset();
    }
  }
  if (auto error = history_.record(snapshot.limits, now))
    DaemonLog::warning("cannot add to " + history_.file().string() + ": " + error.message());
  if (auto error = history_.trimIfDue(now))
    DaemonLog::warning("cannot trim " + history_.file().string() + ": " + error.message());
  handOn(before, snapshot, statusesHandedOn_, statuses_);
  statusesHandedOn_ = statuses_;
  state_.desktop = desktop_.found();
  state_.lastPass = now;
  // Only a pass that changed something is logged: an idle hour adds nothing to the journal.
  if (changed || force)
    DaemonLog::debug(std::string("pass (") + why + "): " + std::to_string(snapshot.limits.size()) +
                     " windows, " + std::to_string(snapshot.conversations.size()) +
                     " conversations" + (changed ? ", written" : ", unchanged"));
}

// What the run before this one knew of the accounts stays until they are asked again: the
// readings of the document it wrote and the statuses of its state. A sign-in that changed while
// no daemon ran is asked at once rather than after the wait the state kept.
void Daemon::takeEarlierRun() {
  if (auto stored = store_.read(); stored && !isSample(*stored))
    firstLayer().takeAccountsOf(*stored);
  firstLayer().takeStatuses(state_.statuses);
  for (AccountLayer& layer : layers_) {
    for (const auto& [agent, plan] : layer.schedule.plans()) {
      if (!plan.waitsForSignIn || !plan.lastAsk) continue;
      auto signIn = identityOf(layer.signInFile(agent, options_.home));
      if (signIn && dateFromSeconds(signIn->modified.tv_sec + signIn->modified.tv_nsec * 1e-9) >
                        *plan.lastAsk)
        layer.schedule.signInChanged(agent);
    }
  }
}

void Daemon::saveState() {
  savedProblem_ = state_.problem;
  savedNotified_ = state_.notified;
  savedDesktop_ = state_.desktop;
  state_.accounts = layers_.front().schedule.plans();
  state_.statuses.clear();
  state_.homes.clear();
  for (const AccountLayer& layer : layers_) {
    for (const auto& [agent, account] : layer.pass.accounts()) {
      if (!account.status.fetchedAt) continue;
      if (layer.first)
        state_.statuses[agent] = account.status;
      else
        state_.homes[layer.folder(agent, options_.home)].statuses[agent] = account.status;
    }
    if (layer.first) continue;
    for (const auto& [agent, plan] : layer.schedule.plans())
      state_.homes[layer.folder(agent, options_.home)].accounts[agent] = plan;
  }
  if (auto error = state_.write(options_.folder))
    DaemonLog::warning("cannot write daemon.json: " + error.message());
}

Clock::duration Daemon::longestQuiet() const {
  return watch_.fd() >= 0 && processes_.fd() >= 0 ? followedQuiet : minuteQuiet;
}

std::chrono::milliseconds Daemon::timeout(Clock::time_point now) const {
  Clock::time_point wake = lastLocal_ + longestQuiet();
  if (changePending_) wake = std::min(wake, lastLocal_ + quietTime);
  wake = std::min(wake, lastStatus_ + statusInterval);
  Date today = currentDate();
  for (size_t i = 0; i < layers_.size(); ++i) {
    auto asked = AccountLayers::askedIn(layers_, i);
    if (asked.empty()) continue;
    if (auto next = layers_[i].schedule.nextDue(asked, accountWindows(layers_[i].pass), today)) {
      auto in = std::chrono::duration_cast<Clock::duration>(*next - today);
      wake = std::min(wake, now + std::max<Clock::duration>(in, Clock::duration(0)));
    } else {
      wake = now;
    }
  }
  if (auto look = watch_.nextLook()) wake = std::min(wake, *look);
  for (const auto& host : remotes_) wake = std::min(wake, host->nextEvent());
  if (auto watchdog = ServiceManager::watchdogInterval()) wake = std::min(wake, now + *watchdog);
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
  return std::clamp(ms, std::chrono::milliseconds(0), std::chrono::milliseconds(60000));
}

int Daemon::run() {
  Signals& signals = *signals_;
  signals.listen(session_);
  state_ = DaemonState::read(options_.folder);
  // A state from before notifications, or a damaged one, tells everything due once more.
  notified_ = AlertStateJson::decode(state_.notified).value_or(AlertState{});
  loadSettings(false);
  takeEarlierRun();
  if (auto why = watch_.looksBecause())
    DaemonLog::warning("no inotify instance (" + *why +
                       "): changes to the agents' files and the "
                       "settings are noticed late, by a look every 2 seconds");

  Date now = currentDate();
  localPass(now);
  accountPass(now, false);
  if (!signals.stop) statusPass(now);
  if (!signals.stop) {
    publish(now, "start");
    saveState();
    giveBackFreedMemory();
    ServiceManager::ready("first pass done");
    DaemonLog::notice("running for " + options_.folder.string());
  }

  while (!signals.stop) {
    ServiceManager::alive();
    std::vector<pollfd> fds{{signals.fd(), POLLIN, 0}};
    if (watch_.fd() >= 0) fds.push_back({watch_.fd(), POLLIN, 0});
    if (processes_.fd() >= 0) fds.push_back({processes_.fd(), POLLIN, 0});
    for (const auto& host : remotes_)
      for (int fd : host->fds()) fds.push_back({fd, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout(Clock::now()).count()));
    if (ready < 0 && errno != EINTR) break;
    signals.drain();
    if (signals.stop) break;
    noticed(watch_.changed());
    if (processes_.ended()) changePending_ = true;
    if (signals.reload.exchange(false)) loadSettings(true);
    bool remote = takeRemoteInput();
    bool refresh = signals.refresh.exchange(false);
    auto clock = Clock::now();
    now = currentDate();
    bool local = refresh || clock - lastLocal_ >= longestQuiet() ||
                 (changePending_ && clock - lastLocal_ >= quietTime);
    bool accounts = refresh || accountsDue(now);
    bool status = clock - lastStatus_ >= statusInterval;
    if (!local && !accounts && !status && !remote) continue;
    if (local) localPass(now);
    if (accounts) accountPass(now, refresh);
    if (status && !signals.stop) statusPass(now);
    if (signals.stop) break;
    publish(now,
            refresh    ? "refresh"
            : local    ? "files"
            : accounts ? "accounts"
            : status   ? "status"
                       : "remote",
            refresh);
    // An idle daemon must not wear the disk: the state is written only when the schedule, a
    // problem, what was notified or what it found of the desktop changed; the snapshot's
    // rewrites are doctor's sign of life.
    if (accounts || state_.problem != savedProblem_ || state_.notified != savedNotified_ ||
        state_.desktop != savedDesktop_)
      saveState();
    giveBackFreedMemory();
  }
  ServiceManager::stopping();
  DaemonLog::notice("stopping");
  return 0;
}

}  // namespace

int runDaemon(const DaemonOptions& options) {
  // Blocked before any thread starts, so that every thread leaves them to the listener (main
  // has blocked them already; see DaemonSignals.hpp).
  Signals signals;
  // The daemon holds every agent's sign-in in its memory: no core dump of it is written, and no
  // other process of the user may read its memory or attach to it.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // One heap for every thread: the readers' threads (Cursor's copy, the HTTP session's, the
  // bus's) would each keep an arena of their own, and what they freed in it, for good.
  mallopt(M_ARENA_MAX, 1);
  auto lock = DaemonLock::acquire(options.folder);
  if (!lock) {
    const auto& refusal = lock.error();
    if (refusal.error)
      return fail("tidemark daemon: cannot take " +
                  (options.folder / DaemonLock::fileName).string() + ": " +
                  refusal.error.message());
    return fail(
        "tidemark daemon: another daemon already runs for " + options.folder.string() +
        (refusal.holder ? " (pid " + std::to_string(*refusal.holder) + ")" : std::string()) +
        "; stop it first (systemctl --user stop tidemark, or kill it)");
  }
  Daemon daemon(options, signals);
  return daemon.run();
}

}  // namespace tidemark::cli
