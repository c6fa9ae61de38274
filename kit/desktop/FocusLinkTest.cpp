#include <gtest/gtest.h>

#include "kit/desktop/FocusLink.hpp"

namespace tidemark {
namespace {

TEST(FocusLink, TakesOnlyTheExactForm) {
  EXPECT_EQ(FocusLink::pid("tidemark://focus?pid=1"), 1);
  EXPECT_EQ(FocusLink::pid("tidemark://focus?pid=4242"), 4242);
  EXPECT_EQ(FocusLink::pid("tidemark://focus?pid=4194304"), 4194304);
  EXPECT_EQ(FocusLink::pid(FocusLink::to(31337)), 31337);
}

TEST(FocusLink, RefusesEverythingElseWithItsReason) {
  struct Case {
    std::string link;
    std::string reason;
  };
  const std::string notOurs = "not a tidemark:// link";
  const std::string otherForm = "only tidemark://focus?pid=N links are handled";
  const std::string notDecimal = "the process id is not a decimal number";
  const std::string range = "the process id is out of range";
  const std::vector<Case> cases = {
      {"", notOurs},
      {"https://focus?pid=1", notOurs},
      {"TIDEMARK://focus?pid=1", notOurs},
      {"file:///etc/passwd", notOurs},
      {"tidemark:focus?pid=1", otherForm},
      {"tidemark://Focus?pid=1", otherForm},
      {"tidemark://focus/?pid=1", otherForm},
      {"tidemark://focus?pid =1", otherForm},
      {"tidemark://focus?id=1&pid=2", otherForm},
      {"tidemark://open?pid=1", otherForm},
      {"tidemark://user@focus?pid=1", otherForm},
      {"tidemark://focus?pid=", "the link names no process id"},
      {"tidemark://focus?pid=-1", notDecimal},
      {"tidemark://focus?pid=+1", notDecimal},
      {"tidemark://focus?pid=0x10", notDecimal},
      {"tidemark://focus?pid=1.0", notDecimal},
      {"tidemark://focus?pid=12 ", notDecimal},
      {"tidemark://focus?pid=12\n", notDecimal},
      {"tidemark://focus?pid=1&pid=2", notDecimal},
      {"tidemark://focus?pid=1#top", notDecimal},
      {"tidemark://focus?pid=%31", notDecimal},
      {"tidemark://focus?pid=1;rm -rf ~", notDecimal},
      {std::string("tidemark://focus?pid=1\0", 23), notDecimal},
      {"tidemark://focus?pid=\xd9\xa1", notDecimal},  // ARABIC-INDIC DIGIT ONE
      {"tidemark://focus?pid=0", range},
      {"tidemark://focus?pid=007", "the process id has a leading zero"},
      {"tidemark://focus?pid=4194305", range},
      {"tidemark://focus?pid=99999999999999999999999999", range},
  };
  for (const Case& c : cases) {
    auto result = FocusLink::pid(c.link);
    ASSERT_FALSE(result.has_value()) << c.link;
    EXPECT_EQ(result.error(), c.reason) << c.link;
  }
}

TEST(FocusLink, ALinkToAnotherMachineNamesItsHost) {
  using Target = FocusLink::Target;
  EXPECT_EQ(FocusLink::target("tidemark://focus?pid=42"), (Target{42, std::nullopt}));
  EXPECT_EQ(FocusLink::target("tidemark://focus?pid=42&host=devbox"), (Target{42, "devbox"}));
  EXPECT_EQ(FocusLink::target("tidemark://focus?pid=42&host=box%232"), (Target{42, "box#2"}));
  for (const char* link :
       {"tidemark://focus?pid=42&host=", "tidemark://focus?pid=42&host=-oProxy",
        "tidemark://focus?pid=42&host=a%2", "tidemark://focus?pid=42&host=a%0A",
        "tidemark://focus?pid=42&host=dev%20box", "tidemark://focus?pid=x&host=devbox"})
    EXPECT_FALSE(FocusLink::target(link)) << link;
  // The pid alone never takes a host: the focus of this machine's processes refuses such a link.
  EXPECT_FALSE(FocusLink::pid("tidemark://focus?pid=42&host=devbox"));
}

}  // namespace
}  // namespace tidemark
