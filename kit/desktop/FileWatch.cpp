#include "kit/desktop/FileWatch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tidemark {

namespace fs = std::filesystem;

namespace {

// Changes of content and of the folder's entries; reads and opens never count.
constexpr uint32_t changes = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// The most sub-folders of one target watched (a home with thousands of Claude projects).
constexpr size_t subfolderLimit = 2000;

// The paths inotify should watch for `targets`: the existing ones (and their sub-folders), and
// for a missing one its nearest existing parent.
std::set<fs::path> pathsFor(const std::vector<FileWatch::Target>& targets) {
  std::set<fs::path> paths;
  for (const auto& target : targets) {
    std::error_code error;
    fs::path existing = target.path;
    while (!fs::exists(existing, error) && existing.has_relative_path())
      existing = existing.parent_path();
    paths.insert(existing);
    if (existing != target.path || !target.withSubfolders) continue;
    size_t count = 0;
    for (fs::directory_iterator it(existing, error), end;
         !error && it != end && count < subfolderLimit; it.increment(error)) {
      std::error_code e;
      if (it->is_directory(e)) {
        paths.insert(it->path());
        ++count;
      }
    }
  }
  return paths;
}

}  // namespace

FileWatch::FileWatch(Mode mode) {
  if (mode == Mode::inotify) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) looksBecause_ = mode == Mode::inotify ? std::strerror(errno) : "asked to look";
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

std::optional<FileWatch::Clock::time_point> FileWatch::nextLook() const {
  if (fd_ >= 0) return std::nullopt;
  return lastLook_ + lookInterval;
}

std::set<fs::path> FileWatch::arm(const std::vector<Target>& targets) {
  std::set<fs::path> appeared, existing, named;
  for (const auto& target : targets) {
    std::error_code error;
    named.insert(target.path);
    if (!fs::exists(target.path, error)) continue;
    existing.insert(target.path);
    if (targets_.contains(target.path) && !existing_.contains(target.path))
      appeared.insert(target.path);
  }
  targets_ = std::move(named);
  existing_ = std::move(existing);
  std::set<fs::path> wanted = pathsFor(targets);
  if (fd_ < 0) {
    // Paths looked at before keep their last look, so that a change since is still told.
    std::map<fs::path, std::map<fs::path, Stamp>> kept;
    for (const auto& path : wanted) {
      auto known = looked_.find(path);
      kept[path] = known != looked_.end() ? std::move(known->second) : look(path);
    }
    looked_ = std::move(kept);
    return appeared;
  }
  std::map<int, fs::path> kept;
  for (const auto& path : wanted) {
    int wd = inotify_add_watch(fd_, path.c_str(), changes);
    if (wd >= 0) kept[wd] = path;
  }
  // A watch no longer wanted is removed (the same inode under two paths keeps one descriptor).
  for (const auto& [wd, path] : watches_)
    if (!kept.contains(wd)) inotify_rm_watch(fd_, wd);
  watches_ = std::move(kept);
  return appeared;
}

FileWatch::Stamp FileWatch::stampOf(const fs::path& path) {
  struct stat s {};
  if (lstat(path.c_str(), &s) != 0) return {};
  return {.modified = s.st_mtim, .size = s.st_size};
}

std::map<fs::path, FileWatch::Stamp> FileWatch::look(const fs::path& watched) {
  std::map<fs::path, Stamp> stamps{{watched, stampOf(watched)}};
  std::error_code error;
  for (fs::directory_iterator it(watched, error), end; !error && it != end; it.increment(error))
    stamps[it->path()] = stampOf(it->path());
  return stamps;
}

std::set<fs::path> FileWatch::lookedChanges() {
  std::set<fs::path> out;
  if (Clock::now() < lastLook_ + lookInterval) return out;
  lastLook_ = Clock::now();
  for (auto& [watched, before] : looked_) {
    auto now = look(watched);
    bool any = false;
    auto changedAt = [&](const fs::path& path) {
      out.insert(path);
      any = true;
    };
    for (const auto& [path, stamp] : now)
      if (auto was = before.find(path); was == before.end() || !(was->second == stamp))
        changedAt(path);
    for (const auto& [path, stamp] : before)
      if (!now.contains(path)) changedAt(path);
    // As inotify tells it: the watched folder for a change of one of its entries.
    if (any) out.insert(watched);
    before = std::move(now);
  }
  return out;
}

std::set<fs::path> FileWatch::changed() {
  if (fd_ < 0) return lookedChanges();
  std::set<fs::path> out;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: everything may have changed.
        for (const auto& [wd, path] : watches_) out.insert(path);
        continue;
      }
      auto watch = watches_.find(event->wd);
      if (watch == watches_.end()) continue;
      out.insert(watch->second);
      if (event->len > 0 && event->name[0] != '\0') out.insert(watch->second / event->name);
      if (event->mask & IN_IGNORED) watches_.erase(watch);
    }
  }
  return out;
}

}  // namespace tidemark
