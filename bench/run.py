#!/usr/bin/env python3
"""run.py -- time zentril against `cat` and the sort pipeline (reference.sh).

usage: run.py --zentril BIN [--sizes "100000 1000000"] [--runs 5]
              [--mem-size N] [--table FILE] [--plot FILE | --no-plot] [--keep]
Defaults come from the SIZES, RUNS and MEM_SIZE environment variables.
Prints markdown tables of medians; exits 1 if an output differs.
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


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def fail(msg, tmp):
    log("FAIL: %s\n(files kept in %s)" % (msg, tmp))
    sys.exit(1)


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


def bench_map(zentril, path, runs, tmp):
    work = os.path.join(tmp, "work")
    out = os.path.join(work, "____wrk.map")
    ref = os.path.join(work, "ref.out")
    cat = os.path.join(work, "cat.out")
    ref_cmd = ["sh", os.path.join(HERE, "reference.sh"), path, ref]

    def clean():
        for f in (out, ref, cat):
            if os.path.exists(f):
                os.remove(f)

    clean()
    rc, rss, anon = memory_run([zentril, path], work)
    if rc != 1:
        fail("zentril exited %d on %s (1 means success)" % (rc, path), tmp)
    if subprocess.run(ref_cmd).returncode != 0:
        fail("reference.sh failed on %s" % path, tmp)
    if subprocess.run(["cmp", ref, out]).returncode != 0:
        fail("zentril output differs from reference.sh on %s" % path, tmp)

    def time_zentril():
        t, rc = timed([zentril, path], work, map_path=path)
        if rc != 1:
            fail("zentril exited %d on %s" % (rc, path), tmp)
        return t

    def time_cat():
        with open(cat, "wb") as f:
            return timed(["cat", path], work, stdout=f, map_path=path)[0]

    def time_pipeline():
        t, rc = timed(ref_cmd, work, map_path=path)
        if rc != 0:
            fail("reference.sh failed on %s" % path, tmp)
        return t

    commands = [("zentril", time_zentril), ("cat", time_cat),
                ("pipeline", time_pipeline)]
    times = {name: [] for name, _ in commands}
    for i in range(runs):
        clean()
        # The order turns round from one run to the next, so that no command
        # always follows the same one (the pipeline leaves the machine busy
        # freeing its memory for a while).
        for name, run in commands[i % 3:] + commands[:i % 3]:
            times[name].append(run())
    clean()
    med = {k: statistics.median(v) for k, v in times.items()}
    return med, rss, anon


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


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zentril", required=True)
    ap.add_argument("--sizes", default=os.environ.get("SIZES", "100000 1000000"))
    ap.add_argument("--runs", type=int, default=int(os.environ.get("RUNS", 5)))
    ap.add_argument("--mem-size", type=int,
                    default=os.environ.get("MEM_SIZE"),
                    help="entries of the --name-scale 4 map "
                         "(default: largest size; 0 = none)")
    ap.add_argument("--table", help="also write the tables to this file")
    ap.add_argument("--plot", default=os.path.join(ROOT, "docs", "bench.png"))
    ap.add_argument("--no-plot", action="store_true")
    ap.add_argument("--keep", action="store_true", help="keep the temp folder")
    a = ap.parse_args()
    zentril = os.path.abspath(a.zentril)
    sizes = sorted(int(s) for s in a.sizes.replace(",", " ").split())
    mem = max(sizes) if a.mem_size is None else int(a.mem_size)

    tmp = tempfile.mkdtemp(prefix="zentril-bench-")
    os.makedirs(os.path.join(tmp, "work"))
    maps = [(n, o, [], os.path.join(tmp, "%s_%d.map" % (o, n)))
            for n in sizes for o in ORDERS]
    if mem:
        maps.append((mem, "random x4", ["--name-scale", "4"],
                     os.path.join(tmp, "random4_%d.map" % mem)))
    log("generating %d maps in %s" % (len(maps), tmp))
    make_maps([(p, ["-n", str(n), "--order", o.split()[0], *x])
               for n, o, x, p in maps], tmp)

    rows = []
    for n, order, _, path in maps:
        log("timing %s %d" % (order, n))
        med, rss, anon = bench_map(zentril, path, a.runs, tmp)
        rows.append(dict(n=n, order=order, mib=os.path.getsize(path) / 2**20,
                         rss=rss, anon=anon, **med))

    out = ["runs per map: %d (medians); %d CPUs" % (a.runs, os.cpu_count()),
           "",
           "| entries | order | map MiB | zentril s | cat s | pipeline s "
           "| zentril/cat | zentril/pipeline | peak RSS MiB | peak anon MiB |",
           "|--:|---|--:|--:|--:|--:|--:|--:|--:|--:|"]
    for r in rows:
        out.append("| %d | %s | %.1f | %.4f | %.4f | %.4f | %.1f | %.3f "
                   "| %.1f | %.1f |" % (
                       r["n"], r["order"], r["mib"], r["zentril"], r["cat"],
                       r["pipeline"], r["zentril"] / max(r["cat"], 1e-9),
                       r["zentril"] / max(r["pipeline"], 1e-9), r["rss"],
                       r["anon"]))
    if len(sizes) > 1:
        lo, hi = sizes[0], sizes[-1]
        out += ["", "growth, time at %d / time at %d entries (x%g entries):"
                % (hi, lo, hi / lo), "",
                "| order | zentril | cat | pipeline |", "|---|--:|--:|--:|"]
        for order in ORDERS:
            a_, b_ = [next(r for r in rows if r["order"] == order
                           and r["n"] == n) for n in (lo, hi)]
            out.append("| %s | %.1f | %.1f | %.1f |" % (order, *(
                b_[k] / max(a_[k], 1e-9)
                for k in ("zentril", "cat", "pipeline"))))
    text = "\n".join(out) + "\n"
    print(text, end="")
    if a.table:
        with open(a.table, "w") as f:
            f.write(text)
    if not a.no_plot:
        plot(rows, a.plot, tmp)
    if a.keep:
        log("files kept in", tmp)
    else:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
