#include "widget/WidgetSettings.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kit/support/HomeDirectory.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::widget::WidgetSettings {
namespace {

constexpr const char* everySizeGroup = "widget";
const std::vector<std::string> knownKeys = {"theme", "windows", "show-active", "hidden"};

struct KeyFile {
  GKeyFile* file = g_key_file_new();
  ~KeyFile() { g_key_file_free(file); }
};

// The text of a GError, freed and cleared: the caller's pointer is used again for the next
// key.
std::string take(GError*& error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

Overrides readGroup(GKeyFile* file, const char* group, const std::string& where,
                    std::vector<std::string>& problems) {
  Overrides o;
  const std::string at = where + " [" + group + "]";
  if (!g_key_file_has_group(file, group)) return o;
  gsize count = 0;
  gchar** keys = g_key_file_get_keys(file, group, &count, nullptr);
  for (gsize i = 0; i < count; ++i)
    if (std::find(knownKeys.begin(), knownKeys.end(), keys[i]) == knownKeys.end())
      problems.push_back(at + ": unknown key " + keys[i] +
                         " (known: theme, windows, show-active, hidden)");
  g_strfreev(keys);

  GError* error = nullptr;
  if (gchar* text = g_key_file_get_string(file, group, "theme", nullptr)) {
    if (auto theme = themeFromRawValue(text))
      o.theme = theme;
    else
      problems.push_back(at + ": theme takes system, dark or light, not " + text);
    g_free(text);
  }
  if (g_key_file_has_key(file, group, "windows", nullptr)) {
    gsize n = 0;
    gchar** ids = g_key_file_get_string_list(file, group, "windows", &n, &error);
    std::vector<WindowEntity> windows;
    if (!ids) {
      // "windows=" with nothing after it is an empty list: every window.
      g_clear_error(&error);
    } else {
      std::vector<std::string> wellFormed;
      for (gsize i = 0; i < n; ++i) {
        if (auto entity = WindowEntity::fromID(ids[i])) {
          windows.push_back(*entity);
          wellFormed.push_back(ids[i]);
        } else {
          problems.push_back(at + ": windows: " + ids[i] +
                             " is not a window id (agent|title, e.g. claude|5h)");
        }
      }
      g_strfreev(ids);
      for (const std::string& line : WindowQuery::unknown(wellFormed))
        problems.push_back(at + ": windows: " + line);
    }
    o.windows = std::move(windows);
  }
  if (g_key_file_has_key(file, group, "show-active", nullptr)) {
    const gboolean value = g_key_file_get_boolean(file, group, "show-active", &error);
    if (error)
      problems.push_back(at + ": show-active takes true or false (" + take(error) + ")");
    else
      o.showsActive = value;
  }
  return o;
}

void apply(ConfigureTidemarkWidget& c, const Overrides& o) {
  if (o.theme) c.theme = *o.theme;
  if (o.windows) c.windows = o.windows;
  if (o.showsActive) c.showsActive = *o.showsActive;
}

Settings readFile(const std::filesystem::path& path) {
  Settings s;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return s;
  KeyFile keys;
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keys.file, path.c_str(), G_KEY_FILE_NONE, &error)) {
    s.problems.push_back(path.string() + ": " + take(error));
    return s;
  }
  gsize count = 0;
  gchar** groups = g_key_file_get_groups(keys.file, &count);
  for (gsize i = 0; i < count; ++i) {
    const std::string group = groups[i];
    if (group != everySizeGroup && !familyFromName(group))
      s.problems.push_back(path.string() + ": unknown group [" + group +
                           "] (known: widget, small, medium, large)");
  }
  g_strfreev(groups);
  s.everySize = readGroup(keys.file, everySizeGroup, path.string(), s.problems);
  for (WidgetFamily f : allFamilies) {
    const std::string name(familyName(f));
    if (!g_key_file_has_group(keys.file, name.c_str())) continue;
    s.bySize[f] = readGroup(keys.file, name.c_str(), path.string(), s.problems);
    if (g_key_file_has_key(keys.file, name.c_str(), "hidden", nullptr)) {
      const gboolean hidden = g_key_file_get_boolean(keys.file, name.c_str(), "hidden", &error);
      if (error)
        s.problems.push_back(path.string() + " [" + name + "]: hidden takes true or false (" +
                             take(error) + ")");
      else if (hidden)
        s.hidden.insert(f);
    }
  }
  return s;
}

// Loads the file for a change, comments kept; false when it does not load or holds a NUL byte:
// GLib ends a value at the NUL, so writing the file back would cut what follows (and turn a
// carriage return before it into a line ending).
bool loadText(GKeyFile* keys, const std::filesystem::path& path) {
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return false;
  const bool loaded =
      std::memchr(data, '\0', length) == nullptr &&
      g_key_file_load_from_data(keys, data, length, G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_free(data);
  return loaded;
}

}  // namespace

std::filesystem::path defaultPath() {
  return HomeDirectory::configHome() / "tidemark" / "widget.conf";
}

Settings read(const std::filesystem::path& path) {
  Settings s = readFile(path);
  // The problems quote the file's values, and GLib unescapes "\n" and the like in them: each
  // is made one printable line, as the host shows it.
  for (std::string& problem : s.problems) problem = Text::printable(problem);
  return s;
}

bool change(const std::filesystem::path& path, std::string_view group, std::string_view key,
            std::optional<std::string> value) {
  KeyFile keys;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !loadText(keys.file, path))
    return false;  // a file that does not read is left as it is
  const std::string g(group), k(key);
  if (value)
    g_key_file_set_string(keys.file, g.c_str(), k.c_str(), value->c_str());
  else if (g_key_file_has_key(keys.file, g.c_str(), k.c_str(), nullptr))
    g_key_file_remove_key(keys.file, g.c_str(), k.c_str(), nullptr);
  else
    return true;
  std::filesystem::create_directories(path.parent_path(), ec);
  // g_key_file_save_to_file writes a temporary file and renames it over the old one.
  return g_key_file_save_to_file(keys.file, path.c_str(), nullptr);
}

ConfigureTidemarkWidget configurationFor(WidgetFamily family, const Settings& settings,
                                         const Overrides& flags) {
  ConfigureTidemarkWidget c;
  apply(c, settings.everySize);
  if (auto it = settings.bySize.find(family); it != settings.bySize.end()) apply(c, it->second);
  apply(c, flags);
  return c;
}

}  // namespace tidemark::widget::WidgetSettings
