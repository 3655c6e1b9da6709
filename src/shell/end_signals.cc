/*
 * Turns three process signals into one callback on the main loop; each source's data pointer leads
 * back to the owning object, which removes its sources when destroyed.
 */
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

}  // namespace

EndSignals::EndSignals(std::function<void()> end) : end_(std::move(end)) {
  static_assert(std::size(kWatched) == std::tuple_size_v<decltype(sources_)>);
  for (size_t i = 0; i < sources_.size(); ++i) {
    Source& source = sources_[i];
    source.owner = this;
    source.number = kWatched[i].number;
    source.name = kWatched[i].name;
    // GLib keeps this address until the source is removed, so the entries of sources_ must not
    // move.
    source.id = g_unix_signal_add(source.number, OnSignal, &source);
  }
}

EndSignals::~EndSignals() {
  for (const Source& source : sources_) {
    if (source.id != 0) g_source_remove(source.id);
  }
}

gboolean EndSignals::OnSignal(gpointer data) {
  const auto* source = static_cast<const Source*>(data);
  LogInfo(LogEvent("signal").Reason(source->name), "received signal %s, ending the session",
          source->name);
  if (source->owner->end_) source->owner->end_();
  // Keeps the source installed, so a repeated signal calls end_ again.
  return G_SOURCE_CONTINUE;
}

}  // namespace opl
