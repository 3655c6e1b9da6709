// The processes of a program started unconfined: launcher scripts start the
// real program as a child (and some programs fork again), so its windows may
// belong to any process below the one we started. Any thread; reads /proc.
#pragma once

#include <set>

namespace opl {

// pid, every living process descended from it, and the members of its process
// group (which keeps a child whose parent has gone). Empty when pid is not running.
std::set<long> FindProcessTree(long pid);

}  // namespace opl
