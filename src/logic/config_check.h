// The administrator's check of a configuration file: what start-up would stop
// with, and the findings that would not stop it but make an exam go wrong (keys
// the reader ignores, patterns that let foreign hosts in, a quit-password hash
// nothing matches, missing folders and programs, ...). Reads the file and the
// file system; starts nothing but one trial of bubblewrap when programs are
// configured. Reentrant.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logic/config.h"
#include "util/error.h"

namespace opl {

struct ConfigCheck {
  // The error start-up would end with, with the context start-up gives it; kOk
  // when it would start.
  Error error;
  // The JSON pointer of the value a conversion failed on, when there is one, and
  // the reader's reason without the context.
  std::string error_pointer;
  std::string error_reason;
  // One per finding, in the order of their pointers. When the file cannot be
  // read, only its unknown keys (the likely cause of a missing key).
  std::vector<ConfigNote> warnings;
  // Facts worth knowing that are no fault (a download folder made at start).
  std::vector<ConfigNote> notes;
  // The configuration key of the file's bytes, when they could be read.
  std::optional<std::string> config_key;
};

ConfigCheck CheckConfig(const std::string& path);

// The findings on a configuration that was read; the reader's own notes
// (unknown keys, clamped numbers) are not repeated here. notes, when given,
// gets what is no fault.
std::vector<ConfigNote> FindConfigProblems(const Config& config,
                                           std::vector<ConfigNote>* notes = nullptr);

}  // namespace opl
