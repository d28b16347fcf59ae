#!/usr/bin/python3
"""Runs one command as a whole process and reports what it cost.

    measure.py [--timeout SECONDS] [--log FILE] [--capture KEY REGEX]
               [--capture-file KEY FILE REGEX] -- COMMAND [ARGS...]

Prints one line to stdout:

    MEASURE <status> <wall s> <cpu s> <peak RSS KiB> [key=value ...]

status is "ok", "exit=<code>", "signal=<n>" or "timeout". CPU is user plus
system time of the process and every descendant it waited for; peak RSS is the
largest resident set among them (the kernel's wait4 accounting), so a peer
that decompresses through a gzip child is charged for the child too.

The command's stdout and stderr go to --log (default: discarded). Lines of its
stdout of the form "METRIC <key> <value>" are echoed as key=value after the
figures, so a peer can report, say, the seconds of its algorithm alone.
--capture (repeatable) reports the first group of REGEX's first match in the
output as KEY, for programs that print such a figure in their own words.
--capture-file (repeatable) does the same on FILE as the command left it,
for a figure the command writes with more digits than it prints; a FILE
older than the start of the command (left by an earlier run) is not read.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time


def main():
    argv = sys.argv[1:]
    timeout = None
    log = None
    captures = []
    file_captures = []
    while argv and argv[0] != "--":
        opt = argv.pop(0)
        if opt == "--timeout":
            timeout = float(argv.pop(0))
        elif opt == "--log":
            log = argv.pop(0)
        elif opt == "--capture":
            captures.append((argv.pop(0), re.compile(argv.pop(0), re.MULTILINE)))
        elif opt == "--capture-file":
            file_captures.append((argv.pop(0), argv.pop(0), re.compile(argv.pop(0), re.MULTILINE)))
        else:
            sys.exit(f"measure.py: unknown option {opt}")
    if not argv or len(argv) < 2:
        sys.exit("usage: measure.py [--timeout S] [--log FILE] -- COMMAND [ARGS...]")
    command = argv[1:]

    out = open(log, "wb") if log else tempfile.TemporaryFile()
    started_at = time.time()
    start = time.monotonic()
    # A session of its own so that a timeout ends the command's children too.
    proc = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True)
    timed_out = []

    def kill():
        timed_out.append(True)
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(timeout, kill) if timeout else None
    if timer:
        timer.start()
    # SIGTERM becomes an exception too, so that an interrupted benchmark
    # does not leave the command running in its own session.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    except BaseException:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        raise
    wall = time.monotonic() - start
    if timer:
        timer.cancel()
    proc.returncode = 0  # reaped above; keeps Popen from waiting again

    if timed_out:
        state = "timeout"
    elif os.WIFSIGNALED(status):
        state = f"signal={os.WTERMSIG(status)}"
    elif os.WEXITSTATUS(status) != 0:
        state = f"exit={os.WEXITSTATUS(status)}"
    else:
        state = "ok"

    metrics = []
    out.seek(0)
    text = out.read() if not log else open(log, "rb").read()
    out.close()
    decoded = text.decode("utf-8", "replace")
    for line in decoded.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "METRIC":
            metrics.append(f"{parts[1]}={parts[2]}")
    for key, pattern in captures:
        m = pattern.search(decoded)
        if m:
            metrics.append(f"{key}={m.group(1)}")
    for key, path, pattern in file_captures:
        try:
            # File times come from the kernel's coarse clock, a tick behind.
            if os.stat(path).st_mtime < started_at - 0.01:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                m = pattern.search(f.read())
        except OSError:
            continue
        if m:
            metrics.append(f"{key}={m.group(1)}")
    cpu = usage.ru_utime + usage.ru_stime
    print(" ".join(["MEASURE", state, f"{wall:.3f}", f"{cpu:.3f}", str(usage.ru_maxrss)] + metrics))


if __name__ == "__main__":
    main()
