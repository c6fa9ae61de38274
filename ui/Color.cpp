#include "ui/Color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tidemark::ui {

namespace {

int component(double value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

Rgba roleValue(Color::Role role, ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  const double ink = dark ? 1 : 0;
  switch (role) {
    case Color::Role::primary:
      return {ink, ink, ink, 0.85};
    case Color::Role::secondary:
      return {ink, ink, ink, dark ? 0.55 : 0.50};
    case Color::Role::tertiary:
      return {ink, ink, ink, dark ? 0.25 : 0.26};
    case Color::Role::fixed:
      break;
  }
  return {};
}

}  // namespace

std::string Rgba::hex() const {
  char text[10];
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", component(red), component(green),
                component(blue), component(alpha));
  return text;
}

Rgba Color::resolved(ColorScheme scheme) const {
  const Rgba base = role == Role::fixed ? fixedValue : roleValue(role, scheme);
  return base.times(opacity);
}

}  // namespace tidemark::ui
