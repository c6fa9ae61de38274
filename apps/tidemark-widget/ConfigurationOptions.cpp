#include "apps/tidemark-widget/ConfigurationOptions.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "kit/support/Text.hpp"

namespace tidemark::cli {

std::vector<Option> configurationOptions() {
  return {
      {"--theme",
       "T",
       "system (the default: follow the desktop), dark or light",
       {"system", "dark", "light"}},
      {"--window", "ID",
       "show this window (agent|title, e.g. claude|5h); repeat for more; none: all"},
      {"--hide-active", "", "do not list active conversations (large size)"},
  };
}

std::optional<widget::WidgetSettings::Overrides> configurationFlags(const Args& args,
                                                                    const std::string& command) {
  widget::WidgetSettings::Overrides flags;
  if (auto theme = args.value("--theme")) {
    flags.theme = widget::themeFromRawValue(*theme);
    if (!flags.theme) {
      usageError(command + ": --theme takes system, dark or light, not " + printable(*theme));
      return std::nullopt;
    }
  }
  const auto ids = args.values("--window");
  if (!ids.empty()) {
    std::vector<widget::WindowEntity> windows;
    for (const std::string& id : ids) {
      auto entity = widget::WindowEntity::fromID(id);
      if (!entity) {
        usageError(command + ": --window takes an agent's window as agent|title (" +
                   rawValueList(", ", " or ") +
                   ", then\nthe window's title, e.g. claude|5h), not " + printable(id));
        return std::nullopt;
      }
      windows.push_back(*entity);
    }
    // A mistyped id still configures (the window may come later), but never silently. The
    // known windows are those of the folder --dir names.
    useContainerOption(args);
    for (const std::string& line : widget::WindowQuery::unknown(ids))
      std::cerr << command << ": --window " << Text::printable(line) << "\n";
    flags.windows = std::move(windows);
  }
  if (args.has("--hide-active")) flags.showsActive = false;
  return flags;
}

widget::ConfigureTidemarkWidget configurationFromFlags(
    const widget::WidgetSettings::Overrides& flags) {
  return widget::WidgetSettings::configurationFor(widget::WidgetFamily::small, {}, flags);
}

void useContainerOption(const Args& args) {
  if (auto dir = args.value("--dir")) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(*dir, ec);
    if (ec) path = *dir;
    setenv("TIDEMARK_GROUP_CONTAINER", path.c_str(), 1);
  }
}

std::optional<std::vector<widget::WidgetFamily>> familyOptions(const Args& args,
                                                               const std::string& command) {
  std::vector<widget::WidgetFamily> families;
  for (const std::string& name : args.values("--family")) {
    auto family = widget::familyFromName(name);
    if (!family) {
      usageError(command + ": --family takes small, medium or large, not " + printable(name));
      return std::nullopt;
    }
    if (std::find(families.begin(), families.end(), *family) == families.end())
      families.push_back(*family);
  }
  return families;
}

}  // namespace tidemark::cli
