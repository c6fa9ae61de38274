// Checks shared by the fuzz targets: whatever a decoder of outside input makes must fit into
// the snapshot document, or one odd file would keep every later snapshot from being written.
#pragma once

#include <cstdlib>
#include <string_view>

#include "kit/models/Conversation.hpp"
#include "kit/models/Reading.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/JsonWriter.hpp"

namespace tidemark::fuzzing {

// Stops the run (a crash libFuzzer reports) when `holds` is false.
inline void require(bool holds) {
  if (!holds) std::abort();
}

// One text line: no line feed, carriage return or tab survives.
inline bool isOneLine(std::string_view text) {
  return text.find_first_of("\n\r\t") == std::string_view::npos;
}

// No control character (C0 or DEL): a text that is printed as it is cannot split a line or
// move the terminal's cursor.
inline bool isPrintable(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The reading's limits, credits and identity have the document's form, for `agent`.
inline void requireWritable(const Reading& reading, Agent agent) {
  JsonWriter w;
  for (const UsageLimit& limit : reading.limits) {
    require(limit.agent == agent && !limit.title.empty());
    if (limit.windowLength) require(*limit.windowLength > 0);
    SnapshotJson::write(w, limit);
  }
  if (reading.credits) SnapshotJson::write(w, *reading.credits);
  SnapshotJson::write(w, reading.identity);
  require(!w.failed());
}

// The conversation has the document's form, with a context share of at most 100.
inline void requireWritable(const Conversation& c, Agent agent) {
  require(c.agent == agent);
  if (c.contextPercent) require(*c.contextPercent <= 100);
  JsonWriter w;
  SnapshotJson::write(w, c);
  require(!w.failed());
}

}  // namespace tidemark::fuzzing
