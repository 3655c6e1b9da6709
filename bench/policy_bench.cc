// Cost of one allow decision (Processor::OnUrlRequest for a frame request) with
// allow lists of 5, 50 and 500 patterns and as many exact addresses, beside a
// baseline that decides the same requests by compiling a std::regex for every
// pattern it tests, as a design without a compiled-pattern cache would.
//
// The requests mix exact hits, pattern hits spread over the whole list and
// misses (on a host no pattern names); addresses are 60 to 200 characters long.
//
// Policy/2000 is a long list as a large institution writes it (see
// MakeInstitutionWorkload): hosts with several paths each, many hosts sharing one
// path, a few patterns for a whole domain, and 2,000 exact addresses.
//
//   build/bench/policy_bench [--benchmark_filter=Policy/50]
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "logic/config.h"
#include "logic/processor.h"
#include "support/null_adapter.h"

namespace {

using opl::Config;
using opl::RequestKind;
using opl::ViewId;

std::string Host(int i) { return "exam" + std::to_string(i) + ".institution.example"; }

// Padding that brings an address to the wanted length.
std::string Padded(std::string address, size_t length) {
  if (address.size() < length) address += std::string(length - address.size(), 'q');
  return address;
}

struct Workload {
  Config config;
  std::vector<std::string> requests;
};

// The first exact address is the one start address, in a window of its own.
void StartAtFirstAllowed(Config& config) {
  const std::string start(config.allowedUrls.front());
  config.startUrls = {start};
  opl::WindowConfig window;
  window.width = 1;
  window.height = 1;
  config.urlWindows[start] = window;
}

Workload MakeWorkload(int patterns) {
  Workload work;
  for (int i = 0; i < patterns; ++i) {
    work.config.allowedUrls.push_back("https://" + Host(i) +
                                      "/start?lang=en&session=" + std::to_string(i));
    // Shapes an administrator writes: a course path with a numeric id, a set of
    // file types, an alternation of sections.
    switch (i % 3) {
      case 0:
        work.config.allowedUrlRegexps.push_back("https://" + std::string("exam") +
                                                std::to_string(i) +
                                                "\\.institution\\.example/course/[0-9]+/.*");
        break;
      case 1:
        work.config.allowedUrlRegexps.push_back(
            "https://exam" + std::to_string(i) +
            "\\.institution\\.example/.*\\.(png|css|js|pdf)(\\?.*)?");
        break;
      default:
        work.config.allowedUrlRegexps.push_back(
            "https://exam" + std::to_string(i) +
            "\\.institution\\.example/(quiz|review|results)/\\w+(/.*)?");
        break;
    }
  }
  StartAtFirstAllowed(work.config);

  for (int k = 0; k < 60; ++k) {
    const int i = (k * 7919) % patterns;
    const size_t length = 60 + static_cast<size_t>(k * 37) % 141;  // 60..200
    switch (k % 3) {
      case 0:  // exact hit
        work.requests.emplace_back(work.config.allowedUrls[static_cast<size_t>(i)]);
        break;
      case 1:  // pattern hit
        if (i % 3 == 0) {
          work.requests.push_back(Padded(
              "https://" + Host(i) + "/course/" + std::to_string(1000 + k) + "/page/", length));
        } else if (i % 3 == 1) {
          work.requests.push_back(Padded("https://" + Host(i) + "/static/", length - 4) + ".css");
        } else {
          work.requests.push_back(
              Padded("https://" + Host(i) + "/quiz/attempt" + std::to_string(k) + "/", length));
        }
        break;
      default:  // miss: tests every exact address and every pattern
        work.requests.push_back(
            Padded("https://elsewhere.example/course/" + std::to_string(k) + "/", length));
        break;
    }
  }
  return work;
}

// A long allow list of the shapes institutions write, `patterns` entries long:
//  - a fifth of the hosts carry several paths each (the exam system itself:
//    course pages, quiz pages, static files, three patterns per host);
//  - most hosts carry one shared path (the same LMS module on every faculty's
//    server: "https://faculty17\.uni\.example/moodle/mod/quiz/.*");
//  - one pattern in a hundred allows a whole domain with any host name in front
//    ("https://[a-z0-9-]+\.cdn3\.example/.*"), which no origin can file;
// and as many exact addresses. Requests: exact hits, hits of each shape, and misses.
Workload MakeInstitutionWorkload(int patterns) {
  Workload work;
  const int wildcards = patterns / 100;
  const int own_hosts = patterns / 5 / 3;  // three patterns each
  const int shared = patterns - wildcards - 3 * own_hosts;
  auto exam_host = [](int i) { return "exam" + std::to_string(i) + "\\.institution\\.example"; };
  for (int i = 0; i < own_hosts; ++i) {
    work.config.allowedUrlRegexps.push_back("https://" + exam_host(i) + "/course/[0-9]+/.*");
    work.config.allowedUrlRegexps.push_back("https://" + exam_host(i) +
                                            "/.*\\.(png|css|js|pdf|woff2)(\\?.*)?");
    work.config.allowedUrlRegexps.push_back("https://" + exam_host(i) +
                                            "/(quiz|review|results)/\\w+(/.*)?");
  }
  for (int i = 0; i < shared; ++i) {
    work.config.allowedUrlRegexps.push_back("https://faculty" + std::to_string(i) +
                                            "\\.uni\\.example/moodle/mod/quiz/.*");
  }
  for (int i = 0; i < wildcards; ++i) {
    work.config.allowedUrlRegexps.push_back("https://[a-z0-9-]+\\.cdn" + std::to_string(i) +
                                            "\\.example/.*");
  }
  for (int i = 0; i < patterns; ++i) {
    work.config.allowedUrls.push_back("https://portal.uni.example/exam/" + std::to_string(i) +
                                      "?lang=en&session=" + std::to_string(i * 7));
  }
  StartAtFirstAllowed(work.config);

  for (int k = 0; k < 60; ++k) {
    const size_t length = 60 + static_cast<size_t>(k * 37) % 141;  // 60..200
    const std::string n = std::to_string(k);
    switch (k % 6) {
      case 0:  // exact hit
        work.requests.emplace_back(
            work.config.allowedUrls[static_cast<size_t>((k * 7919) % patterns)]);
        break;
      case 1:  // a path of an exam host
        work.requests.push_back(Padded("https://exam" + std::to_string((k * 31) % own_hosts) +
                                           ".institution.example/quiz/attempt" + n + "/",
                                       length));
        break;
      case 2:  // a static file of an exam host
        work.requests.push_back(Padded("https://exam" + std::to_string((k * 17) % own_hosts) +
                                           ".institution.example/static/",
                                       length - 4) +
                                ".css");
        break;
      case 3:  // the shared path on one of many hosts
        work.requests.push_back(Padded("https://faculty" + std::to_string((k * 7919) % shared) +
                                           ".uni.example/moodle/mod/quiz/view.php?id=" + n + "&",
                                       length));
        break;
      case 4:  // a host of a whole-domain pattern
        work.requests.push_back(Padded(
            "https://static-" + n + ".cdn" + std::to_string(k % wildcards) + ".example/mathjax/",
            length));
        break;
      default:  // misses: a known host on a path it does not allow, an unknown host
        work.requests.push_back(
            k % 12 == 5 ? Padded("https://faculty3.uni.example/admin/" + n + "/", length)
                        : Padded("https://elsewhere.example/course/" + n + "/", length));
        break;
    }
  }
  return work;
}

Workload WorkloadFor(int patterns) {
  return patterns >= 1000 ? MakeInstitutionWorkload(patterns) : MakeWorkload(patterns);
}

void Policy(benchmark::State& state) {
  Workload work = WorkloadFor(static_cast<int>(state.range(0)));
  opl::testing::NullAdapter adapter;
  auto created = opl::Processor::Create(work.config, adapter);
  if (!created.ok()) {
    state.SkipWithError("Processor::Create failed");
    return;
  }
  std::unique_ptr<opl::Processor> processor = std::move(created.value());
  size_t next = 0;
  int64_t allowed = 0;
  for (auto _ : state) {
    allowed +=
        processor->OnUrlRequest(adapter.views().front(), work.requests[next], RequestKind::kFrame)
            ? 1
            : 0;
    if (++next == work.requests.size()) next = 0;
  }
  benchmark::DoNotOptimize(allowed);
  state.SetItemsProcessed(state.iterations());
}

// The decision as a design without a pattern cache takes it: the same request
// bookkeeping, then the exact list, then each pattern compiled and matched.
class NaivePolicy {
 public:
  explicit NaivePolicy(const Config& config, ViewId view) : config_(config) { views_[view] = 0; }

  bool OnUrlRequest(ViewId view, const std::string& url, RequestKind kind) {
    if (url == config_.quitUrl) return false;
    {
      std::lock_guard lock(mutex_);
      if (views_.find(view) == views_.end()) return false;
    }
    if (kind != RequestKind::kFrame) return true;
    for (const auto& entry : config_.allowedUrls) {
      if (entry == url) return true;
    }
    for (const auto& pattern : config_.allowedUrlRegexps) {
      const std::regex expression(std::string(pattern), std::regex::ECMAScript);
      if (std::regex_match(url, expression)) return true;
    }
    return false;
  }

 private:
  const Config& config_;
  std::mutex mutex_;
  std::map<ViewId, int> views_;
};

void NaiveBaseline(benchmark::State& state) {
  Workload work = WorkloadFor(static_cast<int>(state.range(0)));
  const ViewId view{1};
  NaivePolicy policy(work.config, view);
  size_t next = 0;
  int64_t allowed = 0;
  for (auto _ : state) {
    allowed += policy.OnUrlRequest(view, work.requests[next], RequestKind::kFrame) ? 1 : 0;
    if (++next == work.requests.size()) next = 0;
  }
  benchmark::DoNotOptimize(allowed);
  state.SetItemsProcessed(state.iterations());
}

// What making the Processor costs on the user-interface thread at start, its
// allow index above all (the patterns' cache entries exist after the first run,
// as the start-up thread makes them at start).
void Create(benchmark::State& state) {
  const Workload work = WorkloadFor(static_cast<int>(state.range(0)));
  opl::testing::NullAdapter adapter;
  for (auto _ : state) {
    auto created = opl::Processor::Create(work.config, adapter);
    if (!created.ok()) state.SkipWithError("the Processor refused the workload");
    benchmark::DoNotOptimize(created);
  }
}

// Both answer every request of the workload alike.
bool SameDecisions() {
  for (int patterns : {5, 50, 500, 2000}) {
    Workload work = WorkloadFor(patterns);
    opl::testing::NullAdapter adapter;
    auto created = opl::Processor::Create(work.config, adapter);
    if (!created.ok()) return false;
    const ViewId view{1};
    NaivePolicy naive(work.config, view);
    for (const auto& request : work.requests) {
      if (created.value()->OnUrlRequest(adapter.views().front(), request, RequestKind::kFrame) !=
          naive.OnUrlRequest(view, request, RequestKind::kFrame)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

BENCHMARK(Policy)->Arg(5)->Arg(50)->Arg(500)->Arg(2000)->Arg(20000)->Unit(benchmark::kNanosecond);
BENCHMARK(Create)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(NaiveBaseline)->Arg(5)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!SameDecisions()) {
    std::fprintf(stderr, "the Processor and the baseline disagree on the workload\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
