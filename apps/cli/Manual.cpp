#include "apps/cli/Manual.hpp"

#include <algorithm>

namespace tidemark::cli {
namespace {

// Text as roff reads it literally: backslashes escaped, hyphens as minus signs (so options can
// be searched and copied), and a line that would start with a control character made safe.
std::string escaped(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// A summary as roff paragraphs: blank lines part them; an indented entry ("  name   text")
// becomes a tagged paragraph, as the help shows it.
void writeSummary(std::string& out, std::string_view summary) {
  std::string filled = wrapped(summary, 100000);
  size_t pos = 0;
  bool inEntries = false;
  while (pos <= filled.size()) {
    size_t end = filled.find('\n', pos);
    if (end == std::string::npos) end = filled.size();
    std::string_view line = std::string_view(filled).substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) {
      out += ".PP\n";
      inEntries = false;
      continue;
    }
    if (line.starts_with("  ")) {
      std::string_view entry = line.substr(line.find_first_not_of(' '));
      size_t gap = entry.find("  ");
      std::string_view tag = entry.substr(0, gap);
      std::string_view text =
          gap == std::string_view::npos ? "" : entry.substr(entry.find_first_not_of(' ', gap));
      out += ".TP\n.B " + escaped(tag) + "\n" + escaped(text) + "\n";
      inEntries = true;
      continue;
    }
    if (inEntries) out += ".PP\n";
    inEntries = false;
    out += escaped(line) + "\n";
  }
}

void writeCommand(std::string& out, const Command& c) {
  out += ".SS \"" + escaped(programName() + " " + c.name) + "\"\n";
  std::string synopsis = c.synopsis;
  std::replace(synopsis.begin(), synopsis.end(), '\n', ' ');
  out += ".B " + escaped(programName() + " " + c.name) + "\n" + escaped(wrapped(synopsis, 100000)) +
         "\n.PP\n";
  writeSummary(out, c.summary);
  for (const Option& o : c.options) {
    if (o.value.empty())
      out += ".TP\n.B " + escaped(o.name) + "\n";
    else
      out += ".TP\n.BI \"" + escaped(o.name) + " \" \"" + escaped(o.value) + "\"\n";
    out += escaped(o.help) + "\n";
  }
}

}  // namespace

std::string manual(const std::vector<const Command*>& commands, std::string_view about) {
  std::string name = programName();
  std::string out = ".\\\" The manual of " + name + ", made by '" + name +
                    " --manual' from the help of each command.\n";
  out += ".TH " + upper(name) + " 1 \"\" \"" + escaped(name + " " + std::string(version())) +
         "\" \"User Commands\"\n";
  out += ".SH NAME\n" + escaped(name) + " \\- " + escaped(wrapped(about, 100000)) + "\n";
  out += ".SH SYNOPSIS\n.B " + escaped(name) + "\n.I COMMAND\n[\\fIOPTIONS\\fR]\n.br\n.B " +
         escaped(name) + "\n\\-\\-help | \\-\\-version | \\-\\-manual | \\-\\-completion " +
         "\\fISHELL\\fR\n";
  out += ".SH DESCRIPTION\n" + escaped(wrapped(about, 100000)) +
         "\n.PP\nEvery command prints its own help for \\fB\\-\\-help\\fR.\n";
  out += ".SH COMMANDS\n";
  for (const Command* c : commands) writeCommand(out, *c);
  out +=
      ".SH \"EXIT STATUS\"\n.TP\n.B 0\nsuccess\n.TP\n.B 1\na failure, explained on standard "
      "error\n.TP\n.B 2\nbad usage\n";
  return out;
}

}  // namespace tidemark::cli
