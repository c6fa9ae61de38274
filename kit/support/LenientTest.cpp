#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/support/Lenient.hpp"

namespace tidemark {
namespace {

struct Item {
  std::optional<std::string> name;
  std::optional<double> size;
  bool operator==(const Item&) const = default;
};

Item item(Lenient::Fields& o) {
  return {.name = o.text("name"), .size = o.number("size")};
}

struct Kinds {
  std::optional<double> number;
  std::optional<std::int64_t> integer;
  std::optional<std::string> text;
  std::optional<bool> boolean;
  std::optional<double> flexible;
  bool operator==(const Kinds&) const = default;
};

Kinds kinds(Lenient::Fields& o) {
  return {.number = o.number("number"),
          .integer = o.integer("integer"),
          .text = o.text("text"),
          .boolean = o.boolean("boolean"),
          .flexible = o.flexible("flexible")};
}

TEST(Lenient, EachKindTakesItsOwnJsonTypesAndAbsenceIsNotFailure) {
  struct Case {
    std::string json;
    std::optional<Kinds> expected;
  };
  const std::vector<Case> cases = {
      {R"({})", Kinds{}},
      {R"({"number":null,"integer":null,"text":null,"boolean":null,"flexible":null})", Kinds{}},
      {R"({"number":3,"integer":-4,"text":"a","boolean":false,"unknown":[1,{}]})",
       Kinds{.number = 3, .integer = -4, .text = "a", .boolean = false}},
      {R"({"number":2.5e1})", Kinds{.number = 25}},
      {R"({"number":18446744073709551615})", Kinds{.number = 18446744073709551615.0}},
      {R"({"integer":9223372036854775807})", Kinds{.integer = 9223372036854775807}},
      // Wrong types fail the record.
      {R"({"number":"3"})", std::nullopt},
      {R"({"number":true})", std::nullopt},
      {R"({"integer":3.0})", std::nullopt},
      {R"({"integer":1e3})", std::nullopt},
      {R"({"integer":9223372036854775808})", std::nullopt},
      {R"({"integer":"3"})", std::nullopt},
      {R"({"text":3})", std::nullopt},
      {R"({"text":["a"]})", std::nullopt},
      {R"({"boolean":0})", std::nullopt},
      {R"({"boolean":"true"})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lenient::decode(c.json, kinds), c.expected) << c.json;
  }
}

TEST(Lenient, FlexibleNumbersArriveAsNumbersOrStrictTextAndNeverFailTheRecord) {
  struct Case {
    std::string value;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"3", 3},
      {R"("3")", 3},
      {R"("3.25")", 3.25},
      {R"("-0.5")", -0.5},
      {R"("+2")", 2},
      {R"("1e3")", 1000},
      {R"(".5")", 0.5},
      {R"("abc")", std::nullopt},
      {R"("")", std::nullopt},
      {R"(" 3")", std::nullopt},
      {R"("3 ")", std::nullopt},
      {R"("3x")", std::nullopt},
      {R"("inf")", std::nullopt},
      {R"("nan")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("1e")", std::nullopt},
      {R"(".")", std::nullopt},
      {R"("1e999")", std::nullopt},
      {"true", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"[1]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string json = R"({"flexible":)" + c.value + R"(,"text":"kept"})";
    std::optional<Kinds> decoded = Lenient::decode(json, kinds);
    ASSERT_TRUE(decoded) << json;
    EXPECT_EQ(decoded->flexible, c.expected) << json;
    EXPECT_EQ(decoded->text, "kept") << json;
  }
}

struct Box {
  std::optional<std::vector<Item>> items;
  bool operator==(const Box&) const = default;
};

TEST(Lenient, FailableListDropsOnlyTheBadElementsAndKeepsTheOrder) {
  auto box = [](Lenient::Fields& o) { return Box{.items = o.failableList("items", item)}; };
  std::string json = R"({"items":[{"name":"a"},{"name":"b","size":2},{"name":"c","size":"big"},
                                   null,7,{"name":"d"},{"name":"e","extra":{}}]})";
  std::optional<Box> decoded = Lenient::decode(json, box);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->items, (std::vector<Item>{{"a", {}}, {"b", 2}, {"d", {}}, {"e", {}}}));

  // The list itself must still be a list.
  EXPECT_EQ(Lenient::decode(R"({"items":{"name":"a"}})", box), std::nullopt);
  EXPECT_EQ(Lenient::decode(R"({"items":null})", box), Box{});
}

struct Outer {
  std::optional<Item> inner;
  std::optional<std::string> tag;
  bool operator==(const Outer&) const = default;
};

TEST(Lenient, PlainListAndNestedRecordFailTheWholeDocument) {
  auto box = [](Lenient::Fields& o) { return Box{.items = o.list("items", item)}; };
  EXPECT_EQ(Lenient::decode(R"({"items":[{"name":"a"},{"size":1}]})", box),
            (Box{std::vector<Item>{{"a", {}}, {{}, 1}}}));
  EXPECT_EQ(Lenient::decode(R"({"items":[{"name":"a"},{"size":"1"}]})", box), std::nullopt);
  EXPECT_EQ(Lenient::decode(R"({"items":[{"name":"a"},null]})", box), std::nullopt);

  auto outer = [](Lenient::Fields& o) {
    return Outer{.inner = o.record("inner", item), .tag = o.text("tag")};
  };
  EXPECT_EQ(Lenient::decode(R"({"inner":{"name":"x"},"tag":"t"})", outer),
            (Outer{Item{"x", {}}, "t"}));
  EXPECT_EQ(Lenient::decode(R"({"inner":{"name":1},"tag":"t"})", outer), std::nullopt);
  EXPECT_EQ(Lenient::decode(R"({"inner":"x","tag":"t"})", outer), std::nullopt);
  // A failure deep inside a failable element costs only that element.
  auto outers = [&](Lenient::Fields& o) { return o.failableList("all", outer); };
  auto all = Lenient::decode(R"({"all":[{"inner":{"name":1}},{"tag":"ok"}]})", outers);
  ASSERT_TRUE(all && *all);
  EXPECT_EQ(**all, (std::vector<Outer>{{std::nullopt, "ok"}}));
}

TEST(Lenient, ValueListsEntriesAndRequiredKeys) {
  auto names = [](Lenient::Fields& o) { return o.failableList("names", Lenient::asText); };
  EXPECT_EQ(Lenient::decode(R"({"names":["a",1,"b",null]})", names),
            std::optional(std::optional(std::vector<std::string>{"a", "b"})));

  auto sizes = [](Lenient::Fields& o) { return o.entries("sizes", Lenient::asNumber); };
  using Entries = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(Lenient::decode(R"({"sizes":{"b":2,"a":1}})", sizes),
            std::optional(std::optional(Entries{{"b", 2}, {"a", 1}})));
  EXPECT_EQ(Lenient::decode(R"({"sizes":{"b":2,"a":"1"}})", sizes), std::nullopt);

  auto named = [](Lenient::Fields& o) { return o.required(o.text("name")); };
  EXPECT_EQ(Lenient::decode(R"({"name":"n"})", named), "n");
  EXPECT_EQ(Lenient::decode(R"({"name":null})", named), std::nullopt);
  EXPECT_EQ(Lenient::decode(R"({})", named), std::nullopt);
}

TEST(Lenient, DocumentsThatAreNotOneJsonObjectDecodeToNothing) {
  for (std::string json : {"", "null", "[]", "\"text\"", "{\"name\":", "{} {}",
                           "{\"name\":\"\xff\"}", "{\"name\":\"a\"}x"}) {
    EXPECT_EQ(Lenient::decode(json, item), std::nullopt) << json;
  }
  EXPECT_EQ(Lenient::decode(" {\"name\":\"a\"}\n", item), (Item{"a", {}}));
}

TEST(Lenient, ANumberBeyond64BitsSpoilsOnlyWhatReadsIt) {
  const std::string huge = "123456789012345678901234567890";
  struct Case {
    std::string json;
    std::optional<Kinds> expected;
  };
  const std::vector<Case> cases = {
      // Under a key nobody reads, in a list, in a nested object: ignored.
      {R"({"unknown":)" + huge + R"(,"text":"kept"})", Kinds{.text = "kept"}},
      {R"({"unknown":[-)" + huge + R"(,1e400,{"deep":)" + huge + R"(}],"integer":7})",
       Kinds{.integer = 7}},
      {R"({"unknown":1e400,"text":"1e400 and )" + huge + R"( in a text"})",
       Kinds{.text = "1e400 and " + huge + " in a text"}},
      // Where a float is read it is a float; a flexible one too.
      {R"({"number":)" + huge + "}", Kinds{.number = 1.2345678901234568e29}},
      {R"({"number":-)" + huge + "}", Kinds{.number = -1.2345678901234568e29}},
      {R"({"flexible":18446744073709551616})", Kinds{.flexible = 18446744073709551616.0}},
      {R"({"number":1e-400})", Kinds{.number = 0}},
      // Where an integer is required, its record fails.
      {R"({"integer":)" + huge + "}", std::nullopt},
      {R"({"integer":-9223372036854775809})", std::nullopt},
      // Beyond the doubles no read takes it: a float's record fails, a flexible one is absent.
      {R"({"number":1e400})", std::nullopt},
      {R"({"text":-1e400})", std::nullopt},
      {"{\"flexible\":1" + std::string(400, '0') + R"(,"boolean":true})", Kinds{.boolean = true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lenient::decode(c.json, kinds), c.expected) << c.json;
  }
  // Only the record that reads it fails: a failable list keeps the other elements.
  auto box = [](Lenient::Fields& o) { return Box{.items = o.failableList("items", item)}; };
  EXPECT_EQ(Lenient::decode(R"({"items":[{"name":"a","size":1e999},{"name":"b"}]})", box),
            (Box{std::vector<Item>{{"b", {}}}}));
  // A document that is not JSON stays no document.
  EXPECT_EQ(Lenient::decode(R"({"number":)" + huge + ",}", kinds), std::nullopt);
  EXPECT_EQ(Lenient::decode(R"({"number":01})", kinds), std::nullopt);
}

TEST(Lenient, AByteOrderMarkBeforeTheDocumentIsSkipped) {
  EXPECT_EQ(Lenient::decode("\xEF\xBB\xBF{\"name\":\"a\"}", item), (Item{"a", {}}));
  // Only at the start: elsewhere it is no white space.
  EXPECT_EQ(Lenient::decode("{\"name\":\"a\"}\xEF\xBB\xBF", item), std::nullopt);
  EXPECT_EQ(Lenient::decode("\xEF\xBB\xBF", item), std::nullopt);
}

TEST(Lenient, AFamilyOfKeysIsReadMemberByMember) {
  auto family = [](Lenient::Fields& o) { return o.failableMembers("size_", Lenient::asNumber); };
  using Members = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(Lenient::decode(R"({"size_b":2,"size":9,"size_a":null,"size_c":"3","size_d":1,"x":1})",
                            family),
            (Members{{"size_b", 2}, {"size_d", 1}}));
}

TEST(Lenient, DecodingInsideADecoderUsesItsOwnParser) {
  // Some outside documents hold JSON inside a text; decoding it must not disturb the outer one.
  auto outer = [](Lenient::Fields& o) {
    std::optional<std::string> inner = o.text("inner");
    std::optional<Item> decoded = inner ? Lenient::decode(*inner, item) : std::nullopt;
    return std::pair(decoded, o.text("after"));
  };
  auto result = Lenient::decode(R"({"inner":"{\"name\":\"x\"}","after":"still here"})", outer);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, (Item{"x", {}}));
  EXPECT_EQ(result->second, "still here");
}

TEST(Lenient, CommentLinesAreBlankedAndNothingElse) {
  EXPECT_EQ(Lenient::withoutCommentLines("// a\n  // b\n{\"u\": \"http://x//y\"}\n//"),
            "\n\n{\"u\": \"http://x//y\"}\n");
}

}  // namespace
}  // namespace tidemark
