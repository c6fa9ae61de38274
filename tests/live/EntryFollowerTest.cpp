// The timeline follower's hand-over from its worker to the main loop: the worker's answer waits
// in the loop as a call, which must never reach a follower destroyed meanwhile (a size hidden or
// reconfigured away while its timeline was being read).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apps/tidemark-widget/live/EntryFollower.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;

// Waits until the worker's answer waits in the default main context (without taking it).
bool answerWaiting() {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    if (g_main_context_pending(nullptr)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void runPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(EntryFollower, TheWorkersAnswerReachesOnlyAFollowerThatStillExists) {
  testing::TempDir tmp;
  testing::ScopedVariable group("TIDEMARK_GROUP_CONTAINER", tmp.path().c_str());
  testing::ScopedVariable style("TIDEMARK_INTERFACE_STYLE", "Dark");
  for (const bool keep : {true, false}) {
    int shown = 0;
    auto follower = std::make_unique<cli::EntryFollower>(
        widget::WidgetFamily::small, widget::ConfigureTidemarkWidget{},
        [&](const widget::SnapshotEntry&) { ++shown; });
    ASSERT_TRUE(answerWaiting());
    if (!keep) follower.reset();
    // Under AddressSanitizer a call left behind would read the freed follower here.
    runPending();
    EXPECT_EQ(shown, keep ? 1 : 0) << keep;
  }
}

}  // namespace
}  // namespace tidemark
