// PageRank, eigenvector centrality and the magnetic Laplacian beside their
// python3 peers in one run, on one heavy-tailed graph: a directed bundle and
// an undirected bundle imported from the same "u v" edge list, and the list
// itself, which the peers read (bench/peers/rankings_peers.py, one process
// each, load time reported apart). Ours runs through the run adapters on 1
// and 8 threads (ORBEL_BENCH_RANKINGS_THREADS overrides, "1,8");
// ORBEL_BENCH_RANKINGS_PEERS=0 skips the peers.
//
//   bench/gen_pareto_graph.py pareto.txt
//   orbel-graph import pareto.txt --out pareto.bundle --directed --no-header
//   orbel-graph import pareto.txt --out pareto-u.bundle --undirected --no-header
//   rankings_bench pareto.bundle pareto-u.bundle pareto.txt
//
// Printed: seconds per kernel; PageRank beside python3-igraph and
// python3-graph-tool with the L1 distance of the score vectors; eigenvector
// centrality (undirected, loops left out) by Lanczos and by power iteration with their
// matrix-product counts, beside python3-igraph, with the L1 distance after
// both are scaled to unit L2 norm; the magnetic Laplacian of the nodes whose
// ID is below 100,000 (k = 3) beside python3-scipy's eigsh, with the
// eigenvalue differences and the L1 distance of the eigenvectors' moduli.
// Then ours as a multiple of the faster peer's kernel time.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "analysis/rank_runs.hpp"
#include "core/pool.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "thread_counts.hpp"

namespace {

using namespace orbel;

constexpr std::uint64_t kMaglapNodes = 100'000;

double seconds_of(std::function<void()> const& work) {
  auto const start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PeerOutput {
  std::map<std::string, std::string> metrics;
  std::vector<double> values;
};

// The METRIC lines and the float64 values a peer script wrote, or none when it failed.
std::optional<PeerOutput> run_peer(std::string const& which, std::string const& file, std::string const& extra = {}) {
  auto const script = std::filesystem::path(__FILE__).parent_path() / "peers" / "rankings_peers.py";
  auto const out = std::filesystem::temp_directory_path() / fmt::format("rankings-peer-{}.f64", ::getpid());
  auto const cmd = fmt::format("/usr/bin/python3 '{}' {} '{}' '{}' {} 2>/dev/null", script.string(), which, file,
                               out.string(), extra);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string text;
  char buf[4096];
  while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) text.append(buf, k);
  if (::pclose(p) != 0) return std::nullopt;
  PeerOutput o;
  for (std::size_t pos = 0; (pos = text.find("METRIC ", pos)) != std::string::npos;) {
    auto const eol = std::min(text.find('\n', pos), text.size());
    auto const line = text.substr(pos + 7, eol - pos - 7);
    auto const space = line.find(' ');
    o.metrics[line.substr(0, space)] = line.substr(space + 1);
    pos = eol;
  }
  std::ifstream in(out, std::ios::binary);
  in.seekg(0, std::ios::end);
  o.values.resize(static_cast<std::size_t>(in.tellg()) / sizeof(double));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(o.values.data()), static_cast<std::streamsize>(o.values.size() * sizeof(double)));
  std::filesystem::remove(out);
  if (!o.metrics.contains("algorithm_s")) return std::nullopt;
  return o;
}

// The numeric external ID of every node (the peers' vertex number).
std::vector<std::uint64_t> vertex_ids(store::Dataset const& ds) {
  std::vector<std::uint64_t> ids(ds.node_count());
  for (std::uint64_t v = 0; v < ids.size(); ++v) {
    auto const text = store::id_text(store::external_id_at(ds.node_id_column(), v));
    std::from_chars(text.data(), text.data() + text.size(), ids[v]);
  }
  return ids;
}

double l1_by_id(std::vector<double> const& ours, std::vector<std::uint64_t> const& ids,
                std::vector<double> const& peer) {
  double sum = 0;
  for (std::size_t v = 0; v < ours.size(); ++v) {
    double const o = std::isnan(ours[v]) ? 0.0 : ours[v];
    sum += std::fabs(o - (ids[v] < peer.size() ? peer[ids[v]] : 0.0));
  }
  return sum;
}

std::vector<double> column(analysis::AnalysisResult const& r, std::string const& name) {
  for (std::size_t i = 0; i < r.meta.columns.size(); ++i) {
    if (r.meta.columns[i].name == name) return std::get<std::vector<double>>(r.values[i]);
  }
  return {};
}

struct Timed {
  std::string name;
  std::map<std::size_t, double> ours;
  std::vector<std::pair<std::string, double>> peers;  // (peer, kernel seconds)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: rankings_bench DIRECTED_BUNDLE UNDIRECTED_BUNDLE EDGE_LIST\n");
    return 2;
  }
  auto directed = store::open_dataset(argv[1]);
  auto undirected = store::open_dataset(argv[2]);
  if (!directed || !undirected) {
    fmt::print(stderr, "{}\n", (!directed ? directed.error() : undirected.error()).display());
    return 1;
  }
  std::string const file = argv[3];
  auto dview = analysis::build_full_view(**directed, {});
  auto uview = analysis::build_full_view(**undirected, {});
  if (!dview || !uview) {
    fmt::print(stderr, "{}\n", (!dview ? dview.error() : uview.error()).display());
    return 1;
  }
  // The eigenvector peer drops loops (igraph would count each twice): so does ours here.
  uview->edge_mask = analysis::bitset_with_len(uview->arrays.edge_count);
  for (std::uint64_t e = 0; e < uview->arrays.edge_count; ++e) {
    if (uview->arrays.src[e] != uview->arrays.dst[e]) analysis::bitset_insert(*uview->edge_mask, e);
  }
  auto const dids = vertex_ids(**directed), uids = vertex_ids(**undirected);
  fmt::print("{}: {} nodes, {} edges\n", argv[1], dview->arrays.node_count, dview->arrays.edge_count);

  // The maglap piece: the nodes whose ID is below 100,000 (or all of a smaller graph's).
  std::uint64_t const piece_ids = std::min(kMaglapNodes, *std::max_element(dids.begin(), dids.end()) + 1);
  auto mask = analysis::bitset_with_len(dview->arrays.node_count);
  for (std::uint64_t v = 0; v < dids.size(); ++v) {
    if (dids[v] < piece_ids) analysis::bitset_insert(mask, v);
  }
  auto piece = analysis::view_with_scope(*dview, mask, "id < 100000");
  if (!piece) {
    fmt::print(stderr, "{}\n", piece.error().display());
    return 1;
  }

  auto const params = [](std::string_view name) {
    return analysis::resolve_params_from_texts(*analysis::registry_find(name), {}).value();
  };
  auto const pr_params = params("pagerank"), ev_params = params("eigenvector"), ml_params = params("maglap");
  auto const job = core::new_job_handle("bench");
  core::MemoryBudget const budget(std::uint64_t{1} << 40), tiny(1);

  Timed pagerank{"pagerank"}, lanczos{"eigenvector (Lanczos)"}, power{"eigenvector (power)"}, maglap{"maglap"};
  std::optional<analysis::AnalysisResult> pr, ev, evp, ml;
  for (std::size_t t : bench::thread_counts("ORBEL_BENCH_RANKINGS_THREADS", "1,8")) {
    core::PrivatePool pool(t);
    pool.run([&] {
      pagerank.ours[t] = seconds_of([&] { pr = analysis::run_pagerank({*dview, pr_params, job, budget}).value(); });
      lanczos.ours[t] = seconds_of([&] { ev = analysis::run_eigenvector({*uview, ev_params, job, budget}).value(); });
      power.ours[t] = seconds_of([&] { evp = analysis::run_eigenvector({*uview, ev_params, job, tiny}).value(); });
      maglap.ours[t] = seconds_of([&] { ml = analysis::run_maglap({*piece, ml_params, job, budget}).value(); });
    });
    for (auto const* row : {&pagerank, &lanczos, &power, &maglap}) {
      fmt::print("  ours {:<22} {:>2} threads {:>9.3f} s\n", row->name, t, row->ours.at(t));
    }
  }
  auto const products = [](analysis::AnalysisResult const& r) { return r.meta.stats.at("matrix_products").value; };
  fmt::print("  eigenvector matrix products: Lanczos {}, power iteration {}\n", products(*ev), products(*evp));
  fmt::print("  eigenvector Lanczos vs power L1 {:.3e}\n", l1_by_id(column(*ev, "eigenvector"), uids, [&] {
               // Power iteration's vector indexed by ID, as a peer's would be.
               auto const p = column(*evp, "eigenvector");
               std::vector<double> by_id(*std::max_element(uids.begin(), uids.end()) + 1, 0.0);
               for (std::size_t v = 0; v < p.size(); ++v) by_id[uids[v]] = p[v];
               return by_id;
             }()));

  char const* peers_env = std::getenv("ORBEL_BENCH_RANKINGS_PEERS");
  if (!(peers_env && std::string(peers_env) == "0")) {
    struct PeerRun {
      Timed* row;
      std::string which, extra;
    };
    PeerRun const runs[] = {
        {&pagerank, "igraph-pagerank", ""},
        {&pagerank, "graph-tool-pagerank", ""},
        {&lanczos, "igraph-eigenvector", ""},
        {&maglap, "scipy-maglap", std::to_string(piece_ids)},
    };
    for (auto const& r : runs) {
      auto o = run_peer(r.which, file, r.extra);
      if (!o) {
        fmt::print("  {:<22} did not run (python3-igraph, python3-graph-tool, python3-scipy: "
                   "scripts/install-peers.sh)\n",
                   r.which);
        continue;
      }
      double const kernel = std::stod(o->metrics.at("algorithm_s"));
      std::string detail;
      if (r.row == &pagerank) {
        detail = fmt::format("L1 {:.3e}", l1_by_id(column(*pr, "pagerank"), dids, o->values));
      } else if (r.row == &lanczos) {
        detail = fmt::format("L1 {:.3e}", l1_by_id(column(*ev, "eigenvector"), uids, o->values));
      } else {
        // Moduli of our eigenvectors by ID against the peer's, pair by pair.
        auto const peer_values = o->metrics.contains("eigenvalues") ? o->metrics.at("eigenvalues") : "?";
        double l1 = 0;
        for (std::size_t i = 0; i < 3; ++i) {
          auto const re = column(*ml, fmt::format("re{}", i)), im = column(*ml, fmt::format("im{}", i));
          if (re.empty() || o->values.size() < (i + 1) * piece_ids) break;
          for (std::size_t v = 0; v < re.size(); ++v) {
            if (std::isnan(re[v])) continue;
            l1 += std::fabs(std::abs(std::complex<double>(re[v], im[v])) - o->values[i * piece_ids + dids[v]]);
          }
        }
        detail = fmt::format("eigenvalues ours {:.10g},{:.10g},{:.10g} peer {}  moduli L1 {:.3e}",
                             ml->meta.stats.at("eigenvalue0").value, ml->meta.stats.at("eigenvalue1").value,
                             ml->meta.stats.at("eigenvalue2").value, peer_values, l1);
      }
      fmt::print("  {:<22} {:>9.3f} s  (load {} s)  {}\n", r.which, kernel,
                 o->metrics.contains("load_s") ? o->metrics.at("load_s") : "?", detail);
      r.row->peers.emplace_back(r.which, kernel);
    }
  }

  fmt::print("\nratios (ours / fastest peer's kernel time; aims at 8 threads: pagerank 0.2, eigenvector 0.5, "
             "maglap 0.5)\n");
  for (auto const* row : {&pagerank, &lanczos, &maglap}) {
    if (row->peers.empty()) continue;
    auto const fastest = *std::min_element(row->peers.begin(), row->peers.end(),
                                           [](auto const& a, auto const& b) { return a.second < b.second; });
    for (auto const& [t, s] : row->ours) {
      fmt::print("  {:<22} {:>2} threads / {} {:>6.2f} x\n", row->name, t, fastest.first, s / fastest.second);
    }
  }
  return 0;
}
