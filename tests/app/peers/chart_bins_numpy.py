# Test-only peer: bins chart values with numpy the way the chart passes are
# specified, from the input file named as the one argument.
#
# Input lines: "hist <log>" or "grid <xlog> <ylog> <xlo> <xhi> <ylo> <yhi>",
# then "edges ..." (histogram only), "x ...", "y ..." (grid only), "mask ..."
# and "set ..." (0/1 per node, or "none"). Output lines: "counts ...",
# "selected ...", "totals <visited> <missing> <selected_total>".
import sys

import numpy as np

rows = {}
with open(sys.argv[1]) as f:
    for line in f:
        parts = line.split()
        if parts:
            rows[parts[0]] = parts[1:]


def floats(name):
    return np.array([float(t) for t in rows[name]], dtype=np.float64)


def bits(name, n):
    if rows[name] == ["none"]:
        return None
    return np.array([t == "1" for t in rows[name]], dtype=bool)


def usable(v, log):
    ok = np.isfinite(v)
    if log:
        ok &= v > 0
    out = np.where(ok, v, 1.0)
    return ok, (np.log10(out) if log else out)


x = floats("x")
n = len(x)
mask = bits("mask", n)
node_set = bits("set", n)
visited = np.ones(n, dtype=bool) if mask is None else mask
selected = np.zeros(n, dtype=bool) if node_set is None else node_set

if "hist" in rows:
    log = rows["hist"][0] == "1"
    edges = floats("edges")
    bins = len(edges) - 1
    ok, vx = usable(x, log)
    idx = np.clip(np.searchsorted(edges, vx, side="right") - 1, 0, bins - 1)
    cells = bins
else:
    xlog, ylog = rows["grid"][0] == "1", rows["grid"][1] == "1"
    xlo, xhi, ylo, yhi = (float(t) for t in rows["grid"][2:6])
    y = floats("y")
    okx, vx = usable(x, xlog)
    oky, vy = usable(y, ylog)
    ok = okx & oky

    def grid(v, lo, hi):
        with np.errstate(invalid="ignore", over="ignore"):
            p = np.floor((v - lo) / max(hi - lo, 1e-300) * 128)
        p = np.where(np.isnan(p), 0, p)
        return np.clip(p, 0, 127).astype(np.int64)

    idx = grid(vy, ylo, yhi) * 128 + grid(vx, xlo, xhi)
    cells = 128 * 128

placed = visited & ok
counts = np.bincount(idx[placed], minlength=cells)
sel = np.bincount(idx[placed & selected], minlength=cells)
print("counts", " ".join(str(c) for c in counts))
print("selected", " ".join(str(c) for c in sel))
print("totals", int(visited.sum()), int((visited & ~ok).sum()), int((visited & selected).sum()))
