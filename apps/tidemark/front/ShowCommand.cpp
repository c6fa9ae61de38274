// tidemark show: prints the stored snapshot.
#include <expected>
#include <filesystem>
#include <iostream>
#include <string>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/models/Format.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

// The document, or why there is none: nothing more for a store without one, the file and what
// is wrong with it for a damaged document.
std::expected<Snapshot, std::string> readSnapshot(const Args& args) {
  std::filesystem::path file;
  std::expected<Snapshot, std::string> snapshot;
  if (auto given = args.value("--file")) {
    file = *given;
    snapshot = SnapshotStore::readFileExplained(file);
  } else {
    auto store = storeFor(args);
    if (!store) return std::unexpected("");
    file = store->url();
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
      return std::unexpected("");
    snapshot = store->readExplained();
  }
  if (!snapshot) return std::unexpected(file.string() + " " + snapshot.error());
  return snapshot;
}

int run(const Args& args) {
  if (args.has("--dir") && args.has("--file"))
    return usageError("tidemark show: give --dir or --file, not both");
  auto snapshot = readSnapshot(args);
  if (!snapshot) {
    std::cerr << "no snapshot"
              << (snapshot.error().empty() ? "" : ": " + Text::printable(snapshot.error())) << "\n";
    return failure;
  }
  if (args.has("--json")) {
    printSnapshotJson(*snapshot, std::cout);
    return ok;
  }
  const Date now = currentDate();
  std::cout << "read at " << Format::moment(snapshot->readAt, now) << "\n\n";
  printSnapshot(*snapshot, now, std::cout, TableStyle::forStandardOutput());
  return ok;
}

}  // namespace

const Command& showCommand() {
  static const Command command{
      "show",
      "[--dir DIR | --file FILE] [--json]",
      "Prints the stored snapshot: each quota window and conversation.\n"
      "Prints \"no snapshot\" and exits 1 when there is none or it cannot be read.",
      {dirOption(),
       {"--file", "FILE", "read this snapshot document instead"},
       {"--json", "", "print the document in its own JSON form"}},
      run};
  return command;
}

}  // namespace tidemark::cli
