// A small writer of compact JSON text (simdjson reads, it does not write). Keys and values are
// appended in call order; the caller keeps the nesting right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidemark {

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The member name of the next value inside an object.
  JsonWriter& key(std::string_view name);
  // A text; invalid UTF-8 is written as U+FFFD so the document stays readable, and control
  // characters (C0, DEL, C1) as \u escapes.
  JsonWriter& string(std::string_view text);
  // A number in its shortest exact form; a value that is not finite has no JSON form and marks
  // the writer as failed (see `failed`).
  JsonWriter& number(double value);
  JsonWriter& integer(int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  // Some value could not be written (a number that is not finite).
  bool failed() const { return failed_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  void appendEscaped(unsigned char c);

  std::string out_;
  bool needsComma_ = false;
  bool failed_ = false;
};

}  // namespace tidemark
