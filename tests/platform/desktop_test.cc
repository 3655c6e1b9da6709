// Desktop services against real peers: the PulseAudio server of scripts/test-env
// (default sink "opl_null", read back with pactl) and UPower played by
// python3-dbusmock's upower template on the private system bus.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/log_capture.h"

namespace opl {
namespace {

using testing::ChildProcess;
using testing::LogCapture;

// Standard output of a shell command; fails the test when it does not exit 0.
std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command << ": " << output;
  return output;
}

// Raw channel volumes of a sink as pactl reports them ("front-left: 32768 / 50% / ...").
std::vector<long> SinkVolumes(const std::string& sink = "opl_null") {
  const std::string text = Shell("pactl get-sink-volume " + sink);
  std::vector<long> volumes;
  for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + at + 2, &end, 10);
    if (end != text.c_str() + at + 2 && *end == ' ') volumes.push_back(value);
  }
  return volumes;
}

bool SinkMuted(const std::string& sink = "opl_null") {
  return Shell("pactl get-sink-mute " + sink).find("Mute: yes") != std::string::npos;
}

class PulseVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run the tests under scripts/test-env";
    Shell("pactl set-default-sink opl_null");
    Shell("pactl set-sink-mute opl_null 0");
    Shell("pactl set-sink-volume opl_null 50%");
    // A failure left logged by an earlier test would keep this one's quiet.
    ASSERT_EQ(GetVolume(), 50);
  }
  void TearDown() override {
    Shell("pactl set-default-sink opl_null");
    Shell("pactl set-sink-mute opl_null 0");
  }
};

TEST_F(PulseVolumeTest, ReadsTheDefaultSinkInPercentOfNormal) {
  struct Case {
    const char* pactl_volume;
    int expected;
  };
  const Case cases[] = {
      {"0", 0},        {"1%", 1},     {"37%", 37},
      {"65536", 100},  {"65470", 99},  // 0.999 of normal truncates
      {"98304", 100},                  // boosted beyond normal still reads as full
      {"40% 20%", 40},                 // the loudest channel is the level
  };
  for (const Case& c : cases) {
    Shell(std::string("pactl set-sink-volume opl_null ") + c.pactl_volume);
    EXPECT_EQ(GetVolume(), c.expected) << c.pactl_volume;
  }
}

TEST_F(PulseVolumeTest, EveryLevelSetReadsBackExactly) {
  LogCapture log;
  for (int level = 0; level <= 100; ++level) {
    SetVolume(level);
    ASSERT_EQ(GetVolume(), level);
  }
  EXPECT_EQ(SinkVolumes(), (std::vector<long>{65536, 65536}));
  SetVolume(21);
  // pactl itself shows what a desktop mixer would.
  EXPECT_NE(Shell("pactl get-sink-volume opl_null").find(" 21% "), std::string::npos);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(PulseVolumeTest, SettingALevelKeepsTheBalance) {
  Shell("pactl set-sink-volume opl_null 40% 20%");
  SetVolume(80);
  const std::vector<long> volumes = SinkVolumes();
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0], 52429);  // 80 % of normal, rounded
  EXPECT_EQ(volumes[1], 52429 / 2);
  EXPECT_EQ(GetVolume(), 80);
}

TEST_F(PulseVolumeTest, MutedSinkReadsZeroAndSettingUnmutes) {
  Shell("pactl set-sink-volume opl_null 64%");
  Shell("pactl set-sink-mute opl_null 1");
  EXPECT_EQ(GetVolume(), 0);
  EXPECT_TRUE(SinkMuted());

  SetVolume(30);
  EXPECT_FALSE(SinkMuted());
  EXPECT_EQ(GetVolume(), 30);
}

TEST_F(PulseVolumeTest, OutOfRangeLevelsChangeNothingAndLogNothing) {
  Shell("pactl set-sink-volume opl_null 55%");
  Shell("pactl set-sink-mute opl_null 1");
  LogCapture log;
  for (const int level : {101, -1, 1000, -100}) SetVolume(level);
  EXPECT_TRUE(SinkMuted());
  EXPECT_EQ(SinkVolumes(), (std::vector<long>{36044, 36044}));
  EXPECT_EQ(log.Text(), "");
}

TEST_F(PulseVolumeTest, FollowsTheDefaultSink) {
  const std::string module = Shell("pactl load-module module-null-sink sink_name=opl_other");
  Shell("pactl set-sink-volume opl_other 12%");
  Shell("pactl set-default-sink opl_other");
  EXPECT_EQ(GetVolume(), 12);
  SetVolume(70);
  EXPECT_EQ(SinkVolumes("opl_other"), (std::vector<long>{45875, 45875}));
  EXPECT_EQ(SinkVolumes("opl_null"), (std::vector<long>{32768, 32768}));
  Shell("pactl set-default-sink opl_null");
  Shell("pactl unload-module " + std::to_string(std::atoi(module.c_str())));
}

// Points libpulse at another server for the life of the object.
class ScopedPulseServer {
 public:
  explicit ScopedPulseServer(const std::string& address) : old_(std::getenv("PULSE_SERVER")) {
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ScopedPulseServer() { setenv("PULSE_SERVER", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST_F(PulseVolumeTest, MissingServerGivesNeutralValuesAndIsLoggedOncePerSpell) {
  const std::string missing =
      "unix:" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-such-server";
  const std::string refused = "Warning: failed to connect to PulseAudio server: 6\n";
  const std::string back = "Info: PulseAudio server answers again\n";
  LogCapture log;
  {
    ScopedPulseServer server(missing);
    EXPECT_EQ(ReadVolume(), std::nullopt);
    EXPECT_EQ(GetVolume(), 0);
    SetVolume(90);
    EXPECT_EQ(GetVolume(), 0);
  }
  // PA_ERR_CONNECTIONREFUSED, for the first call of the spell only.
  EXPECT_EQ(log.Count(refused), 1u) << log.Text();
  EXPECT_EQ(SinkVolumes(), (std::vector<long>{32768, 32768}));

  // Back: said once; gone again: said again, once.
  EXPECT_EQ(ReadVolume(), 50);
  EXPECT_EQ(GetVolume(), 50);
  EXPECT_EQ(log.Count(back), 1u) << log.Text();
  {
    ScopedPulseServer server(missing);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetVolume(), 0);
  }
  EXPECT_EQ(log.Count(refused), 2u) << log.Text();
  EXPECT_EQ(log.Count(back), 1u) << log.Text();
}

TEST_F(PulseVolumeTest, ServerThatNeverAnswersIsGivenUp) {
  // A socket that accepts connections into its backlog and never says a word.
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/silent-server";
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  LogCapture log;
  {
    ScopedPulseServer server("unix:" + path);
    EXPECT_EQ(ReadVolume(), std::nullopt);
  }
  // PA_ERR_TIMEOUT
  EXPECT_TRUE(log.Contains("failed to connect to PulseAudio server: 8\n")) << log.Text();
  close(listener);
  unlink(path.c_str());
}

// UPower on the private system bus, played by dbusmock; stopped on destruction.
class UPowerMock {
 public:
  UPowerMock() : process_({"/usr/bin/python3", "-m", "dbusmock", "--template", "upower"}) {}

  // Waits until the service owns its name on the bus.
  bool WaitUntilReady() {
    if (!process_.started()) return false;
    for (int attempt = 0; attempt < 400; ++attempt) {
      const std::string reply = Shell(
          "gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
          "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.UPower");
      if (reply.find("true") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  pid_t pid() const { return process_.pid(); }

  // Sets the display device as UPower would present a battery (type 2) or nothing (type 0).
  void SetDisplayDevice(uint32_t state, double percentage, bool present) {
    char arguments[160];
    std::snprintf(arguments, sizeof(arguments), "%u %u %.1f %.1f 100.0 0.0 0 0 %s '' 1",
                  present ? 2u : 0u, state, percentage, percentage, present ? "true" : "false");
    Shell(std::string(
              "gdbus call --system --dest org.freedesktop.UPower --object-path "
              "/org/freedesktop/UPower --method org.freedesktop.DBus.Mock.SetupDisplayDevice ") +
          arguments);
  }

 private:
  ChildProcess process_;
};

TEST(UPowerTest, BatteryStatesAsTheDisplayDeviceReportsThem) {
  ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr)
      << "run the tests under scripts/test-env";
  UPowerMock upower;
  ASSERT_TRUE(upower.WaitUntilReady());
  using Source = PowerState::Source;
  struct Case {
    const char* what;
    uint32_t state;
    double percentage;
    bool present;
    PowerState expected;
  };
  const Case cases[] = {
      {"discharging", 2, 42, true, {Source::kBattery, 42}},
      {"charging", 1, 42, true, {Source::kExternal, 42}},
      {"fully charged", 4, 100, true, {Source::kExternal, 100}},
      {"pending charge", 5, 42, true, {Source::kExternal, 42}},
      {"unknown state", 0, 42, true, {Source::kExternal, 42}},
      {"pending discharge", 6, 42, true, {Source::kBattery, 42}},
      {"empty", 3, 0, true, {Source::kBattery, 0}},
      {"fraction rounds", 2, 41.6, true, {Source::kBattery, 42}},
      {"no battery", 0, 0, false, {Source::kUnknown, 0}},
      {"no battery despite a percentage", 2, 42, false, {Source::kUnknown, 0}},
  };
  for (const Case& c : cases) {
    upower.SetDisplayDevice(c.state, c.percentage, c.present);
    const PowerState read = GetPowerStatus();
    EXPECT_EQ(read.source, c.expected.source) << c.what;
    EXPECT_EQ(read.percent, c.expected.percent) << c.what;
  }
}

TEST(UPowerTest, HungUPowerReadsUnknownUntilItAnswersAgain) {
  ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr)
      << "run the tests under scripts/test-env";
  UPowerMock upower;
  ASSERT_TRUE(upower.WaitUntilReady());
  upower.SetDisplayDevice(2, 42, true);
  const PowerState discharging{PowerState::Source::kBattery, 42};
  ASSERT_EQ(ReadPowerStatus(), discharging);
  kill(upower.pid(), SIGSTOP);
  EXPECT_EQ(ReadPowerStatus(), std::nullopt);
  EXPECT_EQ(GetPowerStatus(), PowerState{});
  kill(upower.pid(), SIGCONT);
  EXPECT_EQ(ReadPowerStatus(), discharging);
}

TEST(UPowerTest, DesktopWithoutUPowerReadsNoBattery) {
  ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr)
      << "run the tests under scripts/test-env";
  {
    UPowerMock upower;
    ASSERT_TRUE(upower.WaitUntilReady());
    upower.SetDisplayDevice(2, 42, true);
    ASSERT_EQ(GetPowerStatus(), (PowerState{PowerState::Source::kBattery, 42}));
  }
  LogCapture log(Logger::Level::kInfo);
  // No battery service: an answer (no battery), not a service that is silent.
  EXPECT_EQ(ReadPowerStatus(), PowerState{});
  // Not a fault worth an error line every refresh: the desktop simply has no battery service.
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace opl
