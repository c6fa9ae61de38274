// The two program images: tidemark runs the light commands without loading the libraries of the
// network, the desktop and the pictures, and hands everything else to tidemark-full.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tidemark
