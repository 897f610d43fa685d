#!/usr/bin/env python3
"""hot-path.py PROGRAM -- checks that an x86-64 build of zentril made with
debug information (-g), such as a distribution's, keeps the speed its code
asks for, whatever its compiler chose to inline. The rule is in
docs/ARCHITECTURE.md, "Speed in the code".

1. Every prefetch of the source is in the program: each line of src/ that
   calls a prefetch function (a name that starts with "Prefetch") is on the
   inline chain of a prefetch instruction. A missing one fails by its
   file:line.
2. A function marked ZENTRIL_FLATTEN in src/ calls no function defined in a
   header of src/: all it calls from a header is inlined, as the mark asks.
   A call counts as made by every function on its inline chain, so that a
   flattened function inlined into its caller is checked too. A call fails
   by the function's name and the callee's.

It prints, for the flattened functions and the others that run for every
line or entry (SHOWN), the calls each makes; exits 1 when a check fails.
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The other functions that run for every line or entry, left to the
# compiler: their calls are shown, not checked.
SHOWN = ["UnloadArray", "SequenceMerge::Next", "SequenceMerge::Play",
         "SequenceMerge::StretchEnd", "ResultWriter::AddMapLines",
         "KeyBlock::SortKeys"]


def short_name(name):
    """A demangled name without namespace, parameters or clone suffix."""
    name = re.sub(r" \[clone [^]]*\]", "", name)
    depth = 0
    for i, ch in enumerate(name):  # the parameters: the first '(' at depth 0
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0 and not name.startswith("(anonymous", i):
            name = name[:i]
            break
    for prefix in ("zentril::", "(anonymous namespace)::"):
        name = name.replace(prefix, "")
    return name


def source_files():
    """The files of src/ that the program is built from."""
    for folder, _, files in sorted(os.walk(os.path.join(ROOT, "src"))):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")) and not name.endswith("_test.cpp"):
                yield os.path.join(folder, name)


def source_lines():
    """(path from the top, line number, code without its comment)."""
    for path in source_files():
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                yield os.path.relpath(path, ROOT), number, line.split("//")[0]


def prefetch_sites():
    """file:line of every call of a prefetch function."""
    return ["%s:%d" % (path, number) for path, number, code in source_lines()
            if re.search(r"\bPrefetch\w*\(", code)
            and not re.search(r"\bvoid\s+Prefetch\w*\(", code)]


def flattened():
    """The names of the functions marked ZENTRIL_FLATTEN."""
    return [m.group(1) for _, _, code in source_lines()
            for m in [re.search(r"^ZENTRIL_FLATTEN\s+[\w:<>*&]+\s+([\w:]+)\(",
                                code)] if m]


def disassembly(program):
    """(address, mnemonic, target address, target name) of each instruction."""
    out = subprocess.run(
        ["objdump", "-d", "-C", "--no-show-raw-insn", program],
        check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            target = re.search(r"([0-9a-f]+) <(.*)>\s*$", m.group(3))
            rows.append((m.group(1), m.group(2), target and target.group(1),
                         target and target.group(2)))
    return rows


def inline_chains(program, addresses):
    """For each address, its inline chain: (function, file:line), innermost
    first; the file's path from the top of the tree where it is in src/."""
    out = subprocess.run(
        ["addr2line", "-a", "-i", "-f", "-C", "-e", program],
        input="\n".join(addresses), check=True, capture_output=True,
        text=True).stdout.splitlines()
    chains, current, i = {}, None, 0
    while i < len(out):
        if out[i].startswith("0x"):
            current = chains.setdefault(format(int(out[i], 16), "x"), [])
            i += 1
            continue
        place = re.sub(r"^.*?/(src/)", r"\1", out[i + 1])
        place = re.sub(r" \(discriminator \d+\)$", "", place)
        current.append((short_name(out[i]), place))
        i += 2
    return chains


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    rows = disassembly(program)
    prefetches = [a for a, op, _, _ in rows if op.startswith("prefetch")]
    calls = [(a, t, name) for a, op, t, name in rows
             if op.startswith("call") and t]
    chains = inline_chains(
        program, prefetches + [a for a, _, _ in calls] +
        sorted({t for _, t, _ in calls}))
    failed = False

    reached = {place for a in prefetches for _, place in chains[a]}
    sites = prefetch_sites()
    print("prefetch instructions: %d, for %d places in the source"
          % (len(prefetches), len(sites)))
    for site in sites:
        if site not in reached:
            print("FAIL: no prefetch for %s" % site)
            failed = True

    flat = flattened()
    made = collections.defaultdict(collections.Counter)
    for address, target, name in calls:
        callee = short_name(name)
        # Where the callee's first instruction is: its definition.
        defined_in = chains[target][0][1] if chains[target] else "??"
        for function in {f for f, _ in chains[address]} & set(flat + SHOWN):
            made[function][callee] += 1
            if function in flat and re.match(r"src/.*\.h:", defined_in):
                print("FAIL: %s is flattened but calls %s (%s)"
                      % (function, callee, defined_in))
                failed = True
    for function in flat + SHOWN:
        listed = ", ".join("%s %d" % c for c in sorted(made[function].items()))
        print("%s%s calls: %s" % (function, " (flattened)" * (function in flat),
                                 listed or "nothing"))
    if not flat:
        print("FAIL: no function of src/ is marked ZENTRIL_FLATTEN")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
