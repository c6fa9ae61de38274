#include <gtest/gtest.h>

#include <set>

#include "kit/desktop/TrayTheme.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;

Pixmap square(int side, uint32_t argb) {
  return {.width = side, .height = side, .argb = std::vector<uint32_t>(size_t(side) * side, argb)};
}

std::vector<Pixmap> pictures(uint32_t argb) {
  return {square(16, argb), square(18, argb), square(64, argb)};
}

// Every file under `folder`, relative to it.
std::set<std::string> filesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

uint32_t big32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(TrayTheme, HoldsEachSizeUnderTheCurrentNameAndNoStaleOnes) {
  testing::TempDir folder;
  const auto red = pictures(0xffff0000u), green = pictures(0xff00ff00u);
  const std::string first = TrayTheme::nameOf(red), second = TrayTheme::nameOf(green);
  EXPECT_TRUE(first.starts_with("tidemark-"));
  EXPECT_NE(first, second) << "another picture, another name";
  EXPECT_EQ(first, TrayTheme::nameOf(pictures(0xffff0000u)));

  ASSERT_FALSE(TrayTheme::write(folder.path(), first, red));
  // A size no longer offered and a leftover of another name go.
  fs::create_directories(folder / "hicolor/96x96/apps");
  testing::writeFile(folder / "hicolor/96x96/apps" / (first + ".png"), "old");
  ASSERT_FALSE(TrayTheme::write(folder.path(), second, green));
  EXPECT_EQ(filesUnder(folder.path()),
            (std::set<std::string>{"hicolor/index.theme", "hicolor/16x16/apps/" + second + ".png",
                                   "hicolor/18x18/apps/" + second + ".png",
                                   "hicolor/64x64/apps/" + second + ".png"}));
  const std::string index = testing::readFile(folder / "hicolor/index.theme");
  EXPECT_NE(index.find("Directories=16x16/apps,18x18/apps,64x64/apps\n"), std::string::npos)
      << index;
  EXPECT_NE(index.find("[18x18/apps]\nSize=18\n"), std::string::npos) << index;

  // Each file a PNG of its size.
  for (int side : {16, 18, 64}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::string bytes =
        testing::readFile(folder / "hicolor" / size / "apps" / (second + ".png"));
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(big32(bytes, 16), uint32_t(side));
    EXPECT_EQ(big32(bytes, 20), uint32_t(side));
    EXPECT_TRUE(bytes.ends_with(std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
  }
}

TEST(TrayTheme, ALinkInPlaceOfAFolderIsRefusedNotFollowed) {
  testing::TempDir folder, elsewhere;
  fs::create_directories(folder / "hicolor");
  fs::create_directory_symlink(elsewhere.path(), folder / "hicolor/18x18");
  EXPECT_EQ(TrayTheme::write(folder.path(), "tidemark-x", pictures(0xff0000ffu)),
            std::errc::not_a_directory);
  EXPECT_TRUE(filesUnder(elsewhere.path()).empty());
}

}  // namespace
}  // namespace tidemark
