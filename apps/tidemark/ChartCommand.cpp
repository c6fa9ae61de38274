// tidemark chart: the picture of the windows' history, from history.jsonl and the stored
// snapshot, to a PNG or SVG file that is replaced atomically (a viewer never sees half a file).
#include <unicode/calendar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/PanelInput.hpp"
#include "kit/companion/History.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/Text.hpp"
#include "ui/Dump.hpp"
#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/HistoryChart.hpp"
#include "widget/SystemAppearance.hpp"

namespace tidemark::cli {

namespace {

constexpr double pngScale = 2;
const std::string name = "tidemark chart";

std::optional<int> parseDays(const std::string& text) {
  int days = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (error != std::errc() || end != text.data() + text.size() || days < 1 ||
      days > History::keptFor.count())
    return std::nullopt;
  return days;
}

std::optional<ui::ColorScheme> schemeFrom(const Args& args) {
  const std::string theme = args.value("--theme").value_or("system");
  if (theme == "light") return ui::ColorScheme::light;
  if (theme == "dark") return ui::ColorScheme::dark;
  if (theme == "system")
    return widget::SystemAppearance::isDark() ? ui::ColorScheme::dark : ui::ColorScheme::light;
  return std::nullopt;
}

std::string lowerCase(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The chosen windows as the history and the snapshot spell them, or every window with lines in
// the period; absent (explained) when one is unknown.
std::optional<std::vector<std::string>> windowsFrom(const Args& args,
                                                    const widget::HistoryChart::Input& in) {
  const std::vector<std::string> chosen = args.values("--window");
  if (chosen.empty())
    return widget::HistoryChart::windowsIn(in.history, in.snapshot, in.from, in.now);
  const std::vector<std::string> known =
      widget::HistoryChart::knownWindows(in.history, in.snapshot);
  if (nameUnknownWindows(name, chosen, known, true) > 0) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& id : chosen)
    if (auto k = knownWindow(id, known); k && std::ranges::find(out, *k) == out.end())
      out.push_back(*k);
  return out;
}

std::expected<std::string, std::string> encoded(const ui::Box& box, bool png) {
  using widget::HistoryChart::size;
  return png ? ui::pngBytes(ui::rasterize(box, size, pngScale)) : ui::svgBytes(box, size);
}

int run(const Args& args) {
  const bool dump = args.has("--dump");
  const auto output = args.value("-o");
  if (dump && output) return usageError(name + ": --dump prints the picture; leave out -o");
  if (!dump && !output) return usageError(name + ": -o FILE.png or -o FILE.svg is required");
  const std::filesystem::path path = output.value_or("");
  const std::string extension = lowerCase(path.extension().string());
  if (!dump && extension != ".png" && extension != ".svg")
    return usageError(name + ": the output must end in .png or .svg, not " +
                      Text::printable(*output));
  int days = 7;
  if (auto text = args.value("--days")) {
    auto parsed = parseDays(*text);
    if (!parsed)
      return usageError(name + ": --days takes a whole number from 1 to 35, not " +
                        Text::printable(*text));
    days = *parsed;
  }
  const auto scheme = schemeFrom(args);
  if (!scheme) return usageError(name + ": --theme is light, dark or system");
  const auto now = nowFrom(args, name);
  if (!now) return usage;
  const auto folder = stateFolder(args, name);
  if (!folder) return failure;

  widget::HistoryChart::Input in;
  in.history = History(*folder).all();
  const SnapshotStore store(*folder);
  const std::filesystem::path snapshot = store.url();
  std::error_code missing;
  if (auto read = store.readExplained())
    in.snapshot = std::move(*read);
  else if (std::filesystem::exists(std::filesystem::symlink_status(snapshot, missing)))
    std::cerr << name << ": " << Text::printable(snapshot.string())
              << " is unreadable; the windows are drawn without their lengths, pace or forecast\n";
  in.now = *now;
  in.from = *now - std::chrono::days(days);
  in.scheme = *scheme;
  auto windows = windowsFrom(args, in);
  if (!windows) return failure;
  in.windows = std::move(*windows);

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !calendar) return fail(name + ": no calendar for this locale");
  const ui::PangoMeasurer measurer(widget::widgetFonts());
  const ui::Box box = widget::HistoryChart::layout(in, *calendar, measurer, pngScale);
  if (dump) {
    std::cout << ui::dumpJson(box) << "\n";
    return ok;
  }
  const auto bytes = encoded(box, extension == ".png");
  if (!bytes)
    return fail(name + ": cannot draw " + Text::printable(*output) + ": " + bytes.error());
  if (std::error_code error = AtomicFile::replace(path, *bytes, 0666))
    return fail(name + ": cannot write " + Text::printable(*output) + ": " + error.message());
  if (in.history.empty())
    std::cerr << name << ": no history yet in " << Text::printable(folder->string())
              << ": the daemon records it as it runs (tidemark install)\n";
  return ok;
}

}  // namespace

const Command& chartCommand() {
  static const Command command{
      "chart",
      "[--window ID]... [--days N] [--theme T] [--dir DIR] -o FILE.png|FILE.svg | --dump",
      "Draws the history of the quota windows into a PNG or SVG file.\n"
      "The history is history.jsonl, which the daemon writes; the picture (720 x 360 points,\n"
      "at 2 pixels a point for PNG) shows per window its percent used over the last days,\n"
      "each reset as a vertical mark (a tick below the axis for windows shorter than a day),\n"
      "the even pace of the current window as a faint diagonal to 100 % at its reset, and its\n"
      "forecast as a dashed line to 100 % or to the reset. The file is replaced whole: a\n"
      "viewer never sees half of it.\n\n"
      "Without any history yet the picture says so and the command still succeeds (exit 0),\n"
      "with a note on standard error. A --window that neither the history nor the snapshot\n"
      "knows is named with the known ones (exit 1).",
      {{"--window", "ID",
        "draw this window (\"codex|Weekly\"); repeat for more (default: each with readings)"},
       {"--days", "N", "the days to look back, 1 to 35 (default: 7)"},
       {"--theme",
        "T",
        "light, dark or system (default: system, the desktop's)",
        {"light", "dark", "system"}},
       dirOption(),
       nowOption(),
       {"-o", "FILE", "the file to write; its ending (.png, .svg) picks the format"},
       {"--dump", "", "print the laid-out picture as JSON instead (parts, frames, points)"}},
      run};
  return command;
}

}  // namespace tidemark::cli
