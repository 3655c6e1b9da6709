#include "shell/end_signals.h"

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include "shell/exit.h"
#include "util/error.h"
#include "util/log.h"

namespace opl {

namespace {

struct Watched {
  int number;
  const char* name;
};

constexpr Watched kWatched[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// The byte that tells the watch thread to stop (no signal has number 0).
constexpr unsigned char kStop = 0;

// The pipe between the handler and the watch thread. A signal handler can
// reach nothing but a global, so this is one: written by the handler, read by
// the one EndSignals.
int g_signal_pipe[2] = {-1, -1};

void NoteSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  if (g_signal_pipe[1] >= 0) (void)!write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

const char* SignalName(int number) {
  for (const Watched& watched : kWatched) {
    if (watched.number == number) return watched.name;
  }
  return "?";
}

}  // namespace

void CatchEndSignals() {
  if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;  // the default actions stay
  (void)fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const Watched& watched : kWatched) sigaction(watched.number, &action, nullptr);
}

void DefaultEndSignals() {
  for (const Watched& watched : kWatched) std::signal(watched.number, SIG_DFL);
}

void ReleaseEndSignals() {
  DefaultEndSignals();
  if (g_signal_pipe[0] < 0) return;
  (void)fcntl(g_signal_pipe[0], F_SETFL, O_NONBLOCK);
  unsigned char byte = 0;
  while (read(g_signal_pipe[0], &byte, 1) == 1) {
    if (byte != kStop) raise(byte);
  }
}

EndSignals::EndSignals() {
  if (g_signal_pipe[0] >= 0) thread_ = std::thread(&EndSignals::Watch, this);
}

EndSignals::~EndSignals() {
  if (!thread_.joinable()) return;
  const unsigned char stop = kStop;
  (void)!write(g_signal_pipe[1], &stop, 1);
  thread_.join();
}

void EndSignals::HandOver(std::function<void()> end) {
  const std::lock_guard<std::mutex> lock(mutex_);
  end_ = std::move(end);
}

void EndSignals::Watch() {
  pthread_setname_np(pthread_self(), "opl-signals");
  for (;;) {
    unsigned char byte = 0;
    const ssize_t count = read(g_signal_pipe[0], &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count != 1 || byte == kStop) return;
    OnSignal(byte);
  }
}

void EndSignals::OnSignal(int number) {
  const char* name = SignalName(number);
  // Logged here, at once: the session's end is the signal whatever ends the
  // process afterwards (the parent watch, the quit watchdog).
  LogInfo(LogEvent("signal").Reason(name), "received signal %s, ending the session", name);
  std::function<void()> end;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    end = end_;
  }
  if (!end) ExitWithError(Error::Ok());  // still starting: nothing to close yet
  auto* posted = new std::function<void()>(std::move(end));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace opl
