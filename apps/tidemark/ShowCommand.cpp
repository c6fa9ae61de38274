// tidemark show: prints the stored snapshot.
#include <iostream>

#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/SnapshotCommands.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark::cli {

namespace {

std::optional<Snapshot> readSnapshot(const Args& args) {
  if (auto file = args.value("--file")) return SnapshotStore::readFile(*file);
  auto store = storeFor(args);
  return store ? store->read() : std::nullopt;
}

int run(const Args& args) {
  if (args.has("--dir") && args.has("--file"))
    return usageError("tidemark show: give --dir or --file, not both");
  auto snapshot = readSnapshot(args);
  if (!snapshot) {
    std::cerr << "no snapshot\n";
    return failure;
  }
  if (args.has("--json")) {
    printSnapshotJson(*snapshot, std::cout);
    return ok;
  }
  std::cout << "read at " << ISODate::format(snapshot->readAt) << "\n\n";
  printSnapshot(*snapshot, currentDate(), std::cout, TableStyle::forStandardOutput());
  return ok;
}

}  // namespace

const Command& showCommand() {
  static const Command command{
      "show", "[--dir DIR | --file FILE] [--json]",
      "Prints the stored snapshot: each quota window and each conversation.\n"
      "Prints \"no snapshot\" and exits 1 when there is none or it cannot be read.",
      {dirOption(), {"--file", "FILE", "read this snapshot document instead"},
       {"--json", "", "print the document in its own JSON form"}},
      run};
  return command;
}

}  // namespace tidemark::cli
