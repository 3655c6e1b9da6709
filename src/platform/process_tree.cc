/*
 * Reads the parent and group of the processes listed in /proc once, then works on that snapshot
 * alone. Parent links are turned round into child lists, which are walked from the given pid and
 * its group members. Nothing is kept between calls.
 */
#include "platform/process_tree.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace opl {
namespace {

struct Stat {
  long parent = 0;
  long group = 0;
};

// /proc/PID/stat: "pid (comm) state ppid pgrp ..."; the command may hold spaces
// and parentheses, so the fields are read after its last ')'.
bool ReadStat(long pid, Stat& stat) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return false;
  std::istringstream fields(text.substr(end + 1));
  std::string state;
  return static_cast<bool>(fields >> state >> stat.parent >> stat.group);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::map<long, Stat> AllProcesses() {
  std::map<long, Stat> processes;
  const std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (proc == nullptr) return processes;
  while (const dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // "self" parses to 0 and "12x" stops at the x, so both are skipped.
    if (pid <= 0 || *end != '\0') continue;
    Stat stat;
    // A process can end between the listing and this read; it is then left out.
    if (ReadStat(pid, stat)) processes[pid] = stat;
  }
  return processes;
}

}  // namespace

std::set<long> FindProcessTree(long pid) {
  const std::map<long, Stat> processes = AllProcesses();
  const auto self = processes.find(pid);
  if (self == processes.end()) return {};
  std::set<long> tree = {pid};
  std::map<long, std::vector<long>> children;
  for (const auto& [child, stat] : processes) {
    children[stat.parent].push_back(child);
    if (stat.group == self->second.group) tree.insert(child);
  }
  // Group members are starting points too: if 12 shares the group but its parent has gone, its
  // child 13 is found even in another group.
  std::vector<long> pending(tree.begin(), tree.end());
  while (!pending.empty()) {
    const long parent = pending.back();
    pending.pop_back();
    for (const long child : children[parent]) {
      // A pid already in the tree is not queued again, so the walk ends even if parent links
      // formed a cycle.
      if (tree.insert(child).second) pending.push_back(child);
    }
  }
  return tree;
}

}  // namespace opl
