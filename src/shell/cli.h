// The command line and the version banner.
#pragma once

#include <string>

namespace opl {

// Returns the configuration path, or ends the process (help, version, invalid
// arguments). Runs in main before the toolkit opens the display, so help and
// version work on a machine without one.
std::string ProcessCli(int argc, char** argv);

// "v<version> (<revision>[-dirty])".
std::string GetVersionString();

}  // namespace opl
