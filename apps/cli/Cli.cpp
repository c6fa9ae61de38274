#include "apps/cli/Cli.hpp"

#include <iostream>
#include <new>

#include "apps/cli/Completion.hpp"
#include "apps/cli/Manual.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

std::optional<std::string> Args::value(std::string_view name) const {
  auto it = options_.find(name);
  if (it == options_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> Args::values(std::string_view name) const {
  auto it = options_.find(name);
  return it == options_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<Args> Command::parse(const std::vector<std::string>& argv) const {
  Args args;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word.size() > 1 && word[0] == '-' && word != "-") {
      std::string name = word, inlineValue;
      bool hasInline = false;
      if (auto eq = word.find('='); eq != std::string::npos && word.starts_with("--")) {
        name = word.substr(0, eq);
        inlineValue = word.substr(eq + 1);
        hasInline = true;
      }
      const Option* option = nullptr;
      for (const auto& o : options)
        if (o.name == name) option = &o;
      if (option == nullptr) {
        usageError(programName() + " " + this->name + ": unknown option " + printable(name));
        return std::nullopt;
      }
      if (option->value.empty()) {
        if (hasInline) {
          usageError(programName() + " " + this->name + ": " + name + " takes no value");
          return std::nullopt;
        }
        args.options_[name];
        continue;
      }
      if (!hasInline) {
        if (i + 1 >= argv.size()) {
          usageError(programName() + " " + this->name + ": " + name + " needs " + option->value);
          return std::nullopt;
        }
        inlineValue = argv[++i];
      }
      args.options_[name].push_back(inlineValue);
    } else {
      args.positional_.push_back(word);
    }
  }
  int count = static_cast<int>(args.positional_.size());
  std::string usageLine = "usage: " + programName() + " " + name + " " + synopsis;
  if (count > maxPositional) {
    usageError(programName() + " " + name + ": unexpected argument " +
               printable(args.positional_[maxPositional]) + "\n" + usageLine);
    return std::nullopt;
  }
  if (count < minPositional) {
    usageError(programName() + " " + name + ": missing arguments\n" + usageLine);
    return std::nullopt;
  }
  return args;
}

std::vector<std::string> Command::words(const Args& args) const {
  std::vector<std::string> out;
  for (const Option& o : options) {
    if (o.value.empty()) {
      if (args.has(o.name)) out.push_back(o.name);
      continue;
    }
    for (const std::string& v : args.values(o.name)) {
      out.push_back(o.name);
      out.push_back(v);
    }
  }
  out.insert(out.end(), args.positional().begin(), args.positional().end());
  return out;
}

int Command::invoke(const std::vector<std::string>& argv) const {
  for (const auto& w : argv) {
    if (w == "--help" || w == "-h") {
      printHelp();
      return ok;
    }
  }
  auto args = parse(argv);
  if (!args) return usage;
  return run(*args);
}

void Command::printHelp() const {
  std::cout << wrapped("usage: " + programName() + " " + name + " " + synopsis, helpWidth, 7)
            << "\n\n"
            << wrapped(summary, helpWidth) << "\n";
  if (options.empty()) return;
  std::cout << "\noptions:\n";
  for (const auto& o : options) std::cout << wrapped(optionLine(o), helpWidth) << "\n";
}

std::string optionLine(const Option& o) {
  std::string left = "  " + o.name + (o.value.empty() ? "" : " " + o.value);
  if (left.size() < 24)
    left.resize(24, ' ');
  else
    left += "\n" + std::string(24, ' ');
  return left + o.help;
}

namespace {

// Columns on a terminal: code points, not bytes ("…" is one column).
size_t columns(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

size_t leadingBlanks(std::string_view line) {
  size_t n = line.find_first_not_of(' ');
  return n == std::string_view::npos ? line.size() : n;
}

// Where an indented entry's description starts ("  name   text": the column of "text"), or the
// entry's own indentation when it has no second column.
size_t hangingIndent(std::string_view line) {
  size_t start = leadingBlanks(line);
  size_t gap = line.find("  ", start);
  if (gap == std::string_view::npos) return start;
  size_t text = line.find_first_not_of(' ', gap);
  return text == std::string_view::npos ? start : text;
}

// Appends `words` to `out` as lines of at most `width` columns, the first starting with `first`
// (already in `out`) and the others indented by `indent` blanks.
void fill(std::string& out, std::string_view words, size_t width, size_t used, size_t indent) {
  size_t pos = 0;
  bool lineEmpty = true;
  while (pos < words.size()) {
    size_t end = words.find(' ', pos);
    if (end == std::string_view::npos) end = words.size();
    std::string_view word = words.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (!lineEmpty && used + 1 + columns(word) > width) {
      out += '\n';
      out.append(indent, ' ');
      used = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++used;
    }
    out += word;
    used += columns(word);
    lineEmpty = false;
  }
}

}  // namespace

std::string wrapped(std::string_view text, size_t width, size_t continuation) {
  // Paragraphs: a run of lines at one indentation (an indented entry's own continuation lines sit
  // at its hanging indent). Each is filled anew, so hand-broken lines and long ones alike fit.
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    std::string_view line = lines[i];
    if (!out.empty()) out += '\n';
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      ++i;
      continue;
    }
    size_t start = leadingBlanks(line);
    size_t indent = start == 0 ? continuation : hangingIndent(line);
    std::string words(line.substr(start));
    for (++i; i < lines.size(); ++i) {
      std::string_view next = lines[i];
      size_t nextStart = leadingBlanks(next);
      bool continues =
          next.size() > nextStart &&
          (start == 0 ? nextStart == continuation : nextStart == indent && indent > start);
      if (!continues) break;
      words += ' ';
      words += next.substr(nextStart);
    }
    // Keep the entry's own column layout: the name and the gap stay as written.
    size_t head = start == 0 ? 0 : std::min(indent, line.size()) - start;
    out += std::string(line.substr(0, start + head));
    fill(out, std::string_view(words).substr(head), width, start + head, indent);
  }
  return out;
}

namespace {

std::string& program() {
  static std::string name = "tidemark";
  return name;
}

}  // namespace

std::string_view version() {
  return TIDEMARK_VERSION;
}

const std::string& programName() {
  return program();
}

void setProgramName(std::string name) {
  program() = std::move(name);
}

namespace {

void printToolHelp(std::ostream& out, const std::vector<const Command*>& commands,
                   std::string_view about) {
  out << "usage: " << programName() << " COMMAND [OPTIONS]\n       " << programName()
      << " --version | --manual | --completion bash|zsh|fish\n\n"
      << wrapped(about, helpWidth) << "\n\ncommands:\n";
  // One column for the summaries, two blanks after the longest name.
  size_t column = 12;
  for (const Command* c : commands) column = std::max(column, c->name.size() + 4);
  for (const Command* c : commands) {
    std::string name = "  " + c->name;
    name.resize(column, ' ');
    out << wrapped(name + c->summary.substr(0, c->summary.find('\n')), helpWidth) << "\n";
  }
  out << "\n'" << programName() << " COMMAND --help' tells more of one command.\n";
}

}  // namespace

int runTool(const std::vector<std::string>& words, const std::vector<const Command*>& commands,
            std::string_view about) {
  if (words.empty()) {
    printToolHelp(std::cerr, commands, about);
    return usage;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printToolHelp(std::cout, commands, about);
    return ok;
  }
  if (words[0] == "--version") {
    std::cout << programName() << " " << version() << "\n";
    return ok;
  }
  if (words[0] == "--manual") {
    std::cout << manual(commands, about);
    return ok;
  }
  if (words[0] == "--completion") {
    auto script = words.size() == 2 ? completion(words[1], commands) : std::nullopt;
    if (!script) return usageError("usage: " + programName() + " --completion bash|zsh|fish");
    std::cout << *script;
    return ok;
  }
  for (const Command* c : commands) {
    if (c->name != words[0]) continue;
    try {
      return c->invoke({words.begin() + 1, words.end()});
    } catch (const std::bad_alloc&) {
      std::cerr << programName() << " " << c->name << ": out of memory\n";
      return failure;
    }
  }
  return usageError(programName() + ": unknown command " + printable(words[0]) + " (see " +
                    programName() + " --help)");
}

std::string printable(std::string_view text) {
  return Text::printable(text);
}

int usageError(const std::string& message) {
  std::cerr << message << "\n";
  return usage;
}

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return failure;
}

}  // namespace tidemark::cli
