#!/usr/bin/env python3
"""How soon `vantrel --watch` tells of a change, and what it costs idle.

A disk image on a loop device is mounted and unmounted ROUNDS times under
/media by the mount(2) and umount2(2) calls themselves; each time, the time
from the call's return (the kernel has changed its mount table by then) to
the stream's driveAdded or driveRemoved line. Then, with the drive mounted
and its first counts told, the stream's processor time over IDLE seconds
(every thread, from /proc/PID/stat) and how often its main thread woke.
Needs root. Usage: bench/watch_latency.py [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
"""
import ctypes
import json
import os
import selectors
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
idle = int(sys.argv[3]) if len(sys.argv) > 3 else 60
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
vantrel = os.path.join(root, build, "bin", "vantrel")
if not os.access(vantrel, os.X_OK):
    sys.exit(f"build first: scripts/build.sh {build}")
if os.geteuid() != 0:
    sys.exit("needs root for the loop device")

libc = ctypes.CDLL(None, use_errno=True)


def call(result):
    if result != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, os.strerror(errno))


work = tempfile.mkdtemp()
image = os.path.join(work, "image")
mount = f"/media/vantrel-latency-{os.getpid()}"
device = None
watch = None
try:
    with open(image, "wb") as f:
        f.truncate(32 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-L", "Latency", image], check=True)
    device = subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True,
                            text=True).stdout.strip()
    disk = os.path.basename(device)
    os.makedirs(mount, exist_ok=True)

    watch = subprocess.Popen([vantrel, "--watch"], stdout=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(watch.stdout, selectors.EVENT_READ)
    pending = b""

    def lines(limit):
        """Each line as it comes, with its arrival time, until `limit` seconds pass."""
        global pending
        deadline = time.monotonic() + limit
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield time.monotonic(), json.loads(line)
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                return
            chunk = os.read(watch.stdout.fileno(), 65536)
            if not chunk:
                return
            pending += chunk

    def await_event(event, limit=30):
        for arrived, value in lines(limit):
            about = value.get("drive", value)
            if value.get("event") == event and about.get("bsdName") == disk:
                return arrived
        sys.exit(f"no {event} line within {limit} s")

    next(lines(30))  # the list
    added, removed = [], []
    for _ in range(rounds):
        call(libc.mount(device.encode(), mount.encode(), b"ext4", 0, None))
        changed = time.monotonic()
        added.append(await_event("driveAdded") - changed)
        call(libc.umount2(mount.encode(), 0))
        changed = time.monotonic()
        removed.append(await_event("driveRemoved") - changed)

    def show(name, values):
        ms = sorted(v * 1000 for v in values)
        print(f"{name}: median {statistics.median(ms):.1f} ms, worst {ms[-1]:.1f} ms ({len(ms)} rounds)")

    show("mount(2) to driveAdded    ", added)
    show("umount2(2) to driveRemoved", removed)

    call(libc.mount(device.encode(), mount.encode(), b"ext4", 0, None))
    await_event("driveAdded")
    await_event("openFiles")

    def ticks():
        with open(f"/proc/{watch.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime: fields 14 and 15

    def wakes():
        with open(f"/proc/{watch.pid}/status") as f:
            return sum(int(l.split()[1]) for l in f if l.endswith("ctxt_switches\n") or "ctxt_switches:" in l)

    hz = os.sysconf("SC_CLK_TCK")
    before, woke = ticks(), wakes()
    extra = list(lines(idle))  # nothing should come
    spent, woke = (ticks() - before) * 1000 // hz, wakes() - woke
    print(f"idle {idle} s with the drive mounted: {spent} ms of CPU, the main thread woke {woke} times, "
          f"{len(extra)} lines")
finally:
    if watch:
        watch.terminate()
        watch.wait()
    if os.path.ismount(mount):
        libc.umount2(mount.encode(), 0)
    if device:
        subprocess.run(["losetup", "-d", device])
    if os.path.isdir(mount):
        os.rmdir(mount)
    subprocess.run(["rm", "-rf", work])
