// tidemark-widget-live: the live desktop widget, started by `tidemark-widget run` with the
// arguments that followed "run".
#include <string>
#include <vector>

#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/live/LiveHost.hpp"

int main(int argc, char** argv) {
  using namespace tidemark::cli;
  setProgramName("tidemark-widget");
  const Command command = runCommandWith(runLiveHost);
  return command.invoke({argv + 1, argv + argc});
}
