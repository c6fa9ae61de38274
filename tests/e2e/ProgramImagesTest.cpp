// The two program images: tidemark runs the light commands without loading the libraries of the
// network, the desktop and the pictures, and hands everything else to tidemark-full.
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <sstream>

#include "kit/models/Snapshot.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// The shared libraries the dynamic loader opened for `argv`, as it reports them.
std::string loadedLibraries(const std::vector<std::string>& argv) {
  auto result = run(argv, {{"LD_DEBUG", "libs"}});
  return result.err;
}

const char* const heavyLibraries[] = {"libcurl", "libgio", "libcairo", "libpango", "libgtk"};

TEST(ProgramImages, LightCommandsLoadNoNetworkDesktopOrDrawingLibrary) {
  testing::TempDir tmp;
  std::vector<std::vector<std::string>> light = {
      {tidemark(), "show", "--dir", tmp.path().string()},
      {tidemark(), "sample", "--dir", tmp.path().string()},
      {tidemark(), "--version"},
      {tidemark(), "line", "--dir", tmp.path().string()},
      {tidemark(), "statusline", "--dir", tmp.path().string()},
  };
  for (const auto& argv : light) {
    std::string loaded = loadedLibraries(argv);
    ASSERT_NE(loaded.find("libstdc++"), std::string::npos) << "LD_DEBUG shows nothing: " << loaded;
    for (const char* library : heavyLibraries)
      EXPECT_EQ(loaded.find(library), std::string::npos) << argv[1] << " loads " << library;
  }
  // The check sees them where they are loaded: a command that fetches runs in tidemark-full.
  EXPECT_NE(loadedLibraries({tidemark(), "status", "--help"}).find("libcurl"), std::string::npos);
}

TEST(ProgramImages, TheFrontHandsEveryOtherWordToTheFullProgram) {
  auto front = run({tidemark(), "--help"});
  auto full = run({testing::builtProgram("apps/tidemark/tidemark-full"), "--help"});
  ASSERT_EQ(front.status, 0) << front.err;
  EXPECT_EQ(front.out, full.out);
  for (const char* command :
       {"sample", "show", "read", "fetch", "refresh", "status", "decode", "line", "statusline"})
    EXPECT_NE(front.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;

  auto unknown = run({tidemark(), "nonsense"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "tidemark: unknown command nonsense (see tidemark --help)\n");
  auto bare = run({tidemark()});
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("usage: tidemark COMMAND"), std::string::npos) << bare.err;
}

// The front's freedom from ICU is the build's: it links the kit's ICU-free library alone, so
// neither that library nor the front names a symbol of ICU (whose C functions end in the
// version, "u_charType_72", and whose C++ namespace holds it, "icu_72"), and the front needs no
// ICU library. The same look finds ICU's symbols in the kit's ICU library.
TEST(ProgramImages, TheFrontAndTheKitsICUFreeLibraryNameNoICUSymbol) {
  const std::string version = std::to_string(U_ICU_VERSION_MAJOR_NUM);
  auto icuSymbols = [&](const std::string& file) {
    auto listed = run({"/usr/bin/nm", "--undefined-only", testing::builtProgram(file).string()});
    EXPECT_EQ(listed.status, 0) << file << ": " << listed.err;
    std::istringstream lines(listed.out);
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);)
      if (line.find("icu_" + version) != std::string::npos || line.ends_with("_" + version))
        found.push_back(line);
    return found;
  };
  EXPECT_EQ(icuSymbols("apps/tidemark/tidemark"), std::vector<std::string>{});
  EXPECT_EQ(icuSymbols("kit/libtidemark_kit_core.a"), std::vector<std::string>{});
  EXPECT_NE(icuSymbols("kit/libtidemark_kit_icu.a"), std::vector<std::string>{});

  auto needed = run({"/usr/bin/readelf", "--dynamic", tidemark()});
  ASSERT_EQ(needed.status, 0) << needed.err;
  EXPECT_NE(needed.out.find("libsimdjson"), std::string::npos) << needed.out;
  EXPECT_EQ(needed.out.find("libicu"), std::string::npos) << needed.out;
}

// The front loads no ICU: it shows clock times from the locale's clock face, which tidemark-full
// keeps in the state folder the first time a locale is seen (the front hands that run to it).
// Every run shows the very texts of the full program: in each locale and zone, on the day and on
// the next, when the kept face belongs to another locale, and in a locale whose calendar has no
// face.
TEST(ProgramImages, TheFrontShowsTheFullProgramsClockWithoutICU) {
  testing::TempDir tmp;
  const std::string dir = tmp.path().string();
  const std::string full = testing::builtProgram("apps/tidemark/tidemark-full");
  const Date readAt = dateFromSeconds(1'774'944'000);  // Tuesday 2026-03-31 08:00Z
  ASSERT_FALSE(SnapshotStore(tmp.path()).write(Snapshot::sample(readAt)));
  const std::string input =
      R"({"model":{"display_name":"Opus"},"session_id":"s","rate_limits":{"five_hour":)"
      R"({"used_percentage":23,"resets_at":1774951200}}})";
  auto by = [](const std::string& program, std::vector<std::string> words) {
    words.insert(words.begin(), program);
    return words;
  };
  for (const char* locale :
       {"en_US.UTF-8", "de_DE.UTF-8", "ko_KR.UTF-8", "en_US.UTF-8", "fa_IR.UTF-8", "C.UTF-8"}) {
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
      std::map<std::string, std::string> env = {{"TZ", zone}, {"LC_ALL", locale}};
      for (const char* now : {"2026-03-31T08:20:00Z", "2026-03-31T11:00:00Z"}) {
        for (const char* format : {"waybar", "json", "plain"}) {
          const std::vector<std::string> words = {"line", "--format", format, "--dir",
                                                  dir,    "--now",    now};
          auto expected = run(by(full, words), env);
          for (int time = 0; time < 2; ++time) {
            auto shown = run(by(tidemark(), words), env);
            ASSERT_EQ(shown.status, 0) << shown.err;
            EXPECT_EQ(shown.out, expected.out) << locale << " " << zone << " " << format;
          }
        }
        const std::vector<std::string> words = {"statusline", "--dir", dir, "--now", now};
        EXPECT_EQ(testing::runWithInput(by(tidemark(), words), input, env).out,
                  testing::runWithInput(by(full, words), input, env).out)
            << locale;
      }
      // Window ids compare as the full program compares them, and a mistyped one is named
      // alike; an id that is not ASCII is handed to it.
      for (const char* id : {"CODEX|weekly", "codex|weakly", "claude|WEEKLY \u00b7 ALL MODELS",
                             "claude|Weekly \u00b7 \u00c4ll"}) {
        const std::vector<std::string> words = {
            "line", "--window", id, "--dir", dir, "--now", "2026-03-31T08:20:00Z"};
        auto shown = run(by(tidemark(), words), env), expected = run(by(full, words), env);
        EXPECT_EQ(shown.out, expected.out) << id;
        EXPECT_EQ(shown.err, expected.err) << id;
      }
      // With the face kept, the front runs the line itself.
      if (std::string_view(locale) == "fa_IR.UTF-8") continue;
      env["LD_DEBUG"] = "libs";
      auto loaded = run({tidemark(), "line", "--format", "waybar", "--dir", dir}, env).err;
      EXPECT_EQ(loaded.find("libicu"), std::string::npos) << locale << "\n" << loaded;
      EXPECT_EQ(loaded.find("tidemark-full"), std::string::npos) << locale;
    }
  }
}

}  // namespace
}  // namespace tidemark
