#!/usr/bin/env python3
"""hot-path.py PROGRAM [TOOL_PREFIX] -- checks that a build of zentril made
with debug information (-g), such as a distribution's, keeps the speed its
code asks for, whatever its compiler chose to inline. The rule is in
docs/ARCHITECTURE.md, "Speed in the code". PROGRAM is built for x86-64 or
aarch64; TOOL_PREFIX is that of the target's objdump and addr2line, such as
"aarch64-linux-gnu-" (none: the machine's own).

1. Every prefetch of the source is in the program: each line of src/ (its
   tests aside) on which a prefetch function (a name that starts with
   "Prefetch") is called, its name followed by "(" outside a "//" comment,
   is on the inline chain of a prefetch instruction. "void Prefetch...("
   declares one and is no call; a call in the body of a one-line definition
   is one. A missing one fails by its file:line.
2. A function marked ZENTRIL_FLATTEN in src/ calls no function defined in a
   header of src/: all it calls from a header is inlined, as the mark asks.
   The mark starts a line, the declaration follows on it or the next ones.
   A call is a call instruction or a tail call (a jump to the start of
   another function); it counts as made by every function on its inline
   chain, so that a flattened function inlined into its caller is checked
   too. A function is defined in the file where the outermost frame of
   most of its instructions' inline chains is. A call fails by the
   function's name and the callee's.

It prints, for the flattened functions and the others that run for every
line or entry (SHOWN), the calls each makes; one of them that is on no
instruction's inline chain is not in the program, and fails. Exits 1 when a
check fails.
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

# By the ELF header's machine: the start of a prefetch's mnemonic, a call's
# and a jump's mnemonics.
TARGETS = {62: ("prefetch", ("call", "callq"), ("jmp", "jmpq")),  # x86-64
           183: ("prf", ("bl",), ("b",))}  # aarch64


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
    """The files of src/ that the program is built from, from the top."""
    for folder, _, files in sorted(os.walk(os.path.join(ROOT, "src"))):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")) and not name.endswith("_test.cpp"):
                yield os.path.relpath(os.path.join(folder, name), ROOT)


def source_code(path):
    """The text of a file of src/, its "//" comments left out."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as text:
        return "".join(line.split("//")[0].rstrip() + "\n" for line in text)


def prefetch_sites():
    """file:line of every call of a prefetch function."""
    return ["%s:%d" % (path, number) for path in source_files()
            for number, code in enumerate(source_code(path).splitlines(), 1)
            if re.search(r"\bPrefetch\w*\(",
                         re.sub(r"\bvoid\s+Prefetch\w*\(", "", code))]


def flattened():
    """The names of the functions marked ZENTRIL_FLATTEN: the mark at the
    start of a line, the declaration on that line or the next ones."""
    code = "".join(source_code(path) for path in source_files())
    return re.findall(
        r"^[ \t]*ZENTRIL_FLATTEN\s+(?:[\w:<>*&,]+\s+)*?([\w:]+)\(", code, re.M)


def machine(program):
    """The prefetch, call and jump mnemonics of the program's processor."""
    with open(program, "rb") as binary:
        header = binary.read(20)
    number = int.from_bytes(header[18:20], "little")
    if header[:4] != b"\x7fELF" or number not in TARGETS:
        sys.exit("%s: not an x86-64 or aarch64 ELF program" % program)
    return TARGETS[number]


def disassembly(program, tools):
    """(address, mnemonic, target, function) of each instruction: the target
    is the name objdump gives the address it goes to, if any."""
    out = subprocess.run(
        [tools + "objdump", "-d", "-C", "--no-show-raw-insn", program],
        check=True, capture_output=True, text=True).stdout
    rows, function = [], None
    for line in out.splitlines():
        start = re.match(r"[0-9a-f]+ <(.*)>:$", line)
        if start:
            function = start.group(1)
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            target = re.search(r"[0-9a-f]+ <(.*)>\s*$", m.group(3))
            rows.append((m.group(1), m.group(2), target and target.group(1),
                         function))
    return rows


def tree_place(place, files):
    """file:line with the path from the top of the tree of the file of src/
    that addr2line's path names, by its path below src/ (a source includes
    "mapfile/..." and "resort/..."). The path may be absolute, under any
    folder; relative after the build folder's, as -ffile-prefix-map makes
    it; or through the build folder's link to src/mapfile."""
    place = re.sub(r" \(discriminator \d+\)$", "", place)
    path, _, line = place.rpartition(":")
    path = "/" + os.path.normpath(path)
    for name in files:
        if path.endswith("/" + os.path.relpath(name, "src")):
            return "%s:%s" % (name, line)
    return place


def inline_chains(program, tools, addresses):
    """For each address, its inline chain: (function, file:line), innermost
    first; the file's path from the top of the tree where it is in src/."""
    out = subprocess.run(
        [tools + "addr2line", "-a", "-i", "-f", "-C", "-e", program],
        input="\n".join(addresses), check=True, capture_output=True,
        text=True).stdout.splitlines()
    files = list(source_files())
    chains, current, i = {}, None, 0
    while i < len(out):
        if out[i].startswith("0x"):
            current = chains.setdefault(format(int(out[i], 16), "x"), [])
            i += 1
            continue
        current.append((short_name(out[i]), tree_place(out[i + 1], files)))
        i += 2
    return chains


def calls_made(rows, call_ops, jump_ops):
    """(address, callee) of each call and tail call: a jump to a function's
    start, not to its own (its cold part's)."""
    def tail_call(op, target, function):
        whole = target.replace(" [clone .cold]", "")
        return (op in jump_ops and "+0x" not in target
                and whole != function.replace(" [clone .cold]", ""))
    return [(a, target) for a, op, target, function in rows
            if target and (op in call_ops or tail_call(op, target, function))]


def definitions(rows, chains):
    """The file each function of the program is defined in: where the
    outermost frame of most of its instructions is; not that of its first
    instruction, to which GCC may give a caller's line."""
    files = collections.defaultdict(collections.Counter)
    for address, _, _, function in rows:
        if chains.get(address):
            files[function][chains[address][-1][1].rpartition(":")[0]] += 1
    return {f: c.most_common(1)[0][0] for f, c in files.items()}


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = sys.argv[1]
    tools = sys.argv[2] if len(sys.argv) == 3 else ""
    prefetch_op, call_ops, jump_ops = machine(program)
    rows = disassembly(program, tools)
    prefetches = [a for a, op, _, _ in rows if op.startswith(prefetch_op)]
    calls = calls_made(rows, call_ops, jump_ops)
    chains = inline_chains(program, tools, [row[0] for row in rows])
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
    defined = definitions(rows, chains)
    made = collections.defaultdict(collections.Counter)
    for address, name in calls:
        callee = short_name(name)
        defined_in = defined.get(name, "??")
        for function in {f for f, _ in chains[address]} & set(flat + SHOWN):
            made[function][callee] += 1
            if function in flat and re.match(r"src/.*\.h$", defined_in):
                print("FAIL: %s is flattened but calls %s (%s)"
                      % (function, callee, defined_in))
                failed = True
    present = {f for chain in chains.values() for f, _ in chain}
    for function in flat + SHOWN:
        listed = ", ".join("%s %d" % c for c in sorted(made[function].items()))
        print("%s%s calls: %s" % (function, " (flattened)" * (function in flat),
                                 listed or "nothing"))
        if function not in present:
            print("FAIL: %s is not in the program" % function)
            failed = True
    if not flat:
        print("FAIL: no function of src/ is marked ZENTRIL_FLATTEN")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
