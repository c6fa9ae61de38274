#include "widget/WidgetConfiguration.hpp"

#include <algorithm>

#include "kit/store/SnapshotStore.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::widget {

std::string_view rawValue(WidgetThemeOption theme) {
  switch (theme) {
    case WidgetThemeOption::system:
      return "system";
    case WidgetThemeOption::dark:
      return "dark";
    case WidgetThemeOption::light:
      return "light";
  }
  return "system";
}

std::optional<WidgetThemeOption> themeFromRawValue(std::string_view text) {
  for (WidgetThemeOption t : allThemes)
    if (rawValue(t) == text) return t;
  return std::nullopt;
}

std::string_view title(WidgetThemeOption theme) {
  switch (theme) {
    case WidgetThemeOption::system:
      return "System";
    case WidgetThemeOption::dark:
      return "Dark";
    case WidgetThemeOption::light:
      return "Light";
  }
  return "System";
}

std::optional<ui::ColorScheme> colorScheme(WidgetThemeOption theme) {
  switch (theme) {
    case WidgetThemeOption::system:
      return std::nullopt;
    case WidgetThemeOption::dark:
      return ui::ColorScheme::dark;
    case WidgetThemeOption::light:
      return ui::ColorScheme::light;
  }
  return std::nullopt;
}

WindowEntity WindowEntity::from(const UsageLimit& limit) {
  return {limit.id(), limit.agent, limit.title, limit.accountName()};
}

std::optional<WindowEntity> WindowEntity::fromID(std::string_view id) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view owner = id.substr(0, bar);
  std::optional<std::string> account;
  if (const auto colon = owner.find(':'); colon != std::string_view::npos) {
    account = std::string(owner.substr(colon + 1));
    if (account->empty()) return std::nullopt;
    owner = owner.substr(0, colon);
  }
  // Ids compare without regard to case: "Codex|weekly" names codex|Weekly.
  const auto agent = agentFromRawValue(Text::lowerCased(owner));
  if (!agent) return std::nullopt;
  return WindowEntity{std::string(id), *agent, std::string(id.substr(bar + 1)), account};
}

std::string WindowEntity::displayTitle() const {
  std::string shown(tidemark::title(agent));
  if (account) shown += " \u00B7 " + *account;
  return shown + " \u00B7 " + title;
}

void PrintTo(const WindowEntity& entity, std::ostream* os) {
  *os << "WindowEntity{" << entity.id << ", " << rawValue(entity.agent) << ", " << entity.title
      << ", " << entity.account.value_or("-") << "}";
}

ParameterSummary parameterSummary(WidgetFamily family) {
  if (family == WidgetFamily::large) return {"Show ${windows}", {"showsActive", "theme"}};
  return {"Show ${windows}", {"theme"}};
}

namespace {

std::string_view parameterTitle(std::string_view name) {
  for (const ParameterInfo& p : configurationParameters)
    if (p.name == name) return p.title;
  return name;
}

std::string parameterValue(const ConfigureTidemarkWidget& configuration, std::string_view name) {
  if (name == "theme") return std::string(title(configuration.theme));
  if (name == "showsActive") return configuration.showsActive ? "on" : "off";
  if (!configuration.windows || configuration.windows->empty())
    return std::string(parameterTitle("windows"));
  std::string text;
  for (const WindowEntity& w : *configuration.windows) {
    if (!text.empty()) text += ", ";
    text += w.displayTitle();
  }
  return text;
}

// Every window of the stored snapshot, or of the sample where the store has none.
std::vector<WindowEntity> known() {
  std::optional<Snapshot> snapshot;
  if (auto store = SnapshotStore::shared()) snapshot = store->read();
  if (!snapshot) snapshot = Snapshot::sample(currentDate());
  std::vector<WindowEntity> entities;
  for (const UsageLimit& limit : snapshot->limits) entities.push_back(WindowEntity::from(limit));
  return entities;
}

}  // namespace

std::string summaryText(const ConfigureTidemarkWidget& configuration, WidgetFamily family) {
  const ParameterSummary summary = parameterSummary(family);
  std::string text(summary.sentence);
  const std::string_view slot = "${windows}";
  text.replace(text.find(slot), slot.size(), parameterValue(configuration, "windows"));
  for (std::string_view name : summary.moreParameters)
    text += std::string("; ") + std::string(parameterTitle(name)) + ": " +
            parameterValue(configuration, name);
  return text;
}

namespace WindowQuery {

std::vector<WindowEntity> entities(const std::vector<std::string>& ids) {
  std::vector<WindowEntity> found;
  for (WindowEntity& e : known())
    if (std::ranges::any_of(
            ids, [&](const std::string& id) { return Text::equalIgnoringCase(id, e.id); }))
      found.push_back(std::move(e));
  return found;
}

std::vector<std::string> unknown(const std::vector<std::string>& ids) {
  std::vector<std::string> knownIds;
  for (const WindowEntity& e : known()) knownIds.push_back(e.id);
  std::vector<std::string> lines;
  for (const std::string& id : ids) {
    if (std::ranges::any_of(knownIds,
                            [&](const std::string& k) { return Text::equalIgnoringCase(id, k); }))
      continue;
    std::string line = id + " is no known window";
    if (auto near = Text::closest(id, knownIds)) line += "; the closest is " + *near;
    lines.push_back(line);
  }
  return lines;
}

std::vector<WindowEntity> suggestedEntities() {
  return known();
}

}  // namespace WindowQuery

}  // namespace tidemark::widget
