// Changes to files and folders through inotify, for the daemon's local passes. A watched target
// is a file or a folder (its entries' changes count, not those deeper down), or a folder with
// its sub-folders one level down (a Claude projects folder). A target that does not exist yet
// is watched through its nearest existing parent, so an agent installed after the start is
// picked up: `arm` again after `changed` reports a parent's change (the daemon arms at every
// pass).
//
// Threading: one caller at a time. The descriptor can be polled for reading.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace tidemark {

class FileWatch {
 public:
  struct Target {
    std::filesystem::path path;
    bool withSubfolders = false;  // the folder's sub-folders one level down too

    auto operator<=>(const Target&) const = default;
  };

  FileWatch();
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The inotify descriptor; -1 when the kernel gave none (then nothing is ever reported).
  int fd() const { return fd_; }

  // Watches exactly `targets` from now on: new ones are added, others dropped.
  void arm(const std::vector<Target>& targets);

  // Drains the pending events without waiting: the watched paths that changed (a folder for a
  // change of one of its entries), each once. A parent watched for a missing target is among
  // them when something appeared in it.
  std::set<std::filesystem::path> changed();

 private:
  int fd_ = -1;
  std::map<int, std::filesystem::path> watches_;  // descriptor → watched path
};

}  // namespace tidemark
