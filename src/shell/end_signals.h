// EndSignals: SIGTERM, SIGINT and SIGHUP (a session manager, an administrator,
// a closed terminal) end the session the orderly way. App owns it; the watch
// lasts as long as the object.
#pragma once

#include <glib.h>

#include <array>
#include <functional>

namespace opl {

class EndSignals {
 public:
  // From now on each of the three signals logs "received signal <name>, ending
  // the session" and calls end on the user-interface thread (GLib's signal
  // sources: the handler itself only wakes the main loop). User-interface
  // thread.
  explicit EndSignals(std::function<void()> end);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  struct Source {
    EndSignals* owner = nullptr;
    int number = 0;
    const char* name = nullptr;
    guint id = 0;
  };

  static gboolean OnSignal(gpointer source);

  const std::function<void()> end_;
  std::array<Source, 3> sources_;
};

}  // namespace opl
