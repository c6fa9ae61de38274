// A status site's summary document: summarising never crashes, the status keeps its own rules,
// and its JSON form reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/status/ServiceStatusJson.hpp"
#include "kit/status/StatusPage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Date now = dateFromSeconds(1'766'300'000);
  auto status = StatusPage::summary(bytes, {"Claude API", "codex", "CLI"}, now);
  if (!status) return 0;
  auto watched = status->watched();
  if (status->isFallback != watched.empty() || status->checkedAt != now) std::abort();
  if (!watched.empty() &&
      status->level != std::ranges::max(watched, {}, &StatusComponent::level).level)
    std::abort();
  for (const auto& c : status->components)
    if (c.name.empty() || c.name.front() == ' ' || c.name.back() == ' ') std::abort();
  if (!ServiceStatusJson::decode(ServiceStatusJson::encode(*status))) std::abort();
  return 0;
}
