// A file or folder that a reader reads: a plain value. Each reader declares its sources for a
// home folder and a time (AgentReaders); the daemon watches them, and they are what a memo of the
// files' identities keys on.
//
// Plain value; any thread.
#pragma once

#include <compare>
#include <filesystem>

namespace tidemark {

struct ReadSource {
  enum class Reach {
    file,        // the file itself
    entries,     // the folder's entries
    subfolders,  // the folder's entries and those of its sub-folders one level down
  };
  std::filesystem::path path;
  Reach reach = Reach::entries;

  // Whether `file` is this source's file, or an entry of its folder within its reach. Both are
  // compared in their lexical normal form; links are not followed.
  bool holds(const std::filesystem::path& file) const;

  auto operator<=>(const ReadSource&) const = default;
};

}  // namespace tidemark
