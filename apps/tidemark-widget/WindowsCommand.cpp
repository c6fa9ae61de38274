// tidemark-widget windows: the options of the widget's window picker.
#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "apps/cli/Options.hpp"
#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Text.hpp"
#include "widget/WidgetConfiguration.hpp"

namespace tidemark::cli {

namespace {

// Characters, not bytes: ids hold a middle dot.
std::size_t displayWidth(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

int run(const Args& args) {
  useContainerOption(args);
  const auto options = widget::WindowQuery::suggestedEntities();
  if (args.has("--json")) {
    JsonWriter json;
    json.beginArray();
    for (const auto& w : options)
      json.beginObject()
          .key("id")
          .string(w.id)
          .key("agent")
          .string(rawValue(w.agent))
          .key("title")
          .string(w.title)
          .key("display")
          .string(w.displayTitle())
          .endObject();
    json.endArray();
    std::cout << json.text() << "\n";
    return ok;
  }
  // Titles come from the agents' own files: control characters show as U+FFFD.
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& w : options)
    lines.emplace_back(Text::printable(w.id), Text::printable(w.displayTitle()));
  std::size_t width = 0;
  for (const auto& [id, title] : lines) width = std::max(width, displayWidth(id));
  for (const auto& [id, title] : lines)
    std::cout << id << std::string(width + 2 - displayWidth(id), ' ') << title << "\n";
  return ok;
}

}  // namespace

const Command& windowsCommand() {
  static const Command command{
      "windows",
      "[--dir DIR] [--json]",
      "Lists the windows a widget can be set to show: the picker's options.\n"
      "Each line gives a window's id, as --window takes it, and the title the picker\n"
      "shows. Before any snapshot is stored they are the sample's windows.",
      {dirOption(), {"--json", "", "print the options as JSON"}},
      run};
  return command;
}

}  // namespace tidemark::cli
