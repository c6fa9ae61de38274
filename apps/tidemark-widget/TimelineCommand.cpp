// tidemark-widget timeline: asks the provider for a timeline as the host would and prints it.
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
#include "widget/TimelineProvider.hpp"

namespace tidemark::cli {

namespace {

using widget::SnapshotEntry;

std::string_view schemeName(const std::optional<ui::ColorScheme>& scheme) {
  if (!scheme) return "none";
  return *scheme == ui::ColorScheme::dark ? "dark" : "light";
}

std::string windowList(const SnapshotEntry::Selection& selection) {
  if (selection.windowIDs.empty()) return "all";
  std::string text;
  for (const std::string& id : selection.windowIDs) text += (text.empty() ? "" : ",") + id;
  return text;
}

void printText(const widget::Timeline& timeline, widget::WidgetFamily family,
               const widget::ConfigureTidemarkWidget& configuration) {
  std::cout << familyName(family) << ": " << widget::summaryText(configuration, family) << "\n";
  for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
    const SnapshotEntry& e = timeline.entries[i];
    std::cout << "entry " << i << "  " << ISODate::format(e.date) << "  snapshot "
              << (e.snapshot ? "read" : "none") << "  scheme " << schemeName(e.scheme)
              << "  system " << (e.systemIsDark ? "dark" : "light") << "  windows "
              << windowList(e.selection) << "  active " << (e.selection.showsActive ? "on" : "off")
              << "\n";
  }
  std::cout << "reload atEnd\n";
}

void printJson(const widget::Timeline& timeline, widget::WidgetFamily family,
               const widget::ConfigureTidemarkWidget& configuration) {
  JsonWriter json;
  json.beginObject().key("family").string(familyName(family));
  json.key("summary").string(widget::summaryText(configuration, family));
  json.key("entries").beginArray();
  for (const SnapshotEntry& e : timeline.entries) {
    json.beginObject().key("date").string(ISODate::format(e.date));
    json.key("snapshot").string(e.snapshot ? "read" : "none");
    json.key("scheme");
    if (e.scheme)
      json.string(schemeName(e.scheme));
    else
      json.null();
    json.key("systemIsDark").boolean(e.systemIsDark);
    json.key("selection").beginObject().key("windowIDs").beginArray();
    for (const std::string& id : e.selection.windowIDs) json.string(id);
    json.endArray().key("showsActive").boolean(e.selection.showsActive).endObject();
    json.endObject();
  }
  json.endArray().key("reload").string("atEnd").endObject();
  std::cout << json.text() << "\n";
}

int run(const Args& args) {
  const std::string name = programName() + " timeline";
  auto families = familyOptions(args, name);
  if (!families) return usage;
  if (families->size() != 1)
    return usageError(name + ": give one --family: small, medium or large");
  auto flags = configurationFlags(args, name);
  if (!flags) return usage;
  useContainerOption(args);
  const auto configuration = configurationFromFlags(*flags);
  const widget::WidgetFamily family = families->front();
  const widget::Timeline timeline =
      widget::SnapshotProvider::timeline(configuration, {family, false});
  if (args.has("--json"))
    printJson(timeline, family, configuration);
  else
    printText(timeline, family, configuration);
  return ok;
}

}  // namespace

const Command& timelineCommand() {
  static const Command command = [] {
    Command c{"timeline",
              "--family F [--theme T] [--window ID]... [--hide-active] [--dir DIR] [--json]",
              "Prints the timeline that the provider gives one placed widget.\n"
              "It asks as the desktop host does and prints the four entries (date, whether a\n"
              "snapshot was read, the forced scheme, the system's appearance, the selection)\n"
              "and the reload policy.",
              configurationOptions(), run};
    c.options.insert(
        c.options.begin(),
        {"--family", "F", "the widget size: small, medium or large", {"small", "medium", "large"}});
    c.options.push_back(dirOption());
    c.options.push_back({"--json", "", "print the timeline as JSON"});
    return c;
  }();
  return command;
}

}  // namespace tidemark::cli
