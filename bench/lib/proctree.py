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


PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def _resident_ranges(pid):
    """The address ranges of pid's mappings that hold resident pages."""
    ranges, current = [], None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                if "-" in line.split(" ", 1)[0] and not line.startswith(("Rss", "Size")):
                    start, end = (int(x, 16) for x in line.split(" ", 1)[0].split("-"))
                    current = (start, end)
                elif line.startswith("Rss:") and current and int(line.split()[1]) > 0:
                    ranges.append(current)
    except OSError:
        pass
    return ranges


def unique(pids):
    """The memory of a process tree as its distinct physical pages, in KiB: a
    page two processes of the tree share counts once, and pages shared with
    processes outside the tree count whole, so the figure does not move with
    what else runs (as PSS does). Reads /proc/PID/pagemap, whose frame numbers
    only root sees; None without them."""
    frames = set()
    for pid in pids:
        try:
            pagemap = open("/proc/%d/pagemap" % pid, "rb")
        except OSError:
            continue
        with pagemap:
            for start, end in _resident_ranges(pid):
                try:
                    pagemap.seek(start // 4096 * 8)
                    data = pagemap.read((end - start) // 4096 * 8)
                except OSError:
                    continue
                for offset in range(0, len(data), 8):
                    entry = int.from_bytes(data[offset:offset + 8], "little")
                    if entry >> 63:  # present
                        frame = entry & ((1 << 55) - 1)
                        if frame == 0:
                            return None
                        frames.add(frame)
    return len(frames) * PAGE_KIB
