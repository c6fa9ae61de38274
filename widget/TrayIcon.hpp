// The tray's icon: a rounded square that fills from the bottom with the fullest window's
// percent, in that percent's level colour over a faint track of the same colour; without a
// window, an empty track in the secondary colour. Drawn with the view toolkit and handed to the
// tray as plain pixels.
#pragma once

#include <optional>
#include <vector>

#include "kit/models/TrayContent.hpp"
#include "ui/Color.hpp"
#include "ui/View.hpp"

namespace tidemark::widget::TrayIcon {

// The picture's side in points.
inline constexpr double side = 22;
// The pixel sizes offered to the tray's host, which picks the one that fits its panel: each
// common panel's own (waybar's 18, xfce4-panel's 16 to 24, and larger for scaled screens), so
// that no host scales a picture and blurs it. The tray offers them as pixmaps and as an icon
// theme, for hosts (waybar) that scale the largest pixmap whatever the sizes.
inline constexpr int sizes[] = {16, 18, 20, 22, 24, 32, 48, 64};

ui::View view(std::optional<double> percent, ui::ColorScheme scheme);
// The picture `pixels` wide and high.
Pixmap pixmap(std::optional<double> percent, ui::ColorScheme scheme, int pixels);
// The picture at each of `sizes`.
std::vector<Pixmap> pixmaps(std::optional<double> percent, ui::ColorScheme scheme);

}  // namespace tidemark::widget::TrayIcon
