#!/usr/bin/env python3
"""run.py -- time zentril against `cat`, two peer programs and the sort
pipeline (reference.sh), or two builds of zentril against each other.

usage: run.py [--zentril BIN] [--baseline BIN | --baseline-commit REV]
              [--build LABEL=BIN ...]
              [--sizes "100000 1000000"] [--runs 5] [--mem-size N]
              [--no-pipeline | --builds-only] [--table FILE]
              [--plot FILE | --no-plot] [--keep]

The binary timed is --zentril, else $ZENTRIL, else a Release build of this
tree made in build-release. --baseline BIN adds an older build: both are
timed in turn in the same run on the same maps, and the tables show them
side by side (medians, new/old, peak anonymous memory and peak RSS).
--baseline-commit REV builds the baseline from a git commit first (the
commit's files from `git archive`, the same Release flags, in the
temporary folder). Defaults come from the SIZES, RUNS and MEM_SIZE
environment variables. check.py runs first, once the binaries are built,
with zentril and the key sort on its cases too; every binary's result is
checked against reference.sh's (and the two builds' against each other).
The peers are built from bench/ with $CXX (default c++): copy_floor.cpp
(map, find every line end, copy_file_range) and key_sort.cpp (the section's
keys held in memory and std::sort-ed); the key sort's result is checked
too. --no-pipeline times no pipeline (it still makes the expected result
once per map). --builds-only times the two builds alone, with no peer,
`cat` or pipeline between them. --build LABEL=BIN (repeatable, not with a
baseline) times other builds of zentril in the same turns as the first,
checked against it, and adds a table of every build beside the peers with
each one's time over the first's. Prints markdown tables of medians; exits 1
if a check or an output fails.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ORDERS = ("sorted", "nearly", "reversed", "random")
TIME = "/usr/bin/time"
RELEASE = ["-DCMAKE_BUILD_TYPE=Release", "-DZENTRIL_TESTS=OFF"]


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def fail(msg, tmp):
    log("FAIL: %s\n(files kept in %s)" % (msg, tmp))
    sys.exit(1)


def run_or_fail(cmd, tmp, **kw):
    """Runs cmd with its output on stderr (stdout holds the tables)."""
    if subprocess.run(cmd, stdout=sys.stderr, **kw).returncode != 0:
        fail("%s failed" % " ".join(cmd), tmp)


def build(src, bld, tmp):
    """A Release build of the tree at src, in bld; returns the binary."""
    run_or_fail(["cmake", "-S", src, "-B", bld, *RELEASE], tmp)
    run_or_fail(["cmake", "--build", bld, "-j", str(os.cpu_count() or 2)],
                tmp)
    return os.path.join(bld, "zentril")


def build_peers(tmp):
    """Builds the two peer programs; returns {name: binary}."""
    cxx = os.environ.get("CXX", "c++")
    peers = {}
    for name, source in (("floor", "copy_floor.cpp"),
                         ("keysort", "key_sort.cpp")):
        binary = os.path.join(tmp, name)
        run_or_fail([cxx, "-O3", "-DNDEBUG", "-std=c++20", "-o", binary,
                     os.path.join(HERE, source)], tmp)
        peers[name] = binary
    return peers


def build_commit(rev, tmp):
    """Builds commit rev from its own files, so that neither the work tree
    nor the repository changes; returns (binary, label)."""
    git = ["git", "-C", ROOT]
    p = subprocess.run(git + ["rev-parse", "--verify", "%s^{commit}" % rev],
                       stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        fail("no commit %s" % rev, tmp)
    sha = p.stdout.strip()
    subject = subprocess.run(git + ["log", "-1", "--format=%s", sha],
                             stdout=subprocess.PIPE, text=True).stdout.strip()
    src = os.path.join(tmp, "baseline-src")
    tar = os.path.join(tmp, "baseline.tar")
    os.makedirs(src)
    log("building the baseline, commit %s" % sha[:12])
    run_or_fail(git + ["archive", "-o", tar, sha], tmp)
    run_or_fail(["tar", "-xf", tar, "-C", src], tmp)
    binary = build(src, os.path.join(tmp, "baseline-build"), tmp)
    return binary, "commit %s (%s)" % (sha[:12], subject)


def make_maps(jobs, tmp):
    """jobs: list of (path, genmap args); runs them in parallel."""
    todo, running = list(jobs), []
    while todo or running:
        while todo and len(running) < (os.cpu_count() or 2):
            path, args = todo.pop(0)
            running.append(subprocess.Popen(
                [sys.executable, os.path.join(HERE, "genmap.py"), *args, path]))
        p = running.pop(0)
        if p.wait() != 0:
            fail("genmap.py failed: %s" % p.args, tmp)


def warm(path):
    """Read the map through once, untimed: this machine pages out file pages
    that have not been used for a few seconds, and every command is to be
    timed on a map in memory."""
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


def timed(cmd, cwd, stdout=subprocess.DEVNULL, map_path=None):
    # Every command starts with no dirty pages pending: otherwise the
    # write-back of the last command's 80 MB result runs into this one's time.
    os.sync()
    if map_path:
        warm(map_path)
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=stdout)
    rc = p.wait()
    return time.perf_counter() - t0, rc


def first_child(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            kids = f.read().split()
        return int(kids[0]) if kids else None
    except OSError:
        pass
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    return int(entry)
        except (OSError, ValueError, IndexError):
            pass
    return None


def status_kib(pid):
    vals = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("RssAnon:", "VmHWM:", "VmRSS:")):
                    key, val = line.split(":")
                    vals[key] = int(val.split()[0])
    except OSError:
        pass
    return vals


def memory_run(cmd, cwd):
    """Run cmd once; returns (exit status, peak RSS MiB, peak RssAnon MiB).
    Peak RSS is /usr/bin/time's %M when present (wait4 ru_maxrss of our own
    child would include this python process), else the sampled VmHWM."""
    use_time = os.access(TIME, os.X_OK)
    tfile = os.path.join(cwd, "time.out")
    full = [TIME, "-f", "%M", "-o", tfile] + cmd if use_time else cmd
    p = subprocess.Popen(full, cwd=cwd, stdout=subprocess.DEVNULL)
    pid = None if use_time else p.pid
    hwm = anon = 0
    while p.poll() is None:
        if pid is None:
            pid = first_child(p.pid)
        if pid is not None:
            vals = status_kib(pid)
            anon = max(anon, vals.get("RssAnon", 0))
            hwm = max(hwm, vals.get("VmHWM", 0), vals.get("VmRSS", 0))
        time.sleep(0.001)
    if use_time:
        with open(tfile) as f:
            hwm = int(f.read().split()[-1])
    return p.returncode, hwm / 1024, anon / 1024


def same_bytes(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def run_order(names, i, builds):
    """The commands' names in the order of run i. The order turns round
    from one run to the next, so that each command takes each place in turn
    (the pipeline leaves the machine busy freeing its memory for a while).
    With two builds the runs go in pairs, the second of a pair being the
    first with the two builds' places swapped: over a pair, each build meets
    just the conditions the other meets."""
    if len(builds) != 2:
        k = i % len(names)
        return names[k:] + names[:k]
    k = (i // 2) % len(names)
    order = names[k:] + names[:k]
    if i % 2:
        a, b = builds
        order = [{a: b, b: a}.get(name, name) for name in order]
    return order


def bench_map(bins, peers, path, runs, pipeline, tmp, builds_only=False):
    """bins: list of (name, binary); peers: {name: binary}. Checks each
    binary's result, measures its memory on that run, then times every
    command `runs` times."""
    work = os.path.join(tmp, "work")
    out = os.path.join(work, "____wrk.map")
    ref = os.path.join(work, "ref.out")
    cat = os.path.join(work, "cat.out")
    ref_cmd = ["sh", os.path.join(HERE, "reference.sh"), path, ref]
    kept = {name: os.path.join(work, name + ".out") for name, _ in bins}

    def clean():
        for f in (out, ref, cat, *kept.values()):
            if os.path.exists(f):
                os.remove(f)

    clean()
    if subprocess.run(ref_cmd).returncode != 0:
        fail("reference.sh failed on %s" % path, tmp)
    memory = {}
    for name, binary in bins:
        rc, rss, anon = memory_run([binary, path], work)
        if rc != 1:
            fail("%s exited %d on %s (1 means success)" % (binary, rc, path),
                 tmp)
        os.replace(out, kept[name])
        memory[name] = (rss, anon)
    first = kept[bins[0][0]]
    for name, binary in bins[1:]:
        if not same_bytes(first, kept[name]):
            fail("the results of %s and %s differ on %s"
                 % (bins[0][1], binary, path), tmp)
    if not same_bytes(ref, first):
        fail("zentril output differs from reference.sh on %s" % path, tmp)
    if subprocess.run([peers["keysort"], path], cwd=work).returncode != 1:
        fail("the key sort failed on %s" % path, tmp)
    if not same_bytes(ref, out):
        fail("the key sort's output differs from reference.sh on %s" % path,
             tmp)

    def time_writer(binary):
        """zentril or a peer: each writes ____wrk.map in the folder."""
        def run():
            # Each build starts, as a single one always did, with no result
            # file from the last run: replacing the other build's 80 MB
            # result costs the second build of a run up to twice its time.
            if os.path.exists(out):
                os.remove(out)
            t, rc = timed([binary, path], work, map_path=path)
            if rc != 1:
                fail("%s exited %d on %s" % (binary, rc, path), tmp)
            return t
        return run

    def time_cat():
        with open(cat, "wb") as f:
            return timed(["cat", path], work, stdout=f, map_path=path)[0]

    def time_pipeline():
        t, rc = timed(ref_cmd, work, map_path=path)
        if rc != 0:
            fail("reference.sh failed on %s" % path, tmp)
        return t

    # With two builds they stand opposite each other in the turning order
    # and swap in each pair.
    commands = [(bins[0][0], time_writer(bins[0][1])), ("cat", time_cat),
                ("floor", time_writer(peers["floor"]))]
    commands += [(name, time_writer(binary)) for name, binary in bins[1:]]
    commands.append(("keysort", time_writer(peers["keysort"])))
    if pipeline:
        commands.append(("pipeline", time_pipeline))
    if builds_only:
        commands = [c for c in commands if c[0] in dict(bins)]
    run = dict(commands)
    times = {name: [] for name in run}
    for i in range(runs):
        clean()
        order = run_order(list(run), i, [name for name, _ in bins])
        for name in order:
            times[name].append(run[name]())
        log("  run %d: %s" % (i + 1, ", ".join(
            "%s %.4f" % (name, times[name][-1]) for name in order)))
    clean()
    med = {k: statistics.median(v) for k, v in times.items()}
    for name in ("cat", "floor", "keysort", "pipeline"):
        med.setdefault(name, float("nan"))
    return med, memory


def plot(rows, png, tmp):
    if not shutil.which("gnuplot"):
        return
    data = os.path.join(tmp, "plot.dat")
    with open(data, "w") as f:
        for order in ORDERS:
            f.write("# %s\n" % order)
            for r in rows:
                if r["order"] == order:
                    f.write("%d %g %g %g\n" % (r["n"], r["zentril"], r["cat"],
                                               r["pipeline"]))
            f.write("\n\n")
    curves = []
    for i, order in enumerate(ORDERS):
        curves.append("'%s' index %d using 1:2 with linespoints lw 2 lc %d "
                      "title 'zentril %s'" % (data, i, i + 1, order))
        curves.append("'%s' index %d using 1:4 with linespoints dt 2 lc %d "
                      "title 'pipeline %s'" % (data, i, i + 1, order))
    curves.append("'%s' index 0 using 1:3 with linespoints dt 3 lc 'black' "
                  "title 'cat'" % data)
    script = ("set terminal png size 900,600\nset output '%s'\n"
              "set logscale xy\nset xlabel 'entries'\nset ylabel 'time (s)'\n"
              "set key left top\nplot %s\n" % (png, ", \\\n  ".join(curves)))
    os.makedirs(os.path.dirname(os.path.abspath(png)), exist_ok=True)
    subprocess.run(["gnuplot"], input=script.encode(), check=False)
    log("plot written to", png)


def ratio(a, b):
    return a / max(b, 1e-9)


def single_table(rows):
    out = ["| entries | order | map MiB | zentril s | cat s | pipeline s "
           "| zentril/cat | zentril/pipeline | peak RSS MiB | peak anon MiB |",
           "|--:|---|--:|--:|--:|--:|--:|--:|--:|--:|"]
    for r in rows:
        rss, anon = r["memory"]["zentril"]
        out.append("| %d | %s | %.1f | %.4f | %.4f | %.4f | %.1f | %.3f "
                   "| %.1f | %.1f |" % (
                       r["n"], r["order"], r["mib"], r["zentril"], r["cat"],
                       r["pipeline"], ratio(r["zentril"], r["cat"]),
                       ratio(r["zentril"], r["pipeline"]), rss, anon))
    return out


def pair_table(rows):
    out = ["| entries | order | map MiB | old s | new s | new/old | cat s "
           "| pipeline s | old anon MiB | new anon MiB | old RSS MiB "
           "| new RSS MiB |",
           "|--:|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"]
    for r in rows:
        (old_rss, old_anon), (new_rss, new_anon) = (
            r["memory"]["old"], r["memory"]["new"])
        out.append("| %d | %s | %.1f | %.4f | %.4f | %.3f | %.4f | %.4f "
                   "| %.1f | %.1f | %.1f | %.1f |" % (
                       r["n"], r["order"], r["mib"], r["old"], r["new"],
                       ratio(r["new"], r["old"]), r["cat"], r["pipeline"],
                       old_anon, new_anon, old_rss, new_rss))
    ratios = [ratio(r["new"], r["old"]) for r in rows]
    out += ["", "new/old: from %.3f to %.3f over the rows above"
            % (min(ratios), max(ratios))]
    return out


def peer_table(rows, names):
    """The peers beside zentril (one build or two): medians and ratios."""
    head = " | ".join("%s s" % n for n in names)
    ratios = " | ".join("%s / key sort" % n for n in names)
    out = ["", "peers: copy floor (map, every line end, copy_file_range) and "
           "in-memory key sort (bench/copy_floor.cpp, bench/key_sort.cpp)", "",
           "| entries | order | copy floor s | key sort s | cat s | %s | %s "
           "| %s / floor |" % (head, ratios, names[0]),
           "|--:|---|--:|--:|--:|%s" % ("--:|" * (2 * len(names) + 1))]
    for r in rows:
        out.append("| %d | %s | %.4f | %.4f | %.4f | %s | %s | %.2f |" % (
            r["n"], r["order"], r["floor"], r["keysort"], r["cat"],
            " | ".join("%.4f" % r[n] for n in names),
            " | ".join("%.2f" % ratio(r[n], r["keysort"]) for n in names),
            ratio(r[names[0]], r["floor"])))
    return out


def builds_table(rows, names):
    """Every build beside cat and the peers, and each over the first."""
    out = ["", "builds: %s; the ratios are over %s" % (", ".join(names),
                                                       names[0]), "",
           "| entries | order | cat s | copy floor s | key sort s | %s | %s |"
           % (" | ".join("%s s" % n for n in names),
              " | ".join("%s / %s" % (n, names[0]) for n in names[1:])),
           "|--:|---|--:|--:|--:|%s" % ("--:|" * (2 * len(names) - 1))]
    for r in rows:
        out.append("| %d | %s | %.4f | %.4f | %.4f | %s | %s |" % (
            r["n"], r["order"], r["cat"], r["floor"], r["keysort"],
            " | ".join("%.4f" % r[n] for n in names),
            " | ".join("%.2f" % ratio(r[n], r[names[0]]) for n in names[1:])))
    return out


def growth_table(rows, sizes, names, orders):
    lo, hi = sizes[0], sizes[-1]
    out = ["", "growth, time at %d / time at %d entries (x%g entries):"
           % (hi, lo, hi / lo), "",
           "| order | %s |" % " | ".join(names),
           "|---|%s" % ("--:|" * len(names))]
    for order in orders:
        a, b = [next(r for r in rows if r["order"] == order and r["n"] == n)
                for n in (lo, hi)]
        out.append("| %s | %s |" % (order, " | ".join(
            "%.1f" % ratio(b[k], a[k]) for k in names)))
    return out


def main():
    ap = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split("\n\n", 2)[2])
    ap.add_argument("--zentril", metavar="BIN",
                    default=os.environ.get("ZENTRIL"), help="the binary to time (the new one, with a baseline)")
    base = ap.add_mutually_exclusive_group()
    base.add_argument("--baseline", metavar="BIN",
                      help="an older binary to time in turn with --zentril")
    base.add_argument("--baseline-commit", metavar="REV",
                      help="build the baseline from this git commit")
    base.add_argument("--build", metavar="LABEL=BIN", action="append",
                      default=[], help="another build to time with the first")
    ap.add_argument("--sizes", metavar='"N N ..."',
                    default=os.environ.get("SIZES", "100000 1000000"),
                    help="entries of the maps, one map per order and size")
    ap.add_argument("--runs", type=int, metavar="N",
                    default=int(os.environ.get("RUNS", 5)),
                    help="timed runs of each command on each map")
    ap.add_argument("--mem-size", type=int, metavar="N",
                    default=os.environ.get("MEM_SIZE"),
                    help="entries of the --name-scale 4 map "
                         "(default: largest size; 0 = none)")
    ap.add_argument("--orders", metavar='"O O ..."', default=" ".join(ORDERS),
                    help="orders of the maps (genmap.py --order; default "
                         "the four usual ones)")
    ap.add_argument("--no-pipeline", action="store_true",
                    help="time no pipeline (slow at 10,000,000 entries)")
    ap.add_argument("--builds-only", action="store_true",
                    help="time the two builds alone, without the peers, cat "
                         "and the pipeline")
    ap.add_argument("--table", metavar="FILE", help="also write the tables to this file")
    ap.add_argument("--plot", metavar="FILE", default=os.path.join(ROOT, "docs", "bench.png"),
                    help="gnuplot picture of a single build's times")
    ap.add_argument("--no-plot", action="store_true", help="draw no picture")
    ap.add_argument("--keep", action="store_true", help="keep the temp folder")
    a = ap.parse_args()
    if a.builds_only and not (a.baseline or a.baseline_commit):
        ap.error("--builds-only compares two builds: give a baseline")
    sizes = sorted(int(s) for s in a.sizes.replace(",", " ").split())
    orders = a.orders.replace(",", " ").split()
    mem = max(sizes) if a.mem_size is None else int(a.mem_size)

    tmp = tempfile.mkdtemp(prefix="zentril-bench-")
    os.makedirs(os.path.join(tmp, "work"))
    if a.zentril:
        zentril = os.path.abspath(a.zentril)
    else:
        zentril = build(ROOT, os.path.join(ROOT, "build-release"), tmp)
    if a.baseline_commit:
        baseline, old_label = build_commit(a.baseline_commit, tmp)
    elif a.baseline:
        baseline = old_label = os.path.abspath(a.baseline)
    peers = build_peers(tmp)
    log("checking genmap.py, reference.sh, zentril and the key sort (check.py)")
    run_or_fail([sys.executable, os.path.join(HERE, "check.py"), "-q",
                 zentril, peers["keysort"]], tmp)
    if a.baseline or a.baseline_commit:
        bins = [("new", zentril), ("old", baseline)]
    else:
        bins = [("zentril", zentril)]
        for spec in a.build:
            label, sep, binary = spec.partition("=")
            if not sep or not label or label in ("cat", "floor", "keysort",
                                                 "pipeline", "zentril"):
                ap.error("--build takes LABEL=BIN with a label of its own")
            bins.append((label, os.path.abspath(binary)))

    maps = [(n, o, [], os.path.join(tmp, "%s_%d.map" % (o, n)))
            for n in sizes for o in orders]
    if mem:
        maps.append((mem, "random x4", ["--name-scale", "4"],
                     os.path.join(tmp, "random4_%d.map" % mem)))
    log("generating %d maps in %s" % (len(maps), tmp))
    make_maps([(p, ["-n", str(n), "--order", o.split()[0], *x])
               for n, o, x, p in maps], tmp)

    rows = []
    for n, order, _, path in maps:
        log("timing %s %d" % (order, n))
        med, memory = bench_map(bins, peers, path, a.runs,
                                not a.no_pipeline, tmp, a.builds_only)
        rows.append(dict(n=n, order=order, mib=os.path.getsize(path) / 2**20,
                         memory=memory, **med))

    out = []
    if a.baseline or a.baseline_commit:
        out += ["old: %s" % old_label, "new: %s" % zentril,
                "runs per map: %d (medians); %d CPUs; the two builds swap "
                "places in each pair of runs" % (a.runs, os.cpu_count()), ""]
        out += pair_table(rows)
        if a.builds_only:
            names = ("old", "new")
        else:
            out += peer_table(rows, ("new", "old"))
            names = ("old", "new", "floor", "keysort", "cat", "pipeline")
    else:
        out += ["runs per map: %d (medians); %d CPUs" % (a.runs, os.cpu_count()),
                ""]
        out += single_table(rows)
        builds = tuple(name for name, _ in bins)
        out += peer_table(rows, builds)
        if len(builds) > 1:
            out += builds_table(rows, builds)
        names = builds + ("floor", "keysort", "cat", "pipeline")
    if len(sizes) > 1:
        out += growth_table(rows, sizes, names, orders)
    text = "\n".join(out) + "\n"
    print(text, end="")
    if a.table:
        with open(a.table, "w") as f:
            f.write(text)
    if not (a.baseline or a.baseline_commit) and not a.no_plot:
        plot(rows, a.plot, tmp)
    if a.keep:
        log("files kept in", tmp)
    else:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
