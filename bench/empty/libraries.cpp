// The floor of the lean front's start: a C++ program that loads the libraries the front loads
// (the C++ runtime and simdjson, through the same dynamic loader) and does nothing with them.
#include <simdjson.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // Never true in the benchmark; it keeps both libraries needed.
  if (argc > 100) {
    simdjson::dom::parser parser;
    std::string text(argv[0]);
    simdjson::dom::element document;
    if (parser.parse(simdjson::padded_string(text)).get(document) == simdjson::SUCCESS)
      std::puts(text.c_str());
  }
  return 0;
}
