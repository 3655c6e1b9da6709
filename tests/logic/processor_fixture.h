// A Processor on a recording Adapter, with a configuration that tests adjust
// before Start, and the log captured. RunningProcessorTest adds an exam
// configuration: one start address in its own window, allow rules, loaded
// addresses and a download directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "logic/config.h"
#include "logic/processor.h"
#include "support/log_capture.h"
#include "support/recording_adapter.h"

namespace opl {

class ProcessorTest : public ::testing::Test {
 protected:
  void TearDown() override { processor_.reset(); }

  static WindowConfig Window(const std::string& title = "", int32_t timeout_ms = 0) {
    WindowConfig window;
    window.left = 0;
    window.top = 0;
    window.width = 1;
    window.height = 1;
    window.title = title;
    window.loadedTimeout = timeout_ms;
    return window;
  }

  void Start() {
    Result<std::unique_ptr<Processor>> created = Processor::Create(config_, adapter_);
    ASSERT_TRUE(created.ok()) << ToString(created.error());
    processor_ = std::move(created.value());
  }

  Config config_;
  testing::RecordingAdapter adapter_;
  testing::LogCapture log_;
  std::unique_ptr<Processor> processor_;
};

inline constexpr char kStart[] = "https://exam.example/";

class RunningProcessorTest : public ProcessorTest {
 protected:
  void SetUp() override {
    config_.startUrls = {kStart};
    config_.allowedUrls = {kStart};
    config_.allowedUrlRegexps = {"https://exam\\.example/task/.*"};
    config_.urlWindows[kStart] = Window("Exam", 3000);
    config_.urlWindows[kStart].loadedUrls = {"https://exam.example/done.png"};
    config_.urlWindows[kStart].loadedUrlRegexps = {"https://exam\\.example/.*/ready"};
    config_.downloadDir = "/dl";
    config_.downloadCmdDir = "/dl";
  }
  ViewId View(int nth) { return adapter_.View(nth); }
};

}  // namespace opl
