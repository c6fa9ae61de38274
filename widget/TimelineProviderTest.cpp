#include <gtest/gtest.h>
#include <unistd.h>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "widget/TimelineProvider.hpp"
#include "widget/WidgetLog.hpp"

namespace tidemark::widget {
namespace {

using testing::ScopedVariable;
using testing::TempDir;

Snapshot storedDocument() {
  Snapshot s;
  s.readAt = dateFromSeconds(1'800'000'000);
  s.limits = {{Agent::claude, "5h", 42, dateFromSeconds(1'800'003'600), 18000, std::nullopt},
              {Agent::codex, "Weekly", 7, std::nullopt, 604800, std::nullopt}};
  return s;
}

bool isSample(const std::optional<Snapshot>& s) {
  return s && s->limits == Snapshot::sample(s->readAt).limits;
}

ConfigureTidemarkWidget configured(WidgetThemeOption theme, std::vector<std::string> ids,
                                   bool showsActive) {
  std::vector<WindowEntity> windows;
  for (const auto& id : ids) windows.push_back(*WindowEntity::fromID(id));
  return {theme, windows, showsActive};
}

// A private shared container holding a document, and a dark system.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(SnapshotStore(dir.path()).write(storedDocument())); }

  TempDir dir;
  ScopedVariable container{"TIDEMARK_GROUP_CONTAINER", dir.path().c_str()};
  ScopedVariable style{"TIDEMARK_INTERFACE_STYLE", "Dark"};
  ConfigureTidemarkWidget chosen = configured(WidgetThemeOption::light, {"claude|5h"}, false);
};

TEST_F(ProviderTest, PlaceholderIgnoresTheConfigurationAndTheStore) {
  const Date before = currentDate();
  const SnapshotEntry e = SnapshotProvider::placeholder({WidgetFamily::large, false});
  EXPECT_GE(e.date, before);
  EXPECT_TRUE(isSample(e.snapshot));
  EXPECT_EQ(e.scheme, std::nullopt);
  EXPECT_EQ(e.selection, SnapshotEntry::Selection::all());
  EXPECT_TRUE(e.systemIsDark);
}

TEST_F(ProviderTest, SnapshotShowsTheSampleOnlyInAPreview) {
  const SnapshotEntry preview = SnapshotProvider::snapshot(chosen, {WidgetFamily::small, true});
  EXPECT_TRUE(isSample(preview.snapshot));
  EXPECT_EQ(preview.scheme, ui::ColorScheme::light);
  EXPECT_EQ(preview.selection, (SnapshotEntry::Selection{{"claude|5h"}, false}));

  EXPECT_EQ(SnapshotProvider::snapshot(chosen, {WidgetFamily::small, false}).snapshot,
            storedDocument());
  std::filesystem::remove(dir / "snapshot.json");
  EXPECT_EQ(SnapshotProvider::snapshot(chosen, {WidgetFamily::small, false}).snapshot,
            std::nullopt);
}

TEST_F(ProviderTest, TimelineGivesFourEntries900SecondsApartOverOneDocument) {
  const Date before = currentDate();
  const Timeline t = SnapshotProvider::timeline(chosen, {WidgetFamily::medium, true});
  const Date after = currentDate();
  ASSERT_EQ(t.entries.size(), 4u);
  EXPECT_EQ(t.policy, ReloadPolicy::atEnd);
  for (int i = 0; i < 4; ++i) {
    const SnapshotEntry& e = t.entries[i];
    EXPECT_GE(e.date, before + Seconds(900 * i));
    EXPECT_LE(e.date, after + Seconds(900 * i));
    EXPECT_EQ(e.snapshot, storedDocument())
        << "a timeline never shows the sample, not even in a preview";
    EXPECT_EQ(e.scheme, ui::ColorScheme::light);
    EXPECT_EQ(e.selection, t.entries[0].selection);
    EXPECT_TRUE(e.systemIsDark);
  }
}

TEST_F(ProviderTest, SystemThemeCarriesNoSchemeAndTheSystemsAppearance) {
  const ConfigureTidemarkWidget system;
  for (const SnapshotEntry& e : SnapshotProvider::timeline(system, {}).entries) {
    EXPECT_EQ(e.scheme, std::nullopt);
    EXPECT_TRUE(e.systemIsDark);
    EXPECT_EQ(e.selection, SnapshotEntry::Selection::all());
  }
  ScopedVariable light("TIDEMARK_INTERFACE_STYLE", "light");
  EXPECT_FALSE(SnapshotProvider::timeline(system, {}).entries[3].systemIsDark);
}

TEST_F(ProviderTest, NoContainerOrADamagedDocumentGivesEntriesWithoutASnapshot) {
  testing::writeFile(dir / "snapshot.json", "null");
  EXPECT_EQ(SnapshotProvider::timeline(chosen, {}).entries[0].snapshot, std::nullopt);
  ScopedVariable noContainer("TIDEMARK_GROUP_CONTAINER", nullptr);
  ScopedVariable noState("XDG_STATE_HOME", (dir / "elsewhere").c_str());
  EXPECT_EQ(SnapshotProvider::timeline(chosen, {}).entries[0].snapshot, std::nullopt);
}

TEST(Selection, ChosenWindowsCollapseAndKeepOnlyThemselves) {
  const UsageLimit claude5h{Agent::claude, "5h", 1, std::nullopt, std::nullopt, std::nullopt};
  const UsageLimit codex5h{Agent::codex, "5h", 1, std::nullopt, std::nullopt, std::nullopt};

  const auto none = selectionFor({WidgetThemeOption::system, std::nullopt, true});
  EXPECT_EQ(none, SnapshotEntry::Selection::all());
  EXPECT_TRUE(none.keeps(claude5h) && none.keeps(codex5h));
  EXPECT_EQ(selectionFor({WidgetThemeOption::system, std::vector<WindowEntity>{}, true}), none);

  const auto one =
      selectionFor(configured(WidgetThemeOption::system, {"claude|5h", "claude|5h"}, false));
  EXPECT_EQ(one, (SnapshotEntry::Selection{{"claude|5h"}, false}));
  EXPECT_TRUE(one.keeps(claude5h));
  EXPECT_FALSE(one.keeps(codex5h));
}

// The log line as the timeline writes it, read through the copy on standard error.
std::string loggedLine(const ConfigureTidemarkWidget& configuration, WidgetFamily family) {
  ScopedVariable copy("TIDEMARK_LOG_STDERR", "1");
  ::testing::internal::CaptureStderr();
  SnapshotProvider::timeline(configuration, {family, false});
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(ProviderTest, TimelineLogsOneLineWithTheConfiguredCounts) {
  EXPECT_EQ(loggedLine({}, WidgetFamily::small),
            "small: theme=system windows=0 active=true snapshot=read\n");
  // Chosen windows count as configured, whether they still exist or not.
  EXPECT_EQ(loggedLine(configured(WidgetThemeOption::dark, {"claude|5h", "cursor|gone"}, false),
                       WidgetFamily::large),
            "large: theme=dark windows=2 active=false snapshot=read\n");
  std::filesystem::remove(dir / "snapshot.json");
  EXPECT_EQ(loggedLine({WidgetThemeOption::light, std::nullopt, true}, WidgetFamily::medium),
            "medium: theme=light windows=0 active=true snapshot=none\n");
}

TEST(WidgetLog, WorksOutTheMessageOnlyWhenItIsTaken) {
  if (access("/run/systemd/journal/socket", W_OK) == 0)
    GTEST_SKIP() << "journald takes every message here";
  int made = 0;
  {
    ScopedVariable noCopy("TIDEMARK_LOG_STDERR", nullptr);
    WidgetLog::logDefault("timeline", [&] {
      ++made;
      return std::string("x");
    });
    EXPECT_EQ(made, 0);
  }
  ScopedVariable copy("TIDEMARK_LOG_STDERR", "1");
  ::testing::internal::CaptureStderr();
  WidgetLog::logDefault("timeline", [&] {
    ++made;
    return std::string("100% %s %n done");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "100% %s %n done\n");
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace tidemark::widget
