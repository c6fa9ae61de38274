#include "widget/WidgetLog.hpp"

#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tidemark::widget::WidgetLog {
namespace {

bool copiesToStandardError() {
  const char* value = std::getenv("TIDEMARK_LOG_STDERR");
  return value && std::string_view(value) == "1";
}

bool journaldRuns() {
  return access("/run/systemd/journal/socket", W_OK) == 0;
}

}  // namespace

bool acceptsDefault() {
  return copiesToStandardError() || journaldRuns();
}

void writeDefault(std::string_view category, std::string_view message) {
  // Each field is passed as "%.*s" so that no text of the message is read as a format.
  sd_journal_send("MESSAGE=%.*s", int(message.size()), message.data(), "PRIORITY=5",
                  "SYSLOG_IDENTIFIER=%.*s", int(identifier.size()), identifier.data(),
                  "TIDEMARK_SUBSYSTEM=%.*s", int(subsystem.size()), subsystem.data(),
                  "TIDEMARK_CATEGORY=%.*s", int(category.size()), category.data(), nullptr);
  if (copiesToStandardError()) {
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace tidemark::widget::WidgetLog
