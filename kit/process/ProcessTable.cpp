#include "kit/process/ProcessTable.hpp"

#include <algorithm>

namespace tidemark {

ProcessTable::ProcessTable() : ProcessTable(System{}) {}

void ProcessTable::begin(Date now) {
  now_ = now;
  newest_ = system_.newestPID();
  looked_ = false;
  std::erase_if(starts_, [](const auto& entry) { return !entry.second.asked; });
  for (auto& [pid, start] : starts_) start.asked = false;
}

const std::vector<RunningProcess>& ProcessTable::processesWhosePathContainsAny(
    const std::vector<std::string_view>& texts) {
  std::vector<std::string> wanted(texts.begin(), texts.end());
  if (looked_ && wanted == texts_) return answer_;
  if (wanted != texts_) {
    // What was found was looked for with other texts.
    texts_ = std::move(wanted);
    lastFullLook_.reset();
  }
  if (needsFullLook())
    lookAtEvery();
  else
    lookAtNew();
  lookedNewest_ = newest_;
  looked_ = true;
  answer_.clear();
  for (const Found& found : found_) answer_.push_back(found.process);
  return answer_;
}

std::optional<std::string> ProcessTable::startTime(int64_t pid) {
  auto found = std::lower_bound(found_.begin(), found_.end(), pid,
                                [](const Found& f, int64_t p) { return f.process.pid < p; });
  if (found != found_.end() && found->process.pid == pid && found->start &&
      !handedOutSince(pid, lookedNewest_) && system_.isRunning(pid))
    return found->start;
  if (auto kept = starts_.find(pid);
      kept != starts_.end() && !handedOutSince(pid, kept->second.newest) &&
      now_ >= kept->second.readAt && now_ - kept->second.readAt < fullLookPeriod &&
      system_.isRunning(pid)) {
    kept->second.newest = newest_;
    kept->second.asked = true;
    return kept->second.value;
  }
  std::optional<std::string> value = system_.startTime(pid);
  starts_[pid] = {value, newest_, now_, true};
  return value;
}

bool ProcessTable::handedOutSince(int64_t pid, const std::optional<int64_t>& since) const {
  if (!newest_ || !since) return true;
  if (*since <= *newest_) return pid > *since && pid <= *newest_;
  // The pids wrapped around: those after `since` and those up to the newest.
  return pid > *since || pid <= *newest_;
}

bool ProcessTable::needsFullLook() const {
  if (!lastFullLook_ || !newest_ || !lookedNewest_) return true;
  // A clock set back gives a full look too.
  return now_ < *lastFullLook_ || now_ - *lastFullLook_ >= fullLookPeriod;
}

std::optional<RunningProcess> ProcessTable::matching(int64_t pid, bool* exists) const {
  std::optional<std::string> path = system_.executablePath(pid);
  if (exists) *exists = path.has_value();
  if (!path || std::none_of(texts_.begin(), texts_.end(), [&](const std::string& text) {
        return path->find(text) != std::string::npos;
      }))
    return std::nullopt;
  std::optional<std::string> cwd = system_.workingDirectory(pid);
  if (!cwd) return std::nullopt;
  return RunningProcess{pid, std::move(*path), std::move(*cwd)};
}

std::optional<ProcessTable::Found> ProcessTable::lookAt(int64_t pid, bool* exists) const {
  std::optional<RunningProcess> process = matching(pid, exists);
  if (!process) return std::nullopt;
  return Found{std::move(*process), system_.startTime(pid)};
}

void ProcessTable::lookAtEvery() {
  found_.clear();
  young_.clear();
  for (int64_t pid : system_.pids())
    if (std::optional<Found> found = lookAt(pid))
      found_.push_back(std::move(*found));
    else if (lookedNewest_ && handedOutSince(pid, lookedNewest_))
      young_.push_back(pid);
  lastFullLook_ = now_;
  ++fullLooks_;
}

void ProcessTable::lookAtNew() {
  const int64_t since = *lookedNewest_;
  const bool made = *newest_ != since;
  // The pids handed out since: one by one when they are few (each may be a thread's id, not
  // listed), else from the listing, which wraps around too.
  std::vector<int64_t> handedOut;
  bool listed = false;
  if (made && *newest_ > since && *newest_ - since <= mostPidsLookedAt) {
    for (int64_t pid = since + 1; pid <= *newest_; ++pid) handedOut.push_back(pid);
  } else if (made) {
    listed = true;
    for (int64_t pid : system_.pids())
      if (handedOutSince(pid, since)) handedOut.push_back(pid);
  }
  auto isNew = [&](int64_t pid) { return made && handedOutSince(pid, since); };

  std::vector<Found> kept;
  for (const Found& known : found_) {
    int64_t pid = known.process.pid;
    if (isNew(pid)) continue;  // a new process, whatever had the pid before: looked at below
    // The same process: its program and folder are read again, so that an exec or a change of
    // folder shows at once, and one that ended (a zombie too) has neither.
    if (std::optional<RunningProcess> process = matching(pid))
      kept.push_back({std::move(*process), known.start});
  }
  // The new processes of the last look that showed another program may have exec'd since.
  for (int64_t pid : young_)
    if (!isNew(pid))
      if (std::optional<Found> found = lookAt(pid); found && system_.isProcess(pid))
        kept.push_back(std::move(*found));
  young_.clear();
  for (int64_t pid : handedOut) {
    bool exists = false;
    std::optional<Found> found = lookAt(pid, &exists);
    if (found && (listed || system_.isProcess(pid)))
      kept.push_back(std::move(*found));
    else if (exists && !found)
      young_.push_back(pid);
  }
  std::sort(kept.begin(), kept.end(),
            [](const Found& a, const Found& b) { return a.process.pid < b.process.pid; });
  found_ = std::move(kept);
}

}  // namespace tidemark
