// wxWidgets texts as the UTF-8 the rest of the program speaks.
#pragma once

#include <wx/string.h>

#include <string>

namespace opl {

// A wxWidgets text as UTF-8; empty when it does not convert.
std::string ToUtf8(const wxString& text);

}  // namespace opl
