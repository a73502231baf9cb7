#!/usr/bin/python3
"""Stands in for the receipt printer on a pseudo-terminal.

Opens a pseudo-terminal in raw mode, links its slave side as --link (such as
WORKDIR/COM1, the name the terminal opens as its printer port) and appends
every byte that arrives to --out, unchanged, until SIGTERM/SIGINT or
--timeout seconds. The output file is flushed after every read, so a test can
watch it grow. The slave side is kept open here as well, so the terminal
closing and reopening its port does not hang up the line.
"""

import argparse
import os
import select
import signal
import sys
import termios
import time
import tty

stop = False


def on_signal(_signum, _frame):
    global stop
    stop = True


def drain(master, out):
    """Reads whatever is waiting on the master side; returns bytes read."""
    total = 0
    while True:
        ready, _, _ = select.select([master], [], [], 0)
        if not ready:
            return total
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: no slave open at this moment
            return total
        if not data:
            return total
        out.write(data)
        out.flush()
        total += len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--link", required=True, help="symlink to create to the slave side")
    parser.add_argument("--out", required=True, help="file that collects the bytes")
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds before giving up")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    master, slave = os.openpty()
    # Raw mode: no output processing ("\n" stays "\n"), no echo.
    tty.setraw(slave, termios.TCSANOW)
    slave_name = os.ttyname(slave)

    with open(args.out, "ab", buffering=0) as out:
        # The link appears last: its existence means the capture is running.
        if os.path.lexists(args.link):
            os.unlink(args.link)
        os.symlink(slave_name, args.link)
        print(f"pty_capture: {args.link} -> {slave_name}", file=sys.stderr, flush=True)

        deadline = None if args.timeout <= 0 else time.monotonic() + args.timeout
        while not stop:
            if deadline is not None and time.monotonic() >= deadline:
                print("pty_capture: timeout", file=sys.stderr, flush=True)
                break
            try:
                ready, _, _ = select.select([master], [], [], 0.1)
            except InterruptedError:
                continue
            if ready:
                drain(master, out)
        drain(master, out)

    os.close(slave)
    os.close(master)
    return 0


if __name__ == "__main__":
    sys.exit(main())
