"""Shared by the peer scripts of scripts/bench.sh: opening inputs and
reporting what was read. Each peer prints "METRIC <key> <value>" lines that
bench/harness/measure.py copies into the benchmark's records."""

import contextlib
import subprocess
import time


@contextlib.contextmanager
def opened(path):
    """A binary file object for PATH; a .gz file is decompressed by a gzip
    child process so that the reader gets a real file descriptor (igraph's
    readers need one) and the decompression runs beside the parse, as ours
    does."""
    if not path.endswith(".gz"):
        with open(path, "rb") as f:
            yield f
        return
    child = subprocess.Popen(["gzip", "-dc", path], stdout=subprocess.PIPE)
    try:
        yield child.stdout
    finally:
        child.stdout.close()
        if child.wait() != 0:
            raise SystemExit(f"gzip -dc {path} failed")


def metric(key, value):
    print(f"METRIC {key} {value}", flush=True)


class Stopwatch:
    """Seconds of the block it wraps, reported as METRIC <key>."""

    def __init__(self, key):
        self.key = key

    def __enter__(self):
        self.start = time.perf_counter()
        return self

    def __exit__(self, *exc):
        if exc[0] is None:
            metric(self.key, f"{time.perf_counter() - self.start:.3f}")


def weighted_simple_graph(path):
    """PATH's "u v" lines as an undirected python3-igraph graph with loops
    dropped and parallel edges merged into one edge whose "weight" is their
    count: the weighted symmetric projection our community runs see."""
    import igraph

    with opened(path) as f:
        g = igraph.Graph.Read_Edgelist(f, directed=False)
    g.es["weight"] = 1.0
    g.simplify(multiple=True, loops=True, combine_edges={"weight": "sum"})
    return g


def fastest(repeats, work):
    """The shortest of REPEATS runs of WORK, in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def import_graph_tool():
    """graph_tool.all. Its drawing module also loads GTK window code, and on a
    machine without GTK's typelib gi raises a ValueError it does not catch;
    turned into the ImportError it does catch, only the window code is off."""
    import warnings

    try:
        import gi

        require = gi.require_version

        def require_or_import_error(namespace, version):
            try:
                require(namespace, version)
            except ValueError as e:
                raise ImportError(str(e)) from e

        gi.require_version = require_or_import_error
    except ImportError:
        pass
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import graph_tool.all as gt
    return gt
