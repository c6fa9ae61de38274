#include <gtest/gtest.h>

#include "kit/status/StatusDocument.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");

TEST(StatusDocument, RoundTripsThroughItsFileInAgentOrder) {
  testing::TempDir dir;
  StatusDocument document{.written = now, .statuses = ServiceStatus::sampleAll(now)};
  document.statuses.erase(Agent::codex);
  ASSERT_FALSE(document.write(dir / "state"));
  auto text = testing::readFile(dir / "state" / "status.json");
  EXPECT_TRUE(text.starts_with(
      R"({"written":"2026-12-21T12:00:00Z","statuses":[{"agent":"claude","status":{"level":)"))
      << text;
  EXPECT_LT(text.find(R"("agent":"claude")"), text.find(R"("agent":"cursor")"));
  EXPECT_EQ(StatusDocument::read(dir / "state"), document);

  StatusDocument empty{.written = now};
  EXPECT_EQ(empty.encode(), R"({"written":"2026-12-21T12:00:00Z","statuses":[]})");
  EXPECT_EQ(StatusDocument::read(dir / "missing"), std::nullopt);
}

TEST(StatusDocument, RefusesDocumentsThatBreakItsForm) {
  const std::string status =
      *StatusDocument{.written = now,
                      .statuses = {{Agent::claude, ServiceStatus::sample(Agent::claude, now)}}}
           .encode();
  const std::string body = status.substr(status.find(R"({"level")"));
  const std::string inner = body.substr(0, body.size() - 3);  // the status without "}]}"
  ASSERT_TRUE(StatusDocument::decode(status));
  for (
      const std::string& bad : std::vector<std::string>{
          std::string("not json"),
          std::string(R"({"statuses":[]})"),
          std::string(R"({"written":"yesterday","statuses":[]})"),
          std::string(R"({"written":"2026-12-21T12:00:00Z"})"),
          R"({"written":"2026-12-21T12:00:00Z","statuses":[{"agent":"nano","status":)" + inner +
              "}]}",
          R"({"written":"2026-12-21T12:00:00Z","statuses":[{"status":)" + inner + "}]}",
          R"({"written":"2026-12-21T12:00:00Z","statuses":[{"agent":"claude"}]})",
          R"({"written":"2026-12-21T12:00:00Z","statuses":[{"agent":"claude","status":)" + inner +
              R"(},{"agent":"claude","status":)" + inner + "}]}",
          R"({"written":"2026-12-21T12:00:00Z","statuses":[{"agent":"claude","status":{"level":"fine"}}]})",
      })
    EXPECT_EQ(StatusDocument::decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tidemark
