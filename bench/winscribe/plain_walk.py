#!/usr/bin/python3
"""A plain pyatspi walk of one window: the yardstick for winscribe's capture time.

    plain_walk.py PID [WINDOW_TITLE]

Finds the accessibility application of PID, takes its window titled WINDOW_TITLE (else the
active one, else the first), and walks the window's subtree depth first with pyatspi's default
settings, reading of every element below the window what a text capture needs: role, name, description, state
set, the Text interface's whole text where there is one, and the children. Prints one JSON
object: {"elements": N, "seconds": S}, S from looking the application up to the walk's end
(the interpreter's start and the imports are not counted). Exit status 1 with a message when
the application or its window is not there.
"""
import json
import sys
import time

import pyatspi

# The depth at which winscribe's walk stops, so both walk the same elements.
MAX_DEPTH = 150


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find_window(app, title):
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    windows = [w for w in windows if w is not None]
    for window in windows:
        if title and window.name == title:
            return window
    for window in windows:
        if window.getState().contains(pyatspi.STATE_ACTIVE):
            return window
    return windows[0] if windows else None


def read_element(element):
    element.getRole()
    element.name
    element.description
    element.getState()
    try:
        text = element.queryText()
    except NotImplementedError:
        return
    text.getText(0, -1)


def walk(window):
    # As winscribe, the window itself is neither read nor counted: its children are the roots.
    count = 0
    stack = [(window.getChildAtIndex(i), 0) for i in reversed(range(window.childCount))]
    stack = [entry for entry in stack if entry[0] is not None]
    while stack:
        element, depth = stack.pop()
        try:
            read_element(element)
            children = element.childCount
        except Exception:  # an element that went away while walking
            continue
        count += 1
        if depth >= MAX_DEPTH:
            continue
        for index in reversed(range(children)):
            child = element.getChildAtIndex(index)
            if child is not None:
                stack.append((child, depth + 1))
    return count


def main():
    pid = int(sys.argv[1])
    title = sys.argv[2] if len(sys.argv) > 2 else ""
    start = time.monotonic()
    app = find_application(pid)
    if app is None:
        print(f"plain_walk: no accessibility application has pid {pid}", file=sys.stderr)
        return 1
    window = find_window(app, title)
    if window is None:
        print(f"plain_walk: the application of pid {pid} has no window", file=sys.stderr)
        return 1
    elements = walk(window)
    seconds = time.monotonic() - start
    print(json.dumps({"elements": elements, "seconds": seconds}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
