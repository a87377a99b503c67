#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_place_boundary: keyed archives whose root
is an array of paths, as place boundaries are stored, and a few that must be
refused. Rewrites corpus/place_boundary/."""
import os
import plistlib
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "place_boundary")
MOVE, LINE, CURVE, CLOSE = 0, 1, 2, 3


def segments(elements):
    out = b""
    for kind, *points in elements:
        out += bytes([kind]) + b"".join(struct.pack("<dd", x, y) for x, y in points)
    return out


def ring(points, reverse=False):
    points = list(reversed(points)) if reverse else points
    return [(MOVE, points[0])] + [(LINE, p) for p in points[1:]] + [(CLOSE,)]


def archive(paths, extra=None):
    objects = ["$null"]

    def add(o):
        objects.append(o)
        return plistlib.UID(len(objects) - 1)

    path_class = add({"$classname": "NSBezierPath", "$classes": ["NSBezierPath", "NSObject"]})
    refs = []
    for rule, data in paths:
        refs.append(add({"NSWindingRule": rule, "NSSegments": data, "$class": path_class}))
    if extra is not None:
        refs.append(add(extra))
    array_class = add({"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]})
    root = add({"NS.objects": refs, "$class": array_class})
    top = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": root}, "$objects": objects}
    return plistlib.dumps(top, fmt=plistlib.FMT_BINARY)


def main():
    os.makedirs(OUT, exist_ok=True)
    box = [(2.0, 48.0), (3.0, 48.0), (3.0, 49.0), (2.0, 49.0)]
    hole = [(2.25, 48.25), (2.75, 48.25), (2.75, 48.75), (2.25, 48.75)]
    curve = [(MOVE, (0.0, 0.0)), (CURVE, (0.0, 8.0), (10.0, 8.0), (10.0, 0.0)), (CLOSE,)]
    seeds = {
        "square": archive([(0, segments(ring(box)))]),
        "square_with_hole": archive([(0, segments(ring(box) + ring(hole, reverse=True)))]),
        "even_odd_two_paths": archive([(1, segments(ring(box))), (0, segments(ring(hole)))]),
        "curve": archive([(0, segments(curve))]),
        "empty_array": archive([]),
        "not_a_path": archive([(0, segments(ring(box)))], extra="text"),
        "cut_segments": archive([(0, segments(ring(box))[:-9])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name + ".bplist"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
