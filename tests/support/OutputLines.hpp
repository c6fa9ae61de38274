// A program a test starts with its standard output on a pipe, read line by line as it prints:
// how the tests follow `read --follow` and the like. Killed and reaped when the value goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tidemark::testing {

class OutputLines {
 public:
  // Starts `argv` (argv[0] a path) with `env` changed as `run` changes it, standard input and
  // error on /dev/null.
  explicit OutputLines(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env = {});
  ~OutputLines();
  OutputLines(const OutputLines&) = delete;
  OutputLines& operator=(const OutputLines&) = delete;

  pid_t pid() const { return pid_; }
  // The next line without its line feed, waiting up to `limit`; absent when none came (or the
  // program ended).
  std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Closes the reading end, as a reader that goes away does.
  void closeReader();
  // The exit status (or 128 + signal) once the program ends within `limit`; absent while it runs.
  std::optional<int> exitWithin(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace tidemark::testing
