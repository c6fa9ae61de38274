// Text styles and the measurement of text. Layout asks a `TextMeasurer` how large a text is; the
// real one (`PangoMeasurer`) shapes it with Pango and fontconfig, the test one (`FixedMeasurer`)
// gives every character the same advance so that layout tests know their numbers in advance.
// Painting draws text with the same Pango settings as `PangoMeasurer`, so what was measured is
// what is drawn.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark::ui {

enum class Weight { regular, medium, semibold };

// How a text looks, before any shrinking to fit.
struct TextStyle {
  double size = 13;  // points
  Weight weight = Weight::regular;
  bool rounded = false;           // the rounded design of the system font
  bool monospacedDigits = false;  // all digits of one width (OpenType "tnum")

  bool operator==(const TextStyle&) const = default;
};

// The named text styles of the system, in points.
namespace TextStyles {
inline TextStyle caption2() {
  return {10};
}
inline TextStyle caption() {
  return {11};
}
inline TextStyle title2() {
  return {17};
}
inline TextStyle system(double size) {
  return {size};
}
}  // namespace TextStyles

inline TextStyle operator|(TextStyle style, Weight weight) {
  style.weight = weight;
  return style;
}

enum class TextAlignment { leading, center, trailing };

// One question to a measurer.
struct TextRequest {
  std::string_view text;
  TextStyle style;
  double size = 13;             // the size to measure at (style.size, or less when shrunk)
  std::optional<double> width;  // wrap (or, with lineLimit 1, truncate) at this width
  int lineLimit = 0;            // 0: as many lines as needed
  TextAlignment alignment = TextAlignment::leading;
};

// The answer: the text's logical extent in points.
struct TextMetrics {
  double width = 0;
  double height = 0;
  double baseline = 0;     // from the top to the first line's baseline
  bool truncated = false;  // the text was cut and ends in "…"

  bool operator==(const TextMetrics&) const = default;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual TextMetrics measure(const TextRequest& request) const = 0;
  // The font family that draws `style`.
  virtual std::string family(const TextStyle& style) const = 0;
};

// The font families of the system font and of its rounded design.
struct FontFamilies {
  std::string system = "Inter";
  std::string rounded = "Quicksand";
};

// Measures with Pango through fontconfig, with hinting of metrics off so that the same layout
// is exact at every scale. Uses the calling thread's default font map: one thread per measurer.
class PangoMeasurer final : public TextMeasurer {
 public:
  explicit PangoMeasurer(FontFamilies families = {});
  ~PangoMeasurer() override;
  PangoMeasurer(const PangoMeasurer&) = delete;
  PangoMeasurer& operator=(const PangoMeasurer&) = delete;

  TextMetrics measure(const TextRequest& request) const override;
  std::string family(const TextStyle& style) const override;
  const FontFamilies& families() const { return families_; }

 private:
  struct Impl;
  FontFamilies families_;
  std::unique_ptr<Impl> impl_;
};

// Every code point is `advance` × size wide, a line is 1.2 × size tall with its baseline at
// size; wrapping breaks at blanks, truncation keeps whole code points and adds "…".
class FixedMeasurer final : public TextMeasurer {
 public:
  explicit FixedMeasurer(double advance = 0.5) : advance_(advance) {}
  TextMetrics measure(const TextRequest& request) const override;
  std::string family(const TextStyle&) const override { return "Fixed"; }

 private:
  double advance_;
};

}  // namespace tidemark::ui
