// The candidate's information boxes (download complete, file already there,
// ...): one open at a time; what arrives meanwhile waits its turn.
// User-interface thread.
#pragma once

#include <string>

namespace opl {

// Shows text in a modal information box, or queues it while another is open
// (a text already waiting is not queued twice). Nothing is shown once the
// session is ending.
void ShowNotice(const std::string& text);

}  // namespace opl
