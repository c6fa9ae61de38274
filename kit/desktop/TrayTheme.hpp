// The tray's picture as a small icon theme, for hosts that load an icon by name at the size
// they draw (waybar scales the largest of an item's pixmaps down, and blurs it, however many
// sizes are offered): `<folder>/hicolor/<N>x<N>/apps/<name>.png` for each picture, and
// `hicolor/index.theme` naming those folders. Hosts cache icons by name, so the name follows
// the pixels; only the current name's files stay.
//
// Threading: any thread; calls for one folder must not overlap.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kit/models/TrayContent.hpp"

namespace tidemark::TrayTheme {

// "tidemark-" and a digest of the pictures: another picture, another name.
std::string nameOf(const std::vector<Pixmap>& pictures);

// `picture` as a PNG file's bytes (8-bit RGBA).
std::string png(const Pixmap& picture);

// Writes `pictures` into the theme at `folder` (which must be a private folder of this user's)
// under `name`, each file replaced atomically, and removes every other icon of it.
[[nodiscard]] std::error_code write(const std::filesystem::path& folder, const std::string& name,
                                    const std::vector<Pixmap>& pictures);

}  // namespace tidemark::TrayTheme
