// The configuration reader through start-up's processing: the input is the
// configuration file. It is loaded and completed, a Processor is created on an
// adapter that does nothing, every start address is requested in every window,
// and the input's first bytes are offered as a download name, as a hostile
// server would send one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"
#include "logic/processor.h"
#include "support/null_adapter.h"
#include "util/log.h"

namespace {

using opl::Result;

// Time passes by a step per question, and waiting only yields, so that no
// input makes the fuzzer sleep.
class NullAdapter : public opl::testing::NullAdapter {
 public:
  int64_t GetTime() override { return ++now_; }
  void Sleep(int64_t) override { std::this_thread::yield(); }

 private:
  int64_t now_ = 0;
};

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  opl::g_logger.SetMinLevel(opl::Logger::Level::kFatal);
  char name[] = "/tmp/opl-config-fuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  g_path = name;
  std::atexit([] { unlink(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  Result<opl::Config> loaded = opl::LoadConfig(g_path);
  if (!loaded.ok()) return 0;
  opl::Config config = loaded.value();
  opl::CompleteEngineArgs(config);
  opl::CompleteDownloadDirs(config, "/nonexistent/Downloads");

  NullAdapter adapter;
  auto created = opl::Processor::Create(config, adapter);
  if (!created.ok()) return 0;
  std::unique_ptr<opl::Processor> processor = std::move(created.value());
  for (const opl::ViewId view : adapter.views()) {
    for (const auto& url : config.startUrls) {
      processor->OnUrlRequest(view, url, opl::RequestKind::kFrame);
      processor->OnUrlRequest(view, url, opl::RequestKind::kResource);
    }
  }
  const std::string name(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
  processor->downloads().OnBeforeDownload(name);
  return 0;
}
