// Whether the desktop is in dark mode. Read afresh on every call; nothing is cached, so a change
// of the desktop's setting shows in the next entry that is made.
//
// The appearance's text comes from the first of these that answers:
//  1. $TIDEMARK_INTERFACE_STYLE, when set (its text as it is);
//  2. the desktop portal's "color-scheme" of "org.freedesktop.appearance" (1 reads "Dark",
//     2 "Light", anything else "Default"), asked over the session bus with a 1 s time-out;
//  3. GNOME's "color-scheme" key of "org.gnome.desktop.interface", when that schema is
//     installed ("prefer-dark" reads "Dark", any other value as it is).
// Dark is that text, lower-cased by Unicode's rules, equal to "dark"; no text at all counts as
// light.
//
// Safe to call from any thread; the portal call blocks its caller for at most the time-out.
#pragma once

#include <optional>
#include <string>

namespace tidemark::widget::SystemAppearance {

// The appearance's text, or nothing when no source answers.
std::optional<std::string> interfaceStyle();
// The comparison: true exactly when `style` is "dark" in any capitalisation.
bool isDarkStyle(const std::optional<std::string>& style);
// isDarkStyle(interfaceStyle()).
bool isDark();

// The portal's and GNOME's names, for a host that wants to follow changes.
inline constexpr const char* portalNamespace = "org.freedesktop.appearance";
inline constexpr const char* portalKey = "color-scheme";
inline constexpr const char* gnomeSchema = "org.gnome.desktop.interface";
inline constexpr const char* gnomeKey = "color-scheme";

}  // namespace tidemark::widget::SystemAppearance
