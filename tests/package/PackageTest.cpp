// The Debian package as a user gets it: packed by CPack from this build's own programs (the
// package_build test, which ctest runs first), then its files, its control fields, lintian's
// verdict, and an installation with dpkg into a clean root whose programs are run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::run;
using testing::RunResult;
using testing::TempDir;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string architecture() {
  return trimmed(run({"/usr/bin/dpkg", "--print-architecture"}).out);
}

// Where package_build writes it, under the name Debian gives a package file.
fs::path package() {
  return testing::builtProgram("package-test") /
         ("tidemark_" TIDEMARK_VERSION "_" + architecture() + ".deb");
}

std::string field(const std::string& name) {
  return trimmed(run({"/usr/bin/dpkg-deb", "--field", package().string(), name}).out);
}

// The package names of a relation field ("a (>= 1), b | c" gives a, b, c).
std::set<std::string> packagesOf(const std::string& relations) {
  std::set<std::string> names;
  std::string name;
  bool inVersion = false;
  for (char c : relations + ",") {
    if (c == '(') inVersion = true;
    if (c == ')') inVersion = false;
    if (inVersion || c == ')') continue;
    if (c == ',' || c == '|' || c == ' ') {
      if (!name.empty()) names.insert(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// One line of `dpkg-deb --contents`: "-rwxr-xr-x root/root 1234 2026-12-21 13:11 ./usr/bin/x".
struct Entry {
  std::string mode;
  std::string owner;
  std::string path;  // without the leading "." ("/usr/bin/x"); a folder ends in "/"
};

std::vector<Entry> contents() {
  std::vector<Entry> entries;
  for (const auto& line : lines(run({"/usr/bin/dpkg-deb", "--contents", package().string()}).out)) {
    std::istringstream in(line);
    Entry e;
    std::string size, date, time;
    in >> e.mode >> e.owner >> size >> date >> time >> e.path;
    if (e.path.starts_with(".")) e.path.erase(0, 1);
    entries.push_back(e);
  }
  return entries;
}

// The names of the files of the source's dist/ folder with this extension.
std::vector<std::string> distFiles(const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(testing::sourceDir() / "dist"))
    if (e.path().extension() == extension) names.push_back(e.path().filename().string());
  return names;
}

TEST(Package, IsNamedForTheVersionAndThisMachinesArchitecture) {
  ASSERT_TRUE(fs::is_regular_file(package())) << package() << " is missing";
  EXPECT_EQ(field("Package"), "tidemark");
  EXPECT_EQ(field("Version"), TIDEMARK_VERSION);
  EXPECT_EQ(field("Architecture"), architecture());
  // The changelog's newest entry is this version's (lintian reads it from the package).
  TempDir unpacked;
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", package().string(), unpacked.path().string()}).status,
            0);
  auto changelog = run({"/bin/sh", "-c", "gzip -dc \"$0\" | head -n 1",
                        (unpacked / "usr/share/doc/tidemark/changelog.gz").string()});
  EXPECT_EQ(changelog.out.substr(0, changelog.out.find(')') + 1),
            "tidemark (" TIDEMARK_VERSION ")");
}

TEST(Package, HoldsTheCommandsTheirHelpersEntriesUnitManualsAndCompletions) {
  std::set<std::string> wanted = {
      "/usr/bin/tidemark",
      "/usr/bin/tidemark-widget",
      "/usr/libexec/tidemark/tidemark-full",
      "/usr/libexec/tidemark/tidemark-widget-live",
      "/usr/share/applications/tidemark-widget.desktop",
      "/usr/share/man/man1/tidemark.1.gz",
      "/usr/share/man/man1/tidemark-widget.1.gz",
      "/usr/share/bash-completion/completions/tidemark",
      "/usr/share/bash-completion/completions/tidemark-widget",
      "/usr/share/zsh/vendor-completions/_tidemark",
      "/usr/share/zsh/vendor-completions/_tidemark-widget",
      "/usr/share/fish/vendor_completions.d/tidemark.fish",
      "/usr/share/fish/vendor_completions.d/tidemark-widget.fish",
      "/usr/share/doc/tidemark/copyright",
      "/usr/share/doc/tidemark/changelog.gz",
  };
  for (const auto& name : distFiles(".desktop")) wanted.insert("/usr/share/applications/" + name);
  for (const auto& name : distFiles(".service")) wanted.insert("/usr/lib/systemd/user/" + name);

  std::set<std::string> commands;
  for (const auto& e : contents()) {
    SCOPED_TRACE(e.path);
    // Everything is root's and lies under /usr: nothing in /etc, /usr/local or a home.
    EXPECT_EQ(e.owner, "root/root");
    EXPECT_TRUE(e.path.starts_with("/usr/")) << "outside /usr";
    EXPECT_FALSE(e.path.starts_with("/usr/local/"));
    const bool program = e.path.starts_with("/usr/bin/") || e.path.starts_with("/usr/libexec/");
    if (e.path.ends_with("/")) {
      EXPECT_EQ(e.mode, "drwxr-xr-x");
    } else {
      EXPECT_EQ(e.mode, program ? "-rwxr-xr-x" : "-rw-r--r--");
    }
    if (e.path.starts_with("/usr/bin/") && !e.path.ends_with("/")) commands.insert(e.path);
    wanted.erase(e.path);
  }
  EXPECT_TRUE(wanted.empty()) << "missing: " << *wanted.begin();
  // The helper programs are no commands of their own: /usr/bin holds the two commands only.
  EXPECT_EQ(commands, (std::set<std::string>{"/usr/bin/tidemark", "/usr/bin/tidemark-widget"}));
}

// The programs that the optional features run are recommended, so that a default install has
// them: the certificates of the account fetches, secret-tool, and ssh for [remote] hosts.
TEST(Package, RecommendsWhatItsOptionalFeaturesRun) {
  const auto names = packagesOf(field("Recommends"));
  for (const char* name : {"ca-certificates", "libsecret-tools", "openssh-client"})
    EXPECT_TRUE(names.contains(name)) << name << " missing from " << field("Recommends");
}

TEST(Package, DependsOnEveryLibraryItsProgramsLoadAndOnTheWidgetsFonts) {
  const std::string depends = field("Depends");
  const auto names = packagesOf(depends);
  for (const char* name : {"libc6", "libstdc++6", "libcurl3-gnutls", "libsqlite3-0", "libcairo2",
                           "libpango-1.0-0", "libsystemd0", "fonts-inter", "fonts-quicksand"})
    EXPECT_TRUE(names.contains(name)) << name << " missing from " << depends;
  // Versions as dpkg-shlibdeps gives them, from the symbols the programs use.
  EXPECT_NE(depends.find("libc6 (>= 2."), std::string::npos) << depends;

  // Each library that a packed program needs belongs to a package that Depends names.
  TempDir unpacked;
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", package().string(), unpacked.path().string()}).status,
            0);
  std::set<std::string> libraries;
  for (const auto& program :
       {"usr/bin/tidemark", "usr/bin/tidemark-widget", "usr/libexec/tidemark/tidemark-full",
        "usr/libexec/tidemark/tidemark-widget-live"}) {
    auto dynamic = run({"/usr/bin/readelf", "--dynamic", (unpacked / program).string()});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    for (const auto& line : lines(dynamic.out)) {
      const auto open = line.find("(NEEDED)");
      const auto start = line.find('[');
      if (open != std::string::npos && start != std::string::npos)
        libraries.insert(line.substr(start + 1, line.find(']') - start - 1));
    }
  }
  ASSERT_FALSE(libraries.empty());
  // One search for them all ("libcurl4:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4" per file).
  std::vector<std::string> search = {"/usr/bin/dpkg-query", "--search"};
  for (const auto& library : libraries) search.push_back("*/" + library);
  auto owners = run(search);
  ASSERT_EQ(owners.status, 0) << owners.err;
  for (const auto& library : libraries) {
    std::vector<std::string> found;
    for (const auto& line : lines(owners.out))
      if (line.ends_with("/" + library)) found.push_back(line.substr(0, line.find(": /")));
    ASSERT_FALSE(found.empty()) << library << " belongs to no package";
    // "a, b" when several packages share a folder; a package name may carry ":arch".
    bool named = false;
    for (const auto& owner : found)
      for (auto name : packagesOf(owner))
        named = named || names.contains(name.substr(0, name.find(':')));
    EXPECT_TRUE(named) << library << " (of " << found.front() << ") is not in " << depends;
  }
}

TEST(Package, LintianFindsNoError) {
  const auto suppressed = testing::sourceDir() / "dist/package/lintian-suppressed";
  auto result = run({"/usr/bin/lintian", "--fail-on", "error", "--suppress-tags-from-file",
                     suppressed.string(), package().string()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (const auto& line : lines(result.out)) EXPECT_FALSE(line.starts_with("E: ")) << line;
}

// A clean root with an empty dpkg database.
class CleanRoot {
 public:
  CleanRoot() {
    for (const char* folder : {"info", "updates", "triggers"})
      fs::create_directories(root_ / "var/lib/dpkg" / folder);
    testing::writeFile(root_ / "var/lib/dpkg/status", "");
    testing::writeFile(root_ / "var/lib/dpkg/available", "");
  }

  fs::path operator/(const fs::path& p) const { return root_ / p; }

  // dpkg on this root. The root's database knows no other package, so the dependencies cannot
  // be met there (the control fields are checked above instead) and the installed programs run
  // on this machine's libraries. The maintainer scripts run on this machine too, told the root
  // in DPKG_ROOT, since the root has no shell to run them in.
  RunResult dpkg(std::vector<std::string> words) const {
    std::vector<std::string> argv = {"/usr/bin/dpkg", "--root=" + root_.path().string(),
                                     "--force-depends", "--force-script-chrootless",
                                     "--log=" + (root_ / "dpkg.log").string()};
    if (geteuid() != 0) argv.push_back("--force-not-root");
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv);
  }

 private:
  TempDir root_;
};

// The desktop entries of dist/ that handle tidemark:// links.
std::vector<std::string> linkHandlers() {
  std::vector<std::string> names;
  for (const auto& name : distFiles(".desktop"))
    if (readFile(testing::sourceDir() / "dist" / name).find("x-scheme-handler/tidemark;") !=
        std::string::npos)
      names.push_back(name);
  return names;
}

TEST(Package, InstallsIntoACleanRootWhereItsProgramsRunAndRemovesCleanly) {
  CleanRoot root;
  auto installed = root.dpkg({"--install", package().string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  auto status = run({"/usr/bin/dpkg-query", "--admindir=" + (root / "var/lib/dpkg").string(),
                     "--show", "--showformat=${Status}", "tidemark"});
  EXPECT_EQ(status.out, "install ok installed");

  // postinst refreshed the cache that tells the desktop which entry opens tidemark:// links.
  const auto cache = root / "usr/share/applications/mimeinfo.cache";
  ASSERT_TRUE(fs::exists(cache));
  for (const auto& name : linkHandlers()) {
    EXPECT_NE(readFile(cache).find("x-scheme-handler/tidemark=" + name), std::string::npos)
        << readFile(cache);
  }

  // Each systemd user unit starts an installed program.
  for (const auto& name : distFiles(".service")) {
    for (const auto& line : lines(readFile(root / "usr/lib/systemd/user" / name))) {
      if (!line.starts_with("ExecStart=")) continue;
      const auto program = line.substr(10, line.find(' ') - 10);
      EXPECT_TRUE(program.starts_with("/usr/bin/")) << line;
      EXPECT_TRUE(fs::is_regular_file(root / program.substr(1))) << line;
    }
  }

  TempDir home;
  const std::map<std::string, std::string> env = {
      {"HOME", home.path().string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_STATE_HOME", (home / ".local/state").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      // The desktop looks up entries and the programs they start in the root, as once installed.
      {"XDG_DATA_DIRS", (root / "usr/share").string()},
      {"PATH", (root / "usr/bin").string() + ":/usr/bin:/bin"},
      {"XDG_RUNTIME_DIR", ""},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""}};
  const std::string tidemark = (root / "usr/bin/tidemark").string();
  const std::string widget = (root / "usr/bin/tidemark-widget").string();
  EXPECT_EQ(run({tidemark, "--version"}, env).out, "tidemark " TIDEMARK_VERSION "\n");
  EXPECT_EQ(run({widget, "--version"}, env).out, "tidemark-widget " TIDEMARK_VERSION "\n");
  // doctor, from the full program that the front starts from libexec: no agent and no daemon
  // in the empty home, and the link handler found through the cache that postinst made.
  auto doctor = run({tidemark, "doctor"}, env);
  EXPECT_EQ(doctor.status, 1) << doctor.out << doctor.err;
  EXPECT_NE(doctor.out.find("daemon: not running"), std::string::npos) << doctor.out;
  if (!linkHandlers().empty()) {
    EXPECT_NE(doctor.out.find("tidemark:// links: opened by"), std::string::npos) << doctor.out;
  }
  // A command that reads the agents: none is installed in the empty home.
  auto fetch = run({tidemark, "fetch", "--home", home.path().string()}, env);
  EXPECT_NE(fetch.out.find("Claude: not installed"), std::string::npos) << fetch.out << fetch.err;
  // The user's own unit, which `install` writes, starts the installed front (in bin), though
  // the full program in libexec writes it. No service manager answers here to enable it.
  auto install = run({tidemark, "install"}, env);
  EXPECT_NE(readFile(home / ".config/systemd/user/tidemark.service")
                .find("ExecStart=\"" + tidemark + "\" daemon\n"),
            std::string::npos)
      << install.out << install.err;

  // The widget draws a stored snapshot, and `run` starts the installed live host, which finds
  // no display here.
  const std::string dir = (home / "snapshot").string();
  ASSERT_EQ(run({tidemark, "sample", "--dir", dir}, env).status, 0);
  const auto picture = home / "medium.png";
  auto render =
      run({widget, "render", "--family", "medium", "--dir", dir, "-o", picture.string()}, env);
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(readFile(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto live = run({widget, "run", "--dir", dir}, env);
  EXPECT_EQ(live.status, 1);
  EXPECT_NE(live.err.find("cannot open a display"), std::string::npos) << live.err;

  auto removed = root.dpkg({"--purge", "tidemark"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists(root / "usr/bin/tidemark"));
  EXPECT_FALSE(fs::exists(root / "usr/libexec/tidemark"));
  // postrm refreshed the cache: no handler of tidemark:// links is left in it.
  if (fs::exists(cache)) {
    EXPECT_EQ(readFile(cache).find("x-scheme-handler/tidemark"), std::string::npos);
  }
}

}  // namespace
}  // namespace tidemark
