// Where a program finds the helper programs it hands work to (tidemark-widget's live host, say).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::cli {

// The helper `name` of the running program: in ../libexec/tidemark/ beside the program's own
// folder when it is there (an installed program: /usr/bin/X finds /usr/libexec/tidemark/NAME),
// else in the program's own folder (the build tree). Found through /proc/self/exe, so an
// installation moved elsewhere, or unpacked under another root, still finds its own helpers.
std::filesystem::path helperProgram(std::string_view name);

// Replaces this process with the helper `name` run with `words` (its argv[0] is the helper's
// path). Returns only when that fails: the failure status, explained on standard error as
// "WHO: cannot start PATH: REASON".
int execHelper(std::string_view name, const std::vector<std::string>& words, std::string_view who);

// The same from a given executable's path (for the tests).
std::filesystem::path helperProgramOf(const std::filesystem::path& executable,
                                      std::string_view name);

}  // namespace tidemark::cli
