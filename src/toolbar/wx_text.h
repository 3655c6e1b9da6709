// wxWidgets texts as the UTF-8 the rest of the program speaks.
#pragma once

#include <wx/string.h>

#include <string>

namespace opl {

// A wxWidgets text as UTF-8; empty when it does not convert.
std::string ToUtf8(const wxString& text);

// Lays out every window made from now on in the direction of the catalog the
// texts come from: mirrored (right to left) for Hebrew, Arabic and the like,
// left to right for every other language and for the English originals. After
// the toolkit has started. Returns the catalog's language ("" for English).
std::string UseDirectionOfTexts();

}  // namespace opl
