#!/usr/bin/env python3
"""The page in headless Chromium, for bench/compare_web.sh: one measurement, printed.

usage: bench/web_page.py rate SITE SECONDS WIDTHxHEIGHT QUERY
         steps per second over SECONDS (the saver's own frame count, on the page's clock)
       bench/web_page.py cpu SITE SECONDS WIDTHxHEIGHT QUERY
         the CPU time of Chromium's renderer and GPU processes over SECONDS, each as a
         share of one core: "RENDERER% GPU%"
The page is served from 127.0.0.1 by this script and shown at a device pixel ratio of 1.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from devtools import Browser, PageServer  # noqa: E402

PAST_START_SECONDS = 1


def descendants(pid):
    """Every process under pid, by /proc's parent links."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def kind_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            # (Chromium rewrites its processes' titles: one string with blanks between.)
            arguments = cmdline.read().replace(b"\0", b" ").split()
    except OSError:
        return None
    for argument in arguments:
        if argument in (b"--type=renderer", b"--type=gpu-process"):
            return argument.decode().split("=")[1]
    return None


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in ("rate", "cpu"):
        sys.exit(__doc__)
    what, site, seconds, size, query = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
    width, height = (int(n) for n in size.split("x"))
    server = PageServer(site)
    browser = Browser()
    try:
        browser.viewport(width, height, 1)
        browser.open(server.address + "brimblet.html" + query)
        time.sleep(PAST_START_SECONDS)
        if what == "rate":
            clock = "[brimbletPage.frames(), performance.now()]"
            frames0, ms0 = browser.evaluate(clock)
            time.sleep(seconds)
            frames1, ms1 = browser.evaluate(clock)
            print("%.1f" % ((frames1 - frames0) / ((ms1 - ms0) / 1000)))
        else:
            processes = {pid: kind_of(pid) for pid in descendants(browser.process.pid)}
            processes = {pid: kind for pid, kind in processes.items() if kind}
            before = {pid: cpu_seconds(pid) for pid in processes}
            start = time.monotonic()
            time.sleep(seconds)
            elapsed = time.monotonic() - start
            share = {"renderer": 0.0, "gpu-process": 0.0}
            for pid, kind in processes.items():
                share[kind] += (cpu_seconds(pid) - before[pid]) / elapsed * 100
            print("%.1f%% %.1f%%" % (share["renderer"], share["gpu-process"]))
    finally:
        browser.close()
        server.stop()


if __name__ == "__main__":
    main()
