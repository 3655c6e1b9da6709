// Master volume and mute of the default PulseAudio sink (PipeWire's PulseAudio
// server answers the same protocol). Every call opens its own connection on a
// private main loop and closes it before returning: nothing is cached, so a
// server that restarts or a default sink that changes is seen at the next call.
//
// The main loop is iterated by hand with a deadline, so a missing server fails
// at once and a server that accepts but never answers costs the calling thread
// at most kCallBudget, never a hang.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/desktop.h"
#include "platform/service_health.h"
#include "util/log.h"

namespace opl {
namespace {

using Clock = std::chrono::steady_clock;

// A healthy local server answers a whole call in about a millisecond.
constexpr auto kCallBudget = std::chrono::milliseconds(250);

// The sink the server currently routes to; resolved by the server itself.
constexpr char kDefaultSink[] = "@DEFAULT_SINK@";

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextRelease {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct OperationRelease {
  void operator()(pa_operation* operation) const {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationRelease>;

// The sound server's failures, logged once per spell.
ServiceHealth& Health() {
  // A lab machine without sound is normal: a warning, not an error.
  static ServiceHealth health(Logger::Level::kWarning, "PulseAudio server answers again");
  return health;
}

void LogFailure(const char* step, unsigned long code) { Health().Failed(step, code); }

// What a call needs of the default sink.
struct SinkState {
  bool found = false;
  uint32_t index = 0;
  bool muted = false;
  pa_cvolume volume{};
};

// One connection to the server for the length of one call.
class PulseSession {
 public:
  PulseSession() : deadline_(Clock::now() + kCallBudget) {}

  // Connects to the server; false (logged) when there is none or it does not answer.
  bool Connect() {
    loop_.reset(pa_mainloop_new());
    if (!loop_) {
      LogFailure("can't create PulseAudio main loop", PA_ERR_INTERNAL);
      return false;
    }
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Orvanta Pallock"));
    if (!context_) {
      LogFailure("can't create PulseAudio context", PA_ERR_INTERNAL);
      return false;
    }
    // No autospawn: starting a sound server is the desktop's business, and it
    // would cost far more than the call's budget.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      LogFailure("failed to connect to PulseAudio server", pa_context_errno(context_.get()));
      return false;
    }
    const bool settled = RunUntil([this] {
      const pa_context_state_t state = pa_context_get_state(context_.get());
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
      LogFailure("failed to connect to PulseAudio server", PA_ERR_TIMEOUT);
      return false;
    }
    if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
      LogFailure("failed to connect to PulseAudio server", pa_context_errno(context_.get()));
      return false;
    }
    return true;
  }

  // The default sink's index, mute and channel volumes; false (logged) on failure.
  bool GetDefaultSink(SinkState& sink) {
    auto on_info = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      auto* reply = static_cast<SinkReply*>(data);
      if (eol != 0) {
        reply->done = true;
        reply->failed = eol < 0;
        return;
      }
      reply->sink.found = true;
      reply->sink.index = info->index;
      reply->sink.muted = info->mute != 0;
      reply->sink.volume = info->volume;
    };
    SinkReply reply;
    OperationPtr operation(
        pa_context_get_sink_info_by_name(context_.get(), kDefaultSink, on_info, &reply));
    if (!Await(operation.get(), reply.done, "failed to get default PulseAudio sink")) return false;
    if (reply.failed || !reply.sink.found) {
      LogFailure("failed to get default PulseAudio sink", pa_context_errno(context_.get()));
      return false;
    }
    sink = reply.sink;
    return true;
  }

  bool SetMute(uint32_t index, bool mute) {
    SuccessReply reply;
    OperationPtr operation(pa_context_set_sink_mute_by_index(context_.get(), index, mute ? 1 : 0,
                                                             &SuccessReply::Callback, &reply));
    return AwaitSuccess(operation.get(), reply, "failed to set PulseAudio sink mute");
  }

  bool SetVolume(uint32_t index, const pa_cvolume& volume) {
    SuccessReply reply;
    OperationPtr operation(pa_context_set_sink_volume_by_index(context_.get(), index, &volume,
                                                               &SuccessReply::Callback, &reply));
    return AwaitSuccess(operation.get(), reply, "failed to set PulseAudio sink volume");
  }

 private:
  struct SinkReply {
    SinkState sink;
    bool done = false;
    bool failed = false;
  };
  struct SuccessReply {
    bool done = false;
    bool success = false;
    static void Callback(pa_context*, int success, void* data) {
      auto* reply = static_cast<SuccessReply*>(data);
      reply->done = true;
      reply->success = success != 0;
    }
  };

  bool AwaitSuccess(pa_operation* operation, const SuccessReply& reply, const char* step) {
    if (!Await(operation, reply.done, step)) return false;
    if (!reply.success) {
      LogFailure(step, pa_context_errno(context_.get()));
      return false;
    }
    return true;
  }

  // Runs the loop until the operation's callback has reported; logs the step on failure.
  bool Await(pa_operation* operation, const bool& done, const char* step) {
    if (operation == nullptr) {
      LogFailure(step, pa_context_errno(context_.get()));
      return false;
    }
    if (!RunUntil([&] {
          return done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
                 !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()));
        })) {
      LogFailure(step, PA_ERR_TIMEOUT);
      return false;
    }
    if (!done) {
      LogFailure(step, pa_context_errno(context_.get()));
      return false;
    }
    return true;
  }

  // Dispatches events until `finished` holds; false when the deadline passes first.
  template <typename Predicate>
  bool RunUntil(Predicate finished) {
    while (!finished()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_.get()) < 0) return false;
      if (pa_mainloop_dispatch(loop_.get()) < 0) return false;
    }
    return true;
  }

  const Clock::time_point deadline_;
  // Declared before the context so that the context goes first.
  std::unique_ptr<pa_mainloop, MainloopFree> loop_;
  std::unique_ptr<pa_context, ContextRelease> context_;
};

}  // namespace

std::optional<int> ReadVolume() {
  PulseSession session;
  SinkState sink;
  if (!session.Connect() || !session.GetDefaultSink(sink)) return std::nullopt;
  Health().Worked();
  if (sink.muted) return 0;
  // The loudest channel is what mixers show as the sink's level; a level
  // boosted beyond the normal volume still reads as full. The level is
  // truncated, but a hundredth of a percent of slack absorbs the rounding of
  // tools that set whole percentages (pactl's 12 % is 7864/65536, a hair under
  // 0.12), so what a mixer shows as 12 reads 12 while 0.999 still reads 99.
  const uint64_t level = pa_cvolume_max(&sink.volume);
  const uint64_t percent = (level * 100 + PA_VOLUME_NORM / 100) / PA_VOLUME_NORM;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

int GetVolume() { return ReadVolume().value_or(0); }

void SetVolume(int level) {
  if (level < 0 || level > 100) return;
  PulseSession session;
  SinkState sink;
  if (!session.Connect() || !session.GetDefaultSink(sink)) return;
  if (sink.muted && !session.SetMute(sink.index, false)) return;
  const auto target =
      static_cast<pa_volume_t>((static_cast<uint64_t>(level) * PA_VOLUME_NORM + 50) / 100);
  // Scaling keeps the balance between the channels; a silent sink gets the
  // level on every channel.
  pa_cvolume volume = sink.volume;
  pa_cvolume_scale(&volume, target);
  if (session.SetVolume(sink.index, volume)) Health().Worked();
}

}  // namespace opl
