"""A process and its descendants, and their memory and descriptors, read from
/proc. Shared by the benchmarks; a process that ends while it is read counts
as nothing."""

import os


def tree(pid):
    """pid and every process below it (children of every thread)."""
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return pids


def rollup(pid, *keys):
    """The sum of the named smaps_rollup fields, in KiB."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            return sum(int(l.split()[1]) for l in f if l.split(":")[0] in keys)
    except OSError:
        return 0


def pss(pid):
    return rollup(pid, "Pss")


def private(pid):
    """Pages no other process shares: unlike PSS, independent of what else runs."""
    return rollup(pid, "Private_Clean", "Private_Dirty")


def fds(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0
