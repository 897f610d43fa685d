#!/usr/bin/env python3
"""Counts the instructions a build of zentril runs on a map under qemu-user.

    bench/guest_instructions.py MAP PROGRAM [BASELINE] [--max-ratio R]

The count is the guest's, so it is the same on every run, busy host or
not, where a time is not (with one qemu: its default CPU, `max`, decides
what the program's processor checks find): qemu logs each block it translates
(in_asm) and each block it runs (exec; nochain, so that none runs unlogged),
and the count is the sum, over the blocks run, of each one's instructions.
The log, gigabytes on a large map, goes through a pipe, never to a file.
The emulator is qemu-ARCH for the machine in the program's ELF header. A
copy of each program runs in a temporary folder on a copy of the map, as
its result (____wrk.map) is written into the current folder, with an empty
environment, and must end with status 1 (success): so that the count is
the program's and the map's alone, whatever their paths and the caller's
environment. Given BASELINE too, it prints PROGRAM's count over BASELINE's;
with --max-ratio, exits with status 1 when that ratio is above R.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

# ELF e_machine to qemu-user's name for it.
EMULATORS = {3: "i386", 22: "s390x", 62: "x86_64", 183: "aarch64"}

# "Trace 0: HOST [CS_BASE/PC/FLAGS/CFLAGS] SYMBOL": a block run.
TRACE = re.compile(rb"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/", re.M)
# "IN: SYMBOL", then a line "0xADDRESS:  ..." an instruction, until a blank
# line: a block translated.
TRANSLATED = re.compile(rb"^IN:[^\n]*\n((?:0x[^\n]*\n)*)\n", re.M)
# qemu-x86_64 puts the bytes of a long instruction past the eighth on a line
# of their own, with an address but no instruction.
MORE_BYTES = re.compile(rb"^0x[0-9a-f]+:(?:[ \t]+[0-9a-f]{2})+[ \t]*$", re.M)


def emulator(program):
    with open(program, "rb") as f:
        header = f.read(20)
    if len(header) < 20 or header[:4] != b"\x7fELF":
        sys.exit(f"{program}: not an ELF program")
    order = "big" if header[5] == 2 else "little"
    machine = int.from_bytes(header[18:20], order)
    if machine not in EMULATORS:
        sys.exit(f"{program}: no qemu-user known for ELF machine {machine}")
    qemu = shutil.which("qemu-" + EMULATORS[machine])
    if qemu is None:
        sys.exit(f"{program}: qemu-{EMULATORS[machine]} not found")
    return qemu


class Counter:
    """The sum of the instructions of the blocks run, fed the log in pieces."""

    def __init__(self):
        self.size = {}  # a block's start to its instructions, as translated
        self.runs = collections.Counter()  # runs since that translation
        self.total = 0
        self.rest = b"\n"

    def feed(self, data):
        data = self.rest + data
        # Up to the last whole line, and never into an unfinished block.
        cut = data.rfind(b"\n") + 1
        last = data.rfind(b"\nIN:")
        if last >= 0 and data.find(b"\n\n", last + 1) < 0:
            cut = last + 1
        self.rest = data[cut:]
        at = 0
        for block in TRANSLATED.finditer(data, 0, cut):
            self.runs.update(TRACE.findall(data, at, block.start()))
            at = block.end()
            lines = block.group(1)
            pc = b"%016x" % int(lines[2:lines.index(b":")], 16)
            # A block translated again may differ: its earlier runs are
            # counted with the instructions they ran.
            self.total += self.runs.pop(pc, 0) * self.size.get(pc, 0)
            self.size[pc] = lines.count(b"\n") - len(MORE_BYTES.findall(lines))
        self.runs.update(TRACE.findall(data, at, cut))

    def result(self):
        if self.rest.strip():
            sys.exit("the log ended inside a line or a block")
        for pc, runs in self.runs.items():
            if pc not in self.size:
                sys.exit(f"a block at 0x{pc.decode()} ran, never translated")
            self.total += runs * self.size[pc]
        return self.total


def count(program, map_path, cpu):
    qemu = emulator(program)
    with tempfile.TemporaryDirectory(prefix="guest-instructions-") as folder:
        # Under names of their own, as the program's start-up reads its path
        # and the console shows the map's.
        shutil.copyfile(program, os.path.join(folder, "zentril"))
        os.chmod(os.path.join(folder, "zentril"), 0o755)
        shutil.copyfile(map_path, os.path.join(folder, "in.map"))
        read_end, write_end = os.pipe()
        command = [qemu] + (["-cpu", cpu] if cpu else []) + [
            "-d", "in_asm,exec,nochain", "-D", f"/dev/fd/{write_end}",
            "./zentril", "in.map"]
        # An empty environment: the start-up's work grows with its size.
        run = subprocess.Popen(command, cwd=folder, pass_fds=(write_end,),
                               env={}, stdout=subprocess.DEVNULL)
        os.close(write_end)
        counter = Counter()
        with os.fdopen(read_end, "rb", buffering=0) as log:
            while data := log.read(1 << 22):
                counter.feed(data)
        if run.wait() != 1:
            sys.exit(f"{' '.join(command)}: exit status {run.returncode}, not 1")
        return counter.result()


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("map", help="the map")
    parser.add_argument("program", help="the build's zentril")
    parser.add_argument("baseline", nargs="?", help="another build's zentril")
    parser.add_argument("--cpu", help="qemu's -cpu (default: its own)")
    parser.add_argument("--max-ratio", type=float,
                        help="fail above this PROGRAM/BASELINE ratio")
    args = parser.parse_args()
    if args.max_ratio is not None and args.baseline is None:
        parser.error("--max-ratio needs a BASELINE")
    counts = []
    for program in filter(None, [args.program, args.baseline]):
        counts.append(count(program, args.map, args.cpu))
        print(f"{program}: {counts[-1]:,} guest instructions on {args.map}",
              flush=True)
    if args.baseline is None:
        return 0
    ratio = counts[0] / counts[1]
    print(f"ratio {ratio:.3f} ({args.program} / {args.baseline})")
    if args.max_ratio is not None and ratio > args.max_ratio:
        print(f"the ratio is above {args.max_ratio}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
