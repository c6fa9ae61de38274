#include "apps/tidemark-widget/EntryOptions.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "apps/cli/Options.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "widget/TimelineProvider.hpp"

namespace tidemark::cli {

namespace {

enum class Request { placeholder, snapshot, timeline };

std::optional<Request> requestFromName(std::string_view name) {
  if (name == "placeholder") return Request::placeholder;
  if (name == "snapshot") return Request::snapshot;
  if (name == "timeline") return Request::timeline;
  return std::nullopt;
}

// The entry as the provider gives it for `request`; a timeline's entry `index`.
widget::SnapshotEntry askProvider(Request request,
                                  const widget::ConfigureTidemarkWidget& configuration,
                                  const widget::TimelineContext& context, int index,
                                  std::optional<Date> now) {
  using namespace widget;
  switch (request) {
    case Request::placeholder: {
      SnapshotEntry entry = SnapshotProvider::placeholder(context);
      if (now) entry.date = *now;
      return entry;
    }
    case Request::snapshot: {
      SnapshotEntry entry = SnapshotProvider::snapshot(configuration, context);
      if (now) entry.date = *now;
      return entry;
    }
    case Request::timeline:
      break;
  }
  Timeline timeline = SnapshotProvider::timeline(configuration, context);
  SnapshotEntry entry = timeline.entries.at(index);
  if (now) entry.date = *now + (entry.date - timeline.entries.front().date);
  return entry;
}

// Whether `file` is a file this process can open for reading: a mistyped path is an error,
// where a damaged document is the widget's empty state.
bool readable(const std::string& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) && access(file.c_str(), R_OK) == 0;
}

}  // namespace

std::vector<Option> entryOptions() {
  std::vector<Option> options = {{"--family",
                                  "F",
                                  "the widget size: small, medium (the default) or large",
                                  {"small", "medium", "large"}}};
  for (Option& o : configurationOptions()) options.push_back(std::move(o));
  options.insert(
      options.end(),
      {
          {"--request",
           "R",
           "what to ask the timeline provider: timeline (the default: what a placed widget "
           "shows), snapshot (a quick look) or placeholder",
           {"timeline", "snapshot", "placeholder"}},
          {"--preview", "",
           "ask as the widget gallery does (a snapshot request then shows the sample)"},
          {"--entry",
           "N",
           "which of the timeline's four entries, 900 seconds apart: 0 (the default) to 3",
           {"0", "1", "2", "3"}},
          nowOption(),
          dirOption(),
          {"--file", "FILE", "draw this snapshot document instead of asking the provider"},
      });
  return options;
}

std::expected<EntryRequest, int> entryRequest(const Args& args) {
  const std::string name = programName();
  EntryRequest request;
  if (auto family = args.value("--family")) {
    auto parsed = widget::familyFromName(*family);
    if (!parsed) {
      usageError(name + ": --family takes small, medium or large, not " + printable(*family));
      return std::unexpected(usage);
    }
    request.family = *parsed;
  }
  const auto flags = configurationFlags(args, name);
  if (!flags) return std::unexpected(usage);
  const widget::ConfigureTidemarkWidget configuration = configurationFromFlags(*flags);

  std::optional<Date> now;
  if (args.has("--now")) {
    now = nowFrom(args, name);
    if (!now) return std::unexpected(usage);
  }
  if (args.has("--dir") && args.has("--file")) {
    usageError(name + ": give --dir or --file, not both");
    return std::unexpected(usage);
  }
  const auto requestName = args.value("--request");
  const auto kind = requestFromName(requestName.value_or("timeline"));
  if (!kind) {
    usageError(name + ": --request takes placeholder, snapshot or timeline, not " +
               printable(*requestName));
    return std::unexpected(usage);
  }
  int index = 0;
  if (auto text = args.value("--entry")) {
    if (text->size() != 1 || (*text)[0] < '0' || (*text)[0] > '3') {
      usageError(name + ": --entry takes 0, 1, 2 or 3, not " + printable(*text));
      return std::unexpected(usage);
    }
    if (*kind != Request::timeline) {
      usageError(name + ": --entry picks an entry of a timeline; only --request timeline has four");
      return std::unexpected(usage);
    }
    index = (*text)[0] - '0';
  }
  if (auto file = args.value("--file")) {
    if (requestName || args.has("--preview") || args.has("--entry")) {
      usageError(name +
                 ": --file draws a document without the provider; leave out --request, --preview "
                 "and --entry");
      return std::unexpected(usage);
    }
    if (!readable(*file)) return std::unexpected(fail(name + ": cannot read " + printable(*file)));
    // A damaged document is an error, not the empty state: that one is for a missing store.
    auto snapshot = SnapshotStore::readFileExplained(*file);
    if (!snapshot)
      return std::unexpected(fail(name + ": " + printable(*file) + " " + snapshot.error()));
    request.entry = widget::makeEntry(now.value_or(currentDate()), std::move(*snapshot),
                                      widget::colorScheme(configuration.theme),
                                      widget::selectionFor(configuration));
  } else {
    useContainerOption(args);
    request.entry =
        askProvider(*kind, configuration, {request.family, args.has("--preview")}, index, now);
  }
  if (!request.entry.snapshot) std::cerr << name << ": no snapshot; drawing the empty state\n";
  return request;
}

}  // namespace tidemark::cli
