#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

#include "kit/readers/CursorReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

const Date now = dateFromSeconds(1'750'000'000);

// A composer document updated `minutesAgo` before now, with `more` members added.
std::string composer(std::string_view id, std::optional<double> minutesAgo,
                     std::string_view more = "") {
  std::string doc = R"({"_v":3,"composerId":")" + std::string(id) +
                    R"(","richText":"",)"
                    R"("hasLoaded":true)";
  if (minutesAgo)
    doc += R"(,"lastUpdatedAt":)" +
           std::to_string(static_cast<int64_t>((1'750'000'000 - *minutesAgo * 60) * 1000));
  if (!more.empty()) doc += "," + std::string(more);
  return doc + "}";
}

const CursorReader::ProjectMap projects = {
    {"c1", "driftnote"}, {"c2", "driftnote"}, {"c3", "site"}, {"c4", "site"}, {"c5", "site"}};

std::optional<Conversation> only(const std::string& document,
                                 std::optional<int64_t> editor = std::nullopt) {
  auto found = CursorReader::conversationsFromComposers({document}, projects, now, editor);
  if (found.empty()) return std::nullopt;
  EXPECT_EQ(found.size(), 1u);
  return found.front();
}

TEST(CursorReader, BusyOrRecentComposersWithATranscriptAreShown) {
  struct Case {
    std::string name, document;
    std::optional<bool> busy;  // absent: not shown
  } cases[] = {
      {"generating two hours ago", composer("c1", 120, R"("status":"generating")"), true},
      {"generating bubbles", composer("c1", 600, R"("generatingBubbleIds":["b1"])"), true},
      {"no bubbles, completed",
       composer("c1", 60, R"("generatingBubbleIds":[],"status":"completed")"), std::nullopt},
      {"idle 29 minutes", composer("c1", 29, R"("status":"none")"), false},
      {"idle 31 minutes", composer("c1", 31), std::nullopt},
      {"an empty chat has no lastUpdatedAt", composer("c1", std::nullopt), std::nullopt},
      {"no transcript entry, however recent", composer("elsewhere", 0, R"("status":"generating")"),
       std::nullopt},
      {"no composerId", R"({"status":"generating"})", std::nullopt},
      {"a composerId of the wrong type", R"({"composerId":1,"status":"generating"})", std::nullopt},
      {"a value of the wrong type", composer("c1", 1, R"("name":5)"), std::nullopt},
      {"a bubble id of the wrong type", composer("c1", 1, R"("generatingBubbleIds":[1])"),
       std::nullopt},
      {"not JSON", "{\"composerId\":\"c1\",", std::nullopt},
      {"not an object", R"(["c1"])", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Conversation> found = only(c.document);
    ASSERT_EQ(found.has_value(), c.busy.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->isBusy, *c.busy) << c.name;
    }
  }
}

TEST(CursorReader, TheHeadOfADocumentTellsItsComposerIdOrNothing) {
  struct Case {
    std::string head;
    std::optional<std::string_view> id;  // absent: the head cannot tell
  } cases[] = {
      {R"({"_v":3,"composerId":"c1","richText":"...)", "c1"},
      {R"( { "composerId" : "c9" )", "c9"},
      {R"({"a":{"composerId":"inner"},"b":[1,"]",{"x":"}"}],"c":null,"composerId":"c2"})", "c2"},
      {R"({"s":"say \"composerId\":\"no\"","composerId":"c3"})", "c3"},
      {R"({"composerId":"c1","composerId":"c2"})", "c1"},
      {R"({"composerId":"c1)", std::nullopt},  // the id goes on past the head
      {R"({"composerId":"c\u0031"})", std::nullopt},
      {R"({"composer\u0049d":"c1","composerId":"c2"})", std::nullopt},
      {R"({"composerId":1})", std::nullopt},
      {R"({"composerId":null})", std::nullopt},
      {R"({"richText":"long text cut by the he)", std::nullopt},
      {R"({"_v":3)", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["composerId","c1"])", std::nullopt},
      {"{\"composerId\":\"c\xff\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CursorReader::leadingComposerId(c.head), c.id) << c.head;
}

TEST(CursorReader, FieldsOfAConversation) {
  std::string reply(300, 'w');
  std::string document = composer(
      "c1", 5,
      R"("name":"Rename the pane","fullConversationHeadersOnly":[)"
      R"({"bubbleId":"a","type":1,"grouping":{"hasText":true,"textPreview":"## Plan\n\n- **Fix** it"}},)"
      R"({"bubbleId":"b","type":"2","grouping":{"hasText":true,"textPreview":"dropped"}},)"
      R"({"bubbleId":"c","type":2,"grouping":{"hasText":false,"textPreview":"no text"}},)"
      R"({"bubbleId":"d","type":2,"grouping":{"hasText":true,"textPreview":""}}],)"
      R"("modelConfig":{"modelName":"claude-4-sonnet","maxMode":false,"selectedModels":[)"
      R"({"modelId":"m","parameters":[{"id":"thinking","value":"on"},{"id":"effort","value":"high"}]},)"
      R"({"parameters":[{"id":"effort","value":"low"}]}]})");
  EXPECT_EQ(only(document, 4242),
            (Conversation{.agent = Agent::cursor,
                          .id = "c1",
                          .name = "Plan Fix it",
                          .project = "driftnote",
                          .isBusy = false,
                          .pid = 4242,
                          .model = "claude-4-sonnet",
                          .effort = "high",
                          .appPID = 4242,
                          .lastActivity = dateFromSeconds(1'750'000'000 - 300)}));

  struct Case {
    std::string more, name;
    std::optional<std::string> effort;
  } cases[] = {
      {R"("fullConversationHeadersOnly":[{"type":2,"grouping":{"hasText":true,"textPreview":")" +
           reply + R"("}}])",
       reply.substr(0, 140), std::nullopt},
      {R"("name":"Given name","fullConversationHeadersOnly":[])", "Given name", std::nullopt},
      {R"("name":"Given name","fullConversationHeadersOnly":[)"
       R"({"type":1,"grouping":{"hasText":true,"textPreview":"```\nls\n```"}}])",
       "Given name", std::nullopt},
      {R"("name":"")", "", std::nullopt},
      {"", "driftnote", std::nullopt},
      {R"("modelConfig":{"selectedModels":[{"parameters":[]},{"parameters":[{"id":"effort","value":"low"}]}]})",
       "driftnote", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Conversation> found = only(composer("c2", 1, c.more));
    ASSERT_TRUE(found) << c.more;
    EXPECT_EQ(found->name, c.name) << c.more;
    EXPECT_EQ(found->effort, c.effort) << c.more;
    EXPECT_EQ(found->pid, 0) << "no editor running";
    EXPECT_EQ(found->appPID, std::nullopt);
  }
}

TEST(CursorReader, ConversationsAreInActivityOrder) {
  auto found = CursorReader::conversationsFromComposers(
      {composer("c3", 20, R"("name":"b")"), composer("c4", 2, R"("name":"a")"), "junk",
       composer("c5", 20, R"("name":"a")")},
      projects, now, std::nullopt);
  std::vector<std::string> ids;
  for (const auto& c : found) ids.push_back(c.id);
  EXPECT_THAT(ids, ::testing::ElementsAre("c4", "c5", "c3"));
}

TEST(CursorReader, ProjectNamesAreRebuiltFromTheFileSystem) {
  std::map<std::string, std::vector<std::string>> folders = {
      {"/", {"Users", "home"}},
      {"/Users", {"me"}},
      {"/Users/me", {"dev", ".config"}},
      {"/Users/me/dev", {"my-app", "site.io", "my_tool", "a.b-c"}},
      {"/Users/me/.config", {"x"}},
      {"/home", {"me"}},
      {"/home/me", {"a-b-c", "caf\u00E9"}},
  };
  std::vector<std::string> listed;
  auto children = [&](std::string_view path) {
    listed.emplace_back(path);
    auto found = folders.find(std::string(path));
    return found == folders.end() ? std::vector<std::string>{} : found->second;
  };
  struct Case {
    std::string slug, name;
  } cases[] = {
      {"Users-me-dev-my-app", "my-app"},
      {"-Users-me-dev-my-app", "my-app"},
      {"Users-me-dev-other-app", "app"},
      {"home-me-a-b-c", "a-b-c"},
      // A "." made "-" is the folder's real name where it exists, never cut at the dot.
      {"Users-me-dev-site-io", "site.io"},
      {"Users-me-dev-a-b-c", "a.b-c"},
      {"Users-me-dev-my-tool", "my_tool"},
      {"Users-me--config-x", "x"},
      {"Users-me-dev-gone-io", "io"},
      {"home-me-caf-", "caf\u00E9"},
      {"single", "single"},
      {"", ""},
      {"---", "---"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CursorReader::projectName(c.slug, children), c.name) << c.slug;
  }

  // Each folder on the way is listed once, from the root down.
  listed.clear();
  CursorReader::projectName("Users-me-dev-site-io", children);
  EXPECT_THAT(listed, ::testing::ElementsAre("/", "/Users", "/Users/me", "/Users/me/dev"));

  auto nothing = [](std::string_view) { return std::vector<std::string>{}; };
  EXPECT_EQ(CursorReader::projectName("Users-me-dev-my-app", nothing), "app");
}

TEST(CursorReader, EveryShapeOfAgentTranscriptNamesItsComposer) {
  TempDir dir;
  struct Case {
    std::string entry;
    bool folder;
    std::optional<std::string> composer;
  } cases[] = {
      {"c1", false, "c1"},
      {"c2.txt", false, "c2"},
      {"c3.jsonl", false, "c3"},
      {"c4", true, "c4"},
      {"c5.jsonl", true, "c5.jsonl"},
      {".c6.txt", false, std::nullopt},
      {".txt", false, std::nullopt},
      {"c7.json", false, "c7.json"},
  };
  for (const Case& c : cases) {
    fs::path entry = dir / c.entry;
    if (c.folder)
      writeFile(entry / (c.entry + ".jsonl"), "");
    else
      writeFile(entry, "");
    EXPECT_EQ(CursorReader::transcriptComposer(entry), c.composer) << c.entry;
  }
}

void writeDatabase(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& kv,
                   const std::string& itemRows) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "create table ItemTable (key text unique on conflict replace, value blob);"
      "create table cursorDiskKV (key text unique on conflict replace, value blob);" +
      itemRows;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into cursorDiskKV values (?, ?)", -1, &insert, nullptr);
  for (const auto& [key, value] : kv) {
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

TEST(CursorReader, ReadsTheStateDatabaseAndTheProjectFolders) {
  TempDir home, cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  fs::path projectsFolder = home / ".cursor/projects";
  fs::create_directories(home / "dev/my-app");
  std::string slug = (home / "dev/my-app").string().substr(1);
  std::replace(slug.begin(), slug.end(), '/', '-');
  writeFile(projectsFolder / slug / "agent-transcripts/c1", "");
  writeFile(projectsFolder / slug / "agent-transcripts/.hidden", "");
  writeFile(projectsFolder / "tmp-other/agent-transcripts/c2/transcript.txt", "");
  writeFile(projectsFolder / "no-transcripts/readme", "");
  writeFile(projectsFolder / ".git-hidden/agent-transcripts/c3", "");

  EXPECT_EQ(CursorReader::agentProjects(home.path()),
            (CursorReader::ProjectMap{{"c1", "my-app"}, {"c2", "other"}}));

  writeDatabase(Credentials::cursorDatabase(home.path()),
                {{"composerData:c1", composer("c1", 3, R"("status":"generating")")},
                 {"composerData:c2", composer("c2", 10)},
                 {"composerData:c3", composer("c3", 1)},
                 {"bubbleId:c1:b", composer("c2", 1)}},
                "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro'),"
                " ('cursorAuth/cachedEmail', 'me@example.com');");

  std::vector<Conversation> found = CursorReader::conversations(home.path(), now, 77);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, "c1");
  EXPECT_EQ(found[0].project, "my-app");
  EXPECT_EQ(found[1].id, "c2");
  EXPECT_EQ(found[1].pid, 77);
  EXPECT_EQ(CursorReader::read(home.path()),
            (Reading{.identity = Identity{"Pro", "me@example.com", std::nullopt}}));
  EXPECT_TRUE(fs::is_empty(cache / "tidemark"));

  TempDir bare;
  EXPECT_THAT(CursorReader::conversations(bare.path(), now, 77), ::testing::IsEmpty());
  EXPECT_EQ(CursorReader::read(bare.path()), Reading{});
  EXPECT_TRUE(CursorReader::agentProjects(bare.path()).empty());
}

// Composers are passed over by the head of their value; the rest are decoded whole. Whatever the
// head says, the conversations are those of decoding every value.
TEST(CursorReader, PassingOverComposersByTheirHeadChangesNothing) {
  TempDir home, cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  for (std::string_view id : {"c1", "c2", "c3", "c4", "c5"})
    writeFile(home / ".cursor/projects/tmp-site/agent-transcripts" / id, "");
  std::string longText(5000, 'r');
  std::vector<std::pair<std::string, std::string>> rows = {
      {"composerData:c1", composer("c1", 3)},
      {"composerData:other", composer("c2", 4)},  // a key that does not name it
      {"composerData:c3", R"({"richText":")" + longText + R"(",)" + composer("c3", 5).substr(1)},
      {"composerData:c4", composer("c\\u0034", 6)},
      {"composerData:c5", R"({"a":{"composerId":"elsewhere"},)" + composer("c5", 7).substr(1)},
      {"composerData:c6", composer("c5", 8) + "trailing"},
      {"composerData:c7", composer("elsewhere", 1)},
      {"composerData:c8", "not json"},
  };
  writeDatabase(Credentials::cursorDatabase(home.path()), rows, "");
  std::vector<std::string> documents;
  for (const auto& row : rows) documents.push_back(row.second);

  std::vector<Conversation> found = CursorReader::conversations(home.path(), now, 7);
  EXPECT_EQ(found, CursorReader::conversationsFromComposers(
                       documents, CursorReader::agentProjects(home.path()), now, 7));
  std::set<std::string> ids;
  for (const auto& c : found) ids.insert(c.id);
  EXPECT_EQ(ids, (std::set<std::string>{"c1", "c2", "c3", "c4", "c5"}));
}

}  // namespace
