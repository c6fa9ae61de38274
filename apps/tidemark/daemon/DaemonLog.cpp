#include "apps/tidemark/daemon/DaemonLog.hpp"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace tidemark::cli::DaemonLog {

namespace {

void send(int priority, std::string_view message) {
  std::string text(message);
  sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority, "SYSLOG_IDENTIFIER=tidemark",
                  "TIDEMARK_SUBSYSTEM=daemon", nullptr);
  const char* copy = std::getenv("TIDEMARK_LOG_STDERR");
  bool copyAll = copy != nullptr && std::string_view(copy) == "1";
  bool byHand = std::getenv("JOURNAL_STREAM") == nullptr;
  if (copyAll || (byHand && priority <= LOG_NOTICE))
    std::cerr << "tidemark daemon: " << text << std::endl;
}

}  // namespace

void debug(std::string_view message) {
  send(LOG_DEBUG, message);
}
void notice(std::string_view message) {
  send(LOG_NOTICE, message);
}
void warning(std::string_view message) {
  send(LOG_WARNING, message);
}

}  // namespace tidemark::cli::DaemonLog
