// Anchoring (see anchoring.hpp). The fit is the closed-form Procrustes
// solution in two dimensions: with centred point sets p and a, the best
// rotation angle is atan2(Σ a×p, Σ a·p) and the scale the ratio of that
// correlation's strength to Σ|p|²; the mirrored fit is the same on p with x
// negated, and wins only when it correlates more strongly. Sums run
// sequentially in node order, so the result does not depend on threads.

#include "layout/anchoring.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/reads.hpp"
#include "core/try.hpp"
#include "store/ids.hpp"
#include "store/layout/slots.hpp"

namespace orbel::layout {

core::Result<std::vector<Point>> load_anchor_positions(store::Dataset const& dataset, store::AnchorParams const& anchor) {
  std::uint64_t const n = dataset.node_count();
  float const nan = std::nanf("");
  if (!anchor.bundle) {
    ORBEL_TRY(auto slot, store::load_layout_slot(dataset, anchor.slot));
    if (slot.positions.size() != n)
      return std::unexpected(core::CoreError::validation(
          fmt::format("anchor layout `{}` has {} positions for {} nodes", anchor.slot, slot.positions.size(), n)));
    return std::move(slot.positions);
  }
  // What another bundle's layout was made from names that bundle's fields,
  // which are not this one's.
  core::note_read(core::kReadUnknownInput);
  core::ReadScope const unrecorded(nullptr);
  ORBEL_TRY(auto other, store::open_dataset(*anchor.bundle));
  // Its IDs are read by row to match this bundle's.
  ORBEL_TRY_VOID(other->check_ids());
  ORBEL_TRY(auto slot, store::load_layout_slot(*other, anchor.slot));
  std::vector<Point> out(n, Point{nan, nan});
  core::parallel_for(0, n, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::string const key = store::id_text(store::external_id_at(dataset.node_id_column(), v));
      auto found = store::find_node_by_id(*other, key);
      if (found && *found < slot.positions.size()) out[v] = slot.positions[*found];
    }
  });
  return out;
}

double fit_to_anchor(std::span<Point> positions, std::span<Point const> anchor) {
  std::size_t const n = std::min(positions.size(), anchor.size());
  std::vector<std::size_t> s;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(anchor[i][0]) && std::isfinite(anchor[i][1])) s.push_back(i);
  if (s.size() < 3) return std::nan("");
  double const count = static_cast<double>(s.size());
  double cpx = 0, cpy = 0, cax = 0, cay = 0;
  for (auto i : s) {
    cpx += static_cast<double>(positions[i][0]) / count;
    cpy += static_cast<double>(positions[i][1]) / count;
    cax += static_cast<double>(anchor[i][0]) / count;
    cay += static_cast<double>(anchor[i][1]) / count;
  }
  double x = 0, y = 0, u = 0, w = 0, v = 0;
  for (auto i : s) {
    double const px = positions[i][0] - cpx, py = positions[i][1] - cpy;
    double const ax = anchor[i][0] - cax, ay = anchor[i][1] - cay;
    y += ay * px - ax * py;
    x += px * ax + py * ay;
    u += py * ay - px * ax;
    w += -px * ay - ax * py;
    v += px * px + py * py;
  }
  v = std::max(v, 1e-12);
  double const strength1 = std::sqrt(x * x + y * y), strength2 = std::sqrt(u * u + w * w);
  bool const mirror = strength2 > strength1;
  double const theta = mirror ? std::atan2(w, u) : std::atan2(y, x);
  double const scale = (mirror ? strength2 : strength1) / v;
  SimilarityTransform t;
  t.cx = cpx, t.cy = cpy;
  t.r = mirror ? -1.0 : 1.0;
  t.s = scale;
  t.c = std::cos(theta), t.n = std::sin(theta);
  t.tx = cax, t.ty = cay;
  transform_points(positions, t);
  double num = 0, den = 0;
  for (auto i : s) {
    double const dx = positions[i][0] - static_cast<double>(anchor[i][0]);
    double const dy = positions[i][1] - static_cast<double>(anchor[i][1]);
    num += dx * dx + dy * dy;
    double const ax = anchor[i][0] - cax, ay = anchor[i][1] - cay;
    den += ax * ax + ay * ay;
  }
  return std::sqrt(num / std::max(den, 1e-12));
}

json::Value align_to_anchor(std::optional<std::vector<Point>> const& anchor, store::LayoutParams const& params,
                            std::span<Point> positions) {
  if (!anchor || !params.anchor) return json::Value();
  double const residual = fit_to_anchor(positions, *anchor);
  json::Object o;
  o.set("bundle", params.anchor->bundle ? json::Value(*params.anchor->bundle) : json::Value());
  o.set("slot", json::Value(params.anchor->slot));
  o.set("weight", json::Value(params.anchor->weight));
  o.set("residual", json::Value(residual));
  return json::Value(std::move(o));
}

}  // namespace orbel::layout
