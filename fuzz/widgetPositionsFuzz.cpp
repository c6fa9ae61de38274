// Where the live widget's windows were left (widget-positions.conf in the state folder), read
// through GLib's key-file reader and so only through a file: each input is written into a
// private temporary folder. Reading never crashes, every position is one the placement rules
// can add to without overflow, and the positions written to a fresh file read back the same;
// remembering one size in the file keeps the others.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzFiles.hpp"
#include "fuzz/Writable.hpp"
#include "widget/WidgetPlacement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using namespace tidemark::widget;
  static const fuzzing::PrivateFolder folder;
  const std::filesystem::path file = folder.path / "widget-positions.conf";
  const std::filesystem::path fresh = folder.path / "fresh.conf";
  fuzzing::writeInput(file, data, size);
  WidgetPlacement::Positions positions = WidgetPlacement::read(file);
  for (const auto& [family, point] : positions)
    fuzzing::require(std::abs(point.x) <= 1000000 && std::abs(point.y) <= 1000000);

  std::filesystem::remove(fresh);
  for (const auto& [family, point] : positions)
    fuzzing::require(WidgetPlacement::remember(fresh, family, point));
  fuzzing::require(WidgetPlacement::read(fresh) == positions);

  const WidgetPlacement::Point moved{-120, 48};
  if (!WidgetPlacement::remember(file, WidgetFamily::medium, moved)) return 0;
  WidgetPlacement::Positions after = positions;
  after[WidgetFamily::medium] = moved;
  fuzzing::require(WidgetPlacement::read(file) == after);
  return 0;
}
