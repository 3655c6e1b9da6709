// orvanta-pallock-exec: the first program inside a program's sandbox. It makes
// itself (and so everything it starts) unable to execute anything but the files
// it is told, then runs the program in its place:
//
//   orvanta-pallock-exec [--allow PATH]... -- PROGRAM [ARG]...
//
// A PATH that is a folder allows what lies below it. The restriction must come
// from inside: bubblewrap has to build the sandbox's mounts first, which a
// restricted process may no longer do. When it cannot be applied the program
// does not run (status 126, the reason on stderr, which is the browser's log).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/landlock.h"

int main(int argc, char** argv) {
  std::vector<std::string> allowed;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--allow" && i + 1 < argc) {
      allowed.emplace_back(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "orvanta-pallock-exec: unknown argument %s\n", arg.c_str());
    return 2;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: orvanta-pallock-exec [--allow PATH]... -- PROGRAM [ARG]...\n");
    return 2;
  }
  const opl::Error error = opl::RestrictExecution(allowed);
  if (!error.ok()) {
    std::fprintf(stderr, "orvanta-pallock-exec: cannot restrict execution: %s\n",
                 error.detail.c_str());
    return 126;
  }
  execv(argv[i], argv + i);
  std::fprintf(stderr, "orvanta-pallock-exec: cannot run %s: %s\n", argv[i], std::strerror(errno));
  return errno == ENOENT ? 127 : 126;
}
