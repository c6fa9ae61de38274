#include "bench/support/BenchSupport.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tidemark::bench {

namespace fs = std::filesystem;

Scratch::Scratch() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tidemark-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& path, std::string_view text) {
  writeRepeated(path, "", 0, text);
}

void writeRepeated(const fs::path& path, std::string_view body, std::uint64_t bytes,
                   std::string_view ending) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::uint64_t written = 0;
  while (!body.empty() && written < bytes) {
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    written += body.size();
  }
  out.write(ending.data(), static_cast<std::streamsize>(ending.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Sleepers::Sleepers(const fs::path& folder, const std::string& name, int count) {
  fs::create_directories(folder);
  fs::path program = folder / name;
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::execl(program.c_str(), program.c_str(), "3600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pids_.push_back(pid);
  }
}

Sleepers::~Sleepers() {
  for (pid_t pid : pids_) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace tidemark::bench
