/*
 * Runs a worker loop that sleeps until a flag guarded by mutex_ is set, then applies a volume or
 * takes a round of readings. Request and SetVolume only store what is wanted and wake the loop;
 * the slow calls and the callback run with the mutex released, so neither waits for them.
 */
#include "toolbar/service_reader.h"

#include <ctime>
#include <utility>

#include "platform/desktop.h"
#include "util/clock.h"
#include "wlan/wlan.h"

namespace opl {
namespace {

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

ServiceReader::ServiceReader(Wlan* wlan, Callback on_readings)
    : wlan_(wlan), on_readings_(std::move(on_readings)), thread_([this] { Run(); }) {}

ServiceReader::~ServiceReader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ServiceReader::Request(bool scan) {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
    // Request(true) followed by Request(false) before the round starts still scans.
    scan_ = scan_ || scan;
  }
  wake_.notify_one();
}

void ServiceReader::SetVolume(int level) {
  {
    std::lock_guard lock(mutex_);
    volume_to_set_ = level;
  }
  wake_.notify_one();
}

void ServiceReader::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || requested_ || volume_to_set_.has_value(); });
    // Checked before the volume, so a level still waiting at shutdown is dropped.
    if (stop_) return;
    if (volume_to_set_) {
      const int level = *volume_to_set_;
      volume_to_set_.reset();
      lock.unlock();
      // Qualified because the bare name would be the member, which only stores the level again.
      opl::SetVolume(level);
      lock.lock();
      continue;  // a newer level may be waiting already
    }
    const bool scan = scan_;
    // Cleared before the round, so a request arriving during it survives and brings another.
    requested_ = scan_ = false;
    lock.unlock();
    const Readings readings = ReadAll(scan);
    on_readings_(readings);
    lock.lock();
  }
}

ServiceReader::Readings ServiceReader::ReadAll(bool scan) {
  const int64_t start = MonotonicNanos();
  const int64_t start_cpu = ThreadCpuNs();
  Readings readings;
  if (wlan_ != nullptr) {
    if (scan) wlan_->Scan();
    readings.rssi = wlan_->GetRssi();
  }
  readings.power = ReadPowerStatus();
  readings.volume = ReadVolume();
  readings.took_ms = static_cast<double>(MonotonicNanos() - start) / 1e6;
  readings.cpu_ms = static_cast<double>(ThreadCpuNs() - start_cpu) / 1e6;
  return readings;
}

}  // namespace opl
