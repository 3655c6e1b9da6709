#include "util/journal.h"

// Entries name no source line: every one would name this file.
#define SD_JOURNAL_SUPPRESS_LOCATION 1

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "util/log.h"

namespace opl {

namespace {

// Where sd_journal_send delivers; the crash entry goes there the same way.
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

bool SocketExists();

class SystemdJournal : public JournalSink {
 public:
  SystemdJournal() {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, kJournalSocket, sizeof(kJournalSocket));
  }
  ~SystemdJournal() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Send(const std::vector<std::string>& fields) override {
    // libsystemd reports success when the journal is not there at all
    // (ENOENT): the line would be lost instead of going to stderr.
    if (!SocketExists()) return false;
    std::vector<iovec> parts(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      parts[i].iov_base = const_cast<char*>(fields[i].data());
      parts[i].iov_len = fields[i].size();
    }
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
  }

  // The entry in the journal's native datagram form ("NAME=value\n" each),
  // all but the signal's number, which SendCrash writes in.
  void PrepareCrash(const std::vector<std::string>& fields) override {
    std::string head =
        "PRIORITY=3\nSYSLOG_IDENTIFIER=orvanta-pallock\nOPL_EVENT=crash\nOPL_END=crash\n";
    head += "OPL_STATUS=255\n";
    for (const std::string& field : fields) head += field + "\n";
    head += "MESSAGE=signal ";
    // Written while nothing can crash in between that matters: a crash while
    // the length is 0 sends nothing, and stderr has the crash line then.
    length_.store(0);
    if (head.size() + kTailRoom > sizeof(crash_)) return;
    std::memcpy(crash_, head.data(), head.size());
    length_.store(head.size());
  }

  bool SendCrash(int signal_number) override {
    const size_t length = length_.load();
    if (fd_ < 0 || length == 0) return false;
    char* end = crash_ + length;
    char digits[12];
    int count = 0;
    unsigned value = signal_number < 0 ? 0U : static_cast<unsigned>(signal_number);
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < static_cast<int>(sizeof(digits)));
    while (count > 0) *end++ = digits[--count];
    *end++ = ':';
    *end++ = '\n';
    const auto size = static_cast<size_t>(end - crash_);
    return sendto(fd_, crash_, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address_),
                  sizeof(address_)) == static_cast<ssize_t>(size);
  }

 private:
  static constexpr size_t kTailRoom = 16;  // the number, ':' and '\n'

  int fd_ = -1;
  sockaddr_un address_{};
  char crash_[1024] = {};
  std::atomic<size_t> length_{0};
};

bool SocketExists() {
  struct stat status {};
  return stat(kJournalSocket, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool Requested() {
  const char* value = std::getenv(kJournalRequestVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

bool IsJournalStream(const char* journal_stream, int fd) {
  if (journal_stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  int used = 0;
  if (std::sscanf(journal_stream, "%llu:%llu%n", &device, &inode, &used) != 2 ||
      journal_stream[used] != '\0') {
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

std::string NewSessionId() {
  sd_id128_t id{};
  if (sd_id128_randomize(&id) < 0) return {};
  char text[SD_ID128_STRING_MAX];
  return sd_id128_to_string(id, text);
}

bool ConnectJournal() {
  if (!Requested() && !IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO)) {
    return false;
  }
  // No journal to send to: stderr as always.
  if (!SocketExists()) return false;
  g_logger.AttachJournal(std::make_unique<SystemdJournal>(), NewSessionId());
  return true;
}

}  // namespace opl
