// The configuration of one placed widget, as the host's widget editor offers it: a colour theme,
// the quota windows to show and whether the large size lists active conversations. The
// configuration only carries settings; the timeline provider turns it into each entry's colour
// scheme and selection. The windows to pick from come from WindowQuery, over the stored
// snapshot document.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/UsageLimit.hpp"
#include "ui/Color.hpp"
#include "widget/WidgetFamily.hpp"

namespace tidemark::widget {

// The colour theme a user picks; stored by its raw text.
enum class WidgetThemeOption { system, dark, light };

inline constexpr std::string_view themeTypeTitle = "Theme";
inline constexpr std::array<WidgetThemeOption, 3> allThemes = {
    WidgetThemeOption::system, WidgetThemeOption::dark, WidgetThemeOption::light};

// "system", "dark", "light".
std::string_view rawValue(WidgetThemeOption theme);
std::optional<WidgetThemeOption> themeFromRawValue(std::string_view text);
// "System", "Dark", "Light".
std::string_view title(WidgetThemeOption theme);
// The scheme the theme forces; none for system, which follows the system's appearance.
std::optional<ui::ColorScheme> colorScheme(WidgetThemeOption theme);

// One quota window as a pickable item.
struct WindowEntity {
  static constexpr std::string_view typeTitle = "Window";

  std::string id;  // the window's UsageLimit id: agent raw value (":" account), "|", title
  Agent agent = Agent::claude;
  std::string title;
  // The name of the window's account where the agent has several (its label, else the account);
  // absent for the only one.
  std::optional<std::string> account;

  static WindowEntity from(const UsageLimit& limit);
  // The entity an id names: the agent's raw value (in any case) before the first "|", with the
  // account after a ":" where there is one, the title after the "|". Absent when there is no
  // "|", the raw value is none of the agents' or the account after the ":" is empty.
  static std::optional<WindowEntity> fromID(std::string_view id);

  // The agent's display name, " · ", the account's name and " · " where there is one, the
  // window's title.
  std::string displayTitle() const;

  bool operator==(const WindowEntity&) const = default;
};

void PrintTo(const WindowEntity& entity, std::ostream* os);

// The configuration intent.
struct ConfigureTidemarkWidget {
  static constexpr std::string_view title = "Tidemark";

  WidgetThemeOption theme = WidgetThemeOption::system;
  std::optional<std::vector<WindowEntity>> windows;  // none chosen: every live window is shown
  bool showsActive = true;

  // The number of chosen windows as configured, 0 when the list is absent.
  long chosenWindowCount() const { return windows ? long(windows->size()) : 0; }

  bool operator==(const ConfigureTidemarkWidget&) const = default;
};

// One parameter of the intent as the editor shows it, in the intent's order.
struct ParameterInfo {
  std::string_view name;
  std::string_view title;
  std::string_view defaultValue;
};
inline constexpr std::array<ParameterInfo, 3> configurationParameters = {{
    {"theme", "Theme", "system"},
    {"windows", "Windows", "none"},
    {"showsActive", "Show active conversations", "on"},
}};

// How the editor sums up a configuration: a sentence with the `windows` value in it, followed
// by further parameters, by size.
struct ParameterSummary {
  std::string_view sentence;                     // "Show ${windows}"
  std::vector<std::string_view> moreParameters;  // parameter names, in order

  bool operator==(const ParameterSummary&) const = default;
};

// Large: "Show ${windows}" with showsActive, then theme; every other size: with theme only.
ParameterSummary parameterSummary(WidgetFamily family);

// The summary of `configuration` as one line of text: the sentence with the chosen windows'
// display titles (the parameter's title "Windows" when none are chosen), then each further
// parameter as "title: value".
std::string summaryText(const ConfigureTidemarkWidget& configuration, WidgetFamily family);

// The options of the window picker, over the snapshot in the shared store. The store is read
// afresh on every call; where it has no readable snapshot the sample's windows are offered.
namespace WindowQuery {

// Of `ids`, the known windows whose id is among them (without regard to case), in the order of
// the snapshot; ids that match nothing are dropped.
std::vector<WindowEntity> entities(const std::vector<std::string>& ids);
// For each of `ids` that names no known window: a line that says so and names the closest known
// id ("codex|Weeky is no known window; the closest is codex|Weekly").
std::vector<std::string> unknown(const std::vector<std::string>& ids);
// Every window of the snapshot, in its stored order (windows that share an id appear twice).
std::vector<WindowEntity> suggestedEntities();
// No window is chosen by default.
inline std::optional<std::vector<WindowEntity>> defaultResult() {
  return std::nullopt;
}

}  // namespace WindowQuery

}  // namespace tidemark::widget
