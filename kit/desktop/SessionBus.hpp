// A private connection to the user's session bus, with a thread of its own that runs the
// connection's main context: the services this program offers there (the tray) and the
// signals it follows (a notification's action) are served on that thread, so the daemon's own
// loop never has to run GLib's. Every GDBus call that registers or subscribes something must
// run through `run`, which makes that thread the one that serves it.
//
// Threads: `run` and `post` may be called from any thread; the callbacks they run, and every
// handler registered from them, run on the bus's thread one at a time.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tidemark {

class SessionBus {
 public:
  // Connects to the bus at `address`, or to the user's session bus (DBUS_SESSION_BUS_ADDRESS,
  // else the bus GIO finds) when absent. The problem's text says why there is none.
  static std::expected<std::unique_ptr<SessionBus>, std::string> connect(
      const std::optional<std::string>& address = std::nullopt);

  // Stops the thread and closes the connection; whatever was registered through it goes.
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  GDBusConnection* connection() const { return connection_; }

  // Runs `task` on the bus's thread and waits until it has run (at once when called there).
  void run(const std::function<void()>& task);
  // Runs `task` on the bus's thread later, without waiting.
  void post(std::function<void()> task);

 private:
  SessionBus(GDBusConnection* connection);

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace tidemark
