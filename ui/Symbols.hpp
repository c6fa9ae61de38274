// The named symbols the toolkit can draw, as vector paths: "terminal" and the agents' icons
// ("asterisk", "chevron.left.forwardslash.chevron.right", "cursorarrow.rays"). A symbol is as
// tall as its font size times `symbolHeightRatio` and as wide as its aspect says; a name the
// toolkit does not know draws an empty rounded square.
#pragma once

#include <cairo.h>

#include <string_view>

#include "ui/Color.hpp"

namespace tidemark::ui {

// Symbols stand a little taller than the font's size, as the system's symbols do.
inline constexpr double symbolHeightRatio = 1.15;

bool hasSymbol(std::string_view name);
// Width over height.
double symbolAspect(std::string_view name);
// Draws the symbol to fill the box at (x, y) of `width` × `height` points.
void drawSymbol(cairo_t* cr, std::string_view name, double x, double y, double width, double height,
                Rgba color);

}  // namespace tidemark::ui
