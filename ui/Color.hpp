// Colours of the view toolkit: fixed sRGB colours and the text colours whose value depends on the
// colour scheme (primary, secondary, tertiary). A view carries `Color`s; the layout pass resolves
// them to `Rgba` for the scheme in force, so painting and the dump see plain components.
#pragma once

#include <string>

namespace tidemark::ui {

enum class ColorScheme { light, dark };

// One resolved colour: sRGB components and opacity, each 0 to 1.
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // The same colour with its opacity multiplied by `factor`.
  Rgba times(double factor) const { return {red, green, blue, alpha * factor}; }
  // "#rrggbbaa", each component rounded to the nearest of 0 to 255.
  std::string hex() const;
  bool operator==(const Rgba&) const = default;
};

// A colour as a view names it.
struct Color {
  enum class Role { fixed, primary, secondary, tertiary };

  Role role = Role::fixed;
  Rgba fixedValue;     // used when role is fixed
  double opacity = 1;  // multiplies the resolved opacity

  static Color rgb(double red, double green, double blue) {
    return {Role::fixed, {red, green, blue, 1}, 1};
  }
  static Color rgba(Rgba value) { return {Role::fixed, value, 1}; }
  static Color primary() { return {Role::primary, {}, 1}; }
  static Color secondary() { return {Role::secondary, {}, 1}; }
  static Color tertiary() { return {Role::tertiary, {}, 1}; }
  static Color clear() { return {Role::fixed, {0, 0, 0, 0}, 1}; }

  Color withOpacity(double factor) const { return {role, fixedValue, opacity * factor}; }
  // The components for `scheme`: primary, secondary and tertiary are black at 85 %, 50 % and
  // 26 % in light, white at 85 %, 55 % and 25 % in dark.
  Rgba resolved(ColorScheme scheme) const;
  bool operator==(const Color&) const = default;
};

}  // namespace tidemark::ui
