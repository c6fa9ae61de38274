// tidemark sample: writes the sample snapshot through the store.
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"

namespace tidemark::cli {

namespace {

int run(const Args& args) {
  auto store = storeFor(args);
  if (!store) return failure;
  if (auto error = store->write(Snapshot::sample(currentDate())))
    return fail("tidemark sample: cannot write " + store->url().string() + ": " + error.message());
  std::cout << "wrote the sample snapshot to " << store->url().string() << "\n";
  return ok;
}

}  // namespace

const Command& sampleCommand() {
  static const Command command{"sample",
                               "[--dir DIR]",
                               "Writes the sample snapshot, the one previews show.",
                               {dirOption()},
                               run};
  return command;
}

}  // namespace tidemark::cli
