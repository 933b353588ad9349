#!/usr/bin/env python3
"""Reads a device package's directory back and writes one line per item.

Usage: read_package.py PACKAGE OUT

OUT gets "length <file length>", "count <n>", "lowest <offset>" and then,
in directory order, "<key> <type> <value as hex>". Any inconsistency (magic,
hashes, data outside the block, overlapping data) exits with status 1.
"""
import struct
import sys


def key_hash(data):
    h = 0
    for c in data:
        h = (2 * h + c) & 0xFFFF
        h ^= (h >> 8) & 0xFF
    return h


def fail(why):
    sys.stderr.write(why + "\n")
    sys.exit(1)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if len(data) < 4096 or len(data) % 4096:
        fail("length %d" % len(data))
    block = data[:4096]
    if block[:16] != b"KPX-external-1.0":
        fail("magic")
    end, count, lowest, zero = struct.unpack_from("<IIII", block, 16)
    if end != 3996 or zero != 0:
        fail("header")
    lines = ["length %d" % len(data), "count %d" % count, "lowest %d" % lowest]
    used = []
    for i in range(count):
        offset, key_len, value_len, kind, h = struct.unpack_from("<HHHHH", block, 32 + 10 * i)
        start = 16 + offset
        size = (key_len + value_len + 3) & ~3
        if start < 32 + 10 * count or start + size > 16 + end:
            fail("data of entry %d outside the data area" % i)
        value = block[start:start + value_len]
        key = block[start + value_len:start + value_len + key_len]
        if not key.endswith(b"\0") or key_hash(key) != h:
            fail("key of entry %d" % i)
        if any(block[start + value_len + key_len:start + size]):
            fail("padding of entry %d" % i)
        used.append((start, start + size))
        lines.append("%s %d %s" % (key[:-1].decode("ascii"), kind, value.hex()))
    used.sort()
    for a, b in zip(used, used[1:]):
        if a[1] > b[0]:
            fail("overlapping data")
    if used and min(u[0] for u in used) != 16 + lowest:
        fail("lowest offset")
    with open(sys.argv[2], "w") as out:
        out.write("\n".join(lines) + "\n")


main()
