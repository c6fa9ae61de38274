// tidemark-widget render: draws one entry to a PNG or SVG file.
#include <cmath>
#include <string>

#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/EntryOptions.hpp"
#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"

namespace tidemark::cli {

namespace {

std::optional<double> parseScale(const std::string& text) {
  try {
    size_t used = 0;
    const double scale = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(scale) || scale <= 0 || scale > 8)
      return std::nullopt;
    return scale;
  } catch (...) {
    return std::nullopt;
  }
}

int run(const Args& args) {
  const std::string name = programName() + " render";
  const auto output = args.value("-o");
  if (!output) return usageError(name + ": -o FILE.png or -o FILE.svg is required");
  const std::filesystem::path path = *output;
  const std::string extension = path.extension().string();
  if (extension != ".png" && extension != ".svg")
    return usageError(name + ": the output must end in .png or .svg, not " + *output);
  double scale = 2;
  if (auto text = args.value("--scale")) {
    auto parsed = parseScale(*text);
    if (!parsed)
      return usageError(name + ": --scale takes a number above 0 and up to 8, not " + *text);
    scale = *parsed;
  }
  auto request = entryRequest(args);
  if (!request) return request.error();
  const ui::PangoMeasurer measurer(widget::widgetFonts());
  const ui::Box box = widget::layoutWidget(request->entry, request->family, measurer, scale);
  const ui::Size size = widget::widgetSize(request->family);
  const auto written = extension == ".png" ? ui::writePng(ui::rasterize(box, size, scale), path)
                                           : ui::writeSvg(box, size, path);
  if (!written) return fail(name + ": cannot write " + *output + ": " + written.error());
  return ok;
}

}  // namespace

const Command& renderCommand() {
  static const Command command = [] {
    Command c{
        "render",
        "[--family F] [--theme T] [--window ID]... [--hide-active]\n"
        "       [--request placeholder|snapshot|timeline] [--preview] [--entry 0-3] [--now DATE]\n"
        "       [--scale S] [--dir DIR | --file FILE] -o FILE.png|FILE.svg",
        "Draws one entry of the widget into a PNG or SVG file.\n"
        "The entry is the timeline provider's answer to the request, or one made from\n"
        "the document that --file names.",
        entryOptions(), run};
    c.options.push_back({"--scale", "S", "pixels per point of a PNG (default 2)"});
    c.options.push_back(
        {"-o", "FILE", "the file to write; its ending (.png, .svg) picks the format"});
    return c;
  }();
  return command;
}

}  // namespace tidemark::cli
