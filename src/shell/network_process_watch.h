// NetworkProcessWatch: tells when the engine's network process ends. The
// engine says nothing to a download whose network process is gone: the file
// would stay half-written and the candidate would wait for it forever.
//
// Threads: user-interface thread only (the end is reported from its main loop).
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <functional>

namespace opl {

class NetworkProcessWatch {
 public:
  explicit NetworkProcessWatch(std::function<void()> on_end);
  ~NetworkProcessWatch();

  NetworkProcessWatch(const NetworkProcessWatch&) = delete;
  NetworkProcessWatch& operator=(const NetworkProcessWatch&) = delete;

  // Watches the network process that runs now (the engine starts a new one
  // after an end); nothing when it is watched already or none runs.
  void WatchCurrent();

 private:
  static gboolean OnEnded(gint fd, GIOCondition condition, gpointer self);
  void Stop();

  std::function<void()> on_end_;
  pid_t pid_ = 0;
  int pidfd_ = -1;
  guint source_ = 0;
};

}  // namespace opl
