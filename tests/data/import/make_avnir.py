"""Builds a small ALOS AVNIR-2 level-0 delivery and the image its import must give.

usage: make_avnir.py OUT_DIR SCENARIO   (SCENARIO: main, nored, extra, empty)
       make_avnir.py OUT_DIR long FRAMES (benchmark: FRAMES frames per band, and
                                          OUT_DIR/peer_4x.jpg, each band as one JPEG)

OUT_DIR/delivery/{45,46,47,48}/ receive chunk files of 1100-byte transfer
records; OUT_DIR/expected.img the bands the import must write (blue, green,
red, near infrared, each when present, cut to the shortest) and
OUT_DIR/expected.txt the band list and the line count.

Frames are made by cjpeg from a PGM and decoded by djpeg; the expected lines
are djpeg's rows rearranged (output 2k from row sample 12 + k, 2k + 1 from
3588 + k). Frame k of a band is stamped 1000 s + 16 k lines (1000 + 0.02368 k).
"""
import os
import subprocess
import sys

import numpy as np

WIDTH = 7152
RECORD = 1100
PAYLOAD = 1094
VCIDS = [45, 46, 47, 48]  # blue, green, red, near infrared


def jpeg_of(img):
    pgm = b"P5\n%d %d\n255\n" % (img.shape[1], img.shape[0]) + img.tobytes()
    return subprocess.run(["cjpeg", "-grayscale", "-optimize"], input=pgm,
                          capture_output=True, check=True).stdout


def rows_of(jpeg):
    pgm = subprocess.run(["djpeg", "-pnm"], input=jpeg, capture_output=True, check=True).stdout
    parts = pgm.split(maxsplit=3)
    assert parts[0] == b"P5"
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(pgm[len(pgm) - w * h:], dtype=np.uint8).reshape(h, w)


def rearrange(rows):
    out = np.empty((rows.shape[0], 7100), dtype=np.uint8)
    out[:, 0::2] = rows[:, 12:12 + 3550]
    out[:, 1::2] = rows[:, 3588:3588 + 3550]
    return out


def frame_layout(jpeg, seconds, lines, flags=0):
    """The delivery's frame: SOF at 2, a comment to 21, the time-stamped
    application segment at 22, the tables, comment padding so that the start
    of scan lands at 254."""
    assert jpeg[:2] == b"\xff\xd8"
    segments, i = [], 2
    while jpeg[i + 1] != 0xDA:
        length = int.from_bytes(jpeg[i + 2:i + 4], "big")
        segments.append((jpeg[i + 1], jpeg[i:i + 2 + length]))
        i += 2 + length
    scan = jpeg[i:]
    sof = [s for c, s in segments if c in (0xC0, 0xC3)][0]
    tables = b"".join(s for c, s in segments if c in (0xDB, 0xC4, 0xDD))
    out = bytearray(b"\xff\xd8") + sof
    com = 22 - len(out)
    assert com >= 4
    out += b"\xff\xfe" + (com - 2).to_bytes(2, "big") + bytes(com - 4)
    out += b"\xff\xe0" + (10).to_bytes(2, "big") + bytes([flags, 0, 0])
    out += seconds.to_bytes(3, "big") + lines.to_bytes(2, "big")
    assert len(out) == 34
    out += tables
    pad = 254 - len(out)
    assert pad == 0 or pad >= 4
    if pad:
        out += b"\xff\xfe" + (pad - 2).to_bytes(2, "big") + bytes(pad - 4)
    assert len(out) == 254 and out.find(b"\xff\xda") == -1
    return bytes(out) + scan


def picture(band, k, height=16):
    r = np.arange(height)[:, None]
    c = np.arange(WIDTH)[None, :]
    return ((c * 200 // WIDTH + r * 2 + k * 5 + band * 30 + ((c // 64) % 3) * 4) % 256).astype(np.uint8)


def records_of(stream, first_counter=100, skip_at=None):
    stream += bytes((-len(stream)) % PAYLOAD)
    out = bytearray()
    for n in range(len(stream) // PAYLOAD):
        counter = first_counter + n + (1 if skip_at is not None and n >= skip_at else 0)
        out += b"\x1a\xcf" + counter.to_bytes(3, "big") + b"\x00"
        out += stream[n * PAYLOAD:(n + 1) * PAYLOAD]
    return bytes(out)


def write_chunks(folder, vcid, records, numbers=(1, 2, 10)):
    os.makedirs(folder, exist_ok=True)
    count = len(records) // RECORD
    cuts = [0, count // 3, 2 * count // 3, count]
    for i, n in enumerate(numbers):
        piece = records[cuts[i] * RECORD:cuts[i + 1] * RECORD]
        if n == 2:
            piece += b"\x55" * 100  # a short record at a chunk's end is dropped
        with open(os.path.join(folder, "AL_AV2_%d_20070401_%d" % (vcid, n)), "wb") as f:
            f.write(piece)


def frameless(folder, vcid):
    write_chunks(folder, vcid, records_of(bytes(5 * PAYLOAD)), numbers=(1,))


def long_delivery(out_dir, delivery, count):
    for b, vcid in enumerate(VCIDS):
        stream = bytearray()
        for k in range(count):
            stream += frame_layout(jpeg_of(picture(b, k)), 1000, 16 * k)
        write_chunks(os.path.join(delivery, str(vcid)), vcid, records_of(bytes(stream)))
        whole = np.concatenate([picture(b, k) for k in range(count)])
        with open(os.path.join(out_dir, "peer_%d.jpg" % vcid), "wb") as f:
            f.write(jpeg_of(whole))


def main():
    out_dir, scenario = sys.argv[1], sys.argv[2]
    delivery = os.path.join(out_dir, "delivery")
    if scenario == "long":
        long_delivery(out_dir, delivery, int(sys.argv[3]))
        return
    rng = np.random.default_rng(7)
    # Frames of each band: blue and red 0..6, green 1..6 (its first frame is
    # the common start), near infrared 0..5. Blue's frame 2 has 8 rows only:
    # the band keeps those 8 lines.
    frames = {45: range(0, 7), 46: range(1, 7), 47: range(0, 7), 48: range(0, 6)}
    bands = []  # (vcid, lines of the output frames 1..6)
    for b, vcid in enumerate(VCIDS):
        folder = os.path.join(delivery, str(vcid))
        if scenario == "empty" or (scenario == "nored" and vcid == 47):
            frameless(folder, vcid)
            continue
        stream = bytearray(17)
        expected = []
        skip_at = None
        for k in frames[vcid]:
            img = picture(b, k, 8 if (vcid == 45 and k == 2) else 16)
            jpeg = jpeg_of(img)
            if vcid == 46 and k == 3:
                # A frame in the time window whose flags mark it unusable.
                stream += frame_layout(jpeg_of(picture(3, 40)), 1000, 16 * k, flags=2)
                stream += bytes(int(rng.integers(0, 40)))
            start = len(stream)
            stream += frame_layout(jpeg, 1000, 16 * k)
            if vcid == 47 and k == 3:
                # The counter skips inside this frame's coded data.
                skip_at = (start + 1500) // PAYLOAD
                expected.append(np.zeros((16, 7100), np.uint8))
            elif k >= 1:
                expected.append(rearrange(rows_of(jpeg)))
            stream += bytes(int(rng.integers(0, 40)))
        if vcid == 48:
            expected.append(np.zeros((16, 7100), np.uint8))  # no frame for the last pass
        write_chunks(folder, vcid, records_of(bytes(stream), skip_at=skip_at))
        bands.append((vcid, np.concatenate(expected)))
    if scenario == "extra":
        with open(os.path.join(delivery, "45", "README.txt"), "w") as f:
            f.write("not a chunk\n")
    if not bands:
        return
    lines = min(a.shape[0] for _, a in bands)
    with open(os.path.join(out_dir, "expected.img"), "wb") as f:
        for _, a in bands:
            f.write(a[:lines].tobytes())
    names = {45: "01", 46: "02", 47: "03", 48: "04"}
    with open(os.path.join(out_dir, "expected.txt"), "w") as f:
        f.write(",".join(names[v] for v, _ in bands) + "\n%d\n" % lines)


main()
