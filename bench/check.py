#!/usr/bin/env python3
"""check.py -- checks the benchmark's own tools before it trusts them.

usage: python3 bench/check.py [-q] [ZENTRIL KEY_SORT]
       (exit status 0 when all checks pass)

bench/run.py runs it before timing anything. The benchmark takes a zentril
result as right when it is byte-identical to what reference.sh writes, so
reference.sh is checked here against cases written by hand and against
transform() below, a second statement of the rules in a few lines of
Python, on generated maps of every order. genmap.py is checked to make the
maps it says it makes. Given the programs, it runs zentril on the cases
written by hand, and the key sort (bench/key_sort.cpp) on those of its
kind. -q prints only the checks that fail.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
H = b"  Address         Publics by Value"
fails = []
quiet = "-q" in sys.argv[1:]


def check(what, ok):
    if not ok or not quiet:
        print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        fails.append(what)


def transform(data):
    """zentril's result for the map bytes `data`, straight from the rules:
    CR dropped, the text ends at 0x1A, the lines of the section after the
    heading and the line below it, up to a line that takes fewer than 4
    characters with its LF, stably sorted on their first 11 bytes, every
    line ended by CR LF."""
    text = data.split(b"\x1a", 1)[0].replace(b"\r", b"")
    lines = text.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    ended = text.count(b"\n")   # lines[ended:], if any, has no LF
    i = 0
    while i < len(lines) and lines[i] != H:
        i += 1
    j = i + 2
    while j < len(lines) and len(lines[j]) + (j < ended) >= 4:
        j += 1
    out = lines[:i + 2]
    out += sorted(lines[i + 2:j], key=lambda line: line[:11])   # stable
    out += lines[j:]
    return b"".join(line + b"\r\n" for line in out)


def reference(data, tmp):
    src, dst = os.path.join(tmp, "in.map"), os.path.join(tmp, "ref.out")
    with open(src, "wb") as f:
        f.write(data)
    subprocess.run(["sh", os.path.join(HERE, "reference.sh"), src, dst],
                   check=True)
    with open(dst, "rb") as f:
        return f.read()


def run(program, data, tmp):
    """The program's exit status and ____wrk.map, run on `data` as x.map."""
    work = os.path.join(tmp, "run")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "x.map"), "wb") as f:
        f.write(data)
    out = os.path.join(work, "____wrk.map")
    if os.path.exists(out):
        os.remove(out)
    status = subprocess.run([program, "x.map"], cwd=work,
                            stdout=subprocess.DEVNULL).returncode
    if not os.path.exists(out):
        return status, None
    with open(out, "rb") as f:
        return status, f.read()


def key_sorts_kind(data):
    """A map the key sort handles: CR LF lines, the last perhaps without,
    no other CR or LF, no 0x1A."""
    rest = data.replace(b"\r\n", b"")
    return b"\r" not in rest and b"\n" not in rest and b"\x1a" not in data


def genmap(tmp, *args):
    path = os.path.join(tmp, "gen.map")
    subprocess.run([sys.executable, os.path.join(HERE, "genmap.py"),
                    *map(str, args), path], check=True)
    with open(path, "rb") as f:
        return f.read()


def section(data):
    lines = data.split(b"\r\n")
    i = lines.index(H) + 2
    j = lines.index(b"", i)
    return lines[i:j]


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


# (name, input, expected output); expected written by hand from the rules.
CASES = [
    ("section sorted on 11 bytes, stable, short lines, ends at <3 chars",
     crlf(b"top", H, b"keep me", b" 0002:0000 b", b" 0001:0000 zz",
          b" 0001:0000 aa", b"abc", b" 0001:0000", b"xy",
          b" 0000:0000 after", H, b"x", b" 0000 z", b""),
     crlf(b"top", H, b"keep me", b" 0001:0000", b" 0001:0000 zz",
          b" 0001:0000 aa", b" 0002:0000 b", b"abc", b"xy",
          b" 0000:0000 after", H, b"x", b" 0000 z", b"")),
    ("CR dropped anywhere, LF-only input, a last line of 3 with no LF",
     b"a\rb\n" + H + b"\r\n\r\n 9\rx\n 1y\r\r\n 5z",
     crlf(b"ab", H, b"", b" 1y", b" 9x", b" 5z")),
    ("0x1A ends the text",
     crlf(H, b"", b" 2 x") + b" 1 y\x1a 0 z\r\n",
     crlf(H, b"", b" 1 y", b" 2 x")),
    ("0x1A right after a line end", crlf(b"a", b"b") + b"\x1ac\r\n",
     crlf(b"a", b"b")),
    ("no heading: plain copy", b"q\n\n 2 a\n 1 b\n", crlf(b"q", b"", b" 2 a", b" 1 b")),
    ("heading is the last line", b"x\n" + H, crlf(b"x", H)),
    ("a last line with no LF needs 4 characters in the section",
     crlf(H, b"", b"bbbb", b"aaaa") + b"aaa",
     crlf(H, b"", b"aaaa", b"bbbb", b"aaa")),
    ("a line cut off by 0x1A has no LF", crlf(H, b"", b"bbbb", b"aaaa")
     + b"aaa\x1a\r\n",
     crlf(H, b"", b"aaaa", b"bbbb", b"aaa")),
    ("a last line of 4 characters with no LF is sorted",
     crlf(H, b"", b"bbbb", b"aaaa") + b"aaab",
     crlf(H, b"", b"aaaa", b"aaab", b"bbbb")),
    ("CR bytes after the last LF make no line", crlf(b"a") + b"\r\r",
     crlf(b"a")),
    ("heading with other spacing is not the heading",
     crlf(b"  Address        Publics by Value", b"", b" 2 a", b" 1 b"),
     crlf(b"  Address        Publics by Value", b"", b" 2 a", b" 1 b")),
    ("bytes >= 0x80 sort after ASCII",
     crlf(H, b"", b"\xe9bc", b"zbc", b"Abc"),
     crlf(H, b"", b"Abc", b"zbc", b"\xe9bc")),
    ("empty file", b"", b""),
]


def main():
    programs = [os.path.abspath(arg) for arg in sys.argv[1:] if arg != "-q"]
    if len(programs) not in (0, 2):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        for name, data, want in CASES:
            check("transform: " + name, transform(data) == want)
            check("reference: " + name, reference(data, tmp) == want)
            if programs:
                zentril, key_sort = programs
                check("zentril: " + name, run(zentril, data, tmp) == (1, want))
            if programs and key_sorts_kind(data):
                check("key sort: " + name,
                      run(key_sort, data, tmp) == (1, want))

        for order in ("sorted", "nearly", "reversed", "random"):
            for n, scale in ((3000, 1), (40000, 4)):
                data = genmap(tmp, "-n", n, "--order", order,
                              "--name-scale", scale, "--seed", 7)
                check("reference == transform: %s n=%d x%d"
                      % (order, n, scale),
                      reference(data, tmp) == transform(data))

        # generator properties
        n = 20000
        srt = section(genmap(tmp, "-n", n, "--order", "sorted"))
        rev = section(genmap(tmp, "-n", n, "--order", "reversed"))
        nearly = section(genmap(tmp, "-n", n, "--order", "nearly"))
        rnd = genmap(tmp, "-n", n, "--order", "random", "--seed", 5)
        keys = [line[:11] for line in srt]
        check("genmap: n lines, sorted keys, 0.5-4% shared keys",
              len(srt) == n and keys == sorted(keys)
              and 0.005 * n < n - len(set(keys)) < 0.04 * n)
        check("genmap: several segments", len({k[:5] for k in keys}) >= 3)
        check("genmap: reversed is sorted reversed", rev == srt[::-1])
        check("genmap: nearly is a 1% displacement of sorted",
              sorted(nearly) == sorted(srt) and
              0.005 * n < sum(a[:11] > b[:11] for a, b in
                              zip(nearly, nearly[1:])) < 0.03 * n)
        check("genmap: same seed, same bytes",
              rnd == genmap(tmp, "-n", n, "--order", "random", "--seed", 5))
        big = genmap(tmp, "-n", 2000, "--name-scale", 9)
        lines = big.split(b"\r\n")
        check("genmap: CR LF only, lines <= 197, names 5..180",
              b"\r" not in big.replace(b"\r\n", b"") and
              b"\n" not in big.replace(b"\r\n", b"") and
              max(map(len, lines)) == 197 and
              min(len(x) - 17 for x in section(big)) >= 5)
    if fails or not quiet:
        print("%d failed" % len(fails) if fails else "all passed")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
