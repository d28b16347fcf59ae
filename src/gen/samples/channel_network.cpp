// The Channel Network sample: a few hundred news channels, accounts and
// websites in eight Central European countries, and who reposts, cites and
// links to whom. Channels cite channels (mostly of their own country and
// language), accounts repost channels and each other, websites link to
// channels and sites; a few channels in each country are the ones everyone
// cites, and a small cross-border group of sites reposts one another.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gen/samples/draws.hpp"
#include "gen/samples/samples.hpp"

namespace orbel::gen {

namespace {

using samples::Draws;

struct Country {
  std::string_view name, code, language;
};
// The position in this table is the country's index throughout, and two places below use fixed
// positions: the German-speaking trio 0, 2 and 7, and Hungary at 3. Reordering the rows changes
// whom those links reach.
constexpr std::array<Country, 8> kCountries{{{"Austria", "at", "German"},
                                             {"Czechia", "cz", "Czech"},
                                             {"Germany", "de", "German"},
                                             {"Hungary", "hu", "Hungarian"},
                                             {"Poland", "pl", "Polish"},
                                             {"Slovakia", "sk", "Slovak"},
                                             {"Slovenia", "si", "Slovene"},
                                             {"Switzerland", "ch", "German"}}};

// `country` is an index into kCountries, from which the country and language columns are filled at
// the end.
struct Entity {
  std::string id, name;
  std::string_view kind;
  std::size_t country;
};

}  // namespace

// Makes 39 entities for each of the eight countries, 312 in all, then the links, then the tables.
// Everything draws from one stream, so an extra draw anywhere changes the names and links after
// it.
SampleTables channel_network_tables() {
  Draws d(0xC4A77E1u);
  static constexpr std::array<std::string_view, 6> kOutlet{"News", "Today", "24", "Express", "Report", "Info"};
  std::vector<Entity> nodes;
  std::set<std::string> ids;
  auto add = [&](std::string_view kind, std::size_t c, std::string name) {
    std::string const base = fmt::format("{}:{}", kind == "news channel" ? "tv" : kind == "website" ? "web" : "acct",
                                         samples::handle_of(name));
    std::string id = base;
    // A taken id gets a number from 2 upwards: a second "tv:x" becomes "tv:x2". The insert itself
    // is the test, so the id is reserved as soon as the loop ends.
    for (int n = 2; !ids.insert(id).second; ++n) id = fmt::format("{}{}", base, n);
    nodes.push_back({std::move(id), std::move(name), kind, c});
    return nodes.size() - 1;
  };
  std::vector<std::vector<std::size_t>> channels(kCountries.size()), accounts(kCountries.size()),
      sites(kCountries.size());
  for (std::size_t c = 0; c < kCountries.size(); ++c) {
    for (int i = 0; i < 9; ++i)
      channels[c].push_back(add("news channel", c,
                                fmt::format("{} {}", samples::invented_word(d, 2), kOutlet[d.below(kOutlet.size())])));
    for (int i = 0; i < 20; ++i)
      accounts[c].push_back(add("account", c, fmt::format("{} {}", samples::invented_word(d, 2),
                                                          samples::invented_word(d, 2))));
    for (int i = 0; i < 10; ++i)
      sites[c].push_back(add("website", c, fmt::format("{}{}.{}", samples::invented_word(d, 2),
                                                       i % 2 ? "-news" : "", kCountries[c].code)));
  }
  std::set<std::pair<std::size_t, std::size_t>> made;
  std::vector<std::array<std::size_t, 3>> edges;  // source, target, relation
  // Drops self-links and pairs already made in that direction, whatever their relation, so the
  // first relation given to a pair stays. The loop counts below are therefore attempts, and a node
  // may end up with fewer links.
  auto link = [&](std::size_t a, std::size_t b, std::size_t rel) {
    if (a != b && made.insert({a, b}).second) edges.push_back({a, b, rel});
  };
  auto any = [&](std::vector<std::size_t> const& g) { return g[d.below(g.size())]; };
  auto lead = [&](std::size_t c) { return channels[c][d.below(3)]; };  // the three most cited
  // A country other than c: the offset runs from 1 to 7, so the sum never comes back to c. With c
  // = 6 and a draw of 3, (6 + 1 + 3) % 8 = 2.
  auto other = [&](std::size_t c) { return (c + 1 + d.below(kCountries.size() - 1)) % kCountries.size(); };
  enum { Reposts = 0, Cites = 1, LinksTo = 2 };
  for (std::size_t c = 0; c < kCountries.size(); ++c) {
    bool const german = kCountries[c].language == "German";
    for (std::size_t ch : channels[c]) {
      // About 70% of the attempts go to one of three leading channels, so many repeat an earlier
      // pair and are dropped by link.
      for (int k = 0; k < 4; ++k) link(ch, d.chance(0.7) ? lead(c) : any(channels[c]), Cites);
      // A German-language channel cites the next German-speaking country six times in ten, going
      // round Austria, Germany, Switzerland and back to Austria. Otherwise, and for the other
      // languages, any foreign country may come up.
      std::size_t const far = german && d.chance(0.6) ? (c == 0 ? 2 : c == 2 ? 7 : 0) : other(c);
      link(ch, lead(far), Cites);
    }
    for (std::size_t a : accounts[c]) {
      for (int k = 0; k < 3; ++k) link(a, d.chance(0.6) ? lead(c) : any(channels[c]), Reposts);
      for (int k = 0; k < 2; ++k) link(a, any(accounts[c]), Reposts);
      if (d.chance(0.3)) link(a, any(sites[c]), LinksTo);
      if (d.chance(0.15)) link(a, any(channels[other(c)]), Reposts);
    }
    for (std::size_t s : sites[c]) {
      for (int k = 0; k < 3; ++k) link(s, any(channels[c]), LinksTo);
      link(s, any(sites[c]), LinksTo);
    }
  }
  // The cross-border ring: the first two sites of every country repost each
  // other's stories and link the same foreign channel.
  std::vector<std::size_t> ring;
  // Two sites from each of eight countries give a ring of 16. This runs after the ordinary links,
  // so a pair of ring sites already joined by "links to" keeps that relation.
  for (std::size_t c = 0; c < kCountries.size(); ++c) ring.insert(ring.end(), sites[c].begin(), sites[c].begin() + 2);
  for (std::size_t s : ring) {
    for (int k = 0; k < 5; ++k) link(s, any(ring), Reposts);
    link(s, channels[3][0], LinksTo);
  }

  static constexpr std::array<std::string_view, 3> kRelations{"reposts", "cites", "links to"};
  SampleTables t;
  t.name = "Channel Network";
  t.directed = true;
  t.label = "name";
  t.nodes.columns = {{"id", "utf8"}, {"name", "utf8"}, {"kind", "categorical"}, {"country", "categorical"},
                     {"language", "categorical"}};
  for (auto const& n : nodes)
    t.nodes.rows.push_back({n.id, n.name, std::string(n.kind), std::string(kCountries[n.country].name),
                            std::string(kCountries[n.country].language)});
  t.edges.columns = {{"source", ""}, {"target", ""}, {"relation", "categorical"}};
  // The links hold indices into `nodes`; here they become the id text that the node rows carry.
  for (auto const& e : edges)
    t.edges.rows.push_back({nodes[e[0]].id, nodes[e[1]].id, std::string(kRelations[e[2]])});
  t.type_role = "relation";
  return t;
}

}  // namespace orbel::gen
