// The widget's system log: journald, one structured entry per message with the subsystem and
// category as fields of their own. Where journald does not run the entry goes nowhere; with
// TIDEMARK_LOG_STDERR=1 every message is also copied, as one line, to standard error.
#pragma once

#include <string>
#include <string_view>

namespace tidemark::widget::WidgetLog {

inline constexpr std::string_view subsystem = "com.vantorix.Tidemark.Widget";
inline constexpr std::string_view identifier = "tidemark-widget";  // SYSLOG_IDENTIFIER

// Whether a default-level message would reach anyone: journald's socket is there, or the copy
// to standard error is asked for. Checked anew on every call.
bool acceptsDefault();

// Writes `message` at the default level (journald's notice, PRIORITY=5) with the fields
// TIDEMARK_SUBSYSTEM and TIDEMARK_CATEGORY.
void writeDefault(std::string_view category, std::string_view message);

// Writes the message that `make` gives, calling `make` only when the log accepts
// default-level messages, so that its arguments cost nothing otherwise.
template <typename MakeMessage>
void logDefault(std::string_view category, MakeMessage&& make) {
  if (acceptsDefault()) writeDefault(category, std::string(make()));
}

}  // namespace tidemark::widget::WidgetLog
