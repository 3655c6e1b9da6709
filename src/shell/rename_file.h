// Moving a finished download to its name without ever replacing a file that
// is already there. Plain POSIX, no toolkit: tested in tests/shell. Any thread.
#pragma once

#include <string>

#include "util/error.h"

namespace opl {

// The no-replace rename tried first: 0, or -1 with errno set. The system's is
// renameat2 with RENAME_NOREPLACE; tests hand in one that fails with EINVAL to
// reach the fallback.
using RenameNoReplaceFunction = int (*)(const char* from, const char* to);
int SystemRenameNoReplace(const char* from, const char* to);

// Renames from to to unless to exists. On a file system without the no-replace
// flag (EINVAL) the file is hard-linked to its new name, which fails on an
// existing name too, and the old name is removed. Failure: kFailedToRenameFile
// with both paths, the system's text and number: "'from' to 'to': File exists (17)".
Error RenameWithoutReplace(const std::string& from, const std::string& to,
                           RenameNoReplaceFunction rename = SystemRenameNoReplace);

}  // namespace opl
