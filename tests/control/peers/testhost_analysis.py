"""An agent's analysis round on orbel-control-testhost, checked against
networkx: scope "all" -> degree run -> orbel_jobs until completed -> top_k
by the result's out-degree column; then a ppr run seeded at one node whose
ranking is compared with networkx's personalised pagerank. The argument names
a file holding the socket path, the agent folder and the graph as JSON
{"ids": [...], "edges": [[s, t], ...]}, one a line. Prints a JSON report;
exits 2 when networkx is missing."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testhost_client import connect, read_frame, write_frame  # noqa: E402

try:
    import networkx as nx
except ImportError:
    print("networkx is missing")
    sys.exit(2)

with open(sys.argv[1]) as f:
    path, agent, graph_text = f.read().splitlines()[:3]
graph = json.loads(graph_text)
ids = graph["ids"]
g = nx.DiGraph()
g.add_nodes_from(ids)
g.add_edges_from((ids[s], ids[t]) for s, t in graph["edges"])

sock, _ = connect(path, agent, "python analysis client")
serial = 0


def call(tool, args):
    global serial
    serial += 1
    write_frame(sock, {"id": serial, "tool": tool, "args": args})
    return read_frame(sock)["envelope"]


def must(envelope, what):
    if not envelope.get("ok"):
        raise SystemExit(f"{what} failed: {json.dumps(envelope)}")
    return envelope["data"]


session = must(call("orbel_sessions", {}), "sessions")["sessions"][0]["session_id"]
scope = must(call("orbel_scope_create", {"session_id": session, "source": {"kind": "all"}, "edges": {"kind": "all"}}),
             "scope")["scope_id"]


def run_to_end(analysis, parameters, op):
    started = must(call("orbel_analysis_run", {"session_id": session, "operation_id": op, "analysis": analysis,
                                               "scope_id": scope, "parameters": parameters}), analysis)
    job = started["job_id"]
    for _ in range(200):
        listed = must(call("orbel_jobs", {"session_id": session, "job_ids": [job], "wait_ms": 1000}), "jobs")
        info = listed["jobs"][0]
        if info["state"] == "completed":
            return info["result"]["result_id"]
        if info["state"] in ("failed", "cancelled", "interrupted"):
            raise SystemExit(f"{analysis} ended {info['state']}: {json.dumps(info)}")
    raise SystemExit(f"{analysis} never completed")


def top(result_id, column, k):
    data = must(call("orbel_query", {"session_id": session, "scope_id": scope,
                                     "query": {"kind": "top_k", "k": k,
                                               "column": {"kind": "result", "result_id": result_id,
                                                          "column": column}}}), "top_k")
    at = data["columns"].index("id")
    return [(row[at], row[-1]) for row in data["rows"]]


report = {}
degree_id = run_to_end("degree", {}, "op-degree")
got = top(degree_id, "out", len(ids))
order = {n: i for i, n in enumerate(ids)}
want = sorted(((n, float(d)) for n, d in g.out_degree()), key=lambda p: (-p[1], order[p[0]]))
report["degree_got"] = [[n, float(v)] for n, v in got]
report["degree_want"] = [[n, v] for n, v in want]

seed = ids[0]
ppr_id = run_to_end("ppr", {"seeds": [seed], "epsilon": 1e-9}, "op-ppr")
got = top(ppr_id, "ppr", len(ids))
want = nx.pagerank(g, alpha=0.85, personalization={seed: 1.0}, tol=1e-12, max_iter=10000)
report["ppr_got"] = [[n, float(v)] for n, v in got]
report["ppr_want"] = {n: float(v) for n, v in want.items()}
print(json.dumps(report))
