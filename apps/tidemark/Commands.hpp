// The commands of the tool, one file each, and the command table: which program image runs
// each of them.
#pragma once

#include <vector>

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

// Each command's description, defined in its own file: those of the lean front in front/ (the
// library both images link), the others beside this header.
const Command& sampleCommand();
const Command& showCommand();
const Command& statusCommand();
const Command& decodeCommand();
const Command& readCommand();
const Command& fetchCommand();
const Command& refreshCommand();
const Command& focusCommand();
const Command& daemonCommand();
const Command& installCommand();
const Command& uninstallCommand();
const Command& doctorCommand();
const Command& lineCommand();
const Command& statuslineCommand();
const Command& chartCommand();  // with the widget only

// The program image that runs a command. People run `tidemark`, the lean front, which runs a
// command itself when its row allows and hands every other word to tidemark-full.
enum class Image {
  // The front (and tidemark-full): the command needs nothing but the kit's core. Its file is in
  // front/; a row that says so of a command elsewhere does not link.
  front,
  // The front when it holds the clock face of the user's locale, else tidemark-full: the command
  // shows clock times or compares window ids, which without the face only ICU gives.
  frontWithClockFace,
  // tidemark-full alone: the command fetches, draws, talks to the desktop or needs ICU.
  full,
};

// A row of the command table.
struct CommandRow {
  const Command* command;
  Image image;
};

namespace table {

// Adds the row of `describe` to the table of the image `built` if that image runs it. A row
// that `built` does not run never names the command there, so the front does not link it.
template <Image built, Image image, const Command& (*describe)()>
void row(std::vector<CommandRow>& rows) {
  if constexpr (built == Image::full || image != Image::full) rows.push_back({&describe(), image});
}

}  // namespace table

// The command table as the image `built` holds it (Image::front for the lean front,
// Image::full for tidemark-full): every command it runs, in the order of the tool's help.
template <Image built>
std::vector<CommandRow> commandTable() {
  using enum Image;
  std::vector<CommandRow> rows;
  table::row<built, front, sampleCommand>(rows);
  table::row<built, frontWithClockFace, showCommand>(rows);
  table::row<built, full, readCommand>(rows);
  table::row<built, full, fetchCommand>(rows);
  table::row<built, full, refreshCommand>(rows);
  table::row<built, full, statusCommand>(rows);
  table::row<built, full, decodeCommand>(rows);
  table::row<built, full, focusCommand>(rows);
  table::row<built, full, daemonCommand>(rows);
  table::row<built, full, installCommand>(rows);
  table::row<built, full, uninstallCommand>(rows);
  table::row<built, full, doctorCommand>(rows);
  table::row<built, frontWithClockFace, lineCommand>(rows);
  table::row<built, frontWithClockFace, statuslineCommand>(rows);
#ifdef TIDEMARK_HAS_WIDGET
  table::row<built, full, chartCommand>(rows);
#endif
  return rows;
}

// The commands of `rows`, in their order.
inline std::vector<const Command*> commandsOf(const std::vector<CommandRow>& rows) {
  std::vector<const Command*> commands;
  for (const CommandRow& r : rows) commands.push_back(r.command);
  return commands;
}

}  // namespace tidemark::cli
