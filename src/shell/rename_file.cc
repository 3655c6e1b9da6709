#include "shell/rename_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace opl {

namespace {

// "'from' to 'to': reason (number)"; the code's message says that it was a rename.
Error RenameError(const std::string& from, const std::string& to, int number) {
  return Error(Error::kFailedToRenameFile, StringFormat("'%s' to '%s': %s (%d)", from.c_str(),
                                                        to.c_str(), std::strerror(number), number));
}

}  // namespace

int SystemRenameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

Error RenameWithoutReplace(const std::string& from, const std::string& to,
                           RenameNoReplaceFunction rename) {
  if (rename(from.c_str(), to.c_str()) == 0) return Error::Ok();
  if (errno != EINVAL) return RenameError(from, to, errno);
  // File systems without the no-replace flag: a hard link fails on an existing target.
  if (link(from.c_str(), to.c_str()) != 0) return RenameError(from, to, errno);
  unlink(from.c_str());
  return Error::Ok();
}

}  // namespace opl
