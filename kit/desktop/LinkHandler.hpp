// The desktop's handler for tidemark:// links: a hidden desktop entry that runs
// `tidemark focus URL`, and the user's choice of it as the default handler of
// x-scheme-handler/tidemark in mimeapps.list, the file every desktop's "open this link" reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tidemark::LinkHandler {

inline constexpr std::string_view entryName = "tidemark-focus.desktop";
inline constexpr std::string_view linkType = "x-scheme-handler/tidemark";

// The desktop entry whose Exec line runs `program` (quoted by the desktop entry rules when it
// holds a blank or another reserved character) with "focus %u". Empty for a program path that
// no Exec line can hold (a line break or a control character).
std::string desktopEntry(const std::filesystem::path& program);

// mimeapps.list's text with this entry as the default for tidemark:// links, every other line
// kept as it was; the [Default Applications] group is added when it is missing.
std::string withDefault(std::string_view mimeapps);
// The same with `line` as the default line for tidemark:// links.
std::string withDefaultLine(std::string_view mimeapps, const std::string& line);
// mimeapps.list's text without a default for tidemark:// links that names this entry.
std::string withoutDefault(std::string_view mimeapps);
// The default handler of tidemark:// links in mimeapps.list's text (its value, such as
// "other.desktop;"); absent when there is none.
std::optional<std::string> defaultHandler(std::string_view mimeapps);

// Writes the entry for `program` to `data`/applications and makes it the default in
// `config`/mimeapps.list. Each file is replaced atomically; a mimeapps.list that is a symbolic
// link (a dotfiles folder) is written where it points. Another program's default that it
// replaces is kept in `config`/tidemark/replaced-link-handler.
std::error_code install(const std::filesystem::path& program, const std::filesystem::path& data,
                        const std::filesystem::path& config);
// Removes the entry and its default, and puts back the default that install replaced while
// ours is still the default; the rest of mimeapps.list stays.
std::error_code uninstall(const std::filesystem::path& data, const std::filesystem::path& config);

}  // namespace tidemark::LinkHandler
