// Files of the source tree (OPL_SOURCE_DIR, set by ctest): a template a test
// hands to a peer, or a file a test compares with what the program embeds or
// produces.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace opl::testing {

inline std::string SourcePath(const std::string& relative_path) {
  const char* root = std::getenv("OPL_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative_path;
}

inline std::string ReadSourceFile(const std::string& relative_path) {
  std::ifstream in(SourcePath(relative_path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace opl::testing
