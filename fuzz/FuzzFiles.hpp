// For the fuzz targets whose decoder is reached only through a file: a private folder for the
// run and the input written into it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tidemark::fuzzing {

// A folder of the run's own (mkdtemp: mode 0700, a fresh name), removed when the run ends.
struct PrivateFolder {
  std::filesystem::path path;
  PrivateFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "tidemark-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    path = name;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The input as the whole of `file`.
inline void writeInput(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace tidemark::fuzzing
