// tidemark-widget windows: the options of the widget's window picker.
#include <iostream>

#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"
#include "kit/store/JsonWriter.hpp"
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
  std::size_t width = 0;
  for (const auto& w : options) width = std::max(width, displayWidth(w.id));
  for (const auto& w : options)
    std::cout << w.id << std::string(width + 2 - displayWidth(w.id), ' ') << w.displayTitle()
              << "\n";
  return ok;
}

}  // namespace

const Command& windowsCommand() {
  static const Command command{
      "windows",
      "[--dir DIR] [--json]",
      "Lists the windows a widget can be set to show (the picker's options): each window's id, as\n"
      "--window takes it, and the title the picker shows. Before any snapshot is stored they are\n"
      "the sample's windows.",
      {containerOption(), {"--json", "", "print the options as JSON"}},
      run};
  return command;
}

}  // namespace tidemark::cli
