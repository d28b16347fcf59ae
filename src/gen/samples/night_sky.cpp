// The Night Sky sample: an invented sky of one hemisphere. Constellations are
// the graph: each is a handful of bright stars joined by its figure's lines
// (a path with a branch or a closed loop); the faint stars of the field have
// no lines. Positions are the stars' places on the sky, a stereographic
// projection of the hemisphere onto a disc, stored as the bundle's layout, and
// each star carries its magnitude and a brightness for sizing (6.5 − mag).
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gen/samples/draws.hpp"
#include "gen/samples/samples.hpp"

namespace orbel::gen {

namespace {

using samples::Draws;

constexpr int kConstellations = 42;
constexpr int kFieldStars = 2200;
constexpr double kPi = 3.14159265358979323846;

struct Star {
  std::string id, name, constellation;
  double magnitude;
  double alt, az;  // degrees above the horizon, degrees from north
};

// Altitude/azimuth to the disc: the zenith at the centre, the horizon on the
// unit circle, north up.
std::array<double, 2> project(double alt_deg, double az_deg) {
  double const zen = (90.0 - alt_deg) * kPi / 180.0;
  double const r = std::tan(zen / 2.0);  // stereographic: horizon at r = 1
  double const az = az_deg * kPi / 180.0;
  return {r * std::sin(az) * 1000.0, r * std::cos(az) * 1000.0};
}

}  // namespace

SampleTables night_sky_tables() {
  Draws d(0x5713A5u);
  static constexpr std::array<std::string_view, 8> kGreek{"Alpha", "Beta", "Gamma", "Delta",
                                                          "Epsilon", "Zeta", "Eta", "Theta"};
  std::vector<Star> stars;
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (int c = 0; c < kConstellations; ++c) {
    std::string const name = samples::invented_word(d, 2) + (c % 3 == 0 ? "us" : c % 3 == 1 ? "a" : "is");
    // The figure's centre, spread evenly over the hemisphere (equal area).
    double const alt = std::asin(0.05 + 0.9 * d.unit()) * 180.0 / kPi;
    double const az = d.unit() * 360.0;
    auto const count = static_cast<std::size_t>(5 + d.below(10));
    std::size_t const first = stars.size();
    double a = alt, z = az;
    for (std::size_t k = 0; k < count; ++k) {
      // Each star a short step from the one before.
      double const heading = d.unit() * 2.0 * kPi;
      a = std::fmin(88.0, std::fmax(2.0, a + 5.5 * std::sin(heading)));
      z += 5.5 * std::cos(heading) / std::fmax(0.2, std::cos(a * kPi / 180.0));
      std::string const star = k < kGreek.size() ? fmt::format("{} {}", kGreek[k], name)
                                                 : fmt::format("{} {}", name, k + 1);
      double const mag = k == 0 ? 0.2 + d.unit() * 1.3 : 1.5 + d.unit() * 3.3;
      stars.push_back({fmt::format("star:{}", stars.size() + 1), star, name, mag, a, z});
      if (k > 0) {
        // Mostly a path; now and then a branch from an earlier star.
        std::size_t const from = k > 2 && d.chance(0.25) ? first + d.below(k - 1) : first + k - 1;
        lines.emplace_back(from, first + k);
      }
    }
    if (count > 5 && d.chance(0.4)) lines.emplace_back(first + count - 1, first + count - 4);
  }
  for (int i = 0; i < kFieldStars; ++i) {
    double const alt = std::asin(d.unit()) * 180.0 / kPi;
    double const u = d.unit();
    double const mag = 6.5 - 3.0 * u * u * u;  // many faint, few bright
    stars.push_back({fmt::format("star:{}", stars.size() + 1), fmt::format("Field star {}", i + 1), "",
                     mag, alt, d.unit() * 360.0});
  }

  SampleTables t;
  t.name = "Night Sky";
  t.directed = false;
  t.label = "name";
  t.nodes.columns = {{"id", "utf8"},         {"name", "utf8"},         {"constellation", "categorical"},
                     {"magnitude", "float64"}, {"brightness", "float64"}, {"altitude", "float64"},
                     {"azimuth", "float64"}};
  for (auto const& s : stars) {
    t.nodes.rows.push_back({s.id, s.name, s.constellation, fmt::format("{:.2f}", s.magnitude),
                            fmt::format("{:.2f}", 6.5 - s.magnitude), fmt::format("{:.3f}", s.alt),
                            fmt::format("{:.3f}", std::fmod(s.az + 720.0, 360.0))});
    t.positions.emplace_back(s.id, project(s.alt, s.az));
  }
  t.edges.columns = {{"source", ""}, {"target", ""}, {"kind", "categorical"}};
  for (auto [a, b] : lines) t.edges.rows.push_back({stars[a].id, stars[b].id, "line"});
  t.type_role = "kind";
  return t;
}

}  // namespace orbel::gen
