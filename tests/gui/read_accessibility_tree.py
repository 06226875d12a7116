#!/usr/bin/python3
"""Reads a program's windows as a screen reader does, over the AT-SPI accessibility bus.

    read_accessibility_tree.py PID [SECONDS]

Waits, SECONDS at most (60 unless given), for the program with that process id to show on the
bus with a window that has something in it, then prints every object of its windows as one JSON
list of {"depth", "role", "name", "description", "labels"}, where labels are the names
of the objects that label it (a box is named by its label). Exit status 1 when the program does
not show in time, with what the bus had on standard error.

Debian's python3-gi and gir1.2-atspi-2.0 (python3-pyatspi brings both) for /usr/bin/python3.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def find_program(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        program = desktop.get_child_at_index(index)
        if program is not None and program.get_process_id() == pid:
            return program
    return None


def has_contents(program):
    return any(
        window is not None and window.get_child_count() > 0
        for window in (program.get_child_at_index(index) for index in range(program.get_child_count()))
    )


def labels(node):
    return [
        relation.get_target(index).get_name() or ""
        for relation in node.get_relation_set()
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY
        for index in range(relation.get_n_targets())
    ]


def objects(node, depth, found):
    found.append(
        {
            "depth": depth,
            "role": node.get_role_name(),
            "name": node.get_name() or "",
            "description": node.get_description() or "",
            "labels": labels(node),
        }
    )
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            objects(child, depth + 1, found)
    return found


def main():
    pid = int(sys.argv[1])
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    deadline = time.monotonic() + limit
    program = None
    problem = "no answer yet"
    while time.monotonic() < deadline:
        try:
            # Each try asks afresh: the library keeps what it read of programs that were there.
            Atspi.get_desktop(0).clear_cache()
            program = find_program(pid)
            if program is not None and has_contents(program):
                break
            problem = "the program is not on the bus" if program is None else "its windows are empty"
        except GLib.Error as error:
            problem = error.message
        program = None
        time.sleep(0.2)
    if program is None:
        print(f"read_accessibility_tree: process {pid} did not show in {limit:.0f} s: {problem}", file=sys.stderr)
        return 1
    tree = []
    for index in range(program.get_child_count()):
        window = program.get_child_at_index(index)
        if window is not None:
            objects(window, 0, tree)
    json.dump(tree, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
