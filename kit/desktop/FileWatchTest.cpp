#include <gtest/gtest.h>

#include <thread>

#include "kit/desktop/FileWatch.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for the watch to report `path` (by inotify, or at the next look).
bool reports(FileWatch& watch, const fs::path& path) {
  for (auto until = FileWatch::Clock::now() + 5s; FileWatch::Clock::now() < until;) {
    if (watch.changed().contains(path)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(FileWatch, ReportsChangesOfEntriesByInotifyAndByLooking) {
  for (auto mode : {FileWatch::Mode::inotify, FileWatch::Mode::look}) {
    testing::TempDir dir;
    testing::writeFile(dir / "old.json", "1");
    FileWatch watch(mode);
    EXPECT_EQ(watch.looksBecause().has_value(), mode == FileWatch::Mode::look);
    EXPECT_TRUE(watch.arm({{dir.path()}}).empty());
    testing::writeFile(dir / "old.json", "22");
    EXPECT_TRUE(reports(watch, dir / "old.json"));
    testing::writeFile(dir / "new.json", "3");
    EXPECT_TRUE(reports(watch, dir.path()));
    fs::remove(dir / "old.json");
    EXPECT_TRUE(reports(watch, dir / "old.json"));
    if (mode == FileWatch::Mode::look) {
      EXPECT_TRUE(watch.changed().empty());  // nothing since the last look
      EXPECT_LE(*watch.nextLook() - FileWatch::Clock::now(), FileWatch::lookInterval);
    }
  }
}

// A target that was missing and exists at the next arm is told: what was written into it before
// the arm was seen by no watch.
TEST(FileWatch, ArmTellsTheTargetsThatAppeared) {
  testing::TempDir dir;
  const fs::path settings = dir / "config" / "tidemark";
  FileWatch watch;
  EXPECT_TRUE(watch.arm({{settings}, {dir / "other"}}).empty());
  testing::writeFile(settings / "tidemark.conf", "[daemon]\n");
  EXPECT_EQ(watch.arm({{settings}, {dir / "other"}}), std::set<fs::path>{settings});
  EXPECT_TRUE(watch.arm({{settings}, {dir / "other"}}).empty());
}

}  // namespace
}  // namespace tidemark
