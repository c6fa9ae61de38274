// The live desktop widget, built into its own program (tidemark-widget-live) so that the host's
// other commands never load the windowing libraries: `tidemark-widget run` starts it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "apps/tidemark-widget/live/WidgetOutput.hpp"
#include "widget/WidgetSettings.hpp"

namespace tidemark::cli {

// The running widget: a surface on its desktop for each size shown, each asking again for its
// timeline when the document in the state folder is replaced, when the settings file changes
// and when the desktop's dark mode changes; the right-click menu's choices act on the settings
// file and the surfaces. Main thread only, one per process.
class LiveHost {
 public:
  // Places the surfaces where the state folder (if any) remembers them; reads and changes the
  // settings at `settings`.
  LiveHost(std::unique_ptr<WidgetOutput> output, std::optional<std::filesystem::path> state,
           std::filesystem::path settings);
  ~LiveHost();
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  // Hands the desktop's events to the surfaces, watches the files and the appearance, and runs
  // the GLib main loop until quit().
  void run();
  void quit();
  // Shows `families` (every size not hidden in the settings when none is named) with `flags`
  // over the settings: adds the missing surfaces, reconfigures the others. A size named here is
  // no longer hidden.
  void show(const std::vector<widget::WidgetFamily>& families,
            const widget::WidgetSettings::Overrides& flags);
  // How many surfaces the desktop shows.
  size_t shownCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs the live widget with the options of `tidemark-widget run` until its windows close or a
// signal ends it.
int runLiveHost(const Args& args);

}  // namespace tidemark::cli
