#!/usr/bin/env python3
"""Runs a command and prints the CPU it used (user + system, in ms).

  cputime.py SECONDS COMMAND [ARG...]

The command's own resource usage, as the kernel reports it to its parent
(microsecond resolution), is printed as one number on stdout when it exits
with status 0. A command still running after SECONDS is killed; that, a
failing status or a stop of this helper (SIGTERM/SIGINT, which stops the
command too) exits 1 with a line on stderr.
"""
import os
import signal
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 3:
        print("usage: cputime.py SECONDS COMMAND [ARG...]", file=sys.stderr)
        return 2
    limit = float(sys.argv[1])
    child = subprocess.Popen(sys.argv[2:])

    def stop(signum, _frame):
        child.kill()
        os.wait4(child.pid, 0)
        print("cputime: stopped by signal %d" % signum, file=sys.stderr)
        sys.exit(1)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    deadline = time.monotonic() + limit
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid == child.pid:
            break
        if time.monotonic() >= deadline:
            child.kill()
            os.wait4(child.pid, 0)
            print("cputime: '%s' still ran after %g s; stopped" % (sys.argv[2], limit), file=sys.stderr)
            return 1
        time.sleep(0.01)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        print("cputime: '%s' exited with status %d" % (sys.argv[2], code), file=sys.stderr)
        return 1
    print("%.3f" % (1000.0 * (usage.ru_utime + usage.ru_stime)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
