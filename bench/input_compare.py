#!/usr/bin/env python3
"""Synthesised input of the deskbridge binary on a private desktop, measured.

1. Typing in "keys" mode: the same number of characters, ASCII against
   accented letters and emoji, as the wall time of the "type" request.
2. Pacing: how long "drag", "hold", "stroke", "click" and "type" keep the
   receiving window busy, from the X server's time stamps of the events a
   GTK3 window got (tests/e2e/apps/pointer_app.py), against the durations
   the fixed waits of these commands add up to; and the requests' wall time.

Starts its own desktop (scripts/desktop) and stops it again. Prints one
result per line, "name value unit", for a benchmark runner to collect.
Usage:
    bench/input_compare.py [BUILD_DIR] [ROUNDS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
APP = os.path.join(ROOT, "tests", "e2e", "apps", "pointer_app.py")

ASCII = "The quick brown fox jumps over lazy dogs!"[:40]
# 40 characters, 12 of them distinct non-ASCII (fewer than the spare keycodes).
ACCENTED = "\u00e9t\u00e9 \u00e0 la pla\u00e7a, \u00fcber \u00f1and\u00fa \U0001F600\u00e5\u00f8 caf\u00e9 \u00df\u00ea\U0001F680 na\u00efve x"[:40]
# 40 distinct non-ASCII characters: more than the spare keycodes.
DISTINCT = "".join(chr(c) for c in range(0x100, 0x128))


def result(name, value, unit):
    print(f"{name} {value:.3f} {unit}", flush=True)


class Desktop:
    """A private desktop with one event-logging window, and a bridge on it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="deskbridge-input-bench-")
        self.script = os.path.join(ROOT, "scripts", "desktop")
        subprocess.run([self.script, "start", "-d", self.dir], check=True, stdout=subprocess.DEVNULL)
        for line in open(os.path.join(self.dir, "env")):
            if line.startswith("export "):
                k, v = line[7:].strip().split("=", 1)
                os.environ[k] = v.strip("'")
            elif line.startswith("unset "):
                os.environ.pop(line[6:].strip(), None)
        self.log = os.path.join(self.dir, "events.jsonl")
        pid = subprocess.run([self.script, "app", "-d", self.dir, f"/usr/bin/python3 {APP} {self.log} bench 100 100 800 600"],
                             check=True, capture_output=True, text=True).stdout.strip()
        self.pid = int(pid)
        self.window = self.find_window()
        subprocess.run(["xdotool", "windowactivate", "--sync", str(self.window)], check=True)
        info = subprocess.run(["xwininfo", "-id", str(self.window)], check=True, capture_output=True, text=True).stdout
        self.x = int(info.split("Absolute upper-left X:")[1].split()[0])
        self.y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        self.bridge = subprocess.Popen([os.path.join(BUILD, "deskbridge")], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)

    def find_window(self):
        for _ in range(100):
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                 capture_output=True, text=True).stdout.split()
            if ids:
                return int(ids[-1])
            time.sleep(0.1)
        raise RuntimeError("no window")

    def run(self, request):
        """The reply and the wall milliseconds of one request."""
        start = time.monotonic()
        self.bridge.stdin.write(json.dumps(request) + "\n")
        self.bridge.stdin.flush()
        reply = json.loads(self.bridge.stdout.readline())
        ms = (time.monotonic() - start) * 1000
        if not reply.get("ok"):
            raise RuntimeError(f"{request['cmd']}: {reply.get('error')}")
        return reply, ms

    def events(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def settle(self, count, kind, before):
        """Waits until count events of a kind come after index before; returns them all."""
        for _ in range(300):
            evs = self.events()[before:]
            if sum(e["ev"] == kind for e in evs) >= count:
                return evs
            time.sleep(0.01)
        raise RuntimeError(f"only {sum(e['ev'] == kind for e in evs)} of {count} {kind} events arrived")

    def stop(self):
        self.bridge.stdin.close()
        self.bridge.wait()
        subprocess.run([self.script, "stop", "-d", self.dir])
        shutil.rmtree(self.dir, ignore_errors=True)


def typing(d):
    """Median wall ms of "type" with each text, rounds interleaved."""
    times = {"ascii": [], "accented": [], "distinct": []}
    texts = {"ascii": ASCII, "accented": ACCENTED, "distinct": DISTINCT}
    d.run({"cmd": "type", "text": "warm up \u00e9"})
    for _ in range(ROUNDS):
        for name, text in texts.items():
            time.sleep(0.3)  # the previous request's keymap restore is done
            times[name].append(d.run({"cmd": "type", "text": text})[1])
    med = {k: statistics.median(v) for k, v in times.items()}
    result("input_type40_ascii", med["ascii"], "ms")
    result("input_type40_accented", med["accented"], "ms")
    result("input_type40_accented_vs_ascii", med["accented"] / med["ascii"], "x")
    result("input_type40_distinct_nonascii", med["distinct"], "ms")
    result("input_type40_distinct_vs_ascii", med["distinct"] / med["ascii"], "x")


def span(evs, first, last):
    """Server milliseconds from the first event of kind first to the last of kind last."""
    t0 = next(e["t"] for e in evs if e["ev"] == first)
    t1 = [e["t"] for e in evs if e["ev"] == last][-1]
    return t1 - t0


def pacing(d):
    """Each gesture's span in server time and its request's wall time, against the fixed waits."""
    x, y = d.x + 100, d.y + 100
    # name, request, expected press-to-release (or key) span, expected request time,
    # (first kind, last kind, how many of the last kind end it)
    cases = [
        ("drag500", {"cmd": "drag", "x": x, "y": y, "x2": x + 300, "y2": y + 200, "ms": 500},
         80 + 31 * 16 + 40, 60 + 80 + 31 * 16 + 40, ("press", "release", 1)),
        ("hold300", {"cmd": "hold", "x": x, "y": y, "ms": 300}, 300, 40 + 300, ("press", "release", 1)),
        ("stroke600", {"cmd": "stroke", "points": [[x, y], [x + 300, y]], "ms": 600},
         50 + 86 * 10 + 60, 40 + 50 + 86 * 10 + 60, ("press", "release", 1)),
        ("stroke1500", {"cmd": "stroke", "points": [[x, y], [x + 300, y]], "ms": 1500},
         50 + 150 * 10 + 60, 40 + 50 + 150 * 10 + 60, ("press", "release", 1)),
        ("click3", {"cmd": "click", "x": x, "y": y, "count": 3}, 2 * (30 + 40) + 30, 60 + 3 * (30 + 40),
         ("press", "release", 3)),
        ("type20", {"cmd": "type", "text": ASCII[:20]}, 19 * 20 + 12, 20 * 20, ("key", "keyup", 20)),
        ("type20_accented", {"cmd": "type", "text": ACCENTED[:20]}, 19 * 20 + 12, 20 * 20, ("key", "keyup", 20)),
    ]
    for name, request, want_span, want_wall, (first, last, count) in cases:
        spans, walls = [], []
        for _ in range(ROUNDS):
            time.sleep(0.6)  # no double click with the previous round, keymap restored
            before = len(d.events())
            walls.append(d.run(request)[1])
            spans.append(span(d.settle(count, last, before), first, last))
        s, w = statistics.median(spans), statistics.median(walls)
        result(f"input_{name}_span", s, "ms")
        result(f"input_{name}_span_vs_fixed", s / want_span, "x")
        result(f"input_{name}_request", w, "ms")
        result(f"input_{name}_request_vs_fixed", w / want_wall, "x")


def main():
    d = Desktop()
    try:
        typing(d)
        pacing(d)
    finally:
        d.stop()


if __name__ == "__main__":
    main()
