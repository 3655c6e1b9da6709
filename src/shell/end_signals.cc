#include "shell/end_signals.h"

#include <glib-unix.h>

#include <csignal>

#include "util/log.h"

namespace opl {

namespace {

struct Watch {
  int number;
  const char* name;
};

constexpr Watch kWatched[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

std::function<void()>* g_end = nullptr;

gboolean OnSignal(gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  LogInfo(LogEvent("signal").Reason(watch->name), "received signal %s, ending the session",
          watch->name);
  if (g_end != nullptr && *g_end) (*g_end)();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void WatchEndSignals(std::function<void()> end) {
  delete g_end;
  g_end = new std::function<void()>(std::move(end));
  for (const Watch& watch : kWatched) {
    g_unix_signal_add(watch.number, OnSignal, const_cast<Watch*>(&watch));
  }
}

}  // namespace opl
