#!/usr/bin/python3
"""Boundary-number inputs of a fuzz target's seeds (called by scripts/fuzz.sh sweep).

usage: fuzz_sweep.py OUT_DIR SEED...

Writes into OUT_DIR (spread over QOR_SWEEP_SHARDS subfolders s0, s1, ...,
one for each replay run side by side; default 1) one input per number of each seed and per boundary
value, the seed otherwise unchanged, and prints how many it wrote:

- every number written as text (a run of digits with its sign, point and
  exponent, not part of a word) becomes -2147483648, 2147483647, 0, -1,
  nan, inf and 1e308 in turn. In a binary seed (one holding NUL bytes or
  other control characters) a number is a fixed-width field: a value is put
  in the field (the number with the blanks around it) only when it fits,
  and the field's own extremes (all nines, with and without a sign) stand
  in for the long ones;
- in a binary seed, every 4-byte word at an offset divisible by 4 (from the
  start of the seed and of each part cut at a line "--") becomes the int32
  values -2147483648, 2147483647, 0 and -1 and the float values nan and inf,
  in both byte orders, and every 8-byte word at an offset divisible by 8 the
  double values nan, inf and 1e308: words that hold text are left to the
  text rule above.

An input equal to its seed is not written. A seed whose words would give
more than QOR_SWEEP_BINARY_MAX inputs (default 3000) gets that many, spread
evenly over the seed (the same ones on every run). The input names say
where the value went: SEED.t<offset>.<value> for a text number,
SEED.<type><order><offset>.<value> for a binary word.
"""
import hashlib
import os
import re
import struct
import sys

TEXT_VALUES = [("int-min", b"-2147483648"), ("int-max", b"2147483647"), ("zero", b"0"),
               ("minus-one", b"-1"), ("nan", b"nan"), ("inf", b"inf"), ("1e308", b"1e308")]
INT_VALUES = [("int-min", -2147483648), ("int-max", 2147483647), ("zero", 0), ("minus-one", -1)]
FLOAT_VALUES = [("nan", float("nan")), ("inf", float("inf"))]
DOUBLE_VALUES = [("nan", float("nan")), ("inf", float("inf")), ("1e308", 1e308)]

NUMBER = re.compile(rb"(?<![A-Za-z0-9_.])[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?(?![A-Za-z0-9_])")
SEPARATOR = b"\n--\n"


def is_binary(data):
    if not data:
        return False
    controls = sum(1 for b in data if b < 32 and b not in (9, 10, 13))
    return controls > 0


def part_starts(data):
    starts = {0}
    at = data.find(SEPARATOR)
    while at >= 0:
        starts.add(at + len(SEPARATOR))
        at = data.find(SEPARATOR, at + 1)
    return sorted(starts)


def text_inputs(data, binary):
    for m in NUMBER.finditer(data):
        start, end = m.start(), m.end()
        if not binary:
            for name, value in TEXT_VALUES:
                yield "t%d.%s" % (start, name), data[:start] + value + data[end:]
            continue
        # A fixed-width field: the number with the blanks before and after it.
        left = start
        while left > 0 and data[left - 1] == 0x20:
            left -= 1
        right = end
        while right < len(data) and data[right] == 0x20:
            right += 1
        width = right - left
        values = [(n, v) for n, v in TEXT_VALUES if len(v) <= width]
        if width < 11:
            values += [("field-max", b"9" * width), ("field-min", b"-" + b"9" * (width - 1))]
        for name, value in values:
            # Right-aligned when the field had blanks before the number, else
            # left-aligned.
            if start > left:
                field = value.rjust(width, b" ")
            else:
                field = value.ljust(width, b" ")
            yield "t%d.%s" % (start, name), data[:left] + field + data[right:]


def printable(word):
    return all(32 <= b < 127 for b in word)


def binary_inputs(data):
    offsets4, offsets8 = set(), set()
    for base in part_starts(data):
        offsets4.update(range(base, len(data) - 3, 4))
        offsets8.update(range(base, len(data) - 7, 8))
    for at in sorted(offsets4):
        word = data[at:at + 4]
        if printable(word):
            continue
        for order, mark in (("b", ">"), ("l", "<")):
            for name, value in INT_VALUES:
                yield "i32%s%d.%s" % (order, at, name), at, struct.pack(mark + "i", value)
            for name, value in FLOAT_VALUES:
                yield "f32%s%d.%s" % (order, at, name), at, struct.pack(mark + "f", value)
    for at in sorted(offsets8):
        word = data[at:at + 8]
        if printable(word):
            continue
        for order, mark in (("b", ">"), ("l", "<")):
            for name, value in DOUBLE_VALUES:
                yield "f64%s%d.%s" % (order, at, name), at, struct.pack(mark + "d", value)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    shards = max(1, int(os.environ.get("QOR_SWEEP_SHARDS", "1")))
    for k in range(shards):
        os.makedirs(os.path.join(out, "s%d" % k), exist_ok=True)
    binary_max = int(os.environ.get("QOR_SWEEP_BINARY_MAX", "3000"))
    written = 0
    for seed in sys.argv[2:]:
        # A seed of several files joined by " + " (the replay's notation) is
        # one input of those files cut at lines "--".
        data = SEPARATOR.join(open(p, "rb").read() for p in seed.split(" + "))
        stem = os.path.basename(seed.split(" + ")[0])
        binary = is_binary(data)
        seen = set()

        def emit(name, mutated):
            nonlocal written
            digest = hashlib.sha1(mutated).digest()
            if mutated == data or digest in seen:
                return
            seen.add(digest)
            shard = os.path.join(out, "s%d" % (written % shards))
            with open(os.path.join(shard, "%s.%s" % (stem, name)), "wb") as f:
                f.write(mutated)
            written += 1

        for name, mutated in text_inputs(data, binary):
            emit(name, mutated)
        if binary:
            words = [w for w in binary_inputs(data) if data[w[1]:w[1] + len(w[2])] != w[2]]
            if len(words) > binary_max:
                step = len(words) / binary_max
                words = [words[int(i * step)] for i in range(binary_max)]
            for name, at, value in words:
                emit(name, data[:at] + value + data[at + len(value):])
    print(written)
    return 0


if __name__ == "__main__":
    sys.exit(main())
