// The settings file of the placed widgets, standing in for the host's per-widget configuration
// store: "$XDG_CONFIG_HOME/tidemark/widget.conf" (by default ~/.config/tidemark/widget.conf), a
// key file whose group [widget] applies to every size and whose groups [small], [medium] and
// [large] apply to one size over it:
//
//   [widget]
//   theme=dark                       # system, dark or light
//   windows=claude|5h;codex|Weekly   # chosen windows by id; empty or absent: every window
//   show-active=false                # list active conversations (large size)
//   hidden=true                      # the live widget leaves this size out (a size's group)
//
// A missing file is no settings at all. A value that cannot be used is skipped with a problem
// the host can show; the rest of the file still applies.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "widget/WidgetConfiguration.hpp"
#include "widget/WidgetFamily.hpp"

namespace tidemark::widget::WidgetSettings {

// The values one source sets; absent ones leave the value below them.
struct Overrides {
  std::optional<WidgetThemeOption> theme;
  std::optional<std::vector<WindowEntity>> windows;
  std::optional<bool> showsActive;

  bool operator==(const Overrides&) const = default;
};

struct Settings {
  Overrides everySize;                       // [widget]
  std::map<WidgetFamily, Overrides> bySize;  // [small], [medium], [large]
  std::set<WidgetFamily> hidden;             // sizes whose group says hidden=true
  std::vector<std::string> problems;         // one line each, naming the file

  bool operator==(const Settings&) const = default;
};

// $XDG_CONFIG_HOME (when absolute, else ~/.config) joined with "tidemark/widget.conf".
std::filesystem::path defaultPath();

// The settings in `file`, read afresh.
Settings read(const std::filesystem::path& file);

// Sets `key` to `value` in `group` of the file at `path` (none: removes the key), keeping
// everything else, comments included; replaces the file atomically. False when it cannot.
bool change(const std::filesystem::path& path, std::string_view group, std::string_view key,
            std::optional<std::string> value);

// The configuration of one size: the defaults, then [widget], then the size's group, then
// `flags` (the command line wins over the file).
ConfigureTidemarkWidget configurationFor(WidgetFamily family, const Settings& settings,
                                         const Overrides& flags);

}  // namespace tidemark::widget::WidgetSettings
