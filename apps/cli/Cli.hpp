// The small argument parser that every command of the tool shares, and the command table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::cli {

// Exit statuses of the command-line contract.
inline constexpr int ok = 0;
inline constexpr int failure = 1;  // explained on standard error
inline constexpr int usage = 2;    // bad usage

// One option a command accepts.
// The placeholder names what the shell completes for the value: DIR a folder, FILE (or a name
// that starts with FILE) a file, LIST agents separated by commas, A one agent, ID a window id
// from the stored snapshot; `choices`, when given, are the only words the value takes.
struct Option {
  std::string name;   // with the dashes, for example "--dir"
  std::string value;  // the value's placeholder ("DIR"), empty for a flag
  std::string help;
  std::vector<std::string> choices = {};
};

// What a command was given.
class Args {
 public:
  bool has(std::string_view name) const { return options_.contains(std::string(name)); }
  // The last value given for `name`.
  std::optional<std::string> value(std::string_view name) const;
  // Every value given for `name`, in order.
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  friend struct Command;
  std::map<std::string, std::vector<std::string>, std::less<>> options_;
  std::vector<std::string> positional_;
};

// One command of the tool.
struct Command {
  std::string name;
  std::string synopsis;  // the arguments after the name, for the usage line
  std::string summary;   // one line for the tool's help
  std::vector<Option> options;
  int (*run)(const Args&);
  int minPositional = 0;
  int maxPositional = 0;
  // The words the first positional argument takes, for completion (empty: a file).
  std::vector<std::string> positionalChoices = {};

  // Parses argv (after the command's name); on bad usage prints why and gives nothing.
  std::optional<Args> parse(const std::vector<std::string>& argv) const;
  // The words that `parse` turns back into `args` (each option's values in their order).
  std::vector<std::string> words(const Args& args) const;
  // Prints the help for --help or -h anywhere among the words, else parses and runs them.
  int invoke(const std::vector<std::string>& argv) const;
  void printHelp() const;
};

// The project's version ("0.1.0"), as CMake's project() gives it.
std::string_view version();

// The program's name in usage lines and messages: "tidemark" unless the program's main sets
// another.
const std::string& programName();
void setProgramName(std::string name);

// A tool's main: with no words prints the tool's help on standard error (usage status); with
// --help, -h or help prints it on standard output; with --version prints the name and version;
// else runs the command named by the first word, which prints its own help for --help or -h
// anywhere among its words. `about` is the tool's description under its usage line.
int runTool(const std::vector<std::string>& words, const std::vector<const Command*>& commands,
            std::string_view about);

// Help texts fit a terminal of this many columns.
inline constexpr size_t helpWidth = 80;

// `text` with each paragraph filled anew to lines of at most `width` columns: a paragraph is a
// run of lines at one indentation; an indented entry ("  name   what it is") continues under its
// description's column. Unindented paragraphs continue `continuation` blanks in.
std::string wrapped(std::string_view text, size_t width, size_t continuation = 0);

// An option's line in a command's help: the name and placeholder, then the help from column 25.
std::string optionLine(const Option& o);

// Reports bad usage on standard error and gives the usage status.
int usageError(const std::string& message);
// Reports a failure on standard error and gives the failure status.
int fail(const std::string& message);

}  // namespace tidemark::cli
