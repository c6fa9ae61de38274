#include "kit/desktop/SessionBus.hpp"

#include <future>

namespace tidemark {
namespace {

using Task = std::function<void()>;

gboolean runTask(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) {
  delete static_cast<Task*>(data);
}

std::string takeMessage(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

}  // namespace

std::expected<std::unique_ptr<SessionBus>, std::string> SessionBus::connect(
    const std::optional<std::string>& address) {
  GError* error = nullptr;
  std::string where;
  if (address) {
    where = *address;
  } else {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!found) return std::unexpected("no session bus: " + takeMessage(error));
    where = found;
    g_free(found);
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      where.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) return std::unexpected("no session bus: " + takeMessage(error));
  // A bus that goes away must not end the program (GIO's shared connection would).
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<SessionBus>(new SessionBus(connection));
}

SessionBus::SessionBus(GDBusConnection* connection)
    : connection_(connection),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<void> started;
  auto running = started.get_future();
  thread_ = std::thread([this, &started] {
    g_main_context_push_thread_default(context_);
    // The loop runs once it owns the context, so `run` from this thread calls straight through.
    g_main_context_invoke(
        context_,
        [](gpointer p) {
          static_cast<std::promise<void>*>(p)->set_value();
          return G_SOURCE_REMOVE;
        },
        &started);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  running.wait();
}

SessionBus::~SessionBus() {
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  // Quit from inside the loop: a quit that came before the loop began to run would be lost.
  post([loop = loop_] { g_main_loop_quit(loop); });
  thread_.join();
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  // Tasks and answers still queued for the context are dropped with it, never run.
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void SessionBus::run(const std::function<void()>& task) {
  if (std::this_thread::get_id() == thread_.get_id()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  post([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

void SessionBus::post(std::function<void()> task) {
  g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, runTask, new Task(std::move(task)),
                             deleteTask);
}

}  // namespace tidemark
