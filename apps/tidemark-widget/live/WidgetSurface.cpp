#include "apps/tidemark-widget/live/WidgetSurface.hpp"

#include <gio/gio.h>

#include <iostream>

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

void openWithDesktop(const std::string& url) {
  GError* error = nullptr;
  // The desktop opens the link with whatever owns its scheme (x-scheme-handler/tidemark).
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::cerr << programName() << " run: cannot open " << url << ": "
              << (error ? error->message : "no handler") << "\n";
    g_clear_error(&error);
  }
}

}  // namespace tidemark::cli
