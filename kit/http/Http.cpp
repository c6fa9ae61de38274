#include "kit/http/Http.hpp"

#include <algorithm>
#include <cctype>

namespace tidemark::Http {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::string> find(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (equalIgnoringCase(h.name, name)) return h.value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  return find(headers, name);
}

std::optional<std::string> Response::header(std::string_view name) const {
  return find(headers, name);
}

bool isHttps(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && equalIgnoringCase(url.substr(0, scheme.size()), scheme) &&
         url[scheme.size()] != '/';
}

}  // namespace tidemark::Http
