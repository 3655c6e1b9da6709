// The WiFi dialogs of the toolbar: the password prompt of a secured network
// and the report of a connection attempt. Each dialog is created when needed
// and gone when its modal loop ends.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/gdicmn.h>

#include <optional>
#include <string>

#include "util/error.h"

class wxWindow;

namespace opl {

// Asks for the password of the network `ssid`, centred on area; empty when
// the candidate cancels.
std::optional<std::string> AskWifiPassword(const std::string& ssid, const wxRect& area);

// Tells the candidate how joining `ssid` ended; the error's detail stays in the log.
void ShowConnectionResult(wxWindow* parent, const std::string& ssid, const Error& error);

}  // namespace opl
