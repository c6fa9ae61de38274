// tidemark-widget dump: prints the laid-out tree of one entry as JSON.
#include <iostream>

#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/EntryOptions.hpp"
#include "ui/Dump.hpp"
#include "widget/Fonts.hpp"

namespace tidemark::cli {

namespace {

int run(const Args& args) {
  auto request = entryRequest(args);
  if (!request) return request.error();
  const ui::PangoMeasurer measurer(widget::widgetFonts());
  std::cout << ui::dumpJson(widget::layoutWidget(request->entry, request->family, measurer))
            << "\n";
  return ok;
}

}  // namespace

const Command& dumpCommand() {
  static const Command command{
      "dump",
      "[--family F] [--theme T] [--window ID]... [--hide-active]\n"
      "       [--request placeholder|snapshot|timeline] [--preview] [--entry 0-3] [--now DATE]\n"
      "       [--dir DIR | --file FILE]",
      "Prints the widget laid out for one entry as JSON.\n"
      "Each node gives its kind, component, id, frame ([x, y, width, height] in points from the\n"
      "top-left corner), text, font, colour and link.",
      entryOptions(), run};
  return command;
}

}  // namespace tidemark::cli
