#!/usr/bin/python3
"""The same walk as deskbridge's "tree", written the way a user of pyatspi
would: one window of a process, pre-order, the same attributes per element
(role, name, description, placeholder, labelled-by when unnamed, value,
states, extents, children). Prints the records, the elements visited and
the walk's time in milliseconds."""
import json
import os
import re
import subprocess
import sys
import time

import pyatspi


def value_of(acc, role):
    if role == pyatspi.ROLE_PASSWORD_TEXT:
        return ""
    try:
        return str(acc.queryValue().currentValue)
    except NotImplementedError:
        pass
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return ""


visited = 0
# The screen's size: what lies outside it is neither listed nor entered, as
# in "tree" (the rows of a long web page scrolled out of view).
SCREEN = (1 << 30, 1 << 30)


def screen_size():
    """The X screen's size, or on sway the box around its active outputs."""
    if os.environ.get("SWAYSOCK"):
        outputs = json.loads(subprocess.run(["swaymsg", "-t", "get_outputs", "-r"], capture_output=True,
                                            text=True).stdout or "[]")
        rects = [o["rect"] for o in outputs if o.get("active")]
        if rects:
            return (max(r["x"] + r["width"] for r in rects), max(r["y"] + r["height"] for r in rects))
        return (1 << 30, 1 << 30)
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else (1 << 30, 1 << 30)


def walk(acc, depth, out, max_nodes):
    global visited
    if len(out) >= max_nodes:
        return
    visited += 1
    role = acc.getRole()
    name = acc.name
    desc = acc.description
    attrs = acc.getAttributes()
    label = name or desc
    if not label:
        for rel in acc.getRelationSet():
            if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY and rel.getNTargets():
                label = rel.getTarget(0).name
                break
    value = value_of(acc, role)
    states = acc.getState()
    enabled = states.contains(pyatspi.STATE_SENSITIVE)
    focused = states.contains(pyatspi.STATE_FOCUSED)
    selected = states.contains(pyatspi.STATE_SELECTED)
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        frame = (e.x, e.y, e.width, e.height)
    except NotImplementedError:
        frame = None
    offscreen = frame is not None and (frame[0] < -100000 or frame[2] < 1 or frame[3] < 1 or
                                       frame[0] >= SCREEN[0] or frame[1] >= SCREEN[1] or
                                       frame[0] + frame[2] <= 0 or frame[1] + frame[3] <= 0)
    if depth > 0 and not offscreen:
        out.append((role, label, value, enabled, focused, selected, frame, [a for a in attrs if a.startswith("placeholder")]))
    if offscreen and depth > 0:
        return
    for child in acc:
        walk(child, depth + 1, out, max_nodes)
        if len(out) >= max_nodes:
            return


def main():
    pid = int(sys.argv[1])
    max_nodes = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    global SCREEN
    SCREEN = screen_size()
    desktop = pyatspi.Registry.getDesktop(0)
    app = next(a for a in desktop if a.get_process_id() == pid)
    window = next(w for w in app if w.getState().contains(pyatspi.STATE_SHOWING))
    t0 = time.perf_counter()
    out = []
    walk(window, 0, out, max_nodes)
    ms = (time.perf_counter() - t0) * 1000
    print(len(out), visited, "%.2f" % ms)


main()
