// The Social Media sample: six months of invented social media in a fictional
// country, built around the story the product tour tells.
//
// Accounts are of three sorts. About 8,500 ordinary accounts each share,
// mention or link a handful of others, mostly the prominent accounts (news
// media, fact-checkers, influencers) of their own political camp, so the camps
// show as communities. The coordinated network, 216 accounts in two bot cells
// on X, a ring of Facebook pages and look-alike news sites, and the
// politicians and foreign state media they amplify, is dense: every member
// links at least 40 others of it. Everyone else stays well below 40 distinct
// neighbours once the ordinary accounts are peeled away (ordinary accounts
// have at most 22 targets and few links in; prominent accounts link four
// others and meet the network only a few times), so the k-core of 40 is the
// network exactly. The rumour's author posts her video on 15 July; 405
// distinct accounts from all eight platforms share or link it within five
// days, while the timeline spikes from 14 to 19 July.
//
// Edges repeat: a pair that interacts once usually interacts again, the bots
// most of all. Repeats never touch the author, so her in-degree is the number
// of accounts that shared her video.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "gen/samples/draws.hpp"
#include "gen/samples/samples.hpp"
#include "gen/tour_sample.hpp"

namespace orbel::gen {

namespace {

using samples::Draws;

// The ordinals index kSocialPlatforms and the weight arrays given to platform_of, so the three
// must keep the same order.
enum Platform : std::uint8_t { X, Facebook, Instagram, TikTok, YouTube, Telegram, Reddit, Web };
constexpr std::size_t kPlatformCount = 8;

// The order matters beyond the names: random camps are drawn by number. 1 + below(6) gives
// Government to Apolitical, and below(7) gives every camp but Foreign, which has no ordinary
// accounts.
enum Camp : std::uint8_t { Mainstream, Government, Opposition, Greens, Nationalist, Conspiracy, Apolitical, Foreign };
constexpr std::array<std::string_view, 8> kCampNames{"mainstream", "government", "opposition", "greens",
                                                     "nationalist", "conspiracy", "apolitical", "foreign"};

enum class EdgeKind : std::uint8_t { Shares, Mentions, Links };
constexpr std::array<std::string_view, 3> kKindNames{"shares", "mentions", "links"};

constexpr std::int64_t kDay = 86400;
// The totals are targets that the last step of each stage fills up to: ordinary accounts complete
// the nodes, repeated edges complete the edges. The spike's edges are counted within kEdgeTotal.
constexpr std::uint64_t kEdgeTotal = 229000;
constexpr std::uint64_t kNodeTotal = 9000;
constexpr std::uint64_t kSpikeEdges = 26000;

struct Account {
  Platform platform = X;
  std::string id;
  std::string name;
  std::string_view kind;
  Camp camp = Apolitical;
  std::uint64_t followers = 0;
  std::int64_t created = 0;
  bool suspended = false;
};

// `source` and `target` are indices into nodes_, turned into ids when the tables are written.
struct Edge {
  std::uint32_t source, target;
  std::int64_t time;
  EdgeKind kind;
};

// Builds the sample in stages that hand over through the members: accounts and their groups first,
// then distinct pairs between them, then timed edges made from the pairs, then text rows. Accounts
// are referred to by their index in nodes_, which stays valid because nodes are only appended.
class SocialMedia {
 public:
  // The order is fixed. The link steps need the groups from make_accounts, link_network must come
  // after the other users of link() because it claims the pairs from its start onwards, and
  // emit_edges needs the pairs and the author's edges. The stages also share one random stream, so
  // swapping two of them would change the whole sample.
  SampleTables build() {
    make_accounts();
    link_ordinary();
    link_prominent();
    link_network();
    link_author();
    emit_edges();
    return tables();
  }

 private:
  Draws d_{0x50C1A1u};
  std::vector<Account> nodes_;
  std::unordered_set<std::string> ids_;
  // Distinct directed pairs, each held once; repeats are made later by drawing from this list
  // again. pair_set_ holds the same pairs as packed keys for the duplicate test, and the author's
  // pairs as well, which are kept out of this list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  std::unordered_set<std::uint64_t> pair_set_;
  // The first two are positions in pairs_ from which repeats and spike edges are drawn. They may
  // overlap: a look-alike site's link to a news outlet is in both the network's list and the
  // others'.
  std::vector<std::uint32_t> network_pairs_, other_pairs_, rumour_pairs_;
  std::vector<Edge> edges_;

  // Groups of node indices.
  std::vector<std::uint32_t> ordinary_[kCampNames.size()];
  // The Foreign entry stays empty, so prominent() must not be called for that camp. The Mainstream
  // entry is a copy of news_.
  std::vector<std::uint32_t> prominent_[kCampNames.size()];
  std::vector<std::uint32_t> news_, checkers_, cell_a_, cell_b_, pages_, sites_, politicians_, state_media_;
  std::vector<std::uint32_t> amplified_, network_;

  std::int64_t start() const { return utc_day(kSocialYear, kSocialFirstMonth, 1); }
  // Exclusive: month 4 + 6 gives 1 October, the first moment after the span.
  std::int64_t end() const { return utc_day(kSocialYear, kSocialFirstMonth + kSocialMonths, 1); }

  // Looks for the name anywhere in the word, ignoring ASCII case, so a longer word that merely
  // contains it is refused too.
  bool fine_name(std::string const& s) const {
    // Only the author may be found by her first name.
    std::string lower;
    for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string first;
    for (char c : kTourSample.author_first_name) first += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find(first) == std::string::npos;
  }

  // An invented word, never holding the author's first name.
  std::string word(int syllables) {
    // A refused word is thrown away and drawn anew, which uses up further draws from the stream.
    for (;;) {
      std::string w = samples::invented_word(d_, syllables);
      if (fine_name(w)) return w;
    }
  }
  std::string person_name() { return word(2) + " " + word(2 + static_cast<int>(d_.below(2))); }

  // The id is platform, colon, handle, with a number from 2 upwards when that is taken: a second
  // "x:abc" becomes "x:abc2". The returned index is the position in nodes_, and the groups store
  // it.
  std::uint32_t add(Platform p, std::string const& handle, std::string name, std::string_view kind, Camp camp,
                    std::uint64_t followers, std::int64_t created) {
    std::string const base = std::string(kSocialPlatforms[p]) + ":" + handle;
    std::string id = base;
    for (int n = 2; !ids_.insert(id).second; ++n) id = fmt::format("{}{}", base, n);
    auto const index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({p, std::move(id), std::move(name), kind, camp, followers, created});
    return index;
  }

  // Walks the weights, taking each one off the draw until the rest falls inside the next. With the
  // weights 0.22, 0.18, 0.14 and a draw of 0.45, 0.23 and then 0.05 remain, which is below 0.14
  // and gives Instagram. The weights should add up to 1; what rounding leaves over goes to Web.
  Platform platform_of(std::array<double, kPlatformCount> const& weights) {
    double r = d_.unit();
    for (std::size_t i = 0; i < kPlatformCount; ++i) {
      if (r < weights[i]) return static_cast<Platform>(i);
      r -= weights[i];
    }
    return Web;
  }

  // A day between the years, as seconds.
  std::int64_t created_between(int first_year, int last_year) {
    // Both years are included: the upper bound is 1 January of the year after last_year.
    std::int64_t const a = utc_day(first_year, 1, 1), b = utc_day(last_year + 1, 1, 1);
    return a + static_cast<std::int64_t>(d_.below(static_cast<std::uint64_t>((b - a) / kDay))) * kDay +
           static_cast<std::int64_t>(d_.below(kDay));
  }

  // A heavy-tailed count around `median`: a product of uniform factors.
  std::uint64_t heavy(double median, double spread) {
    // Each of the four factors lies within half of `spread` either side of 1: a spread of 0.8
    // gives 0.6 to 1.4. Then about 3% of the counts are multiplied by 8 and 7% by 3, which makes
    // the long tail. The result is at least 1.
    double v = median;
    for (int i = 0; i < 4; ++i) v *= 1.0 + (d_.unit() - 0.5) * spread;
    double const tail = d_.unit();
    if (tail > 0.97) v *= 8.0;
    else if (tail > 0.9) v *= 3.0;
    return static_cast<std::uint64_t>(v < 1.0 ? 1.0 : v);
  }

  void make_accounts() {
    nodes_.reserve(kNodeTotal);
    TourSample const& s = kTourSample;
    // The author first and the network's centre second: the tour names both.
    {
      std::string_view const id = s.tour_author_id;
      auto const colon = id.find(':');
      // add() puts the platform in front again, so only the part of the tour's id after the colon
      // is passed. Being the first account, the author has index 0, on which link_author relies,
      // and her id cannot need a number.
      add(TikTok, std::string(id.substr(colon + 1)), std::string(s.author_display_name), "citizen", Greens,
          s.author_followers, utc_day(static_cast<int>(s.author_since), 4, 17) + 13 * 3600);
      std::string_view const focus = s.coordination_focus_id;
      std::uint32_t const centre = add(X, std::string(focus.substr(focus.find(':') + 1)), "Rural Voice", "bot",
                                       Nationalist, 412, utc_day(2026, 1, 9) + 7 * 3600);
      // The centre is the first of the cell's 70 members, which is why the loop below starts at 1.
      // link_network finds it again with front().
      cell_a_.push_back(centre);
    }
    // The coordinated network.
    for (int i = 1; i < 70; ++i) {
      std::string n = person_name();
      cell_a_.push_back(add(X, samples::handle_of(n) + fmt::format("{}", d_.below(90) + 10), n, "bot", Nationalist,
                            20 + d_.below(380), utc_day(2026, 1, 5) + static_cast<std::int64_t>(d_.below(70)) * kDay));
    }
    for (int i = 0; i < 60; ++i) {
      std::string n = person_name();
      cell_b_.push_back(add(X, samples::handle_of(n) + fmt::format("_{}", d_.below(900) + 100), n, "bot",
                            Nationalist, 10 + d_.below(250),
                            utc_day(2026, 2, 1) + static_cast<std::int64_t>(d_.below(50)) * kDay));
    }
    static constexpr std::array<std::string_view, 10> kPageWords{"Patriots", "Heritage", "Homeland", "Truth",
                                                                 "Free",     "Proud",    "Our",      "True",
                                                                 "Real",     "Awake"};
    for (int i = 0; i < 40; ++i) {
      std::string n = fmt::format("{} {} {}", kPageWords[d_.below(kPageWords.size())],
                                  word(2), i % 3 == 0 ? kTourSample.country : std::string_view("People"));
      pages_.push_back(add(Facebook, samples::handle_of(n), n, "page", Nationalist, heavy(9000, 0.8),
                           created_between(2019, 2025)));
    }
    // Mainstream outlets first, so that the look-alike sites can copy them.
    static constexpr std::array<std::string_view, 8> kPaper{"Herald", "Post", "Daily", "Times",
                                                            "Courier", "Tribune", "Observer", "Gazette"};
    std::vector<std::string> outlet_names;
    for (int i = 0; i < 36; ++i) {
      std::string n = i < 8 ? fmt::format("{} {}", std::string(kTourSample.country), kPaper[i])
                            : fmt::format("{} {}", word(2), kPaper[d_.below(kPaper.size())]);
      // Replaces the name chosen above for every fifth outlet, from the fifth on, so one of the
      // eight named after the country becomes a radio station too.
      if (i % 5 == 4) n = "Radio " + word(2);
      outlet_names.push_back(n);
      // Goes round the platforms, so the first eight outlets cover all eight of them.
      Platform const p = static_cast<Platform>(i % kPlatformCount);
      news_.push_back(add(p, samples::handle_of(n), n, "news media", Mainstream, heavy(120000, 1.0),
                          created_between(2009, 2016)));
    }
    for (int i = 0; i < 26; ++i) {
      // The 26 sites copy the first 12 outlets, once with " 24" and then with " Today". Sites 24
      // and 25 come round to outlets 0 and 1 again and so repeat the names of sites 12 and 13;
      // add() tells their ids apart by a number.
      std::string n = outlet_names[static_cast<std::size_t>(i) % 12] + (i < 12 ? " 24" : " Today");
      sites_.push_back(add(Web, samples::handle_of(n) + "_news", n, "look-alike site", Nationalist, heavy(2500, 0.9),
                           utc_day(2025, 6, 1) + static_cast<std::int64_t>(d_.below(240)) * kDay));
    }
    static constexpr std::array<Platform, 12> kPoliticianPlatform{X, X, X, Facebook, Facebook, X,
                                                                  YouTube, X, Facebook, Telegram, X, Facebook};
    for (int i = 0; i < 12; ++i) {
      std::string n = person_name();
      politicians_.push_back(add(kPoliticianPlatform[static_cast<std::size_t>(i)], samples::handle_of(n), n,
                                 "politician", Nationalist, heavy(40000, 1.0), created_between(2010, 2020)));
    }
    static constexpr std::array<Platform, 8> kStatePlatform{Telegram, YouTube, Web, X, Telegram, Web, YouTube, X};
    for (int i = 0; i < 8; ++i) {
      std::string n = fmt::format("{} {}", word(2), i % 2 ? "International" : "Today");
      state_media_.push_back(add(kStatePlatform[static_cast<std::size_t>(i)], samples::handle_of(n), n,
                                 "state media", Foreign, heavy(300000, 1.0), created_between(2012, 2018)));
    }
    // Prominent accounts of every camp.
    for (int i = 0; i < 8; ++i) {
      std::string n = i < 3 ? fmt::format("FactCheck {}", i == 0 ? std::string(kTourSample.country)
                                                                  : word(2))
                            : word(2) + " Verify";
      checkers_.push_back(add(static_cast<Platform>(i % kPlatformCount), samples::handle_of(n), n, "fact-checker",
                              Mainstream, heavy(30000, 1.0), created_between(2015, 2021)));
    }
    constexpr std::array<std::pair<Camp, int>, 6> kProminent{
        {{Government, 30}, {Opposition, 30}, {Greens, 24}, {Nationalist, 36}, {Conspiracy, 36}, {Apolitical, 40}}};
    std::array<double, kPlatformCount> const mix{0.22, 0.18, 0.14, 0.14, 0.12, 0.1, 0.06, 0.04};
    for (auto [camp, count] : kProminent) {
      std::string_view const kind = camp == Conspiracy    ? "conspiracy channel"
                                    : camp == Nationalist ? "nationalist"
                                                          : "influencer";
      for (int i = 0; i < count; ++i) {
        // Half of the conspiracy channels are placed by position: 1, 5, 9 and so on are on
        // Telegram, 3, 7, 11 on YouTube. The even ones, and the other camps, draw from the mix.
        Platform const p = camp == Conspiracy && i % 2 ? (i % 4 == 1 ? Telegram : YouTube) : platform_of(mix);
        std::string n = person_name();
        prominent_[camp].push_back(add(p, samples::handle_of(n), n, kind, camp, heavy(25000, 1.0),
                                       created_between(2012, 2022)));
      }
    }
    // Must follow the loop that fills news_, because this is a copy. It lets prominent(Mainstream)
    // work as for the other camps.
    prominent_[Mainstream] = news_;
    // Ordinary accounts make up the rest.
    constexpr std::array<std::pair<Camp, double>, 7> kOrdinary{{{Mainstream, 0.16},
                                                                {Government, 0.18},
                                                                {Opposition, 0.18},
                                                                {Greens, 0.10},
                                                                {Nationalist, 0.12},
                                                                {Conspiracy, 0.08},
                                                                {Apolitical, 0.18}}};
    std::array<double, kPlatformCount> const people{0.2, 0.22, 0.14, 0.14, 0.08, 0.08, 0.07, 0.07};
    // The accounts made above number 457: the author, the network's 216, 36 outlets, 8
    // fact-checkers and 196 prominent accounts. That leaves 8,543 ordinary ones, and adding to a
    // group above takes from these.
    while (nodes_.size() < kNodeTotal) {
      // The same walk as in platform_of. A draw of 0.40 leaves 0.24 after Mainstream and 0.06
      // after Government, which is below 0.18 and gives Opposition. The shares add up to 1, and a
      // remainder from rounding stays Apolitical.
      double r = d_.unit();
      Camp camp = Apolitical;
      for (auto [c, share] : kOrdinary) {
        if (r < share) {
          camp = c;
          break;
        }
        r -= share;
      }
      std::string n = person_name();
      Platform const p = platform_of(people);
      std::string handle = samples::handle_of(n);
      if (d_.chance(0.5)) handle += fmt::format("{}", d_.below(100));
      ordinary_[camp].push_back(
          add(p, handle, n, p == Web ? "blog" : "citizen", camp, heavy(300, 1.2), created_between(2008, 2025)));
    }
    // Accounts suspended in the autumn: most of one bot cell, a few others.
    for (std::size_t i = 0; i < cell_b_.size(); ++i)
      if (i % 4 != 3) nodes_[cell_b_[i]].suspended = true;
    // Members 5, 12, 19 and so on, ten in all. Starting at 5 keeps the centre, member 0, active.
    for (std::size_t i = 5; i < cell_a_.size(); i += 7) nodes_[cell_a_[i]].suspended = true;
    for (std::size_t i = 0; i < prominent_[Conspiracy].size(); i += 6)
      nodes_[prominent_[Conspiracy][i]].suspended = true;

    for (auto const* g : {&politicians_, &state_media_}) amplified_.insert(amplified_.end(), g->begin(), g->end());
    // 70 + 60 + 40 + 26 + 12 + 8 = 216, the number in kCoordinationSize. Changing a group's size
    // above means changing that constant as well.
    for (auto const* g : {&cell_a_, &cell_b_, &pages_, &sites_, &politicians_, &state_media_})
      network_.insert(network_.end(), g->begin(), g->end());
  }

  // A prominent account of the camp, the first ones more often.
  std::uint32_t prominent(Camp camp) {
    auto const& g = prominent_[camp];
    // Squaring the draw favours the front of the group: in a group of 40, a draw of 0.5 gives
    // index 10, so half of the picks fall in the first quarter. The draw is below 1, so the index
    // stays below the size; the group must not be empty.
    double const u = d_.unit();
    return g[static_cast<std::size_t>(u * u * static_cast<double>(g.size()))];
  }

  // Returns true only for a new pair. Direction counts: a to b and b to a have different keys,
  // since the source fills the upper 32 bits and the target the lower.
  bool link(std::uint32_t a, std::uint32_t b) {
    if (a == b) return false;
    std::uint64_t const key = (std::uint64_t{a} << 32) | b;
    if (!pair_set_.insert(key).second) return false;
    pairs_.emplace_back(a, b);
    return true;
  }
  std::uint32_t pick(std::vector<std::uint32_t> const& g) { return g[d_.below(g.size())]; }
  // `count` distinct targets from the group for `a`.
  void link_many(std::uint32_t a, std::vector<std::uint32_t> const& g, std::size_t count) {
    // Only new pairs count towards `count`; links `a` already had do not. The limit of 20 tries
    // for each link wanted ends the loop when the group has too few targets left, so the result
    // may fall short.
    std::size_t made = 0;
    for (std::size_t tries = 0; made < count && tries < count * 20; ++tries)
      if (link(a, pick(g))) ++made;
  }

  void link_ordinary() {
    for (std::size_t c = 0; c < kCampNames.size(); ++c) {
      for (std::uint32_t u : ordinary_[c]) {
        double const x = d_.unit();
        // From 3 to 22 targets, mostly few: a draw of 0.5 gives 3 + 5 = 8. A target that repeats
        // an earlier one is not drawn again, so this is an upper limit, and it is what keeps
        // ordinary accounts below the core's 40.
        auto const targets = static_cast<std::size_t>(3 + x * x * 20.0);
        Camp const camp = static_cast<Camp>(c);
        for (std::size_t t = 0; t < targets; ++t) {
          double const r = d_.unit();
          bool const fringe = camp == Nationalist || camp == Conspiracy;
          // The branches share one draw, so each threshold includes those before it. Outside the
          // fringe camps, 60% of the targets are the camp's own prominent accounts, 18% news
          // outlets, 2% fact-checkers, 6% prominent accounts of a random camp and 14% ordinary
          // accounts of the same camp. In the fringe camps, the network's 8% comes out of the
          // first share.
          if (fringe && r < 0.08) link(u, pick(d_.chance(0.5) ? amplified_ : pages_));
          else if (r < 0.6) link(u, prominent(camp));
          else if (r < 0.78) link(u, prominent(Mainstream));
          else if (r < 0.8) link(u, pick(checkers_));
          else if (r < 0.86) link(u, prominent(static_cast<Camp>(1 + d_.below(6))));
          else link(u, pick(ordinary_[c]));
        }
      }
    }
  }

  void link_prominent() {
    for (std::size_t c = 0; c < kCampNames.size(); ++c) {
      if (c == Foreign) continue;
      for (std::uint32_t u : prominent_[c]) {
        // Two calls of two make the four links of a prominent account. For the outlets themselves
        // both calls draw from the same accounts, and link() still keeps the four targets
        // distinct.
        link_many(u, prominent_[c], 2);
        link_many(u, news_, 2);
      }
    }
    for (std::uint32_t u : checkers_) {
      link_many(u, news_, 3);
      link(u, prominent(Conspiracy));
    }
  }

  void link_network() {
    // Pairs from this position on belong to the network, so other link steps must not be moved in
    // between this line and the last loop.
    std::size_t const first = pairs_.size();
    for (std::uint32_t u : cell_a_) {
      // The 45 targets inside the cell already exceed kCoordinationCore, 40, without the links
      // that follow. The other cell and the ring of pages and sites rely on their 42 in the same
      // way, so lowering these counts could drop members from the core.
      link_many(u, cell_a_, 45);
      link_many(u, amplified_, 6);
      link_many(u, sites_, 2);
    }
    for (std::uint32_t u : cell_b_) {
      link_many(u, cell_b_, 42);
      link_many(u, amplified_, 6);
      link_many(u, pages_, 2);
    }
    std::vector<std::uint32_t> ring = pages_;
    ring.insert(ring.end(), sites_.begin(), sites_.end());
    for (std::uint32_t u : ring) {
      link_many(u, ring, 42);
      link_many(u, amplified_, 6);
    }
    for (std::uint32_t u : sites_) link_many(u, news_, 1);
    // The 11 links out are far from 40; these accounts reach the core through links coming in. The
    // 196 other members ask for six of these 20 accounts each, which is about 59 for each account.
    for (std::uint32_t u : amplified_) {
      link_many(u, network_, 10);
      link_many(u, news_, 1);
    }
    // The centre links every amplified account and many pages.
    std::uint32_t const centre = cell_a_.front();
    // Those the centre already chose at random are skipped by link(), so it ends up with all 20.
    for (std::uint32_t v : amplified_) link(centre, v);
    link_many(centre, pages_, 20);
    link_many(centre, cell_b_, 10);
    for (std::size_t i = first; i < pairs_.size(); ++i) network_pairs_.push_back(static_cast<std::uint32_t>(i));
  }

  // Her video's 405 sharers and her own few mentions; kept out of the repeats.
  std::vector<Edge> author_edges_;
  // The author is in none of the groups, so no pair made by link() touches her. Her edges go to
  // author_edges_ and not to pairs_, from which repeats are drawn, and that keeps her in-degree
  // equal to the number of sharers.
  void link_author() {
    std::uint32_t const author = 0;
    // An ordered set, because the loop below draws a time for each sharer in the set's order. The
    // order by index is the same everywhere; that of a hash set would depend on the library.
    std::set<std::uint32_t> sharers;
    auto add_from = [&](std::vector<std::uint32_t> const& g, std::size_t count) {
      for (std::size_t tries = 0, made = 0; made < count && tries < count * 50; ++tries)
        if (sharers.insert(pick(g)).second) ++made;
    };
    add_from(prominent_[Conspiracy], 8);
    add_from(prominent_[Nationalist], 4);
    add_from(news_, 3);
    add_from(checkers_, 3);
    add_from(sites_, 8);
    add_from(pages_, 4);
    // One ordinary sharer on each platform shares first; the rest of the
    // sharers come mostly from the fringe camps.
    std::array<bool, kPlatformCount> seen{};
    std::vector<std::uint32_t> early;
    // Marks the platforms that the sharers chosen so far, up to 30, already cover. `early` then
    // takes the first ordinary sharer from each platform still unmarked.
    for (std::uint32_t v : sharers) seen[nodes_[v].platform] = true;
    while (sharers.size() < kTourSample.author_in_degree) {
      double const r = d_.unit();
      // 35% Conspiracy, 25% Nationalist, and the rest from the seven camps with ordinary accounts.
      // Foreign must stay out: its group is empty, and pick() would divide by zero.
      Camp const c = r < 0.35 ? Conspiracy : r < 0.6 ? Nationalist : static_cast<Camp>(d_.below(7));
      std::uint32_t const v = pick(ordinary_[c]);
      // The insert comes first, so a repeated account neither counts towards the total nor enters
      // `early`.
      if (sharers.insert(v).second && !seen[nodes_[v].platform]) {
        seen[nodes_[v].platform] = true;
        early.push_back(v);
      }
    }
    // 15 July at 09:12, the second day of the spike.
    std::int64_t const posted = utc_day(kSocialYear, 7, kSpikeFirstDay + 1) + 9 * 3600 + 12 * 60;
    std::vector<std::uint32_t> order(sharers.begin(), sharers.end());
    for (std::uint32_t v : order) {
      bool const first_day = std::find(early.begin(), early.end(), v) != early.end();
      // Within three days for one of each platform; within five for the rest,
      // most in the first two.
      double const u = d_.unit();
      // The early sharers come between 1 hour and about 2.5 days after the post. For the rest,
      // squaring draws the times towards the start: 0.5 gives 1.075 days after the first half
      // hour. The latest possible time is 19 July shortly before 17:00, so the shares end within
      // the spike's days.
      std::int64_t const after = first_day ? 3600 + static_cast<std::int64_t>(u * 2.5 * kDay)
                                           : 1800 + static_cast<std::int64_t>(u * u * 4.3 * kDay);
      EdgeKind const k = nodes_[v].platform == Web ? EdgeKind::Links
                         : d_.chance(0.85)            ? EdgeKind::Shares
                                                      : EdgeKind::Links;
      author_edges_.push_back({v, author, posted + after, k});
      pair_set_.insert((std::uint64_t{v} << 32) | author);
    }
    for (std::uint32_t v : {news_[0], news_[3], prominent_[Greens][0]}) {
      author_edges_.push_back({author, v, posted + static_cast<std::int64_t>(d_.below(600)), EdgeKind::Mentions});
      pair_set_.insert((std::uint64_t{author} << 32) | v);
    }
  }

  // An edge with a Web account at either end is a link and uses no draw. Otherwise 56% are shares,
  // 36% mentions and 8% links. The kind is drawn for each edge, so repeats of one pair can differ
  // in kind.
  EdgeKind kind_for(std::uint32_t a, std::uint32_t b) {
    if (nodes_[a].platform == Web || nodes_[b].platform == Web) return EdgeKind::Links;
    double const r = d_.unit();
    return r < 0.56 ? EdgeKind::Shares : r < 0.92 ? EdgeKind::Mentions : EdgeKind::Links;
  }

  std::int64_t any_time() {
    std::int64_t const days = (end() - start()) / kDay;
    // One of 183 days, then a time from 06:00 up to 23:00.
    std::int64_t const day = static_cast<std::int64_t>(d_.below(static_cast<std::uint64_t>(days)));
    // In the waking hours.
    return start() + day * kDay + 6 * 3600 + static_cast<std::int64_t>(d_.below(17 * 3600));
  }
  std::int64_t election_time() {
    // Fourteen days, 6 to 19 September.
    std::int64_t const first = utc_day(kSocialYear, 9, 6);
    return first + static_cast<std::int64_t>(d_.below(14)) * kDay + 6 * 3600 +
           static_cast<std::int64_t>(d_.below(17 * 3600));
  }
  std::int64_t spike_time() {
    // The rumour's days, 14 to 19 July, peaking on the 16th.
    static constexpr std::array<std::uint32_t, 6> kWeight{2, 5, 8, 7, 4, 2};
    // 28 is the sum of the weights and must change with them, or the walk could run past the
    // array. A draw of 9 leaves 7 and then 2, which is below 8 and gives day 2, 16 July.
    std::uint64_t r = d_.below(28);
    std::size_t day = 0;
    while (r >= kWeight[day]) r -= kWeight[day++];
    return utc_day(kSocialYear, 7, kSpikeFirstDay + static_cast<unsigned>(day)) + 5 * 3600 +
           static_cast<std::int64_t>(d_.below(18 * 3600));
  }

  void emit_edges() {
    std::unordered_set<std::uint32_t> fringe;
    for (auto const* g : {&prominent_[Conspiracy], &prominent_[Nationalist], &ordinary_[Conspiracy],
                          &ordinary_[Nationalist]})
      fringe.insert(g->begin(), g->end());
    std::unordered_set<std::uint32_t> const in_network(network_.begin(), network_.end());
    for (std::uint32_t i = 0; i < pairs_.size(); ++i) {
      auto const [a, b] = pairs_[i];
      // Both ends must be in the network for a pair to be left out here.
      if (!in_network.contains(a) || !in_network.contains(b)) other_pairs_.push_back(i);
      // A pair counts for the rumour if either end is in a fringe camp or if its source is in the
      // network; a network account as target is not enough.
      if (fringe.contains(a) || fringe.contains(b) || in_network.contains(a)) rumour_pairs_.push_back(i);
    }
    edges_.reserve(kEdgeTotal);
    // Each pair gives one edge before any repeats, so every neighbour counted on for the core is
    // in the graph whatever the later draws are.
    for (auto const& [a, b] : pairs_) edges_.push_back({a, b, any_time(), kind_for(a, b)});
    edges_.insert(edges_.end(), author_edges_.begin(), author_edges_.end());
    for (std::uint64_t i = 0; i < kSpikeEdges; ++i) {
      // Seven in ten of the spike's edges repeat a rumour pair, the rest a pair from the whole
      // list. Only known pairs are used, so the spike adds edges but no new neighbours.
      auto const [a, b] = pairs_[d_.chance(0.7) ? rumour_pairs_[d_.below(rumour_pairs_.size())]
                                                : static_cast<std::uint32_t>(d_.below(pairs_.size()))];
      edges_.push_back({a, b, spike_time(), kind_for(a, b)});
    }
    // Repeats up to the total: the bots are the busiest.
    while (edges_.size() < kEdgeTotal) {
      // The network's list is much the shorter one, so 30% of the repeats gives each of its pairs
      // more repeats than a pair of the other list gets.
      bool const bots = d_.chance(0.3);
      auto const& from = bots ? network_pairs_ : other_pairs_;
      auto const [a, b] = pairs_[from[d_.below(from.size())]];
      edges_.push_back({a, b, d_.chance(0.12) ? election_time() : any_time(), kind_for(a, b)});
    }
    // The edges were added in passes, each with its own times; sorting puts the rows in order of
    // time, with source and then target deciding between equal times.
    std::sort(edges_.begin(), edges_.end(), [](Edge const& x, Edge const& y) {
      if (x.time != y.time) return x.time < y.time;
      if (x.source != y.source) return x.source < y.source;
      return x.target < y.target;
    });
  }

  SampleTables tables() const {
    SampleTables t;
    t.name = "Social Media";
    t.directed = true;
    t.label = "name";
    // The cells of a row are matched to these columns by position, so the rows below must list
    // their values in the same order. Numbers and times are written as text too.
    t.nodes.columns = {{"id", "utf8"},        {"name", "utf8"},     {"platform", "categorical"},
                       {"kind", "categorical"}, {"camp", "categorical"}, {"followers", "int64"},
                       {"created", "timestamp"}, {"status", "categorical"}};
    t.nodes.rows.reserve(nodes_.size());
    for (auto const& n : nodes_)
      t.nodes.rows.push_back({n.id, n.name, std::string(kSocialPlatforms[n.platform]), std::string(n.kind),
                              std::string(kCampNames[n.camp]), fmt::format("{}", n.followers), utc_text(n.created),
                              n.suspended ? "suspended" : "active"});
    t.edges.columns = {{"source", ""}, {"target", ""}, {"kind", "categorical"}, {"time", "timestamp"}};
    t.edges.rows.reserve(edges_.size());
    for (auto const& e : edges_)
      t.edges.rows.push_back(
          {nodes_[e.source].id, nodes_[e.target].id, std::string(kKindNames[static_cast<std::size_t>(e.kind)]),
           utc_text(e.time)});
    t.type_role = "kind";
    t.time_role = "time";
    return t;
  }
};

}  // namespace

SampleTables social_media_tables() { return SocialMedia().build(); }

}  // namespace orbel::gen
