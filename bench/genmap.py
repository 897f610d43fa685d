#!/usr/bin/env python3
"""Write a synthetic DOS linker map (CR LF) for benchmarking zentril.

usage: genmap.py [-n N] [--order ORDER] [--name-scale K] [--seed S] OUT

ORDER: sorted, nearly, reversed, random, or one of the shapes that are hard
on a merge: sawtooth (100 rising teeth, each over the whole key range),
organ (rising, then falling), runs31, runs32, runs33 (sorted sequences of
31, 32 or 33 lines, in random order; the names keep an older word), equal
(every key the same), interleaved (the lower and the upper half of the keys,
one line of each in turn), streams16 (sixteen rising streams of distinct
keys, one line of each in turn), cycle16 (sixteen distinct keys, rising from
the first to the last over and over).
"""
import argparse
import itertools
import random

MAX_LINE = 197          # characters before the CR LF
GAP = "       "         # between " SSSS:OOOO" and the name
B62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
HEX4 = ["%04X" % i for i in range(0x10000)]


def make_keys(n, rng):
    """n ascending keys " SSSS:OOOO"; about 1 in 50 keys is used twice."""
    r = rng.random
    keys, segs = [], []
    seg = 0x0100
    step = max(0x11, min(0x400, 0xE000 * 20000 // max(n, 1)))
    while len(keys) < n:
        seg += 0x10 + int(r() * step)
        count = min(2000 + int(r() * 38000), 1 + int(n * (0.1 + 0.3 * r())))
        gap = max(1, 2 * 0xFFF0 // count - 1)
        offs = itertools.accumulate(
            [1 + int(r() * gap) for _ in range(count)], initial=int(r() * 16))
        segs.append(HEX4[seg])
        head = " " + HEX4[seg] + ":"
        for off in itertools.takewhile(lambda o: o <= 0xFFFF, offs):
            keys.append(head + HEX4[off])
            if r() < 0.02:
                keys.append(head + HEX4[off])
    return keys[:n], segs


def rand_ints(rng, n, bits):
    """n deterministic random ints below 2**bits (bits <= 30)."""
    words = memoryview(rng.randbytes(4 * n)).cast("I")
    return [w >> (32 - bits) for w in words]


def make_names(n, scale, rng):
    """n distinct names in ascending order: '_' + increasing 4-char
    base-62 prefix + random tail."""
    pool = "".join(rng.choices(B62 + "_", k=1 << 16))
    pool += pool[:MAX_LINE]
    pair = [a + b for a in B62 for b in B62]
    stride = max(1, 62 ** 4 // max(n, 1))
    cap = MAX_LINE - 10 - len(GAP)
    tab = [min(cap, (5 + x) * scale) - 5 for x in range(36)]
    tails = [tab[x % 36] for x in rand_ints(rng, n, 16)]
    starts = rand_ints(rng, n, 16)
    vals = [i * stride + x % stride
            for i, x in enumerate(rand_ints(rng, n, 30))]
    return ["_" + pair[v // 3844] + pair[v % 3844] + pool[s:s + t]
            for v, s, t in zip(vals, starts, tails)]


def shuffled(items, rng):
    weights = rand_ints(rng, len(items), 30)
    return [items[i] for i in sorted(range(len(items)), key=weights.__getitem__)]


def nearly(lines, rng):
    """Move 1% of the lines far away, to random other places."""
    n = len(lines)
    moved = set(rng.sample(range(n), max(1, n // 100)))
    kept = n - len(moved)
    dest = {}
    for i in sorted(moved):
        pos = (i + n // 4 + int(rng.random() * (n // 2))) % (kept + 1)
        dest.setdefault(pos, []).append(lines[i])
    out = []
    rest = [line for i, line in enumerate(lines) if i not in moved]
    for pos, line in enumerate(rest + [None]):
        if pos in dest:
            out.extend(dest[pos])
        if line is not None:
            out.append(line)
    return out


def shaped(lines, order, rng):
    """The sorted lines in one of the hard shapes."""
    n = len(lines)
    if order == "sawtooth":
        teeth = 100
        return [lines[i] for t in range(teeth) for i in range(t, n, teeth)]
    if order == "organ":
        return lines[0::2] + lines[1::2][::-1]
    if order.startswith("runs"):
        k = int(order[4:])
        chunks = [lines[i:i + k] for i in range(0, n, k)]
        return [line for chunk in shuffled(chunks, rng) for line in chunk]
    if order == "equal":
        return [lines[0][:10] + line[10:] for line in lines]
    if order == "interleaved":
        half = (n + 1) // 2
        low, high = lines[:half], lines[half:]
        return [x for pair in itertools.zip_longest(low, high) for x in pair
                if x is not None]
    if order == "streams16":
        lines = distinct_keys(lines)
        streams = [lines[n * s // 16:n * (s + 1) // 16] for s in range(16)]
        return [x for turn in itertools.zip_longest(*streams) for x in turn
                if x is not None]
    if order == "cycle16":
        keys = [line[:10] for line in distinct_keys(lines[:16])]
        return [keys[i % 16] + line[10:] for i, line in enumerate(lines)]
    raise ValueError(order)


def distinct_keys(lines):
    """The lines with keys " SSSS:OOOO" that rise and are all distinct."""
    return [" %04X:%04X" % (0x1000 + i // 0x10000, i % 0x10000) + line[10:]
            for i, line in enumerate(lines)]


SHAPES = ("sawtooth", "organ", "runs31", "runs32", "runs33", "equal",
          "interleaved", "streams16", "cycle16")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-n", type=int, default=10000)
    ap.add_argument("--order", default="random",
                    choices=["sorted", "nearly", "reversed", "random", *SHAPES])
    ap.add_argument("--name-scale", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("out")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    n = a.n

    keys, segs = make_keys(n, rng)
    names = make_names(n, a.name_scale, rng)
    perm = shuffled(list(range(n)), rng)     # name i gets key perm[i]
    by_name = [keys[j] + GAP + s for j, s in zip(perm, names)]
    by_value = [by_name[i] for i in sorted(range(n), key=perm.__getitem__)]
    if a.order == "reversed":
        by_value.reverse()
    elif a.order == "random":
        by_value = shuffled(by_value, rng)
    elif a.order == "nearly" and n > 1:
        by_value = nearly(by_value, rng)
    elif a.order in SHAPES:
        by_value = shaped(by_value, a.order, rng)

    head = ["", " Start  Stop   Length Name               Class", ""]
    head += [" %s0H %s0H %05XH CODE_%s           CODE"
             % (s, s, rng.randrange(1, 0xFFFFF), s) for s in segs or ["0100"]]
    head += ["", "Origin   Group", " %s:0   DGROUP" % (segs or ["0100"])[-1], ""]

    lines = head + ["  Address         Publics by Name", ""] + by_name
    lines += ["", "  Address         Publics by Value", ""] + by_value
    lines += ["", "Program entry point at %s:0000" % (segs or ["0100"])[0], ""]
    with open(a.out, "wb") as f:
        step = 1 << 16
        for i in range(0, len(lines), step):
            f.write(("\r\n".join(lines[i:i + step]) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
