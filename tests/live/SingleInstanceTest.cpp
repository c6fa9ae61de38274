// The live widget's claim on a state folder and the socket a later `run` talks to it over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "apps/tidemark-widget/live/SingleInstance.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A lock file that is a link (another user's doing, in a folder others can write) or no regular
// file is never opened: the file it points at keeps its content, and the widget runs unclaimed.
TEST(SingleInstance, TheLockIsNoLinkAndNoSpecialFile) {
  testing::TempDir dir;
  testing::writeFile(dir / "victim", "precious\n");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "victim", dir / "linked/widget.lock");
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(mkfifo((dir / "fifo/widget.lock").c_str(), 0600), 0);
  for (const char* folder : {"linked", "fifo"}) {
    std::string problem;
    auto claimed = SingleInstance::claim(dir / folder, problem);
    ASSERT_TRUE(claimed) << folder;
    EXPECT_EQ(claimed->listener(), -1) << folder;
    EXPECT_EQ(problem,
              "cannot open " + (dir / folder / "widget.lock").string() + ": not a regular file")
        << folder;
    EXPECT_FALSE(SingleInstance::running(dir / folder)) << folder;
  }
  EXPECT_EQ(testing::readFile(dir / "victim"), "precious\n");
}

// A client that sends a byte now and then holds the main loop no longer than 2 seconds for the
// whole message; one that sends at once is heard.
TEST(SingleInstance, ATricklingClientGetsTwoSecondsForItsWholeMessage) {
  testing::TempDir dir;
  std::string problem;
  auto claimed = SingleInstance::claim(dir.path(), problem);
  ASSERT_TRUE(claimed && claimed->listener() >= 0) << problem;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (dir / "widget.socket").c_str());
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::thread trickle([client] {
    for (int i = 0; i < 12; ++i) {
      if (send(client, "r", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    close(client);
  });
  const auto start = Clock::now();
  int connection = -1;
  // The listener is non-blocking: the connection is there already.
  EXPECT_FALSE(claimed->receive(connection));
  const auto waited = Clock::now() - start;
  trickle.join();
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(3500));

  std::thread sender([&] { SingleInstance::send(dir.path(), {"run", "--quit"}); });
  std::optional<std::vector<std::string>> words;
  for (auto until = Clock::now() + std::chrono::seconds(10); !words && Clock::now() < until;) {
    words = claimed->receive(connection);
    if (!words) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(words);
  EXPECT_EQ(*words, (std::vector<std::string>{"run", "--quit"}));
  SingleInstance::reply(connection, {0, ""});
  sender.join();
}

}  // namespace
}  // namespace tidemark::cli
