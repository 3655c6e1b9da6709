// Notices: the candidate's information boxes (download complete, file already
// there, ...): one open at a time; what arrives meanwhile waits its turn. The
// Adapter owns them. User-interface thread.
#pragma once

#include <deque>
#include <string>

namespace opl {

class SessionEnd;

class Notices {
 public:
  explicit Notices(const SessionEnd& session) : session_(session) {}

  // Shows text in a modal information box, or queues it while another is open
  // (a text already waiting is not queued twice). Nothing is shown once the
  // session is ending.
  void Show(const std::string& text);

 private:
  const SessionEnd& session_;
  bool showing_ = false;
  std::deque<std::string> waiting_;
};

}  // namespace opl
