// The systemd journal as the log's destination: every line becomes a
// structured entry (sd_journal_send), with the session's id in each, when
// standard error is the journal's stream (JOURNAL_STREAM names its device and
// inode, as systemd sets it for services and systemd-cat) or when the exam
// session asks for it (ORVANTA_PALLOCK_JOURNAL=1), and the journal's socket is
// there. A line the journal does not take goes to stderr as before.
#pragma once

#include <string>
#include <string_view>

namespace opl {

// The variable the exam session sets to ask for structured entries.
inline constexpr char kJournalRequestVariable[] = "ORVANTA_PALLOCK_JOURNAL";

// True when journal_stream ("DEVICE:INODE", decimal) names the file open on
// descriptor fd.
bool IsJournalStream(const char* journal_stream, int fd);

// Attaches the journal to g_logger when stderr is its stream or the
// environment asks for it; true when attached. main's first step.
bool ConnectJournal();

// A fresh random session id: 32 lowercase hexadecimal digits.
std::string NewSessionId();

}  // namespace opl
