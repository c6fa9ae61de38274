// Changes to files and folders, for the daemon's local passes. A watched target is a file or a
// folder (its entries' changes count, not those deeper down), or a folder with its sub-folders
// one level down (a Claude projects folder). A target that does not exist yet is watched through
// its nearest existing parent, so an agent installed after the start is picked up: `arm` again
// after `changed` reports a parent's change (the daemon arms at every pass), and take what `arm`
// says has appeared as changed (it may have been written before it was watched).
//
// Changes come from inotify. Where the kernel gives no inotify instance (the user's
// fs.inotify.max_user_instances used up), the watch looks instead: every `lookInterval` it
// compares the modification times and sizes of the watched paths and their entries with the
// last look's.
//
// Threading: one caller at a time. The descriptor can be polled for reading.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tidemark {

class FileWatch {
 public:
  struct Target {
    std::filesystem::path path;
    bool withSubfolders = false;  // the folder's sub-folders one level down too

    auto operator<=>(const Target&) const = default;
  };
  enum class Mode { inotify, look };
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds lookInterval{2};

  // With `Mode::inotify`, looks when the kernel gives no instance.
  explicit FileWatch(Mode mode = Mode::inotify);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The inotify descriptor; -1 while looking.
  int fd() const { return fd_; }
  // Why it looks rather than being told ("Too many open files"); absent with inotify.
  const std::optional<std::string>& looksBecause() const { return looksBecause_; }
  // While looking: when the next look is due (the caller's wake-up).
  std::optional<Clock::time_point> nextLook() const;

  // Watches exactly `targets` from now on: new ones are added, others dropped. Gives the
  // targets that exist now but were watched through a parent before.
  std::set<std::filesystem::path> arm(const std::vector<Target>& targets);

  // Drains the pending events without waiting: the watched paths that changed (a folder for a
  // change of one of its entries), each once. A parent watched for a missing target is among
  // them when something appeared in it. While looking, a look is taken when one is due.
  std::set<std::filesystem::path> changed();

 private:
  // What a look compares: a path's modification time and size (0 for a missing path).
  struct Stamp {
    timespec modified{};
    off_t size = -1;
    bool operator==(const Stamp& o) const {
      return modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
             size == o.size;
    }
  };
  static Stamp stampOf(const std::filesystem::path& path);
  // The stamps of `watched` and of its entries.
  static std::map<std::filesystem::path, Stamp> look(const std::filesystem::path& watched);
  std::set<std::filesystem::path> lookedChanges();

  int fd_ = -1;
  std::optional<std::string> looksBecause_;
  std::map<int, std::filesystem::path> watches_;  // descriptor → watched path
  std::set<std::filesystem::path> targets_;       // the targets of the last arm
  std::set<std::filesystem::path> existing_;      // those of them that existed then
  // While looking: each watched path's stamps, its own and its entries', at the last look.
  std::map<std::filesystem::path, std::map<std::filesystem::path, Stamp>> looked_;
  Clock::time_point lastLook_{};
};

}  // namespace tidemark
