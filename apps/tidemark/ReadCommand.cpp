// tidemark read: reads this machine's agents into a snapshot, prints it or writes it.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "apps/tidemark/front/Table.hpp"
#include "kit/models/Format.hpp"
#include "kit/readers/SnapshotReader.hpp"

namespace fs = std::filesystem;

namespace tidemark::cli {

namespace {

// Who is signed in where, and the credits: the part of a fresh reading the two tables leave out.
void printAccounts(const Snapshot& s, std::ostream& out) {
  Table accounts({"AGENT", "PLAN", "ACCOUNT", "CREDITS"});
  accounts.setFlexible({1, 2});
  bool any = false;
  for (Agent agent : allAgents) {
    auto identity = s.identities.find(agent);
    auto credits = s.credits.find(agent);
    if (identity == s.identities.end() && credits == s.credits.end()) continue;
    Identity id = identity == s.identities.end() ? Identity{} : identity->second;
    std::optional<std::string> caption;
    if (credits != s.credits.end()) caption = credits->second.caption();
    accounts.add({std::string(title(agent)), id.plan.value_or("-"),
                  id.name ? *id.name + (id.email ? " <" + *id.email + ">" : "") : id.email.value_or("-"),
                  caption.value_or("-")});
    any = true;
  }
  if (!any) return;
  out << "\n";
  accounts.print(out, TableStyle::forStandardOutput());
}

int run(const Args& args) {
  auto agents = agentsFrom(args, "tidemark read");
  if (!agents) return usage;
  if (args.has("--dir") && !args.has("--write"))
    return usageError("tidemark read: --dir goes with --write");
  auto home = homeFrom(args, "tidemark read");
  if (!home) return failure;

  Date now = currentDate();
  Snapshot snapshot = SnapshotReader::read(*agents, now, *home);

  if (args.has("--write")) {
    auto store = storeFor(args);
    if (!store) return failure;
    if (auto error = store->write(snapshot))
      return fail("tidemark read: cannot write " + store->url().string() + ": " + error.message());
    if (!args.has("--json")) std::cout << "wrote the snapshot to " << store->url().string() << "\n";
  }
  if (args.has("--json")) {
    printSnapshotJson(snapshot, std::cout);
  } else if (!args.has("--write")) {
    std::cout << "read at " << Format::moment(snapshot.readAt, now) << "\n\n";
    printSnapshot(snapshot, now, std::cout, TableStyle::forStandardOutput());
    printAccounts(snapshot, std::cout);
  }
  return ok;
}

}  // namespace

const Command& readCommand() {
  static const Command command{
      "read", "[--agents LIST] [--home DIR] [--json] [--write [--dir DIR]]",
      "Reads the coding agents' files on this machine into a snapshot.\n"
      "Quota windows, running conversations, plans and credits: printed as tables (or as the\n"
      "document's JSON), or written to the shared folder where the widget reads them. Sign-in\n"
      "tokens are never shown.",
      {agentsOption(),
       homeOption(),
       {"--json", "", "print the document in its own JSON form"},
       {"--write", "", "write the snapshot through the store instead of printing tables"},
       dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
