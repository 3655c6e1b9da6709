// The table of files compiled into the program, generated at build time from
// res/ by embed_resources.cmake. Only the resource store reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl::internal {

struct EmbeddedFile {
  const char* path;  // "res/...", "/" separators
  const uint8_t* begin;
  const uint8_t* end;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

}  // namespace opl::internal
