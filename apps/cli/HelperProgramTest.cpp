#include <gtest/gtest.h>

#include "apps/cli/HelperProgram.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::cli {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

void makeProgram(const fs::path& path) {
  writeFile(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
}

TEST(HelperProgram, AnInstalledProgramFindsItsHelperInLibexecElseBesideItself) {
  TempDir root;
  auto program = root / "usr/bin/tidemark-widget";
  makeProgram(program);
  // The build tree: the helper beside the program, no libexec folder.
  EXPECT_EQ(helperProgramOf(program, "tidemark-widget-live"),
            root / "usr/bin/tidemark-widget-live");

  // A helper file that is not executable is not taken for the installed one.
  writeFile(root / "usr/libexec/tidemark/tidemark-widget-live", "");
  EXPECT_EQ(helperProgramOf(program, "tidemark-widget-live"),
            root / "usr/bin/tidemark-widget-live");

  makeProgram(root / "usr/libexec/tidemark/tidemark-widget-live");
  EXPECT_EQ(helperProgramOf(program, "tidemark-widget-live"),
            root / "usr/libexec/tidemark/tidemark-widget-live");
  EXPECT_EQ(helperProgramOf(program, "tidemark-full"), root / "usr/bin/tidemark-full");
}

}  // namespace
}  // namespace tidemark::cli
