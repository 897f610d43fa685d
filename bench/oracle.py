#!/usr/bin/env python3
"""oracle.py MAP OUT -- zentril's output, written straight from the rules,
used to check reference.sh (see check.sh)."""
import sys

HEAD = b"  Address         Publics by Value"


def transform(data):
    text = data.split(b"\x1a", 1)[0].replace(b"\r", b"")
    lines = text.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    out = []
    i = 0
    while i < len(lines) and lines[i] != HEAD:
        i += 1
    out += lines[:i + 2]
    j = i + 2
    while j < len(lines) and len(lines[j]) >= 3:
        j += 1
    out += sorted(lines[i + 2:j], key=lambda line: line[:11])   # stable
    out += lines[j:]
    return b"".join(line + b"\r\n" for line in out)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        result = transform(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(result)
