#include "tests/support/TestSupport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tidemark::testing {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tidemark-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void writeFile(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string zstdCompressed(std::string_view text, int frames) {
  std::string out;
  size_t piece = text.size() / static_cast<size_t>(frames) + 1;
  for (int f = 0; f < frames; ++f) {
    std::string_view part =
        text.substr(std::min(text.size(), piece * static_cast<size_t>(f)), piece);
    std::string frame(ZSTD_compressBound(part.size()), '\0');
    size_t size = ZSTD_compress(frame.data(), frame.size(), part.data(), part.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.append(frame.data(), size);
  }
  return out;
}

namespace {

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv,
             const std::optional<fs::path>& workingDirectory) {
  auto args = argvOf(argv);
  // The write end closes when exec succeeds, so the parent returns only once the process
  // table shows the new program (its exe, its folder), never the forked test.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    if (workingDirectory && chdir(workingDirectory->c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    execv(args[0], args.data());
    char failed = 1;
    (void)!::write(ready[1], &failed, 1);
    _exit(127);
  }
  close(ready[1]);
  char failed = 0;
  ssize_t n;
  while ((n = ::read(ready[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  if (n > 0) {
    wait();
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

int Child::wait() {
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return statusOf(raw);
}

std::string codexDayFolder() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char day[16];
  strftime(day, sizeof day, "%Y/%m/%d", &local);
  return day;
}

std::string codexRateLimitReport(int percent) {
  const long long reset = time(nullptr) + 2 * 3600;
  return R"({"type":"event_msg","payload":{"type":"token_count","info":null,)"
         R"("rate_limits":{"primary":{"used_percent":)" +
         std::to_string(percent) + R"(,"window_minutes":300,"resets_at":)" + std::to_string(reset) +
         "}}}}\n";
}

void writeCodexRollout(const fs::path& codexFolder, const fs::path& project) {
  const std::string day = codexDayFolder();
  std::string cwd;
  for (char c : project.string()) {
    if (c == '"' || c == '\\') cwd += '\\';
    cwd += c;
  }
  writeFile(codexFolder / "sessions" / day / "rollout-2025-06-15T09-00-00-test.jsonl",
            R"({"type":"session_meta","payload":{"id":"test","cwd":")" + cwd +
                R"("}})"
                "\n");
}

fs::path sleepNamed(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  fs::path target = folder / name;
  fs::copy_file("/bin/sleep", target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all);
  return target;
}

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  return run(argv, env, nullptr);
}

namespace {

RunResult runFrom(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env,
                  const std::function<void(pid_t)>& whileRunning, const char* input) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  auto args = argvOf(argv);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (const auto& [key, value] : env) {
      if (value.empty())
        unsetenv(key.c_str());
      else
        setenv(key.c_str(), value.c_str(), 1);
    }
    int in = open(input, O_RDONLY);
    dup2(in, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // Only 1 and 2 stay: a daemon the command starts (a tmux server) must not hold the pipes.
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  // Until it is joined the child is not reaped, so its pid names it and nothing else.
  std::thread alongside;
  if (whileRunning) alongside = std::thread([&] { whileRunning(pid); });
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (alongside.joinable()) alongside.join();
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = statusOf(raw);
  return result;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::function<void(pid_t)>& whileRunning) {
  return runFrom(argv, env, whileRunning, "/dev/null");
}

RunResult runWithInput(const std::vector<std::string>& argv, std::string_view input,
                       const std::map<std::string, std::string>& env) {
  TempDir tmp;
  writeFile(tmp / "input", input);
  return runFrom(argv, env, nullptr, (tmp / "input").c_str());
}

fs::path builtProgram(const std::string& relativePath) {
  return fs::path(TIDEMARK_BUILT_IN) / relativePath;
}

long long inAnHour() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 3600;
}

fs::path sourceDir() {
  return TIDEMARK_SOURCES_IN;
}

std::uint64_t bytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  throw std::runtime_error("/proc/self/io has no rchar");
}

std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 63]);
    }
  }
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 63]);
  return out;
}

std::string tokenWithClaims(std::string_view claims) {
  return "eyJhbGciOiJIUzI1NiJ9." + base64url(claims) + ".c2lnbmF0dXJl";
}

}  // namespace tidemark::testing
