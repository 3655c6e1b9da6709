// Reads a file of the source tree (OPL_SOURCE_DIR, set by ctest) for tests that
// compare what the program embeds or produces with the file it came from.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace opl::testing {

inline std::string ReadSourceFile(const std::string& relative_path) {
  const char* root = std::getenv("OPL_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative_path,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace opl::testing
