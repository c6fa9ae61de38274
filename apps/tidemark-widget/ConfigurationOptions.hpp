// The options that configure a placed widget (--theme, --window, --hide-active) and the one that
// points the host at a shared container (--dir), shared by every command that asks the
// timeline provider.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "widget/WidgetSettings.hpp"

namespace tidemark::cli {

// --theme T, --window ID..., --hide-active.
std::vector<Option> configurationOptions();

// The configuration values the flags set; absent ones are left to the settings file or the
// defaults. On bad usage explains why (naming `command`) and gives nothing.
std::optional<widget::WidgetSettings::Overrides> configurationFlags(const Args& args,
                                                                    const std::string& command);

// The configuration of a widget with only the flags' values over the defaults.
widget::ConfigureTidemarkWidget configurationFromFlags(
    const widget::WidgetSettings::Overrides& flags);

// With --dir DIR (dirOption), makes DIR (as an absolute path) this process's shared container,
// where the provider and the window picker look for the document.
void useContainerOption(const Args& args);

// --family F, given once or more; `command` names the command in a usage error.
std::optional<std::vector<widget::WidgetFamily>> familyOptions(const Args& args,
                                                               const std::string& command);

}  // namespace tidemark::cli
