#!/usr/bin/python3
"""Boundary-number inputs of a fuzz target's seeds (called by scripts/fuzz.sh sweep).

usage: fuzz_sweep.py OUT_DIR SEED...

Writes into OUT_DIR (spread over QOR_SWEEP_SHARDS subfolders s0, s1, ...,
one for each replay run side by side; default 1) one input per number of each seed and per boundary
value, the seed otherwise unchanged, and prints how many it wrote:

- every number written as text (a run of digits with its sign, point and
  exponent, not part of a word) becomes -2147483648, 2147483647, 0, -1,
  nan, inf and 1e308 in turn. In a binary part of a seed (one holding NUL
  bytes or other control characters; the parts are cut at lines "--") a
  number is a fixed-width field: a value is put
  in the field (the number with the blanks around it) only when it fits,
  and the field's own extremes (all nines, with and without a sign) stand
  in for the long ones;
- in a binary seed, every 4-byte word at an offset divisible by 4 (from the
  start of the seed, from its second byte, after the selector byte that
  many targets read first, and from the start of each part cut at a line
  "--") becomes the int32
  values -2147483648, 2147483647, 0 and -1 and the float values nan and inf,
  in both byte orders, and every 8-byte word at an offset divisible by 8 the
  double values nan, inf and 1e308: words that hold text are left to the
  text rule above.

An input equal to its seed is not written. A seed that would give more
than QOR_SWEEP_SEED_MAX inputs (default 2000) gets that many: the int
limits (and a field's own extremes) everywhere first (of a binary word the
smallest int only), then nan, inf, 1e308 (and a binary word's largest
int), then -1 and 0; in each, the text numbers before the binary words,
from the start of the seed on (the headers); the same ones on every run. The input names say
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


def parts_of(data):
    """The parts of a seed cut at lines "--": (start, end) of each."""
    bounds, at = [], 0
    for start in part_starts(data)[1:]:
        bounds.append((at, start - len(SEPARATOR)))
        at = start
    bounds.append((at, len(data)))
    return bounds


def text_inputs(data):
    # Each part is text or binary on its own: a parameter text beside a
    # binary data file keeps its numbers free. Each input is given as the
    # bytes [start, end) of the seed and what replaces them.
    for first, last in parts_of(data):
        yield from part_text_inputs(data, first, last, is_binary(data[first:last]))


def part_text_inputs(data, first, last, binary):
    for m in NUMBER.finditer(data, first, last):
        start, end = m.start(), m.end()
        if not binary:
            for name, value in TEXT_VALUES:
                yield "t%d.%s" % (start, name), name, start, end, value
            continue
        # A fixed-width field: the number with the blanks before and after it.
        left = start
        while left > first and data[left - 1] == 0x20:
            left -= 1
        right = end
        while right < last and data[right] == 0x20:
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
            yield "t%d.%s" % (start, name), name, left, right, field


def printable(word):
    return all(32 <= b < 127 for b in word)


# The order in which the values are tried when a seed has more inputs than
# the bound allows: the int limits first (the counts and offsets of a
# header, and a fixed-width field's own extremes), then the numbers that
# are none, then -1 and 0.
VALUE_RANK = {"int-min": 0, "int-max": 0, "field-max": 0, "field-min": 0, "nan": 1, "inf": 1,
              "1e308": 1, "minus-one": 2, "zero": 2}


def rank(candidate):
    # A binary word's largest int waits with the numbers that are none: the
    # smallest one (a count gone negative) comes first at every offset.
    name, value = candidate[0], candidate[1]
    if not name.startswith("t") and value == "int-max":
        return 1
    return VALUE_RANK[value]


def binary_inputs(data):
    # Words of the binary parts, aligned from the start of each part and,
    # in the first, from its second byte too (after the selector byte that
    # many targets read first).
    offsets4, offsets8 = set(), set()
    for first, last in parts_of(data):
        if not is_binary(data[first:last]):
            continue
        for base in {first, first + 1} if first == 0 else {first}:
            offsets4.update(range(base, last - 3, 4))
            offsets8.update(range(base, last - 7, 8))
    words = []
    for at in sorted(offsets4):
        if printable(data[at:at + 4]):
            continue
        for order, mark in (("b", ">"), ("l", "<")):
            for name, value in INT_VALUES:
                words.append(("i32." + name, "i32%s%d.%s" % (order, at, name), at,
                              struct.pack(mark + "i", value)))
            for name, value in FLOAT_VALUES:
                words.append(("f32." + name, "f32%s%d.%s" % (order, at, name), at,
                              struct.pack(mark + "f", value)))
    for at in sorted(offsets8):
        if printable(data[at:at + 8]):
            continue
        for order, mark in (("b", ">"), ("l", "<")):
            for name, value in DOUBLE_VALUES:
                words.append(("f64." + name, "f64%s%d.%s" % (order, at, name), at,
                              struct.pack(mark + "d", value)))
    return [(name, kind.split(".")[1], at, at + len(value), value)
            for kind, name, at, value in words]


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    shards = max(1, int(os.environ.get("QOR_SWEEP_SHARDS", "1")))
    for k in range(shards):
        os.makedirs(os.path.join(out, "s%d" % k), exist_ok=True)
    seed_max = int(os.environ.get("QOR_SWEEP_SEED_MAX", "2000"))
    written = 0
    for seed in sys.argv[2:]:
        # A seed of several files joined by " + " (the replay's notation) is
        # one input of those files cut at lines "--".
        data = SEPARATOR.join(open(p, "rb").read() for p in seed.split(" + "))
        stem = os.path.basename(seed.split(" + ")[0])
        candidates = [c for c in list(text_inputs(data)) + binary_inputs(data)
                      if data[c[2]:c[3]] != c[4]]
        # Stable: by value rank, then text before binary words, each from
        # the start of the seed.
        candidates.sort(key=lambda c: rank(c))
        seen = set()
        taken = 0
        for name, _, start, end, value in candidates:
            if taken == seed_max:
                break
            mutated = data[:start] + value + data[end:]
            digest = hashlib.sha1(mutated).digest()
            if digest in seen:
                continue
            seen.add(digest)
            shard = os.path.join(out, "s%d" % (written % shards))
            with open(os.path.join(shard, "%s.%s" % (stem, name)), "wb") as f:
                f.write(mutated)
            written += 1
            taken += 1
    print(written)
    return 0


if __name__ == "__main__":
    sys.exit(main())
