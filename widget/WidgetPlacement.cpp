#include "widget/WidgetPlacement.hpp"

#include <glib.h>

#include <algorithm>
#include <string>

#include "kit/store/AtomicFile.hpp"
#include "kit/support/FileTail.hpp"

namespace tidemark::widget::WidgetPlacement {

std::vector<Point> defaultStack(std::span<const Rect> sizes, Rect area, int gapPixels) {
  std::vector<Point> points;
  int right = area.x + area.width - gapPixels;  // the right edge of the current column
  int top = area.y + gapPixels;
  int columnWidth = 0;
  for (const Rect& size : sizes) {
    const bool columnUsed = top > area.y + gapPixels;
    if (columnUsed && top + size.height > area.y + area.height - gapPixels) {
      right -= columnWidth + gapPixels;
      top = area.y + gapPixels;
      columnWidth = 0;
    }
    points.push_back({right - size.width, top});
    top += size.height + gapPixels;
    columnWidth = std::max(columnWidth, size.width);
  }
  return points;
}

bool onScreen(Rect place, std::span<const Rect> monitors) {
  for (const Rect& m : monitors) {
    const int w = std::min(place.x + place.width, m.x + m.width) - std::max(place.x, m.x);
    const int h = std::min(place.y + place.height, m.y + m.height) - std::max(place.y, m.y);
    if (w >= std::min(visibleEdge, place.width) && h >= std::min(visibleEdge, place.height))
      return true;
  }
  return false;
}

std::filesystem::path file(const std::filesystem::path& stateFolder) {
  return stateFolder / "widget-positions.conf";
}

namespace {

struct KeyFile {
  GKeyFile* keys = g_key_file_new();
  ~KeyFile() { g_key_file_free(keys); }
};

// The file read as every file of the state folder is: never through a link, a regular file of
// sensible size only (a FIFO in its place would block the widget).
bool load(KeyFile& file, const std::filesystem::path& path, GKeyFileFlags flags) {
  const auto text =
      FileTail::readWhole(path, FileTail::smallDocumentLimit, FileTail::Links::refuse);
  return text && g_key_file_load_from_data(file.keys, text->data(), text->size(), flags, nullptr);
}

std::optional<int> integer(GKeyFile* keys, const char* group, const char* key) {
  GError* error = nullptr;
  const gint64 value = g_key_file_get_int64(keys, group, key, &error);
  if (error || value < -1000000 || value > 1000000) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return int(value);
}

}  // namespace

Positions read(const std::filesystem::path& path) {
  Positions positions;
  KeyFile file;
  if (!load(file, path, G_KEY_FILE_NONE)) return positions;
  for (WidgetFamily family : allFamilies) {
    const std::string group(familyName(family));
    const auto x = integer(file.keys, group.c_str(), "x");
    const auto y = integer(file.keys, group.c_str(), "y");
    if (x && y) positions[family] = {*x, *y};
  }
  return positions;
}

bool remember(const std::filesystem::path& path, WidgetFamily family, Point point) {
  // A file that does not load is started afresh: GLib keeps the groups it read before the
  // damage, which `read` never gave, and would bring them back.
  KeyFile file;
  // A damaged file starts afresh: what GLib read of it before the damage would be written back.
  if (!load(file, path, G_KEY_FILE_KEEP_COMMENTS)) {
    g_key_file_free(file.keys);
    file.keys = g_key_file_new();
  }
  const std::string group(familyName(family));
  g_key_file_set_int64(file.keys, group.c_str(), "x", point.x);
  g_key_file_set_int64(file.keys, group.c_str(), "y", point.y);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  gsize length = 0;
  gchar* text = g_key_file_to_data(file.keys, &length, nullptr);
  const bool written = !AtomicFile::replace(path, std::string_view(text, length), 0644);
  g_free(text);
  return written;
}

}  // namespace tidemark::widget::WidgetPlacement
