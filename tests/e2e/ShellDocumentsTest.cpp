// The two programs as a terminal shows them: help that fits 80 columns, manual pages that man
// renders without a warning, and completions that bash loads and answers from.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

struct Program {
  const char* name;
  const char* path;
};

const Program programs[] = {{"tidemark", "apps/tidemark/tidemark"},
                            {"tidemark-widget", "apps/tidemark-widget/tidemark-widget"}};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

size_t columns(const std::string& line) {
  size_t n = 0;
  for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The commands the tool's help lists ("  name   what it does").
std::vector<std::string> commandsOf(const std::string& help) {
  std::vector<std::string> out;
  bool inCommands = false;
  for (const auto& line : lines(help)) {
    if (line == "commands:")
      inCommands = true;
    else if (line.empty())
      inCommands = false;
    else if (inCommands && line.starts_with("  ") && line[2] != ' ')
      out.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return out;
}

TEST(ShellDocuments, EveryHelpFitsEightyColumns) {
  for (const auto& p : programs) {
    const std::string program = testing::builtProgram(p.path);
    auto tool = testing::run({program, "--help"});
    ASSERT_EQ(tool.status, 0) << p.name;
    std::vector<std::string> commands = commandsOf(tool.out);
    ASSERT_GE(commands.size(), 5u) << tool.out;
    std::vector<std::string> texts = {tool.out};
    for (const auto& c : commands) texts.push_back(testing::run({program, c, "--help"}).out);
    for (const auto& text : texts)
      for (const auto& line : lines(text)) EXPECT_LE(columns(line), 80u) << p.name << ": " << line;
  }
}

TEST(ShellDocuments, ManualPagesRenderWithoutWarnings) {
  for (const auto& p : programs) {
    testing::TempDir dir;
    auto page = testing::run({testing::builtProgram(p.path), "--manual"});
    ASSERT_EQ(page.status, 0);
    testing::writeFile(dir / (std::string(p.name) + ".1"), page.out);
    auto shown = testing::run(
        {"/usr/bin/man", "--warnings", "-l", (dir / (std::string(p.name) + ".1")).string()},
        {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "") << p.name;
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos);
    for (const auto& line : lines(shown.out)) EXPECT_LE(columns(line), 80u) << line;
  }
}

// Loads the program's bash completion and prints what it offers for the words (the last one
// being completed), one a line.
// Window ids come from the stored snapshot: an empty shared folder gives the sample's.
std::string completionsFor(const Program& p, const std::string& words) {
  testing::TempDir shared;
  const std::string program = testing::builtProgram(p.path);
  const std::string fn = p.name == std::string("tidemark") ? "_tidemark" : "_tidemark_widget";
  const std::string script =
      "source <(\"$0\" --completion bash) || exit 1\n"
      "complete -p " +
      std::string(p.name) +
      " || exit 1\n"
      "compopt() { :; }\n"
      "COMP_WORDS=(" +
      p.name + " " + words + "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n" + fn +
      "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  auto r = testing::run(
      {"/bin/bash", "-c", script, program},
      {{"PATH", testing::builtProgram("apps/tidemark-widget").string() + ":/usr/bin:/bin"},
       {"TIDEMARK_GROUP_CONTAINER", shared.path().string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(ShellDocuments, BashCompletesCommandsOptionsAndValues) {
  struct Case {
    const Program& program;
    std::string words;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {programs[0], "''", {"complete -F _tidemark tidemark", "show", "refresh", "--version"}},
      {programs[0], "read --", {"--agents", "--home", "--json"}},
      {programs[0], "read --agents claude,c", {"claude,codex", "claude,cursor"}},
      {programs[0], "decode ''", {"codex-rollout", "claude-transcript"}},
      {programs[0], "line --format ''", {"waybar", "polybar", "i3blocks", "tmux"}},
      {programs[1], "render --family ''", {"small", "medium", "large"}},
      {programs[1], "render --window 'codex|'", {"codex\\|5h", "codex\\|Weekly"}},
  };
  for (const auto& c : cases) {
    std::string out = completionsFor(c.program, c.words);
    for (const auto& word : c.offered)
      EXPECT_NE(out.find(word + "\n"), std::string::npos) << c.words << " offers:\n" << out;
  }
}

}  // namespace
}  // namespace tidemark
