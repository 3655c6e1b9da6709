// RecordingJournal: a journal sink that keeps every entry it is given, as a
// map of field name to value per entry, and takes them (true) or refuses them
// (false, so that the logger writes the stderr line) as the test says. The
// Attach guard attaches one to g_logger and detaches it on destruction.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace opl::testing {

class RecordingJournal : public JournalSink {
 public:
  using Entry = std::map<std::string, std::string>;
  // Shared with the test: the logger owns the sink.
  struct Record {
    std::mutex mutex;
    std::vector<Entry> entries;
    bool accept = true;
  };

  explicit RecordingJournal(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  bool Send(const std::vector<std::string>& fields) override {
    Entry entry;
    for (const std::string& field : fields) {
      const size_t equals = field.find('=');
      entry[field.substr(0, equals)] = equals == std::string::npos ? "" : field.substr(equals + 1);
    }
    std::lock_guard lock(record_->mutex);
    record_->entries.push_back(std::move(entry));
    return record_->accept;
  }

 private:
  std::shared_ptr<Record> record_;
};

// Attaches a RecordingJournal to g_logger for the guard's lifetime.
class AttachRecordingJournal {
 public:
  explicit AttachRecordingJournal(bool accept, const std::string& session = "test-session")
      : record_(std::make_shared<RecordingJournal::Record>()) {
    record_->accept = accept;
    g_logger.AttachJournal(std::make_unique<RecordingJournal>(record_), session);
  }
  ~AttachRecordingJournal() { g_logger.AttachJournal(nullptr, ""); }
  AttachRecordingJournal(const AttachRecordingJournal&) = delete;
  AttachRecordingJournal& operator=(const AttachRecordingJournal&) = delete;

  std::vector<RecordingJournal::Entry> entries() const {
    std::lock_guard lock(record_->mutex);
    return record_->entries;
  }

 private:
  std::shared_ptr<RecordingJournal::Record> record_;
};

}  // namespace opl::testing
