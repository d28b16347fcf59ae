#include "render/classify.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "core/pool.hpp"

namespace orbel::render {
namespace {

constexpr std::size_t kBins = 512;

std::uint32_t class_count(std::uint32_t count) { return std::clamp<std::uint32_t>(count, 2, 12); }

// Unsigned keys whose order is the IEEE total order of the doubles (-0 below
// +0), so plain integer sorts and selections order the values.
std::uint64_t order_key(double v) {
  auto const bits = std::bit_cast<std::uint64_t>(v);
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double from_key(std::uint64_t key) {
  return std::bit_cast<double>(key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// Writes f(v) for the finite sampled values v to out, in sample order, and
// returns how many it wrote; out has room for every sampled position.
template <class T, class F>
std::size_t gather_sample(std::span<double const> values, T* out, F f) {
  std::size_t const n = values.size();
  std::size_t const step = std::max<std::size_t>(1, n / 1'000'000);
  std::size_t const taken = (n + step - 1) / step;
  constexpr std::size_t kPiece = 1 << 16;
  std::size_t const pieces = (taken + kPiece - 1) / kPiece;
  if (pieces == 0) return 0;
  std::vector<std::size_t> kept(pieces, 0);
  core::parallel_pieces(taken, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t k = lo;
    for (std::size_t i = lo; i < hi; ++i)
      if (double const v = values[i * step]; std::isfinite(v)) out[k++] = f(v);
    kept[p] = k - lo;
  });
  // Close the gaps the skipped values left, piece by piece.
  std::size_t written = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    std::size_t const lo = taken / pieces * p + std::min(p, taken % pieces);
    if (written != lo) std::memmove(out + written, out + lo, kept[p] * sizeof(T));
    written += kept[p];
  }
  return written;
}

// Sortable keys of the sample, in storage left uninitialised: every slot up
// to `size` is written, and large samples skip a pass of zeroing.
struct SampleKeys {
  std::unique_ptr<std::uint64_t[]> data;
  std::size_t size = 0;
  std::uint64_t* begin() { return data.get(); }
  std::uint64_t* end() { return data.get() + size; }
};

SampleKeys sample_keys(std::span<double const> values) {
  std::size_t const step = std::max<std::size_t>(1, values.size() / 1'000'000);
  SampleKeys keys{std::make_unique_for_overwrite<std::uint64_t[]>((values.size() + step - 1) / step), 0};
  keys.size = gather_sample(values, keys.data.get(), order_key);
  return keys;
}

// Puts the elements of ranks `ranks` (ascending, all below keys.size()) in
// their sorted places, as a full sort would. Each level partitions around the
// middle rank, so the work is about n log(ranks) instead of n log n.
void select_ranks(std::uint64_t* first, std::uint64_t* last, std::size_t const* rank_first,
                  std::size_t const* rank_last, std::uint64_t* base) {
  if (rank_first == rank_last) return;
  std::size_t const* mid = rank_first + (rank_last - rank_first) / 2;
  std::uint64_t* const nth = base + *mid;
  std::nth_element(first, nth, last);
  std::size_t const* right = mid;
  while (right != rank_last && *right == *mid) ++right;
  auto left_part = [&] { select_ranks(first, nth, rank_first, mid, base); };
  auto right_part = [&] { select_ranks(nth + 1, last, right, rank_last, base); };
  if (last - first > (1 << 16)) {
    tbb::parallel_invoke(left_part, right_part);
  } else {
    left_part();
    right_part();
  }
}

// The keys of the given ranks (ascending, each below keys.size()), as a full
// sort would place them. One counting pass over the top 16 bits of the keys
// finds the buckets the ranks fall in; only those buckets' keys are gathered
// and selected in, so the work is about two passes over the keys.
std::vector<std::uint64_t> keys_at_ranks(SampleKeys& keys, std::vector<std::size_t> const& ranks) {
  core::init_global_pool();
  std::vector<std::uint64_t> out(ranks.size());
  constexpr std::size_t kBuckets = 1 << 16;
  auto bucket = [](std::uint64_t key) { return static_cast<std::size_t>(key >> 48); };
  if (keys.size < 4 * kBuckets) {
    select_ranks(keys.begin(), keys.end(), ranks.data(), ranks.data() + ranks.size(), keys.begin());
    for (std::size_t i = 0; i < ranks.size(); ++i) out[i] = keys.data[ranks[i]];
    return out;
  }
  std::vector<std::size_t> start(kBuckets + 1, 0);
  for (std::uint64_t key : keys) ++start[bucket(key) + 1];
  for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  // Gathered position of each needed bucket's first key; npos elsewhere.
  constexpr std::size_t npos = SIZE_MAX;
  std::vector<std::size_t> at(kBuckets, npos);
  std::vector<std::size_t> needed;  // ascending
  for (std::size_t r : ranks) {
    auto const b = static_cast<std::size_t>(std::upper_bound(start.begin(), start.end(), r) - start.begin()) - 1;
    if (needed.empty() || needed.back() != b) needed.push_back(b);
  }
  std::size_t gathered = 0;
  for (std::size_t b : needed) {
    at[b] = gathered;
    gathered += start[b + 1] - start[b];
  }
  auto const picked = std::make_unique_for_overwrite<std::uint64_t[]>(gathered);
  std::vector<std::size_t> fill = at;
  for (std::uint64_t key : keys)
    if (std::size_t& f = fill[bucket(key)]; f != npos) picked[f++] = key;
  // Ranks of the gathered keys; the gathered keys are grouped by bucket, so
  // each bucket is selected in on its own.
  std::vector<std::size_t> local(ranks.size());
  std::vector<std::size_t> first_rank(needed.size() + 1, 0);  // ranks of needed[j]: first_rank[j] ...
  for (std::size_t i = 0, j = 0; i < ranks.size(); ++i) {
    while (start[needed[j] + 1] <= ranks[i]) first_rank[++j] = i;
    local[i] = at[needed[j]] + (ranks[i] - start[needed[j]]);
  }
  first_rank.back() = ranks.size();
  core::parallel_for(0, needed.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j) {
      std::size_t const b = needed[j];
      std::uint64_t* const first = picked.get() + at[b];
      select_ranks(first, first + (start[b + 1] - start[b]), local.data() + first_rank[j],
                   local.data() + first_rank[j + 1], picked.get());
    }
  });
  for (std::size_t i = 0; i < ranks.size(); ++i) out[i] = picked[local[i]];
  return out;
}

// Total order, then one element per run of values equal by ==.
void sort_unique(std::vector<double>& breaks) {
  std::sort(breaks.begin(), breaks.end(), [](double a, double b) { return order_key(a) < order_key(b); });
  breaks.erase(std::unique(breaks.begin(), breaks.end(), [](double a, double b) { return a == b; }), breaks.end());
}

std::vector<double> equal_interval(ScaleKind scale, std::pair<double, double> domain, std::uint32_t k) {
  double const lo = scale_forward(scale, domain.first);
  double const hi = scale_forward(scale, domain.second);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  std::vector<double> out;
  for (std::uint32_t i = 1; i < k; ++i) out.push_back(scale_inverse(scale, lo + double(i) * (hi - lo) / double(k)));
  return out;
}

std::vector<double> quantile_breaks(std::span<double const> values, std::uint32_t k) {
  SampleKeys keys = sample_keys(values);
  core::parallel_sort(keys.begin(), keys.end());
  std::vector<double> s(keys.size);
  std::transform(keys.begin(), keys.end(), s.begin(), from_key);
  std::size_t const n = s.size();
  std::vector<double> out;
  std::size_t e = 0;
  for (std::uint32_t j = 0;;) {
    std::size_t const g = e + (n - e) / (k - j);
    if (g >= n) break;
    double const x = s[g];
    // The run of values equal to x is lower ... upper - 1; the cut goes to its
    // nearer end so that the run is never split.
    auto const lower = static_cast<std::size_t>(std::lower_bound(s.begin() + e, s.begin() + g, x) - s.begin());
    auto const upper = static_cast<std::size_t>(std::upper_bound(s.begin() + g, s.end(), x) - s.begin());
    std::size_t const u = lower > e && (g - lower <= upper - g || upper == n) ? lower : upper;
    if (u == n) break;
    out.push_back(s[u]);
    if (++j == k - 1) break;
    e = u;
  }
  return out;
}

struct Bin {
  std::uint64_t count = 0;
  double sum = 0.0;
  double squares = 0.0;
};

// Pieces of a fixed size, whatever the thread count, so that the partial sums
// and therefore the breaks never depend on scheduling.
constexpr std::size_t kJenksPiece = 1 << 18;

std::vector<double> jenks(std::span<double const> values, ScaleKind scale, std::uint32_t k) {
  std::size_t const n = values.size();
  if (n == 0) return {};
  std::size_t const pieces = (n + kJenksPiece - 1) / kJenksPiece;
  auto const transformed = [scale](double v) { return scale_forward(scale, v); };

  std::vector<std::pair<double, double>> bounds(pieces, {std::numeric_limits<double>::infinity(),
                                                         -std::numeric_limits<double>::infinity()});
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    double mn = bounds[p].first, mx = bounds[p].second;
    for (std::size_t i = lo; i < hi; ++i) {
      double const t = transformed(values[i]);
      if (!std::isfinite(t)) continue;
      mn = std::min(mn, t);
      mx = std::max(mx, t);
    }
    bounds[p] = {mn, mx};
  });
  double mn = std::numeric_limits<double>::infinity(), mx = -std::numeric_limits<double>::infinity();
  for (auto const& [a, b] : bounds) {
    mn = std::min(mn, a);
    mx = std::max(mx, b);
  }
  if (!std::isfinite(mn) || mx <= mn) return {};

  double const width = (mx - mn) / double(kBins);
  std::vector<std::array<Bin, kBins>> partial(pieces);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& bins = partial[p];
    for (std::size_t i = lo; i < hi; ++i) {
      double const t = transformed(values[i]);
      if (!std::isfinite(t)) continue;
      double const q = std::floor((t - mn) / width);
      // A negative or NaN quotient goes to the first bin, the top edge and
      // beyond to the last.
      std::size_t const b = q >= 0.0 ? (q < double(kBins - 1) ? std::size_t(q) : kBins - 1) : 0;
      bins[b].count += 1;
      bins[b].sum += t;
      bins[b].squares += t * t;
    }
  });
  std::array<Bin, kBins> hist{};
  for (auto const& bins : partial)
    for (std::size_t b = 0; b < kBins; ++b) {
      hist[b].count += bins[b].count;
      hist[b].sum += bins[b].sum;
      hist[b].squares += bins[b].squares;
    }

  std::vector<double> upper;  // upper edge of each non-empty bin
  std::vector<double> W{0.0}, S{0.0}, Q{0.0};
  for (std::size_t b = 0; b < kBins; ++b) {
    if (hist[b].count == 0) continue;
    upper.push_back(mn + width * double(b + 1));
    W.push_back(W.back() + double(hist[b].count));
    S.push_back(S.back() + hist[b].sum);
    Q.push_back(Q.back() + hist[b].squares);
  }
  std::size_t const m = upper.size();
  if (m < 2) return {};
  std::size_t const kk = std::min<std::size_t>(m, k);
  auto ssd = [&](std::size_t i, std::size_t j) {
    double const s = S[j] - S[i];
    return (Q[j] - Q[i]) - s * s / (W[j] - W[i]);
  };
  std::vector<std::vector<double>> cost(kk, std::vector<double>(m + 1, std::numeric_limits<double>::infinity()));
  std::vector<std::vector<std::size_t>> back(kk, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t j = 1; j <= m; ++j) cost[0][j] = Q[j] - S[j] * S[j] / W[j];
  for (std::size_t c = 1; c < kk; ++c) {
    for (std::size_t j = c + 1; j <= m; ++j) {
      // A cell no finite candidate improves (sums of squares overflowed)
      // keeps the split c, which stays inside the kept bins.
      back[c][j] = c;
      for (std::size_t i = c; i < j; ++i) {
        double const candidate = cost[c - 1][i] + ssd(i, j);
        if (cost[c][j] > candidate) {
          cost[c][j] = candidate;
          back[c][j] = i;
        }
      }
    }
  }
  std::vector<double> out;
  for (std::size_t c = kk - 1, j = m; c >= 1; --c) {
    std::size_t const i = back[c][j];
    out.push_back(scale_inverse(scale, upper[i - 1]));
    j = i;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

double scale_forward(ScaleKind kind, double x) {
  switch (kind) {
    case ScaleKind::Log: return x > 0.0 ? std::log(x) : std::numeric_limits<double>::quiet_NaN();
    case ScaleKind::Sqrt: return std::sqrt(x);
    default: return x;
  }
}

double scale_inverse(ScaleKind kind, double x) {
  switch (kind) {
    case ScaleKind::Log: return std::exp(x);
    case ScaleKind::Sqrt: return x * x;
    default: return x;
  }
}

std::vector<double> value_sample(std::span<double const> values) {
  std::size_t const step = std::max<std::size_t>(1, values.size() / 1'000'000);
  std::vector<double> out((values.size() + step - 1) / step);
  out.resize(gather_sample(values, out.data(), [](double v) { return v; }));
  return out;
}

std::vector<double> class_breaks(std::span<double const> values, ScaleKind scale, std::pair<double, double> domain,
                                 Classes const& classes) {
  std::uint32_t const k = class_count(classes.count);
  std::vector<double> out;
  switch (classes.method) {
    case ClassMethod::EqualInterval: out = equal_interval(scale, domain, k); break;
    case ClassMethod::Quantile: out = quantile_breaks(values, k); break;
    case ClassMethod::Jenks: out = jenks(values, scale, k); break;
    case ClassMethod::Custom:
      std::copy_if(classes.breaks.begin(), classes.breaks.end(), std::back_inserter(out),
                   [](double b) { return std::isfinite(b); });
      break;
  }
  sort_unique(out);
  return out;
}

ScaleKind suggest_scale(std::span<double const> values) {
  SampleKeys keys = sample_keys(values);
  std::size_t const n = keys.size;
  if (n < 3) return ScaleKind::Linear;
  // The sample is ordered only where the answer reads it: its smallest value,
  // the 99th percentile, the largest and the upper median of the positives
  // (the positives end the sorted sample).
  std::size_t const p = static_cast<std::size_t>(
      std::count_if(keys.begin(), keys.end(), [](std::uint64_t key) { return key > order_key(0.0); }));
  std::size_t const p99 = static_cast<std::size_t>(static_cast<double>(n - 1) * 0.99);
  std::size_t const median = n - p + p / 2;
  if (p < 3) return ScaleKind::Linear;
  std::vector<std::size_t> ranks{0, p99, median, n - 1};
  std::sort(ranks.begin(), ranks.end());
  auto const at = keys_at_ranks(keys, ranks);
  auto value = [&](std::size_t rank) {
    return from_key(at[static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), rank) - ranks.begin())]);
  };
  if (value(0) < 0.0) return ScaleKind::Linear;
  double const m = value(median);
  double const top = value(n - 1);
  if (value(p99) / m > 30.0 || top / m > 1000.0) return ScaleKind::Log;
  if (top / m > 20.0) return ScaleKind::Sqrt;
  return ScaleKind::Linear;
}

QuantileTable quantile_table(std::span<double const> values) {
  QuantileTable out;
  out.sampled = values.size() >= kSampleFrom;
  SampleKeys keys = sample_keys(values);
  std::size_t const m = keys.size;
  if (m == 0) {
    out.points = {0.0, 1.0};
    return out;
  }
  std::vector<std::size_t> ranks(101);
  for (std::size_t i = 0; i <= 100; ++i) ranks[i] = i * (m - 1) / 100;
  auto const at = keys_at_ranks(keys, ranks);
  out.points.resize(101);
  std::transform(at.begin(), at.end(), out.points.begin(), from_key);
  return out;
}

std::optional<float> scale_position(ScaleKind kind, std::pair<double, double> domain,
                                    std::span<double const> points, double x) {
  if (!std::isfinite(x)) return std::nullopt;
  if (kind == ScaleKind::Log && x <= 0.0) return 0.0f;
  if (kind == ScaleKind::Quantile && points.size() >= 2) {
    auto const below = std::lower_bound(points.begin(), points.end(), x) - points.begin();
    return static_cast<float>(double(below) / double(points.size() - 1));
  }
  auto [lo, hi] = domain;
  double a = lo, b = hi, v = x;
  if (kind == ScaleKind::Log) {
    if (lo <= 0.0 || hi <= 0.0) return std::nullopt;
    a = std::log(lo), b = std::log(hi), v = std::log(x);
  } else if (kind == ScaleKind::Sqrt) {
    if (lo < 0.0 || x < 0.0 || hi < 0.0) return std::nullopt;
    a = std::sqrt(lo), b = std::sqrt(hi), v = std::sqrt(x);
  }
  if (std::fabs(b - a) < 1e-300) return 0.5f;
  return static_cast<float>(std::clamp((v - a) / (b - a), 0.0, 1.0));
}

namespace {
constexpr std::array<std::string_view, 4> kMethodNames{"equal-interval", "quantile", "jenks", "custom"};
}

std::optional<ClassMethod> parse_class_method(std::string_view text) {
  for (std::size_t i = 0; i < kMethodNames.size(); ++i)
    if (kMethodNames[i] == text) return static_cast<ClassMethod>(i);
  return std::nullopt;
}

std::string_view class_method_name(ClassMethod method) { return kMethodNames[static_cast<std::size_t>(method)]; }

std::optional<Classes> classes_from_command(std::string_view method, std::uint32_t count, std::vector<double> breaks) {
  auto const parsed = parse_class_method(method);
  if (!parsed) return std::nullopt;
  return Classes{*parsed, class_count(count), std::move(breaks)};
}

ClassesRecord classes_record(Classes const& classes) {
  return {std::string(class_method_name(classes.method)), classes.count,
          classes.method == ClassMethod::Custom ? classes.breaks : std::vector<double>{}};
}

std::string other_categories_label(bool communities, std::uint64_t grouped) {
  std::string_view const noun = communities ? (grouped == 1 ? "community" : "communities")
                                            : (grouped == 1 ? "category" : "categories");
  return fmt::format("Other ({} {})", grouped, noun);
}

std::string category_legend_text(bool communities, std::uint64_t min_size, std::uint64_t count, std::uint64_t shown,
                                 std::uint64_t grouped) {
  std::string_view const noun = communities ? (count == 1 ? "community" : "communities")
                                            : (count == 1 ? "category" : "categories");
  std::string out = fmt::format("{} {}: {} in colour (largest first), {} grouped as Other", count, noun, shown, grouped);
  if (communities && min_size == 2) out += " (single nodes always are)";
  if (communities && min_size > 2) out += fmt::format(" (those under {} nodes always are)", min_size);
  return out;
}

}  // namespace orbel::render
