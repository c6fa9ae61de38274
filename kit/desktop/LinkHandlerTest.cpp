#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/desktop/LinkHandler.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(LinkHandler, TheInstalledEntryIsTheOneThatShipsForAProgramOnThePath) {
  EXPECT_EQ(LinkHandler::desktopEntry("tidemark"),
            readFile(testing::sourceDir() / "dist/tidemark-focus.desktop"));
}

TEST(LinkHandler, ExecQuotesWhatTheDesktopWouldSplitOrExpand) {
  struct Case {
    std::string program;
    std::string exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/tidemark", "Exec=/usr/bin/tidemark focus %u"},
      {"/home/me/My Tools/tidemark", R"(Exec="/home/me/My Tools/tidemark" focus %u)"},
      {"/opt/100%/tidemark", "Exec=/opt/100%%/tidemark focus %u"},
      {"/opt/$HOME/tide`x`", R"(Exec="/opt/\\$HOME/tide\\`x\\`" focus %u)"},
      {R"(/opt/a"b\c)", R"(Exec="/opt/a\\"b\\\\c" focus %u)"},
      {"/opt/it's;here", R"(Exec="/opt/it's;here" focus %u)"},
  };
  for (const Case& c : cases) {
    std::string entry = LinkHandler::desktopEntry(c.program);
    EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
  }
  EXPECT_EQ(LinkHandler::desktopEntry("/opt/a\nExec=evil"), "");
  EXPECT_EQ(LinkHandler::desktopEntry("/opt/a\tb"), "");
}

TEST(LinkHandler, TheDefaultGoesIntoTheDefaultGroupAndEverythingElseStays) {
  const std::string ours = "x-scheme-handler/tidemark=tidemark-focus.desktop;";
  struct Case {
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"", "[Default Applications]\n" + ours + "\n"},
      {"[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours + "\n"},
      {"# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n[Removed Associations]\n"
       "image/png=gimp.desktop;\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\n" + ours +
           "\n\n[Removed Associations]\nimage/png=gimp.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/tidemark = other.desktop;\ntext/html=ff.desktop\n"
       "x-scheme-handler/tidemark=third.desktop\n",
       "[Default Applications]\n" + ours + "\ntext/html=ff.desktop\n"},
      {"[Added Associations]\nx-scheme-handler/tidemark=other.desktop;\n[Default Applications]\n",
       "[Added Associations]\nx-scheme-handler/tidemark=other.desktop;\n[Default Applications]\n" +
           ours + "\n"},
      {"[Default Applications]\ntext/html=ff.desktop",
       "[Default Applications]\ntext/html=ff.desktop\n" + ours + "\n"},
  };
  for (const Case& c : cases) {
    std::string after = LinkHandler::withDefault(c.before);
    EXPECT_EQ(after, c.after) << c.before;
    EXPECT_EQ(LinkHandler::withDefault(after), after) << "twice: " << c.before;
  }
  EXPECT_EQ(LinkHandler::withoutDefault("[Default Applications]\ntext/html=ff.desktop\n" + ours +
                                        "\n[Added Associations]\n" + ours + "\n"),
            "[Default Applications]\ntext/html=ff.desktop\n[Added Associations]\n" + ours + "\n");
  EXPECT_EQ(LinkHandler::withoutDefault("[Default Applications]\n"
                                        "x-scheme-handler/tidemark=other.desktop;\n"),
            "[Default Applications]\nx-scheme-handler/tidemark=other.desktop;\n");
}

// What the desktop's own link opener makes of it: gio asks GIO, as the widget does.
TEST(LinkHandler, InstalledTheDesktopKnowsItAsTheDefaultHandler) {
  TempDir dir;
  writeFile(dir / "config/mimeapps.list", "[Default Applications]\ntext/html=ff.desktop\n");
  chmod((dir / "config/mimeapps.list").c_str(), 0600);
  // GIO takes only an entry whose program exists.
  const std::filesystem::path program = testing::sleepNamed(dir / "tide mark", "tidemark");
  ASSERT_FALSE(LinkHandler::install(program, dir / "data", dir / "config"));

  EXPECT_EQ(readFile(dir / "data/applications/tidemark-focus.desktop"),
            LinkHandler::desktopEntry(program));
  struct stat list;
  ASSERT_EQ(stat((dir / "config/mimeapps.list").c_str(), &list), 0);
  EXPECT_EQ(list.st_mode & 0777, 0600u);
  testing::RunResult asked = testing::run({"/usr/bin/gio", "mime", "x-scheme-handler/tidemark"},
                                          {{"XDG_DATA_HOME", (dir / "data").string()},
                                           {"XDG_CONFIG_HOME", (dir / "config").string()},
                                           {"XDG_DATA_DIRS", (dir / "none").string()},
                                           {"XDG_CONFIG_DIRS", (dir / "none").string()},
                                           {"XDG_CURRENT_DESKTOP", ""}});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_NE(asked.out.find("Default application for “x-scheme-handler/tidemark”: "
                           "tidemark-focus.desktop"),
            std::string::npos)
      << asked.out;

  ASSERT_FALSE(LinkHandler::uninstall(dir / "data", dir / "config"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data/applications/tidemark-focus.desktop"));
  EXPECT_EQ(readFile(dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=ff.desktop\n");
}

TEST(LinkHandler, UninstallPutsBackTheHandlerThatInstallReplaced) {
  TempDir dir;
  const std::string before =
      "[Default Applications]\nx-scheme-handler/tidemark=other.desktop;\ntext/html=ff.desktop\n";
  const std::string ours = "x-scheme-handler/tidemark=tidemark-focus.desktop;";
  writeFile(dir / "config/mimeapps.list", before);
  // A second install (from another path, say) keeps the other program's handler, not ours.
  for (const char* program : {"/usr/bin/tidemark", "/opt/tidemark/bin/tidemark"})
    ASSERT_FALSE(LinkHandler::install(program, dir / "data", dir / "config"));
  EXPECT_EQ(readFile(dir / "config/mimeapps.list"),
            "[Default Applications]\n" + ours + "\ntext/html=ff.desktop\n");
  ASSERT_FALSE(LinkHandler::uninstall(dir / "data", dir / "config"));
  EXPECT_EQ(readFile(dir / "config/mimeapps.list"), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "config/tidemark/replaced-link-handler"));

  // A handler the user chose after the install stays: nothing is put back over it.
  ASSERT_FALSE(LinkHandler::install("/usr/bin/tidemark", dir / "data", dir / "config"));
  writeFile(dir / "config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/tidemark=chosen.desktop;\n");
  ASSERT_FALSE(LinkHandler::uninstall(dir / "data", dir / "config"));
  EXPECT_EQ(readFile(dir / "config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tidemark=chosen.desktop;\n");
}

TEST(LinkHandler, AListThatIsALinkIsWrittenWhereItPoints) {
  TempDir dir;
  writeFile(dir / "dotfiles/mimeapps.list", "[Default Applications]\n");
  std::filesystem::create_directories(dir / "config");
  std::filesystem::create_symlink(dir / "dotfiles/mimeapps.list", dir / "config/mimeapps.list");
  ASSERT_FALSE(LinkHandler::install("/usr/bin/tidemark", dir / "data", dir / "config"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config/mimeapps.list"));
  EXPECT_EQ(readFile(dir / "dotfiles/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tidemark=tidemark-focus.desktop;\n");
}

}  // namespace
}  // namespace tidemark
