// Where a program finds the helper programs it hands work to (tidemark-widget's live host, say).
#pragma once

#include <filesystem>
#include <string_view>

namespace tidemark::cli {

// The helper `name` of the running program: in ../libexec/tidemark/ beside the program's own
// folder when it is there (an installed program: /usr/bin/X finds /usr/libexec/tidemark/NAME),
// else in the program's own folder (the build tree). Found through /proc/self/exe, so an
// installation moved elsewhere, or unpacked under another root, still finds its own helpers.
std::filesystem::path helperProgram(std::string_view name);

// The same from a given executable's path (for the tests).
std::filesystem::path helperProgramOf(const std::filesystem::path& executable,
                                      std::string_view name);

}  // namespace tidemark::cli
