// The link the widget opens for a running conversation, "tidemark://focus?pid=N", and its strict
// reading: a link is taken only in exactly that form, so that nothing a page or a document
// hands the desktop's link handler can make `tidemark focus` look anything up.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark::FocusLink {

// The form of every link: the scheme, the host and the one query item.
inline constexpr std::string_view prefix = "tidemark://focus?pid=";

// The link to the conversation of the process `pid`.
std::string to(int64_t pid);

// What a link names: a process of this machine, or one of another machine followed over SSH
// ("tidemark://focus?pid=N&host=NAME", NAME percent-encoded), whose pid means nothing here.
struct Target {
  int64_t pid = 0;
  std::optional<std::string> host;
  bool operator==(const Target&) const = default;
};
// The target of a link of either form: the pid as `pid` takes it, and a host of printable
// characters without blanks that does not start with "-" (an option to ssh).
std::expected<Target, std::string> target(std::string_view link);

// The pid of a link "tidemark://focus?pid=N": N is decimal digits without a sign or a leading
// zero, from 1 to the largest pid (2^22) and nothing follows it. Anything else is refused with
// the reason, one short sentence without a final stop ("not a tidemark:// link").
std::expected<int64_t, std::string> pid(std::string_view link);

}  // namespace tidemark::FocusLink
