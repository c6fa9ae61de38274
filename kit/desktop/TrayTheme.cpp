#include "kit/desktop/TrayTheme.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "kit/store/AtomicFile.hpp"

namespace tidemark::TrayTheme {

namespace fs = std::filesystem;

namespace {

void put32(std::string& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(v >> shift));
}

uint32_t crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put32(out, crc32(body));
}

// `raw` as a zlib stream, through GIO's own zlib.
std::string zlib(const std::string& raw) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
  std::string out(raw.size() + 1024, '\0');
  size_t in = 0, done = 0;
  for (;;) {
    gsize read = 0, written = 0;
    GError* error = nullptr;
    const GConverterResult result = g_converter_convert(
        G_CONVERTER(compressor), raw.data() + in, raw.size() - in, out.data() + done,
        out.size() - done, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    in += read;
    done += written;
    if (result == G_CONVERTER_FINISHED) break;
    if (result == G_CONVERTER_ERROR && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE)) {
      g_clear_error(&error);
      done = 0;  // cannot happen with memory to spare; an empty stream makes a broken file
      break;
    }
    g_clear_error(&error);
    if (result == G_CONVERTER_ERROR || done == out.size()) out.resize(out.size() * 2);
  }
  g_object_unref(compressor);
  out.resize(done);
  return out;
}

std::string folderOf(const Pixmap& picture) {
  return std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

std::string indexTheme(const std::vector<Pixmap>& pictures) {
  std::string folders, sections;
  for (const Pixmap& picture : pictures) {
    const std::string folder = folderOf(picture) + "/apps";
    folders += (folders.empty() ? "" : ",") + folder;
    sections += "\n[" + folder + "]\nSize=" + std::to_string(picture.width) +
                "\nContext=Applications\nType=Fixed\n";
  }
  return "[Icon Theme]\nName=Hicolor\nComment=Tidemark's tray icon\nDirectories=" + folders + "\n" +
         sections;
}

// A folder of the theme, made when missing; whatever else is in its place (a link, a file) is
// refused rather than followed.
std::error_code makeFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return {errno, std::generic_category()};
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(seen.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

// Every icon but `name`'s, and the folders of sizes no longer offered. Links are removed as
// links, never followed.
void removeOthers(const fs::path& theme, const std::string& name,
                  const std::set<std::string>& sizes) {
  std::error_code ignored;
  for (const auto& size : fs::directory_iterator(theme, ignored)) {
    if (size.path().filename() == "index.theme") continue;
    if (!size.is_directory() || size.is_symlink() || !sizes.contains(size.path().filename())) {
      fs::remove_all(size.path(), ignored);
      continue;
    }
    for (const auto& icon : fs::directory_iterator(size.path() / "apps", ignored))
      if (icon.path().filename() != name + ".png") fs::remove_all(icon.path(), ignored);
  }
}

}  // namespace

std::string nameOf(const std::vector<Pixmap>& pictures) {
  uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  auto mix = [&](uint32_t v) {
    for (int shift : {0, 8, 16, 24}) hash = (hash ^ ((v >> shift) & 0xFF)) * 0x100000001b3u;
  };
  for (const Pixmap& picture : pictures) {
    mix(picture.width);
    mix(picture.height);
    for (uint32_t v : picture.argb) mix(v);
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("tidemark-") + digits;
}

std::string png(const Pixmap& picture) {
  std::string header;
  put32(header, picture.width);
  put32(header, picture.height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace
  std::string rows;
  rows.reserve(picture.argb.size() * 4 + picture.height);
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t v = picture.argb[size_t(y) * picture.width + x];
      for (int shift : {16, 8, 0, 24}) rows.push_back(static_cast<char>(v >> shift));
    }
  }
  std::string out("\x89PNG\r\n\x1a\n");
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", zlib(rows));
  chunk(out, "IEND", "");
  return out;
}

std::error_code write(const fs::path& folder, const std::string& name,
                      const std::vector<Pixmap>& pictures) {
  const fs::path theme = folder / "hicolor";
  if (auto error = makeFolder(theme)) return error;
  std::set<std::string> sizes;
  for (const Pixmap& picture : pictures) {
    const fs::path size = theme / folderOf(picture);
    sizes.insert(size.filename());
    for (const fs::path& made : {size, size / "apps"})
      if (auto error = makeFolder(made)) return error;
    if (auto error = AtomicFile::replace(size / "apps" / (name + ".png"), png(picture), 0600))
      return error;
  }
  if (auto error = AtomicFile::replace(theme / "index.theme", indexTheme(pictures), 0600))
    return error;
  removeOthers(theme, name, sizes);
  return {};
}

}  // namespace tidemark::TrayTheme
