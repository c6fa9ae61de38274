#include "apps/cli/Completion.hpp"

#include <algorithm>

#include "kit/models/Agent.hpp"

namespace tidemark::cli {
namespace {

// The raw values of the catalogue's agents, as the shell offers them: "claude codex cursor".
std::string agentNames() {
  return rawValueList(" ", " ");
}

// What the shell offers for an option's value.
enum class Values { none, folder, file, agentList, agent, windowId, choices };

Values valuesOf(const Option& o) {
  if (!o.choices.empty()) return Values::choices;
  if (o.value == "DIR") return Values::folder;
  if (o.value.starts_with("FILE")) return Values::file;
  if (o.value == "LIST") return Values::agentList;
  if (o.value == "A") return Values::agent;
  if (o.value == "ID") return Values::windowId;
  return Values::none;
}

std::string joined(const std::vector<std::string>& words, std::string_view between = " ") {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += between;
    out += w;
  }
  return out;
}

// A help text as one line, without a closing full stop: a completion's description.
std::string brief(std::string_view help) {
  std::string line;
  for (char c : help.substr(0, help.find("\n\n"))) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (line.ends_with(' ') || line.ends_with('.')) line.pop_back();
  return line;
}

// A command's first help line: one whole sentence.
std::string_view firstLine(std::string_view summary) {
  return summary.substr(0, summary.find('\n'));
}

// `text` inside single quotes for a POSIX shell or fish.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string fishQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The window ids that `tidemark-widget windows` lists, one a line (the id is the first column).
constexpr std::string_view windowIdsCommand =
    "tidemark-widget windows 2>/dev/null | sed 's/  .*//'";

std::string bash(const std::vector<const Command*>& commands) {
  std::string name = programName(), fn = "_" + name;
  std::replace(fn.begin(), fn.end(), '-', '_');
  std::vector<std::string> names;
  for (const Command* c : commands) names.push_back(c->name);
  std::string out =
      "# bash completion for " + name + ", made by '" + name + " --completion bash'\n" + fn +
      "() {\n" + "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n" +
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n" + "    COMPREPLY=($(compgen -W " +
      shellQuoted(joined(names) + " --help --version --manual --completion") +
      " -- \"$cur\"))\n    return\n  fi\n" +
      "  if [ \"${COMP_WORDS[1]}\" = --completion ]; then\n" +
      "    COMPREPLY=($(compgen -W 'bash zsh fish' -- \"$cur\"))\n    return\n  fi\n" +
      "  local IFS=$'\\n'\n  case \"${COMP_WORDS[1]}\" in\n";
  for (const Command* c : commands) {
    out += "    " + c->name + ")\n      case \"$prev\" in\n";
    std::vector<std::string> words;
    for (const Option& o : c->options) {
      words.push_back(o.name);
      std::string reply;
      switch (valuesOf(o)) {
        case Values::none:
          continue;
        case Values::folder:
          reply = "COMPREPLY=($(compgen -d -- \"$cur\"))";
          break;
        case Values::file:
          reply = "COMPREPLY=($(compgen -f -- \"$cur\"))";
          break;
        case Values::agent:
          reply = "COMPREPLY=($(compgen -W " + shellQuoted(agentNames()) + " -- \"$cur\"))";
          break;
        case Values::agentList:
          // One more agent after the commas already typed.
          reply =
              "local typed=\"\"; [[ $cur == *,* ]] && typed=\"${cur%,*},\"\n"
              "          COMPREPLY=($(IFS=' '; compgen -P \"$typed\" -W " +
              shellQuoted(agentNames()) + " -- \"${cur##*,}\")); compopt -o nospace";
          break;
        case Values::windowId:
          reply =
              "COMPREPLY=($(" + std::string(windowIdsCommand) +
              " | while read -r id; do [[ $id == \"${cur//\\\\/}\"* ]] && printf '%q\\n' \"$id\"; "
              "done))";
          break;
        case Values::choices:
          reply = "COMPREPLY=($(IFS=' '; compgen -W " + shellQuoted(joined(o.choices)) +
                  " -- \"$cur\"))";
          break;
      }
      out += "        " + o.name + ")\n          " + reply + "\n          return ;;\n";
    }
    if (c->options.empty() ||
        std::none_of(c->options.begin(), c->options.end(),
                     [](const Option& o) { return valuesOf(o) != Values::none; }))
      out += "        *) ;;\n";
    out += "      esac\n";
    words.push_back("--help");
    std::string positional = c->maxPositional == 0 ? ""
                             : c->positionalChoices.empty()
                                 ? "COMPREPLY+=($(compgen -f -- \"$cur\"))"
                                 : "COMPREPLY+=($(IFS=' '; compgen -W " +
                                       shellQuoted(joined(c->positionalChoices)) + " -- \"$cur\"))";
    out +=
        "      COMPREPLY=($(IFS=' '; compgen -W " + shellQuoted(joined(words)) + " -- \"$cur\"))\n";
    if (!positional.empty()) out += "      [[ $cur == -* ]] || " + positional + "\n";
    out += "      ;;\n";
  }
  out += "  esac\n}\ncomplete -F " + fn + " " + name + "\n";
  return out;
}

// Text for a zsh _arguments description: brackets and colons would end it.
std::string zshEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string zshAction(const Option& o) {
  switch (valuesOf(o)) {
    case Values::none:
      return "";
    case Values::folder:
      return "_files -/";
    case Values::file:
      return "_files";
    case Values::agent:
      return "(" + agentNames() + ")";
    case Values::agentList:
      return "_sequence compadd - " + agentNames();
    case Values::windowId:
      return "_tidemark_window_ids";
    case Values::choices:
      return "(" + joined(o.choices) + ")";
  }
  return "";
}

std::string zsh(const std::vector<const Command*>& commands) {
  std::string name = programName(), fn = "_" + name;
  std::replace(fn.begin(), fn.end(), '-', '_');
  std::string out = "#compdef " + name + "\n# zsh completion for " + name + ", made by '" + name +
                    " --completion zsh'\n\n(( $+functions[_tidemark_window_ids] )) ||\n"
                    "_tidemark_window_ids() {\n  local -a ids\n  ids=(${(f)\"$(" +
                    std::string(windowIdsCommand) + ")\"})\n  compadd -a ids\n}\n\n" + fn +
                    "() {\n  local -a commands\n"
                    "  commands=(\n";
  for (const Command* c : commands)
    out += "    " + shellQuoted(c->name + ":" + brief(firstLine(c->summary))) + "\n";
  out +=
      "  )\n  if (( CURRENT == 2 )); then\n    _describe command commands\n"
      "    _arguments '--help[print the help]' '--version[print the version]' "
      "'--manual[print the manual page]' '--completion[print a completion script]:shell:(bash "
      "zsh fish)'\n    return\n  fi\n  shift words\n  (( CURRENT-- ))\n  case $words[1] in\n";
  for (const Command* c : commands) {
    out += "    " + c->name + ")\n      _arguments \\\n";
    for (const Option& o : c->options) {
      // "*--name[what it does]:VALUE:action", built piece by piece.
      std::string spec = "*";
      spec.append(o.name).append("[").append(zshEscaped(brief(o.help))).append("]");
      if (!o.value.empty())
        spec.append(":").append(zshEscaped(o.value)).append(":").append(zshAction(o));
      out += "        " + shellQuoted(spec) + " \\\n";
    }
    out += "        '--help[print the help]'";
    if (c->maxPositional > 0)
      out += " \\\n        " +
             shellQuoted("*:argument:" + (c->positionalChoices.empty()
                                              ? std::string("_files")
                                              : "(" + joined(c->positionalChoices) + ")"));
    out += " ;;\n";
  }
  out += "  esac\n}\n\n" + fn + " \"$@\"\n";
  return out;
}

std::string fish(const std::vector<const Command*>& commands) {
  std::string name = programName();
  std::vector<std::string> names;
  for (const Command* c : commands) names.push_back(c->name);
  std::string out = "# fish completion for " + name + ", made by '" + name +
                    " --completion fish'\ncomplete -c " + name + " -f\n";
  std::string first = "-n " + fishQuoted("not __fish_seen_subcommand_from " + joined(names));
  for (const Command* c : commands)
    out += "complete -c " + name + " " + first + " -a " + c->name + " -d " +
           fishQuoted(brief(firstLine(c->summary))) + "\n";
  out += "complete -c " + name + " " + first + " -l help -d 'print the help'\n";
  out += "complete -c " + name + " " + first + " -l version -d 'print the version'\n";
  for (const Command* c : commands) {
    std::string when = "-n " + fishQuoted("__fish_seen_subcommand_from " + c->name);
    for (const Option& o : c->options) {
      std::string flag =
          o.name.starts_with("--") ? "-l " + o.name.substr(2) : "-s " + o.name.substr(1);
      std::string values;
      switch (valuesOf(o)) {
        case Values::none:
          values = o.value.empty() ? "" : " -x";
          break;
        case Values::folder:
          values = " -x -a '(__fish_complete_directories)'";
          break;
        case Values::file:
          values = " -r -F";
          break;
        case Values::agent:
          values = " -x -a " + fishQuoted(agentNames());
          break;
        case Values::agentList:
          values = " -x -a " + fishQuoted("(__fish_complete_list , \"string split ' ' '" +
                                          agentNames() + "'\")");
          break;
        case Values::windowId:
          values = " -x -a " + fishQuoted("(" + std::string(windowIdsCommand) + ")");
          break;
        case Values::choices:
          values = " -x -a " + fishQuoted(joined(o.choices));
          break;
      }
      out += "complete -c " + name + " " + when + " " + flag + values + " -d " +
             fishQuoted(brief(o.help)) + "\n";
    }
    if (c->maxPositional > 0)
      out += "complete -c " + name + " " + when +
             (c->positionalChoices.empty() ? std::string(" -F")
                                           : " -a " + fishQuoted(joined(c->positionalChoices))) +
             "\n";
  }
  return out;
}

}  // namespace

std::optional<std::string> completion(std::string_view shell,
                                      const std::vector<const Command*>& commands) {
  if (shell == "bash") return bash(commands);
  if (shell == "zsh") return zsh(commands);
  if (shell == "fish") return fish(commands);
  return std::nullopt;
}

}  // namespace tidemark::cli
