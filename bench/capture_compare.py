#!/usr/bin/env python3
"""Full screen to a 1280-wide JPEG at quality 60, side by side: deskbridge's
"capture", the floor (grab + scale + encode alone, bench/x11_capture.cc), and
what a user would run instead (ImageMagick's import; scrot then convert).

Starts a private desktop (scripts/desktop) with two applications, takes
SHOTS shots per method, one after the other, and prints per-shot wall time
and CPU time (the tool's own processes plus the X server's share) as a
markdown table with ratios to deskbridge. Usage:
    bench/capture_compare.py [BUILD_DIR] [SHOTS]
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
SHOTS = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def proc_cpu(pid):
    """User + system seconds of a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def measure(shots, one_shot, server_pid, extra_pid=None):
    """Per-shot wall and CPU milliseconds of running one_shot() shots times."""
    c0, s0, w0 = children_cpu(), proc_cpu(server_pid), time.monotonic()
    e0 = proc_cpu(extra_pid) if extra_pid else 0
    for i in range(shots):
        one_shot(i)
    wall = time.monotonic() - w0
    cpu = children_cpu() - c0 + proc_cpu(server_pid) - s0
    if extra_pid:
        cpu += proc_cpu(extra_pid) - e0
    return wall * 1000 / shots, cpu * 1000 / shots


def main():
    work = tempfile.mkdtemp(prefix="deskbridge-bench-")
    desktop = os.path.join(ROOT, "scripts", "desktop")
    subprocess.run([desktop, "start", "-d", work, "gtk3-widget-factory", "xterm -geometry 120x40+700+300"],
                   check=True, stdout=subprocess.DEVNULL)
    try:
        env = dict(os.environ)
        for line in open(os.path.join(work, "env")):
            if line.startswith("export "):
                k, v = line[7:].strip().split("=", 1)
                env[k] = v.strip("'")
        os.environ.update(env)
        server = int(next(l.split()[0] for l in open(os.path.join(work, "pids")) if l.split()[1] == "xvfb"))
        out = os.path.join(work, "shot.jpg")
        rows = []

        def run(cmd):
            subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        bridge = subprocess.Popen([os.path.join(BUILD, "deskbridge")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)

        def capture(i):
            bridge.stdin.write(json.dumps({"id": i, "cmd": "capture", "out": out}) + "\n")
            bridge.stdin.flush()
            reply = json.loads(bridge.stdout.readline())
            if not reply.get("ok"):
                raise RuntimeError(reply.get("error"))

        try:
            capture(-1)  # warm up: connections, segment, buffers
            rows.append(("deskbridge \"capture\" (one process, many requests)",) + measure(SHOTS, capture, server, bridge.pid))
        except RuntimeError as e:
            rows.append(("deskbridge \"capture\": " + str(e), None, None))
        bridge.stdin.close()
        bridge.wait()
        floor = os.path.join(BUILD, "x11_capture_benchmark")
        for kind in ("box", "bilinear"):
            w, c = measure(1, lambda i: run(f"{floor} --shots {SHOTS} {kind}"), server)
            rows.append((f"floor: grab + {kind} scale + encode (one process)", w / SHOTS, c / SHOTS))
        rows.append(("import -window root -resize 1280x -quality 60",)
                    + measure(SHOTS, lambda i: run(f"import -window root -resize 1280x -quality 60 {out}"), server))
        rows.append(("scrot, then convert -resize 1280x -quality 60",)
                    + measure(SHOTS, lambda i: run(f"scrot -o {work}/s.png && convert {work}/s.png -resize 1280x -quality 60 {out}"), server))
        base = next((r[1:] for r in rows if r[1] is not None), None)
        ref = "deskbridge" if rows[0][1] is not None else "the box floor"
        print(f"| method ({SHOTS} shots, 1920x1080 screen) | wall ms/shot | CPU ms/shot | wall vs {ref} | CPU vs {ref} |")
        print("|---|---|---|---|---|")
        for name, w, c in rows:
            if w is None:
                print(f"| {name} | - | - | - | - |")
                continue
            rw = f"{w / base[0]:.1f}x" if base else "-"
            rc = f"{c / base[1]:.1f}x" if base else "-"
            print(f"| {name} | {w:.1f} | {c:.1f} | {rw} | {rc} |")
    finally:
        subprocess.run([desktop, "stop", "-d", work])


if __name__ == "__main__":
    main()
