#include <gtest/gtest.h>

#include "kit/readers/GeminiReader.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

TEST(GeminiReader, ModelLabelsAsTheQuotaBucketsAreTitled) {
  const std::pair<const char*, const char*> cases[] = {
      {"gemini-2.5-pro", "2.5 Pro"},
      {"gemini-2.5-flash-lite", "2.5 Flash Lite"},
      {"gemini-3-pro-preview", "3 Pro Preview"},
      {"gemma-4-31b-it", "Gemma 4 31b It"},
      {"gemini-", "gemini-"},
      {"", ""},
  };
  for (auto [id, label] : cases) EXPECT_EQ(GeminiReader::modelLabel(id), label) << id;
}

TEST(GeminiReader, TheActiveAccountIsTheIdentity) {
  TempDir folder;
  EXPECT_TRUE(GeminiReader::read(folder.path()).isEmpty());
  writeFile(folder / "google_accounts.json", R"({"active":"dev@example.com","old":["a@b.c"]})");
  EXPECT_EQ(GeminiReader::read(folder.path()).identity.email, "dev@example.com");
  writeFile(folder / "google_accounts.json", R"({"active":null,"old":["a@b.c"]})");
  EXPECT_TRUE(GeminiReader::read(folder.path()).isEmpty());
}
