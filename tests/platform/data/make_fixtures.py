#!/usr/bin/env python3
"""Writes the property-list and keyed-archive fixtures of the platform tests.

The files come from Python's plistlib, a writer independent of the code under
test. Run from anywhere; it rewrites the files beside this script.
"""
import datetime
import os
import plistlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, value, fmt):
    with open(os.path.join(HERE, name), "wb") as f:
        data = plistlib.dumps(value, fmt=fmt, sort_keys=False)
        if fmt == plistlib.FMT_XML:
            # The document type line is optional; the fixtures go without it.
            data = b"\n".join(l for l in data.split(b"\n") if not l.startswith(b"<!DOCTYPE"))
        f.write(data)



# plistlib takes naive datetimes as UTC.
TYPES = {
    "ascii": "hello",
    "unicode": "h\u00e9llo \u65e5\u672c \U0001F600",
    "long": "a string longer than fifteen characters",
    "zero": 0,
    "small": 42,
    "negative": -42,
    "int64min": -(1 << 63),
    "int64max": (1 << 63) - 1,
    "above63": 1 << 63,
    "uint64max": (1 << 64) - 1,
    "real": 2.5,
    "yes": True,
    "no": False,
    "date": datetime.datetime(2009, 2, 13, 23, 31, 30),
    "oldDate": datetime.datetime(1800, 1, 1),
    "data": b"\x00\x01\xff",
    "emptyData": b"",
    "array": [1, "two", [3.0], {}],
    "manyItems": list(range(20)),
    "nested": {"inner": {"deeper": ["x"]}},
}


class Archive:
    """Builds a keyed archive the way the platform's archiver lays it out."""

    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, obj):
        self.objects.append(obj)
        return plistlib.UID(len(self.objects) - 1)

    def cls(self, *names):
        names = tuple(names) + ("NSObject",)
        if names not in self.classes:
            self.classes[names] = self.add({"$classname": names[0], "$classes": list(names)})
        return self.classes[names]

    def array(self, uids, name="NSMutableArray", sup=("NSArray",)):
        return self.add({"NS.objects": list(uids), "$class": self.cls(name, *sup)})

    def dictionary(self, pairs, name="NSMutableDictionary", sup=("NSDictionary",)):
        keys = [self.add(k) for k, _ in pairs]
        return self.add({"NS.keys": keys, "NS.objects": [v for _, v in pairs],
                         "$class": self.cls(name, *sup)})

    def plist(self, root, top_key="root"):
        return {"$version": 100000, "$archiver": "NSKeyedArchiver",
                "$top": {top_key: root}, "$objects": self.objects}


def basic_archive():
    a = Archive()
    shared = a.array([a.add("s")], "NSArray", ())
    items = a.array([a.add("a"), a.add({"NS.string": "b", "$class": a.cls("NSMutableString", "NSString")}),
                     a.add(5)])
    root = a.dictionary([
        ("name", a.add("Album")),
        ("count", a.add(3)),
        ("negative", a.add(-7)),
        ("big", a.add((1 << 64) - 1)),
        ("ratio", a.add(0.5)),
        ("flag", a.add(True)),
        ("items", items),
        ("when", a.add({"NS.time": 3.0e8, "$class": a.cls("NSDate")})),
        ("blob", a.add(b"\x01\x02")),
        ("blob2", a.add({"NS.data": b"\x03", "$class": a.cls("NSMutableData", "NSData")})),
        ("tags", a.add({"NS.objects": [a.add("x"), a.add("y")], "$class": a.cls("NSSet")})),
        ("nothing", a.add({"$class": a.cls("NSNull")})),
        ("shared1", shared),
        ("shared2", shared),
    ])
    return a.plist(root)


def custom_archive():
    # An object of an application class with inline values, as encodeInt64:
    # and friends write them, and a number stored as an object.
    a = Archive()
    child = a.dictionary([("k", a.add("v"))], "NSDictionary", ())
    root = a.add({
        "i64": -5000000000,
        "i32": -3,
        "wide32": 4294967295,
        "b": True,
        "d": 1.25,
        "bytes": b"abc",
        "numberObject": a.add(17),
        "child": child,
        "none": plistlib.UID(0),
        "$class": a.cls("TestThing"),
    })
    return a.plist(root)


def cycle_archive():
    a = Archive()
    # objects[1] is an array holding an array that holds the first again.
    a.objects.append(None)
    a.objects.append(None)
    cls = a.cls("NSArray")
    a.objects[1] = {"NS.objects": [plistlib.UID(2)], "$class": cls}
    a.objects[2] = {"NS.objects": [plistlib.UID(1)], "$class": cls}
    return a.plist(plistlib.UID(1))


def dangling_archive():
    a = Archive()
    return a.plist(a.array([a.add("ok"), plistlib.UID(99)], "NSArray", ()))


def unknown_class_archive():
    a = Archive()
    return a.plist(a.add({"payload": a.add("x"), "$class": a.cls("EvilClass")}))


def subclass_archive():
    a = Archive()
    return a.plist(a.dictionary([("k", a.add(1))], "MyDictionary", ("NSDictionary",)))


def to_xml_uids(value):
    # plistlib has no XML form for UIDs; the XML form is a CF$UID dictionary.
    if isinstance(value, plistlib.UID):
        return {"CF$UID": value.data}
    if isinstance(value, list):
        return [to_xml_uids(v) for v in value]
    if isinstance(value, dict):
        return {k: to_xml_uids(v) for k, v in value.items()}
    return value


def main():
    write("types.bplist", TYPES, plistlib.FMT_BINARY)
    write("types.xml", TYPES, plistlib.FMT_XML)
    write("archive_basic.bplist", basic_archive(), plistlib.FMT_BINARY)
    write("archive_basic.xml", to_xml_uids(basic_archive()), plistlib.FMT_XML)
    write("archive_custom.bplist", custom_archive(), plistlib.FMT_BINARY)
    write("archive_cycle.bplist", cycle_archive(), plistlib.FMT_BINARY)
    write("archive_dangling.bplist", dangling_archive(), plistlib.FMT_BINARY)
    write("archive_unknown_class.bplist", unknown_class_archive(), plistlib.FMT_BINARY)
    write("archive_subclass.bplist", subclass_archive(), plistlib.FMT_BINARY)


if __name__ == "__main__":
    main()
