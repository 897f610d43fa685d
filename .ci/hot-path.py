#!/usr/bin/env python3
"""hot-path.py PROGRAM -- checks that an x86-64 build of zentril made with
debug information (-g) keeps the speed its code asks for, whatever the
compiler chose to inline. The rule is in docs/ARCHITECTURE.md, "Speed in the
code"; the lists below are the one statement of what it covers.

1. Every prefetch of the source is in the program: each line of src/ that
   calls a prefetch function (a name that starts with "Prefetch") is on the
   inline chain of a prefetch instruction. A missing one fails by its
   file:line.
2. The functions that run for every line or entry (PER_LINE) call none of
   the helpers that must be inline (INLINE), wherever the compiler put them:
   a call counts as made by every function on its inline chain. A call fails
   by the function's name and the helper's.

It prints the calls each function of PER_LINE makes, the allowed ones too,
and exits 1 when a check fails.
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The functions that run for every line of the map or entry of the section,
# wherever the compiler put them. ZENTRIL_FLATTEN marks those that need it.
PER_LINE = [
    "Pass",                       # run.cpp: the pass over the map
    "UnloadArray",                # publics_filter.cpp: the section written
    "ArrayLoop",                  # publics_filter.cpp: one entry written
    "RunMerge::Next",             # run_merge.h: the merge's steps
    "RunMerge::Play",
    "RunMerge::StretchEnd",
    "ResultWriter::WriteApart",   # result_writer.cpp: a line out of sequence
    "ResultWriter::AddMapLines",
    "KeyBlock::SortKeys",         # key_block.cpp: a block's radix sort
]

# The helpers that those functions must not call: the read of a line, the
# filter's step, the entry array's add, the key read, the merge's reads and
# matches, the prefetches, the copy of a line into the result, the radix
# counts. An overloaded name is given with its parameters.
INLINE = [
    "ReadLineAt", "UsualLineLength", "LineReader::ReadLine", "ReadPassLine",
    "LineEndFinder::Ahead", "LineEndFinder::AnyIn", "MapFault",
    "PublicsFilter::Step", "IsHeading", "IsEntry",
    "EntryArray::Add", "EntryArray::Join", "EntryArray::TailKey",
    "EntryArray::GrowIfFull", "HoldArray::ReadKey", "LookupReader::ReadKeyAt",
    "LineKey::From", "RunMerge::Read", "RunMerge::Replay",
    "RunMerge::Precedes", "HoldArray::PrefetchLine", "LookupReader::Prefetch",
    "Prefetch", "LookupReader::ReadAt",
    "ResultWriter::WriteLine(LineBuffer const&)",
    "ResultWriter::CopyFromMap", "ResultWriter::AppendToBuffer",
    "CountDigits", "Digit",
]


def short_name(name, parameters=False):
    """A demangled name without namespace, clone suffix or, unless asked
    for, parameters."""
    name = re.sub(r" \[clone [^]]*\]", "", name)
    depth, cut = 0, len(name)
    for i, ch in enumerate(name):  # the parameter list: the first '(' at depth 0
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0 and not name.startswith("(anonymous", i):
            cut = i
            break
    if not parameters:
        name = name[:cut]
    for prefix in ("zentril::", "(anonymous namespace)::"):
        name = name.replace(prefix, "")
    return name


def disassembly(program):
    """(address, mnemonic, target or None) of every instruction."""
    out = subprocess.run(
        ["objdump", "-d", "-C", "--no-show-raw-insn", program],
        check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if not m:
            continue
        target = re.search(r"<(.*)>\s*$", m.group(3))
        rows.append((m.group(1), m.group(2), target.group(1) if target else None))
    return rows


def inline_chains(program, addresses):
    """For each address, its inline chain: (function, file:line), innermost
    first."""
    if not addresses:
        return {}
    out = subprocess.run(
        ["addr2line", "-a", "-i", "-f", "-C", "-e", program],
        input="\n".join(addresses), check=True, capture_output=True,
        text=True).stdout.splitlines()
    chains, current = {}, None
    i = 0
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


def prefetch_sites():
    """file:line of every call of a prefetch function in src/."""
    sites = []
    src = os.path.join(ROOT, "src")
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith("_test.cpp") or not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    code = line.split("//")[0]
                    if re.search(r"\bPrefetch\w*\(", code) and \
                            not re.search(r"\bvoid\s+Prefetch\w*\(", code):
                        sites.append("%s:%d" % (os.path.relpath(path, ROOT), number))
    return sites


def source_has(name):
    """Whether a file of src/ names `name`."""
    return subprocess.run(
        ["git", "-C", ROOT, "grep", "-q", "-w", name, "--", "src"]).returncode == 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    rows = disassembly(program)
    prefetches = [a for a, op, _ in rows if op.startswith("prefetch")]
    calls = [(a, t) for a, op, t in rows if op.startswith("call") and t]
    chains = inline_chains(program, prefetches + [a for a, _ in calls])
    failed = False

    reached = {place for a in prefetches for _, place in chains[a]}
    sites = prefetch_sites()
    print("prefetch instructions: %d, for %d places in the source"
          % (len(prefetches), len(sites)))
    for site in sites:
        if site not in reached:
            print("FAIL: no prefetch for %s" % site)
            failed = True

    for name in PER_LINE + INLINE:
        if not source_has(name.split("(")[0].split("::")[-1]):
            print("FAIL: %s is named here but not in src/" % name)
            failed = True
    made = collections.defaultdict(collections.Counter)
    inline = set(INLINE)
    for address, target in calls:
        callee = short_name(target)
        overload = short_name(target, parameters=True)
        for function in {f for f, _ in chains[address]} & set(PER_LINE):
            made[function][callee] += 1
            if callee in inline or overload in inline:
                print("FAIL: %s calls %s, which must be inline" % (function, callee))
                failed = True
    for function in PER_LINE:
        listed = ", ".join("%s %d" % c for c in sorted(made[function].items()))
        print("%s calls: %s" % (function, listed or "none"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
