// tidemark-widget run: the live desktop widget. The widget's windows live in their own program,
// tidemark-widget-live (installed in /usr/libexec/tidemark, beside this one in the build tree),
// so that render, dump and the rest never load the windowing libraries (X11, Wayland), which
// only the live widget needs.

#include <filesystem>

#include "apps/cli/HelperProgram.hpp"
#include "apps/cli/Options.hpp"
#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"

namespace tidemark::cli {

namespace {

int startLiveProgram(const Args& args) {
  return execHelper("tidemark-widget-live", runCommand().words(args), programName() + " run");
}

}  // namespace

Command runCommandWith(int (*run)(const Args&)) {
  Command c{
      "run", "[--family F]... [--theme T] [--window ID]... [--hide-active] [--dir DIR] [--quit]",
      "Shows the live widget on the desktop.\n"
      "One window per size (all three unless --family picks), each drawing the entry whose date\n"
      "has come and asking for a new timeline at its end, at once when snapshot.json is replaced,\n"
      "when the settings change and when the desktop's dark mode changes. A click on a\n"
      "conversation opens its tidemark:// link with the desktop's handler. The widgets sit on the\n"
      "desktop below every window, on every workspace, in no taskbar; drag one to move it (each\n"
      "size's place is remembered in the state folder); a right click opens its menu (Refresh "
      "now,\n"
      "Theme, Show active conversations, Hide this size, Quit). One widget runs per state folder:\n"
      "a later run hands its options to it (adding or reconfiguring sizes) and --quit ends it.\n\n"
      "Each size's configuration comes from the options over the settings file\n"
      "$XDG_CONFIG_HOME/tidemark/widget.conf (re-read when it changes):\n\n"
      "  [widget]                       # every size; [small] [medium] [large]: one size\n"
      "  theme=dark                     # system, dark or light\n"
      "  windows=claude|5h;codex|Weekly # chosen windows; empty: every window\n"
      "  show-active=false              # list active conversations (large size)\n"
      "  hidden=true                    # leave this size out (a size's group)",
      configurationOptions(), run};
  c.options.insert(c.options.begin(), {"--family",
                                       "F",
                                       "show this size (small, medium, large); repeat for more",
                                       {"small", "medium", "large"}});
  c.options.push_back(dirOption());
  c.options.push_back({"--quit", "", "end the running widget"});
  return c;
}

const Command& runCommand() {
  static const Command command = runCommandWith(startLiveProgram);
  return command;
}

}  // namespace tidemark::cli
