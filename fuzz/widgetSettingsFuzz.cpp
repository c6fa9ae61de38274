// The widget's settings (widget.conf), written by hand and changed by the widget's menu, read
// through GLib's key-file reader and so only through a file: each input is written into a
// private temporary folder. Reading never crashes, each problem is one printable line naming
// the file, every chosen window has a well-formed id, and the menu's change of one key reads
// back while every other setting of the file stays as it was.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/FuzzFiles.hpp"
#include "fuzz/Writable.hpp"
#include "widget/WidgetSettings.hpp"

namespace {

using namespace tidemark::widget;

void requireWellFormed(const WidgetSettings::Overrides& o) {
  if (!o.windows) return;
  for (const WindowEntity& w : *o.windows)
    tidemark::fuzzing::require(WindowEntity::fromID(w.id) == w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  static const fuzzing::PrivateFolder folder;
  const std::filesystem::path file = folder.path / "widget.conf";
  fuzzing::writeInput(file, data, size);
  WidgetSettings::Settings read = WidgetSettings::read(file);
  for (const std::string& problem : read.problems)
    fuzzing::require(problem.starts_with(file.string()) && fuzzing::isPrintable(problem));
  requireWellFormed(read.everySize);
  for (const auto& [family, overrides] : read.bySize) requireWellFormed(overrides);
  if (!WidgetSettings::change(file, "widget", "show-active", "false")) return 0;
  WidgetSettings::Settings changed = WidgetSettings::read(file);
  fuzzing::require(changed.everySize.showsActive == false);
  fuzzing::require(changed.everySize.theme == read.everySize.theme &&
                   changed.everySize.windows == read.everySize.windows &&
                   changed.bySize == read.bySize && changed.hidden == read.hidden);
  return 0;
}
